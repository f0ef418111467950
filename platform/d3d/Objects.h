// The objects of the software Direct3D: the Direct3D object, the device, textures, surfaces,
// vertex and index buffers and state blocks. Internal to platform/d3d.
#pragma once

#include "platform/d3d/D3D9.h"
#include "platform/d3d/DeviceState.h"
#include "platform/d3d/PixelFormat.h"
#include "platform/d3d/Raster.h"
#include "platform/d3d/SoftD3D.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace mirabu::d3d {

class CSoftDevice;
class CSoftTexture;
class CSoftDirect3D;

// Takes one injected answer from a fault queue (S_OK when empty).
HRESULT TakeFault(std::deque<HRESULT>& queue);
// The byte to fill a new texture with (SD3DFaults::newTextureBytes), or -1 for none.
int TakeNewTextureByte();

// What resources share: the device link (cut when the device goes first) and the accounting of
// default-pool memory.
class CSoftResource {
public:
    virtual ~CSoftResource();
    CSoftDevice* Device() const { return m_device; }
    void DetachDevice() { m_device = nullptr; }
    bool IsDefaultPool() const { return m_counted; }
    void SetVideoBytes(UINT64 bytes) { m_videoBytes = bytes; }

protected:
    CSoftResource(CSoftDevice* device, bool countedDefaultPool, UINT64 videoBytes);
    HRESULT GetDeviceRef(IDirect3DDevice9** device);
    CSoftDevice* m_device;
    bool m_counted;
    UINT64 m_videoBytes;
};

class CSoftSurface final : public IDirect3DSurface9, public CSoftResource {
public:
    // Stand-alone surface (own reference count) or level `level` of a texture.
    CSoftSurface(CSoftDevice* device, const D3DSURFACE_DESC& desc, bool lockable, bool implicit,
                 CSoftTexture* container, UINT level);
    bool Init(); // allocates the pixels

