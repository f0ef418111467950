/*
 * Implements the software Direct3D 9 device: it validates calls, creates resources, holds the
 * fixed-function state and turns draws into screen triangles. The draw entry points find their
 * vertices and indices and meet in DrawCommon, which either rasterises at once or keeps the draw
 * in m_queue. Kept draws hold references on their surfaces through m_queuedSurfaces until
 * DrawQueued runs them, so the queue must be drawn before its target changes. m_mutex is recursive
 * because locked methods call one another, and the frequent state setters compare without it
 * first. While a recorder is attached, calls are appended to it together with their results.
 */
#include "platform/d3d/SoftDevice.h"

#include "platform/d3d/Presenter.h"
#include "platform/d3d/RasterThreads.h"
#include "platform/d3d/VertexPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

namespace mirabu::d3d {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The new object gets its reference before the old one loses its own. Assigning a slot the object
// it already holds would otherwise destroy that object when the slot's reference is the last one.
// Either side may be null.
template <class T>
void Assign(T*& slot, T* value) {
    if (value != nullptr) {
        value->AddRef();
    }
    if (slot != nullptr) {
        slot->Release();
    }
    slot = value;
}

// Assign for an object the device's state binds: its slot is read before the lock by the set
// that binds it (see LoadStateValue).
template <class T> void Bind(T*& slot, T* value) {
    if (value != nullptr) {
        value->AddRef();
    }
    if (slot != nullptr) {
        slot->Release();
    }
    StoreStateValue(slot, value);
}

// Right and bottom are exclusive, so they may equal the surface's size. Empty and inverted
// rectangles are refused, and nothing is clipped.
bool ValidRect(const RECT& r, UINT w, UINT h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(w) && r.bottom <= static_cast<LONG>(h);
}

// The bytes charged against the video memory budget, with each row rounded up to 16 bytes. A
// surface of 5 by 3 pixels at 4 bytes has rows of 20 bytes counted as 32, so 96 in all.
UINT64 SurfaceBytes(UINT w, UINT h, D3DFORMAT f) {
    return static_cast<UINT64>((w * BytesPerPixel(f) + 15u) & ~15u) * h;
}
} // namespace

// The state is made for a 1 by 1 target here and made again at the real size by CreateSwapChain,
// which Init calls. An unknown adapter gives a budget of 0 bytes, so ReserveVideo then refuses
// every request above zero.
CSoftDevice::CSoftDevice(CSoftDirect3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags)
    : m_d3d(d3d), m_adapter(adapter), m_type(type), m_focus(focus), m_flags(flags) {
    m_d3d->AddRef();
    m_d3d->GetDeviceCaps(adapter, type, &m_caps);
    const SSoftAdapterDesc* a = m_d3d->Adapter(adapter);
    m_videoTotal = a != nullptr ? a->videoMemoryBytes : 0;
    SetDefaultState(m_state, false, 1, 1);
}

// Kept draws are finished first, while the targets, textures and depth buffers they use are still
// held. The bindings and the state's objects are let go next, then the resources still alive are
// cut loose from the device. The Direct3D object goes last, matching the reference the constructor
// took.
CSoftDevice::~CSoftDevice() {
    DrawQueued();
    ReleaseBindings();
    ReleaseState(m_state);
    std::set<CSoftResource*> left;
    {
        // The set is swapped out so that the loop below walks a private copy. An Unregister that
        // comes in meanwhile finds its resource missing from m_resources and changes neither the
        // walk nor the counts.
        Lock lock(m_mutex);
        left.swap(m_resources);
    }
    for (CSoftResource* r : left) {
        r->DetachDevice();
    }
    m_d3d->Release();
}

// Draws everything kept so far and then lets go of the surfaces those draws used. Whatever is
// about to change the bound target or read pixels that kept draws write has to come through here
// first.
void CSoftDevice::DrawQueued() {
    Lock lock(m_mutex);
    // The list of surfaces is tested as well as the queue, because Present and StretchRect can
    // have the queue drawn by other means and then call this to have the surfaces let go.
    if (m_queue.Empty() && m_queuedSurfaces.empty()) {
        return;
    }
    m_queue.Run();
    std::vector<CSoftSurface*> used;
    // The list is emptied before any surface is released, so that a nested call finds nothing left
    // to do.
    used.swap(m_queuedSurfaces);
    // All marks are cleared before the first reference is dropped, since a Release may destroy its
    // surface. Each surface is in the list once, because MarkQueued answers true when it is first
    // marked, and so has one reference to give back.
    for (CSoftSurface* s : used) {
        s->ClearQueued();
    }
    for (CSoftSurface* s : used) {
        s->Release();
    }
}

// The back buffer is usually the render target too, and the automatic depth buffer the bound one.
// Each slot holds a reference of its own, so all four are released separately.
void CSoftDevice::ReleaseBindings() {
    CSoftSurface* none = nullptr;
    Assign(m_renderTarget, none);
    Assign(m_depth, none);
    Assign(m_backBuffer, none);
    Assign(m_autoDepth, none);
}

