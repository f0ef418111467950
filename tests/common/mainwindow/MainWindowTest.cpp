/*
 * Exercises the main window on the headless window layer, in two ways. ScriptedWindowTest runs the
 * whole program loop through GameMain: a script feeds input at given frames, fake services count
 * the frames, a fake graphics object records the mode switches, and the checks read those records
 * once the loop has ended. MainWindowTest creates the window itself and sends or pumps messages,
 * so a check can follow a single message. Both work on process-wide globals, so ResetState runs
 * before and after each test, and again between runs inside one test.
 */
#include "common/MainWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/ErrorReport.h"
#include "common/InputDevices.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/tasksystem/TaskControler.h"
#include "common/utilitys/Utility.h"
#include "game/GameMain.h"
#include "lib/app/InputPlus.h"
#include "platform/base/Clock.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/HeadlessWindow.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using testsupport::CCapturedLog;

class CFakeGraphics : public IMainWindowGraphics {
public:
    HRESULT CheckDeviceLost() override { return lost; }
    HRESULT ResetDevice(DWORD mode, bool) override {
        // The request is noted before the result is known, so a failed switch shows up in modes
        // too.
        modes.push_back(mode);
        // Sampled during the call, because the flag's state at this moment can't be seen once the
        // loop has ended. Each call overwrites it, so a test sees the value from the last switch.
        switchingFlagClear = (g_AppStateFlags & APPSTATE_NOT_SWITCHING_MODE) == 0;
        if (SUCCEEDED(resetResult)) {
            // The parameter hides the field, hence this->. The field moves on success alone, so
            // after a failed reset GetScreenMode still reports the old mode.
            this->mode = mode;
        }
        return resetResult;
    }
    void SetWindowPosition(INT32 x, INT32 y) override { positions.push_back({x, y}); }
    DWORD GetScreenMode() override { return mode; }
    bool IsWindowedOnly() override { return windowedOnly; }
    HWND GetDeviceWindow() override { return g_hMainWnd; }

    HRESULT lost = S_OK;
    HRESULT resetResult = S_OK;
    bool windowedOnly = false;
    DWORD mode = 0;
    bool switchingFlagClear = false;
    std::vector<DWORD> modes;
    std::vector<POINT> positions;
};

// The program's loop with the real main window; frames only count and present.
class CWindowServices : public IAppServices {
public:
    bool CheckSingleInstance() override { return true; }
    void LogProcessMemory() override {}
    bool InitLogFile() override { return true; }
    bool ReadCommandLine(bool* forced) override {
        *forced = false;
        return true;
    }
    // The order matters: the class must be registered before a window of it can be created, and
    // the display counts as usable before the window exists. Either failure returns E_FAIL to the
    // start-up.
    HRESULT AppInit(HINSTANCE instance, int showCommand, bool) override {
        if (RegisterMainWindowClass(instance) == 0) {
            return E_FAIL;
        }
        g_AppStateFlags |= APPSTATE_DISPLAY_USABLE;
        if (!CreateMainWindow(instance, showCommand)) {
            return E_FAIL;
        }
        g_hAccel = LoadMainAccelerators(instance);
        return S_OK;
    }
    bool RunBootSettings(bool, bool, bool* changed) override {
        *changed = false;
        return true;
    }
    void ShowWaitCursor() override {}
    // Shows the window and gives it the focus, since keyboard messages go to the window that has
    // it and the scripts press keys.
    HRESULT BootCore(bool, bool) override {
        ShowWindow(g_hMainWnd, SW_SHOW);
        SetForegroundWindow(g_hMainWnd);
        SetFocus(g_hMainWnd);
        return S_OK;
    }
    void InstallFirstProc() override {}
    bool FrameStep() override {
        // Counted before onFrame runs, so the callback sees the number of the current frame,
        // starting at 1.
        ++frames;
        // Calling an empty std::function throws, and most tests set no callback.
        if (onFrame) {
            onFrame();
        }
        framesWhileIconic += IsIconic(g_hMainWnd) ? 1 : 0;
        // Moves the steps gathered since the previous frame into the list and clears them. Without
        // the reset one step would be counted again in each later frame.
        notches.push_back(g_WheelNotches);
        g_WheelNotches = 0;
        // A blank picture of 2 x 2 pixels; the 8 below is the length of a row, two pixels of 4
        // bytes.
        static const std::uint32_t pixels[4] = {};
        mirabu::PresentFrame(g_hMainWnd, pixels, 2, 2, 8, false);
        return true;
    }
    bool IsWindowActive() override { return g_WindowActive; }
    void ClearAfterFailedStart() override {}

