/*
 * Checks the dialog manager through the Win32 calls a program would make: modal results, keyboard
 * navigation, subclassing, item helpers, edit boxes, timers and owners. Modal tests register a
 * template, install a driver or queue answers, and then call DialogBoxParamW, which blocks until
 * something ends the dialog. The driver is called while the dialog waits; true means it has acted,
 * false leaves the dialog to its unattended answer. Modeless tests create the dialog directly and
 * send it messages. Records of finished dialogs tell who answered and how.
 */
#include "DialogTestUtil.h"

#include "platform/base/Clock.h"

#include <string>
#include <vector>

using namespace dtest;
using mirabu::dialog::SDialogTemplate;

namespace {

constexpr int kCoreDlg = 4101;

// Builds an edit box and three buttons, with the button whose id is given as the default. Item
// order is also Tab order: 100, IDOK, IDCANCEL, 3. The edit box comes first and so has the focus
// at the start, which the key and text tests rely on.
SDialogTemplate ButtonsDialog(int defaultId) {
    auto style = [&](int id) {
        return WS_TABSTOP | (id == defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    };
    return Template(kCoreDlg, u"ボタン", 200, 80,
                    {Item(100, u"EDIT", u"", WS_TABSTOP | WS_BORDER, 10, 10, 100, 14),
                     Item(IDOK, u"BUTTON", u"OK", style(IDOK), 10, 50, 50, 14),
                     Item(IDCANCEL, u"BUTTON", u"キャンセル", style(IDCANCEL), 70, 50, 50, 14),
                     Item(3, u"BUTTON", u"適用(&A)", style(3), 130, 50, 50, 14)});
}

struct SInitSeen {
    LPARAM param = 0;
    LONG_PTR user = 0;
};

// Copies the creation parameter to DWLP_USER, where the driver can read it later. It never ends
// the dialog, so a test using it needs another way out.
INT_PTR CALLBACK InitProc(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        return TRUE;
    }
    return FALSE;
}

} // namespace

TEST_F(CDialogFixture, ModalDialogReturnsWhatEndDialogWasGiven) {
    mirabu::dialog::RegisterDialogTemplate(ButtonsDialog(IDOK));
    SInitSeen seen;
    mirabu::dialog::SetDialogDriver([&](HWND dlg) {
        seen.user = GetWindowLongPtrW(dlg, DWLP_USER);
        // 4242 is no button's id, so getting it back shows that the result is passed through
        // unchanged.
        EndDialog(dlg, 4242);
        return true;
    });
    INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kCoreDlg), nullptr, InitProc, 77);
    EXPECT_EQ(r, 4242);
    EXPECT_EQ(seen.user, 77); // WM_INITDIALOG's lParam kept in DWLP_USER

    // Taking the records also empties the log, which is why the next take again finds just one.
    auto recs = mirabu::dialog::TakeDialogRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].templateId, kCoreDlg);
    EXPECT_EQ(recs[0].caption, u"ボタン");
    EXPECT_TRUE(recs[0].modal);
    EXPECT_EQ(recs[0].result, 4242);
    EXPECT_EQ(recs[0].answeredBy, u"driver");
    EXPECT_TRUE(recs[0].shown);

    // Ended while it starts: never visible.
    auto endAtOnce = [](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            EndDialog(dlg, 7);
            return TRUE;
        }
        return FALSE;
    };
    // The driver is still installed, but the dialog ends inside WM_INITDIALOG, so the result is 7
    // and not the driver's 4242.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kCoreDlg), nullptr, endAtOnce, 0), 7);
    recs = mirabu::dialog::TakeDialogRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_FALSE(recs[0].shown);

    // An unknown template fails as the platform does.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9999), nullptr, InitProc, 0), -1);
}

