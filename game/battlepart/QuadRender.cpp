/*
 * Builds one quad at a time in screen pixels and sends it straight to a Direct3D 9 device;
 * integers are drawn as rows of such quads. Begin must come first, since it stores the device and
 * sets the render states that the draws rely on. A draw then goes through BuildQuad for corner
 * positions and colours, and SetTexture for texture coordinates, binding and the draw call. Corner
 * colours, depth and the last bound texture stay in the renderer between quads, while the origin
 * is used up by the next quad. The number sprite measures its digits first to align them, then
 * moves a pen along x glyph by glyph.
 */
#include "game/battlepart/QuadRender.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/directgraphics/Texture.h"
#include "game/battlepart/TweenValue.h"

namespace {

// Corners run top left, top right, bottom left, bottom right. The two triangles share the diagonal
// from corner 1 to corner 2.
const WORD kQuadIndices[6] = {2, 1, 0, 3, 1, 2};
// Added to the right and bottom texture coordinates only, as a tiny stretch past the computed
// edge.
constexpr float kUvPad = 0.00005f;

} // namespace

// Drops the pointers without releasing them, because the renderer holds no reference of its own.
// Colours, depth and origin stay as they were, and draws return E_FAIL until Begin supplies a
// device again.
void CQuadRender::Reset() {
    m_device = nullptr;
    m_current = nullptr;
}

HRESULT CQuadRender::Begin(IDirect3DDevice9* device) {
    m_device = device;
    // Forgetting the last texture makes the first textured quad bind again, whatever stage 0 holds
    // by now.
    m_current = nullptr;
    if (device == nullptr) {
        return 0;
    }
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // Mirroring swaps corner positions and so reverses the winding; with culling on, quads flipped
    // on one axis would vanish.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // Colour and alpha are both texture times vertex value, which is how SetColour and SetAlpha
    // tint and fade a picture.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    SetBlendNormal();
    return 0;
}

void CQuadRender::SetBlendNormal() {
    if (m_device == nullptr) {
        return;
    }
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // With a threshold of 1 only fully transparent pixels are dropped. They must not pass, because
    // depth writing is on and they would leave depth behind.
    m_device->SetRenderState(D3DRS_ALPHAREF, 1);
}

void CQuadRender::SetBlendAdd() {
    if (m_device == nullptr) {
        return;
    }
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // The destination is kept whole and the source is added in proportion to its alpha, so this
    // mode can only brighten.
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // Pixels with alpha below 16 are dropped here, so a glow that fades out disappears a little
    // before its alpha reaches 0.
    m_device->SetRenderState(D3DRS_ALPHAREF, 16);
}

void CQuadRender::SetColourARGB(DWORD argb) {
    for (DWORD& c : m_colours) {
        c = argb;
    }
}

void CQuadRender::SetColour(DWORD rgb) {
    for (DWORD& c : m_colours) {
        // The top byte of the argument is ignored and each corner keeps its own alpha;
        // SetColourARGB is the one that replaces both.
        c = (c & 0xFF000000u) | (rgb & 0xFFFFFFu);
    }
}

void CQuadRender::SetAlpha(BYTE alpha) {
    for (DWORD& c : m_colours) {
        // The widening cast comes before the shift, since an alpha of 128 or more would otherwise
        // be shifted into the sign bit of an int. Alpha 0x80 turns 0xFF112233 into 0x80112233.
        c = (c & 0xFFFFFFu) | (static_cast<DWORD>(alpha) << 24);
    }
}

