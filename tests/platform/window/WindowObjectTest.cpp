/*
 * Exercises a window through its whole life: creation, geometry, subclassing and destruction, then
 * displays, cursors, mouse tracking, the clipboard, the system menu and presented frames. Tests
 * act through the Win32 calls and read the effect from two places, the log of messages that
 * reached the window procedure and the list of recorded desktop calls. Both are emptied as they
 * are read, so a test takes them once before the part it checks. Posted messages and script input
 * show in the log only after PumpAll.
 */
#include "WindowTestUtil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace wtest;

TEST_F(WindowTest, CreationSendsCreateAndSizeAndTheGeometryAddsUp) {
    int marker = 7;
    CREATESTRUCTW seen{};
    Handler() = [&](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
        if (msg == WM_CREATE) {
            // The structure is copied because the pointer is good only while WM_CREATE is being
            // handled.
            seen = *reinterpret_cast<CREATESTRUCTW*>(lp);
        }
        return false;
    };
    // The rectangle starts as the wanted client area and grows by a frame on each side plus the
    // caption on top, so the window made from it has exactly 800x600 inside.
    RECT r{0, 0, 800, 600};
    ASSERT_TRUE(AdjustWindowRectEx(&r, kWindowStyle, FALSE, 0));
    EXPECT_EQ(r.right - r.left, 800 + 2 * GetSystemMetrics(SM_CXDLGFRAME));
    EXPECT_EQ(r.bottom - r.top,
              600 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION));
    HWND h =
        CreateWindowExW(0, u"Quon|MirabuTest", u"Kanuwel Overture", kWindowStyle, 100, 50,
                        r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, &marker);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(seen.lpCreateParams, &marker);
    EXPECT_EQ(static_cast<DWORD>(seen.style), kWindowStyle);
    auto log = Log().Take({WM_CREATE, WM_SIZE});
    ASSERT_EQ(log.size(), 2u);
    // WM_SIZE carries the client size, not the outer one, with the width in the low word.
    EXPECT_EQ(log[1].lParam, MAKELPARAM(800, 600));
    EXPECT_EQ(mirabu::GetMainWindow(), h);

    RECT client{}, window{};
    GetClientRect(h, &client);
    GetWindowRect(h, &window);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(window.left, 100);
    POINT p{0, 0};
    ClientToScreen(h, &p);
    // Only the left frame lies between the window's edge and the client area, so it counts once
    // here and twice in the full width.
    EXPECT_EQ(p.x, 100 + GetSystemMetrics(SM_CXDLGFRAME));
    EXPECT_EQ(p.y, 50 + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION));

    // Placement keeps the normal position while minimised.
    SetWindowPos(h, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOOWNERZORDER);
    ShowWindow(h, SW_MINIMIZE);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(h, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(wp.rcNormalPosition.left, 30);
    EXPECT_EQ(wp.rcNormalPosition.top, 40);
    EXPECT_EQ(wp.rcNormalPosition.right - wp.rcNormalPosition.left, window.right - window.left);
    OpenIcon(h);
    EXPECT_FALSE(IsIconic(h));

    EXPECT_TRUE(SetWindowTextW(h, u"Kanuwel Overture ver. 1.0.0.0"));
    WCHAR title[64];
    EXPECT_EQ(GetWindowTextW(h, title, 64), 29);
    EXPECT_EQ(std::u16string(title), u"Kanuwel Overture ver. 1.0.0.0");
    // The limit of 8 includes the terminator, so 7 characters fit and the returned length does not
    // count the terminator.
    EXPECT_EQ(GetWindowTextW(h, title, 8), 7); // truncated and terminated
    EXPECT_EQ(std::u16string(title), u"Kanuwel");
    // Class names are matched without regard to case: the class was registered as Quon|MirabuTest.
    EXPECT_EQ(FindWindowW(u"QUON|MIRABUTEST", nullptr), h);
}