HRESULT CSoftDevice::QueryInterface(const GUID& riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IDirect3DDevice9)) {
        AddRef();
        *object = static_cast<IDirect3DDevice9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSoftDevice::Release() {
    // The count is kept in a local because no member may be read once the object has deleted
    // itself.
    const ULONG n = --m_ref;
    if (n == 0) {
        delete this;
    }
    return n;
}

// Counted resources are the ones that make Reset fail while they live.
void CSoftDevice::Register(CSoftResource* r, bool counted) {
    Lock lock(m_mutex);
    m_resources.insert(r);
    if (counted) {
        ++m_defaultPoolResources;
    }
}

void CSoftDevice::Unregister(CSoftResource* r, bool counted, UINT64 bytes) {
    Lock lock(m_mutex);
    // A resource that is no longer in the set has been accounted for already, or the destructor
    // has emptied the set. Returning here keeps the counters from being lowered twice.
    if (m_resources.erase(r) == 0) {
        return;
    }
    if (counted && m_defaultPoolResources > 0) {
        --m_defaultPoolResources;
    }
    // Taking away at most what is in use keeps the unsigned total from wrapping below zero.
    m_videoUsed -= std::min(m_videoUsed, bytes);
}

// Takes the whole amount or nothing. A request that fills the budget exactly is accepted: with 200
// MB of 256 MB in use, 56 MB passes and one byte more does not.
bool CSoftDevice::ReserveVideo(UINT64 bytes) {
    Lock lock(m_mutex);
    if (m_videoUsed + bytes > m_videoTotal) {
        return false;
    }
    m_videoUsed += bytes;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Creation, reset, presentation

HRESULT CSoftDevice::ValidateParams(D3DPRESENT_PARAMETERS* p) const {
    // Defaults are written into `p` while it is being checked, so a refused call may leave it
    // partly filled in. Reset validates a copy for that reason. The flow is the general limits
    // first, then windowed or full-screen rules, then the size limit on the completed values.
    const SSoftAdapterDesc* a = m_d3d->Adapter(m_adapter);
    if (p->BackBufferCount > 3 || p->SwapEffect < D3DSWAPEFFECT_DISCARD || p->SwapEffect > D3DSWAPEFFECT_COPY) {
        return D3DERR_INVALIDCALL;
    }
    const UINT pi = p->PresentationInterval;
    if (pi != D3DPRESENT_INTERVAL_DEFAULT && pi != D3DPRESENT_INTERVAL_ONE && pi != D3DPRESENT_INTERVAL_IMMEDIATE) {
        return D3DERR_INVALIDCALL;
    }
    // The two 16-bit formats are the whole choice of depth buffers here. Clear relies on it when
    // it refuses stencil clears and writes depth as uint16_t.
    if (p->EnableAutoDepthStencil && p->AutoDepthStencilFormat != D3DFMT_D16 &&
        p->AutoDepthStencilFormat != D3DFMT_D16_LOCKABLE) {
        return D3DERR_NOTAVAILABLE;
    }
    if (FAILED(m_d3d->CheckDeviceMultiSampleType(m_adapter, m_type, D3DFMT_X8R8G8B8, p->Windowed,
                                                 p->MultiSampleType, nullptr))) {
        return D3DERR_INVALIDCALL;
    }
    if (p->Windowed) {
        if (p->BackBufferFormat == D3DFMT_UNKNOWN) {
            p->BackBufferFormat = a->desktop.Format;
        }
        // Each side is filled in by itself, so 1024 by 0 becomes 1024 by 600.
        if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0) {
            // No window to measure: the size of the game's screen.
            p->BackBufferWidth = p->BackBufferWidth == 0 ? 800 : p->BackBufferWidth;
            p->BackBufferHeight = p->BackBufferHeight == 0 ? 600 : p->BackBufferHeight;
        }
        if (FAILED(m_d3d->CheckDeviceType(m_adapter, m_type, a->desktop.Format, p->BackBufferFormat, TRUE))) {
            return D3DERR_NOTAVAILABLE;
        }
    } else {
        // Display modes are listed without alpha, so a back buffer format with alpha is looked up
        // as its X twin. A8R8G8B8 at 800 by 600 therefore matches an X8R8G8B8 mode of that size.
        D3DFORMAT display = p->BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : p->BackBufferFormat;
        if (display == D3DFMT_A1R5G5B5) {
            display = D3DFMT_X1R5G5B5;
        }
        if (!m_d3d->HasMode(m_adapter, p->BackBufferWidth, p->BackBufferHeight, display)) {
            return D3DERR_NOTAVAILABLE;
        }
    }
    // Tested after the defaults are in place, so that one check covers windowed and full-screen
    // sizes alike.
    if (p->BackBufferWidth > 8192 || p->BackBufferHeight > 8192) {
        return D3DERR_INVALIDCALL;
    }
    if (p->BackBufferCount == 0) {
        p->BackBufferCount = 1;
    }
    return D3D_OK;
}

// Replaces the back buffer, the automatic depth buffer and the whole device state. The old
// surfaces are let go before the new ones are made, so a failure does not bring them back: the
// slots that could not be filled stay null, and Reset then marks the device lost. The parameters
// must have been through ValidateParams.
HRESULT CSoftDevice::CreateSwapChain(const D3DPRESENT_PARAMETERS& p) {
    ReleaseBindings();
    D3DSURFACE_DESC bd = {p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                          p.MultiSampleType, p.MultiSampleQuality, p.BackBufferWidth, p.BackBufferHeight};
    auto* back = new CSoftSurface(this, bd, (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, true, nullptr, 0);
    if (!back->Init()) {
        back->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // The reference that came with the new surface moves into m_backBuffer. Assign adds a second
    // one for the render target slot, and the depth buffer below is handled the same way.
    m_backBuffer = back;
    Assign(m_renderTarget, m_backBuffer);
    if (p.EnableAutoDepthStencil) {
        D3DSURFACE_DESC dd = {p.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                              p.MultiSampleType, p.MultiSampleQuality, p.BackBufferWidth, p.BackBufferHeight};
        auto* depth = new CSoftSurface(this, dd, p.AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE, true, nullptr, 0);
        if (!depth->Init()) {
            depth->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        m_autoDepth = depth;
        Assign(m_depth, m_autoDepth);
    }
    // The objects bound by the old state have to be released before the defaults overwrite their
    // slots, or their references would be lost.
    ReleaseState(m_state);
    SDeviceState fresh;
    SetDefaultState(fresh, p.EnableAutoDepthStencil != FALSE, p.BackBufferWidth, p.BackBufferHeight);
    AssignState(m_state, fresh);
    // A scene left open before a Reset is forgotten, and a new BeginScene is needed before the
    // next draw.
    m_inScene = false;
    return D3D_OK;
}

// The parameters are validated in place, so the caller sees the defaults that were filled in.
// m_params keeps the same completed values for Present and GetDisplayMode.
HRESULT CSoftDevice::Init(D3DPRESENT_PARAMETERS* params) {
    Lock lock(m_mutex);
    const HRESULT hr = ValidateParams(params);
    if (FAILED(hr)) {
        return hr;
    }
    m_params = *params;
    return CreateSwapChain(m_params);
}

HRESULT CSoftDevice::TestCooperativeLevel() {
    Lock lock(m_mutex);
    // An injected answer comes first and leaves the countdown of lost answers as it was.
    const HRESULT fault = TakeFault(D3DFaults().testCooperativeLevel);
    if (fault != S_OK) {
        return fault;
    }
    if (!m_lost) {
        return D3D_OK;
    }
    // Each call uses up one lost answer. After Lose(2), two calls answer D3DERR_DEVICELOST, and
    // later ones answer D3DERR_DEVICENOTRESET until a Reset succeeds.
    if (m_lostAnswers > 0) {
        --m_lostAnswers;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

void CSoftDevice::Lose(UINT lostAnswers) {
    Lock lock(m_mutex);
    m_lost = true;
    m_lostAnswers = lostAnswers;
}

HRESULT CSoftDevice::Reset(D3DPRESENT_PARAMETERS* params) {
    Lock lock(m_mutex);
    // The queue's references can keep alive a surface the application has already released, and
    // such a surface could still count as a default-pool resource below. Drawing the queue now
    // drops those references before the count is tested.
    DrawQueued();
    HRESULT hr = params == nullptr ? D3DERR_INVALIDCALL : TakeFault(D3DFaults().reset);
    // Each step runs while hr is still a success, so the first failure decides the answer and the
    // swap chain is left alone when a check before it fails.
    if (SUCCEEDED(hr) && m_lost && m_lostAnswers > 0) {
        hr = D3DERR_DEVICELOST;
    }
    if (SUCCEEDED(hr) && m_defaultPoolResources > 0) {
        hr = D3DERR_INVALIDCALL; // default-pool resources and state blocks must be released first
    }
    // Validation works on a copy, so the caller's structure changes when the reset has succeeded
    // and not before.
    D3DPRESENT_PARAMETERS p = params != nullptr ? *params : D3DPRESENT_PARAMETERS{};
    if (SUCCEEDED(hr)) {
        hr = ValidateParams(&p);
    }
    if (SUCCEEDED(hr)) {
        hr = CreateSwapChain(p);
    }
    if (FAILED(hr)) {
        // A failed reset leaves the device waiting for another reset.
        if (!m_lost) {
            // With no lost answers left, TestCooperativeLevel goes straight to
            // D3DERR_DEVICENOTRESET. A device that was lost already keeps its own countdown.
            m_lost = true;
            m_lostAnswers = 0;
        }
        if (m_recorder != nullptr) {
            SD3DCall c;
            c.call = ED3DCall::Reset;
            c.result = hr;
            Record(std::move(c));
        }
        return hr;
    }
    *params = p;
    m_params = p;
    m_lost = false;
    m_lostAnswers = 0;
    SD3DCall c;
    c.call = ED3DCall::Reset;
    Record(std::move(c));
    return D3D_OK;
}

// Shows the back buffer in one of three ways: its plane is lent to the window, its 32-bit pixels
// are handed over together with any draws still kept for it, or another format is converted to
// ARGB first. The source and destination rectangles and the dirty region are ignored, so it is the
// whole frame each time. The call is recorded with its result, even when it failed.
HRESULT CSoftDevice::Present(const RECT*, const RECT*, HWND destOverride, const RGNDATA*) {
    Lock lock(m_mutex);
    HRESULT hr = TakeFault(D3DFaults().present);
    if (SUCCEEDED(hr) && m_lost) {
        hr = D3DERR_DEVICELOST;
    }
    if (SUCCEEDED(hr) && m_backBuffer != nullptr && PresentLent(destOverride)) {
        // The window keeps the back buffer's plane itself.
    } else if (SUCCEEDED(hr) && m_backBuffer != nullptr) {
        // Draws kept into the back buffer are drawn together with the window's copy of it.
        CDrawQueue* pending = nullptr;
        // The queue belongs to the back buffer when its colour buffer is the same object. Draws
        // kept for another target stay in the queue.
        if (!m_queue.Empty() && m_queue.Color() == &m_backBuffer->PixelsForQueue()) {
            pending = &m_queue;
        }
        const CPixelBuffer& bb =
            pending != nullptr ? m_backBuffer->PixelsForQueue() : m_backBuffer->Pixels();
        const int w = static_cast<int>(bb.Width()), h = static_cast<int>(bb.Height());
        HWND target = destOverride != nullptr          ? destOverride
                      : m_params.hDeviceWindow != nullptr ? m_params.hDeviceWindow
                                                          : m_focus;
        // The default interval waits for the vertical blank as well; D3DPRESENT_INTERVAL_IMMEDIATE
        // is what turns the wait off.
        const bool vsync = m_params.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
        if (bb.Format() == D3DFMT_X8R8G8B8 || bb.Format() == D3DFMT_A8R8G8B8) {
            HandOffFrame(target, reinterpret_cast<const uint32_t*>(bb.Bits()), w, h,
                         static_cast<int>(bb.Pitch()), vsync, pending);
            if (pending != nullptr) {
                DrawQueued(); // the surfaces the draws used are let go
            }
        } else {
            // This path reads the pixels itself, so the kept draws must be in them before the
            // first UnpackRow. HandOffFrame gets no queue here for the same reason.
            if (pending != nullptr) {
                DrawQueued();
            }
            // The converted rows are packed without padding, hence the pitch of w * 4 bytes below.
            // The buffer is a member so that its storage serves later frames.
            m_presentBuffer.resize(static_cast<size_t>(w) * h);
            for (int y = 0; y < h; ++y) {
                UnpackRow(bb.Format(), bb.Row(static_cast<UINT>(y)), m_presentBuffer.data() + static_cast<size_t>(y) * w, w);
            }
            HandOffFrame(target, m_presentBuffer.data(), w, h, w * 4, vsync);
        }
    }
    SD3DCall c;
    c.call = ED3DCall::Present;
    c.result = hr;
    Record(std::move(c));
    return hr;
}

// Answers false, with nothing handed over, when there is no window to show the frame in, when the
// format is not one of the two 32-bit ones, or when LendPixels gives no plane. Present then copies
// or converts instead. The window is chosen in the same order as there: the override, the device
// window, then the focus window.
bool CSoftDevice::PresentLent(HWND destOverride) {
    const HWND target = destOverride != nullptr          ? destOverride
                        : m_params.hDeviceWindow != nullptr ? m_params.hDeviceWindow
                                                            : m_focus;
    const D3DFORMAT format = m_backBuffer->Desc().Format;
    // The draws still kept are drawn first (LendPixels): with several drawing threads the window's
    // copy would be made in their bands, but that is still the whole frame read and written again.
    if (target == nullptr || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8)) {
        return false;
    }
    const std::shared_ptr<const CPixelBuffer> lent = m_backBuffer->LendPixels();
    if (lent == nullptr) {
        return false;
    }
    const bool vsync = m_params.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    // The shared pointer handed over points at the pixels but shares ownership with `lent`. The
    // plane therefore stays alive for as long as its receiver keeps the pointer.
    HandOffKeptFrame(
        target,
        std::shared_ptr<const uint32_t>(lent, reinterpret_cast<const uint32_t*>(lent->Bits())),
        static_cast<int>(lent->Width()), static_cast<int>(lent->Height()),
        static_cast<int>(lent->Pitch()), vsync);
    m_backBuffer->ReclaimLent();
    return true;
}

// The answer is rounded down to whole megabytes and capped to what a UINT holds. With one byte in
// use of 256 MB it is 255 MB.
UINT CSoftDevice::GetAvailableTextureMem() {
    Lock lock(m_mutex);
    const UINT64 left = m_videoTotal - std::min(m_videoTotal, m_videoUsed);
    const UINT64 mb = 1024 * 1024;
    return static_cast<UINT>(std::min<UINT64>((left / mb) * mb, 0xFFFFFFFFu));
}

HRESULT CSoftDevice::GetDirect3D(IDirect3D9** d3d) {
    if (d3d == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // The pointer handed out carries a reference that the caller must release.
    m_d3d->AddRef();
    *d3d = m_d3d;
    return D3D_OK;
}

HRESULT CSoftDevice::GetDeviceCaps(D3DCAPS9* caps) {
    if (caps == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *caps = m_caps;
    return D3D_OK;
}

// A windowed device reports the desktop's mode. A full-screen one reports its own size at 60 Hz,
// with an alpha back buffer format given as its X twin, since a display format has no alpha.
HRESULT CSoftDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (swapChain != 0 || mode == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    Lock lock(m_mutex);
    if (m_params.Windowed) {
        return m_d3d->GetAdapterDisplayMode(m_adapter, mode);
    }
    *mode = {m_params.BackBufferWidth, m_params.BackBufferHeight, 60,
             m_params.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : m_params.BackBufferFormat};
    return D3D_OK;
}

HRESULT CSoftDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
    if (p == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *p = {m_adapter, m_type, m_focus, m_flags};
    return D3D_OK;
}

HRESULT CSoftDevice::SetDialogBoxMode(BOOL enable) {
    Lock lock(m_mutex);
    // Dialogs over a full-screen device need a lockable back buffer.
    if (enable && !m_params.Windowed && !(m_params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)) {
        return D3DERR_INVALIDCALL;
    }
    m_dialogBoxMode = enable;
    return D3D_OK;
}

// One swap chain with one reachable back buffer is offered. Any index but 0 is refused, even
// though ValidateParams accepts a count of up to 3.
HRESULT CSoftDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
    Lock lock(m_mutex);
    if (out == nullptr || swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO || m_backBuffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return D3D_OK;
}

HRESULT CSoftDevice::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) {
    if (swapChain != 0 || status == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *status = {FALSE, 0};
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Resources

HRESULT CSoftDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared) {
    // Shared handles are not offered. Once the arguments pass this test *out is null, and it stays
    // null on every later failure.
    if (out == nullptr || shared != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    if (width == 0 || height == 0 || width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight ||
        pool > D3DPOOL_SCRATCH || (usage & D3DUSAGE_DEPTHSTENCIL)) {
        return D3DERR_INVALIDCALL;
    }
    // Render targets and dynamic textures are tied to the default pool.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) && pool != D3DPOOL_DEFAULT) {
        return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH)) {
        return D3DERR_INVALIDCALL;
    }
    if (FAILED(m_d3d->CheckDeviceFormat(m_adapter, m_type, D3DFMT_X8R8G8B8, usage & D3DUSAGE_RENDERTARGET,
                                        D3DRTYPE_TEXTURE, format))) {
        return D3DERR_INVALIDCALL;
    }
    // Counts the levels of a complete chain down to 1 by 1. For 8 by 2 the sizes are 8x2, 4x1, 2x1
    // and 1x1, so `full` is 4. A request for more levels is refused, while 0 levels passes and
    // stands for the complete chain.
    UINT full = 1;
    for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
        ++full;
    }
    if (levels > full) {
        return D3DERR_INVALIDCALL;
    }
    // Injected failures are taken after the argument checks, so a call that is invalid anyway does
    // not use one up.
    const HRESULT fault = TakeFault(D3DFaults().createTexture);
    if (FAILED(fault)) {
        return fault;
    }
    UINT64 bytes = 0;
    if (pool == D3DPOOL_DEFAULT) {
        // A texture that makes its own sub-levels is charged for the complete chain, whatever
        // number of levels was asked for. A 4 by 4 texture at 4 bytes a pixel costs 64 + 32 + 16 =
        // 112 bytes, as the narrow rows are rounded up to 16 bytes.
        const UINT n = (levels == 0 || (usage & D3DUSAGE_AUTOGENMIPMAP)) ? full : levels;
        for (UINT i = 0, w = width, h = height; i < n; ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
            bytes += SurfaceBytes(w, h, format);
        }
        if (!ReserveVideo(bytes)) {
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    auto* t = new CSoftTexture(this, width, height, levels, usage, format, pool, bytes);
    if (!t->Init()) {
        t->Release();
        return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    // A negative value means that no byte was injected. Otherwise every level held internally is
    // filled, not just those the application can see.
    const int fill = TakeNewTextureByte();
    if (fill >= 0) {
        for (UINT i = 0; i < t->InternalLevels(); ++i) {
            CPixelBuffer& pixels = t->LevelSurface(i)->Pixels();
            std::memset(pixels.Bits(), fill, pixels.SizeBytes());
        }
    }
    *out = t;
    return D3D_OK;
}

HRESULT CSoftDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                        IDirect3DVertexBuffer9** out, HANDLE* shared) {
    if (out == nullptr || shared != nullptr || length == 0 || pool > D3DPOOL_SCRATCH) {
        return D3DERR_INVALIDCALL;
    }
    // With a position in the FVF the buffer must hold at least one whole vertex.
    SFvfLayout l;
    // A buffer that holds one attribute of a declaration names it without a position.
    if ((fvf & D3DFVF_POSITION_MASK) != 0 && (!ParseFvf(fvf, &l) || length < l.size)) {
        return D3DERR_INVALIDCALL;
    }
    *out = new CSoftVertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT CSoftDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DIndexBuffer9** out, HANDLE* shared) {
    if (out == nullptr || shared != nullptr || length == 0 || pool > D3DPOOL_SCRATCH ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
        return D3DERR_INVALIDCALL;
    }
    *out = new CSoftIndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

// The common end of the three surface creators, which have checked the size, format and pool
// before. Memory is reserved for the default pool alone, and an injected fault is answered before
// anything is reserved.
HRESULT CSoftDevice::CreateSurfaceObject(const D3DSURFACE_DESC& desc, bool lockable, IDirect3DSurface9** out) {
    const HRESULT fault = TakeFault(D3DFaults().createSurface);
    if (FAILED(fault)) {
        return fault;
    }
    UINT64 bytes = 0;
    if (desc.Pool == D3DPOOL_DEFAULT) {
        bytes = SurfaceBytes(desc.Width, desc.Height, desc.Format);
        if (!ReserveVideo(bytes)) {
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    auto* s = new CSoftSurface(this, desc, lockable, false, nullptr, 0);
    if (!s->Init()) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    s->SetVideoBytes(bytes);
    *out = s;
    return D3D_OK;
}

HRESULT CSoftDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                        DWORD quality, BOOL lockable, IDirect3DSurface9** out, HANDLE* shared) {
    if (out == nullptr || shared != nullptr || width == 0 || height == 0 || width > 8192 || height > 8192) {
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    if (FAILED(m_d3d->CheckDeviceFormat(m_adapter, m_type, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                        D3DRTYPE_SURFACE, format)) ||
        FAILED(m_d3d->CheckDeviceMultiSampleType(m_adapter, m_type, format, TRUE, ms, nullptr))) {
        return D3DERR_INVALIDCALL;
    }
    // Multisampled targets cannot be locked.
    const D3DSURFACE_DESC d = {format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, ms, quality, width, height};
    return CreateSurfaceObject(d, lockable && ms == D3DMULTISAMPLE_NONE, out);
}

HRESULT CSoftDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                               DWORD quality, BOOL, IDirect3DSurface9** out, HANDLE* shared) {
    // The unnamed BOOL, the discard flag, has no effect. Locking is granted by the format:
    // D3DFMT_D16_LOCKABLE surfaces can be locked, plain D16 ones cannot.
    if (out == nullptr || shared != nullptr || width == 0 || height == 0 || width > 8192 || height > 8192) {
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    if ((format != D3DFMT_D16 && format != D3DFMT_D16_LOCKABLE) ||
        FAILED(m_d3d->CheckDeviceMultiSampleType(m_adapter, m_type, format, TRUE, ms, nullptr))) {
        return D3DERR_INVALIDCALL;
    }
    const D3DSURFACE_DESC d = {format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, ms, quality, width, height};
    return CreateSurfaceObject(d, format == D3DFMT_D16_LOCKABLE, out);
}

HRESULT CSoftDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                 IDirect3DSurface9** out, HANDLE* shared) {
    // The managed pool is refused for plain surfaces. Those that pass can be locked in each
    // remaining pool.
    if (out == nullptr || shared != nullptr || width == 0 || height == 0 || width > 8192 || height > 8192 ||
        pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) {
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    if (!IsColorFormat(format)) {
        return D3DERR_INVALIDCALL;
    }
    const D3DSURFACE_DESC d = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    return CreateSurfaceObject(d, true, out);
}

// Copies from system memory into the default pool without converting or scaling, so both surfaces
// need the same format. Depth surfaces and locked surfaces are refused.
HRESULT CSoftDevice::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                   const POINT* destPoint) {
    Lock lock(m_mutex);
    if (source == nullptr || dest == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    CSoftSurface* s = CSoftSurface::From(source);
    CSoftSurface* d = CSoftSurface::From(dest);
    if (s->Desc().Pool != D3DPOOL_SYSTEMMEM || d->Desc().Pool != D3DPOOL_DEFAULT || s->Desc().Format != d->Desc().Format ||
        s->IsDepth() || d->IsDepth() || s->IsLocked() || d->IsLocked()) {
        return D3DERR_INVALIDCALL;
    }
    RECT r = {0, 0, static_cast<LONG>(s->Desc().Width), static_cast<LONG>(s->Desc().Height)};
    if (sourceRect != nullptr) {
        if (!ValidRect(*sourceRect, s->Desc().Width, s->Desc().Height)) {
            return D3DERR_INVALIDCALL;
        }
        r = *sourceRect;
    }
    const POINT p = destPoint != nullptr ? *destPoint : POINT{0, 0};
    // The destination takes its size from the source rectangle and must fit as a whole, since
    // nothing is clipped. A source of 64 by 32 pixels placed at (10, 5) needs the rectangle from
    // (10, 5) to (74, 37).
    const RECT dr = {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
    if (!ValidRect(dr, d->Desc().Width, d->Desc().Height)) {
        return D3DERR_INVALIDCALL;
    }
    CopyRect(s->Pixels(), r, d->Pixels(), p.x, p.y);
    d->MarkDrawn();
    return D3D_OK;
}

HRESULT CSoftDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
    Lock lock(m_mutex);
    // The result is carried along in hr instead of being returned early, so that a refused update
    // is recorded too.
    HRESULT hr = D3D_OK;
    // The types are tested before CSoftTexture::From is applied, because that conversion is meant
    // for two-dimensional textures.
    if (source == nullptr || dest == nullptr || source->GetType() != D3DRTYPE_TEXTURE || dest->GetType() != D3DRTYPE_TEXTURE) {
        hr = D3DERR_INVALIDCALL;
    }
    CSoftTexture* s = SUCCEEDED(hr) ? CSoftTexture::From(source) : nullptr;
    CSoftTexture* d = SUCCEEDED(hr) ? CSoftTexture::From(dest) : nullptr;
    if (SUCCEEDED(hr)) {
        const D3DSURFACE_DESC& sd = s->LevelSurface(0)->Desc();
        const D3DSURFACE_DESC& dd = d->LevelSurface(0)->Desc();
        // Level 0 must match in format and size. The destination may have fewer levels than the
        // source, and one that generates its own levels is not held to the source's count at all.
        if (s->Pool() != D3DPOOL_SYSTEMMEM || d->Pool() != D3DPOOL_DEFAULT || sd.Format != dd.Format ||
            sd.Width != dd.Width || sd.Height != dd.Height || s->AnyLevelLocked() || d->AnyLevelLocked() ||
            (!d->AutoGen() && d->GetLevelCount() > s->GetLevelCount())) {
            hr = D3DERR_INVALIDCALL;
        }
    }
    if (SUCCEEDED(hr)) {
        // Level 0 is copied within the source's dirty rectangle. An empty rectangle copies
        // nothing, and the call still succeeds.
        const RECT dirty = s->TakeDirty();
        if (dirty.left < dirty.right && dirty.top < dirty.bottom) {
            CopyRect(s->LevelSurface(0)->Pixels(), dirty, d->LevelSurface(0)->Pixels(), dirty.left, dirty.top);
            // Sub-levels are either generated from the new level 0 or copied whole. The dirty
            // rectangle is not scaled down for them.
            if (d->AutoGen()) {
                d->GenerateMipSubLevels();
            } else {
                for (UINT i = 1; i < d->GetLevelCount(); ++i) {
                    const CPixelBuffer& sp = s->LevelSurface(i)->Pixels();
                    CopyRect(sp, {0, 0, static_cast<LONG>(sp.Width()), static_cast<LONG>(sp.Height())},
                             d->LevelSurface(i)->Pixels(), 0, 0);
                }
            }
        }
    }
    SD3DCall c;
    c.call = ED3DCall::UpdateTexture;
    c.object = source;
    c.object2 = dest;
    c.result = hr;
    Record(std::move(c));
    return hr;
}

// Reads a whole render target back into a system memory surface of the same size and format. There
// is no scaling or conversion, and multisampled targets are refused.
HRESULT CSoftDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
    Lock lock(m_mutex);
    if (renderTarget == nullptr || dest == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    CSoftSurface* s = CSoftSurface::From(renderTarget);
    CSoftSurface* d = CSoftSurface::From(dest);
    if (!s->IsRenderTarget() || d->Desc().Pool != D3DPOOL_SYSTEMMEM || s->Desc().Format != d->Desc().Format ||
        s->Desc().Width != d->Desc().Width || s->Desc().Height != d->Desc().Height ||
        s->Desc().MultiSampleType != D3DMULTISAMPLE_NONE) {
        return D3DERR_INVALIDCALL;
    }
    CopyRect(s->Pixels(), {0, 0, static_cast<LONG>(s->Desc().Width), static_cast<LONG>(s->Desc().Height)}, d->Pixels(), 0, 0);
    return D3D_OK;
}

// Validates in one pass, then copies by one of two routes: inside the bands of draws still kept
// for the source, or in row bands of its own. A refused call falls through to the recording at the
// end, as in UpdateTexture. A surface cannot be copied onto itself.
HRESULT CSoftDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                 const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    Lock lock(m_mutex);
    HRESULT hr = D3D_OK;
    CSoftSurface* s = source != nullptr ? CSoftSurface::From(source) : nullptr;
    CSoftSurface* d = dest != nullptr ? CSoftSurface::From(dest) : nullptr;
    RECT sr = {}, dr = {};
    if (s == nullptr || d == nullptr || s == d || filter > D3DTEXF_LINEAR) {
        hr = D3DERR_INVALIDCALL;
    }
    if (SUCCEEDED(hr)) {
        const D3DSURFACE_DESC& sd = s->Desc();
        const D3DSURFACE_DESC& dd = d->Desc();
        sr = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
        dr = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dd.Width), static_cast<LONG>(dd.Height)};
        const bool stretch = (sr.right - sr.left) != (dr.right - dr.left) || (sr.bottom - sr.top) != (dr.bottom - dr.top);
        // Both in the default pool; the destination a render target (or a plain surface when
        // the source is one too); textures as sources only with the cap; depth surfaces only whole
        // and unfiltered.
        const bool srcTexture = s->Container() != nullptr;
        // A plain source is neither a texture level, nor a render target, nor a depth surface.
        const bool srcPlain = !srcTexture && !s->IsRenderTarget() && !s->IsDepth();
        if (sd.Pool != D3DPOOL_DEFAULT || dd.Pool != D3DPOOL_DEFAULT || !ValidRect(sr, sd.Width, sd.Height) ||
            !ValidRect(dr, dd.Width, dd.Height) || s->IsLocked() || d->IsLocked()) {
            hr = D3DERR_INVALIDCALL;
        } else if (s->IsDepth() || d->IsDepth()) {
            // Depth copies need two depth surfaces of equal size and format, no rectangles and no
            // filter, and they are refused inside a scene.
            if (!(s->IsDepth() && d->IsDepth()) || sourceRect || destRect || filter != D3DTEXF_NONE ||
                sd.Width != dd.Width || sd.Height != dd.Height || sd.Format != dd.Format || m_inScene) {
                hr = D3DERR_INVALIDCALL;
            }
        } else if (!d->IsRenderTarget() && !(srcPlain && !stretch)) {
            // A destination that is not a render target accepts just a same-size copy from a plain
            // surface.
            hr = D3DERR_INVALIDCALL;
        } else if (srcTexture && !s->IsRenderTarget() && !(m_caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES)) {
            hr = D3DERR_INVALIDCALL;
        } else if (sd.Format != dd.Format &&
                   FAILED(m_d3d->CheckDeviceFormatConversion(m_adapter, m_type, sd.Format, dd.Format))) {
            hr = D3DERR_INVALIDCALL;
        } else if (stretch && dd.MultiSampleType != D3DMULTISAMPLE_NONE) {
            hr = D3DERR_INVALIDCALL;
        }
    }
    if (SUCCEEDED(hr)) {
        const bool linear = filter == D3DTEXF_LINEAR;
        const long sw = sr.right - sr.left, sh = sr.bottom - sr.top;
        const long dw = dr.right - dr.left, dh = dr.bottom - dr.top;
        // Rows shared between the drawing threads when there are enough: each reads about the
        // wider of the two rectangles' widths.
        const long weight = std::max(sw, dw);
        // A copy whose every row reads one source row (unfiltered, or the same size) from a
        // target with draws still kept, into a surface those draws do not use: made in the
        // draws' bands, each band copying the rows it has drawn.
        const bool oneRowEach = !linear || (sw == dw && sh == dh);
        if (oneRowEach && !s->IsDepth() && !m_queue.Empty() &&
            m_queue.Color() == &s->PixelsForQueue() && d->Queued() == 0) {
            const CPixelBuffer& from = s->PixelsForQueue();
            CPixelBuffer& to = d->Pixels();
            // The first row of the copy whose source row is at or below `row` (StretchCopyRows'
            // row choice: the source row nearest the row's centre).
            auto firstReading = [&](long row) {
                // A binary search, which works because the source row read never falls as the
                // destination row rises. For 4 source rows stretched to 8 from sr.top 0, row `mid`
                // reads (2 * mid + 1) * 4 / 16, so rows 0 to 7 read 0, 0, 1, 1, 2, 2, 3, 3. Source
                // row 2 gives 4, and row 4, past the end, gives 8. Bands [0, 2) and [2, 4) thus
                // copy rows 0 to 3 and 4 to 7, with neither a gap nor an overlap.
                long lo = 0, hi = dh;
                while (lo < hi) {
                    const long mid = (lo + hi) / 2;
                    if (sr.top + (2 * mid + 1) * sh / (2 * dh) >= row) {
                        hi = mid;
                    } else {
                        lo = mid + 1;
                    }
                }
                return lo;
            };
            // The rows given to the queue are source rows, so the cost of each is scaled by the
            // destination rows made from it. With a weight of 200 pixels and 4 source rows
            // becoming 8, a source row counts as 400 pixels. The lower limit of 1 keeps a strong
            // reduction from rounding to no cost at all.
            m_queue.RunThen(
                sr.top, sr.bottom, std::max(1L, weight * dh / sh), [&](long y0, long y1) {
                    StretchCopyRows(from, sr, to, dr, linear, firstReading(y0), firstReading(y1));
                });
            DrawQueued(); // the surfaces the draws used are let go
        } else {
            const CPixelBuffer& from = s->Pixels();
            CPixelBuffer& to = d->Pixels();
            // Here the bands are cut over the destination's rows, counted from 0 at the top of dr.
            ForRowBands(0, dh, weight, [&](long y0, long y1) {
                StretchCopyRows(from, sr, to, dr, linear, y0, y1);
            });
            // The copy writes depth values without updating the bounds kept over them, so the old
            // bounds no longer describe the buffer and have to be dropped.
            if (d->IsDepth()) {
                d->DepthBounds()->Forget();
            }
        }
        d->MarkDrawn();
    }
    SD3DCall c;
    c.call = ED3DCall::StretchRect;
    c.object = source;
    c.object2 = dest;
    // The destination's rectangle is the one recorded. hasRect tells whether the caller gave it,
    // and a call refused at the first test leaves it all zero.
    c.rect = dr;
    c.hasRect = destRect != nullptr;
    c.value = filter;
    c.result = hr;
    Record(std::move(c));
    return hr;
}

HRESULT CSoftDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    Lock lock(m_mutex);
    HRESULT hr = D3D_OK;
    CSoftSurface* s = surface != nullptr ? CSoftSurface::From(surface) : nullptr;
    RECT r = {};
    // A level of a texture can be filled when it is a render target. Depth surfaces, locked
    // surfaces and those outside the default pool are refused.
    if (s == nullptr || s->Desc().Pool != D3DPOOL_DEFAULT || s->IsDepth() || s->IsLocked() ||
        (s->Container() != nullptr && !s->IsRenderTarget())) {
        hr = D3DERR_INVALIDCALL;
    } else {
        r = rect ? *rect : RECT{0, 0, static_cast<LONG>(s->Desc().Width), static_cast<LONG>(s->Desc().Height)};
        if (!ValidRect(r, s->Desc().Width, s->Desc().Height)) {
            hr = D3DERR_INVALIDCALL;
        }
    }
    if (SUCCEEDED(hr)) {
        FillRect(s->Pixels(), r, color);
        s->MarkDrawn();
    }
    SD3DCall c;
    c.call = ED3DCall::ColorFill;
    c.object = surface;
    c.rect = r;
    c.hasRect = rect != nullptr;
    c.color = color;
    c.result = hr;
    Record(std::move(c));
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Targets and scenes

HRESULT CSoftDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* rt) {
    Lock lock(m_mutex);
    // The kept draws were made for the target bound now, so they are finished before it changes,
    // even if the new one turns out to be refused.
    DrawQueued();
    HRESULT hr = D3D_OK;
    CSoftSurface* s = rt != nullptr ? CSoftSurface::From(rt) : nullptr;
    // There is a single target slot and it cannot be emptied by this call, as null is refused.
    if (index != 0 || s == nullptr || !s->IsRenderTarget()) {
        hr = D3DERR_INVALIDCALL;
    } else {
        Assign(m_renderTarget, s);
        // A new target resets the viewport and the scissor rectangle to its size.
        const UINT w = s->Desc().Width, h = s->Desc().Height;
        // This happens even when the surface set is the one already bound, so a viewport has to be
        // set after the target.
        m_state.viewport = {0, 0, w, h, 0.0f, 1.0f};
        m_state.scissor = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    }
    SD3DCall c;
    c.call = ED3DCall::SetRenderTarget;
    c.index = index;
    c.object = rt;
    c.result = hr;
    Record(std::move(c));
    return hr;
}

HRESULT CSoftDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** rt) {
    Lock lock(m_mutex);
    if (rt == nullptr || index != 0) {
        return D3DERR_INVALIDCALL;
    }
    *rt = m_renderTarget;
    if (m_renderTarget == nullptr) {
        return D3DERR_NOTFOUND;
    }
    m_renderTarget->AddRef();
    return D3D_OK;
}

HRESULT CSoftDevice::SetDepthStencilSurface(IDirect3DSurface9* ds) {
    Lock lock(m_mutex);
    // Kept draws may write the depth buffer bound now, so they are finished first, as in
    // SetRenderTarget.
    DrawQueued();
    HRESULT hr = D3D_OK;
    CSoftSurface* s = ds != nullptr ? CSoftSurface::From(ds) : nullptr;
    // Null is accepted and unbinds the depth buffer. The size is not compared with the target's
    // here: DrawCommon goes without depth when the buffer is too small.
    if (s != nullptr && !s->IsDepth()) {
        hr = D3DERR_INVALIDCALL;
    } else {
        Assign(m_depth, s);
    }
    SD3DCall c;
    c.call = ED3DCall::SetDepthStencilSurface;
    c.object = ds;
    c.result = hr;
    Record(std::move(c));
    return hr;
}

HRESULT CSoftDevice::GetDepthStencilSurface(IDirect3DSurface9** ds) {
    Lock lock(m_mutex);
    if (ds == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *ds = m_depth;
    // The output has been set to null by now, which is what the caller finds along with
    // D3DERR_NOTFOUND.
    if (m_depth == nullptr) {
        return D3DERR_NOTFOUND;
    }
    m_depth->AddRef();
    return D3D_OK;
}

HRESULT CSoftDevice::BeginScene() {
    Lock lock(m_mutex);
    HRESULT hr = TakeFault(D3DFaults().beginScene);
    // Scenes do not nest. A second BeginScene fails and leaves the open scene open.
    if (SUCCEEDED(hr) && m_inScene) {
        hr = D3DERR_INVALIDCALL;
    }
    if (SUCCEEDED(hr)) {
        m_inScene = true;
    }
    SD3DCall c;
    c.call = ED3DCall::BeginScene;
    c.result = hr;
    Record(std::move(c));
    return hr;
}

HRESULT CSoftDevice::EndScene() {
    Lock lock(m_mutex);
    const HRESULT hr = m_inScene ? D3D_OK : D3DERR_INVALIDCALL;
    // Cleared even when no scene was open. Ending a scene does not run m_queue, so kept draws can
    // wait for Present or for the next call that needs their pixels.
    m_inScene = false;
    SD3DCall c;
    c.call = ED3DCall::EndScene;
    c.result = hr;
    Record(std::move(c));
    return hr;
}

// Intersects the viewport with the target and, when the scissor test is on, with the scissor
// rectangle. It answers false for an empty result, although *clip is written all the same. A
// viewport 800 wide and a scissor from 700 to 900 leave columns 700 to 799.
bool CSoftDevice::TargetRect(RECT* clip) const {
    if (m_renderTarget == nullptr) {
        return false;
    }
    const D3DVIEWPORT9& vp = m_state.viewport;
    RECT r = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
              static_cast<LONG>(vp.Y + vp.Height)};
    r.right = std::min<LONG>(r.right, static_cast<LONG>(m_renderTarget->Desc().Width));
    r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(m_renderTarget->Desc().Height));
    if (m_state.rs[D3DRS_SCISSORTESTENABLE]) {
        r.left = std::max(r.left, m_state.scissor.left);
        r.top = std::max(r.top, m_state.scissor.top);
        r.right = std::min(r.right, m_state.scissor.right);
        r.bottom = std::min(r.bottom, m_state.scissor.bottom);
    }
    *clip = r;
    return r.left < r.right && r.top < r.bottom;
}

HRESULT CSoftDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    // Colour and depth are cleared within the viewport and scissor, like a draw. Depending on the
    // case a fill is kept in the queue, put off until the pixels are needed, or made at once in
    // row bands. All of that must look to later draws as if it had been done here.
    Lock lock(m_mutex);
    HRESULT hr = D3D_OK;
    if ((count > 0 && rects == nullptr) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ||
        flags == 0) {
        hr = D3DERR_INVALIDCALL;
    } else if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && m_depth == nullptr) {
        hr = D3DERR_INVALIDCALL;
    } else if (flags & D3DCLEAR_STENCIL) {
        hr = D3DERR_INVALIDCALL; // no depth format of this device has stencil bits
    } else if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) {
        hr = D3DERR_INVALIDCALL;
    }
    (void)stencil;
    RECT area;
    // A lost device, or an area clipped to nothing, makes no pixels, but the call still succeeds
    // and is recorded.
    if (SUCCEEDED(hr) && !m_lost && TargetRect(&area)) {
        std::vector<RECT> list;
        if (count == 0 || rects == nullptr) {
            list.push_back(area);
        } else {
            // Rectangles are clipped to the area, and those left empty are dropped. The list may
            // end up empty.
            for (DWORD i = 0; i < count; ++i) {
                RECT r = {std::max(area.left, rects[i].x1), std::max(area.top, rects[i].y1),
                          std::min(area.right, rects[i].x2), std::min(area.bottom, rects[i].y2)};
                if (r.left < r.right && r.top < r.bottom) {
                    list.push_back(r);
                }
            }
        }
        // With more than one drawing thread the colour fills are kept with the draws of the
        // target (after any kept for another target are drawn), to be made in the same run of
        // bands as the draws after them.
        const bool keepFill = (flags & D3DCLEAR_TARGET) && RasterThreads() > 1;
        if (keepFill) {
            // A fill of every pixel reads none: a presented frame lent away is not brought back.
            const D3DSURFACE_DESC& cd = m_renderTarget->Desc();
            const bool whole = list.size() == 1 && list[0].left == 0 && list[0].top == 0 &&
                               list[0].right == static_cast<LONG>(cd.Width) &&
                               list[0].bottom == static_cast<LONG>(cd.Height);
            CPixelBuffer* target =
                whole ? &m_renderTarget->PixelsToFillWhole() : &m_renderTarget->PixelsForQueue();
            // The queue serves one colour target at a time, so draws kept for another are finished
            // before this fill joins it.
            if (!m_queue.Empty() && m_queue.Color() != target) {
                DrawQueued();
            }
            // The reference is taken when the surface first enters the list. DrawQueued gives back
            // exactly one for each entry.
            if (m_renderTarget->MarkQueued(CSoftSurface::kQueuedWrite)) {
                m_renderTarget->AddRef();
                m_queuedSurfaces.push_back(m_renderTarget);
            }
        }
        for (const RECT& r : list) {
            if (keepFill) {
                m_queue.AddFill(&m_renderTarget->PixelsForQueue(), r, color);
            } else if (flags & D3DCLEAR_TARGET) {
                const D3DSURFACE_DESC& cd = m_renderTarget->Desc();
                // A single rectangle that covers a whole 32-bit target can be put off. Other fills
                // are written now, shared between the threads by rows.
                if (list.size() == 1 && r.left == 0 && r.top == 0 &&
                    r.right == static_cast<LONG>(cd.Width) &&
                    r.bottom == static_cast<LONG>(cd.Height) && BytesPerPixel(cd.Format) == 4) {
                    // Made when the pixels are next used, or taken over by a draw covering them.
                    m_renderTarget->FillColorLater(color);
                } else {
                    CPixelBuffer& target = m_renderTarget->Pixels();
                    ForRowBands(r.top, r.bottom, r.right - r.left, [&](long y0, long y1) {
                        FillRect(target,
                                 {r.left, static_cast<LONG>(y0), r.right, static_cast<LONG>(y1)},
                                 color);
                    });
                }
            }
            if (flags & D3DCLEAR_ZBUFFER) {
                const D3DSURFACE_DESC& dd = m_depth->Desc();
                // The depth buffer may be smaller than the colour target, so the rectangle is cut
                // to its size. The right edge can then fall left of the left edge.
                const RECT dz = {r.left, r.top, std::min<LONG>(r.right, static_cast<LONG>(dd.Width)),
                                 std::min<LONG>(r.bottom, static_cast<LONG>(dd.Height))};
                // Depth is scaled to 16 bits and rounded: 1.0 becomes 65535, and 0.5 gives
                // 32767.5, which rounds to 32768.
                const uint16_t zv = static_cast<uint16_t>(std::lround(z * 65535.0f));
                if (dz.left == 0 && dz.top == 0 && dz.right == static_cast<LONG>(dd.Width) &&
                    dz.bottom == static_cast<LONG>(dd.Height)) {
                    // A clear of the whole depth buffer is just noted. A kept draw later passes it
                    // to the queue through TakeFill, so that the bands make it for their own rows.
                    m_depth->FillLater(zv);
                    continue;
                }
                CPixelBuffer& d = m_depth->Pixels();
                ForRowBands(dz.top, dz.bottom, dz.right - dz.left, [&](long y0, long y1) {
                    for (long y = y0; y < y1; ++y) {
                        uint16_t* row = reinterpret_cast<uint16_t*>(d.Row(static_cast<UINT>(y)));
                        // The larger of the two edges keeps the range from running backwards. With
                        // left 700 and a depth buffer 640 wide, both ends become column 700 and
                        // nothing is written.
                        std::fill(row + dz.left, row + std::max(dz.left, dz.right), zv);
                    }
                });
                // The bounds kept over the depth values must follow the rows just written, and an
                // inverted rectangle must not reach them.
                if (dz.left < dz.right) {
                    m_depth->DepthBounds()->FillRect(dz, zv);
                }
            }
        }
        if (flags & D3DCLEAR_TARGET) {
            m_renderTarget->MarkDrawn();
        }
    }
    SD3DCall c;
    c.call = ED3DCall::Clear;
    c.value = flags;
    c.color = color;
    c.z = z;
    c.index = count;
    c.result = hr;
    Record(std::move(c));
    return hr;
}

// ---------------------------------------------------------------------------------------------
// States

HRESULT CSoftDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
    Lock lock(m_mutex);
    HRESULT hr = D3D_OK;
    if (m == nullptr) {
        hr = D3DERR_INVALIDCALL;
    } else if (state == D3DTS_VIEW) {
        m_state.view = *m;
    } else if (state == D3DTS_PROJECTION) {
        m_state.projection = *m;
    } else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        m_state.texture[state - D3DTS_TEXTURE0] = *m;
    } else if (state >= D3DTS_WORLD && state < D3DTS_WORLD + 256) {
        // All 256 world matrices of the interface are accepted, but those from kWorldMatrices on
        // are not stored. GetTransform refuses the same indices, and so does MultiplyTransform,
        // which reads through it.
        if (state - D3DTS_WORLD < kWorldMatrices) {
            m_state.world[state - D3DTS_WORLD] = *m;
        }
    } else {
        hr = D3DERR_INVALIDCALL;
    }
    if (m_recorder != nullptr) { // nothing to record otherwise
        SD3DCall c;
        c.call = ED3DCall::SetTransform;
        c.index = state;
        if (m != nullptr) {
            c.matrix = *m;
        }
        c.result = hr;
        Record(std::move(c));
    }
    return hr;
}