    std::function<void()> onFrame; // the test's look at each frame
    int frames = 0;
    int framesWhileIconic = 0;
    std::vector<INT32> notches;
};

// Puts the shared globals back to their starting values. The task controller pointer is dropped,
// not deleted, and the fixtures' own counters and the key assignments in g_Input stay as they are,
// so tests that run twice reset those themselves.
void ResetState() {
    // The last argument replaces a value already in the environment. It is set before the window
    // system is reset.
    setenv("MIRABU_HEADLESS", "1", 1);
    mirabu::ResetWindowSystem();
    ResetMainWindowState();
    g_AppStateFlags = 0;
    g_ExitErrorKind = 0;
    g_pTaskController = nullptr;
    g_SystemInf = CSystemInf();
}

// Fixture for runs of the whole loop. The fakes are members registered through raw pointers, so
// TearDown has to unregister them before the fixture is destroyed.
class ScriptedWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetState();
        SetAppServices(&m_services);
        SetMainWindowGraphics(&m_graphics);
        SetErrorReportUi(&m_ui);
    }
    void TearDown() override {
        SetAppServices(nullptr);
        SetMainWindowGraphics(nullptr);
        SetErrorReportUi(nullptr);
        g_pTaskController = nullptr;
        // The limit set by Run outlives the test, so it is put back here.
        mirabu::SetFrameLimit(0);
        ResetState();
    }

    // Runs the program's loop with the script until the frame limit or the program's end.
    void Run(const std::string& script, std::uint32_t frameLimit, int exitCode = 0) {
        std::string error;
        // A fatal assertion leaves just this function: after a script that can't be read the loop
        // doesn't run, but the calling test goes on to its own checks.
        ASSERT_TRUE(mirabu::LoadInputScript(script, &error)) << error;
        mirabu::SetFrameLimit(frameLimit);
        CThisGame game;
        // The game object lives on this stack frame, so the global pointer is cleared again before
        // Run returns.
        g_pGame = &game;
        EXPECT_EQ(GameMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL), exitCode);
        g_pGame = nullptr;
    }

    CWindowServices m_services;
    CFakeGraphics m_graphics;
    CRecordingErrorReportUi m_ui;
    CCapturedLog m_log;
};

// Lines without an "@" belong to the frame named last, so the whole chord arrives together. A line
// marked @n takes effect after n frames have run: frame n + 1 is the first to see it.
constexpr char kAltEnter[] = "key down MENU\nkey press RETURN\nkey up MENU\n";

TEST_F(ScriptedWindowTest, AltEnterAndTheMaximiseButtonSwitchTheScreenMode) {
    // 0xF030 is SC_MAXIMIZE, the maximise button's command. From mode 0 the first Alt+Enter gives
    // 1, the button toggles back to 0 and the last Alt+Enter gives 1 again, so the run ends in
    // full screen.
    Run(std::string("@2 ") + kAltEnter + "@4 syscommand 0xF030\n@6 " + kAltEnter, 8);
    EXPECT_EQ(m_services.frames, 8);
    EXPECT_EQ(m_graphics.modes, (std::vector<DWORD>{1, 0, 1}));
    EXPECT_TRUE(m_graphics.switchingFlagClear); // frames stop during the switch
    EXPECT_EQ(m_graphics.positions.size(), 1u); // back to window mode at the stored place
    EXPECT_FALSE(g_SystemInf.IsWindowed());
}