TEST_F(CDialogFixture, KeysEndTheDialogWithTheButtonTheyStandFor) {
    // A case gives the default button, the keys pressed in order and the result expected. In the
    // last one the focus goes from the edit box to OK and then to Cancel, so Enter gives IDCANCEL
    // although OK is the default.
    struct SCase {
        int defaultId;
        std::vector<int> keys; // Tab moves the focus first
        INT_PTR expected;
    } cases[] = {
        {IDOK, {VK_ESCAPE}, IDCANCEL},
        {IDOK, {VK_RETURN}, IDOK},                     // focus in the edit box: the default button
        {3, {VK_RETURN}, 3},                           // another default button
        {IDOK, {VK_TAB, VK_TAB, VK_RETURN}, IDCANCEL}, // a focused push button answers Enter
    };
    for (const auto& c : cases) {
        mirabu::dialog::RegisterDialogTemplate(ButtonsDialog(c.defaultId));
        size_t next = 0;
        // Sends one key per wait, so that a key has been handled before the next is sent. When the
        // keys run out, false hands the dialog to its unattended answer.
        mirabu::dialog::SetDialogDriver([&](HWND) {
            if (next < c.keys.size()) {
                Key(c.keys[next++]);
                return true;
            }
            return false;
        });
        INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kCoreDlg), nullptr, EndOnCommand, 0);
        EXPECT_EQ(r, c.expected) << "default " << c.defaultId << ", keys " << c.keys.size();
        // Shows that the dialog did not end before the last key was used.
        EXPECT_EQ(next, c.keys.size());
    }
}

TEST_F(CDialogFixture, TabSkipsWhatCannotTakeFocusAndArrowsWalkARadioGroup) {
    auto t = Template(
        kCoreDlg, u"", 200, 120,
        {Item(10, u"EDIT", u"", WS_TABSTOP, 5, 5, 80, 12),
         Item(11, u"STATIC", u"ラベル", 0, 5, 20, 80, 12),
         Item(12, u"BUTTON", u"無効", WS_TABSTOP | WS_DISABLED, 5, 35, 50, 14),
         Item(20, u"BUTTON", u"A", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 5, 55, 50, 10),
         Item(21, u"BUTTON", u"B", BS_AUTORADIOBUTTON, 5, 67, 50, 10),
         Item(22, u"BUTTON", u"C", BS_AUTORADIOBUTTON, 5, 79, 50, 10),
         Item(30, u"BUTTON", u"確認", WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 5, 95, 80, 10)});
    HWND dlg = mirabu::dialog::CreateDialogTemplate(t, nullptr, EndOnCommand, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10));

    // From 10, Tab passes 11, which has no WS_TABSTOP, and 12, which is disabled, and stops at 20.
    EXPECT_TRUE(DialogKey(dlg, VK_TAB));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 20)); // the static and the disabled button skipped
    // An arrow key moves the focus and checks the auto radio button it reaches, clearing the one
    // left behind.
    EXPECT_TRUE(DialogKey(dlg, VK_DOWN));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 21));
    EXPECT_EQ(IsDlgButtonChecked(dlg, 21), BST_CHECKED);
    // Goes 21, 22, 20. The group starts at 20 and ends before 30, the next item with WS_GROUP, so
    // the walk turns back there.
    EXPECT_TRUE(DialogKey(dlg, VK_DOWN));
    EXPECT_TRUE(DialogKey(dlg, VK_DOWN)); // wraps inside the group
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 20));
    EXPECT_EQ(IsDlgButtonChecked(dlg, 20), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 21), BST_UNCHECKED);
    // 21 and 22 have no WS_TABSTOP, so Tab leaves the whole group in one step.
    EXPECT_TRUE(DialogKey(dlg, VK_TAB));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 30));
    EXPECT_TRUE(DialogKey(dlg, VK_TAB)); // and round to the start
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10));

    // The tab order follows the current state: once enabled, 12 is the next stop after 10.
    EnableWindow(GetDlgItem(dlg, 12), TRUE);
    EXPECT_TRUE(DialogKey(dlg, VK_TAB));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 12));

    // Messages for other windows are not the dialog's.
    MSG other{};
    other.hwnd = nullptr;
    other.message = WM_KEYDOWN;
    // FALSE tells a message loop that it still has to dispatch the message itself.
    EXPECT_FALSE(IsDialogMessageW(dlg, &other));
    DestroyWindow(dlg);
}

namespace {

// Shared by the subclass and the dialog procedure, so that one list shows the order in which they
// ran. It must point at a live vector while the dialog exists.
std::vector<std::string>* g_trace = nullptr;
// The button's own procedure, as returned by SetWindowLongPtrW. SubclassProc forwards to it, so it
// has to be set before the next message arrives.
WNDPROC g_original = nullptr;

// Logs BM_CLICK and passes it on, but answers BM_SETCHECK itself, so the button never learns of
// it. Other messages go through untouched.
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == BM_CLICK) {
        g_trace->push_back("subclass BM_CLICK");
    }
    if (msg == BM_SETCHECK) {
        g_trace->push_back("subclass swallows BM_SETCHECK");
        return 0;
    }
    return CallWindowProcW(g_original, hwnd, msg, wParam, lParam);
}

