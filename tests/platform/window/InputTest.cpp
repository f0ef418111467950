/*
 * Steers windows with input scripts and checks the messages, key states, focus and picture that
 * result. Most tests make a window with CreateMain, hand lines to RunScript and call PumpAll,
 * after which the log yields the messages of the kinds asked for, in order, and forgets them.
 * Lines without a frame act at the next pump, while those marked @n or +n wait for Present to
 * bring their frame, unless the window is minimised or inactive and the script runs ahead. The
 * last test calls the script parser directly, with no window.
 */
#include "WindowTestUtil.h"

#include "platform/base/Clock.h"
#include "platform/window/WindowCore.h"

using namespace wtest;

namespace {

constexpr WORD kCmdScreenMode = 40001;
constexpr WORD kCmdQuitNow = 41485;
constexpr WORD kCmdHelp = 41540;
constexpr WORD kCmdAltR = 42569;

// With FVIRTKEY the entries match virtual keys, not characters, so the letter has to be the
// capital 'R'. The caller destroys the table.
HACCEL MakeAccelerators() {
    ACCEL table[] = {
        {FVIRTKEY | FALT, VK_RETURN, kCmdScreenMode},
        {FVIRTKEY | FCONTROL | FALT, VK_F4, kCmdQuitNow},
        {FVIRTKEY, VK_F1, kCmdHelp},
        {FVIRTKEY | FALT, 'R', kCmdAltR},
    };
    return CreateAcceleratorTableW(table, 4);
}

} // namespace

// All cases share one window and its key state, so each script must release the modifiers it
// presses, or they would spoil the next case. Ctrl+Alt+Return and Shift+F1 show that one modifier
// too many is enough to miss an entry.
TEST_F(WindowTest, AcceleratorsTranslateOnlyTheirExactModifiers) {
    struct SCase {
        const char* script;
        int command; // -1: none
    } cases[] = {
        {"key down MENU\nkey press RETURN\nkey up MENU", kCmdScreenMode},
        {"key press RETURN", -1},
        {"key down CONTROL\nkey down MENU\nkey press F4\nkey up MENU\nkey up CONTROL", kCmdQuitNow},
        {"key press F1", kCmdHelp},
        {"key down SHIFT\nkey press F1\nkey up SHIFT", -1},
        {"key down RMENU\nkey press R\nkey up RMENU", kCmdAltR},
        {"key press R", -1},
        {"key down CONTROL\nkey down MENU\nkey press RETURN\nkey up MENU\nkey up CONTROL", -1},
    };
    HWND h = CreateMain();
    HACCEL accel = MakeAccelerators();
    ASSERT_NE(accel, nullptr);
    for (const auto& c : cases) {
        RunScript(c.script);
        PumpAll(accel, h);
        std::vector<int> commands;
        for (auto& m : Log().Take({WM_COMMAND})) {
            EXPECT_EQ(HIWORD(m.wParam), 1); // from an accelerator
            commands.push_back(LOWORD(m.wParam));
        }
        if (c.command < 0) {
            EXPECT_TRUE(commands.empty()) << c.script;
        } else {
            // Comparing the whole list also catches a command that arrives twice.
            EXPECT_EQ(commands, std::vector<int>{c.command}) << c.script;
        }
    }
    DestroyAcceleratorTable(accel);
}