TEST_F(WindowTest, WindowLongsAndSubclassing) {
    HWND h = CreateMain();
    // The setter returns the value it replaces, here the initial 0.
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 1234);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)), kWindowStyle | WS_VISIBLE);
    // The new style replaces the old one whole, so WS_VISIBLE has to be passed again or the bit
    // would be lost.
    SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG>(0x82000000u | WS_VISIBLE));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)), 0x82000000u | WS_VISIBLE);
    RECT client{};
    GetClientRect(h, &client); // a pop-up has no frame
    RECT window{};
    GetWindowRect(h, &window);
    EXPECT_EQ(client.right, window.right - window.left);

    // A lambda used as a window procedure cannot capture, so the state it needs is static. It
    // outlives the test, which is why seen is reset before use.
    static WNDPROC previous = nullptr;
    static int seen = 0;
    seen = 0;
    WNDPROC sub = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_APP) {
            ++seen;
        }
        // Passing the message on keeps the replaced procedure working; the log entry checked below
        // depends on it.
        return CallWindowProcW(previous, w, m, wp, lp);
    };
    previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
    EXPECT_EQ(previous, &LoggingProc);
    SendMessageW(h, WM_APP, 0, 0);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(Log().Take({WM_APP}).size(), 1u);

    // 0 is also what unset user data reads as, so the last error is what tells a bad handle from
    // an empty value.
    EXPECT_EQ(GetWindowLongPtrW(nullptr, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, DestroySendsDestroyAndTheHandleDies) {
    HWND h = CreateMain();
    Handler() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_DESTROY) {
            // The quit is posted while the window is dying and belongs to the thread, so it can
            // still be read after the handle is gone.
            PostQuitMessage(0);
        }
        return false;
    };
    EXPECT_TRUE(DestroyWindow(h));
    auto log = Log().Take({WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY});
    ASSERT_EQ(log.size(), 3u);
    // The window held the focus, so it loses that first, while the handle is still valid, and
    // WM_DESTROY follows.
    EXPECT_EQ(log[0].msg, WM_KILLFOCUS);
    EXPECT_EQ(log[1].msg, WM_DESTROY);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
    // A send to a dead handle yields 0 and a post fails; neither reaches the old procedure.
    EXPECT_EQ(SendMessageW(h, WM_APP, 0, 0), 0);
    EXPECT_FALSE(PostMessageW(h, WM_APP, 0, 0));
    MSG m{};
    // False means WM_QUIT was the next message: nothing addressed to the dead window came out
    // ahead of it.
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(mirabu::GetMainWindow(), nullptr);
}

