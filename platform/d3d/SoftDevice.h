// The software IDirect3DDevice9. Internal to platform/d3d.
#pragma once

#include "platform/d3d/Objects.h"
#include "platform/d3d/Raster.h"
#include "platform/d3d/VertexPipeline.h"

#include <mutex>
#include <set>

namespace mirabu::d3d {

// A vertex declaration of the attributes the fixed-function pipeline reads: each element is
// gathered from its stream into the layout of the equivalent FVF.
class CSoftVertexDeclaration final : public IDirect3DVertexDeclaration9 {
public:
    CSoftVertexDeclaration(IDirect3DDevice9* device, std::vector<D3DVERTEXELEMENT9> elements,
                           DWORD fvf);
    HRESULT QueryInterface(const GUID& riid, void** object) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; } // no end mark
    DWORD Fvf() const { return m_fvf; }
    // The FVF's layout (false when it has none), and where each element lands in it and how many
    // bytes it is, in the elements' order.
    bool Layout(const SFvfLayout** layout) const {
        *layout = &m_layout;
        return m_hasLayout;
    }
    const std::vector<UINT>& Dests() const { return m_dests; }
    const std::vector<UINT>& Sizes() const { return m_sizes; }

private:
    ~CSoftVertexDeclaration() override = default;
    std::atomic<ULONG> m_ref{1};
    IDirect3DDevice9* m_device;
    std::vector<D3DVERTEXELEMENT9> m_elements;
    DWORD m_fvf;
    SFvfLayout m_layout;
    bool m_hasLayout;
    std::vector<UINT> m_dests, m_sizes;
};

// The most elements a vertex declaration holds.
constexpr size_t kMaxDeclElements = 16;

class CSoftDevice final : public IDirect3DDevice9 {
public:
    CSoftDevice(CSoftDirect3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags);
    HRESULT Init(D3DPRESENT_PARAMETERS* params);

    HRESULT QueryInterface(const GUID& riid, void** object) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
    HRESULT SetDialogBoxMode(BOOL enable) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND destWindow, const RGNDATA* dirty) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override;
    HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE ms, DWORD quality, BOOL discard,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* depthStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** depthStencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetSoftwareVertexProcessing(BOOL software) override;
    BOOL GetSoftwareVertexProcessing() override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indexData,
                                   D3DFORMAT indexFormat, const void* vertexData,
                                   UINT stride) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;

    // Internal services.
    std::recursive_mutex& Mutex() { return m_mutex; }
    void Register(CSoftResource* r, bool countedDefaultPool);
    void Unregister(CSoftResource* r, bool countedDefaultPool, UINT64 videoBytes);
    bool ReserveVideo(UINT64 bytes);
    void CaptureState(SDeviceState& out, D3DSTATEBLOCKTYPE type);
    void ApplyState(const SDeviceState& in, D3DSTATEBLOCKTYPE type);
    void Lose(UINT lostAnswers);
    void SetRecorder(CD3DRecorder* recorder, bool rasterise);
    const SDeviceState& State() const { return m_state; }
    // Draws the draws kept for banding (with more than one drawing thread, draws are kept until
    // something reads or writes a surface they use, the target changes or the device resets).
    void DrawQueued();

    static CSoftDevice* From(IDirect3DDevice9* d) { return static_cast<CSoftDevice*>(d); }

private:
    ~CSoftDevice() override;
    HRESULT ValidateParams(D3DPRESENT_PARAMETERS* params) const;
    HRESULT CreateSwapChain(const D3DPRESENT_PARAMETERS& params);
    // Present's hand-off of the back buffer's plane itself to the window (CSoftSurface::LendPixels);
    // false where the frame is to be copied instead.
    bool PresentLent(HWND destOverride);
    void ReleaseBindings();
    void Record(SD3DCall&& call);
    void RecordState(ED3DCall kind, DWORD index, DWORD type, DWORD value, HRESULT hr);
    // With elements (an unrecorded indexed draw through a declaration), the vertices are read
    // from them (AssembleElements) and `vertices` only says whether there are any.
    HRESULT DrawCommon(D3DPRIMITIVETYPE type, UINT primitiveCount, const BYTE* vertices,
                       UINT vertexCount, UINT stride, const uint32_t* indices, UINT indexCount,
                       std::vector<UINT>* recordIndices, const SElementSource* elements = nullptr,
                       size_t elementCount = 0);
    bool TargetRect(RECT* clip) const;
    // The vertices from vertex `first` on: stream 0 as it is, or, with a declaration, its
    // streams gathered into the declaration's FVF order, at most `limit` of them.
    bool VertexSource(UINT first, const BYTE** data, UINT* available, UINT* stride,
                      std::vector<BYTE>* gathered, size_t limit = SIZE_MAX) const;
    // Stream s's buffer, offset and stride; false when it has no buffer or no stride.
    bool StreamOf(WORD s, const CSoftVertexBuffer** vb, UINT* offset, UINT* step) const;
    // The declaration's elements as read from vertex `first` on, the FVF layout they make and
    // how many whole vertices every element's stream holds (count); false when a stream is
    // unbound.
    bool DeclaredElements(UINT first, SElementSource* elements, size_t* elementCount, size_t* count,
                          const SFvfLayout** layout) const;
    HRESULT CreateSurfaceObject(const D3DSURFACE_DESC& desc, bool lockable, IDirect3DSurface9** out);

    std::atomic<ULONG> m_ref{1};
    std::recursive_mutex m_mutex;
    CSoftDirect3D* m_d3d;
    UINT m_adapter;
    D3DDEVTYPE m_type;
    HWND m_focus;
    DWORD m_flags;
    D3DCAPS9 m_caps;
    D3DPRESENT_PARAMETERS m_params = {};
    CSoftSurface* m_backBuffer = nullptr;
    CSoftSurface* m_autoDepth = nullptr;
    CSoftSurface* m_renderTarget = nullptr;
    CSoftSurface* m_depth = nullptr;
    SDeviceState m_state;
    bool m_inScene = false;
    bool m_lost = false;
    UINT m_lostAnswers = 0;
    BOOL m_dialogBoxMode = FALSE;
    CD3DRecorder* m_recorder = nullptr;
    std::atomic<bool> m_recording{false}; // m_recorder is set: read outside the lock
    bool m_rasterise = true;
    std::set<CSoftResource*> m_resources;
    UINT m_defaultPoolResources = 0;
    UINT64 m_videoUsed = 0;
    UINT64 m_videoTotal = 0;
    std::vector<uint32_t> m_presentBuffer;
    std::vector<BYTE> m_gathered; // a draw's streams gathered through a declaration
    std::vector<UINT> m_indices;  // and its indices read from the index buffer
    std::vector<SScreenVertex> m_screen; // a draw's vertices and triangles
    std::vector<uint32_t> m_tris;
    SVertexInput m_input;        // a draw's assembled triangles
    SVertexState m_vertexState{}; // and the states their vertices are processed with
    CDrawQueue m_queue;
    std::vector<CSoftSurface*> m_queuedSurfaces; // marked and referenced while m_queue keeps draws
};

} // namespace mirabu::d3d
