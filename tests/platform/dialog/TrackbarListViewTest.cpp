/*
 * Drives track bars, a list view, the colour chooser and some drawing calls headless, and checks
 * what they report and paint. In the two control tests Controls describes the dialog, Mouse
 * injects input and pumps it through, and TrackbarOwner, the dialog's procedure, writes what it is
 * told into the STrackbarSeen behind g_trackbarSeen. That pointer has to be set before the dialog
 * is created. The chooser test answers through a driver and then a pushed answer, and the last
 * test paints into a plain pixel buffer with no window at all.
 */
#include "DialogTestUtil.h"

#include "platform/dialog/DialogPaint.h"
#include "platform/gdi/WinGdi.h"

#include <string>
#include <vector>

using namespace dtest;

namespace {

constexpr int kTrackbarDlg = 610;
constexpr int kHorz = 100;
constexpr int kVert = 101;
constexpr int kList = 102;

struct STrackbarSeen {
    std::vector<std::pair<UINT, WORD>> scrolls; // message, code
    std::vector<UINT> notes;
    std::vector<int> subItems;                 // of NM_CLICK
    std::vector<std::pair<int, UINT>> changes; // LVN_ITEMCHANGED: item, new state
    // While set, TrackbarOwner paints the cells with subitem index 1 red. Indexes start at 0, so
    // this is the column next to the names.
    bool colourFirstColumn = false;
};
// Points at a local of the running test, and TrackbarOwner writes through it as messages arrive.
STrackbarSeen* g_trackbarSeen = nullptr;

INT_PTR CALLBACK TrackbarOwner(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_HSCROLL:
        case WM_VSCROLL:
            // The message is kept beside the code, so one list holds the order across both bars
            // and still tells horizontal from vertical.
            g_trackbarSeen->scrolls.emplace_back(msg, LOWORD(wParam));
            return TRUE;
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            // Notifications from other controls are left unhandled, so the lists hold only what
            // the list view sent.
            if (hdr->idFrom != kList) {
                return FALSE;
            }
            g_trackbarSeen->notes.push_back(hdr->code);
            if (hdr->code == NM_CLICK) {
                g_trackbarSeen->subItems.push_back(reinterpret_cast<NMITEMACTIVATE*>(lParam)->iSubItem);
            } else if (hdr->code == LVN_ITEMCHANGED) {
                auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
                g_trackbarSeen->changes.emplace_back(nm->iItem, nm->uNewState);
            } else if (hdr->code == NM_CUSTOMDRAW) {
                auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
                LRESULT answer = CDRF_DODEFAULT;
                // Custom drawing is opened up stage by stage: the answer to the paint stage asks
                // for the items, the answer to an item asks for its subitems. Leave out either and
                // the colouring branch below is not reached.
                if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
                    answer = CDRF_NOTIFYITEMDRAW;
                } else if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                    answer = CDRF_NOTIFYSUBITEMDRAW;
                } else if (cd->iSubItem == 1 && g_trackbarSeen->colourFirstColumn) {
                    cd->clrTextBk = RGB(255, 0, 0);
                    // The selected look would cover the cell's own background, so the state bit is
                    // dropped along with setting the colour.
                    cd->nmcd.uItemState &= ~CDIS_SELECTED;
                }
                // The TRUE returned from a dialog procedure only says that the message was
                // handled; the real answer to the notification goes through DWLP_MSGRESULT.
                SetWindowLongPtrW(dlg, DWLP_MSGRESULT, answer);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

mirabu::dialog::SDialogTemplate Controls() {
    return Template(
        kTrackbarDlg, u"controls", 220, 140,
        {Item(kHorz, TRACKBAR_CLASSW, u"", WS_TABSTOP, 10, 10, 100, 16),
         Item(kVert, TRACKBAR_CLASSW, u"", WS_TABSTOP | TBS_VERT, 120, 10, 20, 80),
         Item(kList, WC_LISTVIEWW, u"", WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, 10, 40, 100, 90)});
}

// Takes a point in the control's client area and goes through screen coordinates to the client
// area of the top-level window, which is what the injected event carries. If the control starts at
// 30, 50 there, the point 8, 5 becomes 38, 55. The queue is emptied before returning, so the
// effects can be checked right after the call.
void Mouse(mirabu::EInputKind kind, HWND control, int x, int y) {
    POINT p{x, y};
    ClientToScreen(control, &p);
    POINT origin{0, 0};
    ClientToScreen(GetAncestor(control, GA_ROOT), &origin);
    mirabu::SInputEvent e;
    e.kind = kind;
    e.x = p.x - origin.x;
    e.y = p.y - origin.y;
    mirabu::InjectInput(e);
    MSG m{};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&m);
    }
}

} // namespace

