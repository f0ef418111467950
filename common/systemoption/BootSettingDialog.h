// The boot settings: the start-up record of the device choices, the caps check the adapter
// enumeration applies, and the boot-settings step that settles the record before the device
// is created.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CDeviceInfoList;

struct BootSetting {
    bool windowModeUnavailable = false; // copy of g_WindowModeUnavailable for the dialog
    DWORD width = 0;                    // always 800
    DWORD height = 0;                   // always 600
    DWORD pixelShaderLimit = 0;         // 0xFFFF0100
    DWORD vertexShaderLimit = 0;        // 0xFFFE0100
    DWORD adapter = 0;
    DWORD deviceType = 0;   // 1 hardware, 2 reference
    DWORD screenFormat = 0; // full-screen display format; 0 means window mode
    DWORD textureFormat = 0;
    DWORD textureFilter = 0; // 0..6
    DWORD antiAliasing = 0;
    bool hardwareTnL = false;
    bool vsync = false;
    bool pixelShader = false;
    bool vertexShader = false;
    bool mipmap = false;
    bool windowedOnly = false; // the adapter and device type have no full-screen mode
};

constexpr DWORD BOOT_PIXEL_SHADER_LIMIT = 0xFFFF0100;  // pixel shader 1.0
constexpr DWORD BOOT_VERTEX_SHADER_LIMIT = 0xFFFE0100; // vertex shader 1.0

// Whether a device type may be offered; logs every shortfall at level 0.
bool CheckBootDeviceCaps(const D3DCAPS9* caps, void* unused);

// Settles the record for the device: lists the adapters into `adapters` (with the caps check),
// keeps the stored choices where the adapter list allows them, and returns in *center the point
// the window is centred on. No dialog is shown yet: the record is settled from the settings
// alone. False when the player quits.
bool RunBootSettingDialog(HINSTANCE instance, HWND mainWindow, IDirect3D9* d3d, BootSetting* record,
                          CDeviceInfoList* adapters, POINT* center);
