// The list view ("SysListView32") in report mode: columns with width and alignment, rows of
// sub-item texts with a value, one selected row, full-row selection and grid lines, hit tests,
// and the notifications a dialog reacts to (selection changes, clicks, custom draw per cell).
#include "platform/dialog/DialogInternal.h"

#include <algorithm>
#include <cstring>

namespace mirabu::dialog {

namespace {

// A column's sub-item index is its position in SListView::columns, so an insert renumbers the
// columns after it. Paint reads the alignment from the low two bits of fmt.
struct SColumn {
    std::u16string text;
    int width = 50;
    int fmt = LVCFMT_LEFT;
};

// The texts vector may be shorter or longer than the column list: painting and LVM_GETITEMTEXTW
// read an absent entry as empty, and setting a text grows the vector on demand. lParam is the
// owner's value, handed back in notifications and queries.
struct SRow {
    std::vector<std::u16string> texts; // one per column
    LPARAM lParam = 0;
    UINT state = 0;
};

// State of one control, created in WM_NCCREATE and deleted in WM_NCDESTROY. Notify runs the
// parent's handler, which may destroy the control, so a pointer to this struct must be fetched
// again with ControlState after a call that can notify.
struct SListView {
    HFONT font = nullptr;
    DWORD exStyle = 0;
    std::vector<SColumn> columns;
    std::vector<SRow> rows;
    // Index of the row drawn directly under the header. CellRect and HitTest both offset by it, so
    // drawing and hit testing scroll together.
    int firstVisible = 0;
    // Set on button down and cleared on button up, so a release without a press in this control
    // reports no click. clickAt keeps the press position, which is the one NM_CLICK carries.
    bool clicking = false;
    POINT clickAt{0, 0};
};

// Font height plus 4 pixels, at least 14: a 12-pixel font gives 16, a 9-pixel font 14. Painting,
// hit tests and scrolling must share this value, and its lower bound keeps the divisions by it
// valid.
int RowHeight(HWND hwnd, SListView* v) {
    return std::max(14, FontHeight(ControlFont(hwnd, v->font)) + 4);
}

// Zero without a header, which moves row 0 to the top of the client area; otherwise 2 pixels more
// than a row, so 18 for a 16-pixel row.
int HeaderHeight(HWND hwnd, SListView* v) {
    return (Style(hwnd) & LVS_NOCOLUMNHEADER) ? 0 : RowHeight(hwnd, v) + 2;
}

// Sums the widths before the column. Passing the column count yields the right edge of the last
// column, which RowRect, HitTest and Paint rely on. With widths 50 and 80, columns 0, 1 and 2 give
// 0, 50 and 130.
int ColumnLeft(SListView* v, int column) {
    int x = 0;
    for (int i = 0; i < column && i < static_cast<int>(v->columns.size()); ++i) {
        x += v->columns[static_cast<size_t>(i)].width;
    }
    return x;
}

// The index is unsigned, so a negative row converted to WPARAM becomes a huge number and fails
// this one comparison too.
bool ValidRow(SListView* v, WPARAM index) {
    return index < v->rows.size();
}

// Position in client coordinates. With an 18-pixel header, 16-pixel rows and firstVisible 3, row 5
// spans 50 to 66. Rows scrolled out above get a top smaller than the header height, and a column
// past the last has zero width.
RECT CellRect(HWND hwnd, SListView* v, int row, int column) {
    const int top = HeaderHeight(hwnd, v) + (row - v->firstVisible) * RowHeight(hwnd, v);
    const int left = ColumnLeft(v, column);
    const int width = column < static_cast<int>(v->columns.size())
                          ? v->columns[static_cast<size_t>(column)].width
                          : 0;
    return {left, top, left + width, top + RowHeight(hwnd, v)};
}

// Spans the columns, not the client width: the area right of the last column belongs to no row.
RECT RowRect(HWND hwnd, SListView* v, int row) {
    RECT r = CellRect(hwnd, v, row, 0);
    r.right = ColumnLeft(v, static_cast<int>(v->columns.size()));
    return r;
}

// Row and column under a client point; -1 for none.
void HitTest(HWND hwnd, SListView* v, POINT pt, int* row, int* column) {
    *row = -1;
    *column = -1;
    const int header = HeaderHeight(hwnd, v);
    // The header has to be excluded before the division below, which truncates toward zero: y 10
    // under an 18-pixel header would give -8 / 16 = 0 and hit the first visible row.
    if (pt.y < header || pt.x < 0) {
        return;
    }
    // Inverse of the top computed in CellRect: header 18, row height 16, firstVisible 3 and y 50
    // give 3 + 32 / 16 = row 5.
    const int r = v->firstVisible + (pt.y - header) / RowHeight(hwnd, v);
    if (r < 0 || r >= static_cast<int>(v->rows.size())) {
        return;
    }
    // Takes the first column whose right edge lies beyond x, so an edge belongs to the column on
    // its right: with widths 50 and 80, x 50 is column 1. At x 130 nothing matches and both
    // results stay -1.
    for (int c = 0; c < static_cast<int>(v->columns.size()); ++c) {
        if (pt.x < ColumnLeft(v, c + 1)) {
            *row = r;
            *column = c;
            return;
        }
    }
}

// The header must be the first member of the structure passed in, because the parent casts lParam
// back to the full type. SendMessageW returns after the parent has handled the message, so fields
// it changed can be read then, and rows or the control itself may have changed too.
LRESULT Notify(HWND hwnd, NMHDR* hdr, UINT code) {
    hdr->hwndFrom = hwnd;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    hdr->code = code;
    return SendMessageW(GetParent(hwnd), WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// Changes a row's state bits and reports the change.
void SetRowState(HWND hwnd, SListView* v, int row, UINT state, UINT mask) {
    SRow& r = v->rows[static_cast<size_t>(row)];
    const UINT old = r.state;
    // Bits outside the mask survive. With LVIS_FOCUSED as 1 and LVIS_SELECTED as 2, an old state
    // of 3, state 0 and mask 2 leave 1: still focused, no longer selected.
    const UINT now = (old & ~mask) | (state & mask);
    // An unchanged state sends nothing, so setting the same bits again from inside an
    // LVN_ITEMCHANGED handler does not recurse.
    if (now == old) {
        return;
    }
    // Stored before the notification so that a parent querying the row sees the new state.
    // Everything needed from the row is copied first, as neither r nor v may be used once Notify
    // has run.
    r.state = now;
    NMLISTVIEW nm{};
    nm.iItem = row;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = r.lParam;
    Repaint(hwnd);
    Notify(hwnd, &nm.hdr, LVN_ITEMCHANGED);
}

// One selected and focused row at a time (-1: none).
void SelectRow(HWND hwnd, SListView* v, int row) {
    // The other rows are cleared before the new one is set, so moving from row 2 to row 5 reports
    // the loss on 2 first and then the gain on 5. Row -1 clears them all and selects nothing.
    for (int i = 0; i < static_cast<int>(v->rows.size()); ++i) {
        if (i != row && (v->rows[static_cast<size_t>(i)].state & (LVIS_SELECTED | LVIS_FOCUSED))) {
            SetRowState(hwnd, v, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
            // SetRowState has notified the parent, which may have destroyed the control. The loop
            // also reads the row count anew each turn in case the handler changed it.
            v = ControlState<SListView>(hwnd);
            if (!v) {
                return;
            }
        }
    }
    if (row >= 0 && row < static_cast<int>(v->rows.size())) {
        SetRowState(hwnd, v, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
}

// Returns the first selected row or -1, which WM_KEYDOWN uses as its starting point.
int SelectedRow(SListView* v) {
    for (size_t i = 0; i < v->rows.size(); ++i) {
        if (v->rows[i].state & LVIS_SELECTED) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CopyText(const std::u16string& text, LPWSTR out, int max) {
    if (!out || max <= 0) {
        return;
    }
    // max counts the terminator: a buffer of 4 receives "abc" and a zero from "abcdef", and a
    // buffer of 1 just the zero.
    const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

// Draws background and header, then offers the drawing to the parent in stages: the whole control,
// each row, each cell. A finer stage is sent when the reply to the one before asked for it.
void Paint(HWND hwnd, SListView* v, CCanvas& c) {
    const RECT client = ClientRectOf(hwnd);
    HFONT font = ControlFont(hwnd, v->font);
    const int th = FontHeight(font);
    const bool enabled = IsWindowEnabled(hwnd);
    c.Fill(client, SysColour(COLOR_WINDOW));
    const int header = HeaderHeight(hwnd, v);
    if (header > 0) {
        for (int col = 0; col < static_cast<int>(v->columns.size()); ++col) {
            const SColumn& column = v->columns[static_cast<size_t>(col)];
            RECT h{ColumnLeft(v, col), 0, ColumnLeft(v, col + 1), header};
            c.Fill(h, SysColour(COLOR_BTNFACE));
            c.Edge(h, false);
            c.Text(font, h.left + 4, (header - th) / 2, column.text, SysColour(COLOR_BTNTEXT));
        }
    }
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdc = c.Dc();
    cd.nmcd.rc = client;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    const LRESULT pre = Notify(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW);
    // The lookup serves as a test that the control still exists after the parent's handler; v may
    // be used further only if it does.
    if (!ControlState<SListView>(hwnd)) {
        return;
    }
    const bool fullRow = (v->exStyle & LVS_EX_FULLROWSELECT) != 0;
    const bool focus = HasFocus(hwnd);
    const int rows = static_cast<int>(v->rows.size());
    for (int row = v->firstVisible; row < rows; ++row) {
        const RECT rr = RowRect(hwnd, v, row);
        // Row tops increase, so the first row starting below the client area ends the loop. A row
        // cut off by the bottom edge is still drawn.
        if (rr.top >= client.bottom) {
            break;
        }
        SRow& r = v->rows[static_cast<size_t>(row)];
        // Without the focus the highlight disappears unless LVS_SHOWSELALWAYS is set; the row's
        // state itself does not change.
        const bool selected =
            (r.state & LVIS_SELECTED) != 0 && (focus || (Style(hwnd) & LVS_SHOWSELALWAYS));
        LRESULT itemAnswer = CDRF_DODEFAULT;
        // The reply to this stage decides below whether the cells of this row are offered to the
        // parent one by one.
        if (pre & CDRF_NOTIFYITEMDRAW) {
            cd = {};
            cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            cd.nmcd.hdc = c.Dc();
            cd.nmcd.rc = rr;
            cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
            cd.nmcd.uItemState = selected ? CDIS_SELECTED : 0;
            cd.nmcd.lItemlParam = r.lParam;
            cd.clrText = SysColour(COLOR_WINDOWTEXT);
            cd.clrTextBk = SysColour(COLOR_WINDOW);
            itemAnswer = Notify(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW);
            if (!ControlState<SListView>(hwnd)) {
                return;
            }
        }
        for (int col = 0; col < static_cast<int>(v->columns.size()); ++col) {
            const RECT cell = CellRect(hwnd, v, row, col);
            // Without full-row selection the highlight covers column 0 alone.
            bool cellSelected = selected && (fullRow || col == 0);
            COLORREF ink = SysColour(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
            COLORREF paper = SysColour(COLOR_WINDOW);
            if (itemAnswer & CDRF_NOTIFYSUBITEMDRAW) {
                cd = {};
                cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                cd.nmcd.hdc = c.Dc();
                cd.nmcd.rc = cell;
                cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
                cd.nmcd.uItemState = cellSelected ? CDIS_SELECTED : 0;
                cd.nmcd.lItemlParam = r.lParam;
                cd.clrText = ink;
                cd.clrTextBk = paper;
                cd.iSubItem = col;
                const LRESULT answer = Notify(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW);
                if (!ControlState<SListView>(hwnd)) {
                    return;
                }
                // The parent has taken over this cell, so neither its background nor its text is
                // drawn here. Grid lines and the focus frame still follow.
                if (answer & CDRF_SKIPDEFAULT) {
                    continue;
                }
                // Colours the parent wrote into the structure apply to an unselected cell. On a
                // selected one the system highlight replaces them, unless the handler cleared
                // CDIS_SELECTED to keep its own. Setting that bit on an unselected cell does not
                // select it.
                ink = cd.clrText;
                paper = cd.clrTextBk;
                cellSelected = cellSelected && (cd.nmcd.uItemState & CDIS_SELECTED) != 0;
            }
            if (cellSelected) {
                ink = SysColour(COLOR_HIGHLIGHTTEXT);
                paper = SysColour(COLOR_HIGHLIGHT);
            }
            c.Fill(cell, paper);
            const std::u16string& text = static_cast<size_t>(col) < r.texts.size()
                                             ? r.texts[static_cast<size_t>(col)]
                                             : std::u16string();
            const int w = MeasureText(font, text).cx;
            // Keeps the two alignment bits, so other flags stored in fmt do not upset the
            // comparisons.
            const int fmt = v->columns[static_cast<size_t>(col)].fmt & 3;
            int x = cell.left + 4;
            // For a cell from 50 to 130 and a text 30 wide, x is 96 when right-aligned, 50 + 50 /
            // 2 = 75 when centred and 54 when left-aligned.
            if (fmt == LVCFMT_RIGHT) {
                x = cell.right - 4 - w;
            } else if (fmt == LVCFMT_CENTER) {
                x = cell.left + (cell.right - cell.left - w) / 2;
            }
            c.Text(font, x, cell.top + (cell.bottom - cell.top - th) / 2, text, ink);
        }
        // Has to come after the cells, whose fill covers these pixels. Each line takes the last
        // pixel of its row or column: a first column 50 wide gets its line at x 49.
        if (v->exStyle & LVS_EX_GRIDLINES) {
            c.HLine(rr.left, rr.right, rr.bottom - 1, SysColour(COLOR_3DLIGHT));
            for (int col = 1; col <= static_cast<int>(v->columns.size()); ++col) {
                c.VLine(ColumnLeft(v, col) - 1, rr.top, rr.bottom, SysColour(COLOR_3DLIGHT));
            }
        }
        // Drawn last to stay on top of fills and grid. It follows LVIS_FOCUSED rather than the
        // selection.
        if (focus && (r.state & LVIS_FOCUSED)) {
            c.DottedFrame(rr, SysColour(COLOR_WINDOWTEXT));
        }
    }
}

// A click that hits no cell is still reported, with iItem -1, iSubItem 0 and lParam 0. The row can
// index the vector directly because HitTest returns either -1 or an existing row.
void ReportClick(HWND hwnd, SListView* v, UINT code, POINT pt) {
    int row = -1, column = -1;
    HitTest(hwnd, v, pt, &row, &column);
    NMITEMACTIVATE nm{};
    nm.iItem = row;
    nm.iSubItem = row >= 0 ? column : 0;
    nm.ptAction = pt;
    nm.lParam = row >= 0 ? v->rows[static_cast<size_t>(row)].lParam : 0;
    Notify(hwnd, &nm.hdr, code);
}

LRESULT CALLBACK ListViewWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SListView* v = ControlState<SListView>(hwnd);
    switch (msg) {
        case WM_NCCREATE:
            SetControlState(hwnd, new SListView());
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_NCDESTROY:
            // The window lets go of the state before it is deleted, so later lookups find null
            // instead of a dangling pointer.
            SetControlState<SListView>(hwnd, nullptr);
            delete v;
            return 0;
        default:
            break;
    }
    // Messages can arrive before WM_NCCREATE or after WM_NCDESTROY; everything below may rely on v
    // being set.
    if (!v) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_SETFONT:
            v->font = reinterpret_cast<HFONT>(wParam);
            if (lParam) {
                Repaint(hwnd);
            }
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(v->font);
        case WM_GETDLGCODE:
            // Stops the dialog manager from using the arrow keys to move between controls, so that
            // WM_KEYDOWN gets them here.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD old = v->exStyle;
            // A zero mask means that all bits are replaced. Otherwise just the masked ones change:
            // old 0x21 with mask 0x20 and value 0 becomes 0x01.
            const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
            v->exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
            Repaint(hwnd);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return v->exStyle;
        case LVM_INSERTCOLUMNW: {
            const auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!col) {
                return -1;
            }
            SColumn c;
            if (col->mask & LVCF_TEXT && col->pszText) {
                c.text = col->pszText;
            }
            if (col->mask & LVCF_WIDTH) {
                c.width = col->cx;
            }
            if (col->mask & LVCF_FMT) {
                c.fmt = col->fmt;
            }
            // An index past the end appends, and the caller gets the index actually used.
            const size_t at = std::min<size_t>(wParam, v->columns.size());
            v->columns.insert(v->columns.begin() + static_cast<long>(at), c);
            // Existing rows shift their texts along with the columns: texts A, B with an insert at
            // 1 become A, empty, B. A row whose texts end before that index needs no shift.
            for (SRow& r : v->rows) {
                if (r.texts.size() >= at) {
                    r.texts.insert(r.texts.begin() + static_cast<long>(at), std::u16string());
                }
            }
            Repaint(hwnd);
            return static_cast<LRESULT>(at);
        }
        case LVM_GETCOLUMNWIDTH:
            return wParam < v->columns.size() ? v->columns[wParam].width : 0;
        case LVM_SETCOLUMNWIDTH:
            if (wParam >= v->columns.size()) {
                return FALSE;
            }
            v->columns[wParam].width = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            Repaint(hwnd);
            return TRUE;
        case LVM_GETITEMCOUNT:
            return static_cast<LRESULT>(v->rows.size());
        case LVM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            // A row is created through its sub-item 0; the other texts are set afterwards with
            // LVM_SETITEMW or LVM_SETITEMTEXTW.
            if (!item || item->iSubItem != 0 || item->iItem < 0) {
                return -1;
            }
            SRow r;
            // At least one entry, so that texts[0] exists even when no column has been inserted
            // yet.
            r.texts.resize(std::max<size_t>(v->columns.size(), 1));
            if ((item->mask & LVIF_TEXT) && item->pszText) {
                r.texts[0] = item->pszText;
            }
            if (item->mask & LVIF_PARAM) {
                r.lParam = item->lParam;
            }
            if (item->mask & LVIF_STATE) {
                r.state = item->state & item->stateMask;
            }
            // Too large an index appends: with 3 rows, item 1000 becomes row 3, and 3 is returned.
            const size_t at = std::min<size_t>(static_cast<size_t>(item->iItem), v->rows.size());
            v->rows.insert(v->rows.begin() + static_cast<long>(at), r);
            Repaint(hwnd);
            return static_cast<LRESULT>(at);
        }
        case LVM_DELETEITEM:
            if (!ValidRow(v, wParam)) {
                return FALSE;
            }
            v->rows.erase(v->rows.begin() + static_cast<long>(wParam));
            Repaint(hwnd);
            return TRUE;
        case LVM_DELETEALLITEMS:
            v->rows.clear();
            // The old scroll position would hide rows added later.
            v->firstVisible = 0;
            Repaint(hwnd);
            return TRUE;
        case LVM_SETITEMW:
        case LVM_SETITEMTEXTW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            // LVM_SETITEMW names the row inside the structure, LVM_SETITEMTEXTW in wParam. A
            // negative iItem turns into a huge index here, which ValidRow rejects.
            const WPARAM index =
                msg == LVM_SETITEMW && item ? static_cast<WPARAM>(item->iItem) : wParam;
            if (!item || !ValidRow(v, index) || item->iSubItem < 0) {
                return FALSE;
            }
            SRow& r = v->rows[index];
            const UINT mask = msg == LVM_SETITEMTEXTW ? LVIF_TEXT : item->mask;
            if (mask & LVIF_TEXT) {
                // Sub-item 3 on a row with two texts grows it to four, the gap being empty.
                if (r.texts.size() <= static_cast<size_t>(item->iSubItem)) {
                    r.texts.resize(static_cast<size_t>(item->iSubItem) + 1);
                }
                r.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : u"";
            }
            // The value and the state belong to the whole row, so they are taken from a request
            // for sub-item 0 and ignored for the others.
            if (mask & LVIF_PARAM && item->iSubItem == 0) {
                r.lParam = item->lParam;
            }
            Repaint(hwnd);
            // Comes last because it notifies the parent, after which v and r may no longer exist.
            if ((mask & LVIF_STATE) && item->iSubItem == 0) {
                SetRowState(hwnd, v, static_cast<int>(index), item->state, item->stateMask);
            }
            return TRUE;
        }
        case LVM_GETITEMW:
        case LVM_GETITEMTEXTW: {
            auto* item = reinterpret_cast<LVITEMW*>(lParam);
            const WPARAM index =
                msg == LVM_GETITEMW && item ? static_cast<WPARAM>(item->iItem) : wParam;
            if (!item || !ValidRow(v, index) || item->iSubItem < 0) {
                return msg == LVM_GETITEMW ? FALSE : 0;
            }
            const SRow& r = v->rows[index];
            const std::u16string text = static_cast<size_t>(item->iSubItem) < r.texts.size()
                                            ? r.texts[static_cast<size_t>(item->iSubItem)]
                                            : std::u16string();
            // The text message does not use the caller's mask; it always means the text.
            const UINT mask = msg == LVM_GETITEMTEXTW ? LVIF_TEXT : item->mask;
            if (mask & LVIF_TEXT) {
                CopyText(text, item->pszText, item->cchTextMax);
            }
            if (mask & LVIF_PARAM) {
                item->lParam = r.lParam;
            }
            if (mask & LVIF_STATE) {
                item->state = r.state & item->stateMask;
            }
            // LVM_GETITEMTEXTW answers with the length copied, without the terminator: 10
            // characters into a buffer of 4 give 3, and a buffer size of 0 gives 0.
            return msg == LVM_GETITEMW
                       ? TRUE
                       : static_cast<LRESULT>(std::min<size_t>(
                             text.size(), static_cast<size_t>(std::max(item->cchTextMax - 1, 0))));
        }
        case LVM_SETITEMSTATE: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!item) {
                return FALSE;
            }
            // Index -1 addresses every row. Each change can run the parent's handler, hence the
            // fresh lookup in every turn.
            if (static_cast<int>(wParam) == -1) {
                for (int i = 0; i < static_cast<int>(v->rows.size()); ++i) {
                    SetRowState(hwnd, v, i, item->state, item->stateMask);
                    if (!(v = ControlState<SListView>(hwnd))) {
                        return FALSE;
                    }
                }
                return TRUE;
            }
            if (!ValidRow(v, wParam)) {
                return FALSE;
            }
            // One row holds the selection.
            if ((item->stateMask & LVIS_SELECTED) && (item->state & LVIS_SELECTED)) {
                SelectRow(hwnd, v, static_cast<int>(wParam));
                if (!(v = ControlState<SListView>(hwnd))) {
                    return FALSE;
                }
            }
            // Applies the caller's remaining bits after SelectRow; those that already match cause
            // no second notification.
            SetRowState(hwnd, v, static_cast<int>(wParam), item->state, item->stateMask);
            return TRUE;
        }
        case LVM_GETITEMSTATE:
            return ValidRow(v, wParam) ? v->rows[wParam].state & static_cast<UINT>(lParam) : 0;
        case LVM_GETSELECTEDCOUNT:
            return SelectedRow(v) >= 0 ? 1 : 0;
        case LVM_GETNEXTITEM: {
            // The search begins after the given row, so -1 starts at row 0 and passing the last
            // result back in walks through the matches. Without flags the next row matches.
            const int start = static_cast<int>(wParam);
            const UINT flags = LOWORD(static_cast<DWORD_PTR>(lParam));
            for (int i = start + 1; i < static_cast<int>(v->rows.size()); ++i) {
                const UINT state = v->rows[static_cast<size_t>(i)].state;
                if (((flags & LVNI_SELECTED) == 0 || (state & LVIS_SELECTED)) &&
                    ((flags & LVNI_FOCUSED) == 0 || (state & LVIS_FOCUSED))) {
                    return i;
                }
            }
            return -1;
        }
        case LVM_GETITEMRECT: {
            auto* rect = reinterpret_cast<RECT*>(lParam);
            if (!rect || !ValidRow(v, wParam)) {
                return FALSE;
            }
            *rect = RowRect(hwnd, v, static_cast<int>(wParam));
            return TRUE;
        }
        case LVM_GETSUBITEMRECT: {
            auto* rect = reinterpret_cast<RECT*>(lParam);
            // The caller passes the sub-item index in rect->top and the LVIR code in rect->left,
            // so both must be read before the result overwrites them. For column 0, LVIR_BOUNDS
            // means the whole row.
            if (!rect || !ValidRow(v, wParam) || rect->top < 0 ||
                rect->top >= static_cast<LONG>(v->columns.size())) {
                return FALSE;
            }
            const int column = rect->top;
            *rect = column == 0 && rect->left == LVIR_BOUNDS
                        ? RowRect(hwnd, v, static_cast<int>(wParam))
                        : CellRect(hwnd, v, static_cast<int>(wParam), column);
            return TRUE;
        }
        case LVM_HITTEST:
        case LVM_SUBITEMHITTEST: {
            auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (!info) {
                return -1;
            }
            int row = -1, column = -1;
            HitTest(hwnd, v, info->pt, &row, &column);
            info->iItem = row;
            info->iSubItem = row >= 0 ? column : 0;
            info->flags = row >= 0 ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
            return row;
        }
        case LVM_ENSUREVISIBLE: {
            if (!ValidRow(v, wParam)) {
                return FALSE;
            }
            const int row = static_cast<int>(wParam);
            // Counts the rows that fit completely, at least one. With a client height of 100, an
            // 18-pixel header and 16-pixel rows that is 82 / 16 = 5; asking for row 9 while row 0
            // is on top sets firstVisible to 5, which shows rows 5 to 9.
            const int visible =
                std::max(1, (static_cast<int>(ClientRectOf(hwnd).bottom) - HeaderHeight(hwnd, v)) /
                                RowHeight(hwnd, v));
            if (row < v->firstVisible) {
                v->firstVisible = row;
            } else if (row >= v->firstVisible + visible) {
                v->firstVisible = row - visible + 1;
            }
            Repaint(hwnd);
            return TRUE;
        }
        case LVM_REDRAWITEMS:
            Repaint(hwnd);
            return TRUE;
        case WM_KEYDOWN: {
            // With nothing selected this is -1, and both Up and Down then go to row 0. In an empty
            // list Down and End yield -1 again and nothing happens.
            const int current = SelectedRow(v);
            int target = current;
            if (wParam == VK_UP) {
                target = std::max(0, current - 1);
            } else if (wParam == VK_DOWN) {
                target = std::min(static_cast<int>(v->rows.size()) - 1, current + 1);
            } else if (wParam == VK_HOME) {
                target = 0;
            } else if (wParam == VK_END) {
                target = static_cast<int>(v->rows.size()) - 1;
            } else {
                return DefWindowProcW(hwnd, msg, wParam, lParam);
            }
            // SelectRow checks the upper bound itself, which covers Home in an empty list, where
            // target is 0.
            if (target != current && target >= 0) {
                SelectRow(hwnd, v, target);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // Taking the focus sends NM_SETFOCUS to the parent, so the state has to be looked up
            // again before it is used.
            SetFocus(hwnd);
            if (!(v = ControlState<SListView>(hwnd))) {
                return 0;
            }
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            int row = -1, column = -1;
            HitTest(hwnd, v, pt, &row, &column);
            // A click outside the rows passes -1 and so clears the selection.
            SelectRow(hwnd, v, row);
            if (!(v = ControlState<SListView>(hwnd))) {
                return 0;
            }
            // A double click is reported at once, while a single one waits for the button to be
            // released.
            if (msg == WM_LBUTTONDBLCLK) {
                ReportClick(hwnd, v, NM_DBLCLK, pt);
            } else {
                v->clicking = true;
                v->clickAt = pt;
            }
            return 0;
        }
        case WM_LBUTTONUP:
            if (v->clicking) {
                // Cleared before reporting, since v may be gone once the parent has handled the
                // click.
                v->clicking = false;
                ReportClick(hwnd, v, NM_CLICK, v->clickAt);
            }
            return 0;
        case WM_MOUSEWHEEL: {
            const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
            // Three rows per notch, upward for a positive delta: 240 from row 10 scrolls to row 4.
            // The upper limit lets the last row reach the top, and an empty list stays at 0.
            v->firstVisible = std::clamp(v->firstVisible - notches * 3, 0,
                                         std::max(0, static_cast<int>(v->rows.size()) - 1));
            Repaint(hwnd);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            // The highlight and the focus frame depend on the focus, so they are redrawn either
            // way.
            Repaint(hwnd);
            NMHDR hdr{};
            Notify(hwnd, &hdr, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
            return 0;
        }
        case WM_PRINTCLIENT:
            if (CCanvas* c = CCanvas::FromDc(reinterpret_cast<HDC>(wParam))) {
                Paint(hwnd, v, *c);
            }
            return 0;
        default:
            return ControlDefault(hwnd, msg, wParam, lParam);
    }
}

} // namespace

WNDPROC ListViewProc() {
    return ListViewWndProc;
}

} // namespace mirabu::dialog