TEST_F(CDialogFixture, TrackBarsReportInThePlatformsOrder) {
    STrackbarSeen seen;
    g_trackbarSeen = &seen;
    HWND dlg = mirabu::dialog::CreateDialogTemplate(Controls(), nullptr, TrackbarOwner, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    HWND horz = GetDlgItem(dlg, kHorz);
    SendMessageW(horz, TBM_SETRANGEMAX, FALSE, 255);
    // One page is a fifth of the range, since 5 * 51 = 255.
    SendMessageW(horz, TBM_SETPAGESIZE, 0, 51);
    SendMessageW(horz, TBM_SETPOS, TRUE, 0);
    EXPECT_EQ(SendMessageW(horz, TBM_GETRANGEMAX, 0, 0), 255);
    // Out-of-range positions are held inside.
    SendMessageW(horz, TBM_SETPOS, TRUE, 999);
    EXPECT_EQ(SendMessageW(horz, TBM_GETPOS, 0, 0), 255);
    SendMessageW(horz, TBM_SETPOS, TRUE, 0);

    // Drag the thumb from the left end to the right end.
    RECT r{};
    GetClientRect(horz, &r);
    // At position 0 the thumb stands at the left end, so x = 8 lies on it and the press starts a
    // drag.
    Mouse(mirabu::EInputKind::MouseMove, horz, 8, r.bottom / 2);
    Mouse(mirabu::EInputKind::MouseDown, horz, 8, r.bottom / 2);
    Mouse(mirabu::EInputKind::MouseMove, horz, r.right / 2, r.bottom / 2);
    Mouse(mirabu::EInputKind::MouseMove, horz, r.right - 1, r.bottom / 2);
    Mouse(mirabu::EInputKind::MouseUp, horz, r.right - 1, r.bottom / 2);
    EXPECT_EQ(SendMessageW(horz, TBM_GETPOS, 0, 0), 255);
    // Two moves with the button down give the two TB_THUMBTRACK entries. The move before the press
    // and the press itself report nothing, and the release gives the last two.
    const std::vector<std::pair<UINT, WORD>> drag = {{WM_HSCROLL, TB_THUMBTRACK},
                                                     {WM_HSCROLL, TB_THUMBTRACK},
                                                     {WM_HSCROLL, TB_THUMBPOSITION},
                                                     {WM_HSCROLL, TB_ENDTRACK}};
    EXPECT_EQ(seen.scrolls, drag);

    // A click on the channel pages; keys step; each ends with TB_ENDTRACK.
    seen.scrolls.clear();
    Mouse(mirabu::EInputKind::MouseMove, horz, 10, r.bottom / 2);
    // Cleared again after the move, so that only the press and the release are compared.
    seen.scrolls.clear();
    Mouse(mirabu::EInputKind::MouseDown, horz, 10, r.bottom / 2);
    Mouse(mirabu::EInputKind::MouseUp, horz, 10, r.bottom / 2);
    // The thumb was at 255, so x = 10 hits the channel to its left and goes back one page: 255 -
    // 51 = 204, reported as TB_PAGEUP.
    EXPECT_EQ(SendMessageW(horz, TBM_GETPOS, 0, 0), 204);
    SetFocus(GetDlgItem(dlg, kVert));
    SendMessageW(GetDlgItem(dlg, kVert), WM_KEYDOWN, VK_DOWN, 0);
    // The key-down steps the bar from 0 to 1, and the key-up brings the TB_ENDTRACK.
    SendMessageW(GetDlgItem(dlg, kVert), WM_KEYUP, VK_DOWN, 0);
    const std::vector<std::pair<UINT, WORD>> steps = {{WM_HSCROLL, TB_PAGEUP},
                                                      {WM_HSCROLL, TB_ENDTRACK},
                                                      {WM_VSCROLL, TB_LINEDOWN},
                                                      {WM_VSCROLL, TB_ENDTRACK}};
    EXPECT_EQ(seen.scrolls, steps);
    EXPECT_EQ(SendMessageW(GetDlgItem(dlg, kVert), TBM_GETPOS, 0, 0), 1);
    DestroyWindow(dlg);
}

TEST_F(CDialogFixture, ListViewRowsHitTestsClicksAndCustomDrawnCells) {
    STrackbarSeen seen;
    g_trackbarSeen = &seen;
    HWND dlg = mirabu::dialog::CreateDialogTemplate(Controls(), nullptr, TrackbarOwner, 0);
    ShowWindow(dlg, SW_SHOW);
    HWND list = GetDlgItem(dlg, kList);
    // The first value is the mask of the bits to change, the second their new state. Full-row
    // selection is what lets the click on another column below select its row.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const int widths[] = {60, 30, 40};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW col{};
        col.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_FMT;
        col.cx = widths[i];
        col.fmt = i == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        col.pszText = const_cast<LPWSTR>(u"c");
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&col));
    }
    for (int row = 0; row < 3; ++row) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = const_cast<LPWSTR>(u"name");
        item.lParam = 10 + row;
        EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), row);
        // The same structure is reused for the third column. The second column gets no text, which
        // the pixel check at the end relies on.
        item.iSubItem = 2;
        item.pszText = const_cast<LPWSTR>(u"50.0%");
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }
    RECT cell{};
    // The rectangle carries the request in and the answer out: top holds the subitem index and
    // left the kind of rectangle wanted, while the row, 1, goes in wParam. The columns before it
    // take 60 + 30, so the cell runs from 90 to 90 + 40 = 130.
    cell.top = 2;
    cell.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(list, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell)));
    EXPECT_EQ(cell.left, 90);
    EXPECT_EQ(cell.right, 130);
    LVHITTESTINFO hit{};
    hit.pt = {cell.left + 2, cell.top + 2};
    // The message returns the row that was hit and writes the column into the structure.
    EXPECT_EQ(SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.iSubItem, 2);

    // A click on row 1's second column: selection first, then the click with its column.
    Mouse(mirabu::EInputKind::MouseMove, list, 70, cell.top + 2);
    Mouse(mirabu::EInputKind::MouseDown, list, 70, cell.top + 2);
    Mouse(mirabu::EInputKind::MouseUp, list, 70, cell.top + 2);
    ASSERT_EQ(seen.changes.size(), 1u);
    EXPECT_EQ(seen.changes[0].first, 1);
    EXPECT_TRUE(seen.changes[0].second & LVIS_SELECTED);
    EXPECT_EQ(seen.subItems, std::vector<int>{1});
    // Starting from -1 makes the search include the first row.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);

    // A cell whose selected look is dropped shows the colour the owner gave it.
    seen.colourFirstColumn = true;
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(mirabu::dialog::RenderDialog(dlg, &px, &w, &h));
    // x = 75 lies in the second column and x = 15 in the name column, both on the selected row 1.
    POINT inCell{75, cell.top + 2};
    ClientToScreen(list, &inCell);
    RECT wr{};
    GetWindowRect(dlg, &wr);
    POINT inName{15, cell.top + 2};
    ClientToScreen(list, &inName);
    // The picture starts at the window's top left corner, caption included, so the window's screen
    // origin is taken off before the row and column are turned into an index.
    auto at = [&](POINT p) {
        return px[static_cast<size_t>(p.y - wr.top) * static_cast<size_t>(w) +
                  static_cast<size_t>(p.x - wr.left)];
    };
    // The pixel is red in 0xRRGGBB order, unlike a COLORREF, which keeps red in the low byte. The
    // cell has no text, so no glyph can lie over this point.
    EXPECT_EQ(at(inCell), 0xFF0000u);
    EXPECT_NE(at(inName), 0xFF0000u);
    DestroyWindow(dlg);
}

