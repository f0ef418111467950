/*
 * Implements the software device's resources in ordinary memory: surfaces, textures, vertex and
 * index buffers, and state blocks. A resource registers with its device when constructed and
 * unregisters when destroyed, and deletes itself when its last reference goes. A texture owns one
 * surface per mip level, and those surfaces pass their reference counts on to it, so a held level
 * keeps the whole texture alive. Surfaces put work off: a fill can stay pending, and a plane lent
 * to the window is copied back only when needed. Textures gather a dirty rectangle and a
 * stale-mips flag, which are consumed later by TakeDirty and RefreshMips.
 */
#include "platform/d3d/Objects.h"

#include "platform/d3d/Raster.h"
#include "platform/d3d/RasterThreads.h"
#include "platform/d3d/SoftDevice.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mirabu::d3d {

namespace {
// One lock for the pops of all the fault queues, whichever queue is passed in.
std::mutex g_faultMutex;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Counts the levels down to 1 by 1, with each side stopping at 1. An 8 by 2 texture has 8x2, 4x1,
// 2x1 and 1x1, so 4 levels.
UINT FullChain(UINT w, UINT h) {
    UINT n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}
} // namespace

// Entries are used up in order, one per call, and an empty queue means no fault. An S_OK entry
// lets one call pass, so a queue of S_OK and then a failure hits the second call.
HRESULT TakeFault(std::deque<HRESULT>& queue) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (queue.empty()) {
        return S_OK;
    }
    const HRESULT hr = queue.front();
    queue.pop_front();
    return hr;
}

// Returns an int so that -1 for an empty queue stays distinct from every byte value, 0 to 255.
int TakeNewTextureByte() {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    std::deque<BYTE>& queue = D3DFaults().newTextureBytes;
    if (queue.empty()) {
        return -1;
    }
    const int byte = queue.front();
    queue.pop_front();
    return byte;
}

// ---------------------------------------------------------------------------------------------
CSoftResource::CSoftResource(CSoftDevice* device, bool counted, UINT64 videoBytes)
    : m_device(device), m_counted(counted), m_videoBytes(videoBytes) {
    // The device may be null, and then nothing is registered. Only the base part of the object
    // exists at this point, so Register must not call into the derived class.
    if (m_device != nullptr) {
        m_device->Register(this, counted);
    }
}

CSoftResource::~CSoftResource() {
    // The derived part is already destroyed here. The counted flag is the same one given to
    // Register, which keeps the two calls matched.
    if (m_device != nullptr) {
        m_device->Unregister(this, m_counted, m_videoBytes);
    }
}

