/*
 * Owns the Direct3D device, its window state and the registries of video textures and surfaces.
 * CreateDevice sets up an owner lock and records the creating thread; most device operations then
 * take the lock and refuse other threads. With multisampling, drawing goes to a separate target
 * that Present first resolves into the back buffer. A reset runs through ResetDevice:
 * ReleaseDeviceObjects frees what blocks it, the device is reset, and RestoreDeviceObjects
 * rebuilds the resources in the restore list. The state flags record a lost device and a reset in
 * progress, and so keep these steps from nesting.
 */
#include "common/directgraphics/DirectGraphics.h"

#include <algorithm>
#include <cstring>

#include "common/directgraphics/DeviceCaps.h"
#include "common/directgraphics/GsCopy.h"
#include "lib/app/Logger.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

// One global instance; its constructor runs during static initialisation, before a device or
// window exists.
CGraphics g_Graphics;

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// Stands in for a missing callback so the reset code can call without a null test; true lets the
// reset go on.
bool DefaultDeviceCallback(CGraphics*, DWORD) {
    return true;
}

// SetSamplerState takes a DWORD even for float states, so the bit pattern is copied without
// converting the number: -0.5f becomes 0xBF000000, where a cast would lose the value.
DWORD FloatBits(float f) {
    DWORD bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Takes the pointer by reference and nulls it, so a second release of the same member does
// nothing. The cleanup paths rely on this because they can run on a half-built device.
template <class T> void SafeRelease(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

// Device-thread operations refuse other threads after taking the owner lock: one "error" line
// from the thread test, one from the operation.
#define DEVICE_THREAD_LOCK(failResult)                                                             \
    CGraphicsLock lock_(this);                                                                     \
    if (lock_.Failed()) {                                                                          \
        return failResult;                                                                         \
    }                                                                                              \
    if (!IsMainThread()) {                                                                         \
        LOG_ERROR();                                                                               \
        return failResult;                                                                         \
    }

// The object joins the lock family before a lock can be created in it. The callbacks start out
// callable, and a clear colour of 0 becomes opaque black because SetClearColor forces the alpha to
// 0xFF.
CGraphics::CGraphics()
    : m_lostCallback(&DefaultDeviceCallback), m_resetCallback(&DefaultDeviceCallback) {
    AddFamilyObject(GraphicsLockFamily());
    SetClearColor(0);
}

CGraphics::~CGraphics() {
    // Comes before the object leaves the lock family, since ReleaseDevice still takes and destroys
    // a lock of that family.
    ReleaseDevice();
    RemoveFamilyObject(GraphicsLockFamily());
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool CGraphics::SetWindowStyles(DWORD mode, const DWORD styles[2]) {
    if (mode >= 2 || styles == nullptr) {
        LOG_ERROR();
        return false;
    }
    // Slot 0 is the window style and slot 1 the extended style. They are just stored; the window
    // changes at the next ApplyWindowStyle for this mode.
    m_styles[mode][0] = styles[0];
    m_styles[mode][1] = styles[1];
    return true;
}

const DWORD* CGraphics::GetWindowStyles(DWORD mode) const {
    return mode < 2 ? m_styles[mode] : nullptr;
}

void CGraphics::SetWindowPosition(INT32 x, INT32 y) {
    CGraphicsLock lock(this);
    if (lock.Failed()) {
        return;
    }
    if (!IsMainThread()) {
        LOG_ERROR();
        return;
    }
    // Stored even when no window exists or the screen is full, so that the position is used the
    // next time windowed styles are applied.
    m_windowX = x;
    m_windowY = y;
    if (m_window != nullptr && m_screenMode != GRAPHICS_SCREEN_FULL) {
        ApplyWindowStyle(m_window, m_screenMode, m_params.BackBufferWidth,
                         m_params.BackBufferHeight, true);
    }
}

// Both callbacks receive the same value. The lost callback runs at the end of ReleaseDeviceObjects
// and the reset callback at the end of RestoreDeviceObjects; returning false from either makes
// ResetDevice fail.
bool CGraphics::SetDeviceCallbacks(DeviceCallback lost, DeviceCallback reset, DWORD value) {
    m_lostCallback = lost != nullptr ? lost : &DefaultDeviceCallback;
    m_resetCallback = reset != nullptr ? reset : &DefaultDeviceCallback;
    m_callbackValue = value;
    return true;
}

void CGraphics::GetTextureFilter(DWORD* mag, DWORD* min, DWORD* maxAnisotropy) const {
    if (mag != nullptr) {
        *mag = m_magFilter;
    }
    if (min != nullptr) {
        *min = m_minFilter;
    }
    if (maxAnisotropy != nullptr) {
        *maxAnisotropy = m_maxAnisotropy;
    }
}

// Builds the device and what hangs on it: lock, filter settings, window styles, multisample
// surfaces and the default state block. The caller's params are changed too: the back-buffer
// format for full-screen and the device window. The calling thread becomes the one IsMainThread
// accepts. A failure after the device exists goes through ReleaseDevice, so no half-built device
// is left behind.
HRESULT CGraphics::CreateDevice(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window,
                                DWORD behaviourFlags, D3DPRESENT_PARAMETERS* params,
                                D3DFORMAT fullScreenFormat, D3DFORMAT defaultTextureFormat,
                                DWORD filterIndex, BYTE mipmaps, D3DMULTISAMPLE_TYPE multisample) {
    if (d3d == nullptr || window == nullptr || params == nullptr || filterIndex > 6) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Removes a previous device and its lock first, because the lock and the members below are
    // about to be overwritten.
    ReleaseDevice();

    // The exits before the device exists give the lock back by hand. Later failures leave that to
    // ReleaseDevice, which destroys the lock.
    HRESULT hr = CreateOwnerLock(GraphicsLockFamily(), &m_lock);
    if (FAILED(hr)) {
        return hr;
    }
    m_deviceThread = GetCurrentThreadId();
    m_fullScreenFormat = fullScreenFormat;
    if (!params->Windowed) {
        params->BackBufferFormat = fullScreenFormat;
    }
    DWORD mag = 0, min = 0, aniso = 0;
    // Resolved before the window is touched, so a bad filter fails without a visible effect.
    // ApplyTextureFilter later uses the three stored values.
    hr = GetTextureFilterStates(static_cast<INT32>(filterIndex), &mag, &min, &aniso);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        ReleaseOwnerLock(GraphicsLockFamily(), &m_lock);
        return hr;
    }
    m_magFilter = mag;
    m_minFilter = min;
    m_maxAnisotropy = aniso;

    D3DPRESENT_PARAMETERS adjusted = *params;
    AdjustPresentParameters(m_screenMode, &adjusted);
    ApplyWindowStyle(window, m_screenMode, adjusted.BackBufferWidth, adjusted.BackBufferHeight,
                     true);

    IDirect3DDevice9* device = nullptr;
    hr = d3d->CreateDevice(adapter, type, window, behaviourFlags, params, &device);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        ReleaseOwnerLock(GraphicsLockFamily(), &m_lock);
        return hr;
    }
    m_device = device;
    m_window = window;
    params->hDeviceWindow = window;
    // Copied after the call because Direct3D can write the real back-buffer size and format into
    // the structure, for example when a window asked for size 0. The multisample surfaces, the
    // viewport and the aspect ratio depend on these numbers.
    m_params = *params;
    m_creationParams = *params;
    m_defaultTextureFormat = defaultTextureFormat;
    m_hardwareVertexProcessing = (behaviourFlags & 0xC0) != 0 ? 1 : 0;
    m_mipmaps = mipmaps;
    m_multisample = multisample;
    m_adapter = adapter;
    d3d->GetAdapterIdentifier(adapter, 0, &m_identifier);
    m_device->GetDeviceCaps(&m_caps);

    // Rendering moves to a multisampled colour and depth pair as large as the back buffer.
    // References to the device's own two surfaces are kept so that ReleaseDevice and
    // ReleaseDeviceObjects can bind them again. Each step runs if the one before succeeded, and
    // one test at the end handles a failure of the chain.
    if (m_multisample != D3DMULTISAMPLE_NONE) {
        const UINT w = m_params.BackBufferWidth;
        const UINT h = m_params.BackBufferHeight;
        hr = CreateMultiSampleTarget(&m_msTarget, w, h, -1, u"MultiSampleTarget");
        if (SUCCEEDED(hr)) {
            hr = CreateMultiSampleDepth(&m_msDepth, w, h, D3DFMT_D16, u"MultiSampleDepth");
        }
        if (SUCCEEDED(hr)) {
            hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_ownBackBuffer);
        }
        if (SUCCEEDED(hr)) {
            hr = m_device->GetDepthStencilSurface(&m_ownDepth);
        }
        if (SUCCEEDED(hr)) {
            hr = m_device->SetRenderTarget(0, m_msTarget->GetSurface());
        }
        if (SUCCEEDED(hr)) {
            hr = m_device->SetDepthStencilSurface(m_msDepth->GetSurface());
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            ReleaseDevice();
            return hr;
        }
        // Done before the capture below, so that the default state block records antialiasing as
        // off. RestoreDeviceObjects keeps the same order.
        DisableMultiSampleAntiAlias();
    }

    // Captured before ResetTransforms runs, so the camera set there isn't part of the defaults
    // that RestoreDefaultStates applies.
    hr = m_device->CreateStateBlock(D3DSBT_ALL, &m_defaultStates);
    if (SUCCEEDED(hr)) {
        hr = m_defaultStates->Capture();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        ReleaseDevice();
        return hr;
    }
    ClearToWindowBackground();
    ResetTransforms();
    ReleaseOwnerLock(GraphicsLockFamily(), &m_lock);
    return S_OK;
}