TEST_F(WindowTest, ScriptedKeysArriveWithTheirVirtualKeysAndFlags) {
    HWND h = CreateMain();
    RunScript("key down LSHIFT\n"
              "key down A\n"
              "key down A\n" // auto-repeat
              "key up A\n"
              "key up LSHIFT\n"
              "key down MENU\n"
              "key press X\n"
              "key up MENU\n"
              "key press UP\n");
    PumpAll();
    // The left Shift arrives as plain VK_SHIFT. Keys pressed under Alt come as WM_SYSKEY messages,
    // and so does the release of Alt itself, but without bit 29, since Alt is no longer down by
    // then.
    struct SExpect {
        UINT msg;
        WPARAM vk;
        DWORD flags; // bits 24 (extended), 29 (alt), 30 (was down), 31 (up)
    } expected[] = {
        {WM_KEYDOWN, VK_SHIFT, 0},
        {WM_KEYDOWN, 'A', 0},
        {WM_KEYDOWN, 'A', 1u << 30},
        {WM_KEYUP, 'A', (1u << 30) | (1u << 31)},
        {WM_KEYUP, VK_SHIFT, (1u << 30) | (1u << 31)},
        {WM_SYSKEYDOWN, VK_MENU, 1u << 29},
        {WM_SYSKEYDOWN, 'X', 1u << 29},
        {WM_SYSKEYUP, 'X', (1u << 29) | (1u << 30) | (1u << 31)},
        {WM_SYSKEYUP, VK_MENU, (1u << 30) | (1u << 31)},
        {WM_KEYDOWN, VK_UP, 1u << 24},
        {WM_KEYUP, VK_UP, (1u << 24) | (1u << 30) | (1u << 31)},
    };
    auto log = Log().Take({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP});
    // Fatal, because the loop below indexes expected by the length of the log.
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].hwnd, h);
        EXPECT_EQ(log[i].msg, expected[i].msg) << i;
        EXPECT_EQ(log[i].wParam, expected[i].vk) << i;
        // The mask keeps bits 31, 30, 29 and 24 and drops the scan code and the repeat count. X
        // released under Alt leaves 0xE0000000, and the Up arrow released leaves 0xC1000000.
        EXPECT_EQ(static_cast<DWORD>(log[i].lParam) & 0xE1000000u, expected[i].flags) << i;
        // The repeated A counts 1 as well, since each repeat is a message of its own.
        EXPECT_EQ(log[i].lParam & 0xFFFF, 1) << i; // repeat count
    }
}

TEST_F(WindowTest, KeyStateFollowsTheMessagesTaken) {
    CreateMain();
    RunScript("key down RSHIFT\nkey press CAPITAL\n");
    BYTE keys[256];
    // Before the messages are taken the state is the old one; the async state is already new.
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[VK_SHIFT], 0);
    MSG m{};
    // Looking without removing lets the script events into the queue but leaves them there, so the
    // async state changes while the state from GetKeyboardState does not.
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // releases the script events
    EXPECT_NE(GetAsyncKeyState(VK_RSHIFT) & 0x8000, 0);
    PumpAll();
    GetKeyboardState(keys);
    // Bit 0x80 means the key is down and bit 0x01 that its lock is on. A right Shift sets both its
    // own entry and the common VK_SHIFT, and leaves the left one alone.
    EXPECT_EQ(keys[VK_SHIFT] & 0x80, 0x80);
    EXPECT_EQ(keys[VK_RSHIFT] & 0x80, 0x80);
    EXPECT_EQ(keys[VK_LSHIFT] & 0x80, 0);
    EXPECT_EQ(keys[VK_CAPITAL], 0x01); // released, lock on
    // GetKeyState returns a signed SHORT with its top bit set for a key that is down, so down
    // reads as negative.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
    // The second press of Caps Lock turns the lock off again, and the mouse button is tracked in
    // the same array as the keys.
    RunScript("key up RSHIFT\nkey press CAPITAL\nmouse down left 10 10\n");
    PumpAll();
    GetKeyboardState(keys);
    EXPECT_EQ(keys[VK_SHIFT] & 0x80, 0);
    EXPECT_EQ(keys[VK_CAPITAL], 0x00); // lock off again
    EXPECT_EQ(keys[VK_LBUTTON] & 0x80, 0x80);
    RunScript("mouse up left\n");
    PumpAll();
    GetKeyboardState(keys);
    EXPECT_EQ(keys[VK_LBUTTON] & 0x80, 0);
}