// Logs button clicks by control id. The last line gives TRUE for WM_INITDIALOG and FALSE for
// messages it leaves alone.
INT_PTR CALLBACK TraceCommands(HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        g_trace->push_back("dialog BN_CLICKED " + std::to_string(LOWORD(wParam)));
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

} // namespace

TEST_F(CDialogFixture, SubclassedControlSeesMessagesBeforeItsOwnProcedure) {
    std::vector<std::string> trace;
    g_trace = &trace;
    auto t = Template(kCoreDlg, u"", 100, 50,
                      {Item(40, u"BUTTON", u"確認", WS_TABSTOP | BS_AUTOCHECKBOX, 5, 5, 80, 10)});
    HWND dlg = mirabu::dialog::CreateDialogTemplate(t, nullptr, TraceCommands, 0);
    HWND box = GetDlgItem(dlg, 40);
    g_original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
    ASSERT_NE(g_original, nullptr);
    SetWindowLongPtrW(box, GWLP_USERDATA, 1234); // the control's user data is the program's

    // The subclass logs first and then forwards; the button toggles its check and notifies the
    // dialog. No BM_SETCHECK entry appears, so the toggle does not pass through the subclass as a
    // message.
    SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"subclass BM_CLICK", "dialog BN_CLICKED 40"}));
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED); // the original still ran

    trace.clear();
    // CheckDlgButton works by sending BM_SETCHECK, which the subclass swallows, so the box stays
    // checked.
    CheckDlgButton(dlg, 40, BST_UNCHECKED);
    EXPECT_EQ(trace, (std::vector<std::string>{"subclass swallows BM_SETCHECK"}));
    EXPECT_EQ(IsDlgButtonChecked(dlg, 40), BST_CHECKED);
    EXPECT_EQ(GetWindowLongPtrW(box, GWLP_USERDATA), 1234);

    // The original procedure goes back before the window is destroyed, and the trace pointer is
    // cleared last, as the dialog procedure may use it until then.
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original));
    DestroyWindow(dlg);
    g_trace = nullptr;
}

TEST_F(CDialogFixture, DialogItemHelpersReadAndWriteControls) {
    auto t = Template(kCoreDlg, u"", 200, 100,
                      {Item(50, u"EDIT", u"最初", WS_TABSTOP, 5, 5, 80, 12),
                       Item(60, u"BUTTON", u"1", WS_GROUP | BS_AUTORADIOBUTTON, 5, 20, 40, 10),
                       Item(61, u"BUTTON", u"2", BS_AUTORADIOBUTTON, 5, 32, 40, 10),
                       Item(62, u"BUTTON", u"3", BS_AUTORADIOBUTTON, 5, 44, 40, 10),
                       Item(70, u"BUTTON", u"確認", WS_GROUP | BS_AUTOCHECKBOX, 5, 60, 80, 10)});
    HWND dlg = mirabu::dialog::CreateDialogTemplate(t, nullptr, EndOnCommand, 0);
    ASSERT_NE(dlg, nullptr);

    WCHAR buf[16];
    EXPECT_EQ(GetDlgItemTextW(dlg, 50, buf, 16), 2u);
    EXPECT_EQ(std::u16string(buf), u"最初");
    // A buffer of 2 holds one character and the terminating null, so the count is 1.
    EXPECT_EQ(GetDlgItemTextW(dlg, 50, buf, 2), 1u); // cut to the buffer
    EXPECT_EQ(std::u16string(buf), u"最");

    // Text to parse, with the value and success flag expected. Spaces around a number are
    // accepted, but trailing letters, empty text and a minus sign in unsigned mode fail with 0.
    // The limits are those of 32 bits: 4294967295 fits unsigned and one more does not, and
    // 2147483648 is one above the largest signed value.
    struct SIntCase {
        const char16_t* text;
        BOOL isSigned;
        UINT value;
        BOOL ok;
    } ints[] = {
        {u"123", FALSE, 123, TRUE},
        {u"-45", TRUE, static_cast<UINT>(-45), TRUE},
        {u"-45", FALSE, 0, FALSE},
        {u" 7 ", FALSE, 7, TRUE},
        {u"12a", TRUE, 0, FALSE},
        {u"", FALSE, 0, FALSE},
        {u"4294967295", FALSE, 4294967295u, TRUE},
        {u"4294967296", FALSE, 0, FALSE},
        {u"2147483648", TRUE, 0, FALSE},
    };
    for (const auto& c : ints) {
        SetDlgItemTextW(dlg, 50, c.text);
        // Starts at neither TRUE nor FALSE, so the check below also proves that the call wrote the
        // flag.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(dlg, 50, &ok, c.isSigned), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // The signed flag makes the same 32 bits come out as "-12" and not as a large positive number.
    SetDlgItemInt(dlg, 50, static_cast<UINT>(-12), TRUE);
    EXPECT_EQ(GetDlgItemTextW(dlg, 50, buf, 16), 3u);
    EXPECT_EQ(std::u16string(buf), u"-12");

    // Checks 61 and clears the others from 60 to 62.
    CheckRadioButton(dlg, 60, 62, 61);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 61), BST_CHECKED);
    SendDlgItemMessageW(dlg, 62, BM_CLICK, 0, 0); // an auto radio button clears its group
    EXPECT_EQ(IsDlgButtonChecked(dlg, 61), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 62), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 70), BST_UNCHECKED); // another group
    SendDlgItemMessageW(dlg, 70, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 70), BST_CHECKED);
    SendDlgItemMessageW(dlg, 70, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 70), BST_UNCHECKED);

    // For a missing control the length is 0 and the buffer becomes an empty string. It held "-12"
    // before, so the null at its start was written by this call.
    EXPECT_EQ(GetDlgItemTextW(dlg, 999, buf, 16), 0u);
    EXPECT_EQ(buf[0], 0);
    DestroyWindow(dlg);
}