    HRESULT QueryInterface(const GUID& riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(const GUID& riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // The pixels, to read or write now: draws the device still keeps that read or write this
    // surface are drawn first.
    CPixelBuffer& Pixels() {
        if (m_queued.load(std::memory_order_acquire) != 0) {
            DrawQueued();
        }
        return PixelsForQueue();
    }
    // The pixels for a draw the device keeps for later (a pending fill done now).
    CPixelBuffer& PixelsForQueue() {
        if (m_restore) {
            RestoreLent();
        }
        if (m_fillPending) {
            FillNow();
        }
        return m_pixels;
    }
    // The pixels for a fill of every pixel the device keeps in order with its draws: what the
    // surface held is never read again, so a presented frame lent away is not brought back.
    CPixelBuffer& PixelsToFillWhole() {
        m_restore = false;
        return PixelsForQueue();
    }
    // The pixels with a pending fill left pending: for a draw that takes the fill over
    // (TakeColorFill) or makes it before anything else.
    CPixelBuffer& PixelsUnderFill() {
        if (m_restore) {
            RestoreLent();
        }
        return m_pixels;
    }
    // A presented frame handed to the window without a copy: the surface's plane itself goes
    // out, and the surface draws on in another, which gets the frame's pixels only when they are
    // next used and no fill of the whole surface is pending then (most frames start with one).
    // Null (nothing lent, the draws still kept left kept) when the surface is locked or no
    // spare plane can be had; else the lent pixels are final (nothing kept, no fill pending).
    // Presenting again with nothing drawn in between lends the same plane again.
    std::shared_ptr<const CPixelBuffer> LendPixels();
    // Called once the window has let the plane lent before this one go: kept for the next lend.
    void ReclaimLent();
    // A whole 16-bit surface (a depth buffer) filled with `value` when its pixels are next used:
    // frames that clear depth and never test it do not pay for the fill.
    void FillLater(uint16_t value) {
        if (m_queued.load(std::memory_order_acquire) != 0) {
            DrawQueued();
        }
        m_restore = false; // every pixel is filled before it is next read
        m_bounds.Fill(value);
        m_fill = value;
        m_fillColor = false;
        m_fillPending = true;
    }
    // A whole 32-bit colour surface filled with the ARGB colour `argb` (as FillRect fills) when
    // its pixels are next used: a draw that next covers every pixel may take the fill over and
    // draw as if over it, without it being made.
    void FillColorLater(uint32_t argb) {
        if (m_queued.load(std::memory_order_acquire) != 0) {
            DrawQueued();
        }
        m_restore = false; // every pixel is filled (or covered by a draw) before it is next read
        m_fill = argb;
        m_fillColor = true;
        m_fillPending = true;
    }
    // Takes a pending FillLater for the device's kept draws to make in order with them: false
    // when none is pending.
    bool TakeFill(uint16_t* value) {
        if (!m_fillPending || m_fillColor) {
            return false;
        }
        m_fillPending = false;
        *value = static_cast<uint16_t>(m_fill);
        return true;
    }
    // Takes a pending FillColorLater: the caller makes it or draws as if it were made.
    bool TakeColorFill(uint32_t* argb) {
        if (!m_fillPending || !m_fillColor) {
            return false;
        }
        m_fillPending = false;
        m_fillColor = false;
        *argb = m_fill;
        return true;
    }
    // Draws the device keeps read (kQueuedRead) or write (kQueuedWrite) this surface. Marking
    // answers whether the surface was unmarked before (the device then holds a reference until
    // it has drawn them and clears the marks).
    static constexpr uint8_t kQueuedRead = 1, kQueuedWrite = 2;
    bool MarkQueued(uint8_t how) { return m_queued.fetch_or(how, std::memory_order_acq_rel) == 0; }
    uint8_t Queued() const { return m_queued.load(std::memory_order_acquire); }
    void ClearQueued() { m_queued.store(0, std::memory_order_release); }
    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    CSoftTexture* Container() const { return m_container; }
    UINT Level() const { return m_level; }
    bool IsLocked() const { return m_locked; }
    bool IsRenderTarget() const { return (m_desc.Usage & D3DUSAGE_RENDERTARGET) != 0; }
    bool IsDepth() const { return (m_desc.Usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
    // A depth surface's bounds of its depths (null for other surfaces).
    CDepthBounds* DepthBounds() { return IsDepth() ? &m_bounds : nullptr; }
    // Drawing into a level of an automatically mipmapped texture makes its sub-levels stale.
    void MarkDrawn();

    static CSoftSurface* From(IDirect3DSurface9* s) { return static_cast<CSoftSurface*>(s); }

private:
    ~CSoftSurface() override = default;
    friend class CSoftTexture;
    std::atomic<ULONG> m_ref{1};
    D3DSURFACE_DESC m_desc;
    bool m_lockable;
    CSoftTexture* m_container;
    UINT m_level;
    bool m_locked = false;
    CPixelBuffer m_pixels;
    CDepthBounds m_bounds; // a depth surface's
    void FillNow();
    void RestoreLent();
    // The plane last lent (the frame m_pixels must get back before use while m_restore), the one
    // lent before it until the window lets it go, and a free plane for the next lend.
    std::shared_ptr<CPixelBuffer> m_lent, m_lentBefore;
    CPixelBuffer m_spare;
    bool m_restore = false;
    void DrawQueued();
    std::atomic<uint8_t> m_queued{0};
    bool m_fillPending = false;
    bool m_fillColor = false; // the pending fill is FillColorLater's (else FillLater's)
    uint32_t m_fill = 0;
};

class CSoftTexture final : public IDirect3DTexture9, public CSoftResource {
public:
    CSoftTexture(CSoftDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool, UINT64 videoBytes);
    bool Init();

    HRESULT QueryInterface(const GUID& riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return m_lod; }
    DWORD GetLevelCount() override;
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return m_autoGenFilter; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT* dirty) override;

    UINT InternalLevels() const { return static_cast<UINT>(m_levels.size()); }
    CSoftSurface* LevelSurface(UINT level) { return m_levels[level].get(); }
    D3DPOOL Pool() const { return m_pool; }
    DWORD Usage() const { return m_usage; }
    D3DFORMAT Format() const { return m_format; }
    bool AutoGen() const { return (m_usage & D3DUSAGE_AUTOGENMIPMAP) != 0; }
    bool AnyLevelLocked() const;
    // Dirty region of level 0 (for UpdateTexture); empty when clean.
    RECT TakeDirty();
    void AddDirty(const RECT& r);
    void SetMipsStale() { m_mipsStale = true; }
    void RefreshMips(); // regenerates stale sub-levels of an automatically mipmapped texture

    static CSoftTexture* From(IDirect3DBaseTexture9* t) { return static_cast<CSoftTexture*>(static_cast<IDirect3DTexture9*>(t)); }

private:
    ~CSoftTexture() override = default;
    std::atomic<ULONG> m_ref{1};
    UINT m_width, m_height, m_requestedLevels;
    DWORD m_usage;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    DWORD m_lod = 0;
    D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
    std::vector<std::unique_ptr<CSoftSurface, void (*)(CSoftSurface*)>> m_levels;
    std::mutex m_dirtyMutex;
    RECT m_dirty = {0, 0, 0, 0};
    bool m_mipsStale = false;
};

class CSoftVertexBuffer final : public IDirect3DVertexBuffer9, public CSoftResource {
public:
    CSoftVertexBuffer(CSoftDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    HRESULT QueryInterface(const GUID& riid, void** object) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    const std::vector<BYTE>& Data() const { return m_data; }

private:
    ~CSoftVertexBuffer() override = default;
    std::atomic<ULONG> m_ref{1};
    D3DVERTEXBUFFER_DESC m_desc;
    std::vector<BYTE> m_data;
    bool m_locked = false;
};

class CSoftIndexBuffer final : public IDirect3DIndexBuffer9, public CSoftResource {
public:
    CSoftIndexBuffer(CSoftDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    HRESULT QueryInterface(const GUID& riid, void** object) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    const std::vector<BYTE>& Data() const { return m_data; }
    D3DFORMAT Format() const { return m_desc.Format; }

private:
    ~CSoftIndexBuffer() override = default;
    std::atomic<ULONG> m_ref{1};
    D3DINDEXBUFFER_DESC m_desc;
    std::vector<BYTE> m_data;
    bool m_locked = false;
};

class CSoftStateBlock final : public IDirect3DStateBlock9, public CSoftResource {
public:
    CSoftStateBlock(CSoftDevice* device, D3DSTATEBLOCKTYPE type);
    HRESULT QueryInterface(const GUID& riid, void** object) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceRef(device); }
    HRESULT Capture() override;
    HRESULT Apply() override;

private:
    ~CSoftStateBlock() override;
    std::atomic<ULONG> m_ref{1};
    D3DSTATEBLOCKTYPE m_type;
    SDeviceState m_state;
};

struct SAdapter {
    SSoftAdapterDesc desc;
};

class CSoftDirect3D final : public IDirect3D9 {
public:
    explicit CSoftDirect3D(std::vector<SSoftAdapterDesc> adapters);
    HRESULT QueryInterface(const GUID& riid, void** object) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                       BOOL windowed, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                        D3DFORMAT targetFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

    const SSoftAdapterDesc* Adapter(UINT adapter) const;
    bool HasType(UINT adapter, D3DDEVTYPE type) const;
    bool IsDisplayFormat(UINT adapter, D3DFORMAT format) const;
    // Whether a full-screen mode of this size and format exists.
    bool HasMode(UINT adapter, UINT width, UINT height, D3DFORMAT format) const;

private:
    ~CSoftDirect3D() = default;
    std::atomic<ULONG> m_ref{1};
    std::vector<SSoftAdapterDesc> m_adapters;
};

} // namespace mirabu::d3d
