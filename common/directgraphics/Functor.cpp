/*
 * Sets the Direct3D 9 states of the five quad blend modes and builds their vertex colours. Each
 * mode's render-state function checks the device and hands its factors to one shared setter, while
 * two stage setups, textured and solid, serve all five modes. The functor objects hold no data and
 * forward to these functions, so what changes is the state of the device, which stays until it is
 * set again. States and colour of a quad must come from the same mode, since Multi and AlphaKey
 * keep the alpha out of the vertex colour.
 */
#include "common/directgraphics/Functor.h"

#include "lib/app/Logger.h"

namespace GsBlendFunc {

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// The seven blend and alpha-test states, in the order every mode sets them. The results are not
// looked at: the device keeps whatever it accepted.
HRESULT SetBlendStates(IDirect3DDevice9* device, BOOL blend, DWORD src, DWORD dest, DWORD op,
                       DWORD alphaRef) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    device->SetRenderState(D3DRS_SRCBLEND, src);
    device->SetRenderState(D3DRS_DESTBLEND, dest);
    device->SetRenderState(D3DRS_BLENDOP, op);
    // With a reference of 1, pixels of alpha 0 are dropped before they reach the target; with a
    // reference of 0 every pixel passes.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, alphaRef);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    return S_OK;
}

HRESULT SetStageStates(IDirect3DDevice9* device, DWORD stage, DWORD op, DWORD arg1, DWORD arg2) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, op);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, arg1);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, arg2);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, op);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, arg1);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, arg2);
    return S_OK;
}

} // namespace

const CBlendFunc<Normal> g_NormalBlendFunc;
const CBlendFunc<Add> g_AddBlendFunc;
const CBlendFunc<Sub> g_SubBlendFunc;
const CBlendFunc<Multi> g_MultiBlendFunc;
const CBlendFunc<AlphaKey> g_AlphaKeyBlendFunc;

HRESULT SetTexturedStageStates(IDirect3DDevice9* device, DWORD stage) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return SetStageStates(device, stage, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
}

HRESULT SetSolidStageStates(IDirect3DDevice9* device, DWORD stage) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // SELECTARG1 ignores the second argument, so a solid quad takes colour and alpha straight from
    // its vertices and needs no texture.
    return SetStageStates(device, stage, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
}

HRESULT Normal::SetTextureRenderStates(IDirect3DDevice9* device, BYTE) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return SetBlendStates(device, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1);
}

HRESULT Add::SetTextureRenderStates(IDirect3DDevice9* device, BYTE) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return SetBlendStates(device, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 1);
}

HRESULT Sub::SetTextureRenderStates(IDirect3DDevice9* device, BYTE) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Reverse subtract gives destination minus source times source alpha, so a bright source
    // darkens the target.
    return SetBlendStates(device, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 1);
}

HRESULT Multi::SetTextureRenderStates(IDirect3DDevice9* device, BYTE) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The result is source times destination. The source alpha has no part in that product, so the
    // fade has to be in the colour already.
    return SetBlendStates(device, TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 1);
}

HRESULT AlphaKey::SetTextureRenderStates(IDirect3DDevice9* device, BYTE alphaRef) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Blending is off, so a pixel is either written in full or dropped: with alphaRef 128, alpha
    // 127 vanishes and alpha 128 is drawn opaque.
    return SetBlendStates(device, FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
                          alphaRef);
}

HRESULT MakeBlendColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha) {
    *out = (static_cast<DWORD>(alpha & 0xFF) << 24) | (static_cast<DWORD>(r) << 16) |
           (static_cast<DWORD>(g) << 8) | b;
    return S_OK;
}

HRESULT MakeMultiColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha) {
    // At alpha 255 k is 0 and the colour is unchanged; at alpha 0 each channel becomes 255, which
    // leaves the target as it was when multiplied. In between, a channel of 100 at alpha 128 gives
    // 100 + 155 * 127 / 255 = 177.
    const DWORD k = 255u - (alpha & 0xFF);
    auto toward = [k](DWORD c) { return c + (255u - c) * k / 255u; };
    *out = 0xFF000000u | (toward(r) << 16) | (toward(g) << 8) | toward(b);
    return S_OK;
}

HRESULT MakeAlphaKeyColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD) {
    *out = 0xFF000000u | (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
    return S_OK;
}

} // namespace GsBlendFunc