TEST_F(WindowTest, DisplaysAndMetricsFollowTheConfiguredDesktop) {
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    // The work area is 40 rows shorter than the 800 of the screen.
    EXPECT_EQ(work.bottom, 760);
    UINT lines = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
    EXPECT_EQ(lines, 3u);

    HWND h = CreateMain();
    // The second display lies left of the primary one, so its coordinates are negative; code that
    // takes the desktop to begin at 0 fails here.
    mirabu::SetHeadlessDisplays({{{0, 0, 1024, 768}, {0, 0, 1024, 728}, 16},
                                 {{-800, 100, 0, 700}, {-800, 100, 0, 700}, 16}},
                                true);
    // No PumpAll comes in between: the change has reached the window by the time the call returns.
    auto changes = Log().Take({WM_DISPLAYCHANGE});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].wParam, 16u);
    EXPECT_EQ(changes[0].lParam, MAKELPARAM(1024, 768));
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -800);
    EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), 0);
    // The virtual screen is the box around both displays: from -800 to 1024 is 1824 wide, and from
    // 0 to 768 is 768 high, as the second ends at row 700.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1824);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 768);
    EXPECT_EQ(mirabu::GetDesktopColorDepth(), 16);

    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
            // The vector's address travels through the LPARAM, because the callback cannot
            // capture. Returning TRUE keeps the enumeration going.
            reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(m);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    ASSERT_EQ(monitors.size(), 2u);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    // Two rectangles of 16 bytes and two 4-byte fields make 40, the layout Windows callers state
    // in cbSize.
    ASSERT_EQ(sizeof mi, 40u);
    ASSERT_TRUE(GetMonitorInfoW(monitors[1], &mi));
    EXPECT_EQ(mi.rcMonitor.left, -800);
    EXPECT_EQ(mi.dwFlags, 0u);
    ASSERT_TRUE(GetMonitorInfoW(monitors[0], &mi));
    EXPECT_EQ(mi.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(mi.rcWork.bottom, 728);
    // A size that is not that of the structure is refused, so callers must set cbSize first.
    mi.cbSize = 20;
    EXPECT_FALSE(GetMonitorInfoW(monitors[0], &mi));
    EXPECT_EQ(MonitorFromPoint({-5, 300}, MONITOR_DEFAULTTONULL), monitors[1]);
    EXPECT_EQ(MonitorFromPoint({5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
    // The point is far to the right at a height both displays cover; the primary one's edge at
    // 1024 is closer than the other's at 0.
    EXPECT_EQ(MonitorFromPoint({5000, 300}, MONITOR_DEFAULTTONEAREST), monitors[0]);
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), monitors[0]);
}

TEST_F(WindowTest, CursorsCountShowsAndRecordTheirCalls) {
    HWND h = CreateMain();
    // Drops what creating the window recorded, so that the exact list below starts empty.
    mirabu::TakeRecordedCalls();
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    EXPECT_NE(arrow, nullptr);
    EXPECT_NE(arrow, wait);
    // Loading a system cursor again gives the same handle, so handles can be compared.
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(133)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    SetCursor(wait);
    // SetCursor returns the cursor it replaces.
    EXPECT_EQ(SetCursor(nullptr), wait);
    // ShowCursor changes a counter and returns the new value, so two hides need two shows to undo
    // them.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    SetCursorPos(150, 160);
    ClipCursor(nullptr);
    auto calls = mirabu::TakeRecordedCalls();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "SetCursor wait", "SetCursor none", "ShowCursor 0 -1", "ShowCursor 0 -2",
                         "ShowCursor 1 -1", "SetCursorPos 150 160", "ClipCursor none"}));
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 160);
    PumpAll();
    auto moves = Log().Take({WM_MOUSEMOVE, WM_SETCURSOR});
    ASSERT_EQ(moves.size(), 2u); // the warp moves the mouse; the cursor is asked for first
    EXPECT_EQ(moves[0].msg, WM_SETCURSOR);
    // The low word is the hit-test code, which says the pointer is over the client area.
    EXPECT_EQ(LOWORD(moves[0].lParam), HTCLIENT);
    POINT client{150, 160};
    // SetCursorPos takes screen coordinates while WM_MOUSEMOVE carries client ones, so the point
    // is converted before comparing.
    ScreenToClient(h, &client);
    EXPECT_EQ(GET_X_LPARAM(moves[1].lParam), client.x);
    EXPECT_EQ(GetCursor(), arrow); // the class cursor came with WM_SETCURSOR
    EXPECT_EQ(mirabu::TakeRecordedCalls(), std::vector<std::string>{"SetCursor arrow"});

    // The program's own cursor from a PNG.
    std::vector<std::uint32_t> px(32 * 32, 0x00FF0000);
    ASSERT_TRUE(mirabu::WritePng("cursor-test.png", px.data(), 32, 32, 32 * 4));
    HCURSOR own = mirabu::LoadCursorFromPng(u"cursor-test.png", {3, 4});
    EXPECT_NE(own, nullptr);
    EXPECT_EQ(mirabu::LoadCursorFromPng(u"no-such-cursor.png", {0, 0}), nullptr);
    SetCursor(own);
    EXPECT_EQ(mirabu::TakeRecordedCalls(), std::vector<std::string>{"SetCursor picture"});
    // Destroying the cursor in use also takes it off, so GetCursor does not return a dead handle.
    EXPECT_TRUE(DestroyCursor(own));
    EXPECT_EQ(GetCursor(), nullptr);
    std::remove("cursor-test.png");
}

