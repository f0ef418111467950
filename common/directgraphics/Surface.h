// Direct3D surfaces with the life cycle of the textures: the base that creates a plain surface,
// a render target or a depth surface, locks and fills it; the system-memory surface; and the
// default-pool surface registered with the device object and re-created after a reset.
#pragma once

#include "common/directgraphics/VideoMemRes.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CGraphics;

// The debug base is inherited virtually, so a class that reaches it by more than one path still
// holds a single copy.
class CSurface : public virtual CDebugHierarchy {
public:
    CSurface();
    virtual ~CSurface();
    // Copying is ruled out because the object holds a raw COM pointer and a lock with its own
    // event handle; a member-wise copy would share both without adding a reference or a second
    // handle.
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    virtual void Release();
    virtual HRESULT ReleaseDefaultPool(IDirect3DDevice9* device);
    virtual HRESULT Recreate(IDirect3DDevice9* device);

    HRESULT Create(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                   D3DPOOL pool, bool renderTarget, bool lockable, D3DMULTISAMPLE_TYPE multisample);
    HRESULT CreateDepthStencil(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multisample);
    HRESULT CreateD3DSurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                             D3DPOOL pool, bool renderTarget, bool lockable,
                             D3DMULTISAMPLE_TYPE multisample);
    HRESULT CreateD3DDepthSurface(IDirect3DDevice9* device, UINT width, UINT height,
                                  D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample);
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    HRESULT LockRect(const RECT* rect, DWORD flags, void** bits, INT32* pitch);
    HRESULT UnlockRect();
    HRESULT FillArgb(D3DCOLOR argb);
    HRESULT FillColor(COLORREF rgb, BYTE alpha);

    // Hands out the raw pointer without AddRef, so a caller that keeps it beyond this object's own
    // reference must add one. It is null until a surface exists.
    IDirect3DSurface9* GetSurface() const { return m_surface; }
    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    D3DFORMAT GetFormat() const { return m_format; }
    D3DPOOL GetPool() const { return m_pool; }
    bool IsRenderTarget() const { return m_renderTarget != 0; }
    bool IsDepthStencil() const { return m_depthStencil != 0; }
    D3DMULTISAMPLE_TYPE GetMultiSampleType() const { return m_multisample; }
    SOwnerLock* OwnerLock() { return &m_lock; }

protected:
    IDirect3DSurface9* m_surface = nullptr;
    UINT m_width = 0;
    UINT m_height = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    BYTE m_renderTarget = 0;
    BYTE m_lockable = 0;
    D3DMULTISAMPLE_TYPE m_multisample = D3DMULTISAMPLE_NONE;
    DWORD m_depthStencil = 0;
    SOwnerLock m_lock;

    void ReleaseD3DSurface();
};

// Ties a surface's own lock to the surface family, whose critical section is not shared with
// textures. The pointer is dereferenced at once and must not be null. Give the holder a name: an
// unnamed temporary ends with its statement and covers nothing after it.
class CSurfaceLock : public COwnerLockHolder {
public:
    explicit CSurfaceLock(CSurface* surface)
        : COwnerLockHolder(SurfaceLockFamily(), surface->OwnerLock()) {}
};

class CSSurface : public CSurface {
public:
    CSSurface() = default;
    ~CSSurface() override = default;

    void Release() override;
    // This overload hides the Create of CSurface, which takes a device; reaching that one through
    // a CSSurface needs the CSurface:: prefix.
    HRESULT Create(CGraphics* graphics, UINT width, UINT height, INT32 formatKind);
};

class CVSurface : public CSurface, public CVideoMemRes {
public:
    CVSurface() = default;
    ~CVSurface() override;

    void Release() override;

    HRESULT Create(CGraphics* graphics, UINT width, UINT height, INT32 formatKind,
                   bool renderTarget, bool lockable, D3DMULTISAMPLE_TYPE multisample);
    HRESULT CreateDepthStencil(CGraphics* graphics, UINT width, UINT height, INT32 formatKind,
                               D3DMULTISAMPLE_TYPE multisample);
    HRESULT Restore(CGraphics* graphics);
    HRESULT TempRelease();

    // The forms that take a CGraphics override virtuals of a base, while these two without an
    // argument can be called only through the CVSurface type.
    HRESULT OnLostDevice();
    HRESULT OnResetDevice();
    HRESULT OnLostDevice(CGraphics* graphics) override;
    HRESULT OnResetDevice(CGraphics* graphics) override;
    HRESULT GetName(WCHAR* buffer) override;
    // Reports zero whatever the size of the surface, unlike CVTexture, which works its figure out
    // from side length and pixel size.
    DWORD GetVideoMemorySize() override { return 0; }

    CGraphics* GetGraphics() const { return m_graphics; }
    bool IsTempReleased() const { return m_tempReleased != 0; }
    bool IsReleaseRequested() const { return m_releaseRequested != 0; }
    // Only stores the flag. Unlike CVTexture::RequestTempRelease, it neither checks for an earlier
    // release nor raises the pending flag on the graphics object.
    void SetReleaseRequested(bool on) { m_releaseRequested = on ? 1 : 0; }
    INT32 GetFormatKind() const { return m_formatKind; }

private:
    CGraphics* m_graphics = nullptr;
    BYTE m_tempReleased = 0;
    BYTE m_releaseRequested = 0;
    INT32 m_formatKind = 0;
};

// The default save thumbnail (100x75), its 400x300 step, and a copy of the frame taken before
// the menus and the save screen open.
extern CSSurface g_DefaultThumbnail;
extern CSSurface g_ThumbnailHalf;
extern CSSurface g_ThumbnailCapture;