// Tears down in dependency order: multisample surfaces, the bindings to the device's own surfaces,
// the state block, the remaining resources, and the device after them, since they were created
// from it. The null tests let it run before a device exists and from a failed CreateDevice. The
// lock goes last.
void CGraphics::ReleaseDevice() {
    CGraphicsLock lock(this);
    if (m_msTarget != nullptr) {
        DeleteVSurface(m_msTarget);
        m_msTarget = nullptr;
    }
    if (m_msDepth != nullptr) {
        DeleteVSurface(m_msDepth);
        m_msDepth = nullptr;
    }
    if (m_device != nullptr) {
        if (m_ownBackBuffer != nullptr) {
            // Binding the device's own surfaces again ends its use of the multisample pair deleted
            // above. The references are needed for this call and can be released after it.
            m_device->SetRenderTarget(0, m_ownBackBuffer);
        }
        if (m_ownDepth != nullptr) {
            m_device->SetDepthStencilSurface(m_ownDepth);
        }
    }
    SafeRelease(m_ownBackBuffer);
    SafeRelease(m_ownDepth);
    SafeRelease(m_defaultStates);
    DeleteAllVSurfaces();
    DeleteAllVTextures();
    ClearRestoreList();
    SafeRelease(m_device);
    // The value 0xFFFFFFFF means that no thread owns a device; IsMainThread then accepts every
    // caller.
    m_deviceThread = 0xFFFFFFFF;
    m_window = nullptr;
    DestroyOwnerLock(GraphicsLockFamily(), &m_lock);
}

// ---------------------------------------------------------------------------------------------
// Mode and window

