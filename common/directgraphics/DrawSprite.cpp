/*
 * Draws textured quads, filled rectangles and numbers through Direct3D 9, either at once or queued
 * in a sprite batch. The immediate path looks up a routine by blend mode, builds six screen-space
 * vertices on the stack, sets the device states and draws. The batch path writes the same kind of
 * vertices into an array owned by CGsSprite and sends them in one call when drawn. Both share the
 * corner, texture coordinate and rotation helpers below. A batch must be initialized first and
 * given its texture before sprites are added, because texture coordinates are computed while
 * adding. Numbers are laid out as pieces and then queued as ordinary sprites.
 */
#include "common/directgraphics/DrawSprite.h"

#include <cmath>
#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"
#include "lib/app/Logger.h"

// Indexed directly by blend mode. Slots 4 and 5 hold no functor, so a lookup has to test for null
// as well as for the range. The order must stay in step with kQuadRoutines and kFillRoutines.
const GsBlendFunc::IBlendFuncBase* const g_BlendFuncTable[BLEND_MODE_COUNT] = {
    &GsBlendFunc::g_NormalBlendFunc,
    &GsBlendFunc::g_AddBlendFunc,
    &GsBlendFunc::g_SubBlendFunc,
    &GsBlendFunc::g_MultiBlendFunc,
    nullptr,
    nullptr,
    &GsBlendFunc::g_AlphaKeyBlendFunc,
};

// Holds one owned reference, or null when no buffer exists. CreateSpriteVertexBuffer and
// ReleaseSpriteVertexBuffer keep it that way.
IDirect3DVertexBuffer9* g_SpriteVertexBuffer = nullptr;

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// Alpha arrives as a WORD but is later narrowed to a BYTE. Without the limit 300 would wrap to 44;
// with it the value stays at 255, fully opaque.
WORD LimitAlpha(WORD alpha) {
    return alpha > 255 ? 255 : alpha;
}

// The rgb arguments keep red in the lowest byte, the reverse of D3DCOLOR, so they are taken apart
// here and reassembled by the blend functor. For 0x336699 red is 0x99, green 0x66 and blue 0x33.
BYTE RedOf(DWORD rgb) {
    return static_cast<BYTE>(rgb & 0xFF);
}
BYTE GreenOf(DWORD rgb) {
    return static_cast<BYTE>((rgb >> 8) & 0xFF);
}
BYTE BlueOf(DWORD rgb) {
    return static_cast<BYTE>((rgb >> 16) & 0xFF);
}

// The six corners of a quad as a triangle list: TL, TR, BL, TR, BR, BL.
template <class V>
void SetCorners(V* v, float x0, float y0, float x1, float y1, float z, D3DCOLOR color) {
    // Entry i of both arrays describes the same corner. SetTexCoords uses the same order, so a
    // change here must be repeated there or the image is torn across the two triangles.
    const float xs[6] = {x0, x1, x0, x1, x1, x0};
    const float ys[6] = {y0, y0, y1, y0, y1, y1};
    for (int i = 0; i < 6; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].z = z;
        // With rhw at 1 the positions are taken as finished screen pixels, so no world, view or
        // projection matrix applies.
        v[i].rhw = 1.0f;
        v[i].diffuse = color;
    }
}

template <class V> void SetTexCoords(V* v, float u0, float v0, float u1, float v1) {
    // Follows the corner order of SetCorners: u0 goes with the left edge and v0 with the top edge.
    const float us[6] = {u0, u1, u0, u1, u1, u0};
    const float vs[6] = {v0, v0, v1, v0, v1, v1};
    for (int i = 0; i < 6; ++i) {
        v[i].u = us[i];
        v[i].v = vs[i];
    }
}

// Scales and then rotates six vertices about a pivot given relative to the first vertex, with the
// angle in radians. As y grows downwards on screen, a positive angle turns clockwise.
template <class V> bool Transform(V* v, float cx, float cy, float sx, float sy, float rotation) {
    // The pivot is worked out before the loop because the loop overwrites v[0], which must still
    // be the untransformed top left corner. With v[0].x = 10, cx = 8 and sx = 2 the pivot is 18,
    // and the left edge moves from 10 to 18 - 16 = 2.
    const float centreX = v[0].x + cx;
    const float centreY = v[0].y + cy;
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    for (int i = 0; i < 6; ++i) {
        const float dx = v[i].x - centreX;
        const float dy = v[i].y - centreY;
        // Scaling comes before rotation, so sx and sy stretch along the quad's own axes and not
        // along the screen's. The other order would skew a rotated sprite.
        const float ax = dx * sx;
        const float ay = dy * sy;
        v[i].x = centreX + ax * c - ay * s;
        v[i].y = centreY + ax * s + ay * c;
    }
    return true;
}

// The corners of a textured quad: snapped to whole pixels or not, then half a pixel up and left
// so that texel centres meet pixel centres.
void QuadCorners(float x, float y, float cx, float cy, float l, float t, float r, float b,
                 bool snap, float* x0, float* y0, float* x1, float* y1) {
    // The far corner is measured from the already floored near corner, so a whole-number size
    // survives snapping. With x = 10.7, cx = 0 and a source 16 wide, the edges become 10 and 26,
    // then 9.5 and 25.5 after the half-pixel shift. Subtracting cx and cy here is what puts the
    // pivot of Transform at the requested position.
    if (snap) {
        *x0 = std::floor(x - cx);
        *y0 = std::floor(y - cy);
        *x1 = std::floor(*x0 + (r - l));
        *y1 = std::floor(*y0 + (b - t));
    } else {
        *x0 = x - cx;
        *y0 = y - cy;
        *x1 = *x0 + (r - l);
        *y1 = *y0 + (b - t);
    }
    *x0 -= 0.5f;
    *y0 -= 0.5f;
    *x1 -= 0.5f;
    *y1 -= 0.5f;
}

// A null source selects the whole texture, which is treated as a square of the given size. Right
// and bottom are exclusive, so their difference from left and top is the width and height in
// texels.
void SourceCorners(const RECT* source, float size, float* l, float* t, float* r, float* b) {
    if (source != nullptr) {
        *l = static_cast<float>(source->left);
        *t = static_cast<float>(source->top);
        *r = static_cast<float>(source->right);
        *b = static_cast<float>(source->bottom);
    } else {
        *l = 0.0f;
        *t = 0.0f;
        *r = size;
        *b = size;
    }
}