TEST_F(WindowTest, MouseLeaveNeedsTracking) {
    HWND h = CreateMain();
    // No TrackMouseEvent call came before, so the leave goes unreported.
    RunScript("mouse move 10 10\nmouse leave\n");
    PumpAll();
    EXPECT_TRUE(Log().Take({WM_MOUSELEAVE}).empty());
    RunScript("mouse move 10 10\n");
    PumpAll();
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, h, 0};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    // The first leave uses up the request; the second finds nothing armed and sends nothing.
    RunScript("mouse leave\nmouse move 12 12\nmouse leave\n");
    PumpAll();
    EXPECT_EQ(Log().Take({WM_MOUSELEAVE}).size(), 1u); // one per arming
}

TEST_F(WindowTest, ChildLeftForItsParentOrASibling) {
    HWND h = CreateMain();
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // The list covers 10 to 110 both ways and its sibling starts at x = 200, so (150, 150) lies
    // over the parent alone.
    HWND list = CreateWindowExW(0, u"Quon|MirabuTest", u"", child, 10, 10, 100, 100, h, nullptr,
                                nullptr, nullptr);
    HWND other = CreateWindowExW(0, u"Quon|MirabuTest", u"", child, 200, 10, 100, 100, h, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(list && other);
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, list, 0};
    // Armed while the mouse is elsewhere: the leave comes at once.
    RunScript("mouse move 150 150\n");
    PumpAll();
    // Empties the log, so the leave found next can only come from arming the tracking.
    Log().Take();
    ASSERT_TRUE(TrackMouseEvent(&tme));
    PumpAll();
    auto leaves = Log().Take({WM_MOUSELEAVE});
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].hwnd, list);

    // Moves inside the child keep the tracking; the parent or a sibling under the mouse ends it.
    for (const char* away : {"mouse move 400 400\n", "mouse move 250 50\n"}) {
        SCOPED_TRACE(away);
        RunScript("mouse move 20 20\n");
        PumpAll();
        // Tracking is armed anew in each round because the leave that ended the previous one used
        // it up.
        ASSERT_TRUE(TrackMouseEvent(&tme));
        // Both (20, 20) and (60, 60) are inside the list, so this move is no leave.
        RunScript("mouse move 60 60\n");
        PumpAll();
        EXPECT_TRUE(Log().Take({WM_MOUSELEAVE}).empty());
        RunScript(away);
        PumpAll();
        leaves = Log().Take({WM_MOUSELEAVE, WM_MOUSEMOVE});
        ASSERT_EQ(leaves.size(), 2u);
        // The old window hears of the leave before the new one gets its first move.
        EXPECT_EQ(leaves[0].msg, WM_MOUSELEAVE);
        EXPECT_EQ(leaves[0].hwnd, list);
        EXPECT_NE(leaves[1].hwnd, list);
    }
}

TEST_F(WindowTest, ClipboardImeCaretAndKeepAwake) {
    HWND h = CreateMain();
    mirabu::TakeRecordedCalls();
    const std::u16string text = u"コピー text";
    ASSERT_TRUE(OpenClipboard(h));
    ASSERT_TRUE(EmptyClipboard());
    // Two bytes for each UTF-16 unit, with one more unit for the terminator that CF_UNICODETEXT
    // requires.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    auto* dst = static_cast<WCHAR*>(GlobalLock(mem));
    std::copy(text.begin(), text.end(), dst);
    dst[text.size()] = 0;
    GlobalUnlock(mem);
    // On success the clipboard owns the memory, so the test must not free it.
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, mem), mem);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(mirabu::GetClipboardText(), text);
    EXPECT_FALSE(EmptyClipboard()); // closed
    ASSERT_TRUE(OpenClipboard(h));
    // The handle still belongs to the clipboard: it is locked to read, unlocked, and not freed.
    HANDLE got = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(GlobalLock(got))), text);
    GlobalUnlock(got);
    CloseClipboard();

    // The call returns the state before it, so disabling gives TRUE and enabling again gives
    // FALSE.
    EXPECT_TRUE(WINNLSEnableIME(h, FALSE));
    EXPECT_FALSE(mirabu::IsImeEnabled(h));
    EXPECT_FALSE(WINNLSEnableIME(h, TRUE));
    CreateCaret(h, nullptr, 2, 20);
    SetCaretPos(30, 40);
    POINT caret{};
    GetCaretPos(&caret);
    EXPECT_EQ(caret.x, 30);
    DestroyCaret();

    // This too returns the previous state; with ES_CONTINUOUS the request lasts until the next
    // such call, which clears it.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED), ES_CONTINUOUS);
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = 0xE8;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);

    // The list is compared whole and in order. Reading the clipboard, GetCaretPos and IsImeEnabled
    // leave no entry in it.
    auto calls = mirabu::TakeRecordedCalls();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "SetClipboardText コピー text", "WINNLSEnableIME 0", "WINNLSEnableIME 1",
                         "CreateCaret 2 20", "SetCaretPos 30 40", "DestroyCaret",
                         "SetThreadExecutionState 0x80000002", "SetThreadExecutionState 0x80000000",
                         "SendInput key 0xE8 down", "SendInput key 0xE8 up"}));
}

