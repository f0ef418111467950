/*
 * Runs GameMain from start to exit on a headless window system and checks how start-up, frames,
 * message handling and teardown follow one another. A fake set of application services supplies
 * the start-up results and creates a window whose procedure writes to the same event list as the
 * fake's frame step, so one vector shows how messages and frames interleave. The fixture installs
 * the fake, a recording error dialog and the default global state before a test and takes them out
 * again afterwards. A test steers a run through result fields set beforehand, or through callbacks
 * that run inside a frame or a timer message.
 */
#include "common/main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/ErrorReport.h"
#include "common/savecontrol/SystemInf.h"
#include "common/tasks/QuitQueryDialog.h"
#include "game/GameMain.h"
#include "platform/base/LastError.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using testsupport::CCapturedLog;

// Lies in the WM_USER range, which a window class may use for itself, so no system message shares
// the number.
constexpr UINT WM_TEST_PROBE = WM_USER + 7;
constexpr UINT_PTR kTimerId = 77;

// Start-up steps that tests steer; its window behaves like the program's main window at the
// points the loop relies on (shown at creation, destroyed at WM_APP + 1, teardown at
// WM_DESTROY).
class CFakeServices : public IAppServices {
public:
    CFakeServices() { s_self = this; }
    ~CFakeServices() override { s_self = nullptr; }
    // The destructor clears s_self, so a destroyed copy would cut the window procedure off from
    // the original that is still in use.
    CFakeServices(const CFakeServices&) = delete;
    CFakeServices& operator=(const CFakeServices&) = delete;

    // Puts back the values of the member initialisers, for tests that do several runs in one body.
    // A field added to the class needs a line here too, or its value carries over from one case to
    // the next.
    void Reset() {
        anotherInstance = false;
        instanceError = ERROR_SUCCESS;
        settingRun = false;
        logFileOk = true;
        appInitResult = S_OK;
        bootDialogStarts = true;
        bootCoreResult = S_OK;
        windowActive = true;
        lastFrame = 1000000;
        frames = 0;
        ticks = 0;
        onFrame = nullptr;
        onTimer = nullptr;
        events.clear();
    }

    bool CheckSingleInstance() override {
        // Both refusals return false and differ in the last error alone. ERROR_ALREADY_EXISTS
        // stands for a running instance and ends quietly with 0; another code, such as
        // ERROR_ACCESS_DENIED (5), is expected in a report as hr80070005. If both fields are set,
        // instanceError wins.
        if (instanceError != ERROR_SUCCESS) {
            SetLastError(instanceError);
            return false;
        }
        if (anotherInstance) {
            SetLastError(ERROR_ALREADY_EXISTS);
        }
        return !anotherInstance;
    }
    void LogProcessMemory() override {}
    bool InitLogFile() override { return logFileOk; }
    bool ReadCommandLine(bool* forced) override {
        *forced = false;
        return !settingRun;
    }
    HRESULT AppInit(HINSTANCE instance, int, bool) override {
        // Failing here leaves no window behind, so no WM_DESTROY can follow and the expected
        // cleanup is "clear" instead of "teardown".
        if (FAILED(appInitResult)) {
            return appInitResult;
        }
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &WindowProc;
        wc.hInstance = instance;
        wc.lpszClassName = u"MainLoopTest";
        RegisterClassExW(&wc);
        g_AppStateFlags |= APPSTATE_DISPLAY_USABLE;
        // CreateWindowExW sends WM_CREATE before it returns, so the window-shown flag is already
        // set when g_hMainWnd receives the handle.
        g_hMainWnd = CreateWindowExW(0, u"MainLoopTest", u"test", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                                     600, nullptr, nullptr, instance, nullptr);
        return g_hMainWnd ? S_OK : E_FAIL;
    }
    bool RunBootSettings(bool, bool, bool* changed) override {
        *changed = false;
        return bootDialogStarts;
    }
    void ShowWaitCursor() override {}
    HRESULT BootCore(bool, bool) override { return bootCoreResult; }
    void InstallFirstProc() override { events.push_back("first proc"); }
    // Counts before calling onFrame, so the callback sees the number of the current frame,
    // starting at 1. The result turns false on the frame that reaches lastFrame: with 3, the calls
    // return true, true, false and three frames have run.
    bool FrameStep() override {
        ++frames;
        events.push_back("frame " + std::to_string(frames));
        static const std::uint32_t pixel[4] = {};
        // Two pixels of 4 bytes make a row of 8 bytes.
        mirabu::PresentFrame(g_hMainWnd, pixel, 2, 2, 8, false);
        if (onFrame) {
            onFrame(*this);
        }
        return frames < lastFrame;
    }
    bool IsWindowActive() override { return windowActive; }
    void ClearAfterFailedStart() override { events.push_back("clear"); }