HRESULT CSoftDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
    Lock lock(m_mutex);
    if (m == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (state == D3DTS_VIEW) {
        *m = m_state.view;
    } else if (state == D3DTS_PROJECTION) {
        *m = m_state.projection;
    } else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        *m = m_state.texture[state - D3DTS_TEXTURE0];
    } else if (state >= D3DTS_WORLD && state < D3DTS_WORLD + kWorldMatrices) {
        *m = m_state.world[state - D3DTS_WORLD];
    } else {
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT CSoftDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
    Lock lock(m_mutex);
    D3DMATRIX cur;
    if (m == nullptr || FAILED(GetTransform(state, &cur))) {
        return D3DERR_INVALIDCALL;
    }
    // The product is the given matrix times the current one. With Direct3D's row vectors, the
    // given matrix therefore acts on a vertex before the one already set. It is built in a
    // separate matrix because each element needs whole rows and columns of the inputs.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = m->m[i][0] * cur.m[0][j] + m->m[i][1] * cur.m[1][j] + m->m[i][2] * cur.m[2][j] +
                        m->m[i][3] * cur.m[3][j];
        }
    }
    // A recorder sees this as a SetTransform that carries the finished product.
    return SetTransform(state, &r);
}

HRESULT CSoftDevice::SetViewport(const D3DVIEWPORT9* vp) {
    Lock lock(m_mutex);
    HRESULT hr = D3D_OK;
    // The sums are made in 64 bits, because X 0xFFFFFFFF plus a width of 2 would wrap to 1 and
    // pass. A viewport needs a bound target to be measured against. One without width or height is
    // accepted, and TargetRect then finds nothing to draw.
    if (vp == nullptr || m_renderTarget == nullptr || vp->X + static_cast<UINT64>(vp->Width) > m_renderTarget->Desc().Width ||
        vp->Y + static_cast<UINT64>(vp->Height) > m_renderTarget->Desc().Height || !(vp->MinZ >= 0.0f && vp->MaxZ <= 1.0f)) {
        hr = D3DERR_INVALIDCALL;
    } else {
        m_state.viewport = *vp;
    }
    if (m_recorder != nullptr) { // nothing to record otherwise
        SD3DCall c;
        c.call = ED3DCall::SetViewport;
        if (vp != nullptr) {
            c.viewport = *vp;
        }
        c.result = hr;
        Record(std::move(c));
    }
    return hr;
}