TEST_F(WindowTest, SystemMenuItemsAreRecordedAndInvoked) {
    HWND h = CreateMain();
    HMENU menu = GetSystemMenu(h, FALSE);
    ASSERT_NE(menu, nullptr);
    std::u16string main = u"メインモニターの中央に移動(&W)";
    std::u16string game = u"ゲームが使用するモニターの中央に移動(&G)";
    MENUITEMINFOW sep{};
    sep.cbSize = sizeof sep;
    sep.fMask = MIIM_FTYPE;
    sep.fType = MFT_SEPARATOR;
    MENUITEMINFOW a{};
    a.cbSize = sizeof a;
    a.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
    a.fType = MFT_STRING;
    a.wID = 0x10;
    a.dwTypeData = main.data();
    // Copies the mask, type and size from the first item, so only the id and text are changed.
    MENUITEMINFOW b = a;
    b.wID = 0x20;
    b.dwTypeData = game.data();
    int n = GetMenuItemCount(menu);
    // TRUE means the index is a position; starting at the current count appends the items in
    // order.
    ASSERT_TRUE(InsertMenuItemW(menu, n, TRUE, &sep));
    ASSERT_TRUE(InsertMenuItemW(menu, n + 1, TRUE, &a));
    ASSERT_TRUE(InsertMenuItemW(menu, n + 2, TRUE, &b));
    auto items = mirabu::GetSystemMenuItems(h);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].type, MFT_SEPARATOR);
    // The text is kept as given, with the & that marks the access key.
    EXPECT_EQ(items[1].text, main);
    EXPECT_EQ(items[2].id, 0x20u);
    EXPECT_TRUE(mirabu::InvokeSystemMenuItem(h, 0x20));
    // An id that is not in the menu is refused and posts nothing, which is why the log below holds
    // a single WM_SYSCOMMAND.
    EXPECT_FALSE(mirabu::InvokeSystemMenuItem(h, 0x30));
    PumpAll();
    auto log = Log().Take({WM_SYSCOMMAND});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].wParam, 0x20u);
}