    // Being static, it has no object of its own and finds the fake through s_self, so messages
    // must not arrive after the fake is gone.
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        CFakeServices* self = s_self;
        switch (msg) {
            case WM_CREATE:
                g_AppStateFlags |= APPSTATE_WINDOW_SHOWN;
                return 0;
            case WM_APP_END:
                // DestroyWindow sends WM_DESTROY before it returns, so "teardown" is recorded
                // while this message is still being handled.
                DestroyWindow(hwnd);
                return 0;
            case WM_DESTROY:
                self->events.push_back("teardown");
                g_AppStateFlags = 0;
                g_hMainWnd = nullptr;
                // Posts 0 even after an error, so the failure exit code that the tests expect
                // cannot come from the quit message.
                PostQuitMessage(0);
                return 0;
            case WM_TEST_PROBE:
                self->events.push_back("probe " + std::to_string(wParam));
                return 0;
            case WM_TIMER:
                if (self->onTimer) {
                    self->onTimer(*self);
                }
                return 0;
            default:
                return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    }

    bool anotherInstance = false;
    DWORD instanceError = ERROR_SUCCESS;
    bool settingRun = false; // the command line ran the settings dialog alone
    bool logFileOk = true;
    HRESULT appInitResult = S_OK;
    bool bootDialogStarts = true;
    HRESULT bootCoreResult = S_OK;
    bool windowActive = true;
    // High enough that a run which leaves it alone has to be ended by something else, such as the
    // frame limit.
    int lastFrame = 1000000;
    int frames = 0;
    // Counted by a test's onTimer callback; the window procedure does not touch it.
    int ticks = 0;
    // Plain function pointers, so the lambdas assigned to them cannot capture. They work through
    // the fake they are passed, through globals or through static locals.
    void (*onFrame)(CFakeServices&) = nullptr;
    void (*onTimer)(CFakeServices&) = nullptr;
    std::vector<std::string> events;

private:
    inline static CFakeServices* s_self = nullptr;
};

class MainLoopTest : public ::testing::Test {
protected:
    // The settings changed here are global to the process, so they are put to known values instead
    // of relying on what ran earlier.
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        SetAppServices(&m_services);
        SetErrorReportUi(&m_ui);
        g_ExitErrorKind = 0;
        g_QuitRequested = false;
        g_SystemInf.SetStopWhenInactive(false);
    }
    void TearDown() override {
        // The fixture's members are destroyed after TearDown, so the global pointers to them are
        // cleared while the objects still exist.
        SetAppServices(nullptr);
        SetErrorReportUi(nullptr);
        g_ExitErrorKind = 0;
        g_QuitRequested = false;
        g_SystemInf.SetStopWhenInactive(false);
        // SetUp does not touch the frame limit; without this line a limit of 4 from one test would
        // also apply to the runs after it.
        mirabu::SetFrameLimit(0);
        mirabu::ResetWindowSystem();
    }

    // The game object lives just for this call. g_pGame is cleared before returning so that it
    // never points to a dead local.
    int Run() {
        CThisGame game;
        g_pGame = &game;
        const int result = GameMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
        g_pGame = nullptr;
        return result;
    }
    bool Logged(std::u16string_view text) { return m_log.Contains(text); }
    int CountEvents(const std::string& prefix) {
        int n = 0;
        for (const auto& e : m_services.events) {
            n += e.rfind(prefix, 0) == 0;
        }
        return n;
    }

    CFakeServices m_services;
    CRecordingErrorReportUi m_ui;
    CCapturedLog m_log;
};

// Calls GameMain directly because Run() would supply a game object. The empty event list shows
// that neither the failed-start cleanup nor a window teardown took place.
TEST_F(MainLoopTest, NoGameObjectEndsWithMinusOne) {
    g_pGame = nullptr;
    EXPECT_EQ(GameMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL), -1);
    EXPECT_TRUE(Logged(u" : error\n"));
    EXPECT_TRUE(m_services.events.empty());
}

