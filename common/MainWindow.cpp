/*
 * Handles the main window's messages, switches between window and full screen, hides an idle
 * cursor and glides the pointer towards a target. Device and movie work goes through two
 * replaceable interfaces, whose built-in defaults forward to the global objects and functions. The
 * handlers share the bits of g_AppStateFlags, which decide whether the last frame may be painted
 * again, and the last hit test, which the timer and mouse buttons reuse. Menu and key commands for
 * the screen mode become a private message that ends in ToggleScreenMode. The window class must be
 * registered before the window is created, as both use g_AppUniqueName.
 */
#include "common/MainWindow.h"

#include <cstring>

#include "common/ErrorReport.h"
#include "common/AppInit.h"
#include "common/InputDevices.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/savecontrol/SystemInf.h"
#include "common/tasks/Movie.h"
#include "common/tasksystem/TaskControler.h"
#include "common/utilitys/Utility.h"
#include "common/utilitys/WindowUtil.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/d3d/D3D9.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/WindowSystem.h"

bool g_WindowModeUnavailable = false;
// 0 is HTNOWHERE, so until the first hit test, and after the pointer has left, RefreshCursor
// changes nothing.
LRESULT g_LastHitTest = 0;
bool g_MouseTracking = false;
INT32 g_WheelUnit = WHEEL_DELTA;
UINT g_WheelScrollLines = 1;
SCursorAutoMove g_CursorAutoMove = {};
// A slot may stay null; RegisterMainWindowClass then falls back to the system arrow.
HCURSOR g_AppCursors[APP_CURSOR_COUNT] = {};