void CGraphics::AdjustPresentParameters(DWORD mode, D3DPRESENT_PARAMETERS* params) {
    // Changes the mode-dependent fields and leaves the back-buffer size alone. A windowed device
    // takes the desktop's format, which D3DFMT_UNKNOWN requests; full-screen needs a concrete one,
    // kept in m_fullScreenFormat. Refresh rate 0 leaves the choice to the display and is the value
    // a windowed device requires.
    if (params == nullptr || mode >= 2) {
        LOG_ERROR();
        return;
    }
    if (mode == GRAPHICS_SCREEN_WINDOW) {
        params->Windowed = TRUE;
        params->BackBufferFormat = D3DFMT_UNKNOWN;
    } else {
        params->Windowed = FALSE;
        params->BackBufferFormat = m_fullScreenFormat;
    }
    params->FullScreen_RefreshRateInHz = 0;
    params->BackBufferCount = 1;
}

// In windowed mode, width and height are the client area the picture needs, and the outer window
// is made larger by its frame. In full-screen mode they are ignored in favour of the screen size
// at position 0, 0.
void CGraphics::ApplyWindowStyle(HWND window, DWORD mode, DWORD width, DWORD height, bool show) {
    if (mode >= 2) {
        LOG_ERROR();
        return;
    }
    const DWORD style = m_styles[mode][0];
    const DWORD exStyle = m_styles[mode][1];
    RECT rc = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    int x = 0;
    int y = 0;
    if (mode == GRAPHICS_SCREEN_WINDOW) {
        // Moves the edges outward, so left and top can become negative. A client area of 800 x 600
        // might give -8, -31, 808, 608, and the subtraction below makes an outer size of 816 x
        // 639.
        AdjustWindowRectEx(&rc, style, FALSE, exStyle);
        x = m_windowX;
        y = m_windowY;
    } else {
        rc = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    // Writing GWL_STYLE replaces the whole style word, so the visible bit has to be added here for
    // a window that is to stay shown.
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style | (show ? WS_VISIBLE : 0)));
    SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    SetWindowPos(window, (exStyle & WS_EX_TOPMOST) != 0 ? HWND_TOP : HWND_NOTOPMOST, x, y,
                 rc.right - rc.left, rc.bottom - rc.top, show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    // The desktop shows the frame over the whole monitor only in the full-screen state.
    mirabu::SetWindowFullscreen(window, mode == GRAPHICS_SCREEN_FULL);
}

void CGraphics::ClearToWindowBackground() {
    if (m_device == nullptr) {
        return;
    }
    // The main window's class paints a black background; brushes carry no further description
    // on this platform, so the solid-colour path is the only one.
    HRESULT hr = m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 0.0f, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return;
    }
    // Calls the device directly and not CGraphics::Present, so no multisample resolve takes place.
    // That matters during a reset, where this runs before the multisample surfaces have been
    // restored. Failures are logged and don't stop the caller.
    hr = m_device->Present(nullptr, nullptr, nullptr, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
}

// Switches between window and full-screen, or revives a lost device in the current mode when
// keepWindow is true. The order is fixed: release the objects, reset the device, reread its
// description, restore the objects. Every exit after the resetting flag is set clears it again;
// otherwise later calls would return S_OK without doing anything.
HRESULT CGraphics::ResetDevice(DWORD mode, bool keepWindow) {
    if (mode >= 2) {
        return E_INVALIDARG;
    }
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    // A callback or a window message can lead back here on the same thread, which the owner lock
    // doesn't stop. The flag turns such a nested call into a successful no-op.
    if ((m_stateFlags & GRAPHICS_STATE_RESETTING) != 0) {
        return S_OK;
    }
    // Stored before the device test, so a mode chosen without a device is still remembered and
    // used by the next CreateDevice.
    m_screenMode = mode;
    if (m_device == nullptr) {
        return HR_MISSING_OBJECT;
    }
    m_stateFlags |= GRAPHICS_STATE_RESETTING;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    AdjustPresentParameters(mode, &m_params);

    if (!ReleaseDeviceObjects()) {
        LOG_ERROR();
        m_stateFlags &= ~GRAPHICS_STATE_RESETTING;
        return E_FAIL;
    }
    // Entering full-screen restyles the window before the reset, while returning to a window does
    // so after it, once the display has left exclusive mode. With keepWindow neither happens, as
    // in RecoverLostDevice, where the mode stays the same.
    if (mode == GRAPHICS_SCREEN_FULL && !keepWindow) {
        ApplyWindowStyle(m_window, GRAPHICS_SCREEN_FULL, m_params.BackBufferWidth,
                         m_params.BackBufferHeight, true);
    }
    // Tries Reset at most ten times, pausing before each attempt. Only D3DERR_DEVICELOST is worth
    // another try; a different error ends the loop at once. The count rises before the test, so
    // the tenth failure is returned to the caller.
    for (int failures = 0;;) {
        Sleep(1);
        if (m_device == nullptr) {
            LOG_ERROR();
            m_stateFlags &= ~GRAPHICS_STATE_RESETTING;
            return E_FAIL;
        }
        const HRESULT hr = m_device->Reset(&m_params);
        if (SUCCEEDED(hr)) {
            break;
        }
        ++failures;
        if (hr == D3DERR_DEVICELOST && failures < 10) {
            continue;
        }
        LogHResultError(SRCLOC, hr);
        m_stateFlags &= ~GRAPHICS_STATE_RESETTING;
        return hr;
    }
    // Fills in a format that wasn't known at creation, because AdjustPresentParameters needs it
    // for the next full-screen switch.
    if (m_fullScreenFormat == D3DFMT_UNKNOWN) {
        m_fullScreenFormat = m_params.BackBufferFormat;
    }
    ClearToWindowBackground();

    IDirect3D9* d3d = nullptr;
    HRESULT hr = m_device->GetDirect3D(&d3d);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        m_stateFlags &= ~GRAPHICS_STATE_RESETTING;
        return hr;
    }
    // Read again because the restore steps and later calls consult the stored caps. The reference
    // from GetDirect3D is given back at once.
    d3d->GetAdapterIdentifier(m_adapter, 0, &m_identifier);
    d3d->Release();
    m_device->GetDeviceCaps(&m_caps);

    if (mode == GRAPHICS_SCREEN_WINDOW && !keepWindow) {
        ApplyWindowStyle(m_window, GRAPHICS_SCREEN_WINDOW, m_params.BackBufferWidth,
                         m_params.BackBufferHeight, true);
    }
    if (!RestoreDeviceObjects()) {
        LOG_ERROR();
        m_stateFlags &= ~GRAPHICS_STATE_RESETTING;
        return E_FAIL;
    }
    ClearToWindowBackground();
    // The lost flag is cleared on full success alone, so after a failed attempt RecoverLostDevice
    // can still see that the device needs a reset.
    m_stateFlags &= ~(GRAPHICS_STATE_LOST | GRAPHICS_STATE_RESETTING);
    m_stateFlags |= GRAPHICS_STATE_RESET_DONE;
    return S_OK;
}

