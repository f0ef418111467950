/*
 * Wraps Direct3D 9 surfaces so that they can be dropped and made again around a device reset. The
 * base class keeps the surface together with the description it was made from, and a null surface
 * beside a non-zero size means that it is gone for now but can be recreated. CSSurface puts its
 * pixels in system memory, while CVSurface uses the default pool and remembers its graphics object
 * and format kind, so that a reset can resolve the format anew. On a lost device OnLostDevice
 * leads to ReleaseDefaultPool; after the reset OnResetDevice goes through Restore and Recreate and
 * clears the new pixels. The public methods that work on the surface take a CSurfaceLock first,
 * and some nest it by calling each other.
 */
#include "common/directgraphics/Surface.h"

#include <cstring>

#include "common/directgraphics/DeviceCaps.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/GsCopy.h"
#include "lib/app/Logger.h"

// Global objects, constructed before any device exists. They start without a surface and hold one
// only after Create.
CSSurface g_DefaultThumbnail;
CSSurface g_ThumbnailHalf;
CSSurface g_ThumbnailCapture;

namespace {

// A macro, so that SRCLOC is expanded inside the method that logs.
#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

} // namespace

// ---------------------------------------------------------------------------------------------
// CSurface

CSurface::CSurface() {
    AddFamilyObject(SurfaceLockFamily());
}

CSurface::~CSurface() {
    // Must come before the object leaves the lock family, because Release destroys the owner lock
    // through that family. The qualified name fixes which Release runs during destruction.
    CSurface::Release();
    RemoveFamilyObject(SurfaceLockFamily());
}

// Drops only the Direct3D object. Size, format and the other fields stay, and from them Recreate
// can build the surface again; the null pointer is what tells it to.
void CSurface::ReleaseD3DSurface() {
    if (m_surface != nullptr) {
        m_surface->Release();
        m_surface = nullptr;
    }
}

void CSurface::Release() {
    ReleaseD3DSurface();
    // A zero size marks the object as empty, so ReleaseDefaultPool and Recreate then return
    // S_FALSE and do nothing.
    m_width = 0;
    m_height = 0;
    m_format = D3DFMT_UNKNOWN;
    m_pool = D3DPOOL_DEFAULT;
    m_lockable = 0;
    DestroyOwnerLock(SurfaceLockFamily(), &m_lock);
}

HRESULT CSurface::ReleaseDefaultPool(IDirect3DDevice9*) {
    CSurfaceLock lock(this);
    if (m_width == 0 || m_height == 0) {
        return S_FALSE;
    }
    // Direct3D 9 refuses to reset a device while default pool resources exist. Surfaces in other
    // pools keep their pixels and also return S_OK.
    if (m_pool == D3DPOOL_DEFAULT) {
        ReleaseD3DSurface();
    }
    return S_OK;
}

