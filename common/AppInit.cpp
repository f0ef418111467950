/*
 * Takes the program from its prepared folders to a running Direct3D 9 window. AppInit readies the
 * settings and the global save, tests the desktop, and makes the cursors, the window, the fonts
 * and the Direct3D object. RunBootSettings needs that window and object; it fills the shared
 * g_BootSetting from g_SystemInf and, except on a restart, lets a dialog change it. BootCore takes
 * such a record, creates the device and then builds what follows: widgets, worker, task
 * controller, save slots, sound, movies and the timer. Platform work goes through the
 * IAppSubsystems object, while g_SystemInf carries the stored choices from stage to stage.
 */
#include "common/AppInit.h"

#include <ctime>
#include <new>
#include <string>

#include "common/AppFolders.h"
#include "common/AppSubsystems.h"
#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/InputDevices.h"
#include "common/MainWindow.h"
#include "common/directgraphics/DeviceCaps.h"
#include "common/main.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "common/savecontrol/SaveFolder.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/SystemFile.h"
#include "common/tasksystem/TaskControler.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/Logger.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/base/Clock.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"
#include "platform/dialog/WinDialog.h"
#include "platform/gdi/WinGdi.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

// Null until AppInit has created it near its end; LogAdapterIdentifier and the restart path of
// RunBootSettings check for that.
IDirect3D9* g_pDirect3D = nullptr;
// Rebuilt from the stored settings on each call of RunBootSettings, so changes made to it
// elsewhere do not last past the next call.
BootSetting g_BootSetting;