// Lays the corners out around the origin, mirrors them, turns them and only then moves them to x,
// y, so the turn is about the point x, y. Only the width and height of size matter here.
void CQuadRender::BuildQuad(SQuadVertex* v, INT32 x, INT32 y, const RECT& size, float scaleX,
                            float scaleY, INT32 angle) {
    const bool mirrorX = scaleX < 0;
    const bool mirrorY = scaleY < 0;
    const float w = static_cast<float>(size.right - size.left) * std::fabs(scaleX);
    const float h = static_cast<float>(size.bottom - size.top) * std::fabs(scaleY);
    // The origin is in final pixels and is not multiplied by the scale, so callers scale it
    // themselves, as DrawQuadCentred does.
    const float ox = static_cast<float>(-m_originX);
    const float oy = static_cast<float>(-m_originY);
    const float corners[4][2] = {{ox, oy}, {ox + w, oy}, {ox, oy + h}, {ox + w, oy + h}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i] = {corners[i][0], corners[i][1], m_z, 1.0f, m_colours[i], uv[i][0], uv[i][1]};
    }
    // Only positions are swapped; colours and texture coordinates stay with their vertex. At width
    // 10 and origin 0, corner 0 moves to x 10 and corner 1 to x 0, which flips the picture inside
    // the same box.
    if (mirrorX) {
        std::swap(v[0].x, v[1].x);
        std::swap(v[2].x, v[3].x);
    }
    if (mirrorY) {
        std::swap(v[0].y, v[2].y);
        std::swap(v[1].y, v[3].y);
    }
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    if (angle != 0) {
        // The C++ remainder keeps the sign of the dividend, so 360 is added before the second
        // remainder: -90 stays -90, becomes 270 and stays 270.
        const INT32 a = ((angle % 360) + 360) % 360;
        const double s = SinDegrees(a);
        // The cosine is taken as the sine 90 degrees further on, so SinDegrees is asked for angles
        // up to 449.
        const double c = SinDegrees(a + 90);
        for (int i = 0; i < 4; ++i) {
            const float px = v[i].x;
            const float py = v[i].y;
            // Both old coordinates were copied first because y still needs the old x. As y grows
            // downwards, a positive angle turns clockwise: at 90 degrees the offset (10, 0)
            // becomes (0, 10).
            v[i].x = static_cast<float>(px * c) - static_cast<float>(py * s) + fx;
            v[i].y = static_cast<float>(px * s) + static_cast<float>(py * c) + fy;
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            v[i].x += fx;
            v[i].y += fy;
        }
    }
    // The origin serves one quad only, so SetOrigin has to be called again before each quad that
    // needs it.
    m_originX = 0;
    m_originY = 0;
}

// A null texture leaves the vertices as built and draws plain corner colours. A null source takes
// the whole texture.
HRESULT CQuadRender::SetTexture(SQuadVertex* v, CVTexture* texture, const RECT* source) {
    if (m_device == nullptr) {
        return E_FAIL;
    }
    HRESULT hr = S_OK;
    if (texture == nullptr) {
        hr = m_device->SetTexture(0, nullptr);
        m_current = nullptr;
    } else {
        float uL = 0, vT = 0, uR = 1, vB = 1;
        if (source != nullptr) {
            // One size divides both axes, so the texture is taken as square. The half texel lines
            // texel centres up with Direct3D 9 pixel centres, which lie on whole coordinates: in a
            // 256 texture, left 0 gives 0.5 / 256.
            const float n = static_cast<float>(texture->GetSize());
            uL = (static_cast<float>(source->left) + 0.5f) / n;
            vT = (static_cast<float>(source->top) + 0.5f) / n;
            uR = (static_cast<float>(source->right) + 0.5f) / n;
            vB = (static_cast<float>(source->bottom) + 0.5f) / n;
        }
        v[0].u = uL;
        v[0].v = vT;
        v[1].u = uR + kUvPad;
        v[1].v = vT;
        v[2].u = uL;
        v[2].v = vB + kUvPad;
        v[3].u = uR + kUvPad;
        v[3].v = vB + kUvPad;
        // Binding is skipped for a repeated texture. This holds only while nothing else binds
        // stage 0 on the device between Begin and the draws.
        if (texture->GetTexture() != m_current) {
            hr = m_device->SetTexture(0, texture->GetTexture());
            m_current = texture->GetTexture();
        }
    }
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_device->SetFVF(kQuadFvf);
    if (FAILED(hr)) {
        return hr;
    }
    // The call reads the four vertices from the caller's memory before it returns, so an array on
    // the stack is enough.
    hr = m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kQuadIndices, D3DFMT_INDEX16,
                                          v, sizeof(SQuadVertex));
    return FAILED(hr) ? hr : 0;
}

HRESULT CQuadRender::DrawQuad(INT32 x, INT32 y, CVTexture* texture, const RECT& rect, float scaleX,
                              float scaleY, INT32 angle) {
    SQuadVertex v[4];
    BuildQuad(v, x, y, rect, scaleX, scaleY, angle);
    return SetTexture(v, texture, &rect);
}