// With no device the output is still written, as null, before the call fails. On success the
// caller owns the added reference and must release it.
HRESULT CSoftResource::GetDeviceRef(IDirect3DDevice9** device) {
    if (device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *device = m_device;
    if (m_device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    m_device->AddRef();
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
CSoftSurface::CSoftSurface(CSoftDevice* device, const D3DSURFACE_DESC& desc, bool lockable,
                           bool implicit, CSoftTexture* container, UINT level)
    : CSoftResource(device, container == nullptr && !implicit && desc.Pool == D3DPOOL_DEFAULT, 0),
      m_desc(desc), m_lockable(lockable), m_container(container), m_level(level) {}

// Kept apart from the constructor so that a failed allocation can be reported. Depth surfaces also
// get bounds of the same size, which LockRect discards when the caller may write depth values
// directly.
bool CSoftSurface::Init() {
    if (IsDepth()) {
        m_bounds.Allocate(m_desc.Width, m_desc.Height);
    }
    return m_pixels.Allocate(m_desc.Format, m_desc.Width, m_desc.Height);
}

// Carries out a fill that was put off. The flag m_fillColor says how to read m_fill: as an ARGB
// colour, or as a raw value for a plane with 16-bit pixels.
void CSoftSurface::FillNow() {
    m_fillPending = false;
    if (m_fillColor) {
        m_fillColor = false;
        FillColor(m_pixels, m_fill);
        return;
    }
    // Each band covers rows y0 up to but not including y1, so no two bands write the same row.
    ForRowBands(0, m_pixels.Height(), m_pixels.Width(), [&](long y0, long y1) {
        for (long y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(m_pixels.Row(static_cast<UINT>(y)));
            std::fill(row, row + m_pixels.Width(), static_cast<uint16_t>(m_fill));
        }
    });
}

// After a loan the image is in m_lent, and m_pixels is the former spare with old contents. The
// image is copied and not swapped back because the window may still be reading the lent plane.
void CSoftSurface::RestoreLent() {
    m_restore = false;
    // Same format and size: the same pitch. Shared by rows, as the window's copy was.
    const size_t pitch = m_pixels.Pitch();
    ForRowBands(0, m_pixels.Height(), m_pixels.Width(), [&](long y0, long y1) {
        // A band is one block, row padding included: rows 10 to 19 are 10 times the pitch in
        // bytes, starting at 10 times the pitch.
        std::memcpy(m_pixels.Bits() + static_cast<size_t>(y0) * pitch,
                    m_lent->Bits() + static_cast<size_t>(y0) * pitch,
                    static_cast<size_t>(y1 - y0) * pitch);
    });
}

// Lends the current image by handing over the plane itself and putting the spare in its place, so
// no pixels are copied here. A null result means that nothing was lent.
std::shared_ptr<const CPixelBuffer> CSoftSurface::LendPixels() {
    if (m_locked || m_pixels.Bits() == nullptr) {
        return nullptr; // the locker holds a pointer into the plane
    }
    // Without a spare plane the window is given a copy, made in the bands of the draws still
    // kept: they are left to it.
    if (!m_restore && m_spare.Bits() == nullptr &&
        (FAILED(TakeFault(D3DFaults().lendSpare)) ||
         !m_spare.Allocate(m_desc.Format, m_desc.Width, m_desc.Height))) {
        // Refused before any queued draw is run or pending fill carried out, so both stay as they
        // were.
        return nullptr;
    }
    // Draws still queued for this surface belong to the image and must be finished before the
    // plane is handed over.
    if (m_queued.load(std::memory_order_acquire) != 0) {
        DrawQueued();
    }
    // The plane lent last time still is this surface's image, so it is lent again and no planes
    // move.
    if (m_restore) {
        return m_lent;
    }
    // A pending fill is part of the image too, so it has to be in the plane before the swap.
    if (m_fillPending) {
        FillNow();
    }
    auto lent = std::make_shared<CPixelBuffer>();
    // After the two swaps the new shared buffer has the image, m_pixels has the former spare, and
    // m_spare is left empty until ReclaimLent or the next allocation fills it.
    std::swap(*lent, m_pixels);
    std::swap(m_pixels, m_spare); // same format and size: the same pitch
    // The plane lent before this one may still be in the window's hands, so it is remembered for
    // ReclaimLent.
    m_lentBefore = std::exchange(m_lent, std::move(lent));
    // From here on m_pixels holds old contents, and RestoreLent has to run before they are used as
    // the image.
    m_restore = true;
    return m_lent;
}

// A use count of 1 means that only the surface still holds the older plane, so it can become the
// spare and save LendPixels an allocation. Otherwise the surface just drops its share, and the
// last holder frees the plane.
void CSoftSurface::ReclaimLent() {
    if (m_lentBefore != nullptr && m_lentBefore.use_count() == 1 && m_spare.Bits() == nullptr) {
        std::swap(m_spare, *m_lentBefore);
    }
    m_lentBefore.reset();
}

// Splits the fill into full-width rectangles. Bottom edges are exclusive, so bands of rows 0 to 50
// and 50 to 100 meet without overlapping.
void FillColor(CPixelBuffer& pixels, uint32_t argb) {
    const LONG w = static_cast<LONG>(pixels.Width());
    ForRowBands(0, pixels.Height(), w, [&](long y0, long y1) {
        FillRect(pixels, {0, static_cast<LONG>(y0), w, static_cast<LONG>(y1)}, argb);
    });
}

void CSoftSurface::DrawQueued() {
    if (m_device != nullptr) {
        m_device->DrawQueued();
    }
}

// The reference is added through AddRef, so for a mip level it is counted on the texture. An
// unknown interface sets the output to null.
HRESULT CSoftSurface::QueryInterface(const GUID& riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IDirect3DResource9) ||
        SameGuid(riid, IID_IDirect3DSurface9)) {
        AddRef();
        *object = static_cast<IDirect3DSurface9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSoftSurface::AddRef() {
    if (m_container != nullptr) {
        return m_container->AddRef();
    }
    return ++m_ref;
}

// A mip level is never deleted here, since its texture owns it; only a surface without a container
// counts in m_ref.
ULONG CSoftSurface::Release() {
    if (m_container != nullptr) {
        return m_container->Release();
    }
    // The count is kept in a local because the member no longer exists after the delete.
    const ULONG n = --m_ref;
    if (n == 0) {
        delete this;
    }
    return n;
}

// A mip level lets its texture answer. Any other surface has only the device as its container, and
// returns it with a reference added.
HRESULT CSoftSurface::GetContainer(const GUID& riid, void** container) {
    if (container == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (m_container != nullptr) {
        return m_container->QueryInterface(riid, container);
    }
    if (m_device != nullptr && SameGuid(riid, IID_IDirect3DDevice9)) {
        m_device->AddRef();
        *container = m_device;
        return D3D_OK;
    }
    *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT CSoftSurface::GetDesc(D3DSURFACE_DESC* desc) {
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = m_desc;
    return D3D_OK;
}

// Allows one lock at a time. Every check comes before m_locked is set, so a refused call leaves
// the surface as it was.
HRESULT CSoftSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (locked == nullptr || !m_lockable || m_locked) {
        return D3DERR_INVALIDCALL;
    }
    RECT r = {0, 0, static_cast<LONG>(m_desc.Width), static_cast<LONG>(m_desc.Height)};
    if (rect != nullptr) {
        // An empty, inverted or overhanging rectangle is refused, not clipped: on a surface 100
        // wide, 90 to 110 fails.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            rect->right > r.right || rect->bottom > r.bottom) {
            return D3DERR_INVALIDCALL;
        }
        r = *rect;
    }
    m_locked = true;
    CPixelBuffer& pixels = Pixels();
    if (IsDepth() && !(flags & D3DLOCK_READONLY)) {
        m_bounds.Forget(); // written where the rasteriser does not see it
    }
    locked->Pitch = static_cast<INT>(pixels.Pitch());
    // Points at the rectangle's first pixel, while the pitch is that of the full surface. With 4
    // bytes a pixel and a pitch of 256, a rectangle starting at 3, 2 begins 524 bytes in.
    locked->pBits = pixels.Row(static_cast<UINT>(r.top)) + r.left * pixels.Bpp();
    // The dirty area is kept in level 0 coordinates, so edges 1 and 3 on level 2 become 4 and 12.
    // It is recorded at lock time because UnlockRect no longer knows the rectangle.
    if (m_container != nullptr && !(flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE))) {
        const LONG s = static_cast<LONG>(m_level);
        m_container->AddDirty({r.left << s, r.top << s, r.right << s, r.bottom << s});
    }
    return D3D_OK;
}

HRESULT CSoftSurface::UnlockRect() {
    if (!m_locked) {
        return D3DERR_INVALIDCALL;
    }
    m_locked = false;
    return D3D_OK;
}

// Only drawing into level 0 makes the smaller levels stale. They are rebuilt later by RefreshMips,
// so several draws in a row cost one rebuild.
void CSoftSurface::MarkDrawn() {
    if (m_container != nullptr && m_level == 0 && m_container->AutoGen()) {
        m_container->SetMipsStale();
    }
}

// ---------------------------------------------------------------------------------------------
CSoftTexture::CSoftTexture(CSoftDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                           D3DFORMAT format, D3DPOOL pool, UINT64 videoBytes)
    : CSoftResource(device, pool == D3DPOOL_DEFAULT, videoBytes), m_width(width), m_height(height),
      m_requestedLevels(levels), m_usage(usage), m_format(format), m_pool(pool) {}

// Builds the levels from the largest down. A request of 0 or automatic mips gives the full chain,
// and a larger request is cut to it: 20 levels for 256 by 256 become 9. After a failure, the
// levels made so far stay in m_levels and go with the texture.
bool CSoftTexture::Init() {
    const UINT full = FullChain(m_width, m_height);
    const UINT count = (m_requestedLevels == 0 || AutoGen()) ? full : std::min(m_requestedLevels, full);
    // A default-pool texture can be locked only if it was created as dynamic.
    const bool lockable = m_pool != D3DPOOL_DEFAULT || (m_usage & D3DUSAGE_DYNAMIC) != 0;
    UINT w = m_width, h = m_height;
    for (UINT i = 0; i < count; ++i) {
        D3DSURFACE_DESC d = {m_format, D3DRTYPE_SURFACE, m_usage, m_pool, D3DMULTISAMPLE_NONE, 0, w, h};
        // The owner deletes a level directly, because the level's Release would count down the
        // texture instead.
        std::unique_ptr<CSoftSurface, void (*)(CSoftSurface*)> s(
            new CSoftSurface(m_device, d, lockable, false, this, i), [](CSoftSurface* p) { delete p; });
        if (!s->Init()) {
            return false;
        }
        m_levels.push_back(std::move(s));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    // A new texture starts out wholly dirty, so the first TakeDirty covers all of it.
    m_dirty = {0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    return true;
}

HRESULT CSoftTexture::QueryInterface(const GUID& riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IDirect3DResource9) ||
        SameGuid(riid, IID_IDirect3DBaseTexture9) || SameGuid(riid, IID_IDirect3DTexture9)) {
        AddRef();
        *object = static_cast<IDirect3DTexture9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSoftTexture::AddRef() { return ++m_ref; }

ULONG CSoftTexture::Release() {
    const ULONG n = --m_ref;
    if (n == 0) {
        delete this;
    }
    return n;
}

// Has an effect only in the managed pool; elsewhere the value is ignored and the old one returned.
// The level is clamped to the last one, so 20 on a 9-level texture becomes 8.
DWORD CSoftTexture::SetLOD(DWORD lod) {
    const DWORD old = m_lod;
    if (m_pool == D3DPOOL_MANAGED) {
        m_lod = std::min<DWORD>(lod, InternalLevels() - 1);
    }
    return old;
}

// With automatic mips only level 0 is visible to callers, although the full chain exists inside.
// The level checks below use this count, so the generated levels cannot be locked or fetched.
DWORD CSoftTexture::GetLevelCount() { return AutoGen() ? 1 : InternalLevels(); }

HRESULT CSoftTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) {
        return D3DERR_INVALIDCALL;
    }
    m_autoGenFilter = filter;
    return D3D_OK;
}

void CSoftTexture::GenerateMipSubLevels() {
    // Each level is made from the one just above it, so the order must be from large to small.
    for (UINT i = 1; i < InternalLevels(); ++i) {
        DownsampleBox(m_levels[i - 1]->Pixels(), m_levels[i]->Pixels());
    }
    m_mipsStale = false;
}

void CSoftTexture::RefreshMips() {
    if (AutoGen() && m_mipsStale) {
        GenerateMipSubLevels();
    }
}

HRESULT CSoftTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (desc == nullptr || level >= GetLevelCount()) {
        return D3DERR_INVALIDCALL;
    }
    *desc = m_levels[level]->Desc();
    return D3D_OK;
}

HRESULT CSoftTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (surface == nullptr || level >= GetLevelCount()) {
        return D3DERR_INVALIDCALL;
    }
    // The added reference is the texture's own, which is the one the level's Release gives back.
    AddRef();
    *surface = m_levels[level].get();
    return D3D_OK;
}