// Frees what would make Reset fail: resources in the default pool, extra references to the
// device's own surfaces, and state blocks. It stops at the first failure, so false means the
// objects may be partly released. It doesn't test m_device; ResetDevice has done that.
bool CGraphics::ReleaseDeviceObjects() {
    for (DWORD stage = 0; stage < m_caps.MaxSimultaneousTextures; ++stage) {
        // The device holds a reference to a bound texture, so releasing the texture objects below
        // wouldn't free the memory while they stay bound.
        m_device->SetTexture(stage, nullptr);
    }
    if (m_multisample != D3DMULTISAMPLE_NONE) {
        HRESULT hr = m_device->SetRenderTarget(0, m_ownBackBuffer);
        // Released before the result is examined, since the reference must go whether or not the
        // binding worked.
        SafeRelease(m_ownBackBuffer);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
        hr = m_device->SetDepthStencilSurface(m_ownDepth);
        SafeRelease(m_ownDepth);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
    }
    // The registries are walked and not the restore list, so each live texture and surface gets
    // its notice once. OnLostDevice must leave the node linked, because n->next is read
    // afterwards.
    for (auto* n = m_textures.First(); n != m_textures.Head(); n = n->next) {
        const HRESULT hr = n->value->OnLostDevice();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
    }
    for (auto* n = m_surfaces.First(); n != m_surfaces.Head(); n = n->next) {
        const HRESULT hr = n->value->OnLostDevice();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
    }
    SafeRelease(m_defaultStates);
    // Runs after the class has let go of its own objects, giving the owner of other device
    // resources the chance to free them before Reset.
    if (!m_lostCallback(this, m_callbackValue)) {
        LOG_ERROR();
        return false;
    }
    return true;
}

// Rebuilds after a successful Reset, in the order CreateDevice used: antialiasing off, default
// states captured, then resources, then the multisample bindings. It returns false at the first
// failure, and ResetDevice passes that on as E_FAIL.
bool CGraphics::RestoreDeviceObjects() {
    if (m_multisample != D3DMULTISAMPLE_NONE) {
        // Reset brings the render states back to Direct3D's defaults, where antialiasing is on. It
        // is turned off before the capture so the default block matches the one CreateDevice took.
        m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    }
    if (m_defaultStates != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"ステートブロックが解放されていません。");
        SafeRelease(m_defaultStates);
    }
    HRESULT hr = m_device->CreateStateBlock(D3DSBT_ALL, &m_defaultStates);
    if (SUCCEEDED(hr)) {
        hr = m_defaultStates->Capture();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return false;
    }
    // The list holds textures and surfaces in the order they were created, so older resources come
    // back first. The multisample target and depth are among them, which is why they can be bound
    // only after this loop.
    for (CVideoMemRes* res : m_restoreList) {
        hr = res->OnResetDevice(this);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
    }
    if (m_multisample != D3DMULTISAMPLE_NONE) {
        // Fetched anew because ReleaseDeviceObjects gave up the old references and Reset created
        // new surfaces.
        hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_ownBackBuffer);
        if (SUCCEEDED(hr)) {
            hr = m_device->GetDepthStencilSurface(&m_ownDepth);
        }
        if (SUCCEEDED(hr)) {
            hr = m_msTarget != nullptr ? m_device->SetRenderTarget(0, m_msTarget->GetSurface())
                                       : HR_MISSING_OBJECT;
        }
        if (SUCCEEDED(hr)) {
            hr = m_msDepth != nullptr ? m_device->SetDepthStencilSurface(m_msDepth->GetSurface())
                                      : HR_MISSING_OBJECT;
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
    }
    // Called last, when the class's own resources are usable again and the callback can draw on
    // them or copy from them.
    if (!m_resetCallback(this, m_callbackValue)) {
        LOG_ERROR();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Device state

HRESULT CGraphics::CheckDeviceLost() {
    // Refreshes the lost flag from the device. Both failure codes set it: D3DERR_DEVICELOST, when
    // a reset isn't possible yet, and D3DERR_DEVICENOTRESET, when it is. During a reset the device
    // isn't asked, so the flag keeps its value.
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr || (m_stateFlags & GRAPHICS_STATE_RESETTING) != 0) {
        return S_OK;
    }
    const HRESULT hr = m_device->TestCooperativeLevel();
    if (SUCCEEDED(hr)) {
        m_stateFlags &= ~GRAPHICS_STATE_LOST;
    } else {
        m_stateFlags |= GRAPHICS_STATE_LOST;
    }
    return hr;
}

// Meant to be called repeatedly until the device is back. Without force it acts in full-screen
// mode alone. CheckDeviceLost and ResetDevice take the owner lock again inside this one, so the
// lock has to admit the same thread more than once.
HRESULT CGraphics::RecoverLostDevice(bool force) {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr || (m_stateFlags & GRAPHICS_STATE_RESETTING) != 0 ||
        !(force || m_screenMode == GRAPHICS_SCREEN_FULL)) {
        return S_OK;
    }
    const HRESULT r = CheckDeviceLost();
    if (r == D3DERR_DEVICELOST) {
        return S_OK; // not ready to be reset yet; the caller tries again later
    }
    // A working device has just had its flag cleared, so r is a success here. With
    // D3DERR_DEVICENOTRESET the flag is set and the reset follows.
    if ((m_stateFlags & GRAPHICS_STATE_LOST) == 0) {
        return r;
    }
    const HRESULT hr = ResetDevice(m_screenMode, true);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Compares with the thread that called CreateDevice, which need not be the program's first thread.
