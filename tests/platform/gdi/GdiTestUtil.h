// Helpers shared by the font and glyph tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/FontContext.h"
#include "platform/gdi/WinGdi.h"

namespace gditest {

// Splits a number into the 16.16 parts of FIXED. The fraction counts upwards from the whole part,
// also below zero: -0.5 becomes raw -32768, stored as value -1 and fract 32768, that is -1 + 0.5.
inline FIXED Fx(double v) {
    const auto raw = static_cast<std::int32_t>(v * 65536.0);
    FIXED f;
    f.value = static_cast<SHORT>(raw >> 16);
    f.fract = static_cast<WORD>(raw & 0xFFFF);
    return f;
}

inline MAT2 Mat(double m11, double m12, double m21, double m22) {
    return {Fx(m11), Fx(m12), Fx(m21), Fx(m22)};
}
inline MAT2 Identity(double s = 1.0) {
    return Mat(s, 0, 0, s);
}
// The quarter turn used for vertical writing.
inline MAT2 Rotation(double s = 1.0) {
    return Mat(0, -s, s, 0);
}

// A screen DC with a font of its own selected; everything released at the end.
class CFontDC {
public:
    CFontDC(const WCHAR* face, int height, int weight = 0, BYTE pitchAndFamily = FIXED_PITCH,
            BYTE charSet = SHIFTJIS_CHARSET)
        : m_dc(GetDC(nullptr)), m_font(CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, charSet, 0, 0,
                                                   0, pitchAndFamily, face)) {
        // Keeps the DC's former font, which the destructor needs.
        m_old = SelectObject(m_dc, m_font);
    }
    ~CFontDC() {
        // The order matters: the font leaves the DC before it is deleted, and the DC is released
        // last.
        SelectObject(m_dc, m_old);
        DeleteObject(m_font);
        ReleaseDC(nullptr, m_dc);
    }
    // A copy would release the same DC and font a second time.
    CFontDC(const CFontDC&) = delete;
    CFontDC& operator=(const CFontDC&) = delete;

    HDC dc() const { return m_dc; }
    HFONT font() const { return m_font; }
    TEXTMETRICW Metrics() const {
        TEXTMETRICW tm{};
        // A failure is reported in the running test, and the caller gets zeroed metrics.
        EXPECT_TRUE(GetTextMetricsW(m_dc, &tm));
        return tm;
    }
    std::u16string Face() const {
        // Zeroed, so that a failed call yields an empty name.
        WCHAR buf[LF_FACESIZE + 1] = {};
        GetTextFaceW(m_dc, LF_FACESIZE + 1, buf);
        return buf;
    }
    std::string File() const { return mirabu::GetSelectedFontFile(m_dc); }

    // A glyph in one format; bits empty for an empty glyph. Returns GetGlyphOutlineW's result.
    DWORD Glyph(UINT ch, UINT format, const MAT2& mat, GLYPHMETRICS* gm,
                std::vector<BYTE>* bits) const {
        // The first call has no buffer: it returns the size needed and fills gm, also for a blank
        // glyph.
        const DWORD size = GetGlyphOutlineW(m_dc, ch, format, gm, 0, nullptr, &mat);
        bits->clear();
        // GDI_ERROR is the largest DWORD and must not reach assign as a size.
        if (size == GDI_ERROR || size == 0) {
            return size;
        }
        // Bytes the second call leaves unwritten stay at 0xCD, which is 205 and beyond the 64 of a
        // gray bitmap, so they stand out.
        bits->assign(size, 0xCD);
        return GetGlyphOutlineW(m_dc, ch, format, gm, size, bits->data(), &mat);
    }

private:
    HDC m_dc;
    HFONT m_font;
    HGDIOBJ m_old = nullptr;
};

// A path without a slash comes back whole, and an empty one stays empty.
inline std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace gditest
