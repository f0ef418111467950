/*
 * Implements the pieces that panels are put together from. Parts, numbers and texts keep their own
 * position, alpha and visibility; owners change these between frames, and Draw passes them on to
 * the texture drawing, the sprite batch or the text field. The button draws nothing and only
 * supplies a hit test, a state and a blink level. Create comes first, because it fills in what the
 * other calls rely on. A hidden piece answers Draw with 1, which still counts as success.
 */
#include "game/statusunit/StatusUnitParts.h"

#include <algorithm>
#include <iterator>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"
#include "lib/app/Logger.h"

namespace {

// The built-in digits: 30 x 55 from row 601, 26 apart; the sign and separator pieces empty.
constexpr SSpritePart BuiltInDigit(INT32 d) {
    // Digit 7, for example, is cut from x 210 to 240. Stepping 26 for a width of 30 lets
    // neighbours overlap by 4 pixels.
    return SSpritePart{0, 0, 30 * d, 601, 30, 55, 26};
}

constexpr WCHAR kPlaceholder[] = u"\u3000";

// The format keeps the pointer, not the characters, so text has to live as long as the format
// does.
void InitSimpleTextFormat(STextFormat* format, WCHAR* text) {
    InitTextFormat(format, 0);
    format->text = text;
    format->size = 24;
    format->style.faceColor = 0xFFFFFF;
    format->align = TEXT_ALIGN_DEFAULT;
}

} // namespace

// ---- CGraphicParts ----

HRESULT CGraphicParts::Create(CVTexture* texture, CGsSprite* sprite, INT32 x, INT32 y,
                              INT32 sourceX, INT32 sourceY, INT32 width, INT32 height) {
    if (texture == nullptr || sprite == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no texture or sprite");
    }
    m_pTexture = texture;
    m_pSprite = sprite;
    SetSourceRect(sourceX, sourceY, sourceX + width, sourceY + height);
    m_X = float(x);
    m_Y = float(y);
    m_OffsetX = m_OffsetY = 0;
    m_ScaleX = m_ScaleY = 1;
    m_Rotation = 0;
    m_Colour = 0xFFFFFF;
    m_Alpha = 255;
    m_Blend = BLEND_NORMAL;
    return S_OK;
}

HRESULT CGraphicParts::Bind(CVTexture* texture, CGsSprite* sprite) {
    if (texture == nullptr || sprite == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no texture or sprite");
    }
    m_pTexture = texture;
    m_pSprite = sprite;
    return S_OK;
}

HRESULT CGraphicParts::SetTexture(CVTexture* texture) {
    if (texture == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no texture");
    }
    m_pTexture = texture;
    return S_OK;
}

void CGraphicParts::SetSourceRect(INT32 left, INT32 top, INT32 right, INT32 bottom) {
    m_Source = RECT{left, top, right, bottom};
    m_SourceF[0] = float(left);
    m_SourceF[1] = float(top);
    m_SourceF[2] = float(right);
    m_SourceF[3] = float(bottom);
}

// Moves the origin from the corner to the middle and the position by the same amount. A 100 x 40
// source at 50, 60 gets the centre 50, 20 and the position 100, 80. Each call shifts the position
// again, so it belongs once after placing the part; from then on SetPosition places the middle.
void CGraphicParts::CentreOrigin() {
    m_CentreX = float(m_Source.right - m_Source.left) / 2.0f;
    m_CentreY = float(m_Source.bottom - m_Source.top) / 2.0f;
    m_X += m_CentreX;
    m_Y += m_CentreY;
}