TEST_F(WindowTest, ScriptedMouseArrivesInFrameCoordinates) {
    HWND h = CreateMain();
    // A button line with coordinates first moves the mouse there, giving a WM_MOUSEMOVE of its
    // own; one without acts at the last point, so the right button goes down at 400,300.
    RunScript("mouse move 400 300\n"
              "mouse down right\n"
              "mouse up right\n"
              "mouse click left 799 599\n"
              "mouse down x2 5 6\n"
              "mouse up x2\n"
              "wheel -240\n");
    PumpAll();
    auto log = Log().Take({WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP,
                           WM_XBUTTONDOWN, WM_XBUTTONUP, WM_MOUSEWHEEL, WM_LBUTTONDBLCLK});
    // The low word of wParam tells which buttons are down after the event, so a release no longer
    // lists its own button. An X button is also named in the high word, which stays on release.
    struct SExpect {
        UINT msg;
        int x, y;
        WPARAM wParam;
    } expected[] = {
        {WM_MOUSEMOVE, 400, 300, 0},
        {WM_RBUTTONDOWN, 400, 300, MK_RBUTTON},
        {WM_RBUTTONUP, 400, 300, 0},
        {WM_MOUSEMOVE, 799, 599, 0},
        {WM_LBUTTONDOWN, 799, 599, MK_LBUTTON},
        {WM_LBUTTONUP, 799, 599, 0},
        {WM_MOUSEMOVE, 5, 6, 0},
        {WM_XBUTTONDOWN, 5, 6, MAKEWPARAM(MK_XBUTTON2, XBUTTON2)},
        {WM_XBUTTONUP, 5, 6, MAKEWPARAM(0, XBUTTON2)},
    };
    // The one extra message is the wheel, checked apart because its point is in screen
    // coordinates.
    ASSERT_EQ(log.size(), std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(log[i].msg, expected[i].msg) << i;
        EXPECT_EQ(GET_X_LPARAM(log[i].lParam), expected[i].x) << i;
        EXPECT_EQ(GET_Y_LPARAM(log[i].lParam), expected[i].y) << i;
        EXPECT_EQ(log[i].wParam, expected[i].wParam) << i;
    }
    // The wheel carries its delta and screen coordinates (client origin + point).
    const auto& wheel = log.back();
    EXPECT_EQ(wheel.msg, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel.wParam), -240);
    // The last point the script set, which the wheel line without coordinates keeps.
    POINT client{5, 6};
    ClientToScreen(h, &client);
    EXPECT_EQ(GET_X_LPARAM(wheel.lParam), client.x);
    EXPECT_EQ(GET_Y_LPARAM(wheel.lParam), client.y);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, client.x);
    ScreenToClient(h, &cursor);
    EXPECT_EQ(cursor.x, 5);
    EXPECT_EQ(cursor.y, 6);
}

TEST_F(WindowTest, DoubleClicksNeedTheClassStyle) {
    HWND h = CreateMain();
    RunScript("mouse dblclick left 1 1\n");
    PumpAll();
    EXPECT_TRUE(Log().Take({WM_LBUTTONDBLCLK}).empty());
    // The style belongs to the class, so the change reaches the window that already exists. The
    // call replaces the whole class style and does not add to it.
    SetClassLongPtrW(h, GCL_STYLE, CS_DBLCLKS);
    RunScript("mouse dblclick left 1 1\n");
    PumpAll();
    EXPECT_EQ(Log().Take({WM_LBUTTONDBLCLK}).size(), 1u);
}

TEST_F(WindowTest, FullScreenLetterboxMapsOutputPixelsToTheFrame) {
    HWND h = CreateMain(WS_POPUP | WS_CLIPCHILDREN);
    SetWindowPos(h, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN), SWP_SHOWWINDOW);
    ASSERT_TRUE(mirabu::SetWindowFullscreen(h, true));
    Present(h);
    int ow = 0, oh = 0;
    ASSERT_TRUE(mirabu::GetOutputSize(h, &ow, &oh));
    EXPECT_EQ(ow, 1280);
    EXPECT_EQ(oh, 800);
    PumpAll();
    // Empties the log of whatever the switch to full screen caused, so that each case below sees
    // its own move alone.
    Log().Take();
    // The 800x600 frame grows by 800/600 = 4/3 to fill the height and is then about 1067 pixels
    // wide, which leaves a bar of about 106.67 on each side. Output x 640 gives (640 - 106.67) *
    // 3/4 = 400, and output x 0 gives -80.
    struct SCase {
        int ox, oy, fx, fy;
    } cases[] = {
        {640, 400, 400, 300}, // centre
        {106, 0, 0, 0},       // picture's corner
        {1172, 799, 799, 599},
        {0, 400, -80, 300}, // left bar: outside the frame
    };
    for (const auto& c : cases) {
        mirabu::InjectMouseAtOutput(h, c.ox, c.oy);
        PumpAll();
        auto log = Log().Take({WM_MOUSEMOVE});
        ASSERT_EQ(log.size(), 1u);
        // GET_X_LPARAM reads the word as signed; LOWORD would turn the -80 of the left bar into
        // 65456.
        EXPECT_EQ(GET_X_LPARAM(log[0].lParam), c.fx) << c.ox << "," << c.oy;
        EXPECT_EQ(GET_Y_LPARAM(log[0].lParam), c.fy) << c.ox << "," << c.oy;
    }
    // The capture shows the frame between black bars.
    std::vector<std::uint32_t> px;
    int w = 0, hgt = 0;
    ASSERT_TRUE(mirabu::CaptureWindow(h, &px, &w, &hgt));
    ASSERT_EQ(w, 1280);
    // Row 400 at column 10 lies in the left bar, and at column 640 in the middle of the picture.
    EXPECT_EQ(px[400 * 1280 + 10], 0u);
    EXPECT_EQ(px[400 * 1280 + 640], 0x00336699u);
}

