/*
 * Checks the window helpers against a headless window system with two made-up monitors, so that
 * positions come out the same on any machine. The fixture rebuilds that system for each test,
 * registers a plain window class and captures the log, which some tests search for "error". The
 * tests cover placing windows, the monitor list, packing version numbers, taking over a control's
 * window procedure, and dialog check boxes. For the take-over, a recording control and a recording
 * hook note what reaches them, and the test compares both records after each message.
 */
#include "common/utilitys/WindowUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/AppFolders.h"
#include "lib/app/SubClassDialogItem.h"
#include "platform/base/File.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WindowSystem.h"
#include "tests/lib/app/LogTestSupport.h"

using testsupport::CCapturedLog;
using testsupport::CTempFolder;

namespace {

class WindowUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the reset, so that a window system brought up afterwards finds the variable.
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        // The task bar at the top left: the work area does not start at (0, 0).
        mirabu::SetHeadlessDisplays({{{0, 0, 1280, 800}, {100, 40, 1280, 800}, 32},
                                     {{1280, 0, 2304, 768}, {1280, 0, 2304, 728}, 32}},
                                    false);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"WindowUtilTest";
        RegisterClassExW(&wc);
    }
    void TearDown() override { mirabu::ResetWindowSystem(); }

    static HWND Window(int x, int y, int w, int h, HWND owner = nullptr) {
        return CreateWindowExW(0, u"WindowUtilTest", u"", WS_POPUP, x, y, w, h, owner, nullptr,
                               nullptr, nullptr);
    }
    static RECT RectOf(HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }

    // A member of the fixture, so it spans the whole test body; a test that needs a fresh log
    // calls Clear first.
    CCapturedLog m_Log;
};

TEST_F(WindowUtilTest, PlacementKeepsToTheWorkAreaAndItsOrigin) {
    HWND window = Window(0, 0, 200, 100);
    CenterWindowInWorkArea(window, false);
    // The work area is 1180 by 760 from (100, 40), so a window of 200 by 100 belongs at (590,
    // 370). A helper that forgot the origin would give (490, 330).
    EXPECT_EQ(RectOf(window).left, 100 + (1180 - 200) / 2);
    EXPECT_EQ(RectOf(window).top, 40 + (760 - 100) / 2);

    // An area hanging off the right: the right edge stops on the bound (the work area of the
    // monitor nearest the area, or the virtual screen over both monitors).
    const struct {
        RECT area;
        bool virtualScreen;
        LONG right;
    } cases[] = {{{1100, 100, 1400, 400}, false, 1280}, {{2200, 100, 2500, 400}, true, 2304}};
    for (const auto& c : cases) {
        // Back to the origin with its size kept, so that the result of one case cannot pass for
        // that of the next.
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        PlaceWindowInRect(window, &c.area, c.virtualScreen);
        const RECT r = RectOf(window);
        // Centred in the first area the window would span 1150 to 1350 and is pushed back to end
        // at 1280; in the second it would span 2250 to 2450 and ends at 2304. Vertically both
        // areas leave room: 100 + (300 - 100) / 2 = 200.
        EXPECT_EQ(r.right, c.right) << c.virtualScreen;
        EXPECT_EQ(r.top, 200) << c.virtualScreen;
    }
    // Off the left of the virtual screen: the left edge stops on it.
    const RECT left{-300, 100, 0, 400};
    // Centred, the left edge would be at -250, which is outside the virtual screen that starts at
    // 0.
    PlaceWindowInRect(window, &left, true);
    EXPECT_EQ(RectOf(window).left, 0);

    HWND owner = Window(300, 200, 400, 300);
    HWND owned = Window(0, 0, 200, 100, owner);
    CenterWindowOnParent(owned, true);
    // The owner spans 300 to 700 and 200 to 500, so the centred window starts at 300 + 100 and 200
    // + 100.
    EXPECT_EQ(RectOf(owned).left, 400);
    EXPECT_EQ(RectOf(owned).top, 300);

    RECT client{};
    // The client area in screen coordinates must agree with what ClientToScreen and GetClientRect
    // say separately about its origin and its size.
    GetClientRectOnScreen(owned, &client);
    POINT origin{0, 0};
    ClientToScreen(owned, &origin);
    EXPECT_EQ(client.left, origin.x);
    EXPECT_EQ(client.top, origin.y);
    RECT size{};
    GetClientRect(owned, &size);
    EXPECT_EQ(client.right - client.left, size.right);
    EXPECT_EQ(client.bottom - client.top, size.bottom);
}