// Without a device the answer is true, so the setters work before creation.
bool CGraphics::IsMainThread() {
    if (m_deviceThread == 0xFFFFFFFF || m_deviceThread == GetCurrentThreadId()) {
        return true;
    }
    LOG_ERROR();
    return false;
}

bool CGraphics::IsVSyncEnabled() const {
    return m_params.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
}

// Translates the kind used by the creation calls: 0 is the default texture format, -1 the
// back-buffer format, and another number is itself a D3DFORMAT. ResolveSurfaceFormat differs for
// 0, which means the back-buffer format there.
D3DFORMAT CGraphics::ResolveTextureFormat(INT32 kind) {
    CGraphicsLock lock(this);
    if (kind == 0) {
        return m_defaultTextureFormat;
    }
    if (kind == -1) {
        return m_params.BackBufferFormat;
    }
    return static_cast<D3DFORMAT>(kind);
}

D3DFORMAT CGraphics::ResolveSurfaceFormat(INT32 kind) {
    CGraphicsLock lock(this);
    if (kind == 0 || kind == -1) {
        return m_params.BackBufferFormat;
    }
    return static_cast<D3DFORMAT>(kind);
}

// ---------------------------------------------------------------------------------------------
// Frame and render states

HRESULT CGraphics::BeginScene() {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr) {
        return E_FAIL;
    }
    const HRESULT hr = m_device->BeginScene();
    // A failed BeginScene can be the first sign of a lost device, so the flag is refreshed. Once
    // it is set, the extra query is skipped and further frames fail quickly.
    if (FAILED(hr) && (m_stateFlags & GRAPHICS_STATE_LOST) == 0) {
        CheckDeviceLost();
    }
    return hr;
}

HRESULT CGraphics::EndScene() {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr) {
        return E_FAIL;
    }
    return m_device->EndScene();
}