// F1 opens the settings wherever the settings action does: each press, a short one too, presses
// the action on one frame, whether or not the player's keys give F1 to it.
TEST_F(ScriptedWindowTest, F1PressesTheSettingsActionOncePerPress) {
    for (const bool f1Assigned : {true, false}) {
        SCOPED_TRACE(f1Assigned ? "F1 assigned" : "the action on another key");
        // The first pass leaves a finished window and loop behind, so the second starts from fresh
        // state. The frame counter belongs to the fixture and is cleared separately.
        ResetState();
        m_services.frames = 0;
        g_Input.ClearKeyAssign();
        g_Input.AddKeyAssignCode(static_cast<DWORD>(scenarioaction::kSettings), 0,
                                 KEYDEVICE_KEYBOARD, f1Assigned ? VK_F1 : 'S');
        std::vector<int> pressedOn;
        // The steps depend on their order: Update takes in the keys, the help key then adds its
        // action, the check reads the result, and EndFrame closes the frame.
        m_services.onFrame = [&] {
            g_Input.Update(true, false, 16, false, false);
            PressSettingsOnHelpKey(&g_Input);
            if ((g_Input.GetPressedActions() & scenarioaction::kSettings) != 0) {
                pressedOn.push_back(m_services.frames);
            }
            g_Input.EndFrame();
        };
        // A short press between two frames; a press held over frames with a repeat of the key.
        Run("@3 key press F1\n@6 key down F1\n@8 key down F1\n@10 key up F1\n", 13);
        // The press at @3 is seen on frame 4 and the one at @6 on frame 7. The repeat at @8 adds
        // no frame 9, because the key was already down.
        EXPECT_EQ(pressedOn, (std::vector<int>{4, 7}));
    }
    // The callback refers to pressedOn, which ended with the loop body, so it must not stay
    // installed.
    m_services.onFrame = nullptr;
    g_Input.ClearKeyAssign();
}

TEST_F(ScriptedWindowTest, NoSwitchWithoutWindowMode) {
    // Tries both ways of switching, the keys and the maximise command.
    const std::string script = std::string("@2 ") + kAltEnter + "@3 syscommand 0xF030\n";
    // Two separate conditions block the switch: first this global flag, then, after the reset
    // below, the graphics object's own answer in IsWindowedOnly.
    g_WindowModeUnavailable = true;
    Run(script, 5);
    EXPECT_TRUE(m_graphics.modes.empty());

    ResetState();
    m_services.frames = 0;
    m_graphics.windowedOnly = true;
    Run(script, 5);
    EXPECT_TRUE(m_graphics.modes.empty());
    // All five frames ran, so the refused requests did not stop the loop.
    EXPECT_EQ(m_services.frames, 5);
}

TEST_F(ScriptedWindowTest, AFailedSwitchEndsTheProgramWithItsReport) {
    m_graphics.resetResult = E_FAIL;
    // The limit of 50 lies far beyond the switch, so a count of 2 can come only from the program
    // ending by itself.
    Run(std::string("@2 ") + kAltEnter, 50, PROCESS_EXIT_FAILED);
    EXPECT_EQ(m_services.frames, 2);
    ASSERT_EQ(m_ui.dialogs.size(), 1u);
    // The report has to carry the code of the failed reset: E_FAIL is 0x80004005.
    EXPECT_NE(m_ui.dialogs[0].text.find(u"hr80004005"), std::u16string::npos);
}

