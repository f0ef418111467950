// The "ComboBox" class as a drop-down list: a box showing the selected entry that opens a list
// below itself. Entries carry item data. The user's choice (mouse or arrow keys) reports
// CBN_SELCHANGE; a selection set by message does not.
#include "platform/dialog/DialogInternal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mirabu::dialog {

namespace {

constexpr int kButtonWidth = 17;

struct SEntry {
    std::u16string text;
    LPARAM data = 0;
};

// State of one window, created in WM_NCCREATE and deleted in WM_NCDESTROY. selected is -1 for
// none, or else a valid index; each message that changes entries has to keep it so.
struct SComboBox {
    HFONT font = nullptr;
    std::vector<SEntry> entries;
    int selected = -1;
    bool dropped = false;
    int fullHeight = 0; // the template's height: how far the list may reach
};

// Height of the closed box, and also the top of the list: Resize, Paint and the mouse code must
// all take it from here to agree.
int BoxHeight(HWND hwnd, const SComboBox* c) {
    return FontHeight(ControlFont(hwnd, c->font)) + 8;
}

int RowHeight(HWND hwnd, const SComboBox* c) {
    return FontHeight(ControlFont(hwnd, c->font)) + 2;
}

int Count(const SComboBox* c) {
    return static_cast<int>(c->entries.size());
}

// The window covers the box, and the list below it while dropped.
void Resize(HWND hwnd, const SComboBox* c) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    int height = BoxHeight(hwnd, c);
    if (c->dropped) {
        // The list fits its entries, up to the template's height.
        const int rowHeight = RowHeight(hwnd, c);
        const int rows = std::max(1, Count(c));
        // The 2 is for the list's frame. With a box of 20, rows of 14 and fullHeight 100, three
        // entries give min(44, 80), so the window is 64 high; ten give min(142, 80), so 100. A
        // template too short for a list still gets one row.
        height += std::max(rowHeight + 2, std::min(rows * rowHeight + 2, c->fullHeight - height));
    }
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Repaint(hwnd);
}

void SetDropped(HWND hwnd, SComboBox* c, bool dropped) {
    // Makes repeated calls harmless, so losing focus or being disabled can ask for a close without
    // checking, and the parent gets no second notification.
    if (c->dropped == dropped) {
        return;
    }
    if (dropped) {
        // Sent before the flag and the size change, so entries the parent adds in its handler are
        // counted when Resize runs.
        NotifyParent(hwnd, CBN_DROPDOWN);
    }
    c->dropped = dropped;
    Resize(hwnd, c);
    if (!dropped) {
        // Sent last, when the window is already back to the height of the box.
        NotifyParent(hwnd, CBN_CLOSEUP);
    }
}

// The user's choice: reports only a change.
void Choose(HWND hwnd, SComboBox* c, int index) {
    index = std::clamp(index, 0, Count(c) - 1);
    // The index is clamped by now, so Up on the first entry or Down on the last compares equal and
    // reports nothing.
    if (Count(c) == 0 || index == c->selected) {
        return;
    }
    // Set before the notification, so a parent that asks for CB_GETCURSEL in its handler gets the
    // new entry.
    c->selected = index;
    Repaint(hwnd);
    NotifyParent(hwnd, CBN_SELCHANGE);
}

