/*
 * Asks Direct3D what the installed adapters can do and keeps the answers in lists that can be
 * searched without a device. Enumerate builds one CDeviceInfo per adapter: EnumerateModes fills
 * its HAL and REF mode lists, then the caps of both device types are copied into flag fields. The
 * lookups go through ModesOf, which maps a device type to its list and returns null for other
 * types, so they fall back to zero, null, -1 or an unknown format. The free functions at the end
 * turn Direct3D values and filter numbers into texts and sampler settings.
 */
#include "common/directgraphics/DeviceCaps.h"

#include <cstring>

#include "lib/app/Logger.h"

CDeviceInfoList g_DeviceInfoList;

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

struct STextureFilter {
    const WCHAR* text;
    const WCHAR* textJp;
    DWORD mag;
    DWORD min;
    DWORD maxAnisotropy;
};

// The row number is the filter number the rest of the code passes around. IsTextureFilterSupported
// treats row 0 as point, row 1 as linear and the later rows as anisotropic, so reordering the rows
// means changing that function too. The anisotropic rows still magnify linearly; the anisotropic
// filter applies to minification.
const STextureFilter kFilters[kTextureFilterCount] = {
    {u"Point", u"なし", D3DTEXF_POINT, D3DTEXF_POINT, 1},
    {u"Linear", u"バイリニア", D3DTEXF_LINEAR, D3DTEXF_LINEAR, 1},
    {u"Anisotropic x2", u"異方性 x2", D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 2},
    {u"Anisotropic x4", u"異方性 x4", D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 4},
    {u"Anisotropic x8", u"異方性 x8", D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 8},
    {u"Anisotropic x16", u"異方性 x16", D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 16},
    {u"Anisotropic x32", u"異方性 x32", D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, 32},
};

bool IsFilterIndex(INT32 filter) {
    return filter >= 0 && filter < kTextureFilterCount;
}

// Screens the type for the shader and mipmap queries, which choose between two fields with one HAL
// test. Without it, another device type would be answered with the REF value.
bool IsDevType(DWORD devType) {
    return devType == D3DDEVTYPE_HAL || devType == D3DDEVTYPE_REF;
}

// Texture formats that can be render targets with a display format, in the order tested.
void FillRenderTargetFormats(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type,
                             CDeviceModeInfo* mode) {
    const D3DFORMAT candidates[] = {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8};
    for (D3DFORMAT f : candidates) {
        // A format has to pass twice, as a plain texture and as a render-target texture, both
        // against the display format of the record.
        if (FAILED(d3d->CheckDeviceFormat(adapter, type, mode->format, 0, D3DRTYPE_TEXTURE, f)) ||
            FAILED(d3d->CheckDeviceFormat(adapter, type, mode->format, D3DUSAGE_RENDERTARGET,
                                          D3DRTYPE_TEXTURE, f))) {
            continue;
        }
        // One record gathers several display modes of the same format, so this function runs on it
        // repeatedly; the lookup keeps a format from being listed twice.
        if (mode->FindRenderTargetFormat(f) < 0) {
            mode->renderTargetFormats.push_back(f);
        }
    }
}

void FillMultiSampleTypes(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, CDeviceModeInfo* mode) {
    // Type 0 means no multisampling and 2 to 16 are sample counts. Type 1 is Direct3D's
    // non-maskable kind, which is a quality scheme and not a count, so it is left out.
    for (DWORD t = 0; t <= 16; ++t) {
        if (t == 1) {
            continue;
        }
        const auto ms = static_cast<D3DMULTISAMPLE_TYPE>(t);
        bool ok = true;
        // A type is listed when four checks pass: the display format and D16, both windowed and
        // full-screen. D16 is included because CGraphics creates its multisample depth surface in
        // that format, and depth and colour surfaces must share one sample type.
        const D3DFORMAT surfaces[] = {mode->format, D3DFMT_D16};
        for (D3DFORMAT f : surfaces) {
            for (BOOL windowed : {TRUE, FALSE}) {
                if (FAILED(
                        d3d->CheckDeviceMultiSampleType(adapter, type, f, windowed, ms, nullptr))) {
                    ok = false;
                }
            }
        }
        if (ok && mode->FindMultiSampleType(ms) < 0) {
            mode->multiSampleTypes.push_back(ms);
        }
    }
}