TEST_F(MainLoopTest, AFailedFrameStepEndsThroughTheReportAndTheTeardown) {
    m_services.lastFrame = 3;
    // The error is recorded in frame 2, whose step still returns true; the loop ends when frame 3
    // returns false. The same ending without a recorded error gives exit code 0 in other tests, so
    // the error alone makes the difference.
    m_services.onFrame = [](CFakeServices& s) {
        if (s.frames == 2) {
            SetExitErrorHr(SRCLOC, E_FAIL);
        }
    };
    EXPECT_EQ(Run(), PROCESS_EXIT_FAILED); // the caller can tell it from a quit
    EXPECT_EQ(m_services.frames, 3);
    EXPECT_EQ(m_services.events.front(), "first proc");
    EXPECT_EQ(m_services.events.back(), "teardown");
    ASSERT_EQ(m_ui.dialogs.size(), 1u); // shown once, before the window went
    EXPECT_NE(m_ui.dialogs[0].text.find(u"hr80004005"), std::u16string::npos);
    EXPECT_EQ(g_AppStateFlags, 0u);

    const auto lines = m_log.Lines();
    // Collects just the four marker texts, so other log lines may stand between them. Comparing
    // the whole list checks their order and also that none is missing or logged twice.
    std::vector<std::u16string> order;
    for (const auto& line : lines) {
        for (const auto* text : {u"main massage loop - enter", u"Recept Quit message",
                                 u"main massage loop - leave", u"GameMain leave"}) {
            if (line.text.find(text) != std::u16string::npos) {
                order.push_back(text);
                EXPECT_EQ(line.level, LogLevelInfo);
            }
        }
    }
    EXPECT_EQ(order,
              (std::vector<std::u16string>{u"main massage loop - enter", u"Recept Quit message",
                                           u"main massage loop - leave", u"GameMain leave"}));
}

TEST_F(MainLoopTest, EveryWaitingMessageIsHandledBeforeTheNextFrame) {
    m_services.lastFrame = 2;
    m_services.onFrame = [](CFakeServices& s) {
        if (s.frames == 1) {
            // The three messages are posted from inside frame 1, so they wait together when the
            // loop takes over again. A loop that handled one message per frame would record "frame
            // 2" right after "probe 0".
            for (WPARAM i = 0; i < 3; ++i) {
                PostMessageW(g_hMainWnd, WM_TEST_PROBE, i, 0);
            }
        }
    };
    EXPECT_EQ(Run(), 0);
    const std::vector<std::string> expected = {"first proc", "frame 1", "probe 0", "probe 1",
                                               "probe 2",    "frame 2", "teardown"};
    EXPECT_EQ(m_services.events, expected);
}

// While frames may not run, the loop waits for messages; a timer wakes it a few times and
// then lets frames go on. No frame may run in between.
TEST_F(MainLoopTest, NoFrameRunsWhileFramesAreHeldBack) {
    // hold runs inside frame 1 and release inside the third timer message, so the two bracket the
    // time in which no frame may run.
    struct SCase {
        const char* name;
        void (*hold)(CFakeServices&);
        void (*release)(CFakeServices&);
    } const cases[] = {
        {"screen-mode switch",
         [](CFakeServices&) { g_AppStateFlags &= ~APPSTATE_NOT_SWITCHING_MODE; },
         [](CFakeServices&) { g_AppStateFlags |= APPSTATE_NOT_SWITCHING_MODE; }},
        {"minimised", [](CFakeServices&) { ShowWindow(g_hMainWnd, SW_MINIMIZE); },
         [](CFakeServices&) { ShowWindow(g_hMainWnd, SW_RESTORE); }},
        {"inactive, stop when inactive",
         [](CFakeServices& s) {
             // Frames stop when this setting and an inactive window come together. The release
             // changes the activity alone; the setting stays on until TearDown.
             g_SystemInf.SetStopWhenInactive(true);
             s.windowActive = false;
         },
         [](CFakeServices& s) { s.windowActive = true; }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        mirabu::ResetWindowSystem();
        // Without this the frame count would go on from the previous case's 3, and the hold, which
        // waits for frame 1, would not be applied.
        m_services.Reset();
        m_services.lastFrame = 3;
        // The callbacks cannot capture c, but they can name a static local, which passes the
        // current case to them.
        static const SCase* current;
        current = &c;
        m_services.onFrame = [](CFakeServices& s) {
            if (s.frames == 1) {
                current->hold(s);
                SetTimer(g_hMainWnd, kTimerId, 1, nullptr);
            }
        };
        m_services.onTimer = [](CFakeServices& s) {
            s.events.push_back("tick");
            if (++s.ticks == 3) {
                KillTimer(g_hMainWnd, kTimerId);
                current->release(s);
            }
        };
        EXPECT_EQ(Run(), 0);
        // Ticks may also come after the frames resumed; the first three come before frame 2.
        std::vector<std::string> head(m_services.events.begin(), m_services.events.begin() + 5);
        // A complete run has at least eight events: first proc, three frames, three ticks and
        // teardown. A frame let through during the hold would appear among these first five.
        EXPECT_EQ(head,
                  (std::vector<std::string>{"first proc", "frame 1", "tick", "tick", "tick"}));
        EXPECT_EQ(m_services.frames, 3);
    }
}

// The same conditions held frames back in the inactive case above, but here no timer releases
// them. Frames run because g_QuitRequested overrides the hold; otherwise the loop would wait and
// the frame count would not reach 3.
TEST_F(MainLoopTest, AConfirmedQuitKeepsFramesRunningWhileInactive) {
    g_SystemInf.SetStopWhenInactive(true);
    m_services.windowActive = false;
    g_QuitRequested = true;
    m_services.lastFrame = 3;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_services.frames, 3);
}

