// The boot-settings dialog: before the device exists the player picks monitor, device type,
// screen mode, texture depth, filter, anti-aliasing and switches from what the adapters offer.
// Switched off, the dialog accepts the stored choice without showing itself.
#pragma once

#include <array>

#include "lib/app/SubClassDialogItem.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CDeviceInfoList;
class CDeviceInfo;

struct BootSetting {
    BYTE FullScreenOnly = 0; // the desktop cannot host the game window
    DWORD Width = 0;
    DWORD Height = 0;
    DWORD PixelShaderLimit = 0;
    DWORD VertexShaderLimit = 0;
    DWORD AdapterID = 0;
    DWORD DeviceType = 0;   // 1 HAL, 2 REF
    DWORD ScreenFormat = 0; // 0: window; else the full-screen display format
    DWORD TextureFormat = 0;
    DWORD TextureFilter = 0; // 0 point, 1 bilinear, 2..6 anisotropic x2 .. x32
    DWORD MultiSampleType = 0;
    BYTE HardwareTnL = 0;
    BYTE VSync = 0;
    BYTE PixelShader = 0;
    BYTE VertexShader = 0;
    BYTE MipMap = 0;
    BYTE NoFullScreenMode = 0; // the chosen device type offers no full-screen mode
};

constexpr DWORD BOOT_PIXEL_SHADER_LIMIT = 0xFFFF0100;  // pixel shader 1.0
constexpr DWORD BOOT_VERTEX_SHADER_LIMIT = 0xFFFE0100; // vertex shader 1.0

// The dialog template and its controls.
constexpr int IDD_BOOTSETTING = 205;
constexpr int IDB_BOOTSETTING = 206;
constexpr int IDC_BOOT_MONITOR = 1286;
constexpr int IDC_BOOT_DEVICETYPE = 1294;
constexpr int IDC_BOOT_SCREENMODE = 1287;
constexpr int IDC_BOOT_FILTER = 1295;
constexpr int IDC_BOOT_TEXTUREDEPTH = 1288;
constexpr int IDC_BOOT_ANTIALIAS = 1293;
constexpr int IDC_BOOT_TNL = 1188;
constexpr int IDC_BOOT_MIPMAP = 1191;
constexpr int IDC_BOOT_PIXELSHADER = 1189;
constexpr int IDC_BOOT_VERTEXSHADER = 1190;
constexpr int IDC_BOOT_VSYNC = 1291;
constexpr int IDC_BOOT_HIDEDIALOG = 1292;
constexpr int IDC_BOOT_IGNORECAPS = 1290;
constexpr int IDC_BOOT_DESCRIPTION = 1307;
constexpr int IDC_BOOT_SETTINGS = 1289;
constexpr int IDC_BOOT_PICTURE = 1309;
constexpr int IDC_BOOT_HELP = 3;
constexpr UINT IDM_BOOT_CENTER = 16; // system menu: centre in the main monitor's work area
constexpr UINT_PTR kBootClearTimer = 1;
constexpr UINT kBootClearDelayMs = 500;
// The picture of bitmap 206, beside the game data.
constexpr WCHAR kBootPictureFile[] = u"bootsetting.png";

struct BootSettingWork;

// A subclassed control of the dialog: the mouse over it shows its description.
class CBSItem : public CSubClassDialogItem {
public:
    BootSettingWork* m_pWork = nullptr;

protected:
    bool WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                    LRESULT* result) override;
};

constexpr size_t kBootItemCount = 17;

struct BootSettingWork {
    IDirect3D9* pD3D = nullptr;
    BootSetting* pSetting = nullptr;
    CDeviceInfoList* pAdapters = nullptr;
    bool (*pCheckCaps)(const D3DCAPS9*, void*) = nullptr;
    void* pCheckCapsArg = nullptr;
    POINT* pCenter = nullptr;
    HWND hDialog = nullptr;
    DWORD AdapterPos = 0;
    DWORD DeviceType = 1;
    DWORD ScreenFormat = 0;
    DWORD TextureFormat = 0;
    DWORD TextureFilter = 1;
    DWORD MultiSampleType = 0;
    int DescribedId = -1;
    UINT_PTR ClearTimer = 0;
    BYTE DialogWanted = 0;
    std::array<CBSItem, kBootItemCount> Items;
    HBITMAP Picture = nullptr; // bitmap 206, deleted when the dialog has gone
};

// Whether a device type may be offered; logs every shortfall.
bool CheckBootDeviceCaps(const D3DCAPS9* caps, void* unused);

// The modal dialog from template 205: true when the player started the game (or the stored
// choice was accepted unseen). adapters null: the dialog builds its own list.
bool RunBootSettingDialog(HINSTANCE instance, HWND parent, IDirect3D9* d3d, BootSetting* setting,
                          CDeviceInfoList* adapters, POINT* center);
INT_PTR CALLBACK BootSettingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ShowBootHelp(HWND dialog);
// Registers template 205 (RunBootSettingDialog does it too).
void RegisterBootSettingTemplate();
