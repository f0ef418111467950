// The "BUTTON" class: push buttons, check boxes, radio buttons, group boxes and owner-drawn
// buttons.
#include "platform/dialog/DialogInternal.h"

#include <vector>

namespace mirabu::dialog {

namespace {

// Implements the window procedure of button controls and the state behind it. Each window gets one
// SButton at WM_NCCREATE, which lives until WM_NCDESTROY, while the button's kind is read from the
// window style on every message, so a style change takes effect with the next one. Mouse and space
// bar input move the pushed, tracking and spaceDown flags, and a completed press ends in Click,
// which updates the check state and then notifies the parent. Painting happens on WM_PRINTCLIENT
// and derives the whole look from the style, the window text and these flags.
struct SButton {
    // Kept as the handle WM_SETFONT passed and not deleted with the state, so it stays the
    // sender's to free.
    HFONT font = nullptr;
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    // Set from a mouse press until its release or the loss of capture; only meanwhile do mouse
    // moves change pushed.
    bool tracking = false;
    // Set while a space press that began on this button is pending, so a key-up whose key-down
    // went elsewhere does not click.
    bool spaceDown = false;
};

DWORD Kind(HWND hwnd) {
    return Style(hwnd) & BS_TYPEMASK;
}

bool IsPush(DWORD kind) {
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_USERBUTTON ||
           kind == BS_PUSHBOX;
}
bool IsCheck(DWORD kind) {
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE ||
           kind == BS_AUTO3STATE;
}
bool IsRadio(DWORD kind) {
    return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

// The auto radio buttons of hwnd's group among its siblings.
std::vector<HWND> RadioGroup(HWND hwnd) {
    // The group runs from the nearest sibling at or before hwnd with WS_GROUP up to the next one
    // that has it. With siblings A (WS_GROUP), B, C (WS_GROUP), D, asking for B starts at A, stops
    // at C and considers A and B.
    std::vector<HWND> siblings;
    for (HWND c = GetWindow(GetParent(hwnd), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        siblings.push_back(c);
    }
    size_t index = 0;
    while (index < siblings.size() && siblings[index] != hwnd) {
        ++index;
    }
    size_t start = index;
    // Without any WS_GROUP on the way back, the group begins at the first sibling.
    while (start > 0 && !(Style(siblings[start]) & WS_GROUP)) {
        --start;
    }
    std::vector<HWND> out;
    for (size_t i = start; i < siblings.size(); ++i) {
        // The starting control normally carries WS_GROUP itself, so only a later one ends the
        // group.
        if (i > start && (Style(siblings[i]) & WS_GROUP)) {
            break;
        }
        // The low style bits mean other things in other window classes, so the control must also
        // identify itself as a radio button through WM_GETDLGCODE.
        if ((Style(siblings[i]) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
            (SendMessageW(siblings[i], WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) {
            out.push_back(siblings[i]);
        }
    }
    return out;
}

void Click(HWND hwnd, SButton* s) {
    const DWORD kind = Kind(hwnd);
    if (kind == BS_GROUPBOX) {
        return;
    }
    if (kind == BS_AUTOCHECKBOX) {
        s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Repaint(hwnd);
    } else if (kind == BS_AUTO3STATE) {
        // Cycles unchecked (0), checked (1), indeterminate (2) and back to 0.
        s->check = (s->check + 1) % 3;
        Repaint(hwnd);
    } else if (kind == BS_AUTORADIOBUTTON) {
        for (HWND other : RadioGroup(hwnd)) {
            if (other != hwnd) {
                // The others hold their check in their own state, so they are cleared by message;
                // hwnd is skipped and set directly below.
                SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
        s->check = BST_CHECKED;
        Repaint(hwnd);
    }
    // Sent last, so a parent that queries the button sees the new check state. Kinds without an
    // auto style arrive here unchanged and leave the check to the parent. Neither this function
    // nor its callers touch s afterwards, which matters if the parent destroys the button while
    // handling the click.
    NotifyParent(hwnd, BN_CLICKED);
}

bool Inside(HWND hwnd, LPARAM lParam) {
    RECT r = ClientRectOf(hwnd);
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // With the mouse captured, coordinates can be negative or past the edges; the right and bottom
    // edges count as outside.
    return x >= 0 && y >= 0 && x < r.right && y < r.bottom;
}

void PaintCheckMark(CCanvas& c, int x, int y, COLORREF colour) {
    // The same two strokes drawn twice, one pixel apart vertically, to thicken the mark.
    for (int d = 0; d < 2; ++d) {
        c.Line(x + 2, y + 5 + d, x + 4, y + 7 + d, colour);
        c.Line(x + 4, y + 7 + d, x + 9, y + 2 + d, colour);
    }
}

void Paint(HWND hwnd, SButton* s, CCanvas& c) {
    const DWORD style = Style(hwnd);
    const DWORD kind = style & BS_TYPEMASK;
    const RECT r = ClientRectOf(hwnd);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    const bool focus = HasFocus(hwnd);
    HFONT font = ControlFont(hwnd, s->font);
    const int th = FontHeight(font);
    const std::u16string text = WindowText(hwnd);
    const COLORREF textColour = SysColour(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);

    if (kind == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState =
            (s->pushed ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) | (focus ? ODS_FOCUS : 0);
        dis.hwndItem = hwnd;
        dis.hDC = c.Dc();
        dis.rcItem = r;
        // The parent draws during this call, while dis and the canvas DC are still valid.
        SendMessageW(GetParent(hwnd), WM_DRAWITEM, static_cast<WPARAM>(dis.CtlID),
                     reinterpret_cast<LPARAM>(&dis));
        return;
    }
    if (kind == BS_GROUPBOX) {
        // The top edge runs through the middle of the caption: a font height of 16 puts it at y =
        // 8.
        const int y = th / 2;
        RECT frame{r.left, y, r.right, r.bottom};
        // Two frames offset by one pixel, shadow then highlight, give an etched line.
        c.Frame({frame.left, frame.top, frame.right - 1, frame.bottom - 1},
                SysColour(COLOR_BTNSHADOW));
        c.Frame({frame.left + 1, frame.top + 1, frame.right, frame.bottom},
                SysColour(COLOR_BTNHIGHLIGHT));
        if (!text.empty()) {
            std::u16string shown = StripMnemonic(text, nullptr);
            int w = MeasureText(font, shown).cx;
            // Erases the frame behind the caption with two pixels to spare on each side: the text
            // spans 10 to 10 + w, the gap 8 to 12 + w.
            c.Fill({8, 0, 8 + w + 4, th}, SysColour(COLOR_BTNFACE));
            DrawMnemonicText(c, font, 10, 0, text, textColour, false);
        }
        return;
    }
    if (IsCheck(kind) || IsRadio(kind)) {
        c.Fill(r, SysColour(COLOR_BTNFACE));
        const int box = 13;
        const int by = (r.bottom - box) / 2;
        const bool leftText = (style & BS_LEFTTEXT) != 0;
        const int bx = leftText ? r.right - box : 0;
        const COLORREF bg = SysColour(enabled && !s->pushed ? COLOR_WINDOW : COLOR_BTNFACE);
        if (IsCheck(kind)) {
            c.Fill({bx, by, bx + box, by + box}, bg);
            c.Frame({bx, by, bx + box, by + box}, RGB(51, 51, 51));
            if (s->check == BST_CHECKED) {
                PaintCheckMark(c, bx + 1, by + 1, textColour);
            } else if (s->check == BST_INDETERMINATE) {
                c.Fill({bx + 3, by + 3, bx + box - 3, by + box - 3}, SysColour(COLOR_BTNSHADOW));
            }
        } else {
            c.FillEllipse({bx, by, bx + box, by + box}, RGB(51, 51, 51));
            // Covering all but the outer pixel of the dark disc leaves a one-pixel ring.
            c.FillEllipse({bx + 1, by + 1, bx + box - 1, by + box - 1}, bg);
            if (s->check == BST_CHECKED) {
                c.FillEllipse({bx + 3, by + 3, bx + box - 3, by + box - 3}, textColour);
            }
        }
        // Text starts at 17, four pixels after the 13-pixel box, or at the left edge when the box
        // is on the right.
        const int tx = leftText ? 0 : box + 4;
        const int ty = (r.bottom - th) / 2;
        DrawMnemonicText(c, font, tx, ty, text, textColour, false);
        if (focus) {
            int w = MeasureText(font, StripMnemonic(text, nullptr)).cx;
            c.DottedFrame({tx - 1, ty - 1, tx + w + 1, ty + th + 1}, SysColour(COLOR_BTNTEXT));
        }
        return;
    }
    // Push buttons.
    const bool isDefault = kind == BS_DEFPUSHBUTTON;
    c.Fill(r, SysColour(COLOR_BTNFACE));
    RECT face = r;
    if (isDefault) {
        c.Frame(face, SysColour(COLOR_WINDOWFRAME));
        face = {face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
    }
    if (s->pushed) {
        c.Frame(face, SysColour(COLOR_BTNSHADOW));
    } else {
        c.Edge(face, false);
    }
    std::u16string shown = StripMnemonic(text, nullptr);
    const int w = MeasureText(font, shown).cx;
    const int off = s->pushed ? 1 : 0;
    // Centred unless the style says otherwise: a width of 80 and a text width of 30 give 25, or 26
    // while pushed.
    int tx = (r.right - w) / 2 + off;
    // BS_CENTER is BS_LEFT and BS_RIGHT combined, so having both bits or neither keeps the text
    // centred.
    if ((style & BS_CENTER) == BS_LEFT) {
        tx = 6 + off;
    } else if ((style & BS_CENTER) == BS_RIGHT) {
        tx = r.right - w - 6 + off;
    }
    const int ty = (r.bottom - th) / 2 + off;
    if (!enabled) {
        // The light copy goes down first, one pixel lower and to the right, so the grey text drawn
        // over it looks engraved.
        DrawMnemonicText(c, font, tx + 1, ty + 1, text, SysColour(COLOR_BTNHIGHLIGHT), false);
    }
    DrawMnemonicText(c, font, tx, ty, text, textColour, false);
    if (focus) {
        c.DottedFrame({face.left + 3, face.top + 3, face.right - 3, face.bottom - 3},
                      SysColour(COLOR_BTNTEXT));
    }
}

LRESULT CALLBACK ButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SButton* s = ControlState<SButton>(hwnd);
    switch (msg) {
        case WM_NCCREATE:
            SetControlState(hwnd, new SButton());
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_NCDESTROY:
            // Detached before the delete, so a later message finds no state and takes the default
            // path below.
            SetControlState<SButton>(hwnd, nullptr);
            delete s;
            return 0;
        default:
            break;
    }
    // Some messages arrive before WM_NCCREATE, when no state exists yet.
    if (!s) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    const DWORD kind = Kind(hwnd);
    switch (msg) {
        case WM_SETFONT:
            s->font = reinterpret_cast<HFONT>(wParam);
            if (lParam) {
                Repaint(hwnd);
            }
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(s->font);
        case WM_GETDLGCODE:
            if (kind == BS_GROUPBOX) {
                return DLGC_STATIC;
            }
            if (IsRadio(kind)) {
                return DLGC_BUTTON | DLGC_RADIOBUTTON;
            }
            // Must precede the IsPush test, which also accepts BS_DEFPUSHBUTTON and would report
            // it as not default.
            if (kind == BS_DEFPUSHBUTTON) {
                return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            }
            if (IsPush(kind) || kind == BS_OWNERDRAW) {
                return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            }
            return DLGC_BUTTON;
        case BM_GETCHECK:
            return (IsCheck(kind) || IsRadio(kind)) ? s->check : BST_UNCHECKED;
        case BM_SETCHECK:
            if (IsCheck(kind) || IsRadio(kind)) {
                UINT v = static_cast<UINT>(wParam);
                // Indeterminate is kept only by the three-state kinds; elsewhere it becomes
                // checked, as does any other nonzero value.
                s->check = v == BST_INDETERMINATE && (kind == BS_3STATE || kind == BS_AUTO3STATE)
                               ? BST_INDETERMINATE
                               : (v == BST_UNCHECKED ? BST_UNCHECKED : BST_CHECKED);
                Repaint(hwnd);
            }
            return 0;
        case BM_GETSTATE:
            // The check takes the low two bits: checked, pushed and focused gives 1 | 4 | 8 = 13.
            return (s->check & 3) | (s->pushed ? BST_PUSHED : 0) | (HasFocus(hwnd) ? BST_FOCUS : 0);
        case BM_SETSTATE:
            s->pushed = wParam != 0;
            Repaint(hwnd);
            return 0;
        case BM_SETSTYLE: {
            // Only the type bits are replaced; the rest of the window style survives.
            DWORD st = (Style(hwnd) & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK);
            SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(static_cast<LONG>(st)));
            Repaint(hwnd);
            return 0;
        }
        case BM_CLICK:
            if (IsWindowEnabled(hwnd)) {
                Click(hwnd, s);
            }
            return 0;
        case WM_LBUTTONDOWN:
        // The second press of a quick pair arrives as a double click and must start a press like
        // the first.
        case WM_LBUTTONDBLCLK:
            if (kind == BS_GROUPBOX) {
                return 0;
            }
            SetFocus(hwnd);
            // Capture keeps moves and the release coming here when the pointer leaves the button.
            SetCapture(hwnd);
            s->tracking = true;
            s->pushed = true;
            Repaint(hwnd);
            return 0;
        case WM_MOUSEMOVE:
            if (s->tracking) {
                bool in = Inside(hwnd, lParam);
                if (in != s->pushed) {
                    s->pushed = in;
                    Repaint(hwnd);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (s->tracking) {
                // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this
                // procedure; that handler would otherwise treat the release as a cancelled press.
                s->tracking = false;
                bool was = s->pushed && Inside(hwnd, lParam);
                s->pushed = false;
                ReleaseCapture();
                Repaint(hwnd);
                if (was) {
                    Click(hwnd, s);
                }
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Capture taken away in mid-press cancels it without a click.
            if (s->tracking) {
                s->tracking = false;
                s->pushed = false;
                Repaint(hwnd);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && kind != BS_GROUPBOX) {
                s->spaceDown = true;
                s->pushed = true;
                Repaint(hwnd);
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_KEYUP:
            if (wParam == VK_SPACE && s->spaceDown) {
                s->spaceDown = false;
                s->pushed = false;
                Repaint(hwnd);
                Click(hwnd, s);
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The key-up will go to the newly focused window, so the pending press is dropped
            // without a click.
            if (msg == WM_KILLFOCUS && s->spaceDown) {
                s->spaceDown = false;
                s->pushed = false;
            }
            // Needed on gain and loss alike, since the focus frame is part of the painting.
            Repaint(hwnd);
            if (Style(hwnd) & BS_NOTIFY) {
                NotifyParent(hwnd, msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
            }
            return 0;
        case WM_PRINTCLIENT:
            // A DC that yields no canvas draws nothing.
            if (CCanvas* c = CCanvas::FromDc(reinterpret_cast<HDC>(wParam))) {
                Paint(hwnd, s, *c);
            }
            return 0;
        default:
            return ControlDefault(hwnd, msg, wParam, lParam);
    }
}

} // namespace

WNDPROC ButtonProc() {
    return ButtonWndProc;
}

} // namespace mirabu::dialog