HRESULT CSoftDevice::GetViewport(D3DVIEWPORT9* vp) {
    Lock lock(m_mutex);
    if (vp == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *vp = m_state.viewport;
    return D3D_OK;
}

HRESULT CSoftDevice::SetMaterial(const D3DMATERIAL9* m) {
    // A null pointer skips this shortcut and is refused under the lock.
    if (m != nullptr && !m_recording.load(std::memory_order_relaxed) &&
        SameMaterial(m_state.material, *m)) {
        return D3D_OK; // as SetRenderState
    }
    Lock lock(m_mutex);
    if (m == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    StoreMaterial(m_state.material, *m);
    if (m_recorder != nullptr) { // nothing to record otherwise
        SD3DCall c;
        c.call = ED3DCall::SetMaterial;
        Record(std::move(c));
    }
    return D3D_OK;
}

HRESULT CSoftDevice::GetMaterial(D3DMATERIAL9* m) {
    Lock lock(m_mutex);
    if (m == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *m = m_state.material;
    return D3D_OK;
}

HRESULT CSoftDevice::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (light == nullptr || index >= kLights || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) {
        return D3DERR_INVALIDCALL;
    }
    // `set` is tested before the values, because a slot not yet set must go on to be marked set
    // even if its contents happen to match. Setting a light does not enable it.
    if (!m_recording.load(std::memory_order_relaxed) && LoadStateValue(m_state.lights[index].set) &&
        SameLight(m_state.lights[index].light, *light)) {
        return D3D_OK; // as SetRenderState
    }
    Lock lock(m_mutex);
    StoreLight(m_state.lights[index].light, *light);
    StoreStateValue(m_state.lights[index].set, TRUE);
    if (m_recorder != nullptr) { // nothing to record otherwise
        SD3DCall c;
        c.call = ED3DCall::SetLight;
        c.index = index;
        Record(std::move(c));
    }
    return D3D_OK;
}

HRESULT CSoftDevice::GetLight(DWORD index, D3DLIGHT9* light) {
    Lock lock(m_mutex);
    if (light == nullptr || index >= kLights || !m_state.lights[index].set) {
        return D3DERR_INVALIDCALL;
    }
    *light = m_state.lights[index].light;
    return D3D_OK;
}

HRESULT CSoftDevice::LightEnable(DWORD index, BOOL enable) {
    if (index >= kLights) {
        return D3DERR_INVALIDCALL;
    }
    SLightSlot& s = m_state.lights[index];
    const BOOL enabled = enable ? TRUE : FALSE;
    // Both flags must match for the shortcut. Disabling a light that was not set still has to
    // create the default light below, so that GetLightEnable finds the slot afterwards.
    if (!m_recording.load(std::memory_order_relaxed) && LoadStateValue(s.set) &&
        LoadStateValue(s.enabled) == enabled) {
        return D3D_OK; // as SetRenderState
    }
    Lock lock(m_mutex);
    if (!s.set) {
        // A light enabled before it is set is the default white directional light.
        D3DLIGHT9 white;
        std::memset(&white, 0, sizeof(white));
        white.Type = D3DLIGHT_DIRECTIONAL;
        white.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        white.Direction = {0.0f, 0.0f, 1.0f};
        StoreLight(s.light, white);
        StoreStateValue(s.set, TRUE);
    }
    StoreStateValue(s.enabled, enabled);
    if (m_recorder != nullptr) { // nothing to record otherwise
        SD3DCall c;
        c.call = ED3DCall::LightEnable;
        c.index = index;
        c.value = enable;
        Record(std::move(c));
    }
    return D3D_OK;
}

HRESULT CSoftDevice::GetLightEnable(DWORD index, BOOL* enable) {
    Lock lock(m_mutex);
    if (enable == nullptr || index >= kLights || !m_state.lights[index].set) {
        return D3DERR_INVALIDCALL;
    }
    *enable = m_state.lights[index].enabled ? 128 : 0; // the documented non-zero value
    return D3D_OK;
}

HRESULT CSoftDevice::SetClipPlane(DWORD index, const float* plane) {
    Lock lock(m_mutex);
    if (plane == nullptr || index >= kClipPlanes) {
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(m_state.clipPlanes[index], plane, sizeof(float) * 4);
    return D3D_OK;
}

HRESULT CSoftDevice::GetClipPlane(DWORD index, float* plane) {
    Lock lock(m_mutex);
    if (plane == nullptr || index >= kClipPlanes) {
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(plane, m_state.clipPlanes[index], sizeof(float) * 4);
    return D3D_OK;
}

// The recorder is tested before the SD3DCall is built, which spares ordinary state changes the
// cost of a structure with vectors and a matrix.
void CSoftDevice::RecordState(ED3DCall kind, DWORD index, DWORD type, DWORD value, HRESULT hr) {
    if (m_recorder == nullptr) {
        return;
    }
    SD3DCall c;
    c.call = kind;
    c.index = index;
    c.type = type;
    c.value = value;
    c.result = hr;
    Record(std::move(c));
}

HRESULT CSoftDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // A state set to the value it holds changes nothing a draw reads: it returns before the lock
    // unless the calls are recorded (the walls of a maze set the same states mesh after mesh).
    if (state < kRenderStates && !m_recording.load(std::memory_order_relaxed) &&
        LoadStateWord(m_state.rs[state]) == value) {
        return D3D_OK;
    }
    // Reached for a new value, for a state out of range, and for every set while a recorder is
    // attached, so that repeated values appear in the recording. Refused sets are recorded with
    // their failure, which LastRenderState passes over.
    Lock lock(m_mutex);
    const HRESULT hr = state < kRenderStates ? D3D_OK : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr)) {
        StoreStateWord(m_state.rs[state], value);
    }
    RecordState(ED3DCall::SetRenderState, 0, state, value, hr);
    return hr;
}

HRESULT CSoftDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    Lock lock(m_mutex);
    if (value == nullptr || state >= kRenderStates) {
        return D3DERR_INVALIDCALL;
    }
    *value = m_state.rs[state];
    return D3D_OK;
}