TEST_F(WindowTest, MinimiseAndFocusLossArriveAsSizeAndKillFocus) {
    HWND h = CreateMain();
    EXPECT_EQ(GetForegroundWindow(), h);
    EXPECT_EQ(GetFocus(), h);
    RunScript("focus lose\n");
    PumpAll();
    // WM_SIZE and WM_SETFOCUS are in the filter so that the count of three also proves that
    // neither came.
    auto log = Log().Take({WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS, WM_SETFOCUS, WM_SIZE});
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].msg, WM_ACTIVATE);
    EXPECT_EQ(LOWORD(log[0].wParam), WA_INACTIVE);
    EXPECT_EQ(log[1].msg, WM_ACTIVATEAPP);
    EXPECT_EQ(log[1].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(log[2].msg, WM_KILLFOCUS);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);

    // Minimising takes the focus away before the size message arrives. Restoring, further down,
    // goes the other way round: the size first, then the focus.
    RunScript("focus gain\nminimize\n");
    PumpAll();
    log = Log().Take({WM_KILLFOCUS, WM_SETFOCUS, WM_SIZE});
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].msg, WM_SETFOCUS);
    EXPECT_EQ(log[1].msg, WM_KILLFOCUS);
    EXPECT_EQ(log[2].msg, WM_SIZE);
    EXPECT_EQ(log[2].wParam, SIZE_MINIMIZED);
    EXPECT_TRUE(IsIconic(h));

    RunScript("restore\n");
    PumpAll();
    log = Log().Take({WM_SETFOCUS, WM_SIZE});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].msg, WM_SIZE);
    EXPECT_EQ(log[0].wParam, SIZE_RESTORED);
    EXPECT_EQ(LOWORD(log[0].lParam), 800);
    EXPECT_EQ(HIWORD(log[0].lParam), 600);
    EXPECT_EQ(log[1].msg, WM_SETFOCUS);
    EXPECT_FALSE(IsIconic(h));
    EXPECT_EQ(GetForegroundWindow(), h);
}

// The display taking its focus away reaches a window the user drives, but not a run an input
// script steers: there the script's own focus lines decide and its keys keep arriving.
TEST_F(WindowTest, DisplayFocusChangesDoNotReachAScriptedRun) {
    HWND h = CreateMain();
    mirabu::wnd::OnDisplayFocus(h, false);
    PumpAll();
    EXPECT_EQ(GetFocus(), nullptr);
    mirabu::wnd::OnDisplayFocus(h, true);
    PumpAll();
    EXPECT_EQ(GetFocus(), h);

    // With a script loaded, the same call that took the focus away above must change nothing.
    RunScript("key press A\n");
    mirabu::wnd::OnDisplayFocus(h, false);
    PumpAll();
    EXPECT_EQ(GetFocus(), h);
    auto log = Log().Take({WM_KEYDOWN});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].wParam, static_cast<WPARAM>('A'));
}

TEST_F(WindowTest, ScriptEventsWaitForTheirFrame) {
    HWND h = CreateMain();
    // The first key waits for frame 2 and +1 counts from the line before, so B is due at frame 3.
    // The dialog lines are no timed events: their answers are kept in order until asked for.
    RunScript("@2 key press A\n+1 key press B\ndialog はい\ndialog 2\n");
    PumpAll();
    Present(h);
    PumpAll();
    EXPECT_TRUE(Log().Take({WM_KEYDOWN}).empty());
    Present(h);
    PumpAll();
    auto log = Log().Take({WM_KEYDOWN});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].wParam, static_cast<WPARAM>('A'));
    Present(h);
    PumpAll();
    log = Log().Take({WM_KEYDOWN});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].wParam, static_cast<WPARAM>('B'));
    EXPECT_EQ(mirabu::TakeScriptedDialogAnswer(), std::u16string(u"はい"));
    EXPECT_EQ(mirabu::TakeScriptedDialogAnswer(), std::u16string(u"2"));
    // An empty optional tells that the answers are used up, which differs from an answer that is
    // an empty text.
    EXPECT_FALSE(mirabu::TakeScriptedDialogAnswer().has_value());
}

