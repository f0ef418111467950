// The Direct3D object: adapters, modes, caps and format checks of the software device.
#include "platform/d3d/Objects.h"
#include "platform/d3d/SoftDevice.h"

#include <algorithm>
#include <cstring>

namespace mirabu {

namespace {
// Guards g_adapters alone. Writers replace the list under it and Direct3DCreate9 copies the list
// out under it, so the lock is not held while a Direct3D object is built.
std::mutex g_adapterMutex;
std::vector<SSoftAdapterDesc> g_adapters;
SD3DFaults g_faults;
} // namespace

// Gives the capabilities before an adapter's own adjustments, which CSoftDirect3D::GetDeviceCaps
// applies afterwards. A direct caller sees the unadjusted values.
D3DCAPS9 DefaultSoftCaps(D3DDEVTYPE type, UINT adapter) {
    D3DCAPS9 c;
    // A field that is not set below reads as zero, which in D3DCAPS9 means absent. The shader
    // versions are among them, so callers are told to use the fixed-function pipeline.
    std::memset(&c, 0, sizeof(c));
    c.DeviceType = type;
    c.AdapterOrdinal = adapter;
    c.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA;
    c.Caps3 = D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                D3DDEVCAPS_DRAWPRIMITIVES2EX;
    // Hardware transform and lighting is claimed for the HAL type alone; a reference device
    // reports the same capabilities without that bit.
    if (type == D3DDEVTYPE_HAL) {
        c.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    }
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                          D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE |
                          D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                          D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
    c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_MIPMAPLODBIAS |
                   D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_SCISSORTEST;
    c.ZCmpCaps = 0xFF;
    c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = 0x3FFF;
    c.DestBlendCaps = 0x3FFF;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    // The power-of-two bit is left out, which tells callers that texture sizes such as 640 by 480
    // are accepted as they are.
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                          D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV |
                           D3DPTADDRESSCAPS_MIRRORONCE;
    c.MaxTextureWidth = 4096;
    c.MaxTextureHeight = 4096;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 16;
    c.MaxVertexW = 1.0e10f;
    c.GuardBandLeft = -32768.0f;
    c.GuardBandTop = -32768.0f;
    c.GuardBandRight = 32767.0f;
    c.GuardBandBottom = 32767.0f;
    // The low word of FVFCaps is the number of texture coordinate sets and the flags sit above it,
    // so the two can be joined with an or.
    c.FVFCaps = 8 | D3DFVFCAPS_DONOTSTRIPELEMENTS;
    // D3DTOP_DISABLE .. D3DTOP_MODULATEINVCOLOR_ADDALPHA, MULTIPLYADD and LERP.
    c.TextureOpCaps = 0x001FFFFFu | (1u << 24) | (1u << 25);
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    // Point and spot lights are not claimed, in step with the vertex pipeline, which adds a
    // diffuse term for directional lights only. Change both together.
    c.VertexProcessingCaps = D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_MATERIALSOURCE7;
    c.MaxActiveLights = 8;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 1;
    c.MaxStreamStride = 255;
    c.DevCaps2 = D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    c.MasterAdapterOrdinal = adapter;
    c.NumberOfAdaptersInGroup = 1;
    c.NumSimultaneousRTs = 1;
    c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    return c;
}

// Takes effect for Direct3D objects created afterwards. An existing object keeps the list it was
// constructed with.
void SetSoftAdapters(std::vector<SSoftAdapterDesc> adapters) {
    std::lock_guard<std::mutex> lock(g_adapterMutex);
    g_adapters = std::move(adapters);
}

// Leaves the list empty, which Direct3DCreate9 turns into one default-constructed adapter rather
// than a system with none.
void ResetSoftAdapters() { SetSoftAdapters({}); }

// Hands out the shared object itself, so a fault set through the reference is what the next
// CreateDevice call reads.
SD3DFaults& D3DFaults() { return g_faults; }

// Assigns in place, so references obtained earlier from D3DFaults stay valid and see the cleared
// values.
void ClearD3DFaults() { g_faults = SD3DFaults(); }

// A null device is ignored. Any other pointer must be a CSoftDevice, because From is an unchecked
// static_cast.
void LoseDevice(IDirect3DDevice9* device, UINT lostAnswers) {
    if (device != nullptr) {
        d3d::CSoftDevice::From(device)->Lose(lostAnswers);
    }
}

} // namespace mirabu