TEST_F(WindowUtilTest, MonitorListAnswersOnlyForItsSlots) {
    CMonitorList monitors;
    ASSERT_EQ(monitors.Enumerate(), S_OK);
    ASSERT_EQ(monitors.GetCount(), 2u);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_EQ(monitors.GetMonitorInfo(1, &info), S_OK);
    EXPECT_EQ(info.rcWork.right, 2304);
    EXPECT_FALSE(m_Log.Contains(u"error"));
    // Zeroed again so that the 0 expected below proves the refused call wrote nothing; the size
    // field has to be filled in anew after that.
    info = MONITORINFO{};
    info.cbSize = sizeof(info);
    // With two monitors the valid slots are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(monitors.GetMonitorInfo(2, &info), E_INVALIDARG);
    EXPECT_EQ(info.rcWork.right, 0);
    EXPECT_TRUE(m_Log.Contains(u"error"));
}

// The first number goes into the highest byte, so "1, 2, 3, 4" becomes 0x01020304. Too few or too
// many numbers, a number above 255 or dots in place of commas give 0xFFFFFFFF; spaces after the
// commas may be missing.
TEST_F(WindowUtilTest, FileVersionIsFourNumbersOfOneByte) {
    const struct {
        const char16_t* text;
        DWORD version;
    } cases[] = {{u"1, 2, 3, 4", 0x01020304u},    {u"255,0,0,7", 0xFF000007u},
                 {u"1, 2, 3", 0xFFFFFFFFu},       {u"1, 2, 3, 256", 0xFFFFFFFFu},
                 {u"1, 2, 3, 4, 5", 0xFFFFFFFFu}, {u"1.2.3.4", 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        EXPECT_EQ(PackFileVersion(c.text), c.version) << mirabu::Utf16ToUtf8(c.text);
    }
    CTempFolder folder;
    const std::u16string file = folder.Wide("program");
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(file, "x"));
    // A file that exists but holds no version, here the single byte "x", counts as 1, 0, 0, 0,
    // while a missing file gives the failure value.
    EXPECT_EQ(GetFileVersionNumber(file.c_str()), 0x01000000u);
    EXPECT_EQ(GetFileVersionNumber(folder.Wide("missing").c_str()), 0xFFFFFFFFu);
    // Emptied so that the error found below can come only from the null path.
    m_Log.Clear();
    EXPECT_EQ(GetFileVersionNumber(nullptr), 0xFFFFFFFFu);
    EXPECT_TRUE(m_Log.Contains(u"error"));
}

// The control: records what reaches its own procedure, with its user data at that moment.
struct SSeen {
    UINT message;
    LONG_PTR userData;
    // True if the window still had ControlProc installed while the message was handled, that is,
    // if the hook had stepped aside for the call.
    bool ownProcedure;
};
// Global because a window procedure has no other place for the test to read from; the test clears
// it before each step it examines.
std::vector<SSeen> s_Seen;

LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto installed = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    s_Seen.push_back({message, GetWindowLongPtrW(hwnd, GWLP_USERDATA), installed == &ControlProc});
    if (message == WM_USER) {
        // The hook has to notice this change when it takes the control over again; the WM_DESTROY
        // step looks for 99 in place of the first value, 1234.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 99); // the control changes its own data
        return 5;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Returning true ends the message with *result as its answer, and returning false passes it on to
// the control. WM_DESTROY is claimed too, to show that the control receives it all the same.
class CKeyHook : public CSubClassDialogItem {
public:
    std::vector<UINT> seen;

protected:
    bool WindowProc(HWND, UINT message, WPARAM, LPARAM, LRESULT* result) override {
        seen.push_back(message);
        if (message == WM_KEYDOWN || message == WM_DESTROY) {
            *result = 7;
            return true;
        }
        return false;
    }
};

bool Saw(UINT message) {
    for (const SSeen& s : s_Seen) {
        if (s.message == message) {
            return true;
        }
    }
    return false;
}

TEST_F(WindowUtilTest, SubclassedControlPassesOnWhatItsHookLeaves) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ControlProc;
    wc.lpszClassName = u"SubclassedControl";
    RegisterClassExW(&wc);
    HWND control = CreateWindowExW(0, u"SubclassedControl", u"", WS_POPUP, 0, 0, 50, 20, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    SetWindowLongPtrW(control, GWLP_USERDATA, 1234);

    CKeyHook hook;
    // The hook keeps its own address in the control's user data from here on, so it must outlive
    // the window or be released first.
    ASSERT_TRUE(hook.Subclass(control));
    // Drops what the control received while it was created and taken over.
    s_Seen.clear();
    // The 7 is the hook's answer; the control must not have seen the key.
    EXPECT_EQ(SendMessageW(control, WM_KEYDOWN, 'A', 0), 7);
    EXPECT_FALSE(Saw(WM_KEYDOWN));

    // Passed on: the control runs with its own procedure and data, then is taken over again.
    SendMessageW(control, WM_CHAR, 'a', 0);
    ASSERT_EQ(s_Seen.size(), 1u);
    EXPECT_EQ(s_Seen[0].userData, 1234);
    EXPECT_TRUE(s_Seen[0].ownProcedure);
    EXPECT_EQ(GetWindowLongPtrW(control, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&hook));
    EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC)), &ControlProc);

    // What the control sets for itself meanwhile is kept for it.
    EXPECT_EQ(SendMessageW(control, WM_USER, 0, 0), 5);

    // WM_DESTROY: the hook hears it, the control gets it with its own procedure and data.
    s_Seen.clear();
    hook.seen.clear();
    DestroyWindow(control);
    // Exactly one message: the hook lets go during WM_DESTROY, and whatever follows goes straight
    // to the control.
    EXPECT_EQ(hook.seen, std::vector<UINT>{WM_DESTROY});
    ASSERT_TRUE(Saw(WM_DESTROY));
    for (const SSeen& s : s_Seen) {
        EXPECT_EQ(s.userData, 99) << s.message;
        EXPECT_TRUE(s.ownProcedure) << s.message;
    }
    EXPECT_EQ(hook.GetWindow(), nullptr);
}

TEST_F(WindowUtilTest, CheckBoxesAreSetAndReadBack) {
    mirabu::dialog::SDialogTemplate t;
    t.id = 100;
    t.cx = 120;
    t.cy = 60;
    mirabu::dialog::SDialogItem box;
    box.id = 30;
    box.className = u"BUTTON";
    box.text = u"確認";
    box.style = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
    box.cx = 80;
    box.cy = 10;
    t.items = {box};
    HWND dialog = mirabu::dialog::CreateDialogTemplate(
        t, nullptr,
        [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
            // TRUE for WM_INITDIALOG leaves the initial focus to the dialog system; FALSE marks
            // the other messages as not handled.
            return message == WM_INITDIALOG ? TRUE : FALSE;
        },
        0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsDlgItemChecked(dialog, 30));
    SetDlgItemCheck(dialog, 30, true);
    EXPECT_TRUE(IsDlgItemChecked(dialog, 30));
    // Asks the system's own function as well, so that the setter and the getter under test cannot
    // merely agree with each other.
    EXPECT_EQ(IsDlgButtonChecked(dialog, 30), static_cast<UINT>(BST_CHECKED));
    SetDlgItemCheck(dialog, 30, false);
    EXPECT_FALSE(IsDlgItemChecked(dialog, 30));
    DestroyWindow(dialog);
}

} // namespace
