/*
 * Sets up, compares, copies and reference-counts the state record of the software device.
 * SetDefaultState overwrites a whole record with plain stores, while StoreMaterial, StoreLight,
 * AssignState and ReleaseState use relaxed atomic stores where another thread may compare the
 * value outside the lock. Materials and lights are compared and stored through one shared field
 * walk, so both directions visit the same floats in the same order. Copying a state does not
 * change reference counts; AddRefState and ReleaseState do that as separate steps.
 */
#include "platform/d3d/DeviceState.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace mirabu::d3d {

namespace {
// Clears the whole matrix first, since the local starts out uninitialised and only the diagonal is
// set by name.
D3DMATRIX Identity() {
    D3DMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}
} // namespace

// The previous contents are overwritten, not released, so a state that still holds objects has to
// go through ReleaseState first. The stores here are plain ones, so no other thread may be reading
// the state yet.
void SetDefaultState(SDeviceState& s, bool autoDepth, UINT width, UINT height) {
    // Zero bytes are the default for whatever is not named below: no bound textures, streams,
    // indices or declaration, no FVF, lights neither set nor enabled, and a zero material.
    std::memset(&s, 0, sizeof(s));
    DWORD* rs = s.rs;
    rs[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_ALPHATESTENABLE] = FALSE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAREF] = 0;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_DITHERENABLE] = FALSE;
    rs[D3DRS_ALPHABLENDENABLE] = FALSE;
    rs[D3DRS_FOGENABLE] = FALSE;
    rs[D3DRS_SPECULARENABLE] = FALSE;
    rs[D3DRS_FOGCOLOR] = 0;
    rs[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
    // The render state array holds DWORDs, so a float state is kept as its bit pattern: 1.0f goes
    // in as 0x3F800000, not as the integer 1.
    rs[D3DRS_FOGSTART] = FloatBits(0.0f);
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_RANGEFOGENABLE] = FALSE;
    rs[D3DRS_STENCILENABLE] = FALSE;
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILREF] = 0;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_AMBIENT] = 0;
    rs[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_NORMALIZENORMALS] = FALSE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_VERTEXBLEND] = D3DVBF_DISABLE;
    rs[D3DRS_CLIPPLANEENABLE] = 0;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[D3DRS_POINTSPRITEENABLE] = FALSE;
    rs[D3DRS_POINTSCALEENABLE] = FALSE;
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    rs[D3DRS_POINTSCALE_B] = FloatBits(0.0f);
    rs[D3DRS_POINTSCALE_C] = FloatBits(0.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_PATCHEDGESTYLE] = D3DPATCHEDGE_DISCRETE;
    rs[D3DRS_DEBUGMONITORTOKEN] = 0;
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[D3DRS_INDEXEDVERTEXBLENDENABLE] = FALSE;
    // One bit each for red, green, blue and alpha, so all four channels are written.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_TWEENFACTOR] = FloatBits(0.0f);
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
    rs[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
    rs[D3DRS_SCISSORTESTENABLE] = FALSE;
    // This state is a float too, but 0.0f has all bits clear, so a plain 0 is the same value. The
    // depth bias and the mipmap bias below rely on this as well.
    rs[D3DRS_SLOPESCALEDEPTHBIAS] = 0;
    rs[D3DRS_ANTIALIASEDLINEENABLE] = FALSE;
    rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[D3DRS_ADAPTIVETESS_X] = FloatBits(0.0f);
    rs[D3DRS_ADAPTIVETESS_Y] = FloatBits(0.0f);
    rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
    rs[D3DRS_ADAPTIVETESS_W] = FloatBits(0.0f);
    rs[D3DRS_ENABLEADAPTIVETESSELLATION] = FALSE;
    rs[D3DRS_TWOSIDEDSTENCILMODE] = FALSE;
    rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_COLORWRITEENABLE1] = 0xF;
    rs[D3DRS_COLORWRITEENABLE2] = 0xF;
    rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRGBWRITEENABLE] = 0;
    rs[D3DRS_DEPTHBIAS] = 0;
    rs[D3DRS_SEPARATEALPHABLENDENABLE] = FALSE;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

    // Only stage 0 does any work by default: colour is texture times current, which in the first
    // stage means the diffuse colour, and alpha comes from the texture alone. Stage 1 is disabled,
    // which ends the cascade.
    for (DWORD i = 0; i < kStages; ++i) {
        DWORD* t = s.tss[i];
        t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the coordinate set with its own number, so stage 3 uses set 3.
        t[D3DTSS_TEXCOORDINDEX] = i;
        t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        t[D3DTSS_CONSTANT] = 0;

        DWORD* sm = s.samp[i];
        sm[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_BORDERCOLOR] = 0;
        sm[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sm[D3DSAMP_MIPMAPLODBIAS] = 0;
        sm[D3DSAMP_MAXMIPLEVEL] = 0;
        sm[D3DSAMP_MAXANISOTROPY] = 1;

        s.texture[i] = Identity();
    }
    s.view = Identity();
    s.projection = Identity();
    for (auto& w : s.world) {
        w = Identity();
    }
    // The viewport stores a size and the scissor stores edges. Both start at 0, 0, so a 640 by 480
    // target gives width 640 and height 480 here, and right 640 and bottom 480 below.
    s.viewport = {0, 0, width, height, 0.0f, 1.0f};
    s.scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    s.softwareVertexProcessing = FALSE;
}

