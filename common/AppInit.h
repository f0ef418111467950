// Application initialisation and core boot: everything the start-up prepares before and after
// the boot settings settle the device choices, in a fixed order.
#pragma once

#include "common/MainWindow.h"
#include "common/systemoption/BootSetting.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CGraphics;

extern IDirect3D9* g_pDirect3D;
// The record the boot settings fill and the core boot reads.
extern BootSetting g_BootSetting;

// Window styles of the main window.
constexpr DWORD MAIN_WINDOW_STYLE_WINDOWED = MAIN_WINDOW_STYLE;
constexpr DWORD MAIN_WINDOW_STYLE_WINDOWED_ONLY = MAIN_WINDOW_STYLE_NO_MAXIMIZE;
constexpr DWORD MAIN_WINDOW_STYLE_FULLSCREEN = 0x82000000;

// HR_CANCELLED: the player declined to go on (nothing is reported).
HRESULT AppInit(HINSTANCE instance, int showCommand, bool restart);
// False: end without an error report.
bool CheckMonitor();
// S_OK; 1 when the program's own cursor fell back to the arrow; a failure code otherwise.
HRESULT LoadAppCursors();
bool LoadBootSettings(BootSetting* record);
bool StoreBootSettings(const BootSetting* record);
// [0] style, [1] extended style, for window mode and full screen.
bool GetMainWindowStyles(DWORD windowStyles[2], DWORD fullScreenStyles[2], bool windowedOnly);

// The boot settings between AppInit and BootCore: fills g_BootSetting, runs the boot-settings
// step, stores the window position and logs the record. False when the player quit there.
bool RunBootSettings(HINSTANCE instance, bool forced, bool restart, bool* adapterChanged);
void LogBootSetting(const BootSetting& record);

HRESULT BootCore(const BootSetting* record, bool adapterChanged, bool restart);

// The device object's loss callbacks: every task's device procedures.
bool OnGraphicsDeviceLost(CGraphics* graphics, DWORD value);
bool OnGraphicsDeviceReset(CGraphics* graphics, DWORD value);
