// One frame of the whole program: device recovery, clocks, input, keep-awake, the task tree,
// present, the frame-rate counter and title, and the pacing sleep.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The frame clock. The clamped elapsed time drives everything animated; the raw one serves
// wall-clock uses (cursor glide, play time, worker priority, keep-awake).
struct SFrameClock {
    bool firstUpdate = true;
    bool skip = false; // the next frame's clamped time is 0
    DWORD frameStart = 0;
    DWORD rawElapsed = 0;
    DWORD elapsed = 0; // at most 100 ms
    DWORD frameEnd = 0;
    UINT64 totalRaw = 0;
    UINT64 total = 0;
};
constexpr DWORD kMaxFrameElapsedMs = 100;
extern SFrameClock g_FrameClock;
// The clamped elapsed time of this frame.
extern DWORD g_FrameElapsedMs;
// Returns the time of the update.
DWORD UpdateFrameClock(SFrameClock* clock);
// The next frame's animation time becomes 0 (after a long load or a device recovery).
void SkipFrameTime();

struct SFpsCounter {
    DWORD rate = 0;
    DWORD frames = 0;
    DWORD framesAtUpdate = 0;
    DWORD lastTick = 0;
    DWORD lastUpdate = 0;
};
extern SFpsCounter g_FpsCounter;
void FpsCounterInit(SFpsCounter* counter);
void FpsCounterTick(SFpsCounter* counter);
// "Kanuwel Overture ver. %u.%u.%u.%u" on the main window.
void UpdateWindowTitle();

// Keep-awake: counts down the raw time; any held action keeps the display awake once a second,
// a press at once.
constexpr INT32 kKeepAwakeIntervalMs = 1000;
extern INT32 g_KeepAwakeCountdown;

// Kept by the main window: activated since the last frame, active, and the wheel.
extern bool g_JustActivated;
extern bool g_WindowActive;
extern INT32 g_WheelNotches;
extern INT32 g_WheelRemainder;
extern DWORD g_WheelIdleMs;
constexpr DWORD kWheelResetMs = 1000;
INT32 GetMouseWheelNotches();

// Set by the adventure part while it runs: play time counts.
extern bool g_CountPlayTime;

// The fast-forward action bit of the input actions.
constexpr UINT64 kActionFastForward = 0x1000;

// What the frame step needs of the device object, the input state, the pads, the settings, the
// sound, the screen effects and the task controller. The program's own set calls them; tests
// install fakes.
class IFrameServices {
public:
    virtual ~IFrameServices() = default;

    // Device object.
    virtual HRESULT CheckDeviceLost() = 0;
    virtual HRESULT RecoverLostDevice(bool force) = 0;
    virtual bool IsDeviceLost() = 0;
    virtual void ClearResetDone() = 0;
    virtual bool HasDevice() = 0;
    virtual HRESULT Present() = 0;
    virtual bool IsVSyncEnabled() = 0;

    // Settings and the settings dialog.
    virtual bool IsSettingsDialogOpen() = 0;
    virtual HWND GetSettingsDialogWindow() = 0;
    virtual DWORD GetFrameInterval() = 0;
    virtual bool IsDiAcceptSlider() = 0;
    virtual DWORD GetXiVibrationStrength() = 0;
    virtual DWORD GetDiHighFreqStrength() = 0;
    virtual DWORD GetDiLowFreqStrength() = 0;
    virtual void AddPlayTime(DWORD ms) = 0;

    // Main window's automatic cursor move.
    virtual void UpdateCursorAutoMove(DWORD rawElapsedMs) = 0;

    // Pads.
    virtual bool IsPadTypeDirectInput() = 0;
    virtual bool IsPadTypeXInput() = 0;
    virtual void Update360Controller(DWORD elapsedMs, bool justActivated) = 0;
    virtual void Reset360Controller() = 0;
    virtual void ApplyPadKeyMap() = 0;
    virtual void UpdatePadVibration(DWORD elapsedMs, float xi, float diHigh, float diLow) = 0;

    // Keyboard and mouse input state.
    virtual void SetMousePos(DWORD packedClientPoint) = 0;
    virtual void UpdateInput(bool inUse, bool justActivated, DWORD elapsedMs, bool padDirectInput,
                             bool ignoreSliders) = 0;
    virtual UINT64 GetHeldActions() = 0;
    virtual UINT64 GetPressedActions() = 0;
    virtual void EndInputFrame() = 0;

    // Sound, screen effects, the task tree.
    virtual void UpdateVoicePlaybackFade(DWORD elapsedMs) = 0;
    virtual bool IsMoviePlaying() = 0;
    virtual bool IsWaitScreenShown() = 0;
    virtual bool RunTasks() = 0;
};

// nullptr installs the program's own; returns the previous fake (or null).
IFrameServices* SetFrameServices(IFrameServices* services);
IFrameServices& GetFrameServices();

// One frame; false when the program must end.
bool FrameStep();
// Back to the start values (the counters, the countdown, the clock); for a restart and tests.
void ResetFrameStepState();