TEST_F(CDialogFixture, EditBoxTypingSelectionAndReadOnly) {
    auto t = Template(
        kCoreDlg, u"", 200, 100,
        {Item(80, u"EDIT", u"abc", WS_TABSTOP, 5, 5, 80, 12),
         Item(81, u"EDIT", u"固定", ES_MULTILINE | ES_READONLY | WS_VSCROLL, 5, 20, 80, 40)});
    HWND dlg = mirabu::dialog::CreateDialogTemplate(t, nullptr, EndOnCommand, 0);
    HWND edit = GetDlgItem(dlg, 80);
    // Selects from 1 up to but not including 2, which is the "b" of "abc". The typed character
    // replaces it, and the caret then stands behind that character.
    SendMessageW(edit, EM_SETSEL, 1, 2);
    DWORD a = 0, b = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    SendMessageW(edit, WM_CHAR, u'漢', 1);
    WCHAR buf[32];
    GetWindowTextW(edit, buf, 32);
    EXPECT_EQ(std::u16string(buf), u"a漢c");
    // Backspace removes the typed character and leaves "ac" with the caret at 1. Nothing is
    // selected then, so EM_REPLACESEL inserts at the caret and gives "aXYc".
    SendMessageW(edit, WM_CHAR, 0x08, 1); // backspace
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"XY"));
    GetWindowTextW(edit, buf, 32);
    EXPECT_EQ(std::u16string(buf), u"aXYc");
    EXPECT_EQ(GetWindowTextLengthW(edit), 4);

    HWND ro = GetDlgItem(dlg, 81);
    // ES_READONLY stops typing, but not SetWindowTextW, which the program uses to fill the box.
    SendMessageW(ro, WM_CHAR, u'x', 1);
    GetWindowTextW(ro, buf, 32);
    EXPECT_EQ(std::u16string(buf), u"固定");
    SetWindowTextW(ro, u"一行目\r\n二行目\r\n三行目\r\n四行目\r\n五行目\r\n六行目\r\n七行目");
    // Six line breaks make seven lines. First visible lines count from 0, so one step down gives
    // 1.
    EXPECT_EQ(SendMessageW(ro, EM_GETLINECOUNT, 0, 0), 7);
    SendMessageW(ro, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(SendMessageW(ro, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    SendMessageW(ro, WM_VSCROLL, SB_BOTTOM, 0);
    const LRESULT last = SendMessageW(ro, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(last, 1);
    EXPECT_LT(last, 7); // the last page stays full
    DestroyWindow(dlg);
}

namespace {
// Claims to handle each command but never calls EndDialog, so no button can close the dialog.
INT_PTR CALLBACK Stubborn(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG || msg == WM_COMMAND; // ignores every button
}

INT_PTR CALLBACK TimerProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SetTimer(dlg, 7, 10, nullptr);
        return TRUE;
    }
    if (msg == WM_TIMER && wParam == 7) {
        // The timer would repeat, so it is stopped at its first tick. The result 700 cannot be
        // mistaken for a button's id.
        KillTimer(dlg, 7);
        EndDialog(dlg, 700);
        return TRUE;
    }
    return FALSE;
}
} // namespace

TEST_F(CDialogFixture, HeadlessDialogNobodyAnswersEndsWithItsDefaultButton) {
    // Button 3 is the default, so the result cannot be confused with a fixed IDOK or IDCANCEL.
    mirabu::dialog::RegisterDialogTemplate(ButtonsDialog(3));
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kCoreDlg), nullptr, EndOnCommand, 0), 3);
    // A procedure that ignores its buttons still ends, with IDCANCEL.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kCoreDlg), nullptr, Stubborn, 0), IDCANCEL);
    auto recs = mirabu::dialog::TakeDialogRecords();
    ASSERT_EQ(recs.size(), 2u);
    // Records stand in the order the dialogs ended, and they tell an answer by the default button
    // from an end that had to be forced.
    EXPECT_EQ(recs[0].answeredBy, u"default");
    EXPECT_EQ(recs[1].answeredBy, u"forced");
}