// Turns the adapter's display modes into records keyed by format and full-screen flag. Candidate 0
// is the desktop format and yields the windowed record; candidates 1 to 3 yield full-screen
// records. A desktop in X8R8G8B8 can therefore give two records with the same format, one of each
// kind.
void EnumerateModes(IDirect3D9* d3d, UINT adapter, DWORD width, DWORD height, CDeviceInfo* info) {
    const D3DFORMAT candidates[] = {info->desktopFormat, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5,
                                    D3DFMT_X8R8G8B8};
    for (size_t k = 0; k < 4; ++k) {
        const D3DFORMAT candidate = candidates[k];
        const UINT count = d3d->GetAdapterModeCount(adapter, candidate);
        for (UINT m = 0; m < count; ++m) {
            D3DDISPLAYMODE mode = {};
            if (FAILED(d3d->EnumAdapterModes(adapter, candidate, m, &mode))) {
                continue;
            }
            // A window doesn't change the display mode, so the desktop candidate is accepted at
            // every size. With 800 x 600 asked for, a 1920 x 1080 mode still produces the windowed
            // record but is skipped for the full-screen candidates.
            if (k > 0 && (mode.Width != width || mode.Height != height)) {
                continue;
            }
            // The test uses the HAL device but decides for both types: a format that fails here
            // gets no REF record from this mode either.
            if (FAILED(d3d->CheckDeviceFormatConversion(adapter, D3DDEVTYPE_HAL, mode.Format,
                                                        mode.Format))) {
                LogPrintf(SRCLOC, LogLevelInfo,
                          u"adapter=%u, fomrt=%u(%s) : StretchRect not available.\n", adapter,
                          static_cast<DWORD>(mode.Format), GetFormatDepthText(mode.Format));
                continue;
            }
            for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
                std::list<CDeviceModeInfo>* modes = info->ModesOf(type);
                if (modes == nullptr) {
                    LOG_ERROR();
                    continue;
                }
                CDeviceModeInfo* record = nullptr;
                for (auto& r : *modes) {
                    // Matching on the format alone would merge the windowed record with the
                    // full-screen one of the same format.
                    if (r.format == mode.Format && r.IsFullScreen() == (k > 0)) {
                        record = &r;
                        break;
                    }
                }
                if (record == nullptr) {
                    record = &modes->emplace_back(mode.Format, k > 0);
                }
                FillRenderTargetFormats(d3d, adapter, type, record);
                FillMultiSampleTypes(d3d, adapter, type, record);
            }
        }
    }
}