HRESULT CQuadRender::DrawQuadCentred(INT32 x, INT32 y, CVTexture* texture, const RECT& rect,
                                     float scaleX, float scaleY, INT32 angle) {
    // The half size is cut to whole pixels before scaling: a width of 65 at scale 2 gives 32 * 2 =
    // 64. The absolute value fits BuildQuad, which mirrors inside the same box. Any origin set
    // earlier is overwritten.
    m_originX =
        static_cast<INT32>(static_cast<float>((rect.right - rect.left) >> 1) * std::fabs(scaleX));
    m_originY =
        static_cast<INT32>(static_cast<float>((rect.bottom - rect.top) >> 1) * std::fabs(scaleY));
    return DrawQuad(x, y, texture, rect, scaleX, scaleY, angle);
}

HRESULT CQuadRender::DrawRect(const RECT& destination, CVTexture* texture, const RECT& source,
                              float scaleX, float scaleY, INT32 angle) {
    // The destination gives the unscaled size and the scale multiplies it further; at scale 1 the
    // source is stretched to fill the destination exactly.
    const RECT size = {0, 0, destination.right - destination.left,
                       destination.bottom - destination.top};
    SQuadVertex v[4];
    // A plain coloured rectangle ignores source, scale and angle.
    if (texture == nullptr) {
        BuildQuad(v, destination.left, destination.top, size, 1, 1, 0);
        return SetTexture(v, nullptr, nullptr);
    }
    BuildQuad(v, destination.left, destination.top, size, scaleX, scaleY, angle);
    return SetTexture(v, texture, &source);
}

HRESULT CNumberSprite::Load(const INT32* table1, const INT32* table2) {
    if (table1 == nullptr) {
        return E_INVALIDARG;
    }
    // The tables are copied as raw words, so SNumberGlyph must stay five INT32 values with no
    // padding. Without a second table, m_second keeps what it held.
    static_assert(sizeof(m_glyphs) == 80 * sizeof(INT32));
    std::memcpy(m_glyphs, table1, sizeof(m_glyphs));
    if (table2 != nullptr) {
        std::memcpy(m_second, table2, sizeof(m_second));
    }
    return S_OK;
}

// Stores the lowest digit first: 305 becomes 5, 0, 3 and then zeros. The value must not be
// negative, as its remainders would be negative too; the drawing methods use SplitMagnitude
// instead.
void CNumberSprite::SplitDigits(BYTE* digits, INT32 value) {
    for (DWORD i = 0; i < kDigitCount; ++i) {
        digits[i] = static_cast<BYTE>(value % 10);
        value /= 10;
    }
}

namespace {

// 1 + the index of the highest non-zero digit, 0 when all are zero.
INT32 CountDigits(const BYTE* digits) {
    for (INT32 i = CNumberSprite::kDigitCount - 1; i >= 0; --i) {
        if (digits[i] != 0) {
            return i + 1;
        }
    }
    return 0;
}

void SplitMagnitude(BYTE* digits, INT32 value) {
    // Widening to 64 bits first lets -2147483648 have a positive counterpart.
    INT64 v = std::llabs(static_cast<INT64>(value));
    for (DWORD i = 0; i < CNumberSprite::kDigitCount; ++i) {
        digits[i] = static_cast<BYTE>(v % 10);
        v /= 10;
    }
}

} // namespace

// Without digits the width is count times that of glyph 0. With digits, count matters only under
// fixedCount; otherwise the leading zeros are left out.
INT32 CNumberSprite::Measure(INT32 count, const BYTE* digits, float scale, bool fixedCount,
                             bool extra11, bool extra12, bool extra13) const {
    const auto scaled = [&](DWORD glyph) {
        // Each glyph is cut to whole pixels before adding: three advances of 9 at scale 0.5 give 4
        // + 4 + 4 = 12, not 13.
        return static_cast<INT32>(static_cast<float>(m_glyphs[glyph].advance) * scale);
    };
    if (digits == nullptr) {
        return scaled(0) * count;
    }
    const INT32 n = fixedCount ? count : CountDigits(digits);
    // At least digit 0 is measured, so the value 0 has the width of one glyph.
    const INT32 k = n >= 2 ? n - 1 : 0;
    INT32 width =
        (extra11 ? scaled(11) : 0) + (extra12 ? scaled(12) : 0) + (extra13 ? scaled(13) : 0);
    for (INT32 i = k; i >= 0; --i) {
        // Positions past the stored digits count as zeros, which lets a fixed count exceed
        // kDigitCount.
        const DWORD digit = i < static_cast<INT32>(kDigitCount) ? digits[i] : 0;
        width += scaled(digit < kGlyphCount ? digit : 0);
    }
    return width;
}

