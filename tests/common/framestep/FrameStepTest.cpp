/*
 * Drives the frame loop one FrameStep at a time against a fake set of services and a virtual
 * clock, so sleeps, elapsed times and presents can be checked to the exact millisecond. A test
 * sets the fake's public fields, runs some frames and then reads back the counters, the recorded
 * platform calls or the clock. The fixture installs the fake and a foreground window before the
 * first frame and removes both afterwards, because FrameStep works through globals that outlive a
 * test. The last test needs none of this and feeds UpdateFrameClock directly.
 */
#include "common/FrameStep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/ErrorReport.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Clock.h"
#include "platform/base/Format.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Some fields are inputs a test sets (lost, interval, held, taskTimeMs), others record what the
// frame did (presents, playTime, elapsedSeen). The fake never resets either kind, so a test that
// wants fresh counts must clear them.
class CFakeFrameServices : public IFrameServices {
public:
    // The code has its top bit set, so FAILED() holds for it.
    HRESULT CheckDeviceLost() override { return lost ? HRESULT(0x88760868) : S_OK; }
    // Each attempt is counted, even a failing one. A failure leaves the device lost, while a
    // success can still leave it lost through stayLost, so S_OK alone doesn't mean that the device
    // is back.
    HRESULT RecoverLostDevice(bool) override {
        ++recoveries;
        if (FAILED(recoverResult)) {
            return recoverResult;
        }
        lost = stayLost;
        return S_OK;
    }
    bool IsDeviceLost() override { return lost; }
    void ClearResetDone() override { ++resetDoneCleared; }
    bool HasDevice() override { return hasDevice; }
    HRESULT Present() override {
        ++presents;
        return S_OK;
    }
    bool IsVSyncEnabled() override { return vsync; }
    bool IsSettingsDialogOpen() override { return false; }
    HWND GetSettingsDialogWindow() override { return nullptr; }
    DWORD GetFrameInterval() override { return interval; }
    bool IsDiAcceptSlider() override { return true; }
    // These strengths are percentages: 50, 100 and 0 must reach UpdatePadVibration as 0.5, 1.0 and
    // 0.0.
    DWORD GetXiVibrationStrength() override { return 50; }
    DWORD GetDiHighFreqStrength() override { return 100; }
    DWORD GetDiLowFreqStrength() override { return 0; }
    void AddPlayTime(DWORD ms) override { playTime += ms; }
    void UpdateCursorAutoMove(DWORD) override {}
    bool IsPadTypeDirectInput() override { return false; }
    bool IsPadTypeXInput() override { return false; }
    void Update360Controller(DWORD, bool) override {}
    void Reset360Controller() override {}
    void ApplyPadKeyMap() override {}
    void UpdatePadVibration(DWORD, float xi, float diHigh, float diLow) override {
        vibration = {xi, diHigh, diLow};
    }
    void SetMousePos(DWORD) override {}
    // Elapsed times are kept for every frame, but the in-use flag only for the last one.
    void UpdateInput(bool inUse, bool, DWORD elapsed, bool, bool) override {
        lastInUse = inUse;
        elapsedSeen.push_back(elapsed);
    }
    UINT64 GetHeldActions() override { return held; }
    UINT64 GetPressedActions() override { return pressed; }
    void EndInputFrame() override {}
    void UpdateVoicePlaybackFade(DWORD) override {}
    bool IsMoviePlaying() override { return movie; }
    bool IsWaitScreenShown() override { return waitScreen; }
    // Moving the clock here makes the tasks cost frame time: with taskTimeMs 10 and an interval of
    // 66, only 56 ms are left to sleep. The clock pointer must be set before the first frame.
    bool RunTasks() override {
        clock->Advance(taskTimeMs);
        return runResult;
    }

    // Borrowed from the fixture, which sets it in SetUp.
    mirabu::VirtualClock* clock = nullptr;
    bool lost = false;
    bool stayLost = false;
    HRESULT recoverResult = S_OK;
    int recoveries = 0;
    int resetDoneCleared = 0;
    bool hasDevice = true;
    int presents = 0;
    bool vsync = false;
    DWORD interval = 16;
    DWORD playTime = 0;
    std::vector<float> vibration;
    bool lastInUse = false;
    std::vector<DWORD> elapsedSeen;
    UINT64 held = 0;
    UINT64 pressed = 0;
    bool movie = false;
    bool waitScreen = false;
    DWORD taskTimeMs = 0;
    bool runResult = true;
};