// Lower is better, and -1 bars a format from being preferred.
int FormatRank(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_X8R8G8B8:
            return 0;
        case D3DFMT_R5G6B5:
            return 1;
        case D3DFMT_X1R5G5B5:
            return 2;
        default:
            return -1;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

D3DFORMAT CDeviceModeInfo::GetRenderTargetFormat(DWORD index) const {
    if (index >= renderTargetFormats.size()) {
        LOG_ERROR();
        return D3DFMT_UNKNOWN;
    }
    return renderTargetFormats[index];
}

INT32 CDeviceModeInfo::FindRenderTargetFormat(D3DFORMAT f) const {
    for (size_t i = 0; i < renderTargetFormats.size(); ++i) {
        if (renderTargetFormats[i] == f) {
            return static_cast<INT32>(i);
        }
    }
    return -1;
}

D3DMULTISAMPLE_TYPE CDeviceModeInfo::GetMultiSampleType(DWORD index) const {
    if (index >= multiSampleTypes.size()) {
        LOG_ERROR();
        return D3DMULTISAMPLE_NONE;
    }
    return multiSampleTypes[index];
}

INT32 CDeviceModeInfo::FindMultiSampleType(D3DMULTISAMPLE_TYPE type) const {
    for (size_t i = 0; i < multiSampleTypes.size(); ++i) {
        if (multiSampleTypes[i] == type) {
            return static_cast<INT32>(i);
        }
    }
    return -1;
}

// The ordinal 0xFFFFFFFF marks a record not yet tied to an adapter. Zeroed caps make the filter,
// shader and mipmap queries answer no for a device type whose GetDeviceCaps call fails.
CDeviceInfo::CDeviceInfo()
    : adapterOrdinal(0xFFFFFFFF), identifier(), hasHal(0), hardwareTnL(0), hasRef(0),
      desktopFormat(D3DFMT_UNKNOWN), halFilterCaps(0), halMaxAnisotropy(0), refFilterCaps(0),
      refMaxAnisotropy(0), halPixelShaderOk(0), halVertexShaderOk(0), refPixelShaderOk(0),
      refVertexShaderOk(0), halMipmap(0), refMipmap(0) {}

std::list<CDeviceModeInfo>* CDeviceInfo::ModesOf(DWORD devType) {
    if (devType == D3DDEVTYPE_HAL) {
        return &halModes;
    }
    if (devType == D3DDEVTYPE_REF) {
        return &refModes;
    }
    LOG_ERROR();
    return nullptr;
}

const std::list<CDeviceModeInfo>* CDeviceInfo::ModesOf(DWORD devType) const {
    // Casting const away is sound here because the other overload changes no member; it just picks
    // a list.
    return const_cast<CDeviceInfo*>(this)->ModesOf(devType);
}

bool CDeviceInfo::IsHalFilterSupported(INT32 filter) const {
    return IsTextureFilterSupported(filter, halFilterCaps, halMaxAnisotropy);
}

bool CDeviceInfo::IsRefFilterSupported(INT32 filter) const {
    return IsTextureFilterSupported(filter, refFilterCaps, refMaxAnisotropy);
}

bool CDeviceInfo::IsPixelShaderOk(DWORD devType) const {
    if (!IsDevType(devType)) {
        return false;
    }
    return (devType == D3DDEVTYPE_HAL ? halPixelShaderOk : refPixelShaderOk) != 0;
}

bool CDeviceInfo::IsVertexShaderOk(DWORD devType) const {
    if (!IsDevType(devType)) {
        return false;
    }
    return (devType == D3DDEVTYPE_HAL ? halVertexShaderOk : refVertexShaderOk) != 0;
}

bool CDeviceInfo::HasMipmap(DWORD devType) const {
    if (!IsDevType(devType)) {
        return false;
    }
    return (devType == D3DDEVTYPE_HAL ? halMipmap : refMipmap) != 0;
}

DWORD CDeviceInfo::GetModeCount(DWORD devType) const {
    const auto* modes = ModesOf(devType);
    return modes == nullptr ? 0 : static_cast<DWORD>(modes->size());
}

// The index follows the order in which modes were found, as FindModeIndex counts them. The pointer
// refers into the list and lasts as long as this record does; the next Enumerate destroys it.
CDeviceModeInfo* CDeviceInfo::GetMode(DWORD devType, DWORD index) {
    auto* modes = ModesOf(devType);
    if (modes == nullptr) {
        return nullptr;
    }
    if (index >= modes->size()) {
        LOG_ERROR();
        return nullptr;
    }
    auto it = modes->begin();
    std::advance(it, index);
    return &*it;
}

// Returns a position that GetMode accepts, or -1 when the pair of format and screen kind is absent
// or the device type is unknown.
INT32 CDeviceInfo::FindModeIndex(DWORD devType, D3DFORMAT format, bool fullScreen) const {
    const auto* modes = ModesOf(devType);
    if (modes == nullptr) {
        return -1;
    }
    INT32 i = 0;
    for (const auto& m : *modes) {
        if (m.format == format && m.IsFullScreen() == fullScreen) {
            return i;
        }
        ++i;
    }
    return -1;
}

bool CDeviceInfo::HasFullScreenMode(DWORD devType) const {
    const auto* modes = ModesOf(devType);
    if (modes == nullptr) {
        return false;
    }
    for (const auto& m : *modes) {
        if (m.IsFullScreen()) {
            return true;
        }
    }
    return false;
}

// Scans windowed and full-screen records alike and keeps the lowest rank, so a list of X1R5G5B5
// and R5G6B5 gives R5G6B5 whatever their order. Formats without a rank are passed over, and a list
// holding nothing else gives D3DFMT_UNKNOWN.
D3DFORMAT CDeviceInfo::GetPreferredFormat(DWORD devType) const {
    const auto* modes = ModesOf(devType);
    if (modes == nullptr) {
        return D3DFMT_UNKNOWN;
    }
    int best = -1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    for (const auto& m : *modes) {
        const int rank = FormatRank(m.format);
        if (rank >= 0 && (best < 0 || rank < best)) {
            best = rank;
            format = m.format;
        }
    }
    return format;
}

// Rebuilds the list from nothing, so pointers from earlier GetDeviceInfo calls become invalid. The
// result is S_OK even with a null d3d or no usable adapter, which makes GetCount the way to see
// whether something was found. The width and height restrict the full-screen modes; the shader
// limits affect the two shader flags and don't remove an adapter.
HRESULT CDeviceInfoList::Enumerate(IDirect3D9* d3d, DWORD width, DWORD height,
                                   DWORD pixelShaderLimit, DWORD vertexShaderLimit,
                                   DeviceCapsCheckProc check, void* checkArg) {
    m_devices.clear();
    if (d3d == nullptr) {
        LOG_ERROR();
        return S_OK;
    }
    const UINT count = d3d->GetAdapterCount();
    for (UINT i = 0; i < count; ++i) {
        CDeviceInfo info;
        D3DADAPTER_IDENTIFIER9 identifier = {};
        if (FAILED(d3d->GetAdapterIdentifier(i, 0, &identifier))) {
            LOG_ERROR();
            continue;
        }
        D3DDISPLAYMODE desktop = {};
        d3d->GetAdapterDisplayMode(i, &desktop);
        info.desktopFormat = desktop.Format;
        EnumerateModes(d3d, i, width, height, &info);
        info.adapterOrdinal = i;
        info.identifier = identifier;

        D3DCAPS9 caps = {};
        if (SUCCEEDED(d3d->GetDeviceCaps(i, D3DDEVTYPE_HAL, &caps))) {
            // The check decides this flag alone. The fields below are filled even when it refuses
            // the device, so a reader must test HasHal before relying on them.
            info.hasHal = (check == nullptr || check(&caps, checkArg)) ? 1 : 0;
            info.hardwareTnL = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0 ? 1 : 0;
            info.halFilterCaps = caps.TextureFilterCaps;
            info.halMaxAnisotropy = caps.MaxAnisotropy;
            // Direct3D version words compare as plain numbers if the limit has the same form:
            // shader 2.0 is 0xFFFF0200, above 1.4 at 0xFFFF0104. A limit without the upper half
            // would be passed by every such version.
            info.halPixelShaderOk = caps.PixelShaderVersion >= pixelShaderLimit ? 1 : 0;
            info.halVertexShaderOk = caps.VertexShaderVersion >= vertexShaderLimit ? 1 : 0;
            info.halMipmap = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0 ? 1 : 0;
        }
        caps = {};
        if (SUCCEEDED(d3d->GetDeviceCaps(i, D3DDEVTYPE_REF, &caps))) {
            info.hasRef = (check == nullptr || check(&caps, checkArg)) ? 1 : 0;
            info.refFilterCaps = caps.TextureFilterCaps;
            info.refMaxAnisotropy = caps.MaxAnisotropy;
            info.refPixelShaderOk = caps.PixelShaderVersion >= pixelShaderLimit ? 1 : 0;
            info.refVertexShaderOk = caps.VertexShaderVersion >= vertexShaderLimit ? 1 : 0;
            info.refMipmap = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0 ? 1 : 0;
        }
        // Adapters with neither type are dropped, so a list index can differ from the adapter
        // ordinal: if adapter 0 is dropped, adapter 1 sits at index 0. FindByAdapterOrdinal exists
        // for that translation.
        if (info.hasHal != 0 || info.hasRef != 0) {
            m_devices.push_back(info);
        }
    }
    return S_OK;
}

CDeviceInfo* CDeviceInfoList::GetDeviceInfo(DWORD index) {
    if (index >= m_devices.size()) {
        LOG_ERROR();
        return nullptr;
    }
    auto it = m_devices.begin();
    std::advance(it, index);
    return &*it;
}

CDeviceInfo* CDeviceInfoList::FindByAdapterOrdinal(DWORD ordinal) {
    for (auto& d : m_devices) {
        if (d.adapterOrdinal == ordinal) {
            return &d;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

const WCHAR* GetDeviceTypeText(DWORD devType) {
    switch (devType) {
        case D3DDEVTYPE_HAL:
            return u"HAL";
        case D3DDEVTYPE_REF:
            return u"REF";
        case D3DDEVTYPE_SW:
            return u"SW";
        default:
            return u"unknown";
    }
}

const WCHAR* GetFormatDepthText(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8:
            return u"24 bit";
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return u"32 bit";
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A4R4G4B4:
            return u"16 bit";
        default:
            return u"unknown";
    }
}

const WCHAR* GetPoolText(D3DPOOL pool) {
    switch (pool) {
        case D3DPOOL_DEFAULT:
            return u"Default";
        case D3DPOOL_MANAGED:
            return u"Managed";
        case D3DPOOL_SYSTEMMEM:
            return u"SystemMem";
        case D3DPOOL_SCRATCH:
            return u"Scratch";
        default:
            return u"unknown";
    }
}

const WCHAR* GetMultiSampleText(DWORD type) {
    // The table starts at two samples, hence the offset: type 4 reads entry 2, "x4". Type 1 has no
    // entry and falls through to the unknown text.
    static const WCHAR* const kTexts[] = {u"x2",  u"x3",  u"x4",  u"x5",  u"x6",
                                          u"x7",  u"x8",  u"x9",  u"x10", u"x11",
                                          u"x12", u"x13", u"x14", u"x15", u"x16"};
    if (type == 0) {
        return u"なし";
    }
    if (type >= 2 && type <= 16) {
        return kTexts[type - 2];
    }
    return u"Unknown";
}

const WCHAR* GetTextureFilterText(INT32 filter) {
    return IsFilterIndex(filter) ? kFilters[filter].text : u"unknown";
}

const WCHAR* GetTextureFilterTextJp(INT32 filter) {
    return IsFilterIndex(filter) ? kFilters[filter].textJp : u"unknown";
}

HRESULT GetTextureFilterStates(INT32 filter, DWORD* magFilter, DWORD* minFilter,
                               DWORD* maxAnisotropy) {
    // The outputs are tested together before the first write, so a failed call leaves them
    // untouched.
    if (!IsFilterIndex(filter) || magFilter == nullptr || minFilter == nullptr ||
        maxAnisotropy == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    *magFilter = kFilters[filter].mag;
    *minFilter = kFilters[filter].min;
    *maxAnisotropy = kFilters[filter].maxAnisotropy;
    return S_OK;
}

// Compares a filter number with caps the caller supplies, so one function serves HAL and REF. An
// index outside the table counts as unsupported and isn't logged.
bool IsTextureFilterSupported(INT32 filter, DWORD caps, DWORD maxAnisotropy) {
    if (!IsFilterIndex(filter)) {
        return false;
    }
    if (filter == 0) {
        return (caps & D3DPTFILTERCAPS_MAGFPOINT) != 0 && (caps & D3DPTFILTERCAPS_MINFPOINT) != 0;
    }
    if (filter == 1) {
        return (caps & D3DPTFILTERCAPS_MAGFLINEAR) != 0 && (caps & D3DPTFILTERCAPS_MINFLINEAR) != 0;
    }
    // Mirrors the table's anisotropic rows: linear magnification, anisotropic minification and a
    // high enough maximum. With a device maximum of 8, filters 2 to 4 pass and filter 5, which
    // needs 16, fails.
    return (caps & D3DPTFILTERCAPS_MAGFLINEAR) != 0 &&
           (caps & D3DPTFILTERCAPS_MINFANISOTROPIC) != 0 &&
           maxAnisotropy >= kFilters[filter].maxAnisotropy;
}