TEST_F(WindowTest, WhileMinimisedTheScriptGoesOnWithoutFrames) {
    HWND h = CreateMain();
    // One Present reaches frame 1 and minimises the window. No further frame is presented, so the
    // restore at 500 can come only by the script running ahead.
    RunScript("@1 minimize\n@500 restore\n@501 close\n");
    Present(h);
    PumpAll();
    ASSERT_TRUE(IsIconic(h));
    // The program waits for messages while minimised; the restore must come to end the wait.
    EXPECT_TRUE(WaitMessage());
    PumpAll();
    EXPECT_FALSE(IsIconic(h));
    // What is left is the close at 501: once restored, the window is back to waiting for frames,
    // although the next event is just one frame away.
    EXPECT_EQ(mirabu::PendingScriptEvents(), 1u);
}

// A window of the program's own that takes the activation from the main window (a modeless
// dialog it owns) stops the frames as another program would: the script goes on at once. When
// that window is destroyed, the activation and the focus go back to its owner.
TEST_F(WindowTest, AnOwnedWindowWithTheFocusLetsTheScriptGoOnAndHandsItBack) {
    // Time is virtual, starts at 0 and is driven by this thread. The clock is declared before the
    // scope that installs it, so it outlives that scope.
    mirabu::VirtualClock clock(0);
    clock.SetDriverThread(GetCurrentThreadId());
    mirabu::ScopedClock scoped(clock);
    HWND h = CreateMain();
    HWND owned = CreateWindowExW(0, u"Quon|MirabuTest", u"Owned", WS_POPUP | WS_CAPTION, 200,
                                 200, 300, 200, h, nullptr, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    ShowWindow(owned, SW_SHOW);
    SetActiveWindow(owned);
    PumpAll();
    ASSERT_EQ(GetActiveWindow(), owned);
    ASSERT_EQ(GetFocus(), owned);
    // Without the jump the wait would end only at this timer, the key not released.
    SetTimer(h, 4, 250, nullptr);
    // The two keys are due at different frames, which shows that the script runs ahead to the next
    // due frame and not to its end.
    RunScript("@500 key press B\n@900 key press C\n");
    Present(h);
    PumpAll();
    Log().Take();

    EXPECT_TRUE(WaitMessage());
    PumpAll();
    auto keys = Log().Take({WM_KEYDOWN});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].hwnd, owned);
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>('B'));
    // A press line makes two events, down and up, so the two left are both halves of C.
    EXPECT_EQ(mirabu::PendingScriptEvents(), 2u);

    // The log is read below without a pump, so the handover must be complete when DestroyWindow
    // returns: the owned window is deactivated, its owner activated, and then the owner gets the
    // focus.
    ASSERT_TRUE(DestroyWindow(owned));
    EXPECT_EQ(GetActiveWindow(), h);
    EXPECT_EQ(GetForegroundWindow(), h);
    EXPECT_EQ(GetFocus(), h);
    auto log = Log().Take({WM_ACTIVATE, WM_SETFOCUS});
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].hwnd, owned);
    EXPECT_EQ(LOWORD(log[0].wParam), WA_INACTIVE);
    EXPECT_EQ(log[1].hwnd, h);
    EXPECT_EQ(LOWORD(log[1].wParam), WA_ACTIVE);
    EXPECT_EQ(log[2].hwnd, h);
    EXPECT_EQ(log[2].msg, WM_SETFOCUS);

    // The main window active again: the rest of the script waits for its frame.
    EXPECT_TRUE(WaitMessage());
    // The timer set earlier keeps this wait from lasting for ever, as no script key may end it
    // now. C must still be pending afterwards.
    PumpAll();
    EXPECT_TRUE(Log().Take({WM_KEYDOWN}).empty());
    EXPECT_EQ(mirabu::PendingScriptEvents(), 2u);
    KillTimer(h, 4);
}