HRESULT CSoftTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level >= GetLevelCount()) {
        return D3DERR_INVALIDCALL;
    }
    return m_levels[level]->LockRect(locked, rect, flags);
}

HRESULT CSoftTexture::UnlockRect(UINT level) {
    if (level >= GetLevelCount()) {
        return D3DERR_INVALIDCALL;
    }
    const HRESULT hr = m_levels[level]->UnlockRect();
    // The lock flags are not known here, so even a read-only lock of level 0 marks the mips stale.
    if (SUCCEEDED(hr) && level == 0 && AutoGen()) {
        m_mipsStale = true;
    }
    return hr;
}

HRESULT CSoftTexture::AddDirtyRect(const RECT* dirty) {
    if (dirty == nullptr) {
        AddDirty({0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)});
    } else {
        AddDirty(*dirty);
    }
    return D3D_OK;
}

// Keeps one rectangle that encloses all the changes: areas from 0 to 10 and from 50 to 60 on both
// axes merge into 0 to 60, including the untouched part between them.
void CSoftTexture::AddDirty(const RECT& r) {
    RECT c = {std::max<LONG>(0, r.left), std::max<LONG>(0, r.top),
              std::min<LONG>(static_cast<LONG>(m_width), r.right),
              std::min<LONG>(static_cast<LONG>(m_height), r.bottom)};
    // A rectangle wholly outside the texture ends up inverted after clipping, and merging it would
    // stretch the dirty area.
    if (c.left >= c.right || c.top >= c.bottom) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_dirtyMutex);
    // An empty area has to be replaced, not merged, because its zeros would pull the left and top
    // edges to 0.
    if (m_dirty.left >= m_dirty.right || m_dirty.top >= m_dirty.bottom) {
        m_dirty = c;
    } else {
        m_dirty = {std::min(m_dirty.left, c.left), std::min(m_dirty.top, c.top),
                   std::max(m_dirty.right, c.right), std::max(m_dirty.bottom, c.bottom)};
    }
}

