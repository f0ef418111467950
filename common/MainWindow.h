// The main window: its class, its procedure (activation, minimising, display changes, the
// screen-mode switch, closing with the quit question, input marks, the wheel, cursor hiding,
// the system-menu commands, power events, the private messages) and the automatic cursor move.
#pragma once

#include "common/FrameStep.h" // g_WindowActive, g_JustActivated, the wheel's frame state
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/window/WinUser.h"

// Resources of the main window.
constexpr WORD IDI_MAIN_ICON = 233;
constexpr WORD IDC_APP_CURSOR = 133;
constexpr WORD IDR_MAIN_ACCEL = 106;
// Accelerator commands.
constexpr WORD IDM_SCREEN_MODE = 40001; // Alt+Enter
constexpr WORD IDM_END_NOW = 41485;     // Ctrl+Alt+F4
constexpr WORD IDM_HELP = 41540;        // F1: its key press for the input state
constexpr WORD IDM_ALT_R = 42569;       // Alt+R, no handler
// System-menu commands.
constexpr UINT IDM_SYS_CENTER_MAIN_MONITOR = 0x10;
constexpr UINT IDM_SYS_CENTER_GAME_MONITOR = 0x20;

// Window styles at creation (window mode) and without the maximise box (windowed-only).
constexpr DWORD MAIN_WINDOW_STYLE = 0x02CB0000;
constexpr DWORD MAIN_WINDOW_STYLE_NO_MAXIMIZE = 0x02CA0000;
constexpr UINT_PTR MAIN_TIMER_ID = 1;
constexpr DWORD APP_CURSOR_COUNT = 5;

// Payload of WM_APP + 3 (lParam points to it).
struct SMessageBoxRequest {
    const char* file;
    DWORD line;
    UINT type;
    const WCHAR* caption; // may be null
    const WCHAR* text;
};

struct SCursorAutoMove {
    bool finished;
    DWORD elapsedMs;
    DWORD durationMs; // 0 when idle
    POINT target;     // screen coordinates
    POINT start;
};

extern bool g_WindowModeUnavailable;
extern LRESULT g_LastHitTest;
extern bool g_MouseTracking;
extern INT32 g_WheelUnit;
extern UINT g_WheelScrollLines;
extern SCursorAutoMove g_CursorAutoMove;
extern HCURSOR g_AppCursors[APP_CURSOR_COUNT];

ATOM RegisterMainWindowClass(HINSTANCE instance);
bool CreateMainWindow(HINSTANCE instance, int showCommand);
LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The accelerator table of the main window (Alt+Enter, Ctrl+Alt+F4, F1, Alt+R).
HACCEL LoadMainAccelerators(HINSTANCE instance);

void OnAppActivate(bool active);
bool ToggleScreenMode();
LRESULT UpdateCursorVisibility(HWND window, LRESULT hitTest);
void RefreshCursor();

void StartCursorAutoMove(INT32 x, INT32 y);
// Toward the centre of a widget item (its position and size in client coordinates).
void StartCursorAutoMoveToItem(INT32 x, INT32 y, INT32 width, INT32 height);
void CancelCursorAutoMove();
bool IsCursorAutoMoving();
// True when the move finished in this call (reached its target or was cancelled since).
bool UpdateCursorAutoMove(DWORD elapsedMs);

UINT GetWheelScrollLines();

// The device object (CGraphics) as the main window calls it.
class IMainWindowGraphics {
public:
    virtual ~IMainWindowGraphics() = default;
    virtual HRESULT CheckDeviceLost() = 0;
    // mode 0 window, 1 full screen.
    virtual HRESULT ResetDevice(DWORD mode, bool keepWindow) = 0;
    virtual void SetWindowPosition(INT32 x, INT32 y) = 0;
    virtual DWORD GetScreenMode() = 0;
    // The device was created for window mode only.
    virtual bool IsWindowedOnly() = 0;
    virtual HWND GetDeviceWindow() = 0;
};

// The later subsystems' calls: the movie and the modeless settings dialog.
class IMainWindowServices {
public:
    virtual ~IMainWindowServices() = default;
    virtual void SuspendMovie() = 0;
    virtual void ResumeMovie() = 0;
    virtual void EnsureMovieRunning() = 0;
    virtual void StopActiveMovie() = 0;
    virtual bool IsSettingsDialogOpen() = 0;
    virtual HWND GetSettingsDialogWindow() = 0;
};

// Null installs the stand-ins: a device that switches the window between its frame and the
// whole desktop, and no movie or settings dialog. Each returns the one installed before (null
// for the stand-in).
IMainWindowGraphics* SetMainWindowGraphics(IMainWindowGraphics* graphics);
IMainWindowGraphics& GetMainWindowGraphics();
IMainWindowServices* SetMainWindowServices(IMainWindowServices* services);

// The teardown that hangs on WM_DESTROY: stops the timer and the frames, releases the input
// devices and posts the quit message.
void DestroyMainWindowResources(HWND hwnd);

// Back to the start state (tests).
void ResetMainWindowState();
