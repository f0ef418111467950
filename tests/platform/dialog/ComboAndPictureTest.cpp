/*
 * Drives a drop-down list and a bitmap static inside small dialogs built from in-memory templates,
 * using Win32 messages and injected mouse input. The combo's WM_COMMAND codes reach the dialog
 * procedure, which stores them through a shared pointer to the running test's vector, so a test
 * can tell a user's choice from one made by message. Injected clicks take effect once the message
 * queue is pumped. The picture test makes its own PNG by rendering one dialog, then compares
 * pixels after a second dialog has shown that file.
 */
#include "DialogTestUtil.h"

#include "platform/base/Text.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace dtest;

namespace {

constexpr int kDlg = 611;
constexpr int kCombo = 100;

// Points at the running test's local vector. Owner writes through it without a null check, so a
// test with a combo sets it before creating the dialog.
std::vector<WORD>* g_notes = nullptr;

INT_PTR CALLBACK Owner(HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        return TRUE;
    }
    // LOWORD is the control's id and HIWORD its notification code. Codes of all kinds are stored,
    // such as focus or drop-down ones, so counting choices needs Changes.
    if (msg == WM_COMMAND && LOWORD(wParam) == kCombo) {
        g_notes->push_back(HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Empties the queue and returns without blocking. Messages go straight to their windows, with no
// IsDialogMessageW step, so dialog keys are not handled here.
void Pump() {
    MSG m{};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&m);
    }
}

// Takes a point in the control's client area. Injected events use coordinates of the root window's
// client area, so the point goes to screen space and the root's origin is then subtracted: a
// control at 20,30 clicked at 5,5 gives 25,35.
void Click(HWND control, int x, int y) {
    POINT p{x, y};
    ClientToScreen(control, &p);
    POINT origin{0, 0};
    ClientToScreen(GetAncestor(control, GA_ROOT), &origin);
    for (auto kind : {mirabu::EInputKind::MouseMove, mirabu::EInputKind::MouseDown,
                      mirabu::EInputKind::MouseUp}) {
        mirabu::SInputEvent e;
        e.kind = kind;
        e.x = p.x - origin.x;
        e.y = p.y - origin.y;
        mirabu::InjectInput(e);
        // Pumped after each event, so the press has been handled before the release is injected.
        Pump();
    }
}

// Gives the zero-based index, or CB_ERR (-1) when nothing is selected.
int Selected(HWND combo) {
    return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

int Changes(const std::vector<WORD>& notes) {
    int n = 0;
    for (WORD w : notes) {
        n += w == CBN_SELCHANGE ? 1 : 0;
    }
    return n;
}

} // namespace

TEST_F(CDialogFixture, DropDownListHoldsEntriesWithData) {
    std::vector<WORD> notes;
    g_notes = &notes;
    HWND dlg = mirabu::dialog::CreateDialogTemplate(
        Template(kDlg, u"combo", 160, 120,
                 {Item(kCombo, WC_COMBOBOXW, u"", WS_TABSTOP | CBS_DROPDOWNLIST, 10, 10, 100, 80)}),
        nullptr, Owner, 0);
    ASSERT_NE(dlg, nullptr);
    HWND combo = GetDlgItem(dlg, kCombo);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(Selected(combo), CB_ERR);
    // CB_ADDSTRING returns the new entry's index. The style has no CBS_SORT, so entries keep the
    // order of insertion: 0, 1, 2.
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"なし")), 0);
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Constant X")), 1);
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Constant Y")), 2);
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMDATA, 2, 0x16), TRUE);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 0x16);
    // Entry 1 was never given data and reads as 0, while index 3, one past the last entry, is an
    // error for both reading and writing.
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 1, 0), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 3, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMDATA, 3, 1), CB_ERR);
    WCHAR text[32] = {};
    // The returned length leaves out the terminating null: "Constant X" is 10 characters.
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 10);
    EXPECT_EQ(std::u16string(text), u"Constant X");
    // A selection by message is no user's choice; a bad index clears it.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(Selected(combo), 1);
    // Index 5 is beyond the last entry, 2. The call reports CB_ERR and also drops the earlier
    // selection of entry 1.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(Selected(combo), CB_ERR);
    EXPECT_EQ(Changes(notes), 0);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(Selected(combo), CB_ERR);
    DestroyWindow(dlg);
}