// Reading and clearing under one lock means that a change added at the same time is either in this
// result or left for the next call.
RECT CSoftTexture::TakeDirty() {
    std::lock_guard<std::mutex> lock(m_dirtyMutex);
    const RECT r = m_dirty;
    m_dirty = {0, 0, 0, 0};
    return r;
}

bool CSoftTexture::AnyLevelLocked() const {
    return std::any_of(m_levels.begin(), m_levels.end(), [](const auto& s) { return s->IsLocked(); });
}

// ---------------------------------------------------------------------------------------------
CSoftVertexBuffer::CSoftVertexBuffer(CSoftDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : CSoftResource(device, pool == D3DPOOL_DEFAULT, 0),
      m_desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf}, m_data(length) {}

HRESULT CSoftVertexBuffer::QueryInterface(const GUID& riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IDirect3DResource9) ||
        SameGuid(riid, IID_IDirect3DVertexBuffer9)) {
        AddRef();
        *object = static_cast<IDirect3DVertexBuffer9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSoftVertexBuffer::Release() {
    const ULONG n = --m_ref;
    if (n == 0) {
        delete this;
    }
    return n;
}

HRESULT CSoftVertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
    // The offset is checked first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. In a buffer of 100 bytes, offset 60 with size 50 fails, because only 40
    // remain. Size 0 skips the length check.
    if (data == nullptr || offset > m_data.size() || (size != 0 && size > m_data.size() - offset)) {
        return D3DERR_INVALIDCALL;
    }
    m_locked = true;
    *data = m_data.data() + offset;
    return D3D_OK;
}

