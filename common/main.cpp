#include "common/main.h"

#include <vector>

#include "common/AppFolders.h"
#include "common/ErrorReport.h"
#include "common/InputDevices.h"
#include "common/MainWindow.h"
#include "common/systemoption/SystemInf.h"
#include "common/tasks/EndConfirm.h"
#include "common/utilitys/WindowUtil.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
#include "platform/base/Path.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

CGame* g_pGame = nullptr;
IGlobalSaveData* g_pGlobalSaveData = nullptr;
HINSTANCE g_hInstance = nullptr;
DWORD g_MainThreadId = 0;
HWND g_hMainWnd = nullptr;
HACCEL g_hAccel = nullptr;
BYTE g_RestartRequested = 0;
DWORD g_AppStateFlags = 0;

namespace {

// The command line handed to GameMain (its first word counts).
const WCHAR* s_CommandLine = nullptr;

// The program's services: the single instance, the log file, folders and command line, the main
// window and the input devices are the real ones; the boot settings, the core boot's device and
// services and the frame step (an empty frame at a fixed pace) are stand-ins until their
// components take over.
class CStandInAppServices final : public IAppServices {
public:
    bool CheckSingleInstance() override {
        return ::CheckSingleInstance(g_AppUniqueName, g_AppUniqueName, nullptr);
    }
    void LogProcessMemory() override { ::LogProcessMemory(SRCLOC); }
    bool InitLogFile() override { return ::InitLogFile(); }

    bool ReadCommandLine(bool* bootDialogForced) override {
        return ::ReadCommandLine(s_CommandLine, bootDialogForced);
    }

    HRESULT AppInit(HINSTANCE instance, int showCommand, bool restart) override {
        if (!restart && RegisterMainWindowClass(instance) == 0) {
            return E_FAIL;
        }
        g_AppStateFlags |= APPSTATE_DISPLAY_USABLE;
        g_Input.SetScreenSize(kWidth, kHeight);
        g_WheelUnit = WHEEL_DELTA;
        if (!CreateMainWindow(instance, showCommand)) {
            return E_FAIL;
        }
        SetForegroundWindow(g_hMainWnd);
        LogPrintf(SRCLOC, LogLevelInfo, u"window was created.\n");
        g_hAccel = LoadMainAccelerators(instance);
        return S_OK;
    }

    bool RunBootSettings(bool, bool, bool* adapterChanged) override {
        *adapterChanged = false;
        return true;
    }

    void ShowWaitCursor() override { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }
    HRESULT BootCore(bool, bool) override {
        ShowWindow(g_hMainWnd, SW_SHOW);
        UpdateWindow(g_hMainWnd);
        SetFocus(g_hMainWnd);
        const HRESULT hr = ResetDirectInput();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        SetTimer(g_hMainWnd, MAIN_TIMER_ID, 100, nullptr);
        return S_OK;
    }
    void InstallFirstProc() override {}

    bool FrameStep() override {
        if (m_frame.empty()) {
            m_frame.assign(kWidth * kHeight, 0);
        }
        mirabu::PresentFrame(g_hMainWnd, m_frame.data(), kWidth, kHeight, kWidth * 4, false);
        Sleep(kFrameIntervalMs);
        return true;
    }

    bool IsWindowActive() override { return g_WindowActive; }
    void ClearAfterFailedStart() override {}

private:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr DWORD kFrameIntervalMs = 16;

    std::vector<std::uint32_t> m_frame;
};

CStandInAppServices s_StandInServices;
IAppServices* s_Services = &s_StandInServices;

// True while an end asked for by EndFrameLoop is on its way through the message queue.
bool s_FrameLoopEnding = false;

bool FramesMayRun() {
    return (g_AppStateFlags & APPSTATE_ALL) == APPSTATE_ALL && !IsIconic(g_hMainWnd);
}

// Handles every waiting message before the next frame; runs one frame when none waits, or
// blocks until one arrives.
void RunMessageLoop(MSG* msg) {
    for (;;) {
        if (PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg->message == WM_QUIT) {
                return;
            }
            if (!TranslateAcceleratorW(g_hMainWnd, g_hAccel, msg)) {
                TranslateMessage(msg);
                DispatchMessageW(msg);
            }
            continue;
        }
        if (!s_Services->IsWindowActive() && g_SystemInf.IsStopWhenInactive() && !g_QuitRequested) {
            WaitMessage();
        } else if (FramesMayRun()) {
            const bool goOn = s_Services->FrameStep();
            // A run limited to some frames ends as a confirmed quit does.
            if ((!goOn || mirabu::FrameLimitReached()) && !s_FrameLoopEnding) {
                EndFrameLoop();
            }
        } else {
            WaitMessage();
        }
    }
}