// Shared body of the quad routines. Mode is a blend functor whose static functions supply the
// vertex colour and the device states, so the blend mode is fixed at compile time and the geometry
// code exists once.
template <class Mode>
HRESULT DrawSpriteQuadMode(IDirect3DDevice9* device, const RECT* clip, float x, float y,
                           IDirect3DTexture9* texture, const RECT* source, UINT textureSize,
                           float cx, float cy, float sx, float sy, float rotation, DWORD rgb,
                           WORD alpha, bool snap) {
    if (device == nullptr || texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // A scale rejected here would leave nothing visible. S_FALSE is a success code, so callers
    // testing with FAILED don't treat the skipped draw as an error.
    if (!IsNonZeroScale(sx) || !IsNonZeroScale(sy)) {
        return S_FALSE;
    }
    alpha = LimitAlpha(alpha);
    D3DCOLOR color = 0;
    Mode::MakeColor(&color, RedOf(rgb), GreenOf(rgb), BlueOf(rgb), alpha);
    const float size = static_cast<float>(textureSize);
    float l, t, r, b;
    SourceCorners(source, size, &l, &t, &r, &b);
    float x0, y0, x1, y1;
    QuadCorners(x, y, cx, cy, l, t, r, b, snap, &x0, &y0, &x1, &y1);
    SSpriteVertex v[6];
    SetCorners(v, x0, y0, x1, y1, 0.0f, color);
    // Texel positions become fractions of the texture: in a 64-texel texture a source left of 16
    // gives u = 0.25.
    SetTexCoords(v, l / size, t / size, r / size, b / size);
    // Has to follow SetCorners, as the pivot is taken from the top left vertex. The texture
    // coordinates stay as they are, so the image turns with the quad.
    TransformQuad(v, cx, cy, sx, sy, rotation);

    device->SetVertexShader(nullptr);
    device->SetFVF(FVF_SPRITE);
    device->SetTexture(0, texture);
    Mode::SetTextureRenderStates(device, static_cast<BYTE>(alpha));
    Mode::SetTextureStageStates(device, 0);
    SetCommonStates(device);
    // The viewport is set before the draw because it is what cuts the quad to the clip rectangle.
    // If it is refused, nothing is drawn.
    const HRESULT hr = SetClipViewport(device, clip);
    if (FAILED(hr)) {
        return hr;
    }
    // Two triangles consume exactly the six vertices of v. The data is read from this stack array
    // during the call, so no vertex buffer is needed.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SSpriteVertex));
    // A bound texture is referenced by the device; unbinding it drops that reference, so the
    // texture can go away once its owner releases it.
    device->SetTexture(0, nullptr);
    return S_OK;
}

// Shared body of the fill routines. The left and top of rect are where the pivot lands, not
// necessarily where the filled area starts: cx and cy are subtracted first and then serve as the
// pivot offset for scaling and rotation.
template <class Mode>
HRESULT FillRectMode(IDirect3DDevice9* device, const RECT* rect, INT32 cx, INT32 cy, float sx,
                     float sy, float rotation, DWORD rgb, WORD alpha) {
    if (device == nullptr || rect == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    alpha = LimitAlpha(alpha);
    D3DCOLOR color = 0;
    Mode::MakeColor(&color, RedOf(rgb), GreenOf(rgb), BlueOf(rgb), alpha);
    // Takes the size from rect but shifts the origin by the pivot. A rect of {10, 20, 110, 70}
    // with cx = 50 and cy = 25 covers -40..60 by -5..45 before the transform, centred on (10, 20).
    const INT32 ix0 = rect->left - cx;
    const INT32 iy0 = rect->top - cy;
    const INT32 ix1 = ix0 + (rect->right - rect->left);
    const INT32 iy1 = iy0 + (rect->bottom - rect->top);
    SFillVertex v[6];
    // Direct3D 9 puts pixel centres on whole coordinates. The half-pixel shift moves the edges
    // between pixels, so a span of 0 to 10 covers exactly the pixels 0 to 9.
    SetCorners(v, static_cast<float>(ix0) - 0.5f, static_cast<float>(iy0) - 0.5f,
               static_cast<float>(ix1) - 0.5f, static_cast<float>(iy1) - 0.5f, 0.5f, color);
    TransformFillQuad(v, static_cast<float>(cx), static_cast<float>(cy), sx, sy, rotation);

    device->SetVertexShader(nullptr);
    device->SetFVF(FVF_FILL);
    // A fill has no image, so stage 0 is cleared of whatever an earlier draw may have left bound.
    device->SetTexture(0, nullptr);
    Mode::SetFillRenderStates(device, static_cast<BYTE>(alpha));
    Mode::SetTextureStageStates(device, 0);
    SetCommonStates(device);
    const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SFillVertex));
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

using QuadRoutine = HRESULT (*)(IDirect3DDevice9*, const RECT*, float, float, IDirect3DTexture9*,
                                const RECT*, UINT, float, float, float, float, float, DWORD, WORD,
                                DWORD, bool);
using FillRoutine = HRESULT (*)(IDirect3DDevice9*, const RECT*, INT32, INT32, float, float, float,
                                DWORD, WORD);

// Same slot order as g_BlendFuncTable, with the same two empty modes. An entry in the wrong slot
// would draw with another mode's blending and no error.
const QuadRoutine kQuadRoutines[BLEND_MODE_COUNT] = {&DrawSpriteQuadNormal,
                                                     &DrawSpriteQuadAdd,
                                                     &DrawSpriteQuadSub,
                                                     &DrawSpriteQuadMulti,
                                                     nullptr,
                                                     nullptr,
                                                     &DrawSpriteQuadAlphaKey};
// The fill counterpart of kQuadRoutines; both go through PickRoutine, so they need the same length
// and order.
const FillRoutine kFillRoutines[BLEND_MODE_COUNT] = {&FillRectNormal,  &FillRectAdd, &FillRectSub,
                                                     &FillRectMulti,   nullptr,      nullptr,
                                                     &FillRectAlphaKey};

// The routine of a mode: E_INVALIDARG from 7 on, E_NOTIMPL for the empty modes (both logged).
template <class Routine>
HRESULT PickRoutine(const Routine (&table)[BLEND_MODE_COUNT], DWORD mode, Routine* out) {
    // The mode is unsigned, so one upper bound check is enough before indexing. On either failure
    // the output pointer is left untouched.
    if (mode >= BLEND_MODE_COUNT) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (table[mode] == nullptr) {
        LOG_ERROR();
        return E_NOTIMPL;
    }
    *out = table[mode];
    return S_OK;
}

// Common end of DrawSpriteQuad and DrawSpriteQuadF, which differ only in the snap flag and the
// type of the position. A failure from the routine is logged here and still returned; S_FALSE for
// a skipped quad passes through unlogged.
HRESULT DispatchQuad(IDirect3DDevice9* device, const RECT* clip, float x, float y,
                     IDirect3DTexture9* texture, const RECT* source, UINT textureSize, float cx,
                     float cy, float sx, float sy, float rotation, DWORD rgb, WORD alpha,
                     DWORD mode, bool snap) {
    QuadRoutine routine = nullptr;
    HRESULT hr = PickRoutine(kQuadRoutines, mode, &routine);
    if (FAILED(hr)) {
        return hr;
    }
    // The mode is passed along only to match the QuadRoutine signature; the routine picked has its
    // blending built in.
    hr = routine(device, clip, x, y, texture, source, textureSize, cx, cy, sx, sy, rotation, rgb,
                 LimitAlpha(alpha), mode, snap);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

} // namespace

// States that every draw here needs whatever its blend mode. Depth test and depth writes are off,
// so later quads simply cover earlier ones and the z given to the vertices doesn't decide
// visibility.
void SetCommonStates(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Mirroring a quad with one negative scale reverses the winding of its triangles, and culling
    // would then make it vanish.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

// Uses the viewport as a clip rectangle. The vertices already hold screen coordinates, so it cuts
// the quad without moving it. Null keeps the viewport that is currently set, and a viewport set
// here stays in force for later draws.
HRESULT SetClipViewport(IDirect3DDevice9* device, const RECT* clip) {
    if (clip == nullptr) {
        return S_OK;
    }
    // Right and bottom become sizes: {10, 20, 110, 70} gives a 100 by 50 viewport at (10, 20). The
    // differences are cast to unsigned, so right and bottom must not be smaller than left and top.
    const D3DVIEWPORT9 vp = {static_cast<DWORD>(clip->left),
                             static_cast<DWORD>(clip->top),
                             static_cast<DWORD>(clip->right - clip->left),
                             static_cast<DWORD>(clip->bottom - clip->top),
                             0.0f,
                             1.0f};
    const HRESULT hr = device->SetViewport(&vp);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Blend functors

namespace GsBlendFunc {

// Null has two causes: a mode out of range, which is logged, and an empty slot, which isn't. The
// caller has to test the result in both cases.
const IBlendFuncBase* GetBlendFunc(DWORD mode) {
    if (mode >= BLEND_MODE_COUNT) {
        LOG_ERROR();
        return nullptr;
    }
    return g_BlendFuncTable[mode];
}

} // namespace GsBlendFunc

// ---------------------------------------------------------------------------------------------
// Quads

#define GS_DEFINE_QUAD_ROUTINES(Name)                                                              \
    HRESULT DrawSpriteQuad##Name(IDirect3DDevice9* device, const RECT* clip, float x, float y,     \
                                 IDirect3DTexture9* texture, const RECT* source, UINT textureSize, \
                                 float cx, float cy, float sx, float sy, float rotation,           \
                                 DWORD rgb, WORD alpha, DWORD, bool snap) {                        \
        return DrawSpriteQuadMode<GsBlendFunc::Name>(device, clip, x, y, texture, source,          \
                                                     textureSize, cx, cy, sx, sy, rotation, rgb,   \
                                                     alpha, snap);                                 \
    }                                                                                              \
    HRESULT FillRect##Name(IDirect3DDevice9* device, const RECT* rect, INT32 cx, INT32 cy,         \
                           float sx, float sy, float rotation, DWORD rgb, WORD alpha) {            \
        return FillRectMode<GsBlendFunc::Name>(device, rect, cx, cy, sx, sy, rotation, rgb,        \
                                               alpha);                                             \
    }
// Each line generates a DrawSpriteQuad and a FillRect function for one blend functor. These are
// the functions whose addresses fill kQuadRoutines and kFillRoutines. The mode parameter is left
// unnamed because the functor already settles it.
GS_DEFINE_QUAD_ROUTINES(Normal)
GS_DEFINE_QUAD_ROUTINES(Add)
GS_DEFINE_QUAD_ROUTINES(Sub)
GS_DEFINE_QUAD_ROUTINES(Multi)
GS_DEFINE_QUAD_ROUTINES(AlphaKey)
#undef GS_DEFINE_QUAD_ROUTINES

HRESULT DrawSpriteQuad(IDirect3DDevice9* device, const RECT* clip, INT32 x, INT32 y,
                       IDirect3DTexture9* texture, const RECT* source, UINT textureSize, float cx,
                       float cy, float sx, float sy, float rotation, DWORD rgb, WORD alpha,
                       DWORD mode) {
    // Whole-pixel positions ask for snapping, so a fractional cx or cy cannot place the quad
    // between pixels and blur it. Rotation and scaling happen after the snap and may still give
    // fractional corners.
    return DispatchQuad(device, clip, static_cast<float>(x), static_cast<float>(y), texture, source,
                        textureSize, cx, cy, sx, sy, rotation, rgb, alpha, mode, true);
}

// Leaves the position unsnapped, so slow movement can advance by parts of a pixel; the edges may
// then fall between pixels.
HRESULT DrawSpriteQuadF(IDirect3DDevice9* device, const RECT* clip, float x, float y,
                        IDirect3DTexture9* texture, const RECT* source, UINT textureSize, float cx,
                        float cy, float sx, float sy, float rotation, DWORD rgb, WORD alpha,
                        DWORD mode) {
    return DispatchQuad(device, clip, x, y, texture, source, textureSize, cx, cy, sx, sy, rotation,
                        rgb, alpha, mode, false);
}

// Selects the fill routine at run time. The device and rect are checked for null by the routine
// itself, after the mode has been accepted, so a bad mode is reported first.
HRESULT FillRectByBlendMode(IDirect3DDevice9* device, const RECT* rect, INT32 cx, INT32 cy,
                            float sx, float sy, float rotation, DWORD rgb, WORD alpha, DWORD mode) {
    FillRoutine routine = nullptr;
    HRESULT hr = PickRoutine(kFillRoutines, mode, &routine);
    if (FAILED(hr)) {
        return hr;
    }
    hr = routine(device, rect, cx, cy, sx, sy, rotation, rgb, alpha);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Unwraps the graphics and texture objects for DrawSpriteQuad. Only the wrappers are tested here;
// a null device or Direct3D texture inside them is caught by the quad routine and returned as
// E_INVALIDARG.
HRESULT DrawTexture(CGraphics* graphics, const RECT* clip, INT32 x, INT32 y, CTexture* texture,
                    const RECT* source, float cx, float cy, float sx, float sy, float rotation,
                    DWORD rgb, WORD alpha, DWORD mode) {
    if (graphics == nullptr || texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const HRESULT hr =
        DrawSpriteQuad(graphics->GetDevice(), clip, x, y, texture->GetTexture(), source,
                       texture->GetSize(), cx, cy, sx, sy, rotation, rgb, alpha, mode);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// The unsnapped twin of DrawTexture, with the same checks and the same results.
HRESULT DrawTextureF(CGraphics* graphics, const RECT* clip, float x, float y, CTexture* texture,
                     const RECT* source, float cx, float cy, float sx, float sy, float rotation,
                     DWORD rgb, WORD alpha, DWORD mode) {
    if (graphics == nullptr || texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const HRESULT hr =
        DrawSpriteQuadF(graphics->GetDevice(), clip, x, y, texture->GetTexture(), source,
                        texture->GetSize(), cx, cy, sx, sy, rotation, rgb, alpha, mode);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT DrawFillRect(CGraphics* graphics, const RECT* rect, INT32 cx, INT32 cy, float sx, float sy,
                     float rotation, DWORD rgb, WORD alpha, DWORD mode) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Declared outside the if block because rect may point to it until the fill is done.
    RECT whole;
    // No rect means the whole back buffer: with an 800 by 600 buffer the fill covers {0, 0, 800,
    // 600}. The pivot offsets are still subtracted from that.
    if (rect == nullptr) {
        const D3DPRESENT_PARAMETERS& p = graphics->GetPresentParameters();
        whole = {0, 0, static_cast<LONG>(p.BackBufferWidth), static_cast<LONG>(p.BackBufferHeight)};
        rect = &whole;
    }
    const HRESULT hr = FillRectByBlendMode(graphics->GetDevice(), rect, cx, cy, sx, sy, rotation,
                                           rgb, alpha, mode);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

// This wrapper and the next two give the file-local Transform template a callable form for each
// vertex type. All expect six vertices in SetCorners order with the untransformed top left corner
// first.
bool TransformQuad(SSpriteVertex* vertices, float cx, float cy, float sx, float sy,
                   float rotation) {
    return Transform(vertices, cx, cy, sx, sy, rotation);
}

bool TransformFillQuad(SFillVertex* vertices, float cx, float cy, float sx, float sy,
                       float rotation) {
    return Transform(vertices, cx, cy, sx, sy, rotation);
}

// Moves x and y only. The layer coordinates lu and lv aren't touched, so they have to be computed
// after this call.
bool TransformLayerQuad(SLayerVertex* vertices, float cx, float cy, float sx, float sy,
                        float rotation) {
    return Transform(vertices, cx, cy, sx, sy, rotation);
}

HRESULT SetScreenLayerStageStates(IDirect3DDevice9* device) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Stage 1 multiplies the layer texel by the vertex colour; the colour result of stage 0 isn't
    // one of its inputs. DrawScreenLayerQuad keeps the rgb of its vertices white, so the layer's
    // colours come through this product unchanged.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    return S_OK;
}

// Draws a quad textured twice: once from its own source like a normal sprite, and once from a
// layer that is fixed to the screen. Moving or turning the sprite therefore shows a different part
// of the layer, as if looking through a window.
HRESULT DrawScreenLayerQuad(IDirect3DDevice9* device, const RECT* clip, float x, float y,
                            IDirect3DTexture9* texture, const RECT* source, UINT textureSize,
                            float cx, float cy, float sx, float sy, float rotation, WORD alpha,
                            IDirect3DTexture9* layer, const float* layerSource, UINT layerSize,
                            bool snap) {
    if (device == nullptr || texture == nullptr || layer == nullptr || layerSource == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (!IsNonZeroScale(sx) || !IsNonZeroScale(sy)) {
        return S_FALSE;
    }
    alpha = LimitAlpha(alpha);
    // Alpha fills the top byte over white: alpha 128 gives 0x80FFFFFF. There is no tint parameter
    // in this path.
    const D3DCOLOR color = (static_cast<DWORD>(alpha) << 24) | 0xFFFFFFu;
    const float size = static_cast<float>(textureSize);
    float l, t, r, b;
    SourceCorners(source, size, &l, &t, &r, &b);
    float x0, y0, x1, y1;
    QuadCorners(x, y, cx, cy, l, t, r, b, snap, &x0, &y0, &x1, &y1);
    SLayerVertex v[6];
    SetCorners(v, x0, y0, x1, y1, 0.0f, color);
    SetTexCoords(v, l / size, t / size, r / size, b / size);
    TransformLayerQuad(v, cx, cy, sx, sy, rotation);
    const float layerF = static_cast<float>(layerSize);
    // The layer region is spread over a screen of 800 by 600 pixels. Folding the layer size into
    // the divisor converts pixels to region texels and texels to fractions in a single division.
    const float spanX = static_cast<float>(static_cast<DWORD>(layerSize * 800u));
    const float spanY = static_cast<float>(static_cast<DWORD>(layerSize * 600u));
    // The four floats are left, top, right and bottom of the layer region, in texels.
    const float l2 = layerSource[0];
    const float t2 = layerSource[1];
    const float r2 = layerSource[2];
    const float b2 = layerSource[3];
    // Reads the positions after the transform, so the layer doesn't rotate or scale with the
    // sprite. With a 1024-texel layer, l2 = 0 and r2 = 800, a vertex at x = 400 gets 400 * 800 /
    // 819200 + 0.25 / 1024, which is texel 400.25 of 1024.
    for (SLayerVertex& vertex : v) {
        vertex.lu = vertex.x * (r2 - l2) / spanX + (l2 + 0.25f) / layerF;
        vertex.lv = vertex.y * (b2 - t2) / spanY + (t2 + 0.25f) / layerF;
    }

    device->SetVertexShader(nullptr);
    device->SetFVF(FVF_SCREEN_LAYER);
    device->SetTexture(0, texture);
    device->SetTexture(1, layer);
    GsBlendFunc::Normal::SetTextureRenderStates(device, static_cast<BYTE>(alpha));
    GsBlendFunc::Normal::SetTextureStageStates(device, 0);
    SetScreenLayerStageStates(device);
    SetCommonStates(device);
    const HRESULT hr = SetClipViewport(device, clip);
    if (FAILED(hr)) {
        return hr;
    }
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SLayerVertex));
    // Both stages were bound above, so both are unbound; otherwise the device would keep a
    // reference to the layer.
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    return S_OK;
}

// Unwraps the three objects and leaves the remaining checks, including the one for a null
// layerSource, to DrawScreenLayerQuad, whose result is returned as it is.
HRESULT DrawTextureScreenLayer(CGraphics* graphics, const RECT* clip, float x, float y,
                               CTexture* texture, const RECT* source, float cx, float cy, float sx,
                               float sy, float rotation, WORD alpha, CTexture* layer,
                               const float* layerSource, bool snap) {
    if (graphics == nullptr || texture == nullptr || layer == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return DrawScreenLayerQuad(graphics->GetDevice(), clip, x, y, texture->GetTexture(), source,
                               texture->GetSize(), cx, cy, sx, sy, rotation, alpha,
                               layer->GetTexture(), layerSource, layer->GetSize(), snap);
}

// Releases the current buffer before anything else, so a repeated call replaces it without
// leaking. After any failure the global is null.
bool CreateSpriteVertexBuffer(CGraphics* graphics) {
    ReleaseSpriteVertexBuffer();
    if (graphics == nullptr || graphics->GetDevice() == nullptr) {
        LOG_ERROR();
        return false;
    }
    // Room for one quad. System memory resources survive a device reset, so this buffer doesn't
    // have to be released for one.
    const HRESULT hr = graphics->GetDevice()->CreateVertexBuffer(6 * sizeof(SSpriteVertex), 0,
                                                                 FVF_SPRITE, D3DPOOL_SYSTEMMEM,
                                                                 &g_SpriteVertexBuffer, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        g_SpriteVertexBuffer = nullptr;
        return false;
    }
    return true;
}

// Clearing the pointer makes a second call do nothing, which CreateSpriteVertexBuffer relies on
// when it calls this first.
void ReleaseSpriteVertexBuffer() {
    if (g_SpriteVertexBuffer != nullptr) {
        g_SpriteVertexBuffer->Release();
        g_SpriteVertexBuffer = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Half-size capture

HRESULT CaptureScreenHalfSize(CVTexture* destination, RECT* halfRect) {
    // Copies the current render target, shrunk to half its width and height, into the top left of
    // the destination's first level. halfRect is written only on success and tells the caller
    // which part of the texture was filled.
    if (destination == nullptr) {
        return E_INVALIDARG;
    }
    // A destination not tied to a graphics object falls back to the global one. Source and
    // destination must belong to the same device for the copy.
    CGraphics* graphics =
        destination->GetGraphics() != nullptr ? destination->GetGraphics() : &g_Graphics;
    IDirect3DDevice9* device = graphics->GetDevice();
    if (device == nullptr) {
        return HR_MISSING_OBJECT;
    }
    // GetRenderTarget and GetSurfaceLevel each hand back a counted reference. Every exit after
    // this point therefore has to release what has been obtained so far, or the surfaces stay
    // alive.
    IDirect3DSurface9* target = nullptr;
    HRESULT hr = device->GetRenderTarget(0, &target);
    if (FAILED(hr)) {
        return hr;
    }
    D3DSURFACE_DESC desc = {};
    hr = target->GetDesc(&desc);
    if (FAILED(hr)) {
        target->Release();
        return hr;
    }
    IDirect3DSurface9* level = nullptr;
    hr = destination->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) {
        target->Release();
        return hr;
    }
    const RECT from = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // Integer division drops an odd last pixel: 1280 by 720 gives 640 by 360, while a width of 801
    // gives 400. The destination level must be at least this large.
    const RECT to = {0, 0, static_cast<INT32>(desc.Width) / 2, static_cast<INT32>(desc.Height) / 2};
    hr = device->StretchRect(target, &from, level, &to, D3DTEXF_LINEAR);
    // Both surfaces are released before the result is tested, so success and failure share the
    // same cleanup.
    level->Release();
    target->Release();
    if (FAILED(hr)) {
        return hr;
    }
    if (halfRect != nullptr) {
        *halfRect = to;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Sprite batch

CGsSprite::~CGsSprite() {
    Release();
}

// Frees the vertex array and forgets the texture, which the batch only points to and doesn't own.
// Afterwards adding and drawing return HR_MISSING_OBJECT until Initialize runs again. Calling it
// twice does no harm, as every member is reset.
void CGsSprite::Release() {
    m_texture = nullptr;
    m_textureSize = 0;
    delete[] m_vertices;
    m_vertices = nullptr;
    m_capacity = 0;
    m_count = 0;
}

// Runs after a draw. With m_clearAfterDraw set, the texture is dropped along with the sprites, so
// SetTexture is needed before the next batch; the vertex array is kept for reuse. With the flag
// clear, the batch stays and is drawn again next time.
void CGsSprite::Empty() {
    if (m_clearAfterDraw) {
        m_texture = nullptr;
        m_textureSize = 0;
        m_count = 0;
    }
}

HRESULT CGsSprite::Initialize(DWORD capacity) {
    // Checked before Release, so a bad capacity leaves an existing batch as it was.
    if (capacity == 0 || capacity > kMaxCapacity) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    Release();
    // Six vertices per sprite, so a capacity of 100 allocates 600. The nothrow form returns null
    // on failure, which the following test depends on.
    m_vertices = new (std::nothrow) SSpriteVertex[static_cast<size_t>(capacity) * 6];
    if (m_vertices == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    m_capacity = capacity;
    m_count = 0;
    m_texture = nullptr;
    // Also fills m_func, without which both adding and drawing are refused.
    SetBlendMode(BLEND_NORMAL);
    m_clearAfterDraw = true;
    return S_OK;
}

// Stores the pointer without taking ownership, so the texture must outlive the draw. The whole
// batch is drawn with the texture set at draw time, while each sprite's coordinates use the size
// known when it was added; changing the texture halfway affects sprites already queued.
HRESULT CGsSprite::SetTexture(CVTexture* texture) {
    m_texture = texture;
    m_textureSize = texture != nullptr ? texture->GetSize() : 0;
    return S_OK;
}

// Both tests come before the assignment, so a rejected mode keeps the previous one. Sprite colours
// are made by the functor active when adding and device states by the one active when drawing, so
// a batch should keep one mode from the first sprite to the draw.
HRESULT CGsSprite::SetBlendMode(DWORD mode) {
    if (mode >= BLEND_MODE_COUNT) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (g_BlendFuncTable[mode] == nullptr) {
        LOG_ERROR();
        return E_NOTIMPL;
    }
    m_mode = mode;
    m_func = g_BlendFuncTable[mode];
    return S_OK;
}

// A batch without a texture is allowed as long as the sprite brings a source rectangle. With
// neither there would be no size to build the quad from.
HRESULT CGsSprite::CheckCanAdd(bool hasSource) const {
    if (m_vertices == nullptr || m_func == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    if (m_texture == nullptr && !hasSource) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return S_OK;
}

// Computes one quad and writes it to the next free slot. The checks run from batch state to
// capacity to scale, so a full batch reports HR_NO_MORE_ITEMS even for a sprite that would have
// been skipped.
HRESULT CGsSprite::AddSprite(INT32 x, INT32 y, const RECT* source, float cx, float cy, float sx,
                             float sy, float rotation, DWORD rgb, WORD alpha) {
    HRESULT hr = CheckCanAdd(source != nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    if (m_count == m_capacity) {
        return HR_NO_MORE_ITEMS;
    }
    // A skipped sprite takes no slot, and the S_FALSE returned counts as success.
    if (!IsNonZeroScale(sx) || !IsNonZeroScale(sy)) {
        return S_FALSE;
    }
    alpha = LimitAlpha(alpha);
    D3DCOLOR color = 0;
    m_func->MakeTextureColor(&color, RedOf(rgb), GreenOf(rgb), BlueOf(rgb), alpha);
    const float size = m_texture != nullptr ? static_cast<float>(m_textureSize) : 0.0f;
    float l, t, r, b;
    SourceCorners(source, size, &l, &t, &r, &b);
    float x0, y0, x1, y1;
    QuadCorners(static_cast<float>(x), static_cast<float>(y), cx, cy, l, t, r, b, true, &x0, &y0,
                &x1, &y1);
    // Sprite n owns vertices 6n to 6n + 5, so the fourth sprite starts at index 18. The capacity
    // test above keeps this within the array.
    SSpriteVertex* v = m_vertices + static_cast<size_t>(m_count) * 6;
    SetCorners(v, x0, y0, x1, y1, 0.0f, color);
    if (m_texture != nullptr) {
        const float inv = 1.0f / size;
        SetTexCoords(v, l * inv, t * inv, r * inv, b * inv);
    } else {
        // Without a texture there is no size to divide by, so the source values go into the
        // coordinates unscaled.
        SetTexCoords(v, l, t, r, b);
    }
    TransformQuad(v, cx, cy, sx, sy, rotation);
    // Counted only once the vertices are complete, so a call that returns early leaves the batch
    // unchanged.
    ++m_count;
    return S_OK;
}

// Works like AddSprite but without snapping, and its source is four floats in the order left, top,
// right, bottom, so it can start or end within a texel.
HRESULT CGsSprite::AddSpriteF(float x, float y, const float* source, float cx, float cy, float sx,
                              float sy, float rotation, DWORD rgb, WORD alpha) {
    HRESULT hr = CheckCanAdd(source != nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    if (m_count == m_capacity) {
        return HR_NO_MORE_ITEMS;
    }
    if (!IsNonZeroScale(sx) || !IsNonZeroScale(sy)) {
        return S_FALSE;
    }
    alpha = LimitAlpha(alpha);
    D3DCOLOR color = 0;
    m_func->MakeTextureColor(&color, RedOf(rgb), GreenOf(rgb), BlueOf(rgb), alpha);
    const float size = m_texture != nullptr ? static_cast<float>(m_textureSize) : 0.0f;
    float l = 0.0f, t = 0.0f, r = size, b = size;
    if (source != nullptr) {
        l = source[0];
        t = source[1];
        r = source[2];
        b = source[3];
    }
    float x0, y0, x1, y1;
    QuadCorners(x, y, cx, cy, l, t, r, b, false, &x0, &y0, &x1, &y1);
    SSpriteVertex* v = m_vertices + static_cast<size_t>(m_count) * 6;
    SetCorners(v, x0, y0, x1, y1, 0.0f, color);
    if (m_texture != nullptr) {
        SetTexCoords(v, l / size, t / size, r / size, b / size);
    } else {
        SetTexCoords(v, l, t, r, b);
    }
    TransformQuad(v, cx, cy, sx, sy, rotation);
    ++m_count;
    return S_OK;
}

// Takes the size on screen from width and height and not from the source, so the image is
// stretched to fit. It has no pivot, scale or rotation, and reports a full batch as E_FAIL where
// the other add methods return HR_NO_MORE_ITEMS.
HRESULT CGsSprite::AddSpriteStretched(INT32 x, INT32 y, INT32 width, INT32 height,
                                      const RECT* source, DWORD rgb, WORD alpha) {
    HRESULT hr = CheckCanAdd(source != nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    if (m_count == m_capacity) {
        return E_FAIL;
    }
    alpha = LimitAlpha(alpha);
    D3DCOLOR color = 0;
    m_func->MakeTextureColor(&color, RedOf(rgb), GreenOf(rgb), BlueOf(rgb), alpha);
    const float size = m_texture != nullptr ? static_cast<float>(m_textureSize) : 0.0f;
    float l, t, r, b;
    SourceCorners(source, size, &l, &t, &r, &b);
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float x0 = fx - 0.5f;
    const float y0 = fy - 0.5f;
    // With x = 10 and width = 50 the edges are 9.5 and 59.5, covering pixels 10 to 59. A neighbour
    // placed at 60 joins without gap or overlap.
    const float x1 = std::floor(fx + static_cast<float>(width)) - 0.5f;
    const float y1 = std::floor(fy + static_cast<float>(height)) - 0.5f;
    SSpriteVertex* v = m_vertices + static_cast<size_t>(m_count) * 6;
    SetCorners(v, x0, y0, x1, y1, 0.0f, color);
    if (m_texture != nullptr) {
        const float inv = 1.0f / size;
        SetTexCoords(v, l * inv, t * inv, r * inv, b * inv);
    } else {
        SetTexCoords(v, l, t, r, b);
    }
    ++m_count;
    return S_OK;
}

namespace {

// In a part sx and sy are a position in the texture, not scale factors. With sx = 32 and width =
// 16 the rectangle runs from 32 to 48, right edge exclusive.
RECT SourceOf(const SSpritePart* part) {
    return {part->sx, part->sy, part->sx + part->width, part->sy + part->height};
}

} // namespace

HRESULT CGsSprite::AddSpriteSimple(INT32 x, INT32 y, const RECT* source, WORD alpha) {
    const HRESULT hr = AddSprite(x, y, source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, alpha);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

// With x and y at zero, the part's own dx and dy become its position on screen.
HRESULT CGsSprite::AddSpritePart(const SSpritePart* part, WORD alpha) {
    return AddSpritePartEx(0, 0, part, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, alpha);
}

HRESULT CGsSprite::AddSpritePartAt(INT32 x, INT32 y, const SSpritePart* part, WORD alpha) {
    return AddSpritePartEx(x, y, part, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, alpha);
}

// Adds the part's dx and dy to the position before the pivot is applied. A sprite skipped for its
// scale comes back as S_OK here, so the caller can't tell it from a queued one.
HRESULT CGsSprite::AddSpritePartEx(INT32 x, INT32 y, const SSpritePart* part, float cx, float cy,
                                   float sx, float sy, float rotation, DWORD rgb, WORD alpha) {
    if (part == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const RECT source = SourceOf(part);
    const HRESULT hr =
        AddSprite(part->dx + x, part->dy + y, &source, cx, cy, sx, sy, rotation, rgb, alpha);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

// Builds a bar from left, middle and right parts, in that array order. The ends keep their size
// and only the middle is stretched. The parts' dx and dy are not used, and width should be at
// least that of both ends together, or the middle gets a negative width.
HRESULT CGsSprite::AddThreeSliceBar(INT32 x, INT32 y, INT32 width, DWORD rgb, WORD alpha,
                                    const SSpritePart* parts) {
    if (parts == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const INT32 wL = parts[0].width;
    const INT32 wR = parts[2].width;
    const INT32 hM = parts[1].height;
    const RECT left = SourceOf(&parts[0]);
    const RECT middle = SourceOf(&parts[1]);
    const RECT right = SourceOf(&parts[2]);
    AddSprite(x, y, &left, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, rgb, alpha);
    // With x = 100, width = 200 and ends of 10 and 12, the middle starts at 110 and is 178 wide,
    // ending at 288, exactly where the right end begins.
    AddSpriteStretched(x + wL, y, width - wL - wR, hM, &middle, rgb, alpha);
    AddSprite(x + width - wR, y, &right, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, rgb, alpha);
    return S_OK;
}

// Sends the whole batch in one draw call and then lets Empty decide whether it is kept. On an
// error return the queued sprites and the texture remain, so the draw can be tried again.
HRESULT CGsSprite::DrawOnDevice(IDirect3DDevice9* device, const RECT* clip) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (m_vertices == nullptr || m_func == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    // A texture that is temporarily released can't be bound, so the draw is refused and the batch
    // is left intact.
    if (m_texture != nullptr && m_texture->IsTempReleased()) {
        LogPrintf(SRCLOC, LogLevelError, u"テクスチャ 0x%08x \"%s\" は一時開放中です。",
                  static_cast<DWORD>(reinterpret_cast<uintptr_t>(m_texture)), u"");
        return HR_WRONG_THREAD;
    }
    // An empty batch still goes through Empty, so the texture doesn't linger until the next batch.
    if (m_count == 0) {
        Empty();
        return S_FALSE;
    }
    device->SetVertexShader(nullptr);
    device->SetFVF(FVF_SPRITE);
    // The alpha passed is a constant 255 because one set of states serves the whole batch; each
    // sprite's own alpha is already in its vertex colours.
    if (m_texture != nullptr) {
        m_func->SetTextureRenderStates(device, 255);
        m_func->SetTextureStageStates(device, 0);
    } else {
        m_func->SetFillRenderStates(device, 255);
        m_func->SetFillStageStates(device, 0);
    }
    SetCommonStates(device);
    const HRESULT hr = SetClipViewport(device, clip);
    if (FAILED(hr)) {
        return hr;
    }
    device->SetTexture(0, m_texture != nullptr ? m_texture->GetTexture() : nullptr);
    // Two triangles for each sprite, six vertices apart, drawn in the order they were added, so
    // later sprites lie on top.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2 * m_count, m_vertices, sizeof(SSpriteVertex));
    device->SetTexture(0, nullptr);
    Empty();
    return S_OK;
}

HRESULT CGsSprite::Draw(CGraphics* graphics, const RECT* clip) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // S_FALSE for an empty batch is turned into S_OK below; call DrawOnDevice directly to tell the
    // two apart.
    const HRESULT hr = DrawOnDevice(graphics->GetDevice(), clip);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Numbers

HRESULT LayoutNumberPieces(CGsSprite* sprite, const SSpritePart* digits, DWORD flags,
                           DWORD valueLow, INT32 valueHigh, DWORD minDigits, SNumberPiece* entries,
                           DWORD* count, DWORD* digitCount, INT32* xOffset, INT32* yOffset,
                           INT32* totalWidth) {
    // Collects the pieces from right to left (suffix, digits from the units up, zero padding,
    // sign) and then assigns positions from the other end. The caller must set count and
    // digitCount to zero beforehand, since they are only incremented here.
    if (sprite == nullptr || digits == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The high half goes through an unsigned type before widening, and the full 64 bits are then
    // read as signed: a high half of -1 with a low half of 0xFFFFFFFF gives -1.
    const INT64 value =
        static_cast<INT64>((static_cast<UINT64>(static_cast<DWORD>(valueHigh)) << 32) | valueLow);
    const bool negative = value < 0;
    UINT64 m = static_cast<UINT64>(value);
    if (negative) {
        // Negating in unsigned arithmetic also works for the smallest INT64, whose magnitude
        // 9223372036854775808 has no positive signed counterpart.
        m = ~m + 1;
    }
    // Pieces beyond kMaxNumberPieces are dropped without an error. As the number is built from the
    // right, the leftmost pieces would be lost. An id of -1 marks a piece that isn't a digit.
    auto append = [&](INT32 id, DWORD record) {
        if (*count < kMaxNumberPieces) {
            entries[*count] = {id, digits[record], 0.0f, 0.0f};
            ++*count;
        }
    };
    INT32 overhang = 0;
    if ((flags & NUMBER_SUFFIX) != 0) {
        append(-1, DIGIT_SUFFIX);
        // The suffix's advance is later taken off the total, so alignment considers the number
        // alone and the suffix sticks out to the right.
        if ((flags & NUMBER_SUFFIX_OVERHANG) != 0) {
            overhang = digits[DIGIT_SUFFIX].advance;
        }
    }
    if (minDigits > 20) {
        minDigits = 20;
    }
    const bool separators = (flags & NUMBER_SEPARATORS) != 0;
    // The body runs at least once, so zero yields a single 0 rather than nothing.
    do {
        const DWORD digit = static_cast<DWORD>(m % 10);
        m /= 10;
        append(static_cast<INT32>(digit), digit);
        ++*digitCount;
        if (separators && *digitCount % 3 == 0) {
            // A separator is needed only if another digit will stand to its left, whether real or
            // padded. 123 ends here without one, while 123 with minDigits = 5 gets it and is
            // padded to 00,123.
            if (m == 0 && *digitCount >= minDigits) {
                break;
            }
            append(-1, DIGIT_SEPARATOR);
        }
    } while (m != 0);
    while (*digitCount < minDigits) {
        append(0, 0);
        ++*digitCount;
        // The last test avoids a separator in front of the number: 7 with minDigits = 6 becomes
        // 000,007 and stops there.
        if (separators && *digitCount % 3 == 0 && *digitCount < minDigits) {
            append(-1, DIGIT_SEPARATOR);
        }
    }
    if (negative) {
        append(-1, DIGIT_MINUS);
    } else if ((flags & NUMBER_PLUS) != 0 &&
               !((flags & NUMBER_NO_PLUS_FOR_ZERO) != 0 && value == 0)) {
        append(-1, DIGIT_PLUS);
    }
    // Entries were stored from the right, so walking them backwards goes from left to right on
    // screen. For -42 with every advance at 10, the minus gets x = 0, the 4 gets 10 and the 2 gets
    // 20, leaving position at 30.
    INT32 position = 0;
    for (DWORD i = *count; i > 0; --i) {
        SNumberPiece& e = entries[i - 1];
        e.x = static_cast<float>(position);
        e.y = 0.0f;
        position += e.piece.advance;
    }
    const INT32 total = position - overhang;
    // The offset is relative to the anchor. With a total of 30, right alignment gives -29, so the
    // number spans -29 to 0 and its last column lies on the anchor; centring gives -15, and
    // otherwise the number starts at the anchor.
    switch (flags & NUMBER_ALIGN_MASK) {
        case NUMBER_ALIGN_RIGHT:
            *xOffset = 1 - total;
            break;
        case NUMBER_ALIGN_CENTER:
            *xOffset = -(total >> 1);
            break;
        default:
            *xOffset = 0;
            break;
    }
    *yOffset = 0;
    if (totalWidth != nullptr) {
        *totalWidth = total;
    }
    return S_OK;
}

namespace {

// Lays out a number and hands each piece to addPiece, which queues it with or without snapping.
// The null check on sprite comes first because the callbacks use that pointer without testing it.
template <class AddPiece>
HRESULT QueueNumber(CGsSprite* sprite, const SSpritePart* digits, DWORD flags, INT64 value,
                    DWORD minDigits, float cx, float cy, AddPiece addPiece) {
    if (sprite == nullptr || digits == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    SNumberPiece entries[kMaxNumberPieces];
    DWORD count = 0;
    DWORD digitCount = 0;
    INT32 xOffset = 0;
    INT32 yOffset = 0;
    const UINT64 bits = static_cast<UINT64>(value);
    HRESULT hr = LayoutNumberPieces(sprite, digits, flags, static_cast<DWORD>(bits),
                                    static_cast<INT32>(static_cast<DWORD>(bits >> 32)), minDigits,
                                    entries, &count, &digitCount, &xOffset, &yOffset, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Runs backwards to queue the pieces from left to right, which lets a later piece overlap the
    // one on its left.
    for (DWORD i = count; i > 0; --i) {
        const SNumberPiece& e = entries[i - 1];
        // Every piece is added at the same x and y, and its place in the number is expressed
        // through the pivot. Scale and rotation therefore act about one common point and the
        // number moves as a unit. With cx = 0, e.x = 10, an offset of -29 and dx = 0, the pivot is
        // 19 and the piece starts 19 pixels left of x, or 38 at double scale.
        const float pivotX = cx - (e.x + static_cast<float>(xOffset) + e.piece.dx);
        const float pivotY = cy - (e.y + static_cast<float>(yOffset) + e.piece.dy);
        hr = addPiece(e.piece, pivotX, pivotY);
        // Stops at the first failure, such as a full batch; pieces queued before it stay in the
        // batch.
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

} // namespace

// Uses a zero pivot, unit scale, no rotation and the normal tint order of AddNumberEx, so only
// position, colour and alignment flags matter.
HRESULT CGsSprite::AddNumber(CGsSprite* sprite, INT32 x, INT32 y, DWORD rgb, WORD alpha,
                             const SSpritePart* digits, DWORD flags, INT64 value, DWORD minDigits) {
    return AddNumberEx(sprite, x, y, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, rgb, alpha, digits, flags, value,
                       minDigits);
}

HRESULT CGsSprite::AddNumberEx(CGsSprite* sprite, INT32 x, INT32 y, float cx, float cy, float sx,
                               float sy, float rotation, DWORD rgb, WORD alpha,
                               const SSpritePart* digits, DWORD flags, INT64 value,
                               DWORD minDigits) {
    // Queues through AddSprite, so each piece is snapped to whole pixels before scaling and
    // rotation.
    return QueueNumber(sprite, digits, flags, value, minDigits, cx, cy,
                       [&](const SSpritePart& piece, float px, float py) {
                           const RECT source = SourceOf(&piece);
                           return sprite->AddSprite(x, y, &source, px, py, sx, sy, rotation, rgb,
                                                    alpha);
                       });
}

HRESULT CGsSprite::AddNumberF(CGsSprite* sprite, float x, float y, float cx, float cy, float sx,
                              float sy, float rotation, DWORD rgb, WORD alpha,
                              const SSpritePart* digits, DWORD flags, INT64 value,
                              DWORD minDigits) {
    // Queues through AddSpriteF without snapping, so the whole number can sit at a fractional
    // position. The part's rectangle is converted to the four floats that method expects.
    return QueueNumber(
        sprite, digits, flags, value, minDigits, cx, cy,
        [&](const SSpritePart& piece, float px, float py) {
            const float source[4] = {static_cast<float>(piece.sx), static_cast<float>(piece.sy),
                                     static_cast<float>(piece.sx + piece.width),
                                     static_cast<float>(piece.sy + piece.height)};
            return sprite->AddSpriteF(x, y, source, px, py, sx, sy, rotation, rgb, alpha);
        });
}