HRESULT CSoftVertexBuffer::Unlock() {
    // The lock is a flag and not a count, so one Unlock ends any number of Locks, and an Unlock
    // without a Lock also succeeds.
    m_locked = false;
    return D3D_OK;
}

HRESULT CSoftVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = m_desc;
    return D3D_OK;
}

CSoftIndexBuffer::CSoftIndexBuffer(CSoftDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : CSoftResource(device, pool == D3DPOOL_DEFAULT, 0),
      m_desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length}, m_data(length) {}

HRESULT CSoftIndexBuffer::QueryInterface(const GUID& riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IDirect3DResource9) ||
        SameGuid(riid, IID_IDirect3DIndexBuffer9)) {
        AddRef();
        *object = static_cast<IDirect3DIndexBuffer9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSoftIndexBuffer::Release() {
    const ULONG n = --m_ref;
    if (n == 0) {
        delete this;
    }
    return n;
}

HRESULT CSoftIndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
    // The same order of checks as in the vertex buffer, so neither the subtraction nor a sum can
    // wrap.
    if (data == nullptr || offset > m_data.size() || (size != 0 && size > m_data.size() - offset)) {
        return D3DERR_INVALIDCALL;
    }
    m_locked = true;
    *data = m_data.data() + offset;
    return D3D_OK;
}

HRESULT CSoftIndexBuffer::Unlock() {
    m_locked = false;
    return D3D_OK;
}

HRESULT CSoftIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = m_desc;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// State blocks must go before a Reset, like default-pool resources.
CSoftStateBlock::CSoftStateBlock(CSoftDevice* device, D3DSTATEBLOCKTYPE type)
    : CSoftResource(device, true, 0), m_type(type) {
    // The block takes its first capture on creation and uses the device without a null test, so it
    // needs a real one. The captured objects must carry references, since ReleaseState later
    // releases them.
    device->CaptureState(m_state, m_type);
}

// Runs before the base destructor, so the held objects are released while the block is still
// registered with the device.
CSoftStateBlock::~CSoftStateBlock() { ReleaseState(m_state); }

HRESULT CSoftStateBlock::QueryInterface(const GUID& riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IDirect3DStateBlock9)) {
        AddRef();
        *object = static_cast<IDirect3DStateBlock9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSoftStateBlock::Release() {
    const ULONG n = --m_ref;
    if (n == 0) {
        delete this;
    }
    return n;
}

HRESULT CSoftStateBlock::Capture() {
    if (m_device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // The old references must go first, because the capture writes over the pointers and they
    // could not be released afterwards.
    ReleaseState(m_state);
    m_device->CaptureState(m_state, m_type);
    return D3D_OK;
}

HRESULT CSoftStateBlock::Apply() {
    if (m_device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // Uses the type given on creation, as the capture did, so both directions go by the same
    // choice.
    m_device->ApplyState(m_state, m_type);
    return D3D_OK;
}

} // namespace mirabu::d3d