// Each "end" of the start-up: report, then the teardown (or what must be freed without it).
bool EndAppStart() {
    ReportExitError(g_hMainWnd);
    if (g_hMainWnd != nullptr) {
        SendMessageW(g_hMainWnd, WM_DESTROY, 0, 0);
    } else {
        s_Services->ClearAfterFailedStart();
    }
    return false;
}

} // namespace

IAppServices* SetAppServices(IAppServices* services) {
    IAppServices* previous = s_Services;
    s_Services = services ? services : &s_StandInServices;
    return previous == &s_StandInServices ? nullptr : previous;
}

IAppServices& GetAppServices() {
    return *s_Services;
}

bool IsMainThread() {
    return GetCurrentThreadId() == g_MainThreadId;
}

bool IsStringEmpty(const WCHAR* text) {
    return text == nullptr || text[0] == 0;
}

void EndFrameLoop() {
    ReportExitError(g_hMainWnd);
    if (g_hMainWnd != nullptr) {
        s_FrameLoopEnding = true;
        PostMessageW(g_hMainWnd, WM_APP_END, 0, 0);
    }
}

bool AppStart(HINSTANCE instance, int showCommand, bool restart) {
    bool bootDialogForced = false;
    if (!restart && !s_Services->CheckSingleInstance()) {
        return false;
    }

    LogInit();
    g_hInstance = instance;
    g_MainThreadId = GetCurrentThreadId();
    s_Services->LogProcessMemory();

    if (!s_Services->InitLogFile()) {
        SetExitError(SRCLOC, EXIT_ERROR_GENERIC, EXIT_CODE_NONE, 0);
        return EndAppStart();
    }
    s_Services->LogProcessMemory();

    if (!s_Services->ReadCommandLine(&bootDialogForced)) {
        return EndAppStart();
    }
    s_Services->LogProcessMemory();

    HRESULT hr = s_Services->AppInit(instance, showCommand, restart);
    if (hr == HR_CANCELLED) {
        LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
        return EndAppStart();
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return EndAppStart();
    }
    s_Services->LogProcessMemory();

    bool adapterChanged = false;
    if (!s_Services->RunBootSettings(bootDialogForced, restart, &adapterChanged)) {
        return EndAppStart();
    }
    s_Services->LogProcessMemory();

    s_Services->ShowWaitCursor();
    hr = s_Services->BootCore(adapterChanged, restart);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return EndAppStart();
    }
    s_Services->LogProcessMemory();
    return true;
}

int GameMain(HINSTANCE instance, HINSTANCE /*previous*/, WCHAR* commandLine, int showCommand) {
    if (g_pGame == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
    s_CommandLine = commandLine;
    MSG msg{};
    g_RestartRequested = 0;
    // The "jpn" locale and COM of the original start-up have nothing to set up here: text
    // conversions name code page 932 themselves and no COM object is used.

    do {
        g_AppStateFlags = 0;
        s_FrameLoopEnding = false;
        if (AppStart(instance, showCommand, g_RestartRequested != 0)) {
            s_Services->InstallFirstProc();
            g_AppStateFlags |= APPSTATE_STARTED | APPSTATE_NOT_SWITCHING_MODE;
            g_RestartRequested = 0;

            LogPrintf(SRCLOC, LogLevelInfo, u"main massage loop - enter");
            timeBeginPeriod(1);
            RunMessageLoop(&msg);
            LogPrintf(SRCLOC, LogLevelInfo, u"Recept Quit message");
            timeEndPeriod(1);
            LogPrintf(SRCLOC, LogLevelInfo, u"main massage loop - leave");
        }
        ReportExitError(g_hMainWnd);
    } while (g_RestartRequested != 0);

    LogPrintf(SRCLOC, LogLevelInfo, u"GameMain leave");
    LogTerm();
    return static_cast<int>(msg.wParam);
}