LRESULT TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class FrameStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &TestWindowProc;
        wc.lpszClassName = u"FrameStepTest";
        RegisterClassExW(&wc);
        g_hMainWnd = CreateWindowExW(0, u"FrameStepTest", u"main", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                                     600, nullptr, nullptr, nullptr, nullptr);
        // The window has to be in front, since FrameStep reports input as not in use and sends no
        // keep-awake request while another window is.
        ShowWindow(g_hMainWnd, SW_SHOW);
        SetForegroundWindow(g_hMainWnd);
        g_WindowActive = true;
        m_services.clock = &m_clock;
        SetFrameServices(&m_services);
        // Makes the next frame a first frame again, with an elapsed time of 0, whatever the test
        // before left behind.
        ResetFrameStepState();
        g_SkipMode = 0;
        g_CountPlayTime = false;
        g_ExitErrorKind = 0;
        // Drops the calls recorded during the set-up, so a test counts only those of its own
        // frames.
        mirabu::TakeRecordedCalls();
    }
    void TearDown() override {
        // The fake is a member and dies with the fixture, so the global pointer to it has to go
        // first.
        SetFrameServices(nullptr);
        ResetFrameStepState();
        g_hMainWnd = nullptr;
        g_ExitErrorKind = 0;
        mirabu::ResetWindowSystem();
    }

    // The sleeps of `frames` frames (the first frame of a run included).
    std::vector<DWORD> RunFrames(int frames) {
        // Without this the returned list would also hold the sleeps of earlier runs in the same
        // test.
        m_clock.ClearSleeps();
        for (int i = 0; i < frames; ++i) {
            EXPECT_TRUE(FrameStep());
        }
        return m_clock.Sleeps();
    }
    // Taking the record also empties it, so each call counts only the requests made since the last
    // one. A line counts only if the function name stands at its very start.
    int KeepAwakeCalls() {
        int count = 0;
        for (const std::string& line : mirabu::TakeRecordedCalls()) {
            count += line.rfind("SetThreadExecutionState", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    mirabu::VirtualClock m_clock{5000};
    // Must stay below m_clock: members are built in order and destroyed in reverse, so the scope
    // never outlives the clock it refers to.
    mirabu::ScopedClock m_scope{m_clock};
    CFakeFrameServices m_services;
};

// The sleep is the interval less the time already used, with a floor of 4 ms: 66 - 10 gives 56,
// while 16 - 14 and 16 - 50 both give 4. Vsync, skip mode and a held fast forward go straight to
// the floor. A wait screen raises a shorter interval to 33 and leaves 66 alone; it wins over skip
// mode and fast forward but loses to vsync.
TEST_F(FrameStepTest, PacingSleepsTheRestOfTheIntervalButNeverBelowFourMs) {
    struct SCase {
        const char* what;
        DWORD interval;
        DWORD taskTime;
        bool vsync;
        bool waitScreen;
        BYTE skipMode;
        UINT64 held;
        DWORD expectedSleep;
    };
    const SCase cases[] = {
        {"60 fps", 16, 0, false, false, 0, 0, 16},
        {"15 fps, some work", 66, 10, false, false, 0, 0, 56},
        {"no limit", 1, 0, false, false, 0, 0, 4},
        {"overrun", 16, 50, false, false, 0, 0, 4},
        {"almost used up", 16, 14, false, false, 0, 0, 4},
        {"vsync", 66, 0, true, false, 0, 0, 4},
        {"vsync while loading", 16, 0, true, true, 0, 0, 4},
        {"skip mode", 33, 0, false, false, 1, 0, 4},
        {"fast forward held", 33, 0, false, false, 0, kActionFastForward, 4},
        {"wait screen at 60 fps", 16, 0, false, true, 0, 0, 33},
        {"wait screen beats skip mode", 16, 0, false, true, 1, kActionFastForward, 33},
        {"wait screen at 15 fps", 66, 0, false, true, 0, 0, 66},
    };
    for (const SCase& c : cases) {
        // Each case starts from a first frame, so the timing of the case before can't leak into
        // its sleeps.
        ResetFrameStepState();
        m_services.interval = c.interval;
        m_services.taskTimeMs = c.taskTime;
        m_services.vsync = c.vsync;
        m_services.waitScreen = c.waitScreen;
        m_services.held = c.held;
        g_SkipMode = c.skipMode;
        const std::vector<DWORD> sleeps = RunFrames(3);
        // All three sleeps must be equal, which also shows that the first frame is paced like the
        // later ones.
        EXPECT_EQ(std::vector<DWORD>(3, c.expectedSleep), sleeps) << c.what;
    }
    // The fake's fields go with the fixture, but this global would stay set.
    g_SkipMode = 0;
}

// A headless run's clock is driven by its main thread: the settings' frame rate sets how far
// each frame moves it (the unlimited choice still sleeps the 4 ms minimum).
TEST_F(FrameStepTest, TheSettingsFrameRatePacesFramesOnTheDrivenClock) {
    m_clock.SetDriverThread(GetCurrentThreadId());
    const struct {
        DWORD choice;
        DWORD interval;
        DWORD frameMs;
    } cases[] = {{0, 66, 66}, {1, 33, 33}, {2, 16, 16}, {3, 1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        g_SystemInf.SetFrameRateIndex(c.choice);
        SetFrameServices(nullptr); // the program's own services read the settings record
        // The real services turn the saved choice into an interval; the fake then gets the same
        // number, so the frames below run at the rate the settings give.
        EXPECT_EQ(GetFrameServices().GetFrameInterval(), c.interval);
        SetFrameServices(&m_services);
        m_services.interval = c.interval;
        // One frame at the new interval passes before the measurement starts, so the change of
        // rate falls outside it.
        RunFrames(1);
        const DWORD start = timeGetTime();
        RunFrames(3);
        // Measures how far the clock moved, not the sleeps asked for: three frames take 198 ms at
        // choice 0 and 12 ms at choice 3.
        EXPECT_EQ(mirabu::ElapsedMs(timeGetTime(), start), 3 * c.frameMs);
    }
    // The settings record is global, so the last frame rate choice would otherwise reach later
    // tests.
    g_SystemInf = CSystemInf();
}

TEST_F(FrameStepTest, WaitScreenFramesAreThirtyThreeMsApart) {
    // The interval stays at its default of 16, so the 33 ms can only come from the wait screen.
    m_services.waitScreen = true;
    std::vector<DWORD> starts;
    for (int i = 0; i < 4; ++i) {
        starts.push_back(timeGetTime());
        ASSERT_TRUE(FrameStep());
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_EQ(33u, starts[i] - starts[i - 1]);
    }
    // From the second frame on, the animation time is the frame's length.
    EXPECT_EQ((std::vector<DWORD>{0, 33, 33, 33}), m_services.elapsedSeen);
}

// A worker with a job in hand slows the loop the way a wait screen does: the interval is 16, yet
// both frames sleep 33 ms. The job blocks on an event, so it is sure to be running during the
// measured frames.
TEST_F(FrameStepTest, BusyWorkerHoldsFramesToThirtyThreeMs) {
    setenv("MIRABU_HEADLESS", "1", 1);
    ASSERT_EQ(TWR_OK, g_Worker.Start(nullptr, 0));
    // Both events are manual-reset and start unset, so a signal given before the other side waits
    // is not lost.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    class CBlockingJob : public IThreadJob {
    public:
        CBlockingJob(HANDLE started, HANDLE release) : m_started(started), m_release(release) {}
        DWORD Run(IThreadJobHandlerInterface*) override {
            SetEvent(m_started);
            WaitForSingleObject(m_release, INFINITE);
            return THREADJOB_DONE;
        }

    private:
        HANDLE m_started;
        HANDLE m_release;
    };
    DWORD id = 0;
    ASSERT_EQ(TWR_OK, g_Worker.PostJob(&id, new CBlockingJob(started, release), 1000));
    // Frames may only be measured once the job is really running; posting it alone doesn't prove
    // that the worker has picked it up.
    WaitForSingleObject(started, INFINITE);
    EXPECT_EQ(std::vector<DWORD>(2, 33), RunFrames(2));
    // The order matters from here: the job ends only after this signal, so waiting for it first
    // would hang, and the handles may be closed only when the job no longer uses them.
    SetEvent(release);
    g_Worker.WaitJob(id);
    g_Worker.Stop();
    CloseHandle(release);
    CloseHandle(started);
}

TEST_F(FrameStepTest, RecoveredDeviceStartsWithZeroAnimationTime) {
    RunFrames(3);
    // With both flags set, the recovery call succeeds but the device remains lost.
    m_services.lost = true;
    m_services.stayLost = true;
    // Still lost: nothing runs, the frame loop goes on.
    EXPECT_TRUE(FrameStep());
    EXPECT_EQ(3, m_services.presents);
    // These five seconds pass while the device is lost and must not show up as animation time: the
    // first frame after the recovery gets 0, the next one 16.
    m_clock.Advance(5000);
    m_services.stayLost = false;
    m_services.elapsedSeen.clear();
    RunFrames(2);
    // One clear over the whole test: neither the normal frames nor the one that stayed lost added
    // to it.
    EXPECT_EQ(1, m_services.resetDoneCleared);
    EXPECT_EQ((std::vector<DWORD>{0, 16}), m_services.elapsedSeen);
}

TEST_F(FrameStepTest, EndsOnFailedRecoveryMissingDeviceAndFailedTasks) {
    testsupport::CCapturedLog log;
    m_services.lost = true;
    m_services.recoverResult = E_OUTOFMEMORY;
    EXPECT_FALSE(FrameStep());
    EXPECT_EQ(EXIT_ERROR_GENERIC, g_ExitErrorKind);
    // The failing HRESULT is passed on unchanged as the program's exit error code.
    EXPECT_EQ(static_cast<DWORD>(E_OUTOFMEMORY), g_ExitErrorCode);

    m_services.lost = false;
    m_services.hasDevice = false;
    EXPECT_FALSE(FrameStep());
    m_services.hasDevice = true;
    m_services.runResult = false;
    EXPECT_FALSE(FrameStep());
    // None of the three endings gets as far as Present, not even the last, where the device was
    // there and only the tasks failed.
    EXPECT_EQ(0, m_services.presents);
}

TEST_F(FrameStepTest, KeepAwakeAtOnceOnAPressAndEverySecondWhileHeld) {
    m_services.pressed = 0x80;
    m_services.held = 0x80;
    ASSERT_TRUE(FrameStep());
    EXPECT_EQ(1, KeepAwakeCalls());
    // From here on the key is only held, so further requests must come from the one-second timer
    // and not from the press.
    m_services.pressed = 0;

    // Held: one request per 1000 ms of frame time.
    DWORD lastSend = timeGetTime();
    int sends = 0;
    // 200 frames of 16 ms make 3200 ms. The first multiple of 16 past 1000 is 1008, so requests
    // fall near 1008, 2016 and 3024 ms, and a fourth would need about 4032. The upper limit on the
    // gap allows two frames of slack.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(FrameStep());
        if (KeepAwakeCalls() != 0) {
            const DWORD gap = timeGetTime() - lastSend;
            EXPECT_GE(gap, 1000u);
            EXPECT_LT(gap, 1000u + 2 * 16);
            lastSend = timeGetTime();
            ++sends;
        }
    }
    EXPECT_EQ(3, sends);

    // Nothing while another window is in front, even on a press.
    HWND other = CreateWindowExW(0, u"FrameStepTest", u"other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ShowWindow(other, SW_SHOW);
    SetForegroundWindow(other);
    mirabu::TakeRecordedCalls();
    // The fake keeps reporting the press in each of the 100 frames. They last 1600 ms, so neither
    // the immediate request nor the one-second timer may fire.
    m_services.pressed = 0x80;
    RunFrames(100);
    EXPECT_EQ(0, KeepAwakeCalls());
    EXPECT_FALSE(m_services.lastInUse);
    for (const std::string& line : mirabu::TakeRecordedCalls()) {
        EXPECT_EQ(std::string::npos, line.find("SendInput")) << line;
    }
}

TEST_F(FrameStepTest, PresentSkippedDuringMoviesAndPlayTimeCounted) {
    m_services.movie = true;
    RunFrames(2);
    EXPECT_EQ(0, m_services.presents);
    m_services.movie = false;
    // Counting starts only now, so the two movie frames add nothing to the play time.
    g_CountPlayTime = true;
    RunFrames(3);
    EXPECT_EQ(3, m_services.presents);
    EXPECT_EQ(3 * 16u, m_services.playTime); // the raw time of the three frames
    g_CountPlayTime = false;
    // The strengths 50, 100 and 0 from the fake, divided by 100.
    EXPECT_EQ((std::vector<float>{0.5f, 1.0f, 0.0f}), m_services.vibration);
}

TEST_F(FrameStepTest, WheelStepsLastOneFrameAndTheRemainderOneSecond) {
    // Uses up the first frame, whose elapsed time is 0, so the wheel values are seen by an
    // ordinary 16 ms frame.
    RunFrames(1);
    g_WheelNotches = 2;
    g_WheelRemainder = 60;
    g_WheelIdleMs = 0;
    RunFrames(1);
    // The whole notches are gone after one frame, while the remainder stays until the wheel has
    // been idle long enough: 70 frames of 16 ms are 1120 ms, past the 1000 ms limit.
    EXPECT_EQ(0, GetMouseWheelNotches());
    EXPECT_EQ(60, g_WheelRemainder);
    RunFrames(70); // more than 1000 ms without wheel messages
    EXPECT_EQ(0, g_WheelRemainder);
}

TEST_F(FrameStepTest, TitleShowsTheVersionOnceTheRateIsKnown) {
    // 80 frames are 1280 ms, enough for the counter to have a rate. 1000 / 16 is 62.5, and the
    // counter holds 62.
    RunFrames(80);
    EXPECT_EQ(62u, g_FpsCounter.rate);
    WCHAR title[256] = {};
    GetWindowTextW(g_hMainWnd, title, 256);
    DWORD major, minor, build, revision;
    // The expected title is built from the program's own version numbers, so a new version doesn't
    // break the test.
    GetVersionNumbers(&major, &minor, &build, &revision);
    WCHAR expected[256];
    mirabu::FormatW(expected, 256, u"Kanuwel Overture ver. %u.%u.%u.%u", major, minor, build,
                    revision);
    EXPECT_EQ(std::u16string(expected), std::u16string(title));
}

TEST(FrameClockTest, ClampsSkipsAndAccumulates) {
    mirabu::VirtualClock clock(100);
    mirabu::ScopedClock scope(clock);
    SFrameClock frame;
    // The first call has no earlier frame to measure from and must give 0, not the clock's value
    // of 100.
    UpdateFrameClock(&frame);
    EXPECT_EQ(0u, frame.rawElapsed);
    // (frame length, raw, clamped, skip before)
    struct SStep {
        DWORD length;
        DWORD raw;
        DWORD clamped;
        bool skip;
    };
    // A 250 ms frame counts as 100 for animation, and a skipped one as 0, but the raw time keeps
    // the real length of both. The totals are 16 + 100 + 0 + 20 = 136 clamped and 16 + 250 + 40 +
    // 20 = 326 raw.
    const SStep steps[] = {
        {16, 16, 16, false}, {250, 250, 100, false}, {40, 40, 0, true}, {20, 20, 20, false}};
    UINT64 total = 0, totalRaw = 0;
    for (const SStep& step : steps) {
        clock.Advance(step.length);
        // The end of the frame is supplied by the caller and must be set before the update.
        frame.frameEnd = timeGetTime();
        frame.skip = step.skip;
        UpdateFrameClock(&frame);
        EXPECT_EQ(step.raw, frame.rawElapsed);
        EXPECT_EQ(step.clamped, frame.elapsed);
        total += step.clamped;
        totalRaw += step.raw;
    }
    EXPECT_EQ(total, frame.total);
    EXPECT_EQ(totalRaw, frame.totalRaw);
}

} // namespace