// lastFrame keeps its large default, so the fake's step still returns true in frame 4 and the
// limit must be what ends the run.
TEST_F(MainLoopTest, TheFrameLimitEndsTheRunAsAConfirmedQuitDoes) {
    mirabu::SetFrameLimit(4);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_services.frames, 4);
    EXPECT_EQ(m_services.events.back(), "teardown");
    EXPECT_TRUE(Logged(u"Recept Quit message"));
}

TEST_F(MainLoopTest, StartUpFailuresAreReportedOnceAndEndWithoutTheLoop) {
    const struct {
        const char* name;
        void (*arrange)(CFakeServices&);
        const char16_t* errorNumber; // null: no report
        // The single event expected: "clear" when start-up stops before a window exists,
        // "teardown" when it stops after the window was created.
        const char* cleanup;
        const char16_t* logged;
        int exitCode;
    } cases[] = {
        {"instance lock", [](CFakeServices& s) { s.instanceError = ERROR_ACCESS_DENIED; },
         u"hr80070005", "clear", u"error : hr=0x80070005", PROCESS_EXIT_FAILED},
        {"log file", [](CFakeServices& s) { s.logFileOk = false; }, u"00000000", "clear",
         u"error=1, type=0", PROCESS_EXIT_FAILED},
        {"setting run", [](CFakeServices& s) { s.settingRun = true; }, nullptr, "clear", nullptr,
         0},
        {"app init", [](CFakeServices& s) { s.appInitResult = E_FAIL; }, u"hr80004005", "clear",
         u"error : hr=0x80004005 [E_FAIL]", PROCESS_EXIT_FAILED},
        {"cancelled", [](CFakeServices& s) { s.appInitResult = HR_CANCELLED; }, nullptr, "clear",
         u" : cancel\n", PROCESS_EXIT_FAILED},
        {"boot dialog closed", [](CFakeServices& s) { s.bootDialogStarts = false; }, nullptr,
         "teardown", nullptr, PROCESS_EXIT_FAILED},
        {"boot core", [](CFakeServices& s) { s.bootCoreResult = MakeHr(0x8876017Cu); },
         u"hr8876017c", "teardown", u"D3DERR_OUTOFVIDEOMEMORY", PROCESS_EXIT_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirabu::ResetWindowSystem();
        m_services.Reset();
        m_ui.dialogs.clear();
        // "GameMain leave" is logged in every case, so text left from an earlier one would let the
        // checks pass wrongly. The dialogs are cleared for the same reason, as their number is
        // compared with 1.
        m_log.Clear();
        // Must come after Reset(), which would wipe the arranged failure.
        c.arrange(m_services);

        EXPECT_EQ(Run(), c.exitCode);
        EXPECT_EQ(m_services.frames, 0);
        EXPECT_FALSE(Logged(u"main massage loop - enter"));
        EXPECT_TRUE(Logged(u"GameMain leave"));
        // The whole list is compared, so this also shows that InstallFirstProc was not reached.
        EXPECT_EQ(m_services.events, std::vector<std::string>{c.cleanup});
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged));
        }
        if (c.errorNumber == nullptr) {
            EXPECT_TRUE(m_ui.dialogs.empty());
        } else {
            ASSERT_EQ(m_ui.dialogs.size(), 1u);
            EXPECT_NE(m_ui.dialogs[0].text.find(c.errorNumber), std::u16string::npos);
        }
        // The error must be used up by the end of a run. SetUp clears it once per test, not once
        // per case, so a leftover would reach the next run.
        EXPECT_FALSE(HasExitError());
    }
}

TEST_F(MainLoopTest, ASecondInstanceEndsAtOnceWithoutLogging) {
    m_services.anotherInstance = true;
    EXPECT_EQ(Run(), 0);
    // Unlike a failing instance lock, a second instance does not even get the "clear" step.
    EXPECT_TRUE(m_services.events.empty());
    EXPECT_TRUE(m_ui.dialogs.empty());
}

TEST(MainHelpers, StringEmptyAndMainThread) {
    EXPECT_TRUE(IsStringEmpty(nullptr));
    EXPECT_TRUE(IsStringEmpty(u""));
    EXPECT_FALSE(IsStringEmpty(u"x"));
    // Makes the test's own thread the main one, whatever an earlier run stored there.
    g_MainThreadId = GetCurrentThreadId();
    EXPECT_TRUE(IsMainThread());
    // Starts as true, so the false below proves that the thread wrote its answer; join() makes
    // that write visible before the check.
    bool other = true;
    std::thread([&other] { other = IsMainThread(); }).join();
    EXPECT_FALSE(other);
}

} // namespace