TEST_F(CDialogFixture, ColourChooserTakesTheEditsOnOkAndNothingOnCancel) {
    COLORREF custom[16] = {};
    custom[3] = RGB(1, 2, 3);
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof(cc);
    cc.rgbResult = RGB(10, 20, 30);
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    mirabu::dialog::SetDialogDriver([](HWND chooser) {
        // CC_RGBINIT makes the chooser start from rgbResult, so the green edit shows the 20 of
        // RGB(10, 20, 30).
        EXPECT_EQ(GetDlgItemInt(chooser, COLOR_GREEN, nullptr, FALSE), 20u);
        // Pressing the fourth custom colour loads custom[3] into the edits, and the OK that
        // follows returns it as RGB(1, 2, 3).
        SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(COLOR_CUSTOM1 + 3, BN_CLICKED), 0);
        SendMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    });
    EXPECT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
    // The driver is removed so that the pushed cancel decides the second run.
    mirabu::dialog::SetDialogDriver({});
    mirabu::dialog::PushAnswer(u"cancel");
    cc.rgbResult = RGB(9, 9, 9);
    EXPECT_FALSE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(9, 9, 9));
}

TEST_F(CDialogFixture, EdgesAndBrushesOnAPaintersContext) {
    std::vector<std::uint32_t> px(16 * 16, 0);
    // The last argument is the length of a row in bytes: 16 pixels of 4 bytes each. The canvas
    // draws straight into px.
    mirabu::dialog::CCanvas canvas(px.data(), 16, 16, 16 * 4);
    canvas.SetClip({0, 0, 16, 16});
    RECT r{0, 0, 16, 16};
    HBRUSH brush = CreateSolidBrush(RGB(0, 128, 255));
    EXPECT_EQ(FillRect(canvas.Dc(), &r, brush), 1);
    // Index 8 * 16 + 8 is the pixel at 8, 8, in the middle of the square.
    EXPECT_EQ(px[8 * 16 + 8], 0x0080FFu);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(FillRect(canvas.Dc(), &r, brush), 0); // gone
    RECT edge = r;
    ASSERT_TRUE(DrawEdge(canvas.Dc(), &edge, EDGE_RAISED, BF_RECT | BF_MONO | BF_ADJUST));
    // A raised edge is an outer and an inner line, one pixel each, and BF_ADJUST shrinks the
    // rectangle past both: 0 becomes 2 and 16 becomes 14.
    EXPECT_EQ(edge.left, 2);
    EXPECT_EQ(edge.bottom, 14);
    EXPECT_EQ(px[0], px[15 * 16 + 15]); // mono: one colour all round
    // A system colour index plus one may stand in for a brush handle; the one is added so that
    // index 0 does not look like a null handle.
    EXPECT_EQ(FillRect(canvas.Dc(), &edge, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)), 1);
    EXPECT_EQ(px[8 * 16 + 8], 0xFFFFFFu);
}