namespace {

// f(a, b) for each float of a colour, vector, material or light, in order (the light's type
// apart).
template <class A, class B, class F> void EachColour(A& a, B& b, F&& f) {
    f(a.r, b.r);
    f(a.g, b.g);
    f(a.b, b.b);
    f(a.a, b.a);
}
template <class A, class B, class F> void EachVector(A& a, B& b, F&& f) {
    f(a.x, b.x);
    f(a.y, b.y);
    f(a.z, b.z);
}
// The requires clause selects the walk by struct type. The const is stripped first because
// SameBits passes a const struct and StoreBits a writable one.
template <class A, class B, class F>
void EachFloat(A& a, B& b, F&& f) requires std::is_same_v<std::remove_const_t<A>, D3DMATERIAL9> {
    // Four colours of four floats plus Power make 17. A struct of another size would have a member
    // the walk misses, so the build stops.
    static_assert(sizeof(D3DMATERIAL9) == 17 * 4); // every member below
    EachColour(a.Diffuse, b.Diffuse, f);
    EachColour(a.Ambient, b.Ambient, f);
    EachColour(a.Specular, b.Specular, f);
    EachColour(a.Emissive, b.Emissive, f);
    f(a.Power, b.Power);
}
template <class A, class B, class F>
void EachFloat(A& a, B& b, F&& f) requires std::is_same_v<std::remove_const_t<A>, D3DLIGHT9> {
    // One word for the type, 12 for three colours, 6 for two vectors and 7 single floats make 26.
    static_assert(sizeof(D3DLIGHT9) == 26 * 4); // the type and every member below
    EachColour(a.Diffuse, b.Diffuse, f);
    EachColour(a.Specular, b.Specular, f);
    EachColour(a.Ambient, b.Ambient, f);
    EachVector(a.Position, b.Position, f);
    EachVector(a.Direction, b.Direction, f);
    f(a.Range, b.Range);
    f(a.Falloff, b.Falloff);
    f(a.Attenuation0, b.Attenuation0);
    f(a.Attenuation1, b.Attenuation1);
    f(a.Attenuation2, b.Attenuation2);
    f(a.Theta, b.Theta);
    f(a.Phi, b.Phi);
}

// Comparing bits instead of floats means a NaN equals the identical NaN, so setting it again is no
// change. Only the held side needs atomic loads; the other is the caller's own value.
template <class T> bool SameBits(const T& held, const T& value) {
    bool same = true;
    EachFloat(held, value, [&same](const float& h, const float& v) {
        // After the first difference the && skips the remaining loads, though the walk itself runs
        // to its end.
        same = same && std::bit_cast<uint32_t>(LoadStateValue(h)) == std::bit_cast<uint32_t>(v);
    });
    return same;
}

// Each float is stored atomically by itself; the struct as a whole is not.
template <class T> void StoreBits(T& slot, const T& value) {
    EachFloat(slot, value, [](float& s, const float& v) { StoreStateValue(s, v); });
}

} // namespace

bool SameMaterial(const D3DMATERIAL9& held, const D3DMATERIAL9& m) {
    return SameBits(held, m);
}

bool SameLight(const D3DLIGHT9& held, const D3DLIGHT9& l) {
    // The type is an enum and not a float, so the walk leaves it out and it is compared here.
    return LoadStateValue(held.Type) == l.Type && SameBits(held, l);
}

void StoreMaterial(D3DMATERIAL9& slot, const D3DMATERIAL9& value) {
    StoreBits(slot, value);
}

void StoreLight(D3DLIGHT9& slot, const D3DLIGHT9& value) {
    StoreStateValue(slot.Type, value.Type);
    StoreBits(slot, value);
}