HRESULT CSurface::Recreate(IDirect3DDevice9* device) {
    CSurfaceLock lock(this);
    if (m_width == 0 || m_height == 0) {
        return S_FALSE;
    }
    // The surface was never dropped, as with one outside the default pool, so its pixels are kept.
    if (m_surface != nullptr) {
        return S_OK;
    }
    // The stored fields stand in for the arguments of the first creation. Unlike Create, this path
    // keeps the owner lock.
    const HRESULT hr =
        m_depthStencil != 0
            ? CreateD3DDepthSurface(device, m_width, m_height, m_format, m_multisample)
            : CreateD3DSurface(device, m_width, m_height, m_format, m_pool, m_renderTarget != 0,
                               m_lockable != 0, m_multisample);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

namespace {

// Creation from scratch: the old surface goes, and the new one is made under a fresh owner
// lock that the creating thread holds meanwhile.
template <class Make> HRESULT CreateUnderNewLock(CSurface* surface, Make make) {
    // Release also destroys the owner lock, which is why a new one is made next. The old surface
    // is gone from here on, even if make fails.
    surface->Release();
    HRESULT hr = CreateOwnerLock(SurfaceLockFamily(), surface->OwnerLock());
    if (FAILED(hr)) {
        return hr;
    }
    hr = make();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    // Reached whether make succeeded or not, so a failed creation does not leave the lock held.
    ReleaseOwnerLock(SurfaceLockFamily(), surface->OwnerLock());
    return hr;
}

} // namespace

HRESULT CSurface::Create(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                         D3DPOOL pool, bool renderTarget, bool lockable,
                         D3DMULTISAMPLE_TYPE multisample) {
    // Tested before CreateUnderNewLock, so a call without a device leaves the present surface as
    // it is.
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return CreateUnderNewLock(this, [&] {
        return CreateD3DSurface(device, width, height, format, pool, renderTarget, lockable,
                                multisample);
    });
}

HRESULT CSurface::CreateDepthStencil(IDirect3DDevice9* device, UINT width, UINT height,
                                     D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample) {
    if (device == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return CreateUnderNewLock(
        this, [&] { return CreateD3DDepthSurface(device, width, height, format, multisample); });
}

HRESULT CSurface::CreateD3DSurface(IDirect3DDevice9* device, UINT width, UINT height,
                                   D3DFORMAT format, D3DPOOL pool, bool renderTarget, bool lockable,
                                   D3DMULTISAMPLE_TYPE multisample) {
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr;
    if (renderTarget) {
        // CreateRenderTarget has no pool argument and always uses the default pool, so any other
        // pool is refused instead of being ignored.
        if (pool != D3DPOOL_DEFAULT) {
            LOG_ERROR();
            return E_INVALIDARG;
        }
        hr = device->CreateRenderTarget(width, height, format, multisample, 0,
                                        lockable ? TRUE : FALSE, &surface, nullptr);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            LogPrintf(SRCLOC, LogLevelError, u"w=%u, h=%u, f=%u(%s), lock=%s", width, height,
                      static_cast<DWORD>(format), GetFormatDepthText(format),
                      lockable ? u"yes" : u"no");
            return hr;
        }
    } else {
        hr = device->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            LogPrintf(SRCLOC, LogLevelError, u"w=%u, h=%u, f=%u(%s), p=%u(%s)", width, height,
                      static_cast<DWORD>(format), GetFormatDepthText(format),
                      static_cast<DWORD>(pool), GetPoolText(pool));
            return hr;
        }
    }
    m_surface = surface;
    // Size and format are read back from the surface, so the fields describe what Direct3D made
    // and not just what was asked for.
    D3DSURFACE_DESC desc = {};
    hr = m_surface->GetDesc(&desc);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_width = desc.Width;
    m_height = desc.Height;
    m_format = desc.Format;
    m_pool = pool;
    m_renderTarget = renderTarget ? 1 : 0;
    m_lockable = lockable ? 1 : 0;
    // Plain off-screen surfaces take no multisample type, so none is recorded for them.
    m_multisample = renderTarget ? multisample : D3DMULTISAMPLE_NONE;
    // Recreate picks the creation call by this flag, and Release does not clear it, so an object
    // that held a depth surface before must have it reset here.
    m_depthStencil = 0;
    return S_OK;
}

