#include "common/main.h"

#include <vector>

#include "common/AppFolders.h"
#include "common/AppInit.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/ErrorReport.h"
#include "common/InputDevices.h"
#include "common/MainWindow.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioEngine.h"
#include "common/tasks/QuitQueryDialog.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/SettingsStartup.h"
#include "common/tasksystem/TaskControler.h"
#include "common/utilitys/WindowUtil.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "lib/user/SkipText.h"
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
HWND g_hMainWnd = nullptr;
HACCEL g_hAccel = nullptr;
BYTE g_RestartRequested = 0;
DWORD g_AppStateFlags = 0;

namespace {

// The command line handed to GameMain (its first word counts).
const WCHAR* s_CommandLine = nullptr;

// The program's services: the single instance, the log file, folders and command line, the
// application initialisation, the boot settings, the core boot, the start-up task and the frame
// step.
class CStandInAppServices final : public IAppServices {
public:
    bool CheckSingleInstance() override {
        return ::CheckSingleInstance(g_AppUniqueName, g_AppUniqueName, nullptr);
    }
    void LogProcessMemory() override { ::LogProcessMemory(SRCLOC); }
    bool InitLogFile() override { return ::InitLogFile(); }

    bool ReadCommandLine(bool* bootDialogForced) override {
        SetSettingsStartup(GetProgramSettingsStartup());
        return ::ReadCommandLine(s_CommandLine, bootDialogForced);
    }

    HRESULT AppInit(HINSTANCE instance, int showCommand, bool restart) override {
        return ::AppInit(instance, showCommand, restart);
    }

    bool RunBootSettings(bool forced, bool restart, bool* adapterChanged) override {
        return ::RunBootSettings(g_hInstance, forced, restart, adapterChanged);
    }

    void ShowWaitCursor() override { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }
    HRESULT BootCore(bool adapterChanged, bool restart) override {
        return ::BootCore(&g_BootSetting, adapterChanged, restart);
    }
    void InstallFirstProc() override {
        if (g_pTaskController != nullptr && g_pTaskController->GetRootTask() != nullptr) {
            g_pTaskController->GetRootTask()->SetMoveProc(InitialProc_Start, nullptr);
        }
    }

    bool FrameStep() override { return ::FrameStep(); }

    bool IsWindowActive() override { return g_WindowActive; }
    void ClearAfterFailedStart() override {
        ClearReadTextSwitches();
        ClearScenarioEngine();
    }
};

CStandInAppServices s_StandInServices;
IAppServices* s_Services = &s_StandInServices;

// True while an end asked for by EndFrameLoop is on its way through the message queue.
bool s_FrameLoopEnding = false;
// The last start-up pass ended without starting for a reason other than another instance or
// the "setting" run.
bool s_StartRefused = false;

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
            // Tab, Enter and Esc of the modeless settings dialog.
            HWND settings = GetSettingsDialogWindow();
            if (settings != nullptr && IsDialogMessageW(settings, msg)) {
                continue;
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
// refused: the program did not start (false only for the "setting" run, which did its work).
bool EndAppStart(bool refused = true) {
    s_StartRefused = refused;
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
    s_StartRefused = false;
    if (!restart && !s_Services->CheckSingleInstance()) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) {
            return false; // another instance runs: it was brought to the front
        }
        // The lock could not be made (a read-only folder, ...): no instance check, no start.
        SetExitErrorHr(SRCLOC,
                       HRESULT_FROM_WIN32(error != ERROR_SUCCESS ? error : ERROR_OPEN_FAILED));
        return EndAppStart();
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
        return EndAppStart(false);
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
    const DWORD reportsBefore = GetExitErrorReportCount();
    bool refused = false;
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
        } else {
            refused = s_StartRefused;
        }
        ReportExitError(g_hMainWnd);
    } while (g_RestartRequested != 0);

    LogPrintf(SRCLOC, LogLevelInfo, u"GameMain leave");
    LogTerm();
    // Whoever started the program can tell a failure: a refused start or a run that ended
    // through the fatal-error report is never reported as success.
    const int exitCode = static_cast<int>(msg.wParam);
    if (exitCode == 0 && (refused || GetExitErrorReportCount() != reportsBefore)) {
        return PROCESS_EXIT_FAILED;
    }
    return exitCode;
}