void Paint(HWND hwnd, const SComboBox* c, CCanvas& canvas) {
    const RECT client = ClientRectOf(hwnd);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    const int boxHeight = BoxHeight(hwnd, c);
    const RECT box{0, 0, client.right, boxHeight};
    HFONT font = ControlFont(hwnd, c->font);
    canvas.Fill(box, SysColour(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    canvas.Edge(box, true);
    const RECT button{box.right - 2 - kButtonWidth, 2, box.right - 2, box.bottom - 2};
    canvas.Fill(button, SysColour(COLOR_BTNFACE));
    canvas.Edge(button, false);
    const int ax = (button.left + button.right) / 2;
    const int ay = (button.top + button.bottom) / 2;
    const COLORREF arrow = SysColour(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    canvas.FillTriangle({ax - 4, ay - 2}, {ax + 4, ay - 2}, {ax, ay + 2}, arrow);
    const int th = FontHeight(font);
    if (c->selected >= 0 && c->selected < Count(c)) {
        const RECT field{3, 3, button.left - 1, box.bottom - 3};
        // While the list is open the highlight belongs to its current row, so the box shows its
        // text in plain colours.
        const bool focused = HasFocus(hwnd) && !c->dropped;
        if (focused) {
            canvas.Fill(field, SysColour(COLOR_HIGHLIGHT));
        }
        const COLORREF text = !enabled  ? SysColour(COLOR_GRAYTEXT)
                              : focused ? SysColour(COLOR_HIGHLIGHTTEXT)
                                        : SysColour(COLOR_WINDOWTEXT);
        canvas.Text(font, 5, (boxHeight - th) / 2,
                    c->entries[static_cast<size_t>(c->selected)].text, text);
        if (focused) {
            canvas.DottedFrame(field, SysColour(COLOR_HIGHLIGHTTEXT));
        }
    }
    if (!c->dropped) {
        return;
    }
    const RECT list{0, boxHeight, client.right, client.bottom};
    canvas.Fill(list, SysColour(COLOR_WINDOW));
    canvas.Frame(list, SysColour(COLOR_WINDOWFRAME));
    const int rowHeight = RowHeight(hwnd, c);
    for (int i = 0; i < Count(c); ++i) {
        // Must match the hit test in WM_LBUTTONDOWN: one pixel of frame below the box, then rows
        // of RowHeight.
        const int y = list.top + 1 + i * rowHeight;
        const bool current = i == c->selected;
        if (current) {
            canvas.Fill({1, y, list.right - 1, y + rowHeight}, SysColour(COLOR_HIGHLIGHT));
        }
        canvas.Text(font, 3, y + 1, c->entries[static_cast<size_t>(i)].text,
                    SysColour(current ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    }
}

LRESULT CALLBACK ComboBoxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SComboBox* c = ControlState<SComboBox>(hwnd);
    switch (msg) {
        case WM_NCCREATE:
            SetControlState(hwnd, new SComboBox());
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_NCDESTROY:
            // Cleared before the delete, so a message that comes later finds null and not a freed
            // object.
            SetControlState<SComboBox>(hwnd, nullptr);
            delete c;
            return 0;
        default:
            break;
    }
    // Messages outside the span from WM_NCCREATE to WM_NCDESTROY have no state to work on.
    if (!c) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // Worked out for every message but meaningful only where wParam is an entry index. The signed
    // cast keeps a -1 from the caller as -1, which is not valid.
    const auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
    const bool valid = index >= 0 && index < Count(c);
    switch (msg) {
        case WM_CREATE:
            // Has to be read before Resize, which shrinks the window to the closed box and so
            // loses the template's height.
            c->fullHeight = ClientRectOf(hwnd).bottom;
            Resize(hwnd, c);
            return 0;
        case WM_SETFONT:
            c->font = reinterpret_cast<HFONT>(wParam);
            Resize(hwnd, c);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(c->font);
        case WM_GETDLGCODE:
            // Arrow keys are claimed at all times, so the dialog doesn't use them to move the
            // focus. The other keys are claimed only while the list is open, so that Enter and
            // Escape close the list and not the dialog.
            return DLGC_WANTARROWS | (c->dropped ? DLGC_WANTALLKEYS : 0);
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            SEntry entry;
            if (lParam != 0) {
                entry.text = reinterpret_cast<const WCHAR*>(lParam);
            }
            int at = Count(c);
            // A negative index appends, as CB_ADDSTRING does. An index equal to the count is
            // accepted and also appends; a larger one fails.
            if (msg == CB_INSERTSTRING && index >= 0) {
                if (index > Count(c)) {
                    return CB_ERR;
                }
                at = index;
            }
            c->entries.insert(c->entries.begin() + at, std::move(entry));
            // Keeps the same entry selected: with 2 selected, an insert at 1 makes it 3. No
            // selection stays -1, since at is never negative.
            if (c->selected >= at) {
                ++c->selected;
            }
            // The closed box doesn't depend on the number of entries, so only an open list needs a
            // new size.
            if (c->dropped) {
                Resize(hwnd, c);
            }
            Repaint(hwnd);
            return at;
        }
        case CB_DELETESTRING:
            if (!valid) {
                return CB_ERR;
            }
            c->entries.erase(c->entries.begin() + index);
            // Deleting the selected entry leaves no selection; deleting one before it moves the
            // index down so it still names the same entry.
            if (c->selected == index) {
                c->selected = -1;
            } else if (c->selected > index) {
                --c->selected;
            }
            Repaint(hwnd);
            return Count(c);
        case CB_RESETCONTENT:
            c->entries.clear();
            c->selected = -1;
            Repaint(hwnd);
            return 0;
        case CB_GETCOUNT:
            return Count(c);
        case CB_GETCURSEL:
            return c->selected;
        case CB_SETCURSEL:
            // An index out of range clears the selection. Passing -1 to clear it on purpose
            // returns CB_ERR too.
            c->selected = valid ? index : -1;
            Repaint(hwnd);
            return valid ? index : CB_ERR;
        case CB_GETLBTEXTLEN:
            return valid ? static_cast<LRESULT>(c->entries[static_cast<size_t>(index)].text.size())
                         : CB_ERR;
        case CB_GETLBTEXT: {
            if (!valid || lParam == 0) {
                return CB_ERR;
            }
            const std::u16string& text = c->entries[static_cast<size_t>(index)].text;
            auto* out = reinterpret_cast<WCHAR*>(lParam);
            // The copy isn't bounded: the caller's buffer needs room for CB_GETLBTEXTLEN
            // characters plus the terminator.
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = 0;
            return static_cast<LRESULT>(text.size());
        }
        case CB_SETITEMDATA:
            if (!valid) {
                return CB_ERR;
            }
            c->entries[static_cast<size_t>(index)].data = lParam;
            return TRUE;
        case CB_GETITEMDATA:
            // CB_ERR is -1, so stored data of -1 looks the same as a bad index.
            return valid ? c->entries[static_cast<size_t>(index)].data : CB_ERR;
        case CB_SHOWDROPDOWN:
            SetDropped(hwnd, c, wParam != 0);
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return c->dropped ? TRUE : FALSE;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_UP:
                case VK_LEFT:
                    // With nothing selected, Up picks the first entry, as Down does through -1 +
                    // 1. Stepping past either end is left to the clamp in Choose.
                    Choose(hwnd, c, c->selected < 0 ? 0 : c->selected - 1);
                    return 0;
                case VK_DOWN:
                case VK_RIGHT:
                    Choose(hwnd, c, c->selected + 1);
                    return 0;
                case VK_HOME:
                    Choose(hwnd, c, 0);
                    return 0;
                case VK_END:
                    Choose(hwnd, c, Count(c) - 1);
                    return 0;
                case VK_F4:
                    SetDropped(hwnd, c, !c->dropped);
                    return 0;
                case VK_RETURN:
                case VK_ESCAPE:
                    if (c->dropped) {
                        // Sent while the list is still open, so the parent gets it before
                        // CBN_CLOSEUP. The arrow keys have already moved the selection, and the
                        // two keys differ only in the code sent.
                        NotifyParent(hwnd, wParam == VK_RETURN ? CBN_SELENDOK : CBN_SELENDCANCEL);
                        SetDropped(hwnd, c, false);
                        return 0;
                    }
                    break;
                default:
                    break;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // Focus comes before opening, so the parent sees CBN_SETFOCUS ahead of CBN_DROPDOWN.
            SetFocus(hwnd);
            if (!c->dropped) {
                SetDropped(hwnd, c, true);
                return 0;
            }
            // Measured from the first row, below the box and one pixel of frame. With a box of 20
            // and rows of 14, a click at 36 gives 15, which is row 1.
            const int y = GET_Y_LPARAM(lParam) - BoxHeight(hwnd, c) - 1;
            // Needed before the division, which rounds towards zero: a click on the bottom of the
            // box would otherwise count as row 0.
            if (y >= 0) {
                const int row = y / RowHeight(hwnd, c);
                if (row < Count(c)) {
                    NotifyParent(hwnd, CBN_SELENDOK);
                    // Closes before choosing, so the parent gets CBN_SELENDOK, CBN_CLOSEUP and
                    // then CBN_SELCHANGE, the last only if the row differs from the selection.
                    SetDropped(hwnd, c, false);
                    Choose(hwnd, c, row);
                    return 0;
                }
            }
            SetDropped(hwnd, c, false);
            return 0;
        }
        case WM_SETFOCUS:
            NotifyParent(hwnd, CBN_SETFOCUS);
            Repaint(hwnd);
            return 0;
        case WM_KILLFOCUS:
            // An open list closes first, so CBN_CLOSEUP precedes CBN_KILLFOCUS.
            SetDropped(hwnd, c, false);
            NotifyParent(hwnd, CBN_KILLFOCUS);
            Repaint(hwnd);
            return 0;
        case WM_ENABLE:
            if (!wParam) {
                SetDropped(hwnd, c, false);
            }
            Repaint(hwnd);
            return 0;
        case WM_PRINTCLIENT:
            // A DC that isn't a live canvas gives null, and then nothing is painted.
            if (CCanvas* canvas = CCanvas::FromDc(reinterpret_cast<HDC>(wParam))) {
                Paint(hwnd, c, *canvas);
            }
            return 0;
        default:
            return ControlDefault(hwnd, msg, wParam, lParam);
    }
}

} // namespace

WNDPROC ComboBoxProc() {
    return ComboBoxWndProc;
}

} // namespace mirabu::dialog