TEST_F(ScriptedWindowTest, CtrlAltF4EndsAtOnceAndCloseAsksTheQuitQuery) {
    // The window's teardown deletes the controller.
    g_pTaskController = new CTaskController;
    // The keys stay down, as the program is expected to end on F4 without waiting for a release.
    Run("@2 key down CONTROL\nkey down MENU\nkey down F4\n", 50);
    EXPECT_EQ(m_services.frames, 2);
    EXPECT_EQ(g_hMainWnd, nullptr);

    // The same close request in three situations. A count of 6 is the frame limit, so the window
    // stayed open after the question; 2 means the loop ended as soon as the request came.
    const struct {
        const char* name;
        bool controller;
        bool confirm;
        int frames; // 2: closed at once
    } cases[] = {
        {"question", true, true, 6},
        {"confirmation off", true, false, 2},
        {"before the task controller", false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetState();
        m_services.frames = 0;
        // A new controller for each pass, since the one before went with its window.
        g_pTaskController = c.controller ? new CTaskController : nullptr;
        g_SystemInf.SetConfirmationEnabled(CONFIRM_QUIT, c.confirm);
        Run("@2 close\n", 6);
        EXPECT_EQ(m_services.frames, c.frames);
    }
}

// Both commands arrive after frame 2. Reaching five frames shows that the loop picks up again
// after the restore, and the iconic count shows that no frame ran in between.
TEST_F(ScriptedWindowTest, NoFrameRunsWhileMinimised) {
    Run("@2 minimize\nrestore\n", 5);
    EXPECT_EQ(m_services.frames, 5);
    EXPECT_EQ(m_services.framesWhileIconic, 0);
    // Matched letter for letter with the program's log text, spelling included.
    EXPECT_TRUE(m_log.Contains(u"main massage loop - enter"));
}

TEST_F(ScriptedWindowTest, TwoHalfNotchesInOneFrameGiveOneStep) {
    Run("@2 wheel 60\nwheel 60\n@3 wheel 60\n", 5);
    ASSERT_EQ(m_services.notches.size(), 5u);
    // One notch is 120 units. The two halves at @2 add up to 120 and give frame 3 its step; the
    // single 60 at @3 gives frame 4 nothing and waits as the remainder.
    EXPECT_EQ(m_services.notches, (std::vector<INT32>{0, 0, 1, 0, 0}));
    EXPECT_EQ(g_WheelRemainder, 60);
}

// The window without the loop: messages are sent or pumped by the test.
class MainWindowTest : public ::testing::Test {
protected:
    // Registers no services and no graphics object, so a test that needs a screen mode brings its
    // own. The closing Pump handles what creating and showing the window left in the queue, so
    // tests start with it empty.
    void SetUp() override {
        ResetState();
        SetErrorReportUi(&m_ui);
        g_AppStateFlags |=
            APPSTATE_DISPLAY_USABLE; // as the start-up has it before the window shows
        ASSERT_NE(RegisterMainWindowClass(nullptr), 0);
        ASSERT_TRUE(CreateMainWindow(nullptr, SW_SHOWNORMAL));
        ShowWindow(g_hMainWnd, SW_SHOW);
        SetForegroundWindow(g_hMainWnd);
        SetFocus(g_hMainWnd);
        Pump();
        g_Input.SetScreenSize(800, 600);
    }
    void TearDown() override {
        // The teardown asks again while a settings write fails: "No" ends the retries.
        m_ui.answer = 7;
        // A test may have closed the window already.
        if (g_hMainWnd != nullptr) {
            DestroyWindow(g_hMainWnd);
        }
        // Kept registered until the window is gone, because destroying it can still ask a
        // question.
        SetErrorReportUi(nullptr);
        ResetState();
    }
    // Handles the waiting messages and returns when there are none, where GetMessageW would block.
    // The null window handle takes messages for any window of this thread.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }
    // Goes in as device input, not as a sent message, and is pumped at once so that its effects
    // are in place on return.
    static void MoveMouse(int x, int y) {
        mirabu::SInputEvent ev;
        ev.kind = mirabu::EInputKind::MouseMove;
        ev.x = x;
        ev.y = y;
        mirabu::InjectInput(ev);
        Pump();
    }
    // Cursor positions and hit tests use screen coordinates, while the tests think in client
    // coordinates.
    static POINT ClientPointOnScreen(int x, int y) {
        POINT p{x, y};
        ClientToScreen(g_hMainWnd, &p);
        return p;
    }

    CRecordingErrorReportUi m_ui;
    CCapturedLog m_log;
};

// Follows one running remainder through the steps. From 0, -200 gives one notch back and leaves
// -80; -40 then completes -120 and leaves 0. Division is towards zero in both directions.
TEST_F(MainWindowTest, WheelStepsKeepTheRemainder) {
    const struct {
        int delta;
        INT32 notches;
        INT32 remainder;
    } steps[] = {{60, 0, 60}, {60, 1, 0}, {-200, -1, -80}, {-40, -1, 0}, {360, 3, 0}};
    for (const auto& s : steps) {
        // The delta travels in the high word as 16 bits, so the cast turns -200 into 65336, which
        // reads as -200 again when taken as signed.
        SendMessageW(g_hMainWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(s.delta)), 0);
        EXPECT_EQ(GetMouseWheelNotches(), s.notches) << s.delta;
        EXPECT_EQ(g_WheelRemainder, s.remainder) << s.delta;
    }
    EXPECT_EQ(GetWheelScrollLines(), 3u);
}

