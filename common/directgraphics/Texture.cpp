/*
 * Creates, locks, fills and frees square Direct3D textures and copies system-memory pictures into
 * default-pool textures. A picture is written through CSTexture::LockRect, linked to a CVTexture
 * by AttachSource, and reaches it when Upload runs on the main thread with neither side locked.
 * The link is kept on both ends, in the target's m_source and the source's m_targets, and
 * releasing either object undoes it. When the device is lost the default-pool texture is dropped,
 * but its size, format and levels stay in the fields, from which Restore rebuilds and refills it.
 */
#include "common/directgraphics/Texture.h"

#include "common/directgraphics/DeviceCaps.h"
#include "common/directgraphics/DirectGraphics.h"
#include "lib/app/Logger.h"
#include "platform/d3d/D3DX9.h"

CSTexture g_MenuSTexture;
CSTexture g_TraySTexture;
CSTexture g_BackLogSTexture;

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

constexpr DWORD kMaxLockCount = 0x10000000;

struct SFillColor {
    float r, g, b, a;
};

void FillColorCallback(D3DXVECTOR4* out, const D3DXVECTOR2*, const D3DXVECTOR2*, void* data) {
    const auto* c = static_cast<const SFillColor*>(data);
    *out = D3DXVECTOR4(c->r, c->g, c->b, c->a);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CTexture

CTexture::CTexture() {
    AddFamilyObject(TextureLockFamily());
}

CTexture::~CTexture() {
    // Release comes first because DestroyOwnerLock enters the family's critical section, and
    // RemoveFamilyObject deletes that section with the last object.
    CTexture::Release();
    RemoveFamilyObject(TextureLockFamily());
}

// Drops the Direct3D object but leaves size, format, levels, usage and pool in place, since
// Recreate builds the new texture from them.
void CTexture::ReleaseD3DTexture() {
    if (m_texture != nullptr) {
        m_texture->Release();
        m_texture = nullptr;
    }
}

void CTexture::Release() {
    ReleaseD3DTexture();
    m_size = 0;
    m_format = D3DFMT_UNKNOWN;
    m_levels = 0;
    m_usage = 0;
    m_pool = D3DPOOL_DEFAULT;
    DestroyOwnerLock(TextureLockFamily(), &m_lock);
    m_lockCount = 0;
}

HRESULT CTexture::ReleaseDefaultPool(IDirect3DDevice9*) {
    if (m_size == 0) {
        return S_FALSE;
    }
    if (m_pool == D3DPOOL_DEFAULT) {
        ReleaseD3DTexture();
        m_lockCount = 0;
    }
    return S_OK;
}

HRESULT CTexture::Recreate(IDirect3DDevice9* device) {
    if (m_size == 0) {
        return S_FALSE;
    }
    if (m_texture != nullptr) {
        return S_OK;
    }
    const HRESULT hr = CreateD3DTexture(device, m_size, m_levels, m_usage, m_format, m_pool);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CTexture::Create(IDirect3DDevice9* device, UINT size, UINT levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The call is virtual, so a derived texture also drops its links and flags here;
    // CVTexture::Create therefore sets its own fields after this method returns.
    Release();
    // The new lock starts out owned by this thread with depth 1, so other threads wait until the
    // texture is built and ReleaseOwnerLock below lets them in.
    HRESULT hr = CreateOwnerLock(TextureLockFamily(), &m_lock);
    if (FAILED(hr)) {
        return hr;
    }
    hr = CreateD3DTexture(device, size, levels, usage, format, pool);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    ReleaseOwnerLock(TextureLockFamily(), &m_lock);
    return hr;
}

// Touches the fields only after both Direct3D calls succeed, so a failed Recreate keeps the old
// size and format and can be tried again.
HRESULT CTexture::CreateD3DTexture(IDirect3DDevice9* device, UINT size, UINT levels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool) {
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = device->CreateTexture(size, size, levels, usage, format, pool, &texture, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        LogPrintf(SRCLOC, LogLevelError, u"w=%u, h=%u, lv=%u, us=0x%08x, f=%u(%s), p=%u(%s)", size,
                  size, levels, usage, static_cast<DWORD>(format), GetFormatDepthText(format),
                  static_cast<DWORD>(pool), GetPoolText(pool));
        return hr;
    }
    D3DSURFACE_DESC desc = {};
    hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        texture->Release();
        return hr;
    }
    m_texture = texture;
    // Size and format are read back from level 0, so the fields tell what Direct3D made; levels is
    // stored as asked, and 0 stays 0 for the next creation.
    m_size = desc.Width;
    m_format = desc.Format;
    m_levels = levels;
    m_usage = usage;
    m_pool = pool;
    m_lockCount = 0;
    return S_OK;
}

// The owner lock covers just this call, not the time until UnlockRect. What marks the pixels as in
// use after the return is m_lockCount, which Upload checks on both textures before copying.
HRESULT CTexture::LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT32* pitch) {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (bits == nullptr || pitch == nullptr) {
        LOG_ERROR();
        return E_POINTER;
    }
    if (m_texture == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    if (m_lockCount > kMaxLockCount) {
        LOG_ERROR();
        return E_FAIL;
    }
    D3DLOCKED_RECT locked = {};
    const HRESULT hr = m_texture->LockRect(level, &locked, rect, flags);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    ++m_lockCount;
    return hr;
}

HRESULT CTexture::UnlockRect(UINT level) {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (m_texture == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    const HRESULT hr = m_texture->UnlockRect(level);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // The count is unsigned, so lowering it from 0 would wrap to 0xFFFFFFFF and block both
    // LockRect and Upload.
    if (m_lockCount > 0) {
        --m_lockCount;
    }
    return hr;
}

HRESULT CTexture::GetLevelDesc(D3DSURFACE_DESC* desc) {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (desc == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // An absent texture is no error here: the caller gets a zeroed description and S_FALSE, which
    // FAILED does not catch.
    if (m_texture == nullptr) {
        *desc = {};
        return S_FALSE;
    }
    const HRESULT hr = m_texture->GetLevelDesc(0, desc);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (m_texture == nullptr) {
        LOG_ERROR();
        return E_PENDING;
    }
    const HRESULT hr = m_texture->GetSurfaceLevel(level, out);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CTexture::FillColor(float red, float green, float blue, float alpha) {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (m_texture == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    SFillColor color = {red, green, blue, alpha};
    const HRESULT hr = D3DXFillTexture(m_texture, &FillColorCallback, &color);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Counts level 0 alone: 1024 by 1024 at 4 bytes per pixel gives 4194304 bytes, with or without
// mipmaps. A released texture or a format missing from the table counts as 0.
DWORD CTexture::GetUsedVideoMemory() {
    if (m_texture == nullptr) {
        return 0;
    }
    SPixelFormatInfo info = {};
    if (!GetPixelFormatInfo(m_format, &info)) {
        return 0;
    }
    return m_size * m_size * info.bytesPerPixel;
}

// ---------------------------------------------------------------------------------------------
// CSTexture

CSTexture::~CSTexture() {
    // Must run in this destructor: when the base destructor starts, m_targets is already gone and
    // the targets would keep a pointer to a dead source.
    CSTexture::Release();
}

void CSTexture::Release() {
    CTextureLock lock(this);
    // Targets let go before the base destroys the lock. Each one calls back into RemoveTarget,
    // which takes this same lock again; that works because the owning thread only raises the
    // depth.
    DetachAllTargets();
    CTexture::Release();
}

HRESULT CSTexture::Create(CGraphics* graphics, UINT size, INT32 formatKind) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // UpdateTexture needs its source in system memory. The format comes from the same resolver as
    // in CVTexture::Create, so equal kinds give the equal formats that AttachSource demands.
    const HRESULT hr =
        CTexture::Create(graphics->GetDevice(), size, 1, 0,
                         graphics->ResolveTextureFormat(formatKind), D3DPOOL_SYSTEMMEM);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

bool CSTexture::CanLock() {
    for (CVTexture* target : m_targets) {
        if (!target->IsDeviceThread()) {
            return false;
        }
    }
    return true;
}

// Hides the base method instead of overriding it: a call through a CTexture pointer would skip the
// CanLock test.
HRESULT CSTexture::LockRect(UINT level, const RECT* rect, DWORD flags, void** bits, INT32* pitch) {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (!CanLock()) {
        LOG_ERROR();
        return D3DERR_INVALIDCALL;
    }
    const HRESULT hr = CTexture::LockRect(level, rect, flags, bits, pitch);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

WORD CSTexture::GetPixelAlpha(UINT x, UINT y) {
    SPixelFormatInfo info = {};
    if (!GetPixelFormatInfo(m_format, &info) || info.bytesPerPixel == 0) {
        return 0;
    }
    if (x >= m_size || y >= m_size) {
        return 0; // outside the picture nothing is hit
    }
    void* bits = nullptr;
    INT32 pitch = 0;
    if (FAILED(LockRect(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) {
        LOG_ERROR();
        return 0;
    }
    // Pitch is the byte length of a row and may exceed size times pixel bytes. With pitch 1024 and
    // 2 bytes per pixel, x = 3 and y = 2 give offset 2048 + 6 = 2054.
    const BYTE* pixel = static_cast<const BYTE*>(bits) + static_cast<ptrdiff_t>(pitch) * y +
                        static_cast<size_t>(info.bytesPerPixel) * x;
    WORD value;
    if (info.bytesPerPixel == 2) {
        const BYTE high = pixel[1];
        if (m_format == D3DFMT_R5G6B5 || m_format == D3DFMT_X1R5G5B5) {
            value = 0;
        } else if (m_format == D3DFMT_A4R4G4B4) {
            // The alpha nibble stays in the upper half of the byte: pixel 0x8FFF has high byte
            // 0x8F and gives 0x80, so full alpha is 0xF0 here and 0xFF for A8R8G8B8.
            value = high & 0xF0;
        } else {
            value = high;
        }
    } else {
        value = pixel[3];
    }
    if (FAILED(UnlockRect(0))) {
        LOG_ERROR();
        return 0;
    }
    return value;
}

HRESULT CSTexture::RemoveTarget(CVTexture* target) {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    for (auto it = m_targets.begin(); it != m_targets.end(); ++it) {
        if (*it == target) {
            m_targets.erase(it);
            target->m_source = nullptr;
            return S_OK;
        }
    }
    LOG_ERROR();
    return HR_NOT_FOUND;
}

void CSTexture::DetachAllTargets() {
    while (!m_targets.empty()) {
        m_targets.front()->DetachSource();
    }
}

// ---------------------------------------------------------------------------------------------
// CVTexture

CVTexture::~CVTexture() {
    CVTexture::Release();
}

void CVTexture::Release() {
    CTextureLock lock(this);
    m_graphics = nullptr;
    m_tempReleased = 0;
    m_releaseRequested = 0;
    m_formatKind = 0;
    DetachSource();
    CTexture::Release();
}

HRESULT CVTexture::Create(CGraphics* graphics, UINT size, UINT levels, INT32 formatKind,
                          bool renderTarget) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const D3DFORMAT format = graphics->ResolveTextureFormat(formatKind);
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    DetachSource();
    // Holds the caller's number before any fallback: a request for 0 levels without mipmap support
    // creates 1 level but stays 0 here. Release does not clear it.
    m_requestedLevels = levels;
    DWORD usage = renderTarget ? D3DUSAGE_RENDERTARGET : 0;
    if (levels != 1) {
        if (graphics->AllowsMipmaps()) {
            usage |= D3DUSAGE_AUTOGENMIPMAP;
        } else {
            levels = 1;
        }
    }
    const HRESULT hr =
        CTexture::Create(graphics->GetDevice(), size, levels, usage, format, D3DPOOL_DEFAULT);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    m_graphics = graphics;
    m_tempReleased = 0;
    m_releaseRequested = 0;
    m_formatKind = formatKind;
    return hr;
}

HRESULT CVTexture::AttachSource(CSTexture* source) {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (source == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The source's fields and target list belong to the thread that fills it: they are read and
    // changed only under the source's own lock, never held together with another source's.
    const auto check = [&]() -> HRESULT {
        if (source->GetTexture() == nullptr) {
            LOG_ERROR();
            return E_INVALIDARG;
        }
        if (m_size == 0) {
            LOG_ERROR();
            return HR_MISSING_OBJECT;
        }
        // UpdateTexture converts nothing, so a 512 source is refused for a 256 texture, as is
        // R5G6B5 for A8R8G8B8.
        if (source->GetSize() != m_size || source->GetFormat() != m_format) {
            LOG_ERROR();
            return HR_INVALID_DATA;
        }
        return S_OK;
    };
    {
        // This first check runs before DetachSource, so a source that does not fit leaves the
        // present link intact. The lock ends with the block, because DetachSource takes the old
        // source's lock.
        CTextureLock sourceLock(source);
        if (sourceLock.Failed()) {
            return HR_OWNER_LOCK_FAILED;
        }
        if (const HRESULT hr = check(); FAILED(hr)) {
            return hr;
        }
    }
    DetachSource();
    CTextureLock sourceLock(source);
    if (sourceLock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (const HRESULT hr = check(); FAILED(hr)) {
        return hr; // the source was released or re-created meanwhile
    }
    // UpdateTexture copies only dirty regions; marking the whole source makes the first Upload
    // fill this new target completely. Nothing is copied yet.
    source->GetTexture()->AddDirtyRect(nullptr);
    m_source = source;
    source->m_targets.push_back(this);
    return S_OK;
}

void CVTexture::DetachSource() {
    if (m_source != nullptr) {
        const HRESULT hr = m_source->RemoveTarget(this);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        m_source = nullptr;
    }
}

// With markDirty false only the regions dirtied since the last copy travel; true is for a target
// that has lost its content. The texture's own lock is taken first, then the source's.
HRESULT CVTexture::Upload(bool markDirty) {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (m_texture == nullptr || m_source == nullptr) {
        return S_FALSE;
    }
    // No lock of the source may start while its pixels are copied.
    CSTexture* const source = m_source;
    CTextureLock sourceLock(source);
    if (sourceLock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (m_source != source) {
        return S_FALSE; // the source let go of this texture while we waited
    }
    if (m_source->GetTexture() == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    if (m_graphics == nullptr || !m_graphics->IsMainThread()) {
        LOG_ERROR();
        return S_FALSE;
    }
    // An open lock on either side means pixels may still be changing, so nothing is copied and the
    // result is S_FALSE.
    if (m_lockCount != 0 || m_source->GetLockCount() != 0) {
        LOG_ERROR();
        return S_FALSE;
    }
    if (markDirty) {
        m_source->GetTexture()->AddDirtyRect(nullptr);
    }
    const HRESULT hr = m_graphics->GetDevice()->UpdateTexture(m_source->GetTexture(), m_texture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CVTexture::RequestTempRelease() {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (m_graphics == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    if (m_tempReleased != 0) {
        return S_FALSE;
    }
    // Only marks the wish: the Direct3D object stays until TempRelease runs.
    m_releaseRequested = 1;
    m_graphics->SetPendingReleaseFlag(true);
    return S_OK;
}

HRESULT CVTexture::TempRelease() {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    // A second call changes nothing. Size, format and the link to the source survive, which is
    // what TempRestore rebuilds from.
    if (m_tempReleased == 0) {
        ReleaseD3DTexture();
        m_lockCount = 0;
        m_tempReleased = 1;
        m_releaseRequested = 0;
    }
    return S_OK;
}

HRESULT CVTexture::TempRestore() {
    CTextureLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (m_tempReleased != 0) {
        const HRESULT hr = Restore(m_graphics);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        // Cleared only after Restore succeeds, so a failed attempt leaves the texture marked as
        // released and can be repeated.
        m_tempReleased = 0;
        m_releaseRequested = 0;
    }
    return S_OK;
}

HRESULT CVTexture::Restore(CGraphics* graphics) {
    if (graphics == nullptr) {
        return S_FALSE;
    }
    HRESULT hr = Recreate(graphics->GetDevice());
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    if (m_source != nullptr) {
        // The rebuilt texture holds no picture, so the whole source is marked dirty, including
        // regions that were already copied to the old one.
        hr = Upload(true);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    } else if (m_texture != nullptr) {
        hr = FillColor(0.0f, 0.0f, 0.0f, 0.0f);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

bool CVTexture::IsDeviceThread() {
    return m_graphics != nullptr && m_graphics->IsMainThread();
}

HRESULT CVTexture::OnLostDevice() {
    const HRESULT hr = OnLostDevice(m_graphics);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CVTexture::OnResetDevice() {
    const HRESULT hr = OnResetDevice(m_graphics);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CVTexture::OnLostDevice(CGraphics* graphics) {
    if (graphics == nullptr || m_tempReleased != 0) {
        return S_FALSE;
    }
    // Default-pool resources must be gone before the device can be reset. The size stays, as it
    // tells OnResetDevice that there is something to rebuild.
    if (m_size != 0 && m_pool == D3DPOOL_DEFAULT) {
        ReleaseD3DTexture();
        m_lockCount = 0;
    }
    return S_OK;
}

HRESULT CVTexture::OnResetDevice(CGraphics* graphics) {
    if (graphics == nullptr) {
        return S_FALSE;
    }
    if (m_size != 0) {
        // Done before the test for temporary release, so that a texture released now is later
        // rebuilt by TempRestore in the format resolved after the reset.
        m_format = graphics->ResolveTextureFormat(m_formatKind);
    }
    if (m_tempReleased != 0) {
        return S_FALSE;
    }
    const HRESULT hr = Restore(graphics);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CVTexture::GetName(WCHAR* buffer) {
    if (buffer == nullptr) {
        return E_INVALIDARG;
    }
    buffer[0] = 0;
    return S_OK;
}

DWORD CVTexture::GetVideoMemorySize() {
    return GetUsedVideoMemory();
}
