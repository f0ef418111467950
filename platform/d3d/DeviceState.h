// The state model of the software device: everything SetRenderState, SetTextureStageState,
// SetSamplerState, the transforms, lights, material, viewport and stream bindings change. State
// blocks copy it; the rasteriser decodes it per draw.
#pragma once

#include <atomic>

#include "platform/d3d/D3D9.h"

namespace mirabu::d3d {

constexpr DWORD kStages = 8;       // texture stages and samplers
constexpr DWORD kRenderStates = 256;
constexpr DWORD kStageStates = 33;
constexpr DWORD kSamplerStates = 14;
constexpr DWORD kWorldMatrices = 4; // world matrices kept (no vertex blending beyond that)
constexpr DWORD kLights = 8;        // lights kept
constexpr DWORD kClipPlanes = 6;
constexpr DWORD kMoreStreams = 4;  // streams beyond stream 0 a declaration may read

struct SLightSlot {
    D3DLIGHT9 light;
    BOOL enabled;
    BOOL set;
};

struct SDeviceState {
    DWORD rs[kRenderStates];
    DWORD tss[kStages][kStageStates];
    DWORD samp[kStages][kSamplerStates];
    IDirect3DBaseTexture9* textures[kStages]; // references held by the owner of the state
    D3DMATRIX view;
    D3DMATRIX projection;
    D3DMATRIX texture[kStages];
    D3DMATRIX world[kWorldMatrices];
    D3DVIEWPORT9 viewport;
    RECT scissor;
    D3DMATERIAL9 material;
    SLightSlot lights[kLights];
    float clipPlanes[kClipPlanes][4];
    DWORD fvf;
    IDirect3DVertexBuffer9* stream; // stream 0; reference held
    UINT streamOffset;
    UINT streamStride;
    IDirect3DIndexBuffer9* indices; // reference held
    // Streams 1 to 4 and the vertex declaration that reads them (null: the FVF rules).
    IDirect3DVertexBuffer9* moreStreams[kMoreStreams]; // references held
    UINT moreOffsets[kMoreStreams];
    UINT moreStrides[kMoreStreams];
    IDirect3DVertexDeclaration9* declaration; // reference held
    BOOL softwareVertexProcessing;
};

// Direct3D 9's initial states for a render target of the given size.
void SetDefaultState(SDeviceState& s, bool autoDepth, UINT width, UINT height);
// The render, stage and sampler state words of the device's state are read outside the device's
// lock (a state set to the value it holds returns before taking it), so once the device is shared
// they are written only with atomic stores, under the lock, and read there with atomic loads. The
// same holds for the values the other sets compare before the lock: the bound textures, streams
// (with their offsets and strides), indices and declaration, the FVF, the material and the lights.
template <class T> T LoadStateValue(const T& value) {
    return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}
template <class T> void StoreStateValue(T& slot, T value) {
    std::atomic_ref<T>(slot).store(value, std::memory_order_relaxed);
}
inline DWORD LoadStateWord(const DWORD& word) {
    return LoadStateValue(word);
}
inline void StoreStateWord(DWORD& word, DWORD value) {
    StoreStateValue(word, value);
}
// Whether the held material or light has the same bits as m (the held one read as above: a
// negative zero for a zero is a change, a bit-identical value is none).
bool SameMaterial(const D3DMATERIAL9& held, const D3DMATERIAL9& m);
bool SameLight(const D3DLIGHT9& held, const D3DLIGHT9& l);
// slot = value, stored value by value as above.
void StoreMaterial(D3DMATERIAL9& slot, const D3DMATERIAL9& value);
void StoreLight(D3DLIGHT9& slot, const D3DLIGHT9& value);
// to = from, the values compared before the lock stored one by one as above (references are not
// touched).
void AssignState(SDeviceState& to, const SDeviceState& from);

// Reference handling of the objects a state holds.
void AddRefState(const SDeviceState& s);
void ReleaseState(SDeviceState& s); // releases and clears the held objects

inline DWORD FloatBits(float f) {
    DWORD d;
    __builtin_memcpy(&d, &f, 4);
    return d;
}
inline float BitsFloat(DWORD d) {
    float f;
    __builtin_memcpy(&f, &d, 4);
    return f;
}

} // namespace mirabu::d3d