namespace mirabu::d3d {

namespace {
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The colour formats that textures, render targets and format conversions may use. Depth formats
// are not in the list, so callers that accept D16 test for it separately.
bool IsTextureFormat(D3DFORMAT f) {
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return true;
    default:
        return false;
    }
}

// Full-screen rule: the back buffer has the display's bit layout and may only add alpha in the
// bits the display leaves unused. X1R5G5B5 therefore accepts A1R5G5B5, while R5G6B5 has no spare
// bit and accepts only itself.
bool BackBufferMatches(D3DFORMAT display, D3DFORMAT back) {
    switch (display) {
    case D3DFMT_X8R8G8B8:
        return back == D3DFMT_X8R8G8B8 || back == D3DFMT_A8R8G8B8;
    case D3DFMT_R5G6B5:
        return back == D3DFMT_R5G6B5;
    case D3DFMT_X1R5G5B5:
        return back == D3DFMT_X1R5G5B5 || back == D3DFMT_A1R5G5B5;
    default:
        return false;
    }
}

// Cuts the text to fit and ends it with a zero: a 40-character name in a 32-byte field keeps 31
// characters. cap must be at least 1, since cap - 1 is unsigned and would wrap at 0.
void CopyText(char* dst, size_t cap, const std::string& s) {
    const size_t n = std::min(cap - 1, s.size());
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}
} // namespace

CSoftDirect3D::CSoftDirect3D(std::vector<SSoftAdapterDesc> adapters) : m_adapters(std::move(adapters)) {}

// A successful query adds a reference that the caller must release. An unknown interface sets the
// result to null, so no stale pointer is left behind.
HRESULT CSoftDirect3D::QueryInterface(const GUID& riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IDirect3D9)) {
        AddRef();
        *object = static_cast<IDirect3D9*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSoftDirect3D::Release() {
    // The count is kept in a local because the object may be gone by the time it is returned;
    // m_ref must not be read after the delete.
    const ULONG n = --m_ref;
    if (n == 0) {
        delete this;
    }
    return n;
}

// The range check for adapter ordinals that the other methods rely on: an ordinal past the end
// gives null, and they turn that into an error, false or zero.
const SSoftAdapterDesc* CSoftDirect3D::Adapter(UINT adapter) const {
    return adapter < m_adapters.size() ? &m_adapters[adapter] : nullptr;
}

// Types other than HAL and REF are refused whatever the adapter offers, and an unknown adapter has
// no type at all.
bool CSoftDirect3D::HasType(UINT adapter, D3DDEVTYPE type) const {
    const SSoftAdapterDesc* a = Adapter(adapter);
    return a != nullptr && ((type == D3DDEVTYPE_HAL && a->hal) || (type == D3DDEVTYPE_REF && a->ref));
}

// The desktop's format counts even when no entry of the mode list has it.
bool CSoftDirect3D::IsDisplayFormat(UINT adapter, D3DFORMAT format) const {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr) {
        return false;
    }
    if (a->desktop.Format == format) {
        return true;
    }
    return std::any_of(a->modes.begin(), a->modes.end(), [&](const D3DDISPLAYMODE& m) { return m.Format == format; });
}

bool CSoftDirect3D::HasMode(UINT adapter, UINT width, UINT height, D3DFORMAT format) const {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr) {
        return false;
    }
    // The refresh rate takes no part in the match, so a mode is found by size and format alone.
    auto match = [&](const D3DDISPLAYMODE& m) { return m.Width == width && m.Height == height && m.Format == format; };
    return match(a->desktop) || std::any_of(a->modes.begin(), a->modes.end(), match);
}

UINT CSoftDirect3D::GetAdapterCount() { return static_cast<UINT>(m_adapters.size()); }

HRESULT CSoftDirect3D::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr || id == nullptr || (flags & ~D3DENUM_WHQL_LEVEL) != 0) {
        return D3DERR_INVALIDCALL;
    }
    std::memset(id, 0, sizeof(*id));
    CopyText(id->Driver, sizeof(id->Driver), a->driver);
    CopyText(id->Description, sizeof(id->Description), a->description);
    CopyText(id->DeviceName, sizeof(id->DeviceName), a->deviceName);
    id->DriverVersion.u.HighPart = (6 << 16) | 14;
    id->DriverVersion.u.LowPart = (10 << 16) | 1;
    id->VendorId = 0x4D49;
    id->DeviceId = 0x0001 + adapter;
    id->DeviceIdentifier = {0x4D495241, 0x5346, 0x0009, {0x53, 0x4F, 0x46, 0x54, 0, 0, 0, static_cast<BYTE>(adapter)}};
    id->WHQLLevel = (flags & D3DENUM_WHQL_LEVEL) ? 1 : 0;
    return D3D_OK;
}

