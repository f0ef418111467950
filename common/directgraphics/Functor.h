// The blend modes of the quads: for each mode the render states, the texture-stage states and the
// vertex colour, and a stateless functor per mode behind one interface.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

namespace GsBlendFunc {

// One blend mode as seen by the drawing code, split into a textured half and a solid (fill) half.
// For either half a quad needs three things from the same functor: render states, stage states and
// the vertex colour. The methods are const and keep nothing between calls, so one shared object
// per mode is enough.
class IBlendFuncBase {
public:
    // alphaRef matters to AlphaKey alone; the other four modes ignore it and use a reference of 1.
    virtual HRESULT SetTextureRenderStates(IDirect3DDevice9* device, BYTE alphaRef) const = 0;
    virtual HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) const = 0;
    // The colour belongs with the render states of the same mode. Multi, for example, blends
    // without the source alpha and expects the fade to be mixed into r, g and b here.
    virtual HRESULT MakeTextureColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha) const = 0;
    virtual HRESULT SetFillRenderStates(IDirect3DDevice9* device, BYTE alphaRef) const = 0;
    virtual HRESULT SetFillStageStates(IDirect3DDevice9* device, DWORD stage) const = 0;
    virtual HRESULT MakeFillColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha) const = 0;

protected:
    ~IBlendFuncBase() = default; // the functors are never deleted through the interface
};

// alpha << 24 | r << 16 | g << 8 | b (the low 8 bits of alpha).
HRESULT MakeBlendColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha);
// Toward white as the alpha falls; always opaque.
HRESULT MakeMultiColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha);
// Opaque; the alpha serves as the alpha reference instead.
HRESULT MakeAlphaKeyColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha);

// Multiplies texture by vertex colour, alpha included, so a white opaque vertex shows the texture
// unchanged. A null device is logged and gives E_INVALIDARG.
HRESULT SetTexturedStageStates(IDirect3DDevice9* device, DWORD stage);
// Uses the vertex colour alone; null is handled as in the textured setup.
HRESULT SetSolidStageStates(IDirect3DDevice9* device, DWORD stage);

// Gives a mode struct its static functions. The texture render states are just declared, so each
// new mode must define its own in the source file; the fill render states reuse them, and a solid
// quad therefore blends exactly like a textured one. ColorFunction must take the parameters of
// MakeColor.
#define GS_BLEND_MODE_FUNCTIONS(ColorFunction)                                                     \
    static HRESULT SetTextureRenderStates(IDirect3DDevice9* device, BYTE alphaRef);                \
    static HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) {                  \
        return SetTexturedStageStates(device, stage);                                              \
    }                                                                                              \
    static HRESULT SetFillRenderStates(IDirect3DDevice9* device, BYTE alphaRef) {                  \
        return SetTextureRenderStates(device, alphaRef);                                           \
    }                                                                                              \
    static HRESULT SetFillStageStates(IDirect3DDevice9* device, DWORD stage) {                     \
        return SetSolidStageStates(device, stage);                                                 \
    }                                                                                              \
    static HRESULT MakeColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha) {                  \
        return ColorFunction(out, r, g, b, alpha);                                                 \
    }

struct Normal {
    GS_BLEND_MODE_FUNCTIONS(MakeBlendColor)
};
struct Add {
    GS_BLEND_MODE_FUNCTIONS(MakeBlendColor)
};
struct Sub {
    GS_BLEND_MODE_FUNCTIONS(MakeBlendColor)
};
// Needs the colour that moves toward white, because its blend factors take no account of the
// source alpha.
struct Multi {
    GS_BLEND_MODE_FUNCTIONS(MakeMultiColor)
};
// The vertex colour is opaque so that the alpha test compares the texture's own alpha, not one
// scaled down by the vertex.
struct AlphaKey {
    GS_BLEND_MODE_FUNCTIONS(MakeAlphaKeyColor)
};

#undef GS_BLEND_MODE_FUNCTIONS

// Turns the static functions of a mode struct into the virtual interface. Mode is never
// instantiated; it has to supply the two render-state functions, the two stage-state functions and
// MakeColor with matching signatures.
template <class Mode> class CBlendFunc final : public IBlendFuncBase {
public:
    constexpr CBlendFunc() = default;
    HRESULT SetTextureRenderStates(IDirect3DDevice9* device, BYTE alphaRef) const override {
        return Mode::SetTextureRenderStates(device, alphaRef);
    }
    HRESULT SetTextureStageStates(IDirect3DDevice9* device, DWORD stage) const override {
        return Mode::SetTextureStageStates(device, stage);
    }
    HRESULT MakeTextureColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha) const override {
        return Mode::MakeColor(out, r, g, b, alpha);
    }
    HRESULT SetFillRenderStates(IDirect3DDevice9* device, BYTE alphaRef) const override {
        return Mode::SetFillRenderStates(device, alphaRef);
    }
    HRESULT SetFillStageStates(IDirect3DDevice9* device, DWORD stage) const override {
        return Mode::SetFillStageStates(device, stage);
    }
    // Same colour function as for textured quads: a mode has one MakeColor for both halves.
    HRESULT MakeFillColor(D3DCOLOR* out, BYTE r, BYTE g, BYTE b, WORD alpha) const override {
        return Mode::MakeColor(out, r, g, b, alpha);
    }
};

// Without these extern declarations the const definitions in the source file would have internal
// linkage and could not be reached from elsewhere.
extern const CBlendFunc<Normal> g_NormalBlendFunc;
extern const CBlendFunc<Add> g_AddBlendFunc;
extern const CBlendFunc<Sub> g_SubBlendFunc;
extern const CBlendFunc<Multi> g_MultiBlendFunc;
extern const CBlendFunc<AlphaKey> g_AlphaKeyBlendFunc;

} // namespace GsBlendFunc
