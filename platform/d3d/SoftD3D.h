// Controls of the software Direct3D for tests and tools: the adapter set, fault injection,
// device loss, the recording mode and direct pixel reads.
#pragma once

#include "platform/d3d/D3D9.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirabu {

// One adapter of the software Direct3D object.
struct SSoftAdapterDesc {
    std::string driver = "mirabu_soft";
    std::string description = "Mirabu Software Rasterizer";
    std::string deviceName = "\\\\.\\DISPLAY1";
    D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    // Full-screen modes offered besides the desktop mode.
    std::vector<D3DDISPLAYMODE> modes = {{800, 600, 60, D3DFMT_X8R8G8B8},
                                         {800, 600, 60, D3DFMT_R5G6B5}};
    bool hal = true;
    bool ref = true;
    std::function<void(D3DCAPS9&)> adjustCaps; // changes to the default caps of both types
    std::vector<D3DFORMAT> renderTargetTextureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
                                                         D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4,
                                                         D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5};
    std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes = {D3DMULTISAMPLE_NONE};
    bool formatConversion = true; // StretchRect between the colour formats
    UINT64 videoMemoryBytes = 256ull * 1024 * 1024;
};

D3DCAPS9 DefaultSoftCaps(D3DDEVTYPE type, UINT adapter);
// The adapter set of Direct3D objects created from now on; an empty list restores the default
// single adapter.
void SetSoftAdapters(std::vector<SSoftAdapterDesc> adapters);
void ResetSoftAdapters();

// Injected answers: each queue answers one call, front first; an S_OK entry lets that call run
// normally. Tests fill them before the calls and clear them with ClearD3DFaults.
struct SD3DFaults {
    std::deque<HRESULT> testCooperativeLevel;
    std::deque<HRESULT> reset;
    std::deque<HRESULT> createDevice;
    std::deque<HRESULT> createTexture;
    std::deque<HRESULT> createSurface; // render targets, depth-stencil and plain surfaces
    std::deque<HRESULT> beginScene;
    std::deque<HRESULT> present;
    // The spare plane a present allocates to lend the back buffer's own to the window (a failure
    // gives the window a copy instead, made in the kept draws' bands).
    std::deque<HRESULT> lendSpare;
    // Each entry fills every level of one new texture with that byte instead of zeros, as a
    // device whose memory starts unset might leave it: the interface promises nothing of a new
    // texture's texels.
    std::deque<BYTE> newTextureBytes;
};
SD3DFaults& D3DFaults();
void ClearD3DFaults();

// Puts a device into the lost state: TestCooperativeLevel answers D3DERR_DEVICELOST for
// `lostAnswers` calls, then D3DERR_DEVICENOTRESET until a Reset succeeds; Reset fails with
// D3DERR_DEVICELOST while the device still answers lost; Present answers D3DERR_DEVICELOST.
void LoseDevice(IDirect3DDevice9* device, UINT lostAnswers);

// ---------------------------------------------------------------------------------------------
// Recording mode: every state change and draw call of a device is kept in order.
enum class ED3DCall {
    SetRenderState,
    SetTextureStageState,
    SetSamplerState,
    SetTexture,
    SetTransform,
    SetViewport,
    SetScissorRect,
    SetMaterial,
    SetLight,
    LightEnable,
    SetFVF,
    SetVertexShader,
    SetPixelShader,
    SetStreamSource,
    SetIndices,
    SetRenderTarget,
    SetDepthStencilSurface,
    SetSoftwareVertexProcessing,
    ApplyStateBlock,
    BeginScene,
    EndScene,
    Clear,
    Draw,
    Present,
    StretchRect,
    ColorFill,
    UpdateTexture,
    Reset,
    SetVertexDeclaration,
};

// The device states at the moment of a draw.
struct SDrawStates {
    DWORD renderStates[256];
    DWORD stageStates[8][33];
    DWORD samplerStates[8][14];
    const void* textures[8]; // IDirect3DBaseTexture9 pointers (identity only)
    D3DVIEWPORT9 viewport;
    RECT scissor;
    DWORD fvf;
    const void* renderTarget; // IDirect3DSurface9 pointer (identity only)
};

struct SRecordedVertex {
    float x = 0, y = 0, z = 0, rhw = 1;
    float nx = 0, ny = 0, nz = 0;
    D3DCOLOR diffuse = 0xFFFFFFFF;
    D3DCOLOR specular = 0;
    float tex[8][4] = {};
};

struct SD3DCall {
    ED3DCall call = ED3DCall::SetRenderState;
    HRESULT result = S_OK;
    DWORD index = 0; // stage, sampler, light, stream or transform
    DWORD type = 0;  // state type
    DWORD value = 0; // state value, flags or FVF
    const void* object = nullptr;  // texture, surface or buffer bound (identity only)
    const void* object2 = nullptr; // destination of copies
    D3DMATRIX matrix = {};
    D3DVIEWPORT9 viewport = {};
    RECT rect = {};
    bool hasRect = false;
    D3DCOLOR color = 0;
    float z = 0;
    // Draw calls.
    D3DPRIMITIVETYPE primitive = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    UINT stride = 0;
    std::vector<BYTE> vertexData;
    std::vector<UINT> indices; // empty for non-indexed draws
    std::shared_ptr<const SDrawStates> states;

    std::vector<SRecordedVertex> Vertices() const; // vertexData decoded with the draw's FVF
};

class CD3DRecorder {
public:
    std::vector<SD3DCall> calls;
    void Clear() { calls.clear(); }
    std::vector<const SD3DCall*> Find(ED3DCall call) const;
    size_t Count(ED3DCall call) const { return Find(call).size(); }
    // The last SetRenderState value recorded for a state (false when never set).
    bool LastRenderState(D3DRENDERSTATETYPE state, DWORD* value) const;
};

// Attaches (or, with null, detaches) a recorder. With rasterise false the device records draws
// without drawing them.
void AttachRecorder(IDirect3DDevice9* device, CD3DRecorder* recorder, bool rasterise = true);

// Turns the fast paths of the rasteriser and of the vertex processing on or off (tests compare
// both; on by default).
void SetRasterFastPaths(bool enabled);

// Reads any surface of the software device as ARGB rows (width * height values), whatever its
// pool or lockability. False for surfaces that are not colour surfaces of this layer.
bool ReadSurfaceArgb(IDirect3DSurface9* surface, std::vector<uint32_t>* argb, UINT* width = nullptr,
                     UINT* height = nullptr);
// Reads a 16-bit depth surface.
bool ReadSurfaceDepth(IDirect3DSurface9* surface, std::vector<uint16_t>* depth);

} // namespace mirabu