TEST_F(CDialogFixture, ATextAnswerTypesIntoTheFocusedControlAndWaitsForTheNext) {
    // Cancel is the default here, so a result of IDOK must come from the queued answer.
    mirabu::dialog::RegisterDialogTemplate(ButtonsDialog(IDCANCEL));
    // OK keeps what the edit box holds.
    auto keepOnOk = [](HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            // The parameter is the address of the test's string, kept in DWLP_USER until OK is
            // pressed. That string has to outlive the dialog.
            SetWindowLongPtrW(dlg, DWLP_USER, lParam);
            return TRUE;
        }
        if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
            WCHAR text[32] = {};
            GetDlgItemTextW(dlg, 100, text, 32);
            *reinterpret_cast<std::u16string*>(GetWindowLongPtrW(dlg, DWLP_USER)) = text;
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return FALSE;
    };
    std::u16string kept;
    // All that follows the first space is typed, including the " ok" at its end, which does not
    // press the button. The dialog stays open until the second answer does. Both are queued
    // beforehand because DialogBoxParamW blocks.
    mirabu::dialog::PushAnswer(u"text 海へ ok");
    mirabu::dialog::PushAnswer(u"ok");
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kCoreDlg), nullptr, keepOnOk,
                              reinterpret_cast<LPARAM>(&kept)),
              IDOK);
    EXPECT_EQ(kept, u"海へ ok");
}

TEST_F(CDialogFixture, TimersReachTheDialogDuringItsModalLoop) {
    // The timer's time passes only when the driver says so: the driver is asked before it is due.
    mirabu::VirtualClock clock(5000);
    mirabu::ScopedClock use(clock);
    mirabu::dialog::RegisterDialogTemplate(ButtonsDialog(IDOK));
    int asked = 0;
    mirabu::dialog::SetDialogDriver([&](HWND) {
        ++asked;
        clock.Advance(5); // nothing to answer: let time pass towards the timer
        // True although nothing was answered: false would let the unattended answer end the dialog
        // before the timer is due.
        return true;
    });
    // The timer is set at 5000 and due at 5010. The driver moves the clock to 5005 and then to
    // 5010, and the timer's message ends the dialog before a third call.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kCoreDlg), nullptr, TimerProc, 0), 700);
    EXPECT_EQ(asked, 2); // at 0 and 5 ms; the timer ends the dialog at 10 ms
}

TEST_F(CDialogFixture, ModalDialogDisablesItsOwnerWhileOpen) {
    mirabu::dialog::RegisterDialogTemplate(ButtonsDialog(IDOK));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"OwnerTest";
    RegisterClassExW(&wc);
    HWND owner = CreateWindowExW(0, u"OwnerTest", u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 800, 600, nullptr, nullptr, nullptr, nullptr);
    // Starts as TRUE, so the FALSE expected later must have been read by the driver.
    BOOL enabledInside = TRUE;
    HWND ownerSeen = nullptr;
    mirabu::dialog::SetDialogDriver([&](HWND dlg) {
        // Has to be read while the dialog is open, since the owner is enabled again by the time
        // DialogBoxParamW returns.
        enabledInside = IsWindowEnabled(owner);
        ownerSeen = GetWindow(dlg, GW_OWNER);
        EndDialog(dlg, IDOK);
        return true;
    });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kCoreDlg), owner, EndOnCommand, 0), IDOK);
    EXPECT_FALSE(enabledInside);
    EXPECT_EQ(ownerSeen, owner);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(mirabu::dialog::TakeDialogRecords().at(0).owner, owner);
    DestroyWindow(owner);
}