HRESULT CSurface::CreateD3DDepthSurface(IDirect3DDevice9* device, UINT width, UINT height,
                                        D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample) {
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = device->CreateDepthStencilSurface(width, height, format, multisample, 0, FALSE,
                                                   &surface, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_surface = surface;
    D3DSURFACE_DESC desc = {};
    hr = m_surface->GetDesc(&desc);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_width = desc.Width;
    m_height = desc.Height;
    m_format = desc.Format;
    m_depthStencil = 1;
    // The default pool is recorded so that ReleaseDefaultPool drops the depth surface before a
    // reset. The call above takes no pool.
    m_pool = D3DPOOL_DEFAULT;
    m_renderTarget = 0;
    m_lockable = 0;
    m_multisample = multisample;
    return S_OK;
}

HRESULT CSurface::GetDesc(D3DSURFACE_DESC* desc) {
    CSurfaceLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (desc == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (m_surface == nullptr) {
        LOG_ERROR();
        return HR_INVALID_DATA;
    }
    const HRESULT hr = m_surface->GetDesc(desc);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// A null rect locks the whole surface; otherwise bits points at the top left pixel of rect. On
// failure bits and pitch are left unwritten. After a success the caller must call UnlockRect,
// since the Direct3D lock outlives this method.
HRESULT CSurface::LockRect(const RECT* rect, DWORD flags, void** bits, INT32* pitch) {
    CSurfaceLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (bits == nullptr || pitch == nullptr) {
        LOG_ERROR();
        return E_POINTER;
    }
    if (m_surface == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    D3DLOCKED_RECT locked = {};
    const HRESULT hr = m_surface->LockRect(&locked, rect, flags);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    *bits = locked.pBits;
    *pitch = locked.Pitch;
    return hr;
}

HRESULT CSurface::UnlockRect() {
    CSurfaceLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (m_surface == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    const HRESULT hr = m_surface->UnlockRect();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CSurface::FillArgb(D3DCOLOR argb) {
    CSurfaceLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (m_surface == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    // Default pool surfaces are filled by the device, as the processor often cannot lock them. The
    // other pools are locked and written pixel by pixel below.
    if (m_pool == D3DPOOL_DEFAULT) {
        IDirect3DDevice9* device = nullptr;
        // GetDevice adds a reference to the device; the Release after the fill gives it back
        // whether or not the fill worked.
        HRESULT hr = m_surface->GetDevice(&device);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        hr = device->ColorFill(m_surface, nullptr, argb);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        device->Release();
        return hr;
    }
    SPixelFormatInfo info = {};
    // The limit of 8 bytes is the size of wide, from which the default case below copies.
    if (!GetPixelFormatInfo(m_format, &info) || info.bytesPerPixel > 8) {
        LOG_ERROR();
        return HR_WRONG_THREAD;
    }
    const DWORD value = ConvertArgb(m_format, argb);
    void* bits = nullptr;
    INT32 pitch = 0;
    // LockRect takes the owner lock again while this method holds it, so the lock must let one
    // thread nest it.
    const HRESULT hr = LockRect(nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Widened so that pixels of up to 8 bytes can be copied from it. On little-endian Windows a
    // 3-byte pixel gets the low three bytes of value, and an 8-byte pixel gets value followed by
    // four zero bytes.
    const UINT64 wide = value;
    for (UINT y = 0; y < m_height; ++y) {
        // Rows are found by the pitch, which may be larger than the width times the pixel size.
        BYTE* row = static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(pitch) * y;
        for (UINT x = 0; x < m_width; ++x) {
            BYTE* p = row + static_cast<size_t>(x) * info.bytesPerPixel;
            switch (info.bytesPerPixel) {
                case 1:
                    *p = static_cast<BYTE>(value);
                    break;
                case 2: {
                    const WORD v = static_cast<WORD>(value);
                    std::memcpy(p, &v, 2);
                    break;
                }
                case 4:
                    std::memcpy(p, &value, 4);
                    break;
                default:
                    std::memcpy(p, &wide, info.bytesPerPixel);
                    break;
            }
        }
    }
    UnlockRect();
    return hr;
}

HRESULT CSurface::FillColor(COLORREF rgb, BYTE alpha) {
    // COLORREF keeps red in its lowest byte, D3DCOLOR keeps blue there, so the two are swapped:
    // rgb 0x00332211 with alpha 0xFF becomes 0xFF112233.
    const D3DCOLOR argb = D3DCOLOR_ARGB(alpha, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    return FillArgb(argb);
}

// ---------------------------------------------------------------------------------------------
// CSSurface

void CSSurface::Release() {
    CSurfaceLock lock(this);
    CSurface::Release();
}

HRESULT CSSurface::Create(CGraphics* graphics, UINT width, UINT height, INT32 formatKind) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // System memory is not part of the default pool, so ReleaseDefaultPool leaves these surfaces
    // and their pixels alone, and FillArgb fills them through a lock.
    const HRESULT hr = CSurface::Create(graphics->GetDevice(), width, height,
                                        graphics->ResolveSurfaceFormat(formatKind),
                                        D3DPOOL_SYSTEMMEM, false, false, D3DMULTISAMPLE_NONE);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// ---------------------------------------------------------------------------------------------
// CVSurface

CVSurface::~CVSurface() {
    CVSurface::Release();
}

void CVSurface::Release() {
    CSurfaceLock lock(this);
    m_graphics = nullptr;
    m_tempReleased = 0;
    m_releaseRequested = 0;
    m_formatKind = 0;
    CSurface::Release();
}

HRESULT CVSurface::Create(CGraphics* graphics, UINT width, UINT height, INT32 formatKind,
                          bool renderTarget, bool lockable, D3DMULTISAMPLE_TYPE multisample) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const D3DFORMAT format = graphics->ResolveSurfaceFormat(formatKind);
    CSurfaceLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    const HRESULT hr = CSurface::Create(graphics->GetDevice(), width, height, format,
                                        D3DPOOL_DEFAULT, renderTarget, lockable, multisample);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    // Set after CSurface::Create because that begins with a Release, and this class's Release
    // clears these same fields.
    m_graphics = graphics;
    m_tempReleased = 0;
    m_releaseRequested = 0;
    // The kind is kept beside the resolved format because OnResetDevice resolves it again, and the
    // answer may differ by then.
    m_formatKind = formatKind;
    return hr;
}

HRESULT CVSurface::CreateDepthStencil(CGraphics* graphics, UINT width, UINT height,
                                      INT32 formatKind, D3DMULTISAMPLE_TYPE multisample) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const D3DFORMAT format = graphics->ResolveSurfaceFormat(formatKind);
    CSurfaceLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    const HRESULT hr =
        CSurface::CreateDepthStencil(graphics->GetDevice(), width, height, format, multisample);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    // Set last for the same reason as in Create.
    m_graphics = graphics;
    m_tempReleased = 0;
    m_releaseRequested = 0;
    m_formatKind = formatKind;
    return hr;
}

HRESULT CVSurface::Restore(CGraphics* graphics) {
    if (graphics == nullptr) {
        return S_FALSE;
    }
    const HRESULT hr = Recreate(graphics->GetDevice());
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Recreate returns S_FALSE for an empty object, which does not count as a failure, so the
    // surface can still be null here. Depth surfaces are left out because ColorFill does not
    // accept them. New video memory has undefined contents, hence the clear to 0.
    if (m_surface != nullptr && m_depthStencil == 0) {
        const HRESULT fill = FillArgb(0);
        if (FAILED(fill)) {
            LogHResultError(SRCLOC, fill); // a restore whose clear fails still counts
        }
    }
    return S_OK;
}

HRESULT CVSurface::TempRelease() {
    CSurfaceLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    // Frees the video memory but keeps the description. While the flag is set, OnLostDevice and
    // OnResetDevice return S_FALSE and leave the surface dropped. A second call changes nothing.
    if (m_tempReleased == 0) {
        ReleaseD3DSurface();
        m_tempReleased = 1;
        m_releaseRequested = 0;
    }
    return S_OK;
}

HRESULT CVSurface::OnLostDevice() {
    // Uses the graphics object stored at creation. After Release it is null, and the call ends
    // with S_FALSE, which is not logged.
    const HRESULT hr = OnLostDevice(m_graphics);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CVSurface::OnResetDevice() {
    const HRESULT hr = OnResetDevice(m_graphics);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CVSurface::OnLostDevice(CGraphics* graphics) {
    if (graphics == nullptr || m_tempReleased != 0) {
        return S_FALSE;
    }
    const HRESULT hr = ReleaseDefaultPool(graphics->GetDevice());
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

HRESULT CVSurface::OnResetDevice(CGraphics* graphics) {
    if (graphics == nullptr) {
        return S_FALSE;
    }
    // Done before the test of m_tempReleased, so a surface that stays dropped still carries the
    // format that fits the device after the reset. The size test skips objects that hold no
    // description.
    if (m_graphics != nullptr && m_width != 0) {
        m_format = m_graphics->ResolveSurfaceFormat(m_formatKind);
    }
    if (m_tempReleased != 0) {
        return S_FALSE;
    }
    // Restore brings back the surface but not its picture: a colour surface comes back filled with
    // 0, so its owner has to draw it again.
    const HRESULT hr = Restore(graphics);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Gives an empty name; the buffer needs room for at least the terminator.
HRESULT CVSurface::GetName(WCHAR* buffer) {
    if (buffer == nullptr) {
        return E_INVALIDARG;
    }
    buffer[0] = 0;
    return S_OK;
}