namespace {

constexpr DWORD kScreenModeWindow = 0;
constexpr DWORD kScreenModeFull = 1;
constexpr UINT kMenuCenterMain = IDM_SYS_CENTER_MAIN_MONITOR;
constexpr UINT kMenuCenterGame = IDM_SYS_CENTER_GAME_MONITOR;

// The device object once it exists; before the device is created the screen mode is the window
// with its frame, or the window over the whole desktop.
class CStandInGraphics final : public IMainWindowGraphics {
public:
    // Without a device there is nothing to lose, and S_OK lets ToggleScreenMode go on to
    // ResetDevice.
    HRESULT CheckDeviceLost() override {
        return g_Graphics.HasDevice() ? g_Graphics.CheckDeviceLost() : S_OK;
    }
    HRESULT ResetDevice(DWORD mode, bool keepWindow) override {
        // The mode is unsigned, so this one test lets only 0 and 1 through; 2 is refused before
        // the window or the device is touched.
        if (mode > kScreenModeFull) {
            return E_INVALIDARG;
        }
        if (g_Graphics.HasDevice()) {
            return g_Graphics.ResetDevice(mode, keepWindow);
        }
        // Kept even when there is no window yet, so that GetScreenMode can answer until a device
        // takes over.
        m_Mode = mode;
        if (g_hMainWnd != nullptr) {
            mirabu::SetWindowFullscreen(g_hMainWnd, mode == kScreenModeFull);
        }
        return S_OK;
    }
    void SetWindowPosition(INT32 x, INT32 y) override {
        if (g_Graphics.HasDevice()) {
            g_Graphics.SetWindowPosition(x, y);
        } else if (g_hMainWnd != nullptr && m_Mode == kScreenModeWindow) {
            // Reached only in window mode, because a window laid over the whole desktop has to
            // stay put. SWP_NOSIZE makes the two zeros for the size meaningless.
            SetWindowPos(g_hMainWnd, nullptr, x, y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    DWORD GetScreenMode() override {
        return g_Graphics.HasDevice() ? g_Graphics.GetScreenMode() : m_Mode;
    }
    bool IsWindowedOnly() override { return g_BootSetting.NoFullScreenMode != 0; }
    HWND GetDeviceWindow() override {
        return g_Graphics.HasDevice() ? g_Graphics.GetDeviceWindow() : g_hMainWnd;
    }

    void Reset() { m_Mode = kScreenModeWindow; }

private:
    DWORD m_Mode = kScreenModeWindow;
};

class CStandInServices final : public IMainWindowServices {
public:
    // The leading :: selects the global function of the same name; without it each of these
    // methods would call itself without end.
    void SuspendMovie() override { ::SuspendMovie(); }
    void ResumeMovie() override { ::ResumeMovie(); }
    void EnsureMovieRunning() override { ::EnsureMovieRunning(); }
    void StopActiveMovie() override { ::StopActiveMovie(); }
    bool IsSettingsDialogOpen() override { return ::IsSettingsDialogOpen(); }
    HWND GetSettingsDialogWindow() override { return ::GetSettingsDialogWindow(); }
};

CStandInGraphics s_StandInGraphics;
CStandInServices s_StandInServices;
IMainWindowGraphics* s_Graphics = &s_StandInGraphics;
IMainWindowServices* s_Services = &s_StandInServices;

bool IsFullScreen() {
    return s_Graphics->GetScreenMode() == kScreenModeFull;
}

// The menu commands call this first: a minimised window cannot be placed usefully, and
// OnScreenModeRequest ignores one that is still an icon.
void RestoreIfMinimised(HWND hwnd) {
    if (IsIconic(hwnd)) {
        OpenIcon(hwnd);
    }
}

// Minimising clears APPSTATE_WINDOW_SHOWN and restoring sets it again. Other size codes, such as
// SIZE_MAXIMIZED, leave the flags as they are and go to the default procedure.
LRESULT OnMainWindowSize(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (wParam == SIZE_MINIMIZED) {
        g_AppStateFlags &= ~APPSTATE_WINDOW_SHOWN;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    if (wParam != SIZE_RESTORED) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // When window mode is unavailable, the desktop's colour depth and the device are not checked
    // here.
    if (g_WindowModeUnavailable) {
        g_AppStateFlags |= APPSTATE_WINDOW_SHOWN;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    if ((g_AppStateFlags & APPSTATE_DISPLAY_USABLE) == 0) {
        ReportToDebugWindow(SRCLOC, nullptr, MB_ICONINFORMATION, nullptr,
                            u"１６ビットカラー以上にしてから実行して下さい。");
        // CloseWindow minimises the window; it does not destroy it.
        CloseWindow(hwnd);
    } else {
        s_Graphics->CheckDeviceLost();
    }
    g_AppStateFlags |= APPSTATE_WINDOW_SHOWN;
    return 0;
}

// Full screen does not depend on the desktop's depth, so the change matters in window mode only. A
// change to 32 bits sets the usable bit and checks the device; a change to 8 clears the bit and
// minimises the window, and OnMainWindowSize tests the same bit when the player restores it.
void OnDisplayChange(HWND hwnd, DWORD bitsPerPixel) {
    if (IsFullScreen()) {
        return;
    }
    if (bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32) {
        g_AppStateFlags |= APPSTATE_DISPLAY_USABLE;
        s_Graphics->CheckDeviceLost();
    } else {
        g_AppStateFlags &= ~APPSTATE_DISPLAY_USABLE;
        CloseWindow(hwnd);
    }
}

LRESULT OnNcHitTest(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // TME_LEAVE yields a single WM_MOUSELEAVE, so it is requested once for each stay of the
    // pointer over the window. WM_MOUSELEAVE clears the flag, and the next hit test asks again.
    if (!g_MouseTracking) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        track.dwHoverTime = 0;
        if (!TrackMouseEvent(&track)) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
        }
        // Not retried after a failure.
        g_MouseTracking = true;
    }
    // Stored for RefreshCursor, which runs from the timer and the mouse buttons, where no hit test
    // comes with the message.
    g_LastHitTest = DefWindowProcW(hwnd, msg, wParam, lParam);
    return g_LastHitTest;
}

LRESULT OnMainWindowCommand(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case IDM_SCREEN_MODE:
            if (!g_WindowModeUnavailable) {
                // Sent, not posted: the switch is over before the command returns.
                SendMessageW(hwnd, WM_APP_SCREEN_MODE, 0, 0);
            }
            return 0;
        case IDM_END_NOW:
            // Posted, so the window is destroyed from the message loop after this command has been
            // handled.
            PostMessageW(hwnd, WM_APP_END, 0, 0);
            return 0;
        case IDM_HELP:
            // The accelerator took F1's key message: the press reaches the input state as any
            // other key's does, so that a short press is seen (it presses the settings action).
            g_Input.OnKeyDown(VK_F1, 0);
            return 0;
        // Alt+R's IDM_ALT_R has no case of its own and ends up here.
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT OnMainWindowSysCommand(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off: 0xF032 is
    // compared as 0xF030, SC_MAXIMIZE. New menu ids must therefore have these bits clear, as 0x10
    // and 0x20 do.
    switch (wParam & 0xFFF0) {
        case kMenuCenterGame: {
            RestoreIfMinimised(hwnd);
            if (!IsFullScreen()) {
                CMonitorList monitors;
                monitors.Enumerate();
                MONITORINFO info{};
                info.cbSize = sizeof(info);
                const HRESULT hr =
                    monitors.GetMonitorInfo(g_SystemInf.GetBootSetting()->AdapterID, &info);
                // If the monitor cannot be found, the window stays where it is and the command
                // still counts as handled.
                if (FAILED(hr)) {
                    LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                } else {
                    // rcWork excludes the task bar, so the window is placed in the area that is
                    // really free.
                    PlaceWindowInRect(hwnd, &info.rcWork, false);
                }
            }
            return 0;
        }
        case kMenuCenterMain:
            RestoreIfMinimised(hwnd);
            if (!IsFullScreen()) {
                CenterWindowInWorkArea(hwnd, false);
            }
            return 0;
        case SC_MAXIMIZE:
            // The maximise box switches the screen mode; the window never maximises.
            RestoreIfMinimised(hwnd);
            if (!g_WindowModeUnavailable) {
                SendMessageW(hwnd, WM_APP_SCREEN_MODE, 0, 0);
            }
            return 0;
        case SC_KEYMENU:
            // Alt and F10 never open the system menu.
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Turns wheel movement into whole notches and carries the rest over, so that fine-grained wheels
// add up. With a unit of 120, a remainder of 90 and a delta of 60, the sum 150 gives 1 notch and
// leaves 30. Division truncates towards zero, so -150 gives -1 and leaves -30.
void OnMouseWheel(WPARAM wParam) {
    // A unit of 0 would divide by zero below, hence the fallback to WHEEL_DELTA.
    const INT32 unit = g_WheelUnit != 0 ? g_WheelUnit : WHEEL_DELTA;
    const INT32 sum = g_WheelRemainder + GET_WHEEL_DELTA_WPARAM(wParam);
    g_WheelNotches = sum / unit;
    g_WheelRemainder = sum - g_WheelNotches * unit;
    g_WheelIdleMs = 0;
    UINT lines = 0;
    // Asked again at each wheel message, so a change in the system settings applies at the next
    // turn; 1 is used if the query fails.
    g_WheelScrollLines = SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) ? lines : 1;
}

// Only the two query events can be refused, and only while the option flag is set. The others are
// notices: they are logged and passed on.
LRESULT OnPowerBroadcast(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
        case PBT_APMQUERYSUSPEND:
        case PBT_APMQUERYSTANDBY:
            if (g_SystemInf.GetOptionFlag242()) {
                return BROADCAST_QUERY_DENY;
            }
            break;
        case PBT_APMSUSPEND:
        case PBT_APMSTANDBY:
            LogPrintf(SRCLOC, LogLevelInfo, u"APM suspend.");
            break;
        case PBT_APMRESUMECRITICAL:
            LogPrintf(SRCLOC, LogLevelInfo, u"APM resume critical.");
            break;
        case PBT_APMRESUMESUSPEND:
        case PBT_APMRESUMESTANDBY:
            LogPrintf(SRCLOC, LogLevelInfo, u"APM resume suspend.");
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void OnScreenModeRequest(HWND hwnd) {
    // A minimised window is not switched; the menu path restores it before sending the request.
    if (s_Graphics->IsWindowedOnly() || IsIconic(hwnd)) {
        return;
    }
    // While this bit is off, PaintFromBackBuffer refuses to draw, so erase messages arriving in
    // the middle of the switch do not touch a device being reset. The bit returns only after
    // success; a failure leaves it off and ends the program.
    g_AppStateFlags &= ~APPSTATE_NOT_SWITCHING_MODE;
    if (!ToggleScreenMode()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        PostMessageW(hwnd, WM_APP_END, 0, 0);
        return;
    }
    g_AppStateFlags |= APPSTATE_NOT_SWITCHING_MODE;
}

// The device's back buffer shown again in the window: here the frame last presented to it.
bool PaintFromBackBuffer(HWND hwnd) {
    // The masked flags are compared with the whole mask because both bits are required; a test for
    // non-zero would pass with just one.
    const DWORD needed = APPSTATE_STARTED | APPSTATE_NOT_SWITCHING_MODE;
    if ((g_AppStateFlags & needed) != needed) {
        return false;
    }
    mirabu::RepresentLastFrame(hwnd);
    return true;
}

LRESULT ShowRequestedMessageBox(HWND hwnd, LPARAM lParam) {
    // lParam carries a pointer that is read here, so the sender must keep the request and its
    // strings alive until the message has been handled. The button chosen goes back as the message
    // result.
    const auto* request = reinterpret_cast<const SMessageBoxRequest*>(lParam);
    if (request == nullptr) {
        return 0;
    }
    return GetErrorReportUi().ShowMessageBox(hwnd, request->text, request->caption, request->type);
}

} // namespace

IMainWindowGraphics* SetMainWindowGraphics(IMainWindowGraphics* graphics) {
    IMainWindowGraphics* previous = s_Graphics;
    s_Graphics = graphics ? graphics : &s_StandInGraphics;
    return previous == &s_StandInGraphics ? nullptr : previous;
}

IMainWindowGraphics& GetMainWindowGraphics() {
    return *s_Graphics;
}

IMainWindowServices* SetMainWindowServices(IMainWindowServices* services) {
    IMainWindowServices* previous = s_Services;
    s_Services = services ? services : &s_StandInServices;
    return previous == &s_StandInServices ? nullptr : previous;
}

// ---- class and window -----------------------------------------------------------------------

ATOM RegisterMainWindowClass(HINSTANCE instance) {
    HCURSOR cursor = nullptr;
    const DWORD type = g_SystemInf.GetCursorType();
    // Types 0 to 4 index the table. Anything larger, or an empty slot, takes the arrow, because
    // UpdateCursorVisibility treats a class without a cursor as an error.
    if (type < APP_CURSOR_COUNT) {
        cursor = g_AppCursors[type];
    }
    if (cursor == nullptr) {
        cursor = LoadCursorW(nullptr, IDC_ARROW);
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAIN_ICON));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = cursor;
    // Black comes from the frames themselves: the layer has no brushes.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = g_AppUniqueName;
    const ATOM atom = RegisterClassExW(&wc);
    if (atom == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return atom;
}

bool CreateMainWindow(HINSTANCE instance, int /*showCommand*/) {
    g_hInstance = instance;
    HWND hwnd = CreateWindowExW(0, g_AppUniqueName, g_GameTitle, MAIN_WINDOW_STYLE,
                                g_SystemInf.GetWindowX(), g_SystemInf.GetWindowY(), 800, 600,
                                nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // CreateWindowExW already sends messages to MainWndProc before it returns, so code running
    // during creation must use its own hwnd and not this global.
    g_hMainWnd = hwnd;
    // FALSE asks for this window's own copy of the system menu, which may be altered without
    // affecting other windows.
    if (HMENU menu = GetSystemMenu(hwnd, FALSE)) {
        static const struct {
            UINT type;
            UINT id;
            const WCHAR* text;
        } kItems[] = {
            {MFT_SEPARATOR, 0, nullptr},
            {MFT_STRING, kMenuCenterMain, u"メインモニターの中央に移動(&W)"},
            {MFT_STRING, kMenuCenterGame, u"ゲームが使用するモニターの中央に移動(&G)"},
        };
        for (const auto& item : kItems) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            // The separator has no text, so MIIM_STRING is left out for it.
            info.fMask = MIIM_FTYPE | MIIM_ID | (item.text ? MIIM_STRING : 0);
            info.fType = item.type;
            info.wID = item.id;
            info.dwTypeData = const_cast<WCHAR*>(item.text);
            // TRUE means by position, and the current item count as the position appends the entry
            // at the end.
            InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info);
        }
    }
    return true;
}

HACCEL LoadMainAccelerators(HINSTANCE /*instance*/) {
    // Built in memory instead of being loaded from a resource, so the table has to be freed with
    // DestroyAcceleratorTable. Modifiers must match exactly: F1 with Ctrl held does not produce
    // IDM_HELP.
    ACCEL table[] = {
        {FVIRTKEY | FALT | FNOINVERT, VK_RETURN, IDM_SCREEN_MODE},
        {FVIRTKEY | FCONTROL | FALT | FNOINVERT, VK_F4, IDM_END_NOW},
        {FVIRTKEY | FNOINVERT, VK_F1, IDM_HELP},
        {FVIRTKEY | FALT | FNOINVERT, 'R', IDM_ALT_R},
    };
    return CreateAcceleratorTableW(table, static_cast<int>(sizeof(table) / sizeof(table[0])));
}

// ---- the procedure --------------------------------------------------------------------------

LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            // With the input method off, keys arrive as plain key presses and not as text being
            // composed.
            WINNLSEnableIME(hwnd, FALSE);
            g_AppStateFlags |= APPSTATE_WINDOW_SHOWN;
            return 0;
        case WM_DESTROY:
            DestroyMainWindowResources(hwnd);
            return 0;
        case WM_SIZE:
            return OnMainWindowSize(hwnd, msg, wParam, lParam);
        case WM_SETFOCUS:
            OnAppActivate(true);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_KILLFOCUS:
            OnAppActivate(false);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_CLOSE:
            // Returning 0 here keeps the window open while the task controller puts the question.
            // The default handling below would destroy the window at once.
            if (g_pTaskController != nullptr && g_SystemInf.IsConfirmationEnabled(CONFIRM_QUIT)) {
                g_pTaskController->RequestQuitQuery();
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_ERASEBKGND:
            // The last frame is shown again only with every state bit set; at start-up, during a
            // mode switch or in teardown the default procedure answers.
            if ((g_AppStateFlags & APPSTATE_ALL) == APPSTATE_ALL) {
                PaintFromBackBuffer(hwnd);
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_SETCURSOR:
            // The hit test is the signed low word: the cast keeps HTTRANSPARENT as -1 where it
            // would otherwise read 65535. TRUE stops further handling, which would set the class
            // cursor again and bring a hidden one back.
            if (UpdateCursorVisibility(reinterpret_cast<HWND>(wParam),
                                       static_cast<SHORT>(LOWORD(lParam))) != 0) {
                return TRUE;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_DISPLAYCHANGE:
            OnDisplayChange(hwnd, static_cast<DWORD>(wParam));
            return 0;
        case WM_NCHITTEST:
            return OnNcHitTest(hwnd, msg, wParam, lParam);
        case WM_KEYDOWN:
            g_Input.OnKeyDown(static_cast<UINT>(wParam), lParam);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_COMMAND:
            return OnMainWindowCommand(hwnd, msg, wParam, lParam);
        case WM_SYSCOMMAND:
            return OnMainWindowSysCommand(hwnd, msg, wParam, lParam);
        case WM_TIMER:
            // The timer's work is skipped while the window is inactive, so the idle time is not
            // updated from here in the background.
            if (wParam == MAIN_TIMER_ID && g_WindowActive) {
                g_Input.UpdateIdleTime();
                RefreshCursor();
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_MOUSEMOVE:
            // Windows also sends WM_MOUSEMOVE when the pointer has not moved, so only a position
            // that differs from the one in the input state cancels the automatic move.
            if (g_SystemInf.IsCancelAutoMoveOnMouse() &&
                (GET_X_LPARAM(lParam) != g_Input.GetMouseX() ||
                 GET_Y_LPARAM(lParam) != g_Input.GetMouseY())) {
                CancelCursorAutoMove();
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            g_Input.OnMouseButtonDown(msg, wParam, lParam);
            RefreshCursor();
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_MOUSEWHEEL:
            OnMouseWheel(wParam);
            return 0;
        case WM_POWERBROADCAST:
            return OnPowerBroadcast(hwnd, msg, wParam, lParam);
        case WM_MOUSELEAVE:
            g_LastHitTest = 0;
            g_MouseTracking = false;
            return 0;
        case WM_APP_SCREEN_MODE:
            OnScreenModeRequest(hwnd);
            return 0;
        case WM_APP_END:
            DestroyWindow(hwnd);
            return 0;
        case WM_APP_MESSAGE_BOX:
            return ShowRequestedMessageBox(hwnd, lParam);
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void OnAppActivate(bool active) {
    // The activation marks come before the option test, as they must be right even when the game
    // keeps running in the background. Only the movie and the message to the tasks depend on the
    // option.
    g_WindowActive = active;
    if (active) {
        g_JustActivated = true;
    }
    if (!g_SystemInf.IsStopWhenInactive()) {
        return;
    }
    if (active) {
        s_Services->EnsureMovieRunning();
    } else {
        s_Services->StopActiveMovie();
    }
    if (g_pTaskController != nullptr) {
        g_pTaskController->BroadcastMessage(TASKMSG_ACTIVATE, active ? 1 : 0);
    }
}

// Flips the stored mode first and then makes the device follow it. False means only that
// ResetDevice failed, with the exit error set; a request with nothing to do and a lost device both
// return true.
bool ToggleScreenMode() {
    // A device limited to window mode has nothing to switch to from a window, but it may still
    // leave full screen.
    if (s_Graphics->IsWindowedOnly() && !IsFullScreen()) {
        return true;
    }
    s_Services->SuspendMovie();
    // Null when no dialog is open; the handle also serves to show the dialog again after the
    // reset.
    HWND settingsDialog =
        s_Services->IsSettingsDialogOpen() ? s_Services->GetSettingsDialogWindow() : nullptr;
    if (settingsDialog != nullptr) {
        ShowWindow(settingsDialog, SW_HIDE);
    }
    g_SystemInf.SetWindowed(!g_SystemInf.IsWindowed());
    if (!g_SystemInf.IsWindowed()) {
        // Remember where the window stood, to come back there.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        HWND deviceWindow = s_Graphics->GetDeviceWindow();
        // rcNormalPosition is the place of the restored window, even if it is minimised or
        // maximised now. The main window is asked when the device names none.
        if (GetWindowPlacement(deviceWindow ? deviceWindow : g_hMainWnd, &placement)) {
            g_SystemInf.SetWindowPos(placement.rcNormalPosition.left,
                                     placement.rcNormalPosition.top);
        }
    } else {
        s_Graphics->SetWindowPosition(g_SystemInf.GetWindowX(), g_SystemInf.GetWindowY());
    }
    if (s_Graphics->CheckDeviceLost() == D3DERR_DEVICELOST) {
        // The frame step's recovery applies the new mode.
        return true;
    }
    const HRESULT hr = s_Graphics->ResetDevice(
        g_SystemInf.IsWindowed() ? kScreenModeWindow : kScreenModeFull, false);
    if (FAILED(hr)) {
        SetExitError(SRCLOC, EXIT_ERROR_GENERIC, EXIT_CODE_HR, static_cast<DWORD>(hr));
        return false;
    }
    s_Services->ResumeMovie();
    if (settingsDialog != nullptr) {
        ShowWindow(settingsDialog, SW_SHOW);
        // The main window's size and place have changed with the mode, so the dialog is centred
        // over it anew.
        CenterWindowOverWindow(g_hMainWnd, settingsDialog, false);
    }
    return true;
}

// ---- cursor ---------------------------------------------------------------------------------

LRESULT UpdateCursorVisibility(HWND window, LRESULT hitTest) {
    // 1 means the cursor was set or hidden here, 0 leaves it to the default procedure. Outside the
    // client area that keeps the resize arrows on the frame.
    if (!g_WindowActive || hitTest != HTCLIENT) {
        return 0;
    }
    if (g_Input.GetMouseIdleTime() >= g_SystemInf.GetCursorHideDelay(false)) {
        SetCursor(nullptr);
        return 1;
    }
    if (HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR))) {
        SetCursor(cursor);
        return 1;
    }
    ShowCursor(TRUE);
    LogPrintf(SRCLOC, LogLevelError, u"error");
    return 0;
}

void RefreshCursor() {
    POINT point{};
    if (!GetCursorPos(&point) || !ScreenToClient(g_hMainWnd, &point)) {
        return;
    }
    // The client area is taken as 800 by 600: x = 799 is inside, 800 is not. This keeps a stored
    // HTCLIENT from being applied once the pointer is elsewhere.
    if (point.x >= 0 && point.x < 800 && point.y >= 0 && point.y < 600) {
        UpdateCursorVisibility(g_hMainWnd, g_LastHitTest);
    }
}

void StartCursorAutoMove(INT32 x, INT32 y) {
    g_CursorAutoMove.elapsedMs = 0;
    // Cleared before the early return, so a start that is refused also ends the move in progress.
    g_CursorAutoMove.durationMs = 0;
    if (!g_SystemInf.IsCursorToDefaultButton() || !GetCursorPos(&g_CursorAutoMove.start)) {
        return;
    }
    POINT target{x, y};
    // The caller gives client coordinates, while GetCursorPos and SetCursorPos work in screen
    // coordinates, so both ends of the move are kept in the latter.
    ClientToScreen(g_hMainWnd, &target);
    g_CursorAutoMove.target = target;
    // A non-zero duration is what marks the move as running, so it is set last, once both ends are
    // known.
    g_CursorAutoMove.durationMs = g_SystemInf.GetCursorMoveTime();
}

void StartCursorAutoMoveToItem(INT32 x, INT32 y, INT32 width, INT32 height) {
    // Halves are rounded down: an item at x = 100 with a width of 41 gives 120.
    StartCursorAutoMove(x + width / 2, y + height / 2);
}

void CancelCursorAutoMove() {
    // Raised only if a move was running, so the next UpdateCursorAutoMove reports the end once.
    // The pointer stays where it is.
    if (g_CursorAutoMove.durationMs != 0) {
        g_CursorAutoMove.finished = true;
    }
    g_CursorAutoMove.durationMs = 0;
}

bool IsCursorAutoMoving() {
    return g_CursorAutoMove.durationMs != 0;
}

bool UpdateCursorAutoMove(DWORD elapsedMs) {
    // Reading and clearing the mark together makes a cancelled move count as finished in a single
    // call.
    bool result = g_CursorAutoMove.finished;
    g_CursorAutoMove.finished = false;
    SCursorAutoMove& move = g_CursorAutoMove;
    if (move.durationMs == 0) {
        return result;
    }
    move.elapsedMs += elapsedMs;
    // Clamping makes the last step land on the target: with a duration of 200, 150 elapsed and 100
    // more, 250 becomes 200 and t is 1.
    if (move.elapsedMs >= move.durationMs) {
        move.elapsedMs = move.durationMs;
        result = true;
    }
    // The duration cannot be 0 here because idle moves returned above. Halfway from 100 to 300, t
    // is 0.5 and x becomes 200.
    const float t = static_cast<float>(move.elapsedMs) / static_cast<float>(move.durationMs);
    const int x = static_cast<int>(static_cast<float>(move.start.x) +
                                   t * static_cast<float>(move.target.x - move.start.x));
    const int y = static_cast<int>(static_cast<float>(move.start.y) +
                                   t * static_cast<float>(move.target.y - move.start.y));
    SetCursorPos(x, y);
    if (result) {
        // Back to idle, so later calls no longer pull the pointer to the target.
        move.durationMs = 0;
    }
    return result;
}

// ---- wheel -------------------------------------------------------------------

UINT GetWheelScrollLines() {
    return g_WheelScrollLines;
}

// ---- teardown -------------------------------------------------------------------------------
// DestroyMainWindowResources: common/MainWindowTeardown.cpp.

void ResetMainWindowState() {
    g_WindowActive = false;
    g_JustActivated = false;
    g_WindowModeUnavailable = false;
    g_LastHitTest = 0;
    g_MouseTracking = false;
    g_WheelNotches = 0;
    g_WheelRemainder = 0;
    g_WheelIdleMs = 0;
    g_WheelUnit = WHEEL_DELTA;
    g_WheelScrollLines = 1;
    g_CursorAutoMove = {};
    s_StandInGraphics.Reset();
}
