/*
 * Runs the program one frame at a time: FrameStep goes through device recovery, clocks, input,
 * tasks, present and pacing in a fixed order. It reaches the rest of the program mostly through
 * the IFrameServices object behind s_FrameServices, which can be swapped. The frame clock links
 * one call to the next: the time noted at the end of a call, after the pacing sleep, decides the
 * elapsed time that the next call hands out.
 */
#include "common/FrameStep.h"

#include <vector>

#include "common/ErrorReport.h"
#include "common/InputDevices.h"
#include "common/MainWindow.h"
#include "common/directgraphics/DirectGraphics.h"
#include "lib/app/InputPlus.h"
#include "common/main.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/VoicePlaybackFade.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/tasks/Movie.h"
#include "common/tasks/WaitScreen.h"
#include "common/tasksystem/TaskControler.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ThreadWorker.h"
#include "lib/dx/360Controller.h"
#include "lib/dx/PadVibration.h"
#include "platform/base/Clock.h"
#include "platform/base/Format.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

SFrameClock g_FrameClock;
DWORD g_FrameElapsedMs = 0;
SFpsCounter g_FpsCounter;
INT32 g_KeepAwakeCountdown = kKeepAwakeIntervalMs;
bool g_JustActivated = false;
bool g_WindowActive = false;
INT32 g_WheelNotches = 0;
INT32 g_WheelRemainder = 0;
DWORD g_WheelIdleMs = 0;
bool g_CountPlayTime = false;