HRESULT CGraphicParts::Draw() {
    if (!m_Visible) {
        return 1;
    }
    // The offset grows with the scale: an offset of 10 at scale 2 moves the part by 20 pixels.
    const HRESULT hr =
        DrawTextureF(&g_Graphics, nullptr, m_X + m_OffsetX * m_ScaleX, m_Y + m_OffsetY * m_ScaleY,
                     m_pTexture, &m_Source, m_CentreX, m_CentreY, m_ScaleX, m_ScaleY, m_Rotation,
                     m_Colour, m_Alpha, m_Blend);
    if (FAILED(hr)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// ---- CSimpleButton ----

HRESULT CSimpleButton::Create(const SSimpleButtonRecord* record) {
    if (record == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no record");
    }
    m_Hit = RECT{record->x, record->y, record->x + record->width, record->y + record->height};
    m_Part = record->part;
    m_State = StateNormal;
    m_Enabled = true;
    m_BlinkAlpha = 0;
    m_BlinkTime = 0;
    return S_OK;
}

bool CSimpleButton::HitTest(INT32 x, INT32 y) const {
    // Right and bottom are exclusive: x 100 with width 50 is hit from 100 to 149, so buttons side
    // by side share no pixel.
    return m_Enabled && x >= m_Hit.left && x < m_Hit.right && y >= m_Hit.top && y < m_Hit.bottom;
}

HRESULT CSimpleButton::SetState(DWORD state) {
    if (state >= StateCount) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : state %u", state);
    }
    m_State = state;
    return S_OK;
}

HRESULT CSimpleButton::UpdateBlink(DWORD ms) {
    if (!m_Enabled) {
        return 1;
    }
    // Time runs on in the normal state as well, so a newly focused button joins the blink wherever
    // it stands.
    m_BlinkTime += ms;
    if (m_State == StateNormal) {
        m_BlinkAlpha = 255;
        return S_OK;
    }
    // A triangle from 0 up to 255 and back once a second.
    const DWORD t = m_BlinkTime % 1000;
    // At 250 ms this gives 127, at 500 ms 510 - 255 = 255 and at 750 ms 510 - 382 = 128, so the
    // two slopes meet at the top.
    m_BlinkAlpha = WORD(t < 500 ? t * 255 / 500 : 510 - t * 255 / 500);
    return S_OK;
}

// ---- CSimpleNumber ----

CSimpleNumber::CSimpleNumber() {
    for (INT32 d = 0; d < 10; ++d) {
        m_Layout[d] = BuiltInDigit(d);
    }
    m_CentreX = m_Layout[0].width / 2;
    m_CentreY = m_Layout[0].height / 2;
}

HRESULT CSimpleNumber::Create(CGsSprite* sprite, const SSpritePart* layout) {
    if (sprite == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no sprite");
    }
    m_pSprite = sprite;
    if (layout != nullptr) {
        std::copy_n(layout, kPieces, m_Layout);
    } else {
        for (INT32 d = 0; d < INT32(kPieces); ++d) {
            // The pieces after 9 are emptied explicitly, since an earlier Create may have filled
            // them from another layout.
            m_Layout[d] = d < 10 ? BuiltInDigit(d) : SSpritePart{};
        }
    }
    m_CentreX = m_Layout[0].width / 2;
    m_CentreY = m_Layout[0].height / 2;
    m_ScaleX = m_ScaleY = 1;
    m_OffsetX = m_OffsetY = 0;
    m_Alpha = 255;
    m_Colour = 0xFFFFFF;
    return S_OK;
}

HRESULT CSimpleNumber::Draw() {
    if (!m_Visible) {
        return 1;
    }
    // The centre goes into the position and into the origin alike, so the number scales about the
    // middle of a digit. The value turns signed again here, so a negative number keeps its sign.
    return CGsSprite::AddNumberF(m_pSprite, float(m_X + m_OffsetX + m_CentreX),
                                 float(m_Y + m_OffsetY + m_CentreY), float(m_CentreX),
                                 float(m_CentreY), m_ScaleX, m_ScaleY, 0.0f, m_Colour, m_Alpha,
                                 m_Layout, m_BaseFlags | m_ExtraFlags, INT64(m_Value), 0);
}

// ---- CSimpleText ----

CSimpleText::~CSimpleText() {
    Release();
}

void CSimpleText::Release() {
    if (!m_Created) {
        return;
    }
    // The field lets go of the glyph cache before the cache is released, so it is never attached
    // to a dead one.
    m_Glyphs.Detach(&m_Field);
    m_Glyphs.Release();
    m_Field.Uninitialize();
    m_Created = false;
}

HRESULT CSimpleText::TempRelease() {
    return m_Created ? m_Glyphs.TempRelease() : S_OK;
}

HRESULT CSimpleText::TempRestore() {
    return m_Created ? m_Glyphs.TempRestore() : S_OK;
}

HRESULT CSimpleText::Create() {
    Release();
    const UINT size = 256;
    HRESULT hr = m_Glyphs.Create(&g_Graphics, 1, &size);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : glyph cache");
    }
    m_Visible = false;
    m_X = m_Y = 0;
    hr = m_Field.Initialize(&g_Graphics, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) {
        hr = m_Glyphs.Attach(&m_Field);
    }
    // Set before the result is looked at: the glyph cache exists by now, and Release, which does
    // nothing without this flag, has to free it even when a later step fails.
    m_Created = true;
    if (SUCCEEDED(hr)) {
        hr = m_Field.SetSize(800, 600);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Field.SetPosition(0, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Field.SetSize(2048, 128);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : text field");
    }
    std::copy(std::begin(kPlaceholder), std::end(kPlaceholder), m_Text);
    InitSimpleTextFormat(&m_Format, m_Text);
    m_Format.style.effectFlags = CHAR_EFFECT_SHADOW;
    m_Format.style.shadowX = 2;
    m_Format.style.shadowY = 2;
    m_Format.style.shadowColor = 0x99373E;
    m_Format.style.shadowAlpha = 200;
    hr = m_Field.SetText(&m_Format);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : text");
    }
    m_Alpha = 255;
    m_Viewport = D3DVIEWPORT9{0, 0, 800, 600, 0.0f, 1.0f};
    return S_OK;
}

HRESULT CSimpleText::SetPosition(INT32 x, INT32 y) {
    m_X = x;
    m_Y = y;
    const HRESULT hr = m_Field.SetPosition(x, y);
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : hr;
}

HRESULT CSimpleText::SetText(const WCHAR* text) {
    const size_t n = text != nullptr ? std::char_traits<WCHAR>::length(text) : 0;
    // One place is kept for the terminator: a text of 200 characters is cut to the first 127. Null
    // becomes an empty line.
    const size_t kept = std::min(n, std::size(m_Text) - 1);
    std::copy_n(text != nullptr ? text : u"", kept, m_Text);
    m_Text[kept] = 0;
    InitSimpleTextFormat(&m_Format, m_Text);
    const HRESULT hr = m_Field.SetText(&m_Format);
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : hr;
}

HRESULT CSimpleText::Draw() {
    if (!m_Visible) {
        return 1;
    }
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (device == nullptr) {
        return E_FAIL;
    }
    D3DVIEWPORT9 saved = {};
    device->GetViewport(&saved);
    device->SetViewport(&m_Viewport);
    // The result is returned only after the saved viewport is back, so a failed draw leaves no
    // changed viewport behind.
    const HRESULT hr = m_Field.Draw(m_Alpha);
    device->SetViewport(&saved);
    return hr;
}