TEST_F(MainWindowTest, TheCursorHidesAfterTheIdleDelayOnlyOverTheClientArea) {
    // Time moves only through Advance, so the limits below can be checked to the millisecond.
    mirabu::VirtualClock clock(5000);
    mirabu::ScopedClock useClock(clock);
    g_SystemInf.SetCursorAutoHide(true);
    g_SystemInf.SetCursorHideDelay(3000);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    MoveMouse(400, 300);
    const POINT inside = ClientPointOnScreen(400, 300);
    // Tells the window that the mouse is over its client area; the result is kept in g_LastHitTest
    // and the assertion below makes sure of it.
    SendMessageW(g_hMainWnd, WM_NCHITTEST, 0,
                 MAKELPARAM(static_cast<WORD>(inside.x), static_cast<WORD>(inside.y)));
    ASSERT_EQ(g_LastHitTest, HTCLIENT);
    // Start the idle measure at this point in time.
    g_Input.UpdateIdleTime();
    // Two different positions make the second one a real movement, wherever the mouse was before.
    g_Input.SetMousePos(MAKELPARAM(1, 1));
    g_Input.SetMousePos(MAKELPARAM(400, 300));

    // 2999 ms is just short of the delay of 3000, and one more reaches it: the cursor hides at
    // exactly the delay, not after it.
    clock.Advance(2999);
    SendMessageW(g_hMainWnd, WM_TIMER, MAIN_TIMER_ID, 0);
    EXPECT_EQ(GetCursor(), arrow);
    clock.Advance(1);
    SendMessageW(g_hMainWnd, WM_TIMER, MAIN_TIMER_ID, 0);
    EXPECT_EQ(GetCursor(), nullptr);

    // Over the caption the class cursor is the layer's business, never hidden here.
    SetCursor(arrow);
    // The low word holds the hit-test code and the high word the mouse message.
    EXPECT_EQ(SendMessageW(g_hMainWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(g_hMainWnd),
                           MAKELPARAM(static_cast<WORD>(HTCAPTION), WM_MOUSEMOVE)),
              FALSE);
    EXPECT_EQ(GetCursor(), arrow);

    // A click shows it again.
    SetCursor(nullptr);
    SendMessageW(g_hMainWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 300));
    EXPECT_EQ(GetCursor(), arrow);

    // Hiding off: never hidden.
    g_SystemInf.SetCursorAutoHide(false);
    clock.Advance(100000);
    SendMessageW(g_hMainWnd, WM_TIMER, MAIN_TIMER_ID, 0);
    EXPECT_EQ(GetCursor(), arrow);
}

