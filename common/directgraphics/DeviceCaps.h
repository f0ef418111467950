// What every adapter can do, asked of Direct3D before the device exists: one record per usable
// adapter with its screen formats per device type; and the display texts and texture-filter
// states the boot settings and the logs use.
#pragma once

#include <list>
#include <vector>

#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CDeviceModeInfo {
public:
    CDeviceModeInfo() = default;
    CDeviceModeInfo(D3DFORMAT f, bool full) : format(f), fullScreen(full ? 1 : 0) {}
    virtual ~CDeviceModeInfo() = default;

    bool IsFullScreen() const { return fullScreen != 0; }
    D3DFORMAT GetFormat() const { return format; }
    DWORD GetRenderTargetFormatCount() const {
        return static_cast<DWORD>(renderTargetFormats.size());
    }
    D3DFORMAT GetRenderTargetFormat(DWORD index) const;
    INT32 FindRenderTargetFormat(D3DFORMAT f) const;
    DWORD GetMultiSampleTypeCount() const { return static_cast<DWORD>(multiSampleTypes.size()); }
    D3DMULTISAMPLE_TYPE GetMultiSampleType(DWORD index) const;
    INT32 FindMultiSampleType(D3DMULTISAMPLE_TYPE type) const;

    D3DFORMAT format = D3DFMT_UNKNOWN;
    BYTE fullScreen = 0;
    std::vector<D3DFORMAT> renderTargetFormats;
    std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes;
};

class CDeviceInfo {
public:
    CDeviceInfo();
    virtual ~CDeviceInfo() = default;

    bool HasHal() const { return hasHal != 0; }
    bool HasRef() const { return hasRef != 0; }
    bool HasHardwareTnL() const { return hardwareTnL != 0; }
    DWORD GetAdapterOrdinal() const { return adapterOrdinal; }
    const D3DADAPTER_IDENTIFIER9& GetIdentifier() const { return identifier; }
    D3DFORMAT GetDesktopFormat() const { return desktopFormat; }

    bool IsHalFilterSupported(INT32 filter) const;
    bool IsRefFilterSupported(INT32 filter) const;
    bool IsPixelShaderOk(DWORD devType) const;
    bool IsVertexShaderOk(DWORD devType) const;
    bool HasMipmap(DWORD devType) const;
    DWORD GetModeCount(DWORD devType) const;
    CDeviceModeInfo* GetMode(DWORD devType, DWORD index);
    INT32 FindModeIndex(DWORD devType, D3DFORMAT format, bool fullScreen) const;
    bool HasFullScreenMode(DWORD devType) const;
    D3DFORMAT GetPreferredFormat(DWORD devType) const;

    // The mode list of a device type; null (and a log) for another type.
    std::list<CDeviceModeInfo>* ModesOf(DWORD devType);
    const std::list<CDeviceModeInfo>* ModesOf(DWORD devType) const;

    std::list<CDeviceModeInfo> halModes;
    std::list<CDeviceModeInfo> refModes;
    DWORD adapterOrdinal;
    D3DADAPTER_IDENTIFIER9 identifier;
    BYTE hasHal;
    BYTE hardwareTnL;
    BYTE hasRef;
    D3DFORMAT desktopFormat;
    DWORD halFilterCaps;
    DWORD halMaxAnisotropy;
    DWORD refFilterCaps;
    DWORD refMaxAnisotropy;
    BYTE halPixelShaderOk;
    BYTE halVertexShaderOk;
    BYTE refPixelShaderOk;
    BYTE refVertexShaderOk;
    BYTE halMipmap;
    BYTE refMipmap;
};

// Decides whether the caps of a device type are good enough; null accepts every device.
using DeviceCapsCheckProc = bool (*)(const D3DCAPS9* caps, void* arg);

class CDeviceInfoList {
public:
    CDeviceInfoList() = default;
    virtual ~CDeviceInfoList() = default;

    HRESULT Enumerate(IDirect3D9* d3d, DWORD width, DWORD height, DWORD pixelShaderLimit,
                      DWORD vertexShaderLimit, DeviceCapsCheckProc check, void* checkArg);
    CDeviceInfo* GetDeviceInfo(DWORD index);
    CDeviceInfo* FindByAdapterOrdinal(DWORD ordinal);
    DWORD GetCount() const { return static_cast<DWORD>(m_devices.size()); }

private:
    std::list<CDeviceInfo> m_devices;
};

// The list the boot-settings dialog fills and the start-up reads.
extern CDeviceInfoList g_DeviceInfoList;

const WCHAR* GetDeviceTypeText(DWORD devType);
const WCHAR* GetFormatDepthText(D3DFORMAT format);
const WCHAR* GetPoolText(D3DPOOL pool);
const WCHAR* GetMultiSampleText(DWORD type);
const WCHAR* GetTextureFilterText(INT32 filter);
const WCHAR* GetTextureFilterTextJp(INT32 filter);
HRESULT GetTextureFilterStates(INT32 filter, DWORD* magFilter, DWORD* minFilter,
                               DWORD* maxAnisotropy);
bool IsTextureFilterSupported(INT32 filter, DWORD textureFilterCaps, DWORD maxAnisotropy);

constexpr INT32 kTextureFilterCount = 7;