HRESULT CSoftDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
    Lock lock(m_mutex);
    // Only whole-state blocks are offered.
    if (block == nullptr || type != D3DSBT_ALL) {
        return D3DERR_INVALIDCALL;
    }
    *block = new CSoftStateBlock(this, type);
    return D3D_OK;
}

// The copy gets references of its own on the bound objects, so it keeps them alive after the
// device has bound others. The holder of the copy has to release them.
void CSoftDevice::CaptureState(SDeviceState& out, D3DSTATEBLOCKTYPE) {
    Lock lock(m_mutex);
    out = m_state;
    AddRefState(out);
}

void CSoftDevice::ApplyState(const SDeviceState& in, D3DSTATEBLOCKTYPE) {
    Lock lock(m_mutex);
    // The incoming objects are referenced before the current ones are released, for the reason
    // given at Assign: an object found in both states must not reach zero in between. The
    // references taken here then belong to m_state.
    AddRefState(in);
    ReleaseState(m_state);
    AssignState(m_state, in);
    // The viewport must still fit the current target.
    if (m_renderTarget != nullptr) {
        const UINT w = m_renderTarget->Desc().Width, h = m_renderTarget->Desc().Height;
        // A block captured with an 800 by 600 viewport and applied to a 256 by 256 target ends
        // with a viewport over the whole 256 by 256. The target itself is not part of the captured
        // state.
        if (m_state.viewport.X + m_state.viewport.Width > w || m_state.viewport.Y + m_state.viewport.Height > h) {
            m_state.viewport = {0, 0, w, h, 0.0f, 1.0f};
        }
    }
    SD3DCall c;
    c.call = ED3DCall::ApplyStateBlock;
    Record(std::move(c));
}

