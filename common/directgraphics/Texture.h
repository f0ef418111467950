// Square Direct3D textures: the base that creates, locks and fills one texture and carries its
// owner lock; the system-memory texture that pictures are decoded into; and the default-pool
// texture that is drawn from, registered with the device object and rebuilt after a reset.
#pragma once

#include <list>

#include "common/directgraphics/VideoMemRes.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CGraphics;
class CVTexture;

class CTexture : public virtual CDebugHierarchy {
public:
    CTexture();
    virtual ~CTexture();
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    virtual void Release();
    virtual HRESULT ReleaseDefaultPool(IDirect3DDevice9* device);
    virtual HRESULT Recreate(IDirect3DDevice9* device);

    HRESULT Create(IDirect3DDevice9* device, UINT size, UINT levels, DWORD usage, D3DFORMAT format,
                   D3DPOOL pool);
    HRESULT CreateD3DTexture(IDirect3DDevice9* device, UINT size, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool);
    HRESULT LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT32* pitch);
    HRESULT UnlockRect(UINT level);
    HRESULT GetLevelDesc(D3DSURFACE_DESC* desc);
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** out);
    HRESULT FillColor(float red, float green, float blue, float alpha);
    DWORD GetUsedVideoMemory();

    IDirect3DTexture9* GetTexture() const { return m_texture; }
    UINT GetSize() const { return m_size; }
    D3DFORMAT GetFormat() const { return m_format; }
    UINT GetLevels() const { return m_levels; }
    DWORD GetUsage() const { return m_usage; }
    D3DPOOL GetPool() const { return m_pool; }
    DWORD GetLockCount() const { return m_lockCount; }
    SOwnerLock* OwnerLock() { return &m_lock; }

protected:
    IDirect3DTexture9* m_texture = nullptr;
    UINT m_size = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    UINT m_levels = 0;
    DWORD m_usage = 0;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    DWORD m_lockCount = 0;
    SOwnerLock m_lock;

    void ReleaseD3DTexture();
};

// Scoped owner lock of a texture.
class CTextureLock : public COwnerLockHolder {
public:
    explicit CTextureLock(CTexture* texture)
        : COwnerLockHolder(TextureLockFamily(), texture->OwnerLock()) {}
};

class CSTexture : public CTexture {
public:
    CSTexture() = default;
    ~CSTexture() override;

    void Release() override;

    HRESULT Create(CGraphics* graphics, UINT size, INT32 formatKind);
    // Refused while the texture feeds a video texture whose device may not be used here.
    HRESULT LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT32* pitch);
    bool CanLock();
    // The alpha of one pixel in the format's own scale; 0 for any failure or outside.
    WORD GetPixelAlpha(UINT x, UINT y);
    HRESULT RemoveTarget(CVTexture* target);
    void DetachAllTargets();

    const std::list<CVTexture*>& Targets() const { return m_targets; }

private:
    friend class CVTexture;
    std::list<CVTexture*> m_targets;
};

class CVTexture : public CTexture, public CVideoMemRes {
public:
    CVTexture() = default;
    ~CVTexture() override;

    void Release() override;

    HRESULT Create(CGraphics* graphics, UINT size, UINT levels, INT32 formatKind,
                   bool renderTarget);
    HRESULT AttachSource(CSTexture* source);
    void DetachSource();
    HRESULT Upload(bool markDirty);
    HRESULT RequestTempRelease();
    HRESULT TempRelease();
    HRESULT TempRestore();
    HRESULT Restore(CGraphics* graphics);
    bool IsDeviceThread();

    HRESULT OnLostDevice();
    HRESULT OnResetDevice();
    HRESULT OnLostDevice(CGraphics* graphics) override;
    HRESULT OnResetDevice(CGraphics* graphics) override;
    HRESULT GetName(WCHAR* buffer) override;
    DWORD GetVideoMemorySize() override;

    CGraphics* GetGraphics() const { return m_graphics; }
    CSTexture* GetSource() const { return m_source; }
    bool IsTempReleased() const { return m_tempReleased != 0; }
    bool IsReleaseRequested() const { return m_releaseRequested != 0; }
    INT32 GetFormatKind() const { return m_formatKind; }
    UINT GetRequestedLevels() const { return m_requestedLevels; }

private:
    friend class CSTexture;
    CGraphics* m_graphics = nullptr;
    CSTexture* m_source = nullptr;
    BYTE m_tempReleased = 0;
    BYTE m_releaseRequested = 0;
    INT32 m_formatKind = 0;
    UINT m_requestedLevels = 1;
};

// The system-memory pictures of the game menu, the system button tray and the backlog.
extern CSTexture g_MenuSTexture;
extern CSTexture g_TraySTexture;
extern CSTexture g_BackLogSTexture;