namespace {

// The program's own services: the device object, the settings record's frame rate, the input
// state, the pads, the cursor glide, the voice fade and the movie hook are real; the wait screen
// answers as its stand-in until it exists. Until the settings hold them, the vibration strengths
// are full.
class CStandInFrameServices final : public IFrameServices {
    static constexpr DWORD kFullVibration = 100;

public:
    HRESULT CheckDeviceLost() override {
        // Without a device this answers success, so FrameStep passes the recovery step and stops
        // at its HasDevice test instead.
        return g_Graphics.HasDevice() ? g_Graphics.CheckDeviceLost() : S_OK;
    }
    HRESULT RecoverLostDevice(bool force) override {
        return g_Graphics.HasDevice() ? g_Graphics.RecoverLostDevice(force) : S_OK;
    }
    bool IsDeviceLost() override { return g_Graphics.HasDevice() && g_Graphics.IsDeviceLost(); }
    void ClearResetDone() override { g_Graphics.ClearResetDone(); }
    bool HasDevice() override { return g_Graphics.HasDevice(); }
    HRESULT Present() override { return g_Graphics.Present(nullptr, nullptr, nullptr, nullptr); }
    bool IsVSyncEnabled() override { return g_Graphics.HasDevice() && g_Graphics.IsVSyncEnabled(); }
    bool IsSettingsDialogOpen() override { return ::IsSettingsDialogOpen(); }
    HWND GetSettingsDialogWindow() override { return ::GetSettingsDialogWindow(); }
    DWORD GetFrameInterval() override { return g_SystemInf.GetFrameInterval(); }
    // FrameStep negates this into ignoreSliders, so false here has the sliders ignored.
    bool IsDiAcceptSlider() override { return false; }
    DWORD GetXiVibrationStrength() override { return kFullVibration; }
    DWORD GetDiHighFreqStrength() override { return kFullVibration; }
    DWORD GetDiLowFreqStrength() override { return kFullVibration; }
    void AddPlayTime(DWORD ms) override { ::AddPlayTime(ms); }
    void UpdateCursorAutoMove(DWORD rawElapsedMs) override { ::UpdateCursorAutoMove(rawElapsedMs); }
    bool IsPadTypeDirectInput() override { return g_PadTypeDirectInput; }
    bool IsPadTypeXInput() override { return g_PadTypeXInput; }
    void Update360Controller(DWORD elapsedMs, bool justActivated) override {
        g_360Controller.Update(elapsedMs, justActivated);
    }
    void Reset360Controller() override { g_360Controller.ResetState(); }
    void ApplyPadKeyMap() override { ::ApplyPadKeyMap(&g_Input, &g_360Controller, &g_360KeyMap); }
    void UpdatePadVibration(DWORD elapsedMs, float xi, float diHigh, float diLow) override {
        g_PadVibManager.Update(elapsedMs, xi, diHigh, diLow);
    }
    void SetMousePos(DWORD packedClientPoint) override {
        g_Input.SetMousePos(static_cast<LPARAM>(packedClientPoint));
    }
    void UpdateInput(bool inUse, bool justActivated, DWORD elapsedMs, bool padsEnabled,
                     bool ignoreSliders) override {
        g_Input.Update(inUse, justActivated, elapsedMs, padsEnabled, ignoreSliders);
        PressSettingsOnHelpKey(&g_Input);
    }
    UINT64 GetHeldActions() override { return g_Input.GetHeldActions(); }
    UINT64 GetPressedActions() override { return g_Input.GetPressedActions(); }
    void EndInputFrame() override { g_Input.EndFrame(); }
    void UpdateVoicePlaybackFade(DWORD elapsedMs) override { UpdateVoiceFade(elapsedMs); }
    bool IsMoviePlaying() override { return ::IsMoviePlaying(); }
    bool IsWaitScreenShown() override { return ::IsWaitScreenShown(); }
    // With no controller the answer is true, since false would end the program.
    bool RunTasks() override { return g_pTaskController == nullptr || g_pTaskController->Run(); }
};

CStandInFrameServices s_StandInFrameServices;
IFrameServices* s_FrameServices = &s_StandInFrameServices;

// The last rate shown in the title.
DWORD s_TitleRate = 0;

constexpr DWORD kMinFrameSleepMs = 4;
constexpr DWORD kLoadingIntervalMs = 33;

// The display stays on as if the player had touched the keyboard, without any input reaching
// the desktop: a one-shot request resets the display's idle timer.
void KeepDisplayAwake() {
    SetThreadExecutionState(ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
}

bool IsMainWindowInFront() {
    // GetForegroundWindow can return null, so without the first test a missing main window would
    // count as being in front.
    return g_hMainWnd != nullptr && GetForegroundWindow() == g_hMainWnd;
}

// An action that is merely held sends one request a second. With 16 ms frames the countdown falls
// from 1000 to -8 after 63 frames, which sends the request and starts again at 1000; a new press
// does so without waiting.
void UpdateKeepAwake(IFrameServices& services, DWORD rawElapsed) {
    g_KeepAwakeCountdown -= static_cast<INT32>(rawElapsed);
    const UINT64 held = services.GetHeldActions();
    const UINT64 pressed = services.GetPressedActions();
    if (IsMainWindowInFront() && (held != 0 || pressed != 0)) {
        if (g_KeepAwakeCountdown <= 0 || pressed != 0) {
            g_KeepAwakeCountdown = kKeepAwakeIntervalMs;
            KeepDisplayAwake();
        }
    } else if (g_KeepAwakeCountdown <= 0) {
        // Stopping at 0 keeps a long idle spell from driving the counter ever lower, and the next
        // held action sends its request at once.
        g_KeepAwakeCountdown = 0;
    }
}

// On the virtual time of a headless run (this thread drives the clock) a worker job takes no
// time: the jobs posted before the tasks run, and those the tasks post, are done before the tasks
// look and before the frame is shown and paced. So frame N shows the same state whether a job
// took 1 ms or 100 ms for real. (A job there must not wait for a later frame.)
void SettleWorkerOnVirtualTime() {
    if (mirabu::CurrentClock().TimedWaitMode() == mirabu::ETimedWait::AdvanceClock) {
        g_Worker.WaitUntilIdle();
    }
}

// Sleeps for what is left of the interval, but at least 4 ms so that other threads get the
// processor. With an interval of 16 ms, 10 ms of work gives a sleep of 6, and 14 ms gives 4
// instead of 2.
void PaceFrame(IFrameServices& services) {
    const DWORD spent = timeGetTime() - g_FrameClock.frameStart;
    DWORD interval = services.GetFrameInterval();
    const bool vsync = services.IsVSyncEnabled();
    // UpdateFrameClock has already cleared skip for this frame, so a skip found here was requested
    // later in the same frame, for example by a task.
    bool noWait = g_SkipMode != 0 || (services.GetHeldActions() & kActionFastForward) != 0 ||
                  vsync || g_FrameClock.skip;
    // Loading: leave the worker processor time.
    if (services.IsWaitScreenShown() || g_Worker.IsBusy()) {
        // Skip mode, fast-forward and a pending time skip no longer cut the wait here; only vsync
        // does. An interval of 16 ms grows to 33, while one of 50 is kept.
        noWait = vsync;
        if (interval < kLoadingIntervalMs) {
            interval = kLoadingIntervalMs;
        }
    }
    if (spent < interval && !noWait) {
        const DWORD rest = interval - spent;
        Sleep(rest > kMinFrameSleepMs ? rest : kMinFrameSleepMs);
    } else {
        Sleep(kMinFrameSleepMs);
    }
}

} // namespace

// The result is null when the program's own set was installed, so passing it back later restores
// what was there before.
IFrameServices* SetFrameServices(IFrameServices* services) {
    IFrameServices* previous = s_FrameServices;
    s_FrameServices = services != nullptr ? services : &s_StandInFrameServices;
    return previous == &s_StandInFrameServices ? nullptr : previous;
}

IFrameServices& GetFrameServices() {
    return *s_FrameServices;
}

// Measures the frame that has ended, from its start to the frameEnd noted after its pacing sleep.
// A start at 5000 and an end at 5016 give 16 ms even if this update comes at 5018. A raw time of
// 250 adds 250 to totalRaw but only 100 to total.
DWORD UpdateFrameClock(SFrameClock* clock) {
    const DWORD now = timeGetTime();
    if (clock->firstUpdate) {
        clock->firstUpdate = false;
        clock->frameStart = now;
        clock->frameEnd = now;
    }
    clock->rawElapsed = clock->frameEnd - clock->frameStart;
    clock->elapsed =
        clock->rawElapsed < kMaxFrameElapsedMs ? clock->rawElapsed : kMaxFrameElapsedMs;
    if (clock->skip) {
        clock->skip = false;
        clock->elapsed = 0;
    }
    clock->totalRaw += clock->rawElapsed;
    clock->total += clock->elapsed;
    // When no millisecond has passed the start stays put, so very short frames add up until they
    // can be measured instead of being lost.
    if (clock->rawElapsed != 0) {
        clock->frameStart = now;
    }
    if (clock == &g_FrameClock) {
        g_FrameElapsedMs = clock->elapsed;
    }
    return now;
}

void SkipFrameTime() {
    g_FrameClock.skip = true;
}

void FpsCounterInit(SFpsCounter* counter) {
    *counter = SFpsCounter{};
}

// Refreshes the rate once at least 1000 ms have passed, scaled to the true span: 61 frames in 1010
// ms give 61 * 1000 / 1010 = 60. After FpsCounterInit lastUpdate is 0, so the first tick normally
// yields a rate of 0 and sets the base for the next span.
void FpsCounterTick(SFpsCounter* counter) {
    ++counter->frames;
    const DWORD now = timeGetTime();
    const DWORD elapsed = now - counter->lastUpdate;
    counter->lastTick = now;
    if (elapsed >= 1000) {
        counter->rate = (counter->frames - counter->framesAtUpdate) * 1000 / elapsed;
        counter->framesAtUpdate = counter->frames;
        counter->lastUpdate = now;
    }
}

void UpdateWindowTitle() {
    DWORD major = 0, minor = 0, build = 0, revision = 0;
    GetVersionNumbers(&major, &minor, &build, &revision);
    WCHAR title[1024];
    mirabu::FormatW(title, 1024, u"%s ver. %u.%u.%u.%u", g_GameTitle, major, minor, build,
                    revision);
    SetWindowTextW(g_hMainWnd, title);
}

INT32 GetMouseWheelNotches() {
    return g_WheelNotches;
}

void ResetFrameStepState() {
    g_FrameClock = SFrameClock{};
    g_FrameElapsedMs = 0;
    FpsCounterInit(&g_FpsCounter);
    s_TitleRate = 0;
    g_KeepAwakeCountdown = kKeepAwakeIntervalMs;
    g_JustActivated = false;
    g_WheelNotches = 0;
    g_WheelRemainder = 0;
    g_WheelIdleMs = 0;
}

// A false return ends the program; a device that is still lost returns true, which drops this
// frame and tries again on the next call. The early returns leave g_JustActivated set, so an
// activation during a lost device still reaches the first full frame.
bool FrameStep() {
    IFrameServices& services = GetFrameServices();

    // 1. A lost device is recovered before anything else runs.
    if (FAILED(services.CheckDeviceLost())) {
        const HRESULT hr = services.RecoverLostDevice(true);
        if (FAILED(hr)) {
            SetExitError(SRCLOC, EXIT_ERROR_GENERIC, EXIT_CODE_HR, static_cast<DWORD>(hr));
            return false;
        }
        if (services.IsDeviceLost()) {
            return true;
        }
        services.ClearResetDone();
        if (services.IsSettingsDialogOpen()) {
            ShowWindow(services.GetSettingsDialogWindow(), SW_SHOW);
        }
        // The time spent lost does not count.
        g_FrameClock.skip = true;
    }

    // 2-6. Clocks.
    UpdateFrameClock(&g_FrameClock);
    const DWORD raw = g_FrameClock.rawElapsed;
    const DWORD elapsed = g_FrameClock.elapsed;
    services.UpdateCursorAutoMove(raw);
    if (g_CountPlayTime) {
        services.AddPlayTime(raw);
    }
    g_Worker.UpdatePriority(raw);
    if (!services.HasDevice()) {
        return false;
    }

    // 7-11. Pads, mouse and keys.
    services.Update360Controller(elapsed, g_JustActivated);
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(g_hMainWnd, &cursor);
    // The mask keeps a negative x from spilling its sign bits into y: client point (-5, 10) packs
    // to 0x000AFFFB.
    services.SetMousePos((static_cast<DWORD>(cursor.x) & 0xFFFF) |
                         ((static_cast<DWORD>(cursor.y) & 0xFFFF) << 16));
    const bool inUse = g_WindowActive && IsMainWindowInFront();
    services.UpdateInput(inUse, g_JustActivated, elapsed, services.IsPadTypeDirectInput(),
                         !services.IsDiAcceptSlider());
    if (services.IsPadTypeXInput()) {
        if (g_JustActivated) {
            services.Reset360Controller();
        }
        services.ApplyPadKeyMap();
    }

    // 12-14. Keep-awake, voices, the task tree.
    UpdateKeepAwake(services, raw);
    services.UpdateVoicePlaybackFade(elapsed);
    SettleWorkerOnVirtualTime();
    // A false from the tasks leaves before present and pacing, so that frame is not shown.
    if (!services.RunTasks()) {
        return false;
    }
    SettleWorkerOnVirtualTime();

    // 15-16. Present (a movie draws into the window itself), rate and title.
    if (!services.IsMoviePlaying() && FAILED(services.Present())) {
        // The result is not used here: the check at the top of the next call is what starts the
        // recovery.
        services.CheckDeviceLost();
    }
    FpsCounterTick(&g_FpsCounter);
    if (g_FpsCounter.rate != s_TitleRate) {
        UpdateWindowTitle();
        s_TitleRate = g_FpsCounter.rate;
    }

    // 17-20. Pacing, vibration, wheel, end of the input frame.
    PaceFrame(services);
    services.UpdatePadVibration(elapsed,
                                static_cast<float>(services.GetXiVibrationStrength() / 100.0),
                                static_cast<float>(services.GetDiHighFreqStrength() / 100.0),
                                static_cast<float>(services.GetDiLowFreqStrength() / 100.0));
    g_WheelIdleMs += elapsed;
    if (g_WheelIdleMs >= kWheelResetMs) {
        g_WheelIdleMs = 0;
        g_WheelRemainder = 0;
    }
    // Cleared only after the tasks have run, so notches counted between two frames are seen by one
    // frame.
    g_WheelNotches = 0;
    services.EndInputFrame();

    // Taken after the pacing sleep, so the sleep is part of the elapsed time that the next frame
    // reports.
    g_FrameClock.frameEnd = timeGetTime();
    g_JustActivated = false;
    return true;
}