HRESULT CSoftDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    Lock lock(m_mutex);
    if (texture == nullptr || stage >= kStages) {
        return D3DERR_INVALIDCALL;
    }
    *texture = m_state.textures[stage];
    // A texture handed out carries a reference for the caller. An empty stage gives null and still
    // succeeds.
    if (*texture != nullptr) {
        (*texture)->AddRef();
    }
    return D3D_OK;
}

HRESULT CSoftDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    // The texture bound is the one the set names (it holds a reference, so no other object can
    // have its address): as SetRenderState.
    if (stage < kStages && !m_recording.load(std::memory_order_relaxed) &&
        LoadStateValue(m_state.textures[stage]) == texture) {
        return D3D_OK;
    }
    Lock lock(m_mutex);
    HRESULT hr = D3D_OK;
    // DrawCommon converts bound textures with CSoftTexture::From without asking for their type
    // again, so other kinds must be kept out here.
    if (stage >= kStages || (texture != nullptr && texture->GetType() != D3DRTYPE_TEXTURE)) {
        hr = D3DERR_INVALIDCALL;
    } else {
        Bind(m_state.textures[stage], texture);
    }
    if (m_recorder != nullptr) {
        SD3DCall c;
        c.call = ED3DCall::SetTexture;
        c.index = stage;
        c.object = texture;
        c.result = hr;
        Record(std::move(c));
    }
    return hr;
}

HRESULT CSoftDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    Lock lock(m_mutex);
    if (value == nullptr || stage >= kStages || type >= kStageStates) {
        return D3DERR_INVALIDCALL;
    }
    *value = m_state.tss[stage][type];
    return D3D_OK;
}

HRESULT CSoftDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage < kStages && type < kStageStates && !m_recording.load(std::memory_order_relaxed) &&
        LoadStateWord(m_state.tss[stage][type]) == value) {
        return D3D_OK; // as SetRenderState
    }
    Lock lock(m_mutex);
    const HRESULT hr = (stage < kStages && type < kStageStates) ? D3D_OK : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr)) {
        StoreStateWord(m_state.tss[stage][type], value);
    }
    RecordState(ED3DCall::SetTextureStageState, stage, type, value, hr);
    return hr;
}

HRESULT CSoftDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    Lock lock(m_mutex);
    if (value == nullptr || sampler >= kStages || type >= kSamplerStates) {
        return D3DERR_INVALIDCALL;
    }
    *value = m_state.samp[sampler][type];
    return D3D_OK;
}

HRESULT CSoftDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler < kStages && type < kSamplerStates && !m_recording.load(std::memory_order_relaxed) &&
        LoadStateWord(m_state.samp[sampler][type]) == value) {
        return D3D_OK; // as SetRenderState
    }
    Lock lock(m_mutex);
    const HRESULT hr = (sampler < kStages && type < kSamplerStates) ? D3D_OK : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr)) {
        StoreStateWord(m_state.samp[sampler][type], value);
    }
    RecordState(ED3DCall::SetSamplerState, sampler, type, value, hr);
    return hr;
}