HRESULT CNumberSprite::DrawGlyph(CQuadRender* renderer, CVTexture* texture, INT32* x, INT32 y,
                                 DWORD glyph) const {
    const SNumberGlyph& g = m_glyphs[glyph];
    const RECT rect = {g.left, g.top, g.right, g.bottom};
    const HRESULT hr = renderer->DrawQuad(*x, y, texture, rect, 1, 1, 0);
    *x += g.advance;
    return hr;
}

HRESULT CNumberSprite::DrawDigits(CQuadRender* renderer, CVTexture* texture, INT32* x, INT32 y,
                                  const BYTE* digits, INT32 n) const {
    // Digits are stored lowest first, so reading order starts at the top index.
    for (INT32 i = n - 1; i >= 0; --i) {
        const HRESULT hr = DrawGlyph(renderer, texture, x, y, digits[i]);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CNumberSprite::Draw(CQuadRender* renderer, CVTexture* texture, INT32 x, INT32 y,
                            INT32 value, BYTE alpha, INT32 align) const {
    if (renderer == nullptr || texture == nullptr) {
        return E_FAIL;
    }
    BYTE digits[kDigitCount];
    SplitMagnitude(digits, value);
    // Zero has no non-zero digit but must still show one "0". The sign is dropped in this method:
    // -25 is drawn as 25.
    const INT32 n = CountDigits(digits) > 0 ? CountDigits(digits) : 1;
    INT32 width = 0;
    for (INT32 i = n - 1; i >= 0; --i) {
        width += m_glyphs[digits[i]].advance;
    }
    if (align == 1) {
        x -= width;
    } else if (align == 2) {
        x -= width >> 1;
    }
    // SetAlpha leaves RGB alone, and the closing SetColour writes corner 0's RGB to all corners.
    // The alpha passed in stays set for later quads.
    const DWORD noted = renderer->GetColour(0);
    renderer->SetAlpha(alpha);
    DrawDigits(renderer, texture, &x, y, digits, n);
    renderer->SetColour(noted & 0xFFFFFFu);
    return 0;
}

HRESULT CNumberSprite::DrawSigned(CQuadRender* renderer, CVTexture* texture, INT32 x, INT32 y,
                                  INT32 value, BYTE alpha, bool withSuffix, INT32 align) const {
    if (renderer == nullptr || texture == nullptr) {
        return E_FAIL;
    }
    BYTE digits[kDigitCount];
    SplitMagnitude(digits, value);
    const INT32 n = CountDigits(digits) > 0 ? CountDigits(digits) : 1;
    // Zero takes the plus glyph, so it is drawn as "+0".
    const DWORD sign = value < 0 ? 15 : 14;
    const INT32 signAdvance = m_glyphs[sign].advance;
    // With fixedCount false the count passed here has no effect. The suffix, glyph 13, is part of
    // the width, but the sign is not and is added below.
    const INT32 width = Measure(kDigitCount, digits, 1.0f, false, false, false, withSuffix);
    if (align == 1) {
        x -= signAdvance + width;
    } else if (align == 2) {
        // Each half is rounded down by itself: width 25 and sign 9 move x by 12 + 4 = 16.
        x -= (width >> 1) + (signAdvance >> 1);
    }
    const DWORD noted = renderer->GetColour(0);
    renderer->SetAlpha(alpha);
    DrawGlyph(renderer, texture, &x, y, sign);
    DrawDigits(renderer, texture, &x, y, digits, n);
    if (withSuffix) {
        DrawGlyph(renderer, texture, &x, y, 13);
    }
    renderer->SetColour(noted & 0xFFFFFFu);
    return 0;
}