// Counts the desktop mode once, even if the mode list repeats it. With a 1024x768 desktop and a
// list of 640x480, 800x600 and 1024x768 in the same format the answer is 3, not 4. The count must
// follow the same rule as EnumAdapterModes, or callers looping up to it would meet an invalid
// index.
UINT CSoftDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr) {
        return 0;
    }
    UINT n = a->desktop.Format == format ? 1 : 0;
    for (const auto& m : a->modes) {
        // Refresh rate is not compared, so a listed mode with the desktop's size and format is
        // skipped even at another rate.
        if (m.Format == format && !(m.Width == a->desktop.Width && m.Height == a->desktop.Height &&
                                    m.Format == a->desktop.Format)) {
            ++n;
        }
    }
    return n;
}

// Builds the filtered list anew on each call: the desktop mode is index 0 when its format matches,
// then the listed modes follow in their own order. An index at or past the end fails, which also
// ends an enumeration that does not ask for the count first.
HRESULT CSoftDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr || out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    std::vector<D3DDISPLAYMODE> list;
    if (a->desktop.Format == format) {
        list.push_back(a->desktop);
    }
    for (const auto& m : a->modes) {
        if (m.Format == format && !(m.Width == a->desktop.Width && m.Height == a->desktop.Height &&
                                    m.Format == a->desktop.Format)) {
            list.push_back(m);
        }
    }
    if (mode >= list.size()) {
        return D3DERR_INVALIDCALL;
    }
    *out = list[mode];
    return D3D_OK;
}

HRESULT CSoftDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr || mode == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *mode = a->desktop;
    return D3D_OK;
}

// An unknown adapter is an invalid call, while a combination the adapter lacks is merely not
// available; callers probing for a usable setup depend on that difference.
HRESULT CSoftDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                                       D3DFORMAT back, BOOL windowed) {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (!HasType(adapter, type)) {
        return D3DERR_NOTAVAILABLE;
    }
    // A window shares the desktop, so the display format must be the desktop's own. The back
    // buffer may differ from it, for example R5G6B5 on an X8R8G8B8 desktop, and may be left
    // unknown.
    if (windowed) {
        if (display != a->desktop.Format) {
            return D3DERR_NOTAVAILABLE;
        }
        const bool ok = back == D3DFMT_UNKNOWN || back == D3DFMT_X8R8G8B8 || back == D3DFMT_A8R8G8B8 ||
                        back == D3DFMT_R5G6B5 || back == D3DFMT_X1R5G5B5 || back == D3DFMT_A1R5G5B5;
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Full screen needs a mode of that display format. An unknown back buffer format is refused
    // here, because BackBufferMatches lists exact pairs.
    if (GetAdapterModeCount(adapter, display) == 0) {
        return D3DERR_NOTAVAILABLE;
    }
    return BackBufferMatches(display, back) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT CSoftDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         DWORD usage, D3DRESOURCETYPE rtype, D3DFORMAT format) {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (!HasType(adapter, type)) {
        return D3DERR_NOTAVAILABLE;
    }
    // Checks that this is a display format at all, not that this adapter has a mode with it.
    if (adapterFormat != D3DFMT_X8R8G8B8 && adapterFormat != D3DFMT_R5G6B5 && adapterFormat != D3DFMT_X1R5G5B5) {
        return D3DERR_INVALIDCALL;
    }
    switch (rtype) {
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_SURFACE:
        // Depth is decided before the colour test, which would turn D16 away. It is offered for
        // surfaces only, so a depth texture is not available.
        if (usage & D3DUSAGE_DEPTHSTENCIL) {
            return (rtype == D3DRTYPE_SURFACE && (format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE))
                       ? D3D_OK
                       : D3DERR_NOTAVAILABLE;
        }
        if (!IsTextureFormat(format)) {
            return D3DERR_NOTAVAILABLE;
        }
        // Rendering narrows the choice further: the format must also be in the adapter's own list,
        // so a format that can be sampled may still be refused as a target.
        if (usage & D3DUSAGE_RENDERTARGET) {
            const auto& rt = a->renderTargetTextureFormats;
            if (std::find(rt.begin(), rt.end(), format) == rt.end()) {
                return D3DERR_NOTAVAILABLE;
            }
        }
        return D3D_OK;
    case D3DRTYPE_VERTEXBUFFER:
        return format == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_INDEXBUFFER:
        return (format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32) ? D3D_OK : D3DERR_NOTAVAILABLE;
    default:
        return D3DERR_NOTAVAILABLE;
    }
}

// The windowed flag has no influence. A sample type must be in the adapter's list, and
// D3DMULTISAMPLE_NONE gets no exemption from that.
HRESULT CSoftDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                                  BOOL, D3DMULTISAMPLE_TYPE ms, DWORD* quality) {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr || ms > D3DMULTISAMPLE_16_SAMPLES) {
        return D3DERR_INVALIDCALL;
    }
    if (!HasType(adapter, type) || (!IsTextureFormat(format) && format != D3DFMT_D16 && format != D3DFMT_D16_LOCKABLE)) {
        return D3DERR_NOTAVAILABLE;
    }
    const auto& l = a->multiSampleTypes;
    if (std::find(l.begin(), l.end(), ms) == l.end()) {
        return D3DERR_NOTAVAILABLE;
    }
    // One quality level means that 0 is the only valid quality value. The output is written on
    // success only.
    if (quality != nullptr) {
        *quality = 1;
    }
    return D3D_OK;
}