TEST_F(CDialogFixture, DropDownListReportsTheUsersChoice) {
    std::vector<WORD> notes;
    g_notes = &notes;
    HWND dlg = mirabu::dialog::CreateDialogTemplate(
        Template(kDlg, u"combo", 160, 120,
                 {Item(kCombo, WC_COMBOBOXW, u"", WS_TABSTOP | CBS_DROPDOWNLIST, 10, 10, 100, 80)}),
        nullptr, Owner, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    HWND combo = GetDlgItem(dlg, kCombo);
    for (const char16_t* s : {u"a", u"b", u"c"}) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    // Closed, the window is the box only; the template's height bounds the list.
    RECT closed{};
    GetClientRect(combo, &closed);
    EXPECT_LT(closed.bottom, 40);

    // Arrow keys choose; at the ends nothing changes and nothing is reported.
    SetFocus(combo);
    // Cleared after SetFocus, so that the counts below start with the keys.
    notes.clear();
    // From entry 0 the three presses give 1, 2 and 2 again, hence two reports. Home then goes back
    // to 0 and brings the uncleared count to 3.
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Selected(combo), 2);
    EXPECT_EQ(Changes(notes), 2);
    SendMessageW(combo, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(Selected(combo), 0);
    EXPECT_EQ(Changes(notes), 3);

    // A click opens the list, a click on a row takes it and closes the list.
    notes.clear();
    Click(combo, 5, 5);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    RECT dropped{};
    GetClientRect(combo, &dropped);
    EXPECT_GT(dropped.bottom, closed.bottom);
    EXPECT_EQ(Changes(notes), 0);
    // An eighth of the list's height is less than one of its three rows, so this falls in the
    // first. With a closed height of 20 and an open one of 70 it is 20 + 2 + 6 = 28.
    const int rowY = closed.bottom + 2 + (dropped.bottom - closed.bottom) / 8;
    Click(combo, 5, rowY);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    EXPECT_EQ(Selected(combo), 0); // the first row again: no change
    EXPECT_EQ(Changes(notes), 0);
    Click(combo, 5, 5);
    RECT list{};
    GetClientRect(combo, &list);
    // The 2 pixels taken off are the list's share that belongs to no row. With heights of 20 and
    // 70 a row is 48 / 3 = 16, and the click below lands at 20 + 1 + 32 + 8 = 61, the middle of
    // the third row.
    const int rowHeight = (list.bottom - closed.bottom - 2) / 3;
    Click(combo, 5, closed.bottom + 1 + rowHeight * 2 + rowHeight / 2);
    EXPECT_EQ(Selected(combo), 2);
    EXPECT_EQ(Changes(notes), 1);
    GetClientRect(combo, &list);
    EXPECT_EQ(list.bottom, closed.bottom);
    // A disabled list takes no clicks.
    EnableWindow(combo, FALSE);
    notes.clear();
    Click(combo, 5, 5);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    DestroyWindow(dlg);
}

TEST_F(CDialogFixture, PictureStaticShowsAPngAtItsSize) {
    // A picture to show: one dialog written as PNG.
    HWND source = mirabu::dialog::CreateDialogTemplate(Template(kDlg, u"source", 60, 40, {}),
                                                       nullptr, Owner, 0);
    ASSERT_NE(source, nullptr);
    std::vector<std::uint32_t> sourcePixels;
    int sw = 0, sh = 0;
    // These pixels are the reference for the comparison at the end, so they are taken before the
    // source dialog is destroyed.
    ASSERT_TRUE(mirabu::dialog::RenderDialog(source, &sourcePixels, &sw, &sh));
    const std::string path = ::testing::TempDir() + "picture-static.png";
    ASSERT_TRUE(mirabu::dialog::WriteDialogPng(source, path));
    DestroyWindow(source);

    EXPECT_EQ(mirabu::dialog::LoadBitmapFromPng(u"/no/such/picture.png"), nullptr);
    HBITMAP picture = mirabu::dialog::LoadBitmapFromPng(mirabu::Utf8ToUtf16(path));
    ASSERT_NE(picture, nullptr);
    std::vector<WORD> notes;
    g_notes = &notes;
    HWND dlg = mirabu::dialog::CreateDialogTemplate(
        Template(kDlg, u"picture", 200, 150,
                 {Item(200, u"STATIC", u"", SS_BITMAP, 0, 0, 10, 10),
                  Item(201, u"STATIC", u"", SS_BITMAP, 150, 0, 10, 10)}),
        nullptr, Owner, 0);
    ASSERT_NE(dlg, nullptr);
    HWND shown = GetDlgItem(dlg, 200);
    // STM_SETIMAGE returns the image held before, and a new control has none. The template asks
    // for 10 by 10 units, yet the control then takes the bitmap's own size.
    EXPECT_EQ(SendMessageW(shown, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)),
              0);
    EXPECT_EQ(SendMessageW(shown, STM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(picture));
    RECT r{};
    GetClientRect(shown, &r);
    EXPECT_EQ(r.right, sw);
    EXPECT_EQ(r.bottom, sh);
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(mirabu::dialog::RenderDialog(dlg, &pixels, &w, &h));
    // The picture's pixels stand at the control's place.
    POINT at{0, 0};
    ClientToScreen(shown, &at);
    RECT frame{};
    GetWindowRect(dlg, &frame);
    // Measured from the window's outer corner, not its client area, because the rendered image
    // includes the frame.
    const int ox = at.x - frame.left;
    const int oy = at.y - frame.top;
    // These bounds keep the pixel indexes below inside the rendered image.
    ASSERT_LT(oy + sh / 2, h);
    ASSERT_LT(ox + sw - 1, w);
    // Samples the left, middle and right of the picture's middle row. The mask drops the top byte,
    // so just the three colour bytes are compared.
    for (int x : {0, sw / 2, sw - 1}) {
        EXPECT_EQ(pixels[static_cast<size_t>(oy + sh / 2) * w + ox + x] & 0xFFFFFF,
                  sourcePixels[static_cast<size_t>(sh / 2) * sw + x] & 0xFFFFFF)
            << x;
    }
    DestroyWindow(dlg);
    // The bitmap outlives the dialog that showed it, and its owner must delete it. A second delete
    // fails because the handle is no longer known.
    EXPECT_TRUE(mirabu::dialog::DeleteBitmap(picture));
    EXPECT_FALSE(mirabu::dialog::DeleteBitmap(picture));
}
