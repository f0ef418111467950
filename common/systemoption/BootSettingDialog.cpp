/*
 * Settles the start-up device record from the stored settings, without showing a window.
 * RunBootSettingDialog has the adapter list enumerate the hardware with CheckBootDeviceCaps as its
 * filter, then corrects the record in a fixed order: adapter, device type, full-screen support,
 * screen format, since each later choice depends on the earlier ones. Window position and windowed
 * flag come from g_SystemInf, so the settings must be loaded first.
 */
#include "common/systemoption/BootSettingDialog.h"

#include "common/directgraphics/DeviceCaps.h"
#include "common/savecontrol/SystemInf.h"
#include "lib/app/Logger.h"

bool CheckBootDeviceCaps(const D3DCAPS9* caps, void* /*unused*/) {
    if (caps == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    struct SCheck {
        bool ok;
        bool refuses;
        const WCHAR* text;
    };
    // A row whose refuses field is false is only logged: MaxTextureBlendStages of 1 leaves the
    // device accepted, while MaxTextureWidth of 512 refuses it.
    const SCheck checks[] = {
        {(caps->PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0, true,
         u"no support : D3DPMISCCAPS_BLENDOP"},
        {caps->MaxTextureWidth >= 1024, true, u"no support : MaxTextureWidth 1024"},
        {caps->MaxTextureHeight >= 1024, true, u"no support : MaxTextureHeight 1024"},
        {caps->MaxStreams != 0, true, u"no support : MaxStreams 1"},
        {caps->MaxStreamStride >= 128, true, u"no support : MaxStreamStride 128"},
        {caps->NumSimultaneousRTs != 0, true, u"no support : NumSimultaneousRTs 1"},
        {caps->MaxTextureBlendStages >= 2, false, u"no support : MaxTextureBlendStages 2"},
        {(caps->DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) != 0, false,
         u"no support : D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES"},
    };
    // Every test runs, so the log lists every shortfall.
    bool accepted = true;
    for (const SCheck& check : checks) {
        if (!check.ok) {
            LogPrintf(SRCLOC, LogLevelError, u"%s", check.text);
            accepted = accepted && !check.refuses;
        }
    }
    return accepted;
}

namespace {

// The best full-screen format of a device type: the stored one when offered, else the first
// of X8R8G8B8, R5G6B5, X1R5G5B5 that is.
D3DFORMAT PickFullScreenFormat(CDeviceInfo* info, DWORD devType, DWORD stored) {
    // A stored 0 stands for window mode, so it is no candidate and the search goes straight to the
    // list.
    if (stored != 0 && info->FindModeIndex(devType, static_cast<D3DFORMAT>(stored), true) >= 0) {
        return static_cast<D3DFORMAT>(stored);
    }
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
        if (info->FindModeIndex(devType, f, true) >= 0) {
            return f;
        }
    }
    // D3DFMT_UNKNOWN is 0, which the record reads as window mode.
    return D3DFMT_UNKNOWN;
}

} // namespace

bool RunBootSettingDialog(HINSTANCE /*instance*/, HWND /*mainWindow*/, IDirect3D9* d3d,
                          BootSetting* record, CDeviceInfoList* adapters, POINT* center) {
    if (record == nullptr || center == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (adapters != nullptr && d3d != nullptr) {
        // A failure is only logged; the lookups below still run, and if they find no adapter the
        // record stays as stored.
        const HRESULT hr =
            adapters->Enumerate(d3d, record->width, record->height, record->pixelShaderLimit,
                                record->vertexShaderLimit, CheckBootDeviceCaps, nullptr);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // The stored ordinal may be absent from the list; the first entry then takes its place and
        // its ordinal is written back.
        CDeviceInfo* info = adapters->FindByAdapterOrdinal(record->adapter);
        if (info == nullptr) {
            info = adapters->GetDeviceInfo(0);
        }
        if (info != nullptr) {
            record->adapter = info->GetAdapterOrdinal();
            // A stored REF is kept even when HAL exists; a value that is neither, such as 0,
            // becomes HAL where available.
            if (record->deviceType == D3DDEVTYPE_HAL && !info->HasHal()) {
                record->deviceType = D3DDEVTYPE_REF;
            } else if (record->deviceType != D3DDEVTYPE_HAL &&
                       record->deviceType != D3DDEVTYPE_REF) {
                record->deviceType = info->HasHal() ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
            }
            record->windowedOnly = !info->HasFullScreenMode(record->deviceType);
            const bool fullScreen = record->windowModeUnavailable || !g_SystemInf.IsWindowed();
            // windowedOnly wins: even when the desktop cannot host a window, a device type without
            // full-screen modes gets format 0.
            record->screenFormat = fullScreen && !record->windowedOnly
                                       ? static_cast<DWORD>(PickFullScreenFormat(
                                             info, record->deviceType, record->screenFormat))
                                       : 0u;
        }
    }
    // The window stays where the settings put it.
    center->x = g_SystemInf.GetWindowX() + 400;
    // Half of 800 x 600 is added to the window's corner: a corner at (100, 50) gives the centre
    // (500, 350).
    center->y = g_SystemInf.GetWindowY() + 300;
    return true;
}
