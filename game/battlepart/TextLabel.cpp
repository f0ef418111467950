/*
 * Draws one text through a CTextField whose glyphs sit in a cache that the label either owns or
 * borrows. CreateEx must succeed before a text can be set or drawn, and it starts with Release, so
 * a label can be created again. SetTextEx copies the text into m_Text and hands the record to the
 * field. Draw goes through it when the text or colour differs from what is held, then moves and
 * draws the field.
 */
#include "game/battlepart/TextLabel.h"

#include <algorithm>
#include <new>

#include "common/textcontrol/TextFieldCharRender.h"

CTextLabel::CTextLabel() {
    m_Record.text = m_Text;
    m_Record.align = TEXT_ALIGN_DEFAULT;
}

CTextLabel::~CTextLabel() {
    Release();
}

HRESULT CTextLabel::CreateEx(CGraphics* graphics, CTextFieldCharTextureBuffer* externalCache,
                             DWORD count, const UINT* sizes) {
    Release();
    CTextFieldCharTextureBuffer* cache = nullptr;
    if (count == 0 || sizes == nullptr) {
        cache = externalCache;
        // A borrowed cache leaves m_CacheWidth and m_CacheHeight at 0, so GetCapacity falls back
        // to kTextChars.
        m_ExternalCache = true;
    } else {
        cache = new (std::nothrow) CTextFieldCharTextureBuffer;
        if (cache == nullptr) {
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = cache->Create(graphics, count, sizes);
        if (FAILED(hr)) {
            delete cache;
            return hr;
        }
        m_ExternalCache = false;
        m_CacheWidth = static_cast<INT32>(sizes[0]);
        // With one size given, the glyph texture counts as square.
        m_CacheHeight = static_cast<INT32>(count >= 2 ? sizes[1] : sizes[0]);
    }
    if (cache == nullptr) {
        return E_FAIL;
    }
    m_Graphics = graphics;
    m_Cache = cache;
    HRESULT hr = m_Field.Initialize(graphics, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        Release();
        return hr;
    }
    InitTextFormat(&m_Record, 0);
    m_Field.SetPosition(0, 0);
    m_Field.SetSize(800, 600);
    hr = m_Cache->Attach(&m_Field);
    if (FAILED(hr)) {
        Release();
        return hr;
    }
    return 0;
}

HRESULT CTextLabel::Create(CGraphics* graphics, DWORD count, const UINT* sizes) {
    return CreateEx(graphics, nullptr, count, sizes);
}

void CTextLabel::Release() {
    // Only an owned cache is deleted; a borrowed one just lets go of the field. The detach comes
    // before the delete because it needs the cache alive.
    if (!m_ExternalCache && m_Cache != nullptr) {
        m_Cache->Release();
        m_Cache->Detach(&m_Field);
        delete m_Cache;
    } else if (m_Cache != nullptr) {
        m_Cache->Detach(&m_Field);
    }
    m_Cache = nullptr;
    m_ExternalCache = false;
    m_CacheWidth = m_CacheHeight = 0;
    m_Graphics = nullptr;
    m_Field.Uninitialize();
}

void CTextLabel::ResetFormat() {
    InitTextFormat(&m_Record, 0);
}

DWORD CTextLabel::GetCapacity() const {
    const INT32 size = m_Record.size;
    if (m_CacheWidth <= 0 || m_CacheHeight <= 0 || size <= 0) {
        return kTextChars;
    }
    // Whole glyph cells only: a 256 by 64 cache at font size 20 gives 3 rows of 12, so 36, and
    // SetTextEx then copies at most 35 characters.
    const DWORD capacity = static_cast<DWORD>((m_CacheHeight / size) * (m_CacheWidth / size));
    return std::min(capacity, kTextChars);
}

HRESULT CTextLabel::SetTextEx(const WCHAR* text, const DWORD* colour) {
    if (!IsCreated()) {
        return E_FAIL;
    }
    if (text != nullptr) {
        // text must not be the pointer from GetText, since the buffer is cleared before the copy.
        // The clearing also supplies the terminator behind the copied characters.
        std::fill(std::begin(m_Text), std::end(m_Text), WCHAR{0});
        const DWORD capacity = GetCapacity();
        for (DWORD i = 0; i + 1 < capacity && text[i] != 0; ++i) {
            m_Text[i] = text[i];
        }
    }
    if (colour != nullptr) {
        m_Record.style.faceColor = *colour;
    }
    m_Record.text = m_Text;
    const HRESULT hr = m_Field.SetText(&m_Record);
    if (FAILED(hr)) {
        return hr;
    }
    return m_Field.Refresh(false);
}

HRESULT CTextLabel::SetText(const WCHAR* text) {
    return SetTextEx(text, nullptr);
}

HRESULT CTextLabel::Draw(INT32 x, INT32 y, const WCHAR* text, INT32 alpha, DWORD colour) {
    if (!IsCreated()) {
        return E_FAIL;
    }
    bool changed = colour != m_Record.style.faceColor;
    if (text != nullptr && !changed) {
        changed = std::u16string_view(text) != std::u16string_view(m_Text);
    }
    if (changed) {
        HRESULT hr = SetTextEx(text, &colour);
        if (SUCCEEDED(hr)) {
            hr = m_Field.Refresh(false);
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    m_Field.SetPosition(x, y);
    const HRESULT hr = m_Field.Draw(static_cast<DWORD>(std::clamp(alpha, 0, 255)));
    return FAILED(hr) ? hr : 0;
}