HRESULT CGraphics::Clear() {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    const HRESULT hr =
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_clearColor, 1.0f, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

void CGraphics::SetClearColor(COLORREF rgb) {
    // A COLORREF keeps red in its lowest byte, the reverse of a D3DCOLOR: 0x00FF8040 has red 0x40,
    // green 0x80 and blue 0xFF, and becomes 0xFF4080FF.
    m_clearColor = D3DCOLOR_ARGB(0xFF, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

HRESULT CGraphics::ResolveMultiSample() {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    // Nothing to resolve counts as success, which lets Present call this without asking whether
    // multisampling is on.
    if (m_multisample == D3DMULTISAMPLE_NONE || m_msTarget == nullptr ||
        m_msTarget->GetSurface() == nullptr) {
        return S_OK;
    }
    IDirect3DSurface9* back = nullptr;
    HRESULT hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Copying a multisampled surface to a plain one merges the samples of each pixel. The
    // back-buffer reference is dropped before the result is tested, so both outcomes release it.
    hr = m_device->StretchRect(m_msTarget->GetSurface(), nullptr, back, nullptr, D3DTEXF_LINEAR);
    back->Release();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CGraphics::Present(const RECT* source, const RECT* destination, HWND windowOverride,
                           const RGNDATA* dirtyRegion) {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    // Must come before the device's Present: with multisampling the frame has been drawn to the
    // separate target, and the back buffer would still hold older content.
    HRESULT hr = ResolveMultiSample();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = m_device->Present(source, destination, windowOverride, dirtyRegion);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

void CGraphics::RestoreDefaultStates() {
    CGraphicsLock lock(this);
    if (lock.Failed()) {
        return;
    }
    if (!IsMainThread()) {
        LOG_ERROR();
        return;
    }
    // No block exists before the device does, nor between ReleaseDeviceObjects and
    // RestoreDeviceObjects. A call from the lost callback therefore ends here.
    if (m_defaultStates == nullptr) {
        return;
    }
    m_defaultStates->Apply();
    if (m_hardwareVertexProcessing != 0) {
        m_device->SetSoftwareVertexProcessing(TRUE);
    }
}

bool CGraphics::ResetViewport() {
    DEVICE_THREAD_LOCK(false);
    if (m_device == nullptr) {
        LOG_ERROR();
        return false;
    }
    const D3DVIEWPORT9 vp = {0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.0f, 1.0f};
    const HRESULT hr = m_device->SetViewport(&vp);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return false;
    }
    return true;
}

void CGraphics::ResetTransforms() {
    CGraphicsLock lock(this);
    if (lock.Failed()) {
        return;
    }
    if (!IsMainThread()) {
        LOG_ERROR();
        return;
    }
    if (m_device == nullptr) {
        return;
    }
    const D3DXVECTOR3 eye(0.0f, 0.0f, -10.0f);
    const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    m_device->SetTransform(D3DTS_VIEW, &view);
    D3DXMATRIX projection;
    const float aspect = static_cast<float>(m_params.BackBufferWidth) /
                         static_cast<float>(m_params.BackBufferHeight);
    D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, aspect, 1.0f, 1000.0f);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_device->SetTransform(D3DTS_WORLD, &identity);
    for (DWORD stage = 0; stage < 4; ++stage) {
        m_device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage),
                               &identity);
    }
}

// Expects the caller to have checked the lock, the thread and the device, as ApplyTextureFilter
// and SetPointFilter do. It stops at the first state the device refuses; those set before it
// remain.
HRESULT CGraphics::SetTextureFilterStates(DWORD stage, DWORD mag, DWORD min, DWORD maxAnisotropy) {
    const std::pair<D3DSAMPLERSTATETYPE, DWORD> states[] = {
        {D3DSAMP_MAGFILTER, mag}, {D3DSAMP_MINFILTER, min}, {D3DSAMP_MAXANISOTROPY, maxAnisotropy}};
    for (const auto& [type, value] : states) {
        const HRESULT hr = m_device->SetSamplerState(stage, type, value);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CGraphics::ApplyTextureFilter(DWORD stage) {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    return SetTextureFilterStates(stage, m_magFilter, m_minFilter, m_maxAnisotropy);
}

HRESULT CGraphics::SetPointFilter(DWORD stage) {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    return SetTextureFilterStates(stage, D3DTEXF_POINT, D3DTEXF_POINT, 1);
}

HRESULT CGraphics::SetMipFilter(DWORD stage, bool enable) {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    // Asking for mipmaps has an effect only if the device was created with them; otherwise the
    // filter is turned off and the call still succeeds. The negative bias selects a more detailed
    // level than usual and is sent only to devices that report the capability.
    if (enable && m_mipmaps != 0) {
        m_device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        if ((m_caps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS) != 0) {
            m_device->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
        }
    } else {
        m_device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    return S_OK;
}

// Succeeds without touching the device when multisampling is off, so drawing code can toggle
// antialiasing without knowing the setting. Neither the lock nor the thread is checked here.
HRESULT CGraphics::SetMultiSampleAntiAlias(BOOL enable) {
    if (m_multisample == D3DMULTISAMPLE_NONE || m_device == nullptr) {
        return S_OK;
    }
    return m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, enable);
}

void CGraphics::DisableMultiSampleAntiAlias() {
    if (m_multisample != D3DMULTISAMPLE_NONE && m_device != nullptr) {
        m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    }
}

// Hands out the surface that holds the current frame: the multisample target if there is one,
// otherwise the back buffer. The caller receives one reference in both cases and must release it;
// AddRef makes the first branch match what GetBackBuffer does. The device must exist, which the
// callers test.
HRESULT CGraphics::GetFrameSource(IDirect3DSurface9** source) {
    if (m_multisample != D3DMULTISAMPLE_NONE && m_msTarget != nullptr &&
        m_msTarget->GetSurface() != nullptr) {
        *source = m_msTarget->GetSurface();
        (*source)->AddRef();
        return S_OK;
    }
    const HRESULT hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, source);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CGraphics::CaptureBackBufferToTexture(CTexture* texture, const RECT* area) {
    if (texture == nullptr || texture->GetTexture() == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetTexture()->GetSurfaceLevel(0, &surface);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Copies into the texture's top level, and the level's reference is released before the result
    // is tested. Other mip levels aren't updated here.
    hr = CopyFrameToSurface(surface, area);
    surface->Release();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

HRESULT CGraphics::CopyFrameToSurface(IDirect3DSurface9* destination, const RECT* area) {
    if (destination == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CGraphicsLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    // The direct copy needs a hardware device that can use StretchRect with textures, because the
    // destination may be a texture level. Otherwise the frame goes through D3DX in
    // LoadFrameIntoSurface, which also covers a missing device by returning an error.
    if (m_device != nullptr && m_caps.DeviceType == D3DDEVTYPE_HAL &&
        (m_caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) != 0) {
        D3DSURFACE_DESC desc = {};
        HRESULT hr = destination->GetDesc(&desc);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        // Tested before the frame source is fetched, so this exit has no reference to release.
        if (desc.Format != m_params.BackBufferFormat) {
            LOG_ERROR();
            return HR_INVALID_DATA;
        }
        IDirect3DSurface9* source = nullptr;
        hr = GetFrameSource(&source);
        if (FAILED(hr)) {
            return hr;
        }
        RECT rc = {0, 0, static_cast<LONG>(m_params.BackBufferWidth),
                   static_cast<LONG>(m_params.BackBufferHeight)};
        if (area != nullptr) {
            // Clips the area to the frame, because StretchRect rejects a rectangle outside its
            // surface. With an 800 x 600 frame, left -10, top 20, right 900, bottom 500 becomes 0,
            // 20, 800, 500. An area wholly outside leaves nothing to copy and counts as success.
            // The same rectangle serves both sides, so pixels keep their coordinates.
            rc = {std::max(rc.left, area->left), std::max(rc.top, area->top),
                  std::min(rc.right, area->right), std::min(rc.bottom, area->bottom)};
            if (rc.left >= rc.right || rc.top >= rc.bottom) {
                source->Release();
                return S_OK;
            }
        }
        hr = m_device->StretchRect(source, &rc, destination, &rc, D3DTEXF_NONE);
        source->Release();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        return S_OK;
    }
    const HRESULT hr = LoadFrameIntoSurface(destination);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CGraphics::LoadFrameIntoSurface(IDirect3DSurface9* destination) {
    if (destination == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    if (m_device == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    IDirect3DSurface9* source = nullptr;
    HRESULT hr = GetFrameSource(&source);
    if (FAILED(hr)) {
        return hr;
    }
    // The null rectangles mean the whole of both surfaces. D3DX converts between formats itself,
    // so the format test of the direct path isn't needed here.
    hr = D3DXLoadSurfaceFromSurface(destination, nullptr, nullptr, source, nullptr, nullptr,
                                    D3DX_FILTER_NONE, 0);
    source->Release();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Changes a hint and releases nothing. ProcessPendingReleases does the work, and it doesn't look
// at the flag before sweeping.
void CGraphics::SetPendingReleaseFlag(bool on) {
    CGraphicsLock lock(this);
    if (lock.Failed()) {
        return;
    }
    if (!IsMainThread()) {
        LOG_ERROR();
        return;
    }
    if (on) {
        m_stateFlags |= GRAPHICS_STATE_RELEASE_PENDING;
    } else {
        m_stateFlags &= ~GRAPHICS_STATE_RELEASE_PENDING;
    }
}

// Sweeps both registries and frees the video memory of resources that asked for it; the objects
// stay registered. A failure returns early with the flag still set, so a later call can sweep
// again. TempRelease must not unlink the node, since n->next is read after it.
HRESULT CGraphics::ProcessPendingReleases() {
    DEVICE_THREAD_LOCK(HR_WRONG_THREAD);
    for (auto* n = m_textures.First(); n != m_textures.Head(); n = n->next) {
        if (n->value->IsReleaseRequested()) {
            const HRESULT hr = n->value->TempRelease();
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
        }
    }
    for (auto* n = m_surfaces.First(); n != m_surfaces.Head(); n = n->next) {
        if (n->value->IsReleaseRequested()) {
            const HRESULT hr = n->value->TempRelease();
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
        }
    }
    m_stateFlags &= ~GRAPHICS_STATE_RELEASE_PENDING;
    return S_OK;
}

HRESULT CGraphics::CopyFrameToTexture(CSTexture* target) {
    return CopyFrameToTextureRect(target, 0, 0, this, nullptr);
}

HRESULT CGraphics::CopyBackBufferToSurface(CSSurface* target) {
    if (target == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return CopyBackBufferToSurfaceRect(target->GetSurface(), 0, 0, m_device, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Video resources

HRESULT CGraphics::CreateVTexture(CVTexture** out, UINT size, UINT levels, INT32 formatKind,
                                  bool renderTarget, const WCHAR* name) {
    CGraphicsLock lock(this);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (out == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (m_device == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    auto* texture = new (std::nothrow) CVTexture();
    if (texture == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    // Registered before it is created on the device, so the failure path below can undo everything
    // with one DeleteVTexture call. The pointer serves as both key and value, which is how that
    // call finds it.
    if (m_textures.Add(texture, texture) == nullptr) {
        LOG_ERROR();
        delete texture;
        return E_FAIL;
    }
    m_restoreList.push_back(texture);
    const HRESULT hr = texture->Create(this, size, levels, formatKind, renderTarget);
    // The output is written on success alone; after a failure the caller's pointer keeps its old
    // value. The registry goes on owning the texture, so it must be freed with DeleteVTexture and
    // not with delete.
    if (SUCCEEDED(hr)) {
        *out = texture;
        return S_OK;
    }
    LogHResultError(SRCLOC, hr);
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"Param : left=%ubyte, size=%u, levels=%u, format=%u, render=%s, name=\"%s\"",
                  m_device->GetAvailableTextureMem(), size, levels, static_cast<DWORD>(formatKind),
                  renderTarget ? u"yes" : u"no", name != nullptr ? name : u"");
    }
    DeleteVTexture(texture);
    return hr;
}

HRESULT CGraphics::CreateVTextureFromSource(CVTexture** out, CSTexture* source, UINT levels,
                                            bool renderTarget, const WCHAR* name, bool upload) {
    if (out == nullptr || source == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (name == nullptr) {
        name = u"";
    }
    HRESULT hr = CreateVTexture(out, source->GetSize(), levels, 0, renderTarget, name);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // From here on the texture is registered and stored in *out, also when attaching or uploading
    // fails. It stays alive until DeleteVTexture or ReleaseDevice removes it.
    hr = (*out)->AttachSource(source);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    if (upload) {
        hr = (*out)->Upload(true);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

namespace {

enum class ESurfaceKind { Plain, MultiSampleTarget, MultiSampleDepth };

} // namespace

// Shared body of the three surface creators, which differ in the kind and in the flags they pass.
// As a free function it can't reach the private lists, so the members hand them in. The registry
// must be the graphics object's own, because the failure path calls DeleteVSurface, which searches
// that one.
static HRESULT CreateRegisteredSurface(CGraphics* graphics, CVSurface** out, UINT width,
                                       UINT height, INT32 formatKind, bool renderTarget,
                                       bool lockable, ESurfaceKind kind, const WCHAR* name,
                                       CGraphics::SurfaceRegistry& registry,
                                       std::list<CVideoMemRes*>& restoreList) {
    CGraphicsLock lock(graphics);
    if (lock.Failed()) {
        return HR_OWNER_LOCK_FAILED;
    }
    if (out == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    IDirect3DDevice9* device = graphics->GetDevice();
    if (device == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    auto* surface = new (std::nothrow) CVSurface();
    if (surface == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    if (registry.Add(surface, surface) == nullptr) {
        LOG_ERROR();
        delete surface;
        return E_FAIL;
    }
    // Enters the surface for recreation after a reset. This is how the multisample pair comes back
    // without special handling.
    restoreList.push_back(surface);
    HRESULT hr;
    switch (kind) {
        case ESurfaceKind::Plain:
            hr = surface->Create(graphics, width, height, formatKind, renderTarget, lockable,
                                 D3DMULTISAMPLE_NONE);
            break;
        // The multisample kinds ignore the renderTarget and lockable arguments and take the sample
        // type from the graphics object, so target and depth agree, as Direct3D requires.
        case ESurfaceKind::MultiSampleTarget:
            hr = surface->Create(graphics, width, height, formatKind, true, false,
                                 graphics->GetMultiSampleType());
            break;
        default:
            hr = surface->CreateDepthStencil(graphics, width, height, formatKind,
                                             graphics->GetMultiSampleType());
            break;
    }
    if (SUCCEEDED(hr)) {
        *out = surface;
        return S_OK;
    }
    LogHResultError(SRCLOC, hr);
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        const UINT left = device->GetAvailableTextureMem();
        if (kind == ESurfaceKind::Plain) {
            LogPrintf(SRCLOC, LogLevelError,
                      u"Param : left=%ubyte, width=%u, height=%u, format=%u, render=%s, "
                      u"lockable=%s, name=\"%s\"",
                      left, width, height, static_cast<DWORD>(formatKind),
                      renderTarget ? u"yes" : u"no", lockable ? u"yes" : u"no",
                      name != nullptr ? name : u"");
        } else {
            LogPrintf(SRCLOC, LogLevelError,
                      u"Param : left=%ubyte, width=%u, height=%u, format=%u, sample=%s, "
                      u"name=\"%s\"",
                      left, width, height, static_cast<DWORD>(formatKind),
                      GetMultiSampleText(graphics->GetMultiSampleType()),
                      name != nullptr ? name : u"");
        }
    }
    // Takes the surface off the restore list, deletes it and removes its node, which undoes the
    // two registrations above.
    graphics->DeleteVSurface(surface);
    return hr;
}

HRESULT CGraphics::CreateVSurface(CVSurface** out, UINT width, UINT height, INT32 formatKind,
                                  bool renderTarget, bool lockable, const WCHAR* name) {
    return CreateRegisteredSurface(this, out, width, height, formatKind, renderTarget, lockable,
                                   ESurfaceKind::Plain, name, m_surfaces, m_restoreList);
}

HRESULT CGraphics::CreateMultiSampleTarget(CVSurface** out, UINT width, UINT height,
                                           INT32 formatKind, const WCHAR* name) {
    return CreateRegisteredSurface(this, out, width, height, formatKind, true, false,
                                   ESurfaceKind::MultiSampleTarget, name, m_surfaces,
                                   m_restoreList);
}

HRESULT CGraphics::CreateMultiSampleDepth(CVSurface** out, UINT width, UINT height,
                                          INT32 formatKind, const WCHAR* name) {
    return CreateRegisteredSurface(this, out, width, height, formatKind, false, false,
                                   ESurfaceKind::MultiSampleDepth, name, m_surfaces, m_restoreList);
}

bool CGraphics::DeleteVTexture(CVTexture* texture) {
    CGraphicsLock lock(this);
    if (lock.Failed() || texture == nullptr) {
        return false;
    }
    // Compares addresses and doesn't dereference the argument before a match, so a pointer that
    // was already deleted ends in a log line and false.
    for (auto* n = m_textures.First(); n != m_textures.Head(); n = n->next) {
        if (n->key == texture) {
            // Taken off the restore list before the object is deleted; a dangling entry there
            // would be called at the next reset.
            RemoveFromRestoreList(texture);
            delete texture;
            m_textures.Remove(n);
            return true;
        }
    }
    LOG_ERROR();
    return false;
}

bool CGraphics::DeleteVSurface(CVSurface* surface) {
    CGraphicsLock lock(this);
    if (lock.Failed()) {
        return false;
    }
    if (surface == nullptr) {
        LOG_ERROR();
        return false;
    }
    // Works like DeleteVTexture on the surface registry, with the same order: restore list,
    // object, node.
    for (auto* n = m_surfaces.First(); n != m_surfaces.Head(); n = n->next) {
        if (n->key == surface) {
            RemoveFromRestoreList(surface);
            delete surface;
            m_surfaces.Remove(n);
            return true;
        }
    }
    LOG_ERROR();
    return false;
}

// Deletes the objects while their nodes stay linked, so the walk can continue, and then drops the
// nodes together. A destructor that removed its own node would break the loop.
void CGraphics::DeleteAllVTextures() {
    CGraphicsLock lock(this);
    for (auto* n = m_textures.First(); n != m_textures.Head(); n = n->next) {
        RemoveFromRestoreList(n->value);
        delete n->value;
    }
    m_textures.UnlinkAll();
}

void CGraphics::DeleteAllVSurfaces() {
    CGraphicsLock lock(this);
    for (auto* n = m_surfaces.First(); n != m_surfaces.Head(); n = n->next) {
        RemoveFromRestoreList(n->value);
        delete n->value;
    }
    m_surfaces.UnlinkAll();
}

// Removes the first match and returns at once, because the erase invalidates the iterator. A
// resource that isn't listed is no error, so cleanup code may call this freely.
void CGraphics::RemoveFromRestoreList(CVideoMemRes* resource) {
    CGraphicsLock lock(this);
    for (auto it = m_restoreList.begin(); it != m_restoreList.end(); ++it) {
        if (*it == resource) {
            m_restoreList.erase(it);
            return;
        }
    }
}

bool CGraphics::IsInRestoreList(CVideoMemRes* resource) {
    CGraphicsLock lock(this);
    for (CVideoMemRes* r : m_restoreList) {
        if (r == resource) {
            return true;
        }
    }
    return false;
}

void CGraphics::ClearRestoreList() {
    CGraphicsLock lock(this);
    // Drops pointers without deleting what they point to; the registries own the objects.
    m_restoreList.clear();
}

// ---------------------------------------------------------------------------------------------

D3DXMATRIX* BuildScreenMatrix(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, 1.0f, -1.0f, 0.0f);
    D3DXMATRIX scaling;
    // Maps clip space to an 800 x 600 screen after the shift by 1, -1. The top left corner -1, 1
    // goes to 0, 0, the centre 0, 0 to 1 * 400, -1 * -300 = 400, 300, and the bottom right corner
    // 1, -1 to 800, 600. The depth is scaled to 0. The product order a, b, shift, scale follows
    // D3DX's row vectors.
    D3DXMatrixScaling(&scaling, 400.0f, -300.0f, 0.0f);
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, a, b);
    D3DXMatrixMultiply(&m, &m, &translation);
    D3DXMatrixMultiply(out, &m, &scaling);
    return out;
}

INT32 DrawDebugText(INT32, INT32, D3DCOLOR, D3DCOLOR, const WCHAR*) {
    return 0;
}

bool IsNonZeroScale(float value) {
    // The limit is the float constant widened to double, so a value of exactly 0.0001f compares
    // equal and counts as non-zero, as does its negative. A value such as 0.00005f gives false,
    // and so does a NaN, because both comparisons fail.
    const double limit = static_cast<double>(0.0001f);
    const double v = value;
    return v >= limit || v <= -limit;
}
