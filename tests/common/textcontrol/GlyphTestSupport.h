// Fonts, styles and a stand-in text field for the glyph and glyph-cache tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "common/textcontrol/TextCharaImage.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "platform/gdi/FontContext.h"
#include "platform/gdi/WinGdi.h"

namespace glyphtest {

// Synthetic box glyphs of em 24: tmHeight 24, ascent 18; wide characters advance 24 with a
// 22 x 22 box at (1, 17), narrow ones advance 12 with a 10 x 22 box at (1, 17).
constexpr INT32 kEm = 24;
constexpr INT32 kAscent = 18;

// A GDI font that deletes itself.
class CFont {
public:
    CFont(int height, const WCHAR* face, LONG weight = FW_NORMAL)
        : m_font(
              CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, face)) {}
    ~CFont() { DeleteObject(m_font); }
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
    HFONT Get() const { return m_font; }

private:
    HFONT m_font;
};

inline std::unique_ptr<CFont> SyntheticFont() {
    return std::make_unique<CFont>(kEm, mirabu::kSyntheticFaceName);
}

// The Japanese system face (IPA Gothic here).
inline std::unique_ptr<CFont> GothicFont(int height) {
    return std::make_unique<CFont>(height, u"ＭＳ ゴシック");
}

inline STextCharStyle DefaultStyle() {
    STextCharStyle style;
    InitCharStyle(&style, 0);
    return style;
}

inline STextCharStyle Style(DWORD flags, INT16 edge, INT16 shadowX, INT16 shadowY,
                            BYTE quality = 3) {
    STextCharStyle style = DefaultStyle();
    style.effectFlags = flags;
    style.edgeX = edge;
    style.edgeY = edge;
    style.shadowX = shadowX;
    style.shadowY = shadowY;
    style.quality = quality;
    return style;
}

// A device context with the font selected, released at the end.
class CSelectedFont {
public:
    explicit CSelectedFont(HFONT font) : m_dc(GetDC(nullptr)), m_old(SelectObject(m_dc, font)) {}
    ~CSelectedFont() {
        SelectObject(m_dc, m_old);
        ReleaseDC(nullptr, m_dc);
    }
    CSelectedFont(const CSelectedFont&) = delete;
    CSelectedFont& operator=(const CSelectedFont&) = delete;
    HDC Dc() const { return m_dc; }

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// Coverage rows of a surface, row 0 first.
inline std::vector<std::vector<int>> Rows(const CAlphaSurface& s) {
    std::vector<std::vector<int>> rows(s.height, std::vector<int>(s.width));
    for (DWORD y = 0; y < s.height; ++y) {
        for (DWORD x = 0; x < s.width; ++x) {
            rows[y][x] = s.GetBits()[static_cast<ptrdiff_t>(y) * s.pitch + x];
        }
    }
    return rows;
}

// What the text field does for the cache: a row of glyph images, packed again at every
// rebuild and drawn from where they were packed.
class CGlyphRow : public ICharTextureClient {
public:
    struct SChar {
        std::unique_ptr<CTextCharaImage> image;
        SGlyphDrawRecord record = {};
        DWORD texture = 0;
        POINT position = {};
    };

    CGlyphRow() = default;
    // A field unbinds itself when it goes.
    ~CGlyphRow() {
        if (m_cache != nullptr) {
            m_cache->Detach(this);
        }
    }
    CGlyphRow(const CGlyphRow&) = delete;
    CGlyphRow& operator=(const CGlyphRow&) = delete;

    HRESULT RefreshAll(bool force) override {
        ++refreshes;
        lastForce = force;
        if (onRefresh) {
            const HRESULT hr = onRefresh();
            if (FAILED(hr)) {
                return hr;
            }
        }
        if (m_cache == nullptr) {
            return E_FAIL;
        }
        for (SChar& c : chars) {
            if (!c.image->BuildDrawRecord(&c.record)) {
                return E_FAIL;
            }
            const HRESULT hr = m_cache->Allocate(&c.record, &c.texture, &c.position);
            if (FAILED(hr)) {
                return hr;
            }
        }
        return S_OK;
    }
    CTextFieldCharTextureBuffer* GetCharTextureBuffer() const override { return m_cache; }
    void SetCharTextureBuffer(CTextFieldCharTextureBuffer* cache) override { m_cache = cache; }

    // Renders each code in the font with the style.
    bool Add(HFONT font, const std::u16string& text, const STextCharStyle& style) {
        for (char16_t code : text) {
            SChar c;
            c.image = std::make_unique<CTextCharaImage>();
            c.image->SetCode(code);
            if (!c.image->Render(font, nullptr, &style)) {
                return false;
            }
            chars.push_back(std::move(c));
        }
        return true;
    }

    std::vector<SChar> chars;
    std::function<HRESULT()> onRefresh; // runs first in every refresh
    int refreshes = 0;
    bool lastForce = false;

private:
    CTextFieldCharTextureBuffer* m_cache = nullptr;
};

} // namespace glyphtest