// The glide covers 300 pixels across and 150 down in 300 ms. After 100 ms it stands at +100 and
// +50, after 299 ms it still runs, and the last millisecond puts it exactly on the target and
// returns true once.
TEST_F(MainWindowTest, TheGlideReachesItsTargetAtItsDurationAndReportsFinishedOnce) {
    g_SystemInf.SetCursorToDefaultButton(true);
    g_SystemInf.SetCursorMoveTime(300);
    const POINT start = ClientPointOnScreen(100, 100);
    // The glide starts from the cursor's real place, given in screen coordinates, whereas its
    // target is given in client coordinates.
    SetCursorPos(start.x, start.y);
    StartCursorAutoMove(400, 250);
    const POINT target = ClientPointOnScreen(400, 250);
    ASSERT_TRUE(IsCursorAutoMoving());

    POINT at{};
    EXPECT_FALSE(UpdateCursorAutoMove(100));
    GetCursorPos(&at);
    EXPECT_EQ(at.x, start.x + 100);
    EXPECT_EQ(at.y, start.y + 50);
    EXPECT_FALSE(UpdateCursorAutoMove(199));
    EXPECT_TRUE(UpdateCursorAutoMove(1));
    GetCursorPos(&at);
    EXPECT_EQ(at.x, target.x);
    EXPECT_EQ(at.y, target.y);
    EXPECT_FALSE(IsCursorAutoMoving());
    EXPECT_FALSE(UpdateCursorAutoMove(16));

    // A real movement cancels it (when that setting is on), also reported once.
    for (bool cancelOnMouse : {true, false}) {
        SCOPED_TRACE(cancelOnMouse);
        g_SystemInf.SetCancelAutoMoveOnMouse(cancelOnMouse);
        // Sets a known position, so the message to (10, 10) below counts as a movement.
        g_Input.SetMousePos(MAKELPARAM(100, 100));
        StartCursorAutoMove(400, 250);
        EXPECT_FALSE(UpdateCursorAutoMove(50));
        SendMessageW(g_hMainWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        // With the setting on, the glide stops at the message and the next update reports it once.
        // With it off, 50 + 16 + 16 = 82 of 300 ms have passed, so the glide still runs and both
        // updates return false.
        EXPECT_EQ(IsCursorAutoMoving(), !cancelOnMouse);
        EXPECT_EQ(UpdateCursorAutoMove(16), cancelOnMouse);
        EXPECT_FALSE(UpdateCursorAutoMove(16));
        // Ends a glide that is still running and uses up its report, so that nothing carries over
        // into the next pass.
        CancelCursorAutoMove();
        UpdateCursorAutoMove(0);
    }

    // The setting off: no move at all.
    g_SystemInf.SetCursorToDefaultButton(false);
    StartCursorAutoMove(400, 250);
    EXPECT_FALSE(IsCursorAutoMoving());
}

TEST_F(MainWindowTest, SystemMenuItemsCentreTheWindowOnlyInWindowMode) {
    const auto items = mirabu::GetSystemMenuItems(g_hMainWnd);
    ASSERT_GE(items.size(), 3u);
    // The program's own entries are the last three, whatever the menu holds before them; the size
    // check above keeps this pointer valid.
    const auto* last = &items[items.size() - 3];
    EXPECT_EQ(last[0].type, MFT_SEPARATOR);
    EXPECT_EQ(last[1].id, IDM_SYS_CENTER_MAIN_MONITOR);
    EXPECT_EQ(last[1].text, u"メインモニターの中央に移動(&W)");
    EXPECT_EQ(last[2].id, IDM_SYS_CENTER_GAME_MONITOR);
    EXPECT_EQ(last[2].text, u"ゲームが使用するモニターの中央に移動(&G)");

    RECT before{};
    GetWindowRect(g_hMainWnd, &before);
    SendMessageW(g_hMainWnd, WM_SYSCOMMAND, IDM_SYS_CENTER_MAIN_MONITOR, 0);
    RECT after{};
    GetWindowRect(g_hMainWnd, &after);
    const int width = after.right - after.left;
    const int height = after.bottom - after.top;
    // Centred in an area of 1280 x 760 that starts at 0: a window 800 wide would have its left
    // edge at 240.
    EXPECT_EQ(after.left, (1280 - width) / 2);
    EXPECT_EQ(after.top, (760 - height) / 2);

    // Full screen: only a minimised window comes back.
    CFakeGraphics graphics;
    graphics.mode = 1;
    SetMainWindowGraphics(&graphics);
    // The size flags make the two zeros count for nothing. The odd place is what a wrongly centred
    // window would lose.
    SetWindowPos(g_hMainWnd, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(g_hMainWnd, SW_MINIMIZE);
    SendMessageW(g_hMainWnd, WM_SYSCOMMAND, IDM_SYS_CENTER_GAME_MONITOR, 0);
    EXPECT_FALSE(IsIconic(g_hMainWnd));
    GetWindowRect(g_hMainWnd, &after);
    EXPECT_EQ(after.left, 5);
    // The object is local to this test and must be unregistered before it goes.
    SetMainWindowGraphics(nullptr);

    // Alt alone never opens the system menu.
    EXPECT_EQ(SendMessageW(g_hMainWnd, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
}

TEST_F(MainWindowTest, MinimisingAndDisplayDepthsDriveTheStateBits) {
    ASSERT_TRUE(g_AppStateFlags & APPSTATE_WINDOW_SHOWN);
    ShowWindow(g_hMainWnd, SW_MINIMIZE);
    EXPECT_FALSE(g_AppStateFlags & APPSTATE_WINDOW_SHOWN);
    ShowWindow(g_hMainWnd, SW_RESTORE);
    EXPECT_TRUE(g_AppStateFlags & APPSTATE_WINDOW_SHOWN);

    // The message carries the colour depth in bits per pixel; 8 is below the 16 the window asks
    // for.
    SendMessageW(g_hMainWnd, WM_DISPLAYCHANGE, 8, 0);
    EXPECT_FALSE(g_AppStateFlags & APPSTATE_DISPLAY_USABLE);
    EXPECT_TRUE(IsIconic(g_hMainWnd));
    // Restored too early: the 16-bit message again, minimised again.
    ShowWindow(g_hMainWnd, SW_RESTORE);
    Pump();
    // Must hold before back() is used, which is undefined on an empty vector.
    ASSERT_FALSE(m_ui.messageBoxes.empty());
    EXPECT_EQ(m_ui.messageBoxes.back().text, u"１６ビットカラー以上にしてから実行して下さい。");
    EXPECT_TRUE(IsIconic(g_hMainWnd));
    SendMessageW(g_hMainWnd, WM_DISPLAYCHANGE, 32, 0);
    EXPECT_TRUE(g_AppStateFlags & APPSTATE_DISPLAY_USABLE);
}

TEST_F(MainWindowTest, PowerQueriesAndMessageBoxesForOtherThreads) {
    EXPECT_NE(SendMessageW(g_hMainWnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0),
              BROADCAST_QUERY_DENY);
    // With this option on, a standby query is denied; the suspend query above, with the option
    // off, was not.
    g_SystemInf.SetOptionFlag242(true);
    EXPECT_EQ(SendMessageW(g_hMainWnd, WM_POWERBROADCAST, PBT_APMQUERYSTANDBY, 0),
              BROADCAST_QUERY_DENY);
    SendMessageW(g_hMainWnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    SendMessageW(g_hMainWnd, WM_POWERBROADCAST, PBT_APMRESUMESTANDBY, 0);
    EXPECT_TRUE(m_log.Contains(u"APM suspend."));
    EXPECT_TRUE(m_log.Contains(u"APM resume suspend."));

    m_ui.answer = 6; // IDYES
    // Can live on the stack, as SendMessageW returns only after the window has dealt with the
    // request. The answer comes back as the message's result.
    SMessageBoxRequest request{"file.cpp", 12, MB_YESNO, u"caption", u"text"};
    EXPECT_EQ(SendMessageW(g_hMainWnd, WM_APP_MESSAGE_BOX, 0, reinterpret_cast<LPARAM>(&request)),
              6);
    ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
    EXPECT_EQ(m_ui.messageBoxes[0].owner, g_hMainWnd);
    EXPECT_EQ(m_ui.messageBoxes[0].text, u"text");
    EXPECT_EQ(m_ui.messageBoxes[0].caption, u"caption");
}

// Notes the thread each message box is shown on.
class CThreadNotingUi : public CRecordingErrorReportUi {
public:
    int ShowMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) override {
        // One entry for each box, added before the base records it, so threads[i] belongs to
        // messageBoxes[i].
        threads.push_back(GetCurrentThreadId());
        return CRecordingErrorReportUi::ShowMessageBox(owner, text, caption, type);
    }
    std::vector<DWORD> threads;
};

TEST_F(MainWindowTest, ReportsToTheDebugWindowShowOnTheWindowsThreadFromAnyThread) {
    CThreadNotingUi ui;
    ui.answer = 6; // IDYES
    SetErrorReportUi(&ui);
    // The fixture created the window on this thread, so this is the window's thread.
    const DWORD mainThread = GetCurrentThreadId();

    // On the window's own thread; the caption given is not passed on.
    m_log.Clear();
    // No owner is given here, yet the box is expected to belong to the main window.
    EXPECT_EQ(ReportToDebugWindow(SRCLOC, nullptr, MB_ICONERROR | MB_YESNO, u"ignored",
                                  u"value %d of %s", 7, u"main"),
              6);
    // From a worker: the box still shows on the window's thread, which answers the caller.
    std::atomic<bool> done{false};
    // Plain variables are enough for the results, since they are read after the join; only done is
    // shared while both threads run.
    LRESULT workerAnswer = 0;
    DWORD workerThread = 0;
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        workerAnswer = ReportToDebugWindow(SRCLOC, g_hMainWnd, MB_ICONWARNING, nullptr,
                                           u"value %d of %s", 8, u"worker");
        done = true;
    });
    // The worker waits for this thread to show its box, so joining it without pumping would block
    // both for good.
    while (!done) {
        Pump();
        std::this_thread::yield();
    }
    worker.join();
    // The local object ends with the test, so the fixture's own is put back.
    SetErrorReportUi(&m_ui);

    EXPECT_EQ(workerAnswer, 6);
    ASSERT_EQ(ui.messageBoxes.size(), 2u);
    const struct {
        const char16_t* text;
        UINT type;
    } expected[] = {{u"value 7 of main", MB_ICONERROR | MB_YESNO},
                    {u"value 8 of worker", MB_ICONWARNING}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ui.messageBoxes[i].owner, g_hMainWnd);
        EXPECT_EQ(ui.messageBoxes[i].text, expected[i].text);
        EXPECT_EQ(ui.messageBoxes[i].caption, u"");
        EXPECT_EQ(ui.messageBoxes[i].type, expected[i].type);
        EXPECT_EQ(ui.threads[i], mainThread);
        bool logged = false;
        for (const auto& line : m_log.Lines()) {
            // Expected at error level for both reports, the one with the warning icon too.
            logged |= line.level == LogLevelError &&
                      line.text.find(expected[i].text) != std::u16string::npos;
        }
        EXPECT_TRUE(logged);
    }
    EXPECT_NE(workerThread, mainThread);
}

} // namespace