namespace {

constexpr UINT kMainTimerMs = 100;

int AskYesNo(HWND owner, const WCHAR* text, UINT icon) {
    return MessageBoxW(owner, text, g_GameTitle, MB_YESNO | icon);
}

// A settings file or global save that cannot be read: Yes starts afresh, anything else ends.
bool AskToRecreate(const WCHAR* text) {
    // Closing the box or any answer other than Yes counts as a refusal, and the callers turn it
    // into HR_CANCELLED.
    if (AskYesNo(nullptr, text, MB_ICONINFORMATION) != IDYES) {
        LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
        return false;
    }
    return true;
}

// Ends with usable settings in memory or with HR_CANCELLED. A missing file is replaced without a
// question, while a damaged one is replaced only if the player agrees. The created flag tells
// AppInit to centre the window, since new settings hold no position the player chose.
HRESULT PrepareSettingsFile(bool* created) {
    *created = false;
    bool create = true;
    if (FileExists(GetSystemSettingsPath().c_str())) {
        HRESULT hr = LoadSystemSettings();
        // Device choices no device accepts would end every start at the device's creation.
        if (SUCCEEDED(hr) && !IsBootSettingUsable(g_SystemInf.GetBootSetting())) {
            // Gives a file that loads but holds unusable device choices the same treatment as one
            // that cannot be read, the question to the player included.
            hr = LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        if (SUCCEEDED(hr)) {
            create = false;
        } else {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            if (!AskToRecreate(u"システム設定が壊れています。\n初期化しますか？\n\n"
                               u"「いいえ」を選択するとゲームを終了します。")) {
                return HR_CANCELLED;
            }
        }
    }
    if (create) {
        LogPrintf(SRCLOC, LogLevelInfo, u"システム設定を新規作成");
        ResetSystemSettings();
        const HRESULT hr = SaveSystemSettings();
        // A failed save is only logged: the fresh settings are in memory, and the start can go on
        // with them.
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        *created = true;
    }
    return S_OK;
}

// Follows the same pattern as PrepareSettingsFile: load, ask if damaged, otherwise create. When no
// file name can be made, the save also counts as missing and is created anew.
HRESULT PrepareGlobalSave() {
    bool create = true;
    WCHAR path[MAX_PATH];
    if (MakeGlobalSaveFileName(path) && FileExists(path)) {
        if (g_pGlobalSaveData != nullptr) {
            // The object is initialized before the file is loaded into the global save; a failure
            // here ends the start without asking the player.
            const HRESULT hr = g_pGlobalSaveData->Initialize();
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
        }
        const HRESULT hr = LoadGlobalSave();
        if (SUCCEEDED(hr)) {
            create = false;
        } else {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            if (!AskToRecreate(u"グローバルセーブが壊れています。\n初期化しますか？\n\n"
                               u"「いいえ」を選択するとゲームを終了します。")) {
                return HR_CANCELLED;
            }
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    if (create) {
        LogPrintf(SRCLOC, LogLevelInfo, u"グローバルセーブを新規作成");
        ResetGlobalSave();
        const HRESULT hr = SaveGlobalSave();
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Called by AppInit and again by BootCore, so that a pad type changed between the two takes
// effect. Any type other than 1 or 2 clears both flags.
void RefreshPadType() {
    g_PadTypeDirectInput = g_SystemInf.GetPadType() == 1;
    g_PadTypeXInput = g_SystemInf.GetPadType() == 2;
}

// Sets two things that must agree: the subsystem flag, which AppInit and RunBootSettings read
// later, and the stored mode, which would otherwise still ask for a window.
void ForceFullScreen() {
    GetAppSubsystems().SetWindowModeUnavailable(true);
    g_SystemInf.SetWindowed(false);
}

// A stored position whose caption meets no display (a monitor removed since, a damaged file)
// would open the window where the player cannot reach it.
bool IsWindowCaptionOnDisplay(INT32 x, INT32 y) {
    constexpr INT32 kFar = 1 << 20; // beyond any desktop; keeps the sums below in range
    if (x < -kFar || x > kFar || y < -kFar || y > kFar) {
        return false;
    }
    // The 800 x 600 client area is widened to the outer frame, which makes frame.top negative.
    // With a top of -26 and a width of 806, the caption tested runs from y to y + 26 and from x to
    // x + 806.
    RECT frame{0, 0, 800, 600};
    AdjustWindowRectEx(&frame, MAIN_WINDOW_STYLE_WINDOWED, FALSE, 0);
    const RECT caption{x, y, x + (frame.right - frame.left), y - frame.top};
    // With MONITOR_DEFAULTTONULL the result is null when the caption touches no monitor; the other
    // defaults would name a monitor in any case. A caption that is only partly visible is
    // accepted.
    return MonitorFromRect(&caption, MONITOR_DEFAULTTONULL) != nullptr;
}

const WCHAR* EnableText(bool on) {
    return on ? u"enable" : u"disable";
}

// The screen format of window mode: the best the adapter offers for the device type, over its
// windowed and full-screen records alike.
D3DFORMAT PickWindowModeFormat(DWORD adapter, DWORD devType) {
    const CDeviceInfo* info = g_DeviceInfoList.FindByAdapterOrdinal(adapter);
    // D3DFMT_UNKNOWN means that the adapter is not in the list, and BootCore stops on it. The list
    // must therefore be filled before window mode is started.
    return info != nullptr ? info->GetPreferredFormat(devType) : D3DFMT_UNKNOWN;
}

void LogAdapterIdentifier(DWORD adapter) {
    if (g_pDirect3D == nullptr) {
        return;
    }
    D3DADAPTER_IDENTIFIER9 id{};
    // Only for the log: a failure here does not stop the start.
    const HRESULT hr = g_pDirect3D->GetAdapterIdentifier(adapter, 0, &id);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return;
    }
    // The driver version packs four 16-bit numbers into 64 bits, highest first: 0x0009000F000B0001
    // is written as 9.15.11.1.
    const UINT64 version = static_cast<UINT64>(id.DriverVersion.QuadPart);
    LogPrintf(
        SRCLOC, LogLevelInfo,
        u"AdapterIdentifier :\n  Driver=\"%hs\"\n  Description=\"%hs\"\n"
        u"  DeviceName=\"%hs\"\n  DriverVersion=%u.%u.%u.%u\n  VendorId=0x%08x\n"
        u"  DeviceId=0x%08x\n  SubSysId=0x%08x\n  Revision=0x%08x\n"
        u"  DeviceIdentifier={%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n"
        u"  WHQLLevel=0x%08x\n",
        id.Driver, id.Description, id.DeviceName, static_cast<DWORD>((version >> 48) & 0xFFFF),
        static_cast<DWORD>((version >> 32) & 0xFFFF), static_cast<DWORD>((version >> 16) & 0xFFFF),
        static_cast<DWORD>(version & 0xFFFF), id.VendorId, id.DeviceId, id.SubSysId, id.Revision,
        id.DeviceIdentifier.Data1, id.DeviceIdentifier.Data2, id.DeviceIdentifier.Data3,
        id.DeviceIdentifier.Data4[0], id.DeviceIdentifier.Data4[1], id.DeviceIdentifier.Data4[2],
        id.DeviceIdentifier.Data4[3], id.DeviceIdentifier.Data4[4], id.DeviceIdentifier.Data4[5],
        id.DeviceIdentifier.Data4[6], id.DeviceIdentifier.Data4[7], id.WHQLLevel);
}

} // namespace

// The order matters throughout: settings come before the monitor test, which reads the stored
// window mode; cursors come before the window class; the window comes before fonts and Direct3D,
// whose error boxes and later steps use it. A restart runs the same steps but skips the save
// folder's preparation and the class registration.
HRESULT AppInit(HINSTANCE instance, int showCommand, bool restart) {
    IAppSubsystems& subsystems = GetAppSubsystems();
    LogPrintf(SRCLOC, LogLevelInfo, u"アプリケーション初期化開始...");
    // On a virtual clock (headless runs) the seed is its time, so that a run repeats itself;
    // MIRABU_SEED chooses another one.
    const bool virtualTime =
        mirabu::CurrentClock().TimedWaitMode() == mirabu::ETimedWait::AdvanceClock;
    mirabu::CrtSrand(mirabu::StartupSeed(virtualTime ? static_cast<unsigned>(timeGetTime())
                                                     : static_cast<unsigned>(std::time(nullptr))));

    HRESULT hr = subsystems.InitScenarioSystem();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (g_pGame != nullptr) {
        hr = g_pGame->OnAppInit();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }

    // Before any save file is read: a cut-off slot load undone, stray temporaries gone, and a
    // folder that takes no files said once.
    if (!restart) {
        PrepareSaveFolder();
    }
    bool settingsCreated = false;
    // HR_CANCELLED from here is passed up without a log line, because the refusal was logged where
    // the question was asked.
    hr = PrepareSettingsFile(&settingsCreated);
    if (FAILED(hr)) {
        return hr;
    }
    hr = PrepareGlobalSave();
    if (FAILED(hr)) {
        return hr;
    }

    if (!CheckMonitor()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_CANCELLED;
    }
    g_AppStateFlags |= APPSTATE_DISPLAY_USABLE;
    // Catches a flag set earlier as well as one that CheckMonitor has just set, so the stored mode
    // cannot ask for a window that is not available.
    if (subsystems.IsWindowModeUnavailable()) {
        g_SystemInf.SetWindowed(false);
    }
    RefreshPadType();
    bool centre = settingsCreated;
    // The stored position is tested only when the settings were loaded; new settings are centred
    // whatever they hold.
    if (!centre && !IsWindowCaptionOnDisplay(g_SystemInf.GetWindowX(), g_SystemInf.GetWindowY())) {
        LogPrintf(SRCLOC, LogLevelInfo, u"window position (%d, %d) is off screen : centred",
                  g_SystemInf.GetWindowX(), g_SystemInf.GetWindowY());
        centre = true;
    }
    if (centre) {
        StoreCenteredWindowPosition();
    }
    subsystems.SetInputScreenSize(800, 600);
    subsystems.SetWheelDefaults(120, 1000);

    // Has to come before the class registration, since the window class holds one of these
    // cursors.
    hr = LoadAppCursors();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The value 1 is a success code, so the FAILED test above lets it through. It means that the
    // program's own cursor was replaced by the arrow, which calls for a warning but not for an
    // end.
    if (hr == 1) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        MessageBoxW(
            g_hMainWnd,
            u"カーソルを読み込めませんでした。\n一部のカーソルは代替カーソルが使用されます。",
            g_GameTitle, MB_ICONWARNING);
    }

    // A restart keeps the class registered by the first pass.
    if (!restart && subsystems.RegisterMainWindowClass(instance) == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    if (!subsystems.CreateMainWindow(instance, showCommand)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    // ES_CONTINUOUS keeps the state in force until the next call. On its own it clears an earlier
    // display request, which matters when a restart finds the option turned off.
    SetThreadExecutionState(g_SystemInf.IsKeepDisplayOn() ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED
                                                          : ES_CONTINUOUS);
    SetForegroundWindow(g_hMainWnd);
    LogPrintf(SRCLOC, LogLevelInfo, u"window was created.\n");

    hr = subsystems.InitializeEudc(g_DataFolder);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return hr;
    }
    hr = subsystems.RegisterBuiltInFonts(g_DataFolder);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        // HR_WRONG_THREAD is the one font failure the start survives: the player is warned that
        // some characters may not show, and the steps below go on.
        if (hr != HR_WRONG_THREAD) {
            SetExitErrorHr(SRCLOC, hr);
            return hr;
        }
        MessageBoxW(g_hMainWnd,
                    u"フォントテーブルの構築に失敗しました。\n一部の文字は正常に表示できません。",
                    g_GameTitle, MB_ICONWARNING);
    }

    g_hAccel = subsystems.LoadAccelerators(instance);
    g_pDirect3D = subsystems.CreateDirect3D();
    // The window exists by now, but without this object no device can be made, so the exit error
    // is recorded for the player and the start ends.
    if (g_pDirect3D == nullptr) {
        SetExitError(SRCLOC, EXIT_ERROR_D3D_INIT, EXIT_CODE_NONE, 0);
        return E_FAIL;
    }
    hr = subsystems.InitPadLibrary();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Decides whether window mode is possible and, if not, whether the player accepts full screen. It
// must run after the settings are loaded, because the size test reads the stored window mode.
// False means that the start should end.
bool CheckMonitor() {
    // The context serves only as a probe: the depth and the sizes below are read by other calls,
    // and it is deleted right after them.
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        MessageBoxW(nullptr, u"モニタの情報を取得できませんでした。\n終了します", g_GameTitle,
                    MB_ICONERROR);
        LogPrintf(SRCLOC, LogLevelInfo, u"CreateCompatibleDC failed.");
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const int bits = mirabu::GetDesktopColorDepth();
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    DeleteDC(dc);
    LogPrintf(SRCLOC, LogLevelInfo, u"desktop resolution : %ux%u pixel %u bit colors",
              static_cast<DWORD>(width), static_cast<DWORD>(height), static_cast<DWORD>(bits));

    static constexpr WCHAR kCancelled[] = u"ユーザーはフルスクリーン起動をキャンセルしました。";
    if (bits < 16) {
        static constexpr WCHAR kText[] =
            u"現在のカラーモードがハイカラー（16 bit）以上ではない為、ウィンドウモードが使用"
            u"できません。\nフルスクリーンのみでゲームを実行しますか？";
        LogPrintf(SRCLOC, LogLevelInfo, u"%s", kText);
        const int answer = AskYesNo(nullptr, kText, MB_ICONQUESTION);
        // Full screen is forced before the answer is looked at, so a refusal leaves it set too;
        // the start then ends through the false result.
        ForceFullScreen();
        if (answer != IDYES) {
            LogPrintf(SRCLOC, LogLevelInfo, u"%s", kCancelled);
            return false;
        }
        return true;
    }
    RECT frame{0, 0, 800, 600};
    AdjustWindowRectEx(&frame, MAIN_WINDOW_STYLE_WINDOWED, FALSE, 0);
    // Compares the outer frame with the virtual screen, which spans all monitors. A frame of 806 x
    // 629 does not fit a desktop of 800 x 600, while one of exactly the desktop's size does.
    if (frame.right - frame.left > width || frame.bottom - frame.top > height) {
        static constexpr WCHAR kText[] =
            u"現在の画面解像度がウインドウモードで起動できるサイズを満たしていないため、\n"
            u"ウィンドウモードが使用できません。\nフルスクリーンのみでゲームを実行しますか？";
        LogPrintf(SRCLOC, LogLevelInfo, u"%s", kText);
        // The question comes only when the settings ask for a window. A player already in full
        // screen is not asked, and window mode is simply marked as unavailable below.
        if (g_SystemInf.IsWindowed() && AskYesNo(nullptr, kText, MB_ICONQUESTION) != IDYES) {
            LogPrintf(SRCLOC, LogLevelInfo, u"%s", kCancelled);
            return false;
        }
        ForceFullScreen();
    }
    return true;
}

// Fills the table so that entry 1 holds the program's own cursor and the others the system arrow.
// Returns S_OK, 1 when the arrow had to stand in for the own cursor, or a failure when even the
// arrow cannot be loaded.
HRESULT LoadAppCursors() {
    HCURSOR* table = GetAppSubsystems().GetAppCursorTable();
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    if (arrow == nullptr) {
        return LogPrintfHr(HRESULT_FROM_WIN32(GetLastError()), SRCLOC, LogLevelError, u"error");
    }
    HRESULT result = S_OK;
    // A restart keeps the cursor of the first pass: the window class registered then holds it.
    HCURSOR own = table[1] != nullptr && table[1] != arrow ? table[1] : nullptr;
    if (own == nullptr) {
        own = GetAppSubsystems().LoadProgramCursor();
    }
    if (own == nullptr) {
        const DWORD error = GetLastError();
        // A last error of 0 would turn into S_OK and be logged as a success, so a file-not-found
        // code takes its place.
        LogPrintfHr(HRESULT_FROM_WIN32(error != 0 ? error : ERROR_FILE_NOT_FOUND), SRCLOC,
                    LogLevelError, u"error");
        own = arrow;
        result = 1;
    }
    for (DWORD i = 0; i < APP_CURSOR_COUNT; ++i) {
        table[i] = i == 1 ? own : arrow;
    }
    return result;
}

// Copies the stored block into the record and reduces its switches to 0 or 1. Width, Height and
// FullScreenOnly are left alone, which is why RunBootSettings can set them before this call.
// AntiAliasing is called MultiSampleType in the record.
bool LoadBootSettings(BootSetting* record) {
    if (record == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const SBootBlock block = *g_SystemInf.GetBootSetting();
    record->AdapterID = block.AdapterID;
    record->DeviceType = block.DeviceType;
    record->ScreenFormat = block.ScreenFormat;
    record->TextureFormat = block.TextureFormat;
    record->TextureFilter = block.TextureFilter;
    record->MultiSampleType = block.AntiAliasing;
    record->HardwareTnL = block.HardwareTnL != 0 ? 1 : 0;
    record->VSync = block.VSync != 0 ? 1 : 0;
    record->PixelShader = block.PixelShader != 0 ? 1 : 0;
    record->VertexShader = block.VertexShader != 0 ? 1 : 0;
    record->MipMap = block.MipMap != 0 ? 1 : 0;
    // The two shader limits come from constants, not from the settings, and StoreBootSettings does
    // not write them back.
    record->PixelShaderLimit = BOOT_PIXEL_SHADER_LIMIT;
    record->VertexShaderLimit = BOOT_VERTEX_SHADER_LIMIT;
    return true;
}

// The reverse of LoadBootSettings. The block starts zeroed, so a field that is not copied here is
// stored as 0.
bool StoreBootSettings(const BootSetting* record) {
    if (record == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    SBootBlock block{};
    block.AdapterID = record->AdapterID;
    block.DeviceType = record->DeviceType;
    block.ScreenFormat = record->ScreenFormat;
    block.TextureFormat = record->TextureFormat;
    block.TextureFilter = record->TextureFilter;
    block.AntiAliasing = record->MultiSampleType;
    block.HardwareTnL = record->HardwareTnL ? 1 : 0;
    block.VSync = record->VSync ? 1 : 0;
    block.PixelShader = record->PixelShader ? 1 : 0;
    block.VertexShader = record->VertexShader ? 1 : 0;
    block.MipMap = record->MipMap ? 1 : 0;
    return g_SystemInf.SetBootSetting(&block);
}

// In each pair, entry 0 is the window style and entry 1 the extended style. Both arrays must have
// room for two values.
bool GetMainWindowStyles(DWORD windowStyles[2], DWORD fullScreenStyles[2], bool windowedOnly) {
    if (windowStyles == nullptr || fullScreenStyles == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    windowStyles[0] = windowedOnly ? MAIN_WINDOW_STYLE_WINDOWED_ONLY : MAIN_WINDOW_STYLE_WINDOWED;
    windowStyles[1] = 0;
    fullScreenStyles[0] = MAIN_WINDOW_STYLE_FULLSCREEN;
    fullScreenStyles[1] = WS_EX_TOPMOST;
    return true;
}

bool RunBootSettings(HINSTANCE instance, bool forced, bool restart, bool* adapterChanged) {
    BootSetting& record = g_BootSetting;
    // The record is global and may hold the values of an earlier pass, so it is reset before the
    // new ones go in.
    record = BootSetting();
    record.FullScreenOnly = GetAppSubsystems().IsWindowModeUnavailable() ? 1 : 0;
    record.Width = 800;
    record.Height = 600;
    LoadBootSettings(&record);
    // Remembered before the dialog can change it, since the result reports whether the player
    // moved to another adapter. On a restart without a dialog the two stay equal.
    const DWORD loadedAdapter = record.AdapterID;
    if (!restart) {
        // Turns the dialog on in the settings, so a forced run shows it even if the player had
        // switched it off.
        if (forced) {
            g_SystemInf.SetShowBootDialog(true);
        }
        POINT center{};
        if (!RunBootSettingDialog(instance, g_hMainWnd, g_pDirect3D, &record, &g_DeviceInfoList,
                                  &center)) {
            return false;
        }
        // The dialog hands back a centre point, and half of 800 x 600 is taken off to get the
        // corner: (960, 540) becomes (560, 240).
        g_SystemInf.SetWindowPos(center.x - 400, center.y - 300);
    } else if (g_DeviceInfoList.GetCount() == 0 && g_pDirect3D != nullptr) {
        // Without the dialog, an empty device list has to be filled here, because BootCore looks
        // up the window-mode format in it.
        g_DeviceInfoList.Enumerate(g_pDirect3D, record.Width, record.Height,
                                   record.PixelShaderLimit, record.VertexShaderLimit,
                                   CheckBootDeviceCaps, nullptr);
    }
    LogBootSetting(record);
    if (adapterChanged != nullptr) {
        *adapterChanged = record.AdapterID != loadedAdapter;
    }
    return true;
}

void LogBootSetting(const BootSetting& r) {
    LogPrintf(SRCLOC, LogLevelInfo,
              u"BootSetting :\n  Width=%u\n  Height=%u\n  PixelShaderLimit=%x\n"
              u"  VertexShaderLimit=%x\n  AdapterID=%x\n  DeviceType=%u - %s\n"
              u"  ScreenFormat=%u - %s\n  TextureFormat=%u - %s\n  TextureFilter=%u - %s\n"
              u"  HardwareTnL=%s\n  VSync=%s\n  PixelShader=%s\n  VertexShader=%s\n  MipMap=%s\n",
              r.Width, r.Height, r.PixelShaderLimit, r.VertexShaderLimit, r.AdapterID, r.DeviceType,
              GetDeviceTypeText(r.DeviceType), r.ScreenFormat,
              GetFormatDepthText(static_cast<D3DFORMAT>(r.ScreenFormat)), r.TextureFormat,
              GetFormatDepthText(static_cast<D3DFORMAT>(r.TextureFormat)), r.TextureFilter,
              GetTextureFilterText(static_cast<INT32>(r.TextureFilter)), EnableText(r.HardwareTnL),
              EnableText(r.VSync), EnableText(r.PixelShader), EnableText(r.VertexShader),
              EnableText(r.MipMap));
}

// Applies the record to the window, creates the device and starts what depends on it. Failures of
// the pad thread, the move to another monitor, the storing of the settings and the sound are
// logged and passed over; the other failures it tests for end the start.
HRESULT BootCore(const BootSetting* record, bool adapterChanged, bool /*restart*/) {
    IAppSubsystems& subsystems = GetAppSubsystems();
    if (record == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    DWORD windowStyles[2];
    DWORD fullScreenStyles[2];
    GetMainWindowStyles(windowStyles, fullScreenStyles, record->NoFullScreenMode);
    subsystems.SetGraphicsWindowStyles(windowStyles, fullScreenStyles);
    subsystems.ApplyWindowStyle(g_hMainWnd);
    // SWP_NOSIZE makes the two zero sizes meaningless. There is no SWP_NOZORDER, so the null
    // handle counts as HWND_TOP and the window is raised.
    SetWindowPos(g_hMainWnd, nullptr, g_SystemInf.GetWindowX(), g_SystemInf.GetWindowY(), 0, 0,
                 SWP_NOSIZE | SWP_NOOWNERZORDER);

    if (adapterChanged) {
        POINT topLeft{};
        const HRESULT hr =
            subsystems.PlaceWindowOnAdapterMonitor(g_hMainWnd, record->AdapterID, &topLeft);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        } else {
            // The new corner is stored because PrepareGraphics reads the position from g_SystemInf
            // further down.
            g_SystemInf.SetWindowPos(topLeft.x, topLeft.y);
        }
    }
    ShowWindow(g_hMainWnd, SW_SHOW);
    UpdateWindow(g_hMainWnd);
    SetFocus(g_hMainWnd);

    RefreshPadType();
    HRESULT hr = subsystems.ResetDirectInput();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = subsystems.StartPadThread();
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }

    D3DFORMAT screenFormat = static_cast<D3DFORMAT>(record->ScreenFormat);
    // A stored format of 0 stands for window mode. The format for CreateDevice is then picked from
    // the device list, and the record keeps its 0, which also serves as the back buffer format
    // below.
    if (record->ScreenFormat == 0) {
        g_SystemInf.SetWindowed(true);
        screenFormat = PickWindowModeFormat(record->AdapterID, record->DeviceType);
        if (screenFormat == D3DFMT_UNKNOWN) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_FAIL;
        }
    } else {
        g_SystemInf.SetWindowed(false);
    }
    LogPrintf(SRCLOC, LogLevelInfo,
              u"BootMode : adapter=%u, type=%u, screen=%u, fsaa=%u, texture=%u, "
              u"windowed-only=%s",
              record->AdapterID, record->DeviceType, record->ScreenFormat, record->MultiSampleType,
              record->TextureFormat, record->NoFullScreenMode ? u"yes" : u"no");
    LogAdapterIdentifier(record->AdapterID);

    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 800;
    params.BackBufferHeight = 600;
    // In window mode this is 0, D3DFMT_UNKNOWN, which tells Direct3D 9 to use the desktop's
    // current format. A full-screen start passes the format that was chosen.
    params.BackBufferFormat = static_cast<D3DFORMAT>(record->ScreenFormat);
    params.BackBufferCount = 0;
    // The record's anti-aliasing goes to CreateDevice as a separate argument. The back buffer
    // itself must stay without it: Direct3D 9 does not combine multisampling with a lockable back
    // buffer, and SetDialogBoxMode below needs the lockable buffer and the discard effect.
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.MultiSampleQuality = 0;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = g_hMainWnd;
    // Follows the mode that the branch on ScreenFormat has just stored, so that branch must run
    // first.
    params.Windowed = g_SystemInf.IsWindowed() ? TRUE : FALSE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    params.FullScreen_RefreshRateInHz = 0;
    params.PresentationInterval =
        record->VSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    const DWORD behaviour = record->HardwareTnL
                                ? D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED
                                : D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;

    subsystems.PrepareGraphics(!g_SystemInf.IsWindowed(), g_SystemInf.GetWindowX(),
                               g_SystemInf.GetWindowY());
    hr = subsystems.CreateDevice(
        g_pDirect3D, record->AdapterID, static_cast<D3DDEVTYPE>(record->DeviceType), g_hMainWnd,
        behaviour, &params, screenFormat, static_cast<D3DFORMAT>(record->TextureFormat),
        record->TextureFilter, record->MipMap ? 1 : 0,
        static_cast<D3DMULTISAMPLE_TYPE>(record->MultiSampleType));
    if (FAILED(hr)) {
        // An unsupported mode gets its own message, apart from other device failures; both carry
        // the HRESULT.
        SetExitError(
            SRCLOC, hr == D3DERR_NOTAVAILABLE ? EXIT_ERROR_MODE_UNSUPPORTED : EXIT_ERROR_D3D_DEVICE,
            EXIT_CODE_HR, static_cast<DWORD>(hr));
        return hr;
    }
    if (IDirect3DDevice9* device = subsystems.GetDevice(); device != nullptr) {
        WCHAR bytes[64] = {};
        const UINT memory = device->GetAvailableTextureMem();
        FormatByteCount(bytes, memory);
        LogPrintf(SRCLOC, LogLevelInfo, u"AvailableTextureMem : %sB ( %u byte )", bytes, memory);
        const HRESULT dialogHr = device->SetDialogBoxMode(TRUE);
        LogPrintf(SRCLOC, LogLevelInfo, u"SetDialogBoxMode : hr=0x%08x\n",
                  static_cast<DWORD>(dialogHr));
    }
    // Stored only once the device exists, so choices that failed to create one do not reach
    // g_SystemInf from here.
    if (!StoreBootSettings(record)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }

    // Comes before the task controller, whose Init is given the widget root.
    if (!subsystems.InitializeWidgetRoot()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    // The worker reports with 0 for success, unlike its neighbours; another value is logged as its
    // error code.
    if (const DWORD code = subsystems.StartWorker(g_hMainWnd, WM_APP_JOB_NOTIFY); code != 0) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : worker=%u", code);
    }

    g_pTaskController = new (std::nothrow) CTaskController();
    if (g_pTaskController == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_OUTOFMEMORY;
    }
    // The controller is connected to the subsystems before its Init runs.
    subsystems.WireTaskController(g_pTaskController);
    if (!g_pTaskController->Init(subsystems.GetWidgetRoot(), subsystems.GetTaskGraphics())) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }

    hr = g_AutoSaveSlots.Initialize(SAVE_DEQUE_SLOT_COUNT, AUTO_SAVE_FIRST_SLOT);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = g_QuickSaveSlots.Initialize(SAVE_DEQUE_SLOT_COUNT, QUICK_SAVE_FIRST_SLOT);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }

    if (g_SoundEnabled) {
        // Without a sound device the start goes on silently; the player was told why.
        hr = subsystems.InitSoundSystem(g_hMainWnd);
        // Only the sound system may fail quietly. The static sounds below are loaded whether sound
        // is on or not, and a failure there ends the start.
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    if (!subsystems.LoadStaticSe()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    hr = subsystems.InitVoicePlaybackFade();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = subsystems.InitMoviePlayback();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Set last, so only a start that got through all the steps above has the timer; it asks for a
    // tick every 100 ms.
    SetTimer(g_hMainWnd, MAIN_TIMER_ID, kMainTimerMs, nullptr);
    return S_OK;
}

// Passes the loss of the device on to the task controller. A call before BootCore has made the
// controller is logged and answered with false, just like a failure inside it.
bool OnGraphicsDeviceLost(CGraphics* /*graphics*/, DWORD /*value*/) {
    if (g_pTaskController == nullptr || !g_pTaskController->OnDeviceLost()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

// The counterpart of OnGraphicsDeviceLost for the time after a reset, with the same answer when
// there is no controller.
bool OnGraphicsDeviceReset(CGraphics* /*graphics*/, DWORD /*value*/) {
    if (g_pTaskController == nullptr || !g_pTaskController->OnDeviceReset()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}