// A scripted minimise acts on the window in front; when that is a window the program owns (a
// modeless dialog), the activation leaves the program with it. The restore must bring that
// window back with the activation and the focus: restoring only the main window, which was
// never minimised, left the program with no active window, the dialog's keys going nowhere and
// the main window's frames stopped for good.
TEST_F(WindowTest, AMinimisedOwnedWindowComesBackActiveOnRestore) {
    HWND h = CreateMain();
    HWND owned = CreateWindowExW(0, u"Quon|MirabuTest", u"Owned", WS_POPUP | WS_CAPTION, 200,
                                 200, 300, 200, h, nullptr, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    ShowWindow(owned, SW_SHOW);
    SetActiveWindow(owned);
    PumpAll();
    ASSERT_EQ(GetActiveWindow(), owned);
    // All three lines act in one pump, so the key follows straight after the restore, and the
    // window it is logged for shows where the focus really went.
    RunScript("minimize\nrestore\nkey press B\n");
    PumpAll();
    EXPECT_FALSE(IsIconic(owned));
    EXPECT_FALSE(IsIconic(h));
    EXPECT_EQ(GetActiveWindow(), owned);
    EXPECT_EQ(GetForegroundWindow(), owned);
    EXPECT_EQ(GetFocus(), owned);
    auto keys = Log().Take({WM_KEYDOWN});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].hwnd, owned);
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>('B'));
}

TEST_F(WindowTest, ScriptedCloseGoesThroughSysCommandAndClose) {
    HWND h = CreateMain();
    RunScript("close\n");
    PumpAll();
    auto log = Log().Take({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY});
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].msg, WM_SYSCOMMAND);
    // The system uses the low four bits of a WM_SYSCOMMAND wParam for itself, so they are masked
    // off before comparing.
    EXPECT_EQ(log[0].wParam & 0xFFF0, SC_CLOSE);
    EXPECT_EQ(log[1].msg, WM_CLOSE);
    EXPECT_EQ(log[2].msg, WM_DESTROY);
    // The close has destroyed the window, so the handle must not be used from here on.
    EXPECT_FALSE(IsWindow(h));
}

TEST(InputScript, ReportsTheBadLine) {
    struct SCase {
        const char* text;
        const char* error;
    } cases[] = {
        {"key press NOPE", "line 1: unknown key \"NOPE\""},
        {"# fine\n\nkey hold A", "line 3: key needs down|up|press"},
        {"@5 key press A\n@4 key press B", "line 2: frames must not go backwards"},
        {"mouse move 1", "line 1: mouse move needs x y"},
        {"mouse click thumb",
         "line 1: mouse click needs left|right|middle|x1|x2 and optionally x y"},
        {"wheel lots", "line 1: wheel needs a delta (120 per notch)"},
        {"jump", "line 1: unknown command \"jump\""},
        {"@x close", "line 1: bad frame \"@x\""},
        {"dump", "line 1: dump needs a file name without folders"},
        {"dump ../title", "line 1: dump needs a file name without folders"},
        {"dump a b", "line 1: dump needs a file name without folders"},
    };
    for (const auto& c : cases) {
        std::vector<mirabu::SInputEvent> ev;
        std::string error;
        // The list of answers may be null when the caller does not want it.
        EXPECT_FALSE(mirabu::ParseInputScript(c.text, &ev, nullptr, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    std::vector<mirabu::SInputEvent> ev;
    std::vector<std::u16string> answers;
    std::string error;
    // Covers the forms that must be accepted: text with an inner space and a CRLF ending, a number
    // in hex, and a quoted answer that loses its quotes.
    ASSERT_TRUE(mirabu::ParseInputScript("@3 text 日本 語\r\n+2 display 8\nsyscommand 0x10\n"
                                         "dialog \"yes\"\n",
                                         &ev, &answers, &error))
        << error;
    // Four lines give three events, because the dialog line goes to answers.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, mirabu::EInputKind::Text);
    EXPECT_EQ(ev[0].text, u"日本 語");
    EXPECT_EQ(ev[0].frame, 3u);
    EXPECT_EQ(ev[1].kind, mirabu::EInputKind::DisplayChange);
    EXPECT_EQ(ev[1].bits, 8);
    // 3 + 2 = 5; the syscommand line has no mark of its own and stays at the frame of the line
    // before.
    EXPECT_EQ(ev[1].frame, 5u);
    EXPECT_EQ(ev[2].id, 0x10u);
    EXPECT_EQ(ev[2].frame, 5u);
    EXPECT_EQ(answers, std::vector<std::u16string>{u"yes"});
}