// Pointers already in the target are overwritten without a Release, so the caller must have dealt
// with them. The source is read with plain loads and must not change during the copy.
void AssignState(SDeviceState& to, const SDeviceState& from) {
    static_assert(std::is_standard_layout_v<SDeviceState> && std::is_trivially_copyable_v<SDeviceState>);
    // Every member is stored below: one added to the state must be added here too.
    constexpr size_t kMembers =
        sizeof(from.rs) + sizeof(from.tss) + sizeof(from.samp) + sizeof(from.textures) +
        sizeof(from.view) + sizeof(from.projection) + sizeof(from.texture) + sizeof(from.world) +
        sizeof(from.viewport) + sizeof(from.scissor) + sizeof(from.material) + sizeof(from.lights) +
        sizeof(from.clipPlanes) + sizeof(from.fvf) + sizeof(from.stream) +
        sizeof(from.streamOffset) + sizeof(from.streamStride) + sizeof(from.indices) +
        sizeof(from.moreStreams) + sizeof(from.moreOffsets) + sizeof(from.moreStrides) +
        sizeof(from.declaration) + sizeof(from.softwareVertexProcessing);
    // The member sizes must add up to the offset just past the last member. A member missing from
    // the sum, or padding between members, makes the sum too small and stops the build. The second
    // test allows only tail padding shorter than one alignment unit.
    static_assert(kMembers == offsetof(SDeviceState, softwareVertexProcessing) +
                                  sizeof(from.softwareVertexProcessing) &&
                  sizeof(SDeviceState) - kMembers < alignof(SDeviceState));
    for (DWORD i = 0; i < kRenderStates; ++i) {
        StoreStateWord(to.rs[i], from.rs[i]);
    }
    for (DWORD s = 0; s < kStages; ++s) {
        for (DWORD i = 0; i < kStageStates; ++i) {
            StoreStateWord(to.tss[s][i], from.tss[s][i]);
        }
        for (DWORD i = 0; i < kSamplerStates; ++i) {
            StoreStateWord(to.samp[s][i], from.samp[s][i]);
        }
        StoreStateValue(to.textures[s], from.textures[s]);
    }
    // Matrices, viewport, scissor and clip planes are not among the values compared outside the
    // lock, so plain copies are enough.
    to.view = from.view;
    to.projection = from.projection;
    std::memcpy(to.texture, from.texture, sizeof(to.texture));
    std::memcpy(to.world, from.world, sizeof(to.world));
    to.viewport = from.viewport;
    to.scissor = from.scissor;
    StoreMaterial(to.material, from.material);
    for (DWORD i = 0; i < kLights; ++i) {
        StoreLight(to.lights[i].light, from.lights[i].light);
        StoreStateValue(to.lights[i].enabled, from.lights[i].enabled);
        StoreStateValue(to.lights[i].set, from.lights[i].set);
    }
    std::memcpy(to.clipPlanes, from.clipPlanes, sizeof(to.clipPlanes));
    StoreStateValue(to.fvf, from.fvf);
    StoreStateValue(to.stream, from.stream);
    StoreStateValue(to.streamOffset, from.streamOffset);
    StoreStateValue(to.streamStride, from.streamStride);
    StoreStateValue(to.indices, from.indices);
    for (DWORD i = 0; i < kMoreStreams; ++i) {
        StoreStateValue(to.moreStreams[i], from.moreStreams[i]);
        StoreStateValue(to.moreOffsets[i], from.moreOffsets[i]);
        StoreStateValue(to.moreStrides[i], from.moreStrides[i]);
    }
    StoreStateValue(to.declaration, from.declaration);
    to.softwareVertexProcessing = from.softwareVertexProcessing;
}

// Counts once per slot, not per object: a texture bound to two stages gains two references, which
// ReleaseState gives back slot by slot.
void AddRefState(const SDeviceState& s) {
    for (auto* t : s.textures) {
        if (t != nullptr) {
            t->AddRef();
        }
    }
    if (s.stream != nullptr) {
        s.stream->AddRef();
    }
    if (s.indices != nullptr) {
        s.indices->AddRef();
    }
    for (auto* b : s.moreStreams) {
        if (b != nullptr) {
            b->AddRef();
        }
    }
    if (s.declaration != nullptr) {
        s.declaration->AddRef();
    }
}

// Each slot is nulled after its release, so a second call on the same state does nothing.
void ReleaseState(SDeviceState& s) {
    for (auto*& t : s.textures) {
        if (t != nullptr) {
            t->Release();
            // The cast is needed because StoreStateValue deduces its type from both arguments, and
            // a bare nullptr would not match the slot's pointer type.
            StoreStateValue(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
        }
    }
    if (s.stream != nullptr) {
        s.stream->Release();
        StoreStateValue(s.stream, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    }
    if (s.indices != nullptr) {
        s.indices->Release();
        StoreStateValue(s.indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    }
    for (auto*& b : s.moreStreams) {
        if (b != nullptr) {
            b->Release();
            StoreStateValue(b, static_cast<IDirect3DVertexBuffer9*>(nullptr));
        }
    }
    if (s.declaration != nullptr) {
        s.declaration->Release();
        StoreStateValue(s.declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    }
}

} // namespace mirabu::d3d