HRESULT CSoftDevice::SetScissorRect(const RECT* rect) {
    Lock lock(m_mutex);
    if (rect == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // The rectangle is not checked against the target. TargetRect intersects it when drawing, so
    // one that reaches past the edges has no effect there.
    m_state.scissor = *rect;
    SD3DCall c;
    c.call = ED3DCall::SetScissorRect;
    c.rect = *rect;
    c.hasRect = true;
    Record(std::move(c));
    return D3D_OK;
}

HRESULT CSoftDevice::GetScissorRect(RECT* rect) {
    Lock lock(m_mutex);
    if (rect == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *rect = m_state.scissor;
    return D3D_OK;
}

HRESULT CSoftDevice::SetSoftwareVertexProcessing(BOOL software) {
    Lock lock(m_mutex);
    // Only mixed vertex processing switches; software devices always process in software.
    HRESULT hr = D3D_OK;
    if (m_flags & D3DCREATE_MIXED_VERTEXPROCESSING) {
        m_state.softwareVertexProcessing = software ? TRUE : FALSE;
    } else if (!(m_flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) || !software) {
        // A software device accepts TRUE and refuses FALSE. A device made for hardware processing
        // refuses both.
        hr = D3DERR_INVALIDCALL;
    }
    RecordState(ED3DCall::SetSoftwareVertexProcessing, 0, 0, software, hr);
    return hr;
}

BOOL CSoftDevice::GetSoftwareVertexProcessing() {
    Lock lock(m_mutex);
    if (m_flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
        return TRUE;
    }
    return m_state.softwareVertexProcessing;
}

HRESULT CSoftDevice::SetFVF(DWORD fvf) {
    // m_state.fvf also holds the code of a bound declaration. An equal value is therefore not
    // enough for the shortcut: a declaration still bound must be unbound below.
    if (!m_recording.load(std::memory_order_relaxed) &&
        LoadStateValue(m_state.declaration) == nullptr && LoadStateValue(m_state.fvf) == fvf) {
        return D3D_OK; // as SetRenderState
    }
    Lock lock(m_mutex);
    IDirect3DVertexDeclaration9* none = nullptr;
    Bind(m_state.declaration, none);
    StoreStateValue(m_state.fvf, fvf);
    RecordState(ED3DCall::SetFVF, 0, 0, fvf, D3D_OK);
    return D3D_OK;
}

HRESULT CSoftDevice::GetFVF(DWORD* fvf) {
    Lock lock(m_mutex);
    if (fvf == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *fvf = m_state.fvf;
    return D3D_OK;
}

// Shaders are not offered (caps): only the fixed-function pipeline, selected with null.
HRESULT CSoftDevice::SetVertexShader(IDirect3DVertexShader9* shader) {
    Lock lock(m_mutex);
    const HRESULT hr = shader == nullptr ? D3D_OK : D3DERR_INVALIDCALL;
    RecordState(ED3DCall::SetVertexShader, 0, 0, shader == nullptr ? 0 : 1, hr);
    return hr;
}

HRESULT CSoftDevice::GetVertexShader(IDirect3DVertexShader9** shader) {
    if (shader == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *shader = nullptr;
    return D3D_OK;
}

HRESULT CSoftDevice::SetPixelShader(IDirect3DPixelShader9* shader) {
    Lock lock(m_mutex);
    const HRESULT hr = shader == nullptr ? D3D_OK : D3DERR_INVALIDCALL;
    RecordState(ED3DCall::SetPixelShader, 0, 0, shader == nullptr ? 0 : 1, hr);
    return hr;
}

HRESULT CSoftDevice::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (shader == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *shader = nullptr;
    return D3D_OK;
}

HRESULT CSoftDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                     UINT stride) {
    if (stream > kMoreStreams) {
        return D3DERR_INVALIDCALL;
    }
    // Stream 0 has fields of its own and the others live in arrays one place lower, so stream 2
    // uses moreStreams[1]. The range test above keeps the index within kMoreStreams.
    IDirect3DVertexBuffer9*& slot = stream == 0 ? m_state.stream : m_state.moreStreams[stream - 1];
    UINT& slotOffset = stream == 0 ? m_state.streamOffset : m_state.moreOffsets[stream - 1];
    UINT& slotStride = stream == 0 ? m_state.streamStride : m_state.moreStrides[stream - 1];
    if (!m_recording.load(std::memory_order_relaxed) && LoadStateValue(slot) == buffer &&
        LoadStateValue(slotOffset) == offset && LoadStateValue(slotStride) == stride) {
        return D3D_OK; // as SetTexture
    }
    Lock lock(m_mutex);
    // The buffer, offset and stride are not tested together with a draw's needs here. An unbound
    // buffer or a stride of 0 is found by StreamOf when a draw comes.
    Bind(slot, buffer);
    StoreStateValue(slotOffset, offset);
    StoreStateValue(slotStride, stride);
    if (m_recorder != nullptr) { // nothing to record otherwise
        SD3DCall c;
        c.index = stream;
        c.call = ED3DCall::SetStreamSource;
        c.object = buffer;
        c.value = stride;
        // The recorded call has no field for an offset, so it travels in `type`, with the stride
        // in `value`.
        c.type = offset;
        Record(std::move(c));
    }
    return D3D_OK;
}

HRESULT CSoftDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
    Lock lock(m_mutex);
    if (stream > kMoreStreams || buffer == nullptr || offset == nullptr || stride == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = stream == 0 ? m_state.stream : m_state.moreStreams[stream - 1];
    if (*buffer != nullptr) {
        (*buffer)->AddRef();
    }
    *offset = stream == 0 ? m_state.streamOffset : m_state.moreOffsets[stream - 1];
    *stride = stream == 0 ? m_state.streamStride : m_state.moreStrides[stream - 1];
    return D3D_OK;
}

HRESULT CSoftDevice::SetIndices(IDirect3DIndexBuffer9* indices) {
    if (!m_recording.load(std::memory_order_relaxed) &&
        LoadStateValue(m_state.indices) == indices) {
        return D3D_OK; // as SetTexture
    }
    Lock lock(m_mutex);
    Bind(m_state.indices, indices);
    if (m_recorder != nullptr) { // nothing to record otherwise
        SD3DCall c;
        c.call = ED3DCall::SetIndices;
        c.object = indices;
        Record(std::move(c));
    }
    return D3D_OK;
}

HRESULT CSoftDevice::GetIndices(IDirect3DIndexBuffer9** indices) {
    Lock lock(m_mutex);
    if (indices == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *indices = m_state.indices;
    if (*indices != nullptr) {
        (*indices)->AddRef();
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Drawing

HRESULT CSoftDevice::DrawCommon(D3DPRIMITIVETYPE type, UINT count, const BYTE* vertices, UINT vertexCount,
                                UINT stride, const uint32_t* indices, UINT indexCount,
                                std::vector<UINT>* recordIndices, const SElementSource* elements,
                                size_t elementCount) {
    // The common path of the four draw calls, entered with the lock held. It checks the arguments,
    // records the draw, assembles and processes the vertices, and then rasterises or keeps the
    // triangles. Entry points that cannot find their data pass null vertices, so that the refusal
    // and its recording happen here. When `elements` is given the attributes are read from the
    // streams through it, and `vertices` serves as a mark that there is data.
    HRESULT hr = D3D_OK;
    SFvfLayout layout;
    const UINT needed = VerticesFor(type, count);
    // Indexed draws are checked for enough indices and other draws for enough vertices. Whether
    // each index lies within the vertices is not tested at this point.
    if (!m_inScene || vertices == nullptr || needed == 0 || count > m_caps.MaxPrimitiveCount ||
        !ParseFvf(m_state.fvf, &layout) || stride < layout.size || (indices != nullptr && indexCount < needed) ||
        (indices == nullptr && vertexCount < needed)) {
        hr = D3DERR_INVALIDCALL;
    }
    // Recording comes before the tests for a lost device and for m_rasterise, so draws that make
    // no pixels are recorded as well.
    if (m_recorder != nullptr) {
        SD3DCall c;
        c.call = ED3DCall::Draw;
        c.primitive = type;
        c.primitiveCount = count;
        c.value = m_state.fvf;
        c.stride = stride;
        c.result = hr;
        if (vertices != nullptr && stride > 0) {
            c.vertexData.assign(vertices, vertices + static_cast<size_t>(vertexCount) * stride);
        }
        if (recordIndices != nullptr) {
            c.indices = *recordIndices;
        }
        auto states = std::make_shared<SDrawStates>();
        // The sizes copied are those of the device's arrays, so the arrays in SDrawStates must be
        // at least as large. Change both together.
        std::memcpy(states->renderStates, m_state.rs, sizeof(m_state.rs));
        std::memcpy(states->stageStates, m_state.tss, sizeof(m_state.tss));
        std::memcpy(states->samplerStates, m_state.samp, sizeof(m_state.samp));
        for (DWORD i = 0; i < kStages; ++i) {
            states->textures[i] = m_state.textures[i];
        }
        states->viewport = m_state.viewport;
        states->scissor = m_state.scissor;
        states->fvf = m_state.fvf;
        states->renderTarget = static_cast<IDirect3DSurface9*>(m_renderTarget);
        c.states = std::move(states);
        Record(std::move(c));
    }
    // On a lost device, or with rasterising turned off, a valid draw answers success without
    // drawing.
    if (FAILED(hr) || m_lost || !m_rasterise) {
        return hr;
    }
    // The device's scratch vectors: their storage serves every draw.
    SVertexInput& input = m_input;
    hr = elements != nullptr
             ? AssembleElements(layout, type, count, elements, elementCount, vertexCount, indices, &input)
             : AssembleTriangles(layout, type, count, vertices, vertexCount, stride, indices, &input);
    if (FAILED(hr) || input.triangles.empty()) {
        return hr;
    }
    if (!layout.rhw) { // transformed vertices read no state
        CaptureVertexState(m_state, &m_vertexState);
    }
    const bool wireframe = m_state.rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME;
    std::vector<SScreenVertex>& screen = m_screen;
    std::vector<uint32_t>& tris = m_tris;
    // Vertices processed here, on this thread. A draw whose triangles are all clipped away ends
    // here: nothing is flushed or marked drawn.
    ProcessTriangles(m_vertexState, input, screen, tris);
    // The edges are culled as part of this step, while the triangles they come from are still
    // known.
    if (!tris.empty() && wireframe) {
        WireframeEdges(m_state.rs[D3DRS_CULLMODE], &screen, &tris);
    }
    if (tris.empty()) {
        return D3D_OK;
    }
    // With more than one drawing thread the draw is kept, to be drawn with the draws around it in
    // bands of rows (DrawQueued), unless it samples its own target: that one is drawn at once, on
    // this thread, after the draws before it.
    bool keep = RasterThreads() > 1;
    SRasterTarget target;
    // PixelsUnderFill leaves a pending fill of the whole target unmade. The two ways out below
    // settle it: the immediate draw takes it over through TakeColorFill, and the kept draw has it
    // made by PixelsForQueue.
    target.color = &m_renderTarget->PixelsUnderFill();
    CSoftSurface* depth = nullptr;
    if (m_depth != nullptr && m_state.rs[D3DRS_ZENABLE] != D3DZB_FALSE) { // else never read
        depth = m_depth;
        // A depth buffer smaller than the target limits drawing with depth.
        const D3DSURFACE_DESC& dd = m_depth->Desc();
        // The draw then goes ahead without a depth buffer instead of failing.
        if (dd.Width < target.color->Width() || dd.Height < target.color->Height()) {
            depth = nullptr;
        }
    }
    // With nothing inside the clip the draw ends as a success, before any queue is run or surface
    // marked.
    if (!TargetRect(&target.clip)) {
        return D3D_OK;
    }
    STextureLevels tex[kStages];
    // Every bound texture is examined, whether or not the stage states make use of it. One that
    // has the target or the depth buffer among its levels is enough to stop the draw from being
    // kept.
    for (DWORD i = 0; i < kStages; ++i) {
        IDirect3DBaseTexture9* b = m_state.textures[i];
        if (b == nullptr) {
            continue;
        }
        CSoftTexture* t = CSoftTexture::From(b);
        // Texels a kept draw writes are drawn before they are read (and before their sub-levels
        // are made again); sampling the target being drawn is undefined: we read what is there.
        for (UINT l = 0; l < t->InternalLevels(); ++l) {
            CSoftSurface* level = t->LevelSurface(l);
            if ((level->Queued() & CSoftSurface::kQueuedWrite) != 0) {
                DrawQueued();
            }
            if (level == m_renderTarget || level == depth) {
                keep = false;
            }
        }
        // This has to follow the loop above, as sub-levels generated before the kept draws were
        // finished would be made from old texels.
        t->RefreshMips();
        // The rasteriser gets pointers to the level buffers, at most kMaxLevels of them for each
        // stage.
        tex[i].count = static_cast<int>(std::min<UINT>(t->InternalLevels(), kMaxLevels));
        for (int l = 0; l < tex[i].count; ++l) {
            tex[i].level[l] = &t->LevelSurface(static_cast<UINT>(l))->PixelsForQueue();
        }
    }
    std::unique_ptr<SDeviceState> solid;
    // WireframeEdges has applied the cull mode already. The thin triangles it makes may face
    // either way, so a copy of the state with culling off draws them.
    if (wireframe) {
        solid = std::make_unique<SDeviceState>(m_state);
        solid->rs[D3DRS_CULLMODE] = D3DCULL_NONE;
    }
    const SDeviceState& drawState = wireframe ? *solid : m_state;
    if (keep && m_queue.Color() != target.color) {
        DrawQueued(); // draws kept for another target (m_queue.Color() is null when none is kept)
    }
    if (!keep) {
        // Draws kept earlier come before this one in order, so they must be in the target first.
        DrawQueued();
        if (depth != nullptr) {
            target.depth = &depth->PixelsForQueue();
            target.depthBounds = depth->DepthBounds();
        }
        target.fillPending = m_renderTarget->TakeColorFill(&target.fillArgb);
        // Three entries of `tris` make one triangle.
        RasterTriangles(drawState, tex, target, screen.data(), tris.data(), tris.size() / 3);
    } else {
        // Puts a surface on the list of those in use by the queue. The reference lets it outlive a
        // release by the application until DrawQueued has run, and the kind of use tells later
        // calls whether the queue writes it or just reads it.
        auto mark = [&](CSoftSurface* s, uint8_t how) {
            if (s->MarkQueued(how)) {
                s->AddRef();
                m_queuedSurfaces.push_back(s);
            }
        };
        m_renderTarget->PixelsForQueue(); // a pending fill made first
        mark(m_renderTarget, CSoftSurface::kQueuedWrite);
        if (depth != nullptr) {
            mark(depth, CSoftSurface::kQueuedWrite);
            // A clear of the depth buffer still to be made is made by the bands, each for its
            // rows, before the draws after it.
            uint16_t fill = 0;
            // TakeFill hands over a pending clear, so it is made once. It is added before the draw
            // itself, because the bands work through the queue in order.
            if (depth->TakeFill(&fill)) {
                m_queue.AddDepthFill(target.color, &depth->PixelsForQueue(), fill);
            }
            target.depth = &depth->PixelsForQueue();
            target.depthBounds = depth->DepthBounds();
        }
        for (DWORD i = 0; i < kStages; ++i) {
            if (m_state.textures[i] != nullptr) {
                CSoftTexture* t = CSoftTexture::From(m_state.textures[i]);
                // Marks the same levels whose buffers were put into `tex`, so that a later change
                // to one of them can find that kept draws still read it.
                for (int l = 0; l < tex[i].count; ++l) {
                    mark(t->LevelSurface(static_cast<UINT>(l)), CSoftSurface::kQueuedRead);
                }
            }
        }
        // With wireframe, drawState refers to `solid`, which ends with this call. The queue must
        // therefore not hold on to that reference after Add returns.
        m_queue.Add(drawState, tex, target, screen, tris);
    }
    m_renderTarget->MarkDrawn();
    return D3D_OK;
}

HRESULT CSoftDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
    Lock lock(m_mutex);
    // The user-pointer draws leave stream 0 unbound.
    IDirect3DVertexBuffer9* none = nullptr;
    // The stream is unbound before the draw is checked, so it stays unbound even when the draw is
    // refused.
    Bind(m_state.stream, none);
    StoreStateValue(m_state.streamOffset, 0u);
    StoreStateValue(m_state.streamStride, 0u);
    // Memory passed by pointer has no length of its own, so the number of vertices is worked out
    // from the primitive count.
    return DrawCommon(type, count, static_cast<const BYTE*>(data), VerticesFor(type, count), stride, nullptr, 0, nullptr);
}

HRESULT CSoftDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                            const void* indexData, D3DFORMAT format, const void* vertexData,
                                            UINT stride) {
    Lock lock(m_mutex);
    IDirect3DVertexBuffer9* none = nullptr;
    Bind(m_state.stream, none);
    IDirect3DIndexBuffer9* noIndices = nullptr;
    Bind(m_state.indices, noIndices);
    StoreStateValue(m_state.streamOffset, 0u);
    StoreStateValue(m_state.streamStride, 0u);
    const UINT n = VerticesFor(type, count);
    // Missing indices or an unknown index format become a draw without vertices, which DrawCommon
    // refuses and records.
    if (indexData == nullptr || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
        return DrawCommon(type, count, nullptr, 0, stride, nullptr, 0, nullptr);
    }
    // The indices are widened to 32 bits, which is the form DrawCommon takes. They are read with
    // memcpy because the caller's pointer need not be aligned.
    std::vector<UINT> idx(n);
    for (UINT i = 0; i < n; ++i) {
        if (format == D3DFMT_INDEX16) {
            uint16_t v;
            std::memcpy(&v, static_cast<const BYTE*>(indexData) + i * 2, 2);
            idx[i] = v;
        } else {
            std::memcpy(&idx[i], static_cast<const BYTE*>(indexData) + i * 4, 4);
        }
    }
    // Indices count from the start of vertexData, not from minIndex. With minIndex 10 and 4
    // vertices the data therefore covers 14.
    return DrawCommon(type, count, static_cast<const BYTE*>(vertexData), minIndex + numVertices, stride, idx.data(),
                      n, &idx);
}

namespace {

// The last case stands for D3DCOLOR, 4 bytes. CreateVertexDeclaration lets in just these three
// types, and a new one there needs its size here.
UINT DeclTypeSize(BYTE type) {
    return type == D3DDECLTYPE_FLOAT3 ? 12 : type == D3DDECLTYPE_FLOAT2 ? 8 : 4;
}

} // namespace

// Finds where each attribute of vertex `first` lies in its stream and how many vertices can be
// read from there. `elements` must have room for kMaxDeclElements entries. It fails when the
// declaration has no usable layout or one of its streams is unbound.
bool CSoftDevice::DeclaredElements(UINT first, SElementSource* elements, size_t* elementCount,
                                   size_t* count, const SFvfLayout** layout) const {
    const auto* decl = static_cast<const CSoftVertexDeclaration*>(m_state.declaration);
    if (!decl->Layout(layout)) {
        return false;
    }
    // Each element's bytes of vertex `first`, and how many whole vertices every stream holds.
    *count = SIZE_MAX;
    *elementCount = decl->Elements().size();
    for (size_t k = 0; k < decl->Elements().size(); ++k) {
        const D3DVERTEXELEMENT9& e = decl->Elements()[k];
        const CSoftVertexBuffer* vb;
        UINT offset, step;
        if (!StreamOf(e.Stream, &vb, &offset, &step)) {
            return false;
        }
        // The shortest stream decides the count. For 100 bytes, step 32, first 1, and an attribute
        // of 8 bytes at offset 12, `begin` is 44 and (100 - 44 - 8) / 32 + 1 gives 2 vertices, at
        // bytes 44 and 76. An attribute that already ends past the buffer gives 0, tested before
        // the subtraction so that it cannot wrap. Its source pointer must then not be read.
        const size_t begin = offset + static_cast<size_t>(first) * step + e.Offset;
        const UINT size = decl->Sizes()[k];
        *count = begin + size > vb->Data().size() ? 0 : std::min(*count, (vb->Data().size() - begin - size) / step + 1);
        elements[k] = {vb->Data().data() + begin, step, size, decl->Dests()[k]};
    }
    return true;
}

// Fills the three outputs even when it answers false. A step of 0 counts as unusable because the
// callers divide by it.
bool CSoftDevice::StreamOf(WORD s, const CSoftVertexBuffer** vb, UINT* offset, UINT* step) const {
    *vb = static_cast<const CSoftVertexBuffer*>(s == 0 ? m_state.stream : m_state.moreStreams[s - 1]);
    *offset = s == 0 ? m_state.streamOffset : m_state.moreOffsets[s - 1];
    *step = s == 0 ? m_state.streamStride : m_state.moreStrides[s - 1];
    return *vb != nullptr && *step != 0;
}

// Without a declaration the result points straight into the vertex buffer, and `limit` plays no
// part. With one, the attributes are packed into `gathered` in the FVF's layout, and the pointer
// holds until that vector changes.
bool CSoftDevice::VertexSource(UINT first, const BYTE** data, UINT* available, UINT* stride,
                               std::vector<BYTE>* gathered, size_t limit) const {
    if (m_state.declaration == nullptr) {
        const CSoftVertexBuffer* vb;
        UINT offset, step;
        if (!StreamOf(0, &vb, &offset, &step)) {
            return false;
        }
        // Computed in size_t, so that a high start vertex times the step cannot wrap in 32 bits.
        // Starting exactly at the end of the buffer is allowed and gives 0 vertices.
        const size_t begin = offset + static_cast<size_t>(first) * step;
        if (begin > vb->Data().size()) {
            return false;
        }
        *data = vb->Data().data() + begin;
        *available = static_cast<UINT>((vb->Data().size() - begin) / step);
        *stride = step;
        return true;
    }
    // CreateVertexDeclaration limits a declaration to kMaxDeclElements, so this array is large
    // enough for any it made.
    SElementSource elements[kMaxDeclElements];
    size_t elementCount = 0, count = 0;
    const SFvfLayout* layout = nullptr;
    if (!DeclaredElements(first, elements, &elementCount, &count, &layout)) {
        return false;
    }
    // Gathering stops at the highest vertex the caller needs, which spares copying the rest of a
    // large shared buffer.
    count = std::min(count, limit);
    gathered->resize(count * layout->size);
    GatherElements(*layout, elements, elementCount, count, gathered->data());
    *data = count == 0 ? nullptr : gathered->data(); // none gathered: no vertex data
    *available = static_cast<UINT>(count);
    *stride = layout->size;
    return true;
}

HRESULT CSoftDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
    Lock lock(m_mutex);
    const BYTE* data = nullptr;
    UINT available = 0, stride = 0;
    std::vector<BYTE>& gathered = m_gathered;
    // A start past the buffer or an unbound stream becomes a draw without vertices, refused and
    // recorded in DrawCommon.
    if (!VertexSource(start, &data, &available, &stride, &gathered)) {
        return DrawCommon(type, count, nullptr, 0, stride, nullptr, 0, nullptr);
    }
    return DrawCommon(type, count, data, available, stride, nullptr, 0, nullptr);
}

HRESULT CSoftDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT, UINT, UINT startIndex, UINT count) {
    Lock lock(m_mutex);
    const BYTE* data = nullptr;
    UINT available = 0, stride = 0;
    std::vector<BYTE>& gathered = m_gathered;
    const auto* ib = static_cast<CSoftIndexBuffer*>(m_state.indices);
    const UINT isz = ib != nullptr && ib->Format() == D3DFMT_INDEX16 ? 2 : 4;
    const UINT n = VerticesFor(type, count);
    // The whole range of indices must lie in the buffer, or none is read: idx is then empty and
    // the draw is refused further down. The sum is made in size_t, so a large start index does not
    // wrap.
    const bool indexed = ib != nullptr && (static_cast<size_t>(startIndex) + n) * isz <= ib->Data().size();
    std::vector<UINT>& idx = m_indices;
    idx.resize(indexed ? n : 0);
    UINT highest = 0;
    for (UINT i = 0; i < idx.size(); ++i) {
        const BYTE* p = ib->Data().data() + (static_cast<size_t>(startIndex) + i) * isz;
        if (isz == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            idx[i] = v;
        } else {
            std::memcpy(&idx[i], p, 4);
        }
        highest = std::max(highest, idx[i]);
    }
    // Streams gathered through a declaration are gathered only up to the highest vertex the
    // indices name: each index is valid or not as it is against the whole buffer. Recorded draws
    // keep every vertex from the base on.
    const size_t limit = indexed && n != 0 && m_recorder == nullptr ? size_t(highest) + 1 : SIZE_MAX;
    if (FastPaths() && indexed && base >= 0 && m_recorder == nullptr && m_state.declaration != nullptr) {
        // The elements read straight into the assembled vertices: the vertices the triangles use
        // alone, each copied once (VertexSource gathers every vertex up to the highest index
        // first, and AssembleTriangles copies those used again).
        SElementSource elements[kMaxDeclElements];
        size_t elementCount = 0, vertices = 0;
        const SFvfLayout* layout = nullptr;
        if (!DeclaredElements(static_cast<UINT>(base), elements, &elementCount, &vertices, &layout)) {
            return DrawCommon(type, count, nullptr, 0, 0, nullptr, 0, nullptr);
        }
        vertices = std::min(vertices, limit);
        // The first element's source serves here as a sign that there are vertices, and the stride
        // is that of the packed layout. It does not point at packed vertices, which is why this
        // path is closed while a recorder is attached: DrawCommon would copy the recorded vertices
        // from that address.
        return DrawCommon(type, count, vertices == 0 ? nullptr : elements[0].src,
                          static_cast<UINT>(vertices), layout->size, idx.data(), n, nullptr, elements,
                          elementCount);
    }
    // A negative base vertex is refused even if the indices would bring the sum back into the
    // buffer.
    if (ib == nullptr || base < 0 ||
        !VertexSource(static_cast<UINT>(base), &data, &available, &stride, &gathered, limit)) {
        return DrawCommon(type, count, nullptr, 0, 0, nullptr, 0, nullptr);
    }
    if (!indexed) {
        return DrawCommon(type, count, nullptr, 0, stride, nullptr, 0, nullptr);
    }
    // idx is passed a second time for the recorder, which keeps the indices with the draw.
    return DrawCommon(type, count, data, available, stride, idx.data(), n, &idx);
}

// ---------------------------------------------------------------------------------------------
// Vertex declarations

CSoftVertexDeclaration::CSoftVertexDeclaration(IDirect3DDevice9* device,
                                               std::vector<D3DVERTEXELEMENT9> elements, DWORD fvf)
    : m_device(device), m_elements(std::move(elements)), m_fvf(fvf) {
    // The layout comes from the equivalent FVF, so a declared vertex and an FVF vertex go through
    // the same pipeline once gathered.
    m_hasLayout = ParseFvf(m_fvf, &m_layout);
    for (const D3DVERTEXELEMENT9& e : m_elements) {
        // For each element, the byte at which it lands in the packed vertex. With a position, a
        // normal and one texture set these are 0, 12 and 24. The last case can stand for texture
        // coordinates because CreateVertexDeclaration admits no other usage.
        m_dests.push_back(e.Usage == D3DDECLUSAGE_POSITION ? 0
                          : e.Usage == D3DDECLUSAGE_NORMAL ? static_cast<UINT>(m_layout.normal)
                          : e.Usage == D3DDECLUSAGE_COLOR  ? static_cast<UINT>(m_layout.diffuse)
                                                            : static_cast<UINT>(m_layout.tex[e.UsageIndex]));
        m_sizes.push_back(DeclTypeSize(e.Type));
    }
}

HRESULT CSoftVertexDeclaration::QueryInterface(const GUID& riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IDirect3DVertexDeclaration9)) {
        AddRef();
        *object = static_cast<IDirect3DVertexDeclaration9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSoftVertexDeclaration::Release() {
    const ULONG n = --m_ref;
    if (n == 0) {
        delete this;
    }
    return n;
}

HRESULT CSoftVertexDeclaration::GetDevice(IDirect3DDevice9** device) {
    if (device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *device = m_device;
    m_device->AddRef();
    return D3D_OK;
}

// The count includes the end marker, so two elements report 3. With null elements the call just
// asks for the size; otherwise the caller must have room for that many entries.
HRESULT CSoftVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
    if (count == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *count = static_cast<UINT>(m_elements.size() + 1);
    if (elements != nullptr) {
        std::copy(m_elements.begin(), m_elements.end(), elements);
        elements[m_elements.size()] = D3DDECL_END();
    }
    return D3D_OK;
}

// Only the attributes of the fixed-function FVF vertex are offered: FLOAT3 position and
// normal, a D3DCOLOR first colour and FLOAT2 texture coordinates, each once, from streams 0-4.
HRESULT CSoftDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                             IDirect3DVertexDeclaration9** out) {
    // Translates the elements into an equivalent FVF code while checking them, and the first
    // unsupported or repeated element refuses the whole declaration.
    if (elements == nullptr || out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    std::vector<D3DVERTEXELEMENT9> list;
    DWORD fvf = 0;
    DWORD texSets = 0;
    // The list has no length and runs to the D3DDECL_END marker, whose stream is 0xFF.
    for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
        // Stays 0 for texture coordinates, whose repeats are caught through texSets. Repeats of
        // the other attributes are caught through the bits already in fvf.
        DWORD bit = 0;
        if (e->Stream > kMoreStreams || e->Method != D3DDECLMETHOD_DEFAULT || list.size() >= kMaxDeclElements) {
            return D3DERR_INVALIDCALL;
        }
        if (e->Usage == D3DDECLUSAGE_POSITION && e->UsageIndex == 0 && e->Type == D3DDECLTYPE_FLOAT3) {
            bit = D3DFVF_XYZ;
        } else if (e->Usage == D3DDECLUSAGE_NORMAL && e->UsageIndex == 0 && e->Type == D3DDECLTYPE_FLOAT3) {
            bit = D3DFVF_NORMAL;
        } else if (e->Usage == D3DDECLUSAGE_COLOR && e->UsageIndex == 0 && e->Type == D3DDECLTYPE_D3DCOLOR) {
            bit = D3DFVF_DIFFUSE;
        } else if (e->Usage == D3DDECLUSAGE_TEXCOORD && e->UsageIndex < kMaxTexCoordSets &&
                   e->Type == D3DDECLTYPE_FLOAT2 && !(texSets & (1u << e->UsageIndex))) {
            texSets |= 1u << e->UsageIndex;
        } else {
            return D3DERR_INVALIDCALL;
        }
        if (fvf & bit) {
            return D3DERR_INVALIDCALL;
        }
        fvf |= bit;
        list.push_back(*e);
    }
    // The texture sets must run from 0 without a gap, as an FVF numbers them.
    if (!(fvf & D3DFVF_XYZ) || (texSets & (texSets + 1)) != 0) {
        return D3DERR_INVALIDCALL;
    }
    DWORD sets = 0;
    // Counts the sets, which is right because they have no gap: a mask of 3 gives 2. The size bits
    // of an FVF's texture sets are left 0, which stands for two floats, the FLOAT2 demanded above.
    while (texSets & (1u << sets)) {
        ++sets;
    }
    fvf |= sets << D3DFVF_TEXCOUNT_SHIFT;
    *out = new CSoftVertexDeclaration(this, std::move(list), fvf);
    return D3D_OK;
}

HRESULT CSoftDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    // The declaration's code is stored as the current FVF, so that DrawCommon can read one field
    // for both kinds of vertices. A null declaration sets it to 0, and an FVF has to be set again
    // afterwards.
    const DWORD fvf =
        declaration != nullptr ? static_cast<CSoftVertexDeclaration*>(declaration)->Fvf() : 0;
    if (!m_recording.load(std::memory_order_relaxed) &&
        LoadStateValue(m_state.declaration) == declaration && LoadStateValue(m_state.fvf) == fvf) {
        return D3D_OK; // as SetTexture
    }
    Lock lock(m_mutex);
    Bind(m_state.declaration, declaration);
    StoreStateValue(m_state.fvf, fvf);
    if (m_recorder != nullptr) { // nothing to record otherwise
        SD3DCall c;
        c.call = ED3DCall::SetVertexDeclaration;
        c.object = declaration;
        c.value = m_state.fvf;
        Record(std::move(c));
    }
    return D3D_OK;
}

HRESULT CSoftDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
    Lock lock(m_mutex);
    if (declaration == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *declaration = m_state.declaration;
    if (*declaration != nullptr) {
        (*declaration)->AddRef();
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
void CSoftDevice::SetRecorder(CD3DRecorder* recorder, bool rasterise) {
    Lock lock(m_mutex);
    m_recorder = recorder;
    // The setters read this flag without the lock. While it is on, their shortcut for unchanged
    // values is closed, so that repeated sets are recorded as well.
    m_recording.store(recorder != nullptr, std::memory_order_relaxed);
    // Detaching the recorder turns rasterising back on, whatever was asked for when it was
    // attached.
    m_rasterise = recorder == nullptr || rasterise;
}

// Called with m_mutex held, which keeps the recorded calls in the order in which they took effect.
// Without a recorder the call is dropped.
void CSoftDevice::Record(SD3DCall&& call) {
    if (m_recorder != nullptr) {
        m_recorder->calls.push_back(std::move(call));
    }
}

} // namespace mirabu::d3d