// Any colour format pairs with either 16-bit depth format; the adapter format is not looked at.
HRESULT CSoftDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT rt,
                                              D3DFORMAT depth) {
    if (Adapter(adapter) == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (!HasType(adapter, type) || !IsTextureFormat(rt) || (depth != D3DFMT_D16 && depth != D3DFMT_D16_LOCKABLE)) {
        return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
}

HRESULT CSoftDirect3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT src, D3DFORMAT dst) {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (!HasType(adapter, type) || !a->formatConversion || !IsTextureFormat(src) || !IsTextureFormat(dst)) {
        return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
}

HRESULT CSoftDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    const SSoftAdapterDesc* a = Adapter(adapter);
    if (a == nullptr || caps == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (!HasType(adapter, type)) {
        return D3DERR_NOTAVAILABLE;
    }
    *caps = DefaultSoftCaps(type, adapter);
    // Runs last, so an adapter's hook can override any default, including the ordinal and device
    // type.
    if (a->adjustCaps) {
        a->adjustCaps(*caps);
    }
    return D3D_OK;
}

HMONITOR CSoftDirect3D::GetAdapterMonitor(UINT adapter) {
    if (Adapter(adapter) == nullptr) {
        return nullptr;
    }
    // The handle is made from the ordinal and names no system monitor. Adding 1 keeps adapter 0
    // from yielding a null handle, which is the answer for an unknown adapter.
    return reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(adapter + 1));
}

HRESULT CSoftDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                    D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
    if (device == nullptr || params == nullptr || Adapter(adapter) == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *device = nullptr;
    // A requested fault is reported before the device type and flags are checked, and after the
    // output has been set to null.
    const HRESULT fault = TakeFault(D3DFaults().createDevice);
    if (FAILED(fault)) {
        return fault;
    }
    if (!HasType(adapter, type)) {
        return D3DERR_NOTAVAILABLE;
    }
    const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                              D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex processing flag must be given: none leaves vp at 0 and two leave a
    // combined value, and neither equals a single flag.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING) {
        return D3DERR_INVALIDCALL;
    }
    CSoftDevice* d = new CSoftDevice(this, adapter, type, focus, flags);
    const HRESULT hr = d->Init(params);
    if (FAILED(hr)) {
        // The new device starts with one reference, held here, and its destructor is private, so a
        // failed Init is undone through Release and not delete.
        d->Release();
        return hr;
    }
    *device = d;
    return D3D_OK;
}

} // namespace mirabu::d3d

// Each call makes an independent object with its own copy of the adapter list. A header version
// that differs from the library's gives null, as callers of this function expect.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    std::vector<mirabu::SSoftAdapterDesc> adapters;
    {
        std::lock_guard<std::mutex> lock(mirabu::g_adapterMutex);
        adapters = mirabu::g_adapters;
    }
    if (adapters.empty()) {
        adapters.push_back(mirabu::SSoftAdapterDesc());
    }
    return new mirabu::d3d::CSoftDirect3D(std::move(adapters));
}