TEST_F(WindowTest, PresentedFramesCountTowardTheLimitAndTheDumps) {
    HWND h = CreateMain();
    const std::string dir = "window-dump-test";
    // Files left by an earlier run would upset the checks on which dumps exist.
    std::filesystem::remove_all(dir);
    mirabu::SetFrameDump(dir, 2);
    mirabu::SetFrameLimit(3);
    for (int i = 0; i < 4; ++i) {
        // Before pass i, i frames have been presented, so a limit of 3 is first reported on the
        // fourth pass. Presenting still works beyond it.
        EXPECT_EQ(mirabu::FrameLimitReached(), i >= 3);
        Present(h, 0x00102030u * static_cast<std::uint32_t>(i + 1));
    }
    EXPECT_EQ(mirabu::GetPresentedFrameCount(), 4u);
    PumpAll();
    EXPECT_EQ(Log().Take({mirabu::MSG_FRAME_LIMIT}).size(), 1u); // posted once
    // With a step of 2, frames 2 and 4 are written and frame 1 is not.
    EXPECT_FALSE(std::filesystem::exists(dir + "/frame-000001.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/frame-000002.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/frame-000004.png"));
    std::vector<std::uint32_t> last;
    int w = 0, hgt = 0;
    ASSERT_TRUE(mirabu::GetLastFrame(h, &last, &w, &hgt));
    EXPECT_EQ(last[0], 0x00102030u * 4u);
    // A row of 800 pixels needs 3200 bytes. The refused frame is not counted, or the title dump
    // below would not match number 6.
    EXPECT_FALSE(mirabu::PresentFrame(h, last.data(), 800, 600, 100, false)); // pitch too small
    // A dump line names the next frame presented after its release (frame 6, also numbered).
    RunScript("@5 dump title\n");
    PumpAll();
    Present(h, 0x00ABCDEFu);
    PumpAll();
    // The frame just presented was number 5, which only releases the line; the dump waits for the
    // one after it.
    EXPECT_FALSE(std::filesystem::exists(dir + "/title.png"));
    Present(h, 0x00123456u);
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(std::filesystem::exists(dir + "/title.png"));
    EXPECT_EQ(bytes(dir + "/title.png"), bytes(dir + "/frame-000006.png"));
    std::filesystem::remove_all(dir);
}

// The frame's copy shared out by rows (the drawing threads' splitter) keeps the same frame as
// the copy on the calling thread: rows of a padded pitch, bands taken in any order.
TEST_F(WindowTest, AFrameCopiedByBandsOfRowsIsTheFrameCopiedWhole) {
    HWND h = CreateMain();
    // The source rows are 212 pixels apart but 203 wide, so a copy that ignores the pitch drifts
    // by 9 pixels a row.
    constexpr int kW = 203, kH = 171, kPitch = 212 * 4;
    std::vector<std::uint32_t> frame(static_cast<size_t>(kPitch / 4) * kH);
    std::uint32_t v = 12345;
    for (std::uint32_t& p : frame) {
        // Pseudo-random pixels make a swapped, shifted or missing row show up in the comparison.
        v = v * 1103515245u + 12345u;
        p = v;
    }
    auto kept = [&] {
        EXPECT_TRUE(mirabu::PresentFrame(h, frame.data(), kW, kH, kPitch, false));
        std::vector<std::uint32_t> px;
        int w = 0, hgt = 0;
        EXPECT_TRUE(mirabu::GetLastFrame(h, &px, &w, &hgt));
        EXPECT_EQ(w, kW);
        EXPECT_EQ(hgt, kH);
        return px;
    };
    const std::vector<std::uint32_t> whole = kept();
    ASSERT_EQ(whole.size(), size_t{kW} * kH);
    // Column 1 of row 1 is index 204 in the tightly packed copy and 213 in the padded source; the
    // top byte is cleared on the way.
    EXPECT_EQ(whole[kW + 1], frame[kPitch / 4 + 1] & 0x00FFFFFFu);
    // Seven bands, the last first.
    mirabu::SetFrameRowSplitter(
        [](long top, long bottom, long, const std::function<void(long, long)>& rows) {
            for (long b = 6; b >= 0; --b) {
                // Each band ends where the next one begins, so rounding leaves no gap or overlap:
                // for 171 rows from 0, band 5 is 122 to 146 and band 6 is 146 to 171.
                rows(top + (bottom - top) * b / 7, top + (bottom - top) * (b + 1) / 7);
            }
        });
    std::fill(frame.begin(), frame.end(), 0u); // nothing of the first frame may stay
    const std::vector<std::uint32_t> black = kept();
    for (std::uint32_t& p : frame) {
        v = v * 1103515245u + 12345u;
        p = v;
    }
    const std::vector<std::uint32_t> banded = kept();
    // The splitter stays set until replaced, so it is removed before the reference copy of the
    // same pixels is made on this thread.
    mirabu::SetFrameRowSplitter(nullptr);
    EXPECT_EQ(black, std::vector<std::uint32_t>(whole.size(), 0u));
    const std::vector<std::uint32_t> again = kept();
    EXPECT_EQ(banded, again);
}
