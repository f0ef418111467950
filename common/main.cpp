#include "common/main.h"

#include <vector>

#include "common/ErrorReport.h"
#include "common/systemoption/SystemInf.h"
#include "common/tasks/EndConfirm.h"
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

// The program's services until their components take over: a plain main window that ends at
// WM_APP + 1 or a close, the log file beside the executable, and a frame step that presents
// an empty frame at the slowest pace.
class CStandInAppServices final : public IAppServices {
public:
    bool CheckSingleInstance() override { return true; }
    void LogProcessMemory() override {}

    bool InitLogFile() override {
        const std::u16string path =
            mirabu::JoinPath(mirabu::GetExecutableFolder(), u"MirabuOverture.log");
        SetLogHook(nullptr);
        SetTraceHook(nullptr);
        return LogOpenFile(path.c_str());
    }

    bool ReadCommandLine(bool* bootDialogForced) override {
        *bootDialogForced = false;
        return true;
    }

    HRESULT AppInit(HINSTANCE instance, int showCommand, bool restart) override {
        if (!restart) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &WindowProc;
            wc.hInstance = instance;
            wc.lpszClassName = g_AppUniqueName;
            if (RegisterClassExW(&wc) == 0) {
                return LogPrintfHr(HRESULT_FROM_WIN32(GetLastError()), SRCLOC, LogLevelError,
                                   u"error");
            }
        }
        g_AppStateFlags |= APPSTATE_DISPLAY_USABLE;
        HWND hwnd =
            CreateWindowExW(0, g_AppUniqueName, g_GameTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 800, 600, nullptr, nullptr, instance, nullptr);
        if (hwnd == nullptr) {
            return LogPrintfHr(HRESULT_FROM_WIN32(GetLastError()), SRCLOC, LogLevelError, u"error");
        }
        g_hMainWnd = hwnd;
        ShowWindow(hwnd, showCommand);
        return S_OK;
    }

    bool RunBootSettings(bool, bool, bool* adapterChanged) override {
        *adapterChanged = false;
        return true;
    }

    void ShowWaitCursor() override { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }
    HRESULT BootCore(bool, bool) override { return S_OK; }
    void InstallFirstProc() override {}

    bool FrameStep() override {
        if (m_frame.empty()) {
            m_frame.assign(kWidth * kHeight, 0);
        }
        mirabu::PresentFrame(g_hMainWnd, m_frame.data(), kWidth, kHeight, kWidth * 4, false);
        Sleep(kFrameIntervalMs);
        return true;
    }

    bool IsWindowActive() override { return s_Active; }
    void ClearAfterFailedStart() override {}

private:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr DWORD kFrameIntervalMs = 16;

    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
            case WM_CREATE:
                g_AppStateFlags |= APPSTATE_WINDOW_SHOWN;
                return 0;
            case WM_ACTIVATE:
                s_Active = LOWORD(wParam) != WA_INACTIVE;
                return 0;
            case WM_SIZE:
                if (wParam == SIZE_MINIMIZED) {
                    g_AppStateFlags &= ~APPSTATE_WINDOW_SHOWN;
                } else if (wParam == SIZE_RESTORED) {
                    g_AppStateFlags |= APPSTATE_WINDOW_SHOWN;
                }
                return 0;
            case WM_CLOSE:
                DestroyWindow(hwnd);
                return 0;
            case WM_APP_END:
                DestroyWindow(hwnd);
                return 0;
            case WM_DESTROY:
                g_AppStateFlags = 0;
                g_hMainWnd = nullptr;
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    }

    inline static bool s_Active = true;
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

int GameMain(HINSTANCE instance, HINSTANCE /*previous*/, WCHAR* /*commandLine*/, int showCommand) {
    if (g_pGame == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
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
