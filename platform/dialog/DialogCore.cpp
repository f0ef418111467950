// The dialog manager: templates, the dialog window class, modal loops with their headless
// answers, keyboard navigation and the dialog-item helpers.
#include "platform/dialog/DialogInternal.h"

#include "platform/base/LastError.h"
#include "platform/base/Sync.h"
#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace mirabu::dialog {

namespace {

// Builds dialogs from in-memory templates and runs them until a user, a driver, a queued or
// scripted answer, or an automatic fallback ends them. RunModal disables the owner, has
// CreateFromTemplate build the windows, then pumps messages and calls TakeAnswer when the queue is
// empty, until EndDialog marks the dialog ended. DialogWndProc offers each message to the caller's
// procedure once setup is ready, and DefDialogHandling does the standard work. Per-window state
// sits in one locked registry from WM_NCCREATE to WM_NCDESTROY, so state pointers must be fetched
// again after code that may destroy the window.
int MulDivRound(int a, int b, int c) {
    // Widened first so that the product of two ints cannot overflow.
    long long v = static_cast<long long>(a) * b;
    // Adds half the divisor away from zero before the truncating division. With 7, 6 and 4 the
    // product 42 gives (42 + 2) / 4 = 11, and -42 gives -11. The divisor must be positive.
    return static_cast<int>(v >= 0 ? (v + c / 2) / c : (v - c / 2) / c);
}

// One exists for each live dialog window. The registry owns it and frees it in WM_NCDESTROY, so a
// pointer to it must not be kept across calls that can destroy the dialog.
struct SDialogState {
    int templateId = 0;
    HFONT font = nullptr;
    int baseX = 6;
    int baseY = 13;
    bool ready = false; // the dialog procedure sees messages from here on
    bool modal = false;
    // Set by EndDialog while the window still exists; the modal loop sees it and RunModal destroys
    // the window afterwards.
    bool ended = false;
    INT_PTR result = 0;
    // The id Enter falls back to. It stays IDOK unless the template has a default push button or
    // DM_SETDEFID changes it.
    int defId = IDOK;
    // Where focus returns when the dialog is activated again. The control may have been destroyed
    // meanwhile, so the handlers check it with IsWindow before use.
    HWND lastFocus = nullptr;
    HWND ownerTop = nullptr;
    // True only while this dialog is responsible for enabling its owner again. EndDialog and
    // RunModal both clear it before enabling, so whichever comes first does the job once.
    bool ownerDisabled = false;
    int autoAttempts = 0;
    // Shared with the registry list and with RunModal, which writes the result after the window
    // and this state are gone.
    std::shared_ptr<SDialogRecord> record;
};

struct SControlClass {
    std::u16string name;
    WNDPROC proc;
    int extra;
};

// The mutex is recursive because EnsureClasses holds it while RegisterBuiltInControls runs, and a
// registration through RegisterControlClass locks it again on the same thread.
struct SRegistry {
    std::recursive_mutex mx;
    std::vector<SControlClass> classes;
    // Held by shared_ptr so that a dialog being run from a template keeps it alive when the id is
    // registered anew or removed.
    std::map<int, std::shared_ptr<SDialogTemplate>> templates;
    std::map<HWND, std::unique_ptr<SDialogState>> dialogs;
    std::vector<std::shared_ptr<SDialogRecord>> records;
    std::deque<std::u16string> answers;
    DialogDriver driver;
    bool builtIns = false;
};

SRegistry& Reg() {
    static SRegistry* r = new SRegistry(); // lives to the end: windows may outlive statics
    return *r;
}

using RegLock = std::lock_guard<std::recursive_mutex>;

// Returns null for a window that is not a live dialog of this class. The lock covers only the
// lookup, not later use of the pointer.
SDialogState* DialogStateOf(HWND hwnd) {
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    auto it = r.dialogs.find(hwnd);
    return it == r.dialogs.end() ? nullptr : it->second.get();
}

bool IsChildStyle(HWND hwnd) {
    return (Style(hwnd) & WS_CHILD) != 0;
}

// hwnd is dialog itself or lies inside it.
bool IsInside(HWND dialog, HWND hwnd) {
    while (hwnd) {
        if (hwnd == dialog) {
            return true;
        }
        // GetParent returns the owner for a window that is not a child, so the climb stops here;
        // otherwise an owned popup would count as part of its owner's dialog.
        if (!IsChildStyle(hwnd)) {
            return false;
        }
        hwnd = GetParent(hwnd);
    }
    return false;
}

// Controls of a dialog in Tab order; child dialogs with WS_EX_CONTROLPARENT are entered.
void CollectControls(HWND parent, std::vector<HWND>* out) {
    // Walks siblings in window order, depth first, and that order defines Tab order, group ranges
    // and which label belongs to which field. Hidden and disabled controls are included; callers
    // filter them as they need.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetWindowLongPtrW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            // A hidden container is skipped with everything in it, and the container itself is
            // never listed.
            if (Style(c) & WS_VISIBLE) {
                CollectControls(c, out);
            }
            continue;
        }
        out->push_back(c);
    }
}

bool Usable(HWND c) {
    return IsWindowVisible(c) && IsWindowEnabled(c);
}

HWND FirstTabItem(HWND dialog) {
    return GetNextDlgTabItem(dialog, nullptr, FALSE);
}

void SelectAllIfEdit(HWND control) {
    // Only controls that report DLGC_HASSETSEL understand EM_SETSEL; the range 0 to -1 selects the
    // whole text.
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
        SendMessageW(control, EM_SETSEL, 0, -1);
    }
}

// Moves the default-button look to the focused push button, or back to the default id.
void UpdateDefaultLook(HWND dialog, HWND focus) {
    SDialogState* s = DialogStateOf(dialog);
    if (!s) {
        return;
    }
    LRESULT focusCode = focus ? SendMessageW(focus, WM_GETDLGCODE, 0, 0) : 0;
    bool focusIsPush = (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
    std::vector<HWND> all;
    CollectControls(dialog, &all);
    for (HWND c : all) {
        LRESULT code = SendMessageW(c, WM_GETDLGCODE, 0, 0);
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            continue;
        }
        // Only the look moves, not defId. With defId 1, focus on button 2 makes button 2 the
        // default-looking one; when focus goes on to an edit field, button 1 gets the look back.
        bool want = focusIsPush ? c == focus : GetDlgCtrlID(c) == s->defId;
        bool has = (code & DLGC_DEFPUSHBUTTON) != 0;
        // Buttons already in the right style are left alone, which spares a redraw on each focus
        // change.
        if (want != has) {
            SendMessageW(c, BM_SETSTYLE, want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
    }
}

void FocusControl(HWND dialog, HWND control) {
    if (!control) {
        return;
    }
    SetFocus(control);
    // Looked up after SetFocus, because the focus messages run other code that may have changed or
    // destroyed the dialog.
    if (SDialogState* s = DialogStateOf(dialog)) {
        s->lastFocus = control;
    }
    UpdateDefaultLook(dialog, control);
}

// The control whose text carries the mnemonic ch (a static passes it to the next item).
HWND FindMnemonic(HWND dialog, WCHAR ch) {
    // Maps a to z and both cases of the full-width Latin letters to plain capitals, so a typed
    // full-width y matches a label marked with Y. Other characters compare as they are.
    auto fold = [](WCHAR c) -> WCHAR {
        if (c >= u'a' && c <= u'z') {
            return static_cast<WCHAR>(c - u'a' + u'A');
        }
        if (c >= u'ａ' && c <= u'ｚ') {
            return static_cast<WCHAR>(c - u'ａ' + u'A');
        }
        if (c >= u'Ａ' && c <= u'Ｚ') {
            return static_cast<WCHAR>(c - u'Ａ' + u'A');
        }
        return c;
    };
    std::vector<HWND> all;
    CollectControls(dialog, &all);
    for (size_t i = 0; i < all.size(); ++i) {
        HWND c = all[i];
        if (!IsWindowVisible(c)) {
            continue;
        }
        LRESULT code = SendMessageW(c, WM_GETDLGCODE, 0, 0);
        // Only buttons and statics are searched; the text of an edit field is content and must not
        // act as a shortcut.
        if (!(code & (DLGC_BUTTON | DLGC_STATIC))) {
            continue;
        }
        int index = -1;
        std::u16string shown = StripMnemonic(WindowText(c), &index);
        if (index < 0 || fold(shown[static_cast<size_t>(index)]) != fold(ch)) {
            continue;
        }
        if (code & DLGC_STATIC) {
            // A label has nothing to activate, so the match goes to the next usable control that
            // is not a static. With none left the key finds no target.
            for (size_t j = i + 1; j < all.size(); ++j) {
                if (Usable(all[j]) && !(SendMessageW(all[j], WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) {
                    return all[j];
                }
            }
            return nullptr;
        }
        // The first match decides. If that control is disabled the search ends with null and does
        // not go on to a later control with the same letter.
        return Usable(c) ? c : nullptr;
    }
    return nullptr;
}

void ActivateMnemonic(HWND dialog, HWND target) {
    LRESULT code = SendMessageW(target, WM_GETDLGCODE, 0, 0);
    // Focus moves before the click, since the click may end or destroy the dialog.
    if (code & DLGC_BUTTON) {
        FocusControl(dialog, target);
        SendMessageW(target, BM_CLICK, 0, 0);
    } else {
        FocusControl(dialog, target);
        SelectAllIfEdit(target);
    }
}

// ---- painting -------------------------------------------------------------------------------

POINT ClientOriginOnScreen(HWND hwnd) {
    POINT p{0, 0};
    ClientToScreen(hwnd, &p);
    return p;
}

void PaintNonClient(CCanvas& c, HWND hwnd, const RECT& wr) {
    DWORD style = Style(hwnd);
    DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    RECT r = wr;
    if (style & WS_BORDER) {
        c.Frame(r, SysColour(COLOR_WINDOWFRAME));
        // Shrinks the rectangle by the one-pixel border so that a client edge is drawn inside it,
        // not over it.
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    if (ex & WS_EX_CLIENTEDGE) {
        c.Edge(r, true);
    }
}

// Paints hwnd's client area and then its visible children, in buffer coordinates relative to
// the top-level client origin topOrigin (screen).
void PaintTree(CCanvas& c, HWND hwnd, POINT topOrigin, RECT clip) {
    POINT o = ClientOriginOnScreen(hwnd);
    RECT cr = ClientRectOf(hwnd);
    // Shifts from screen to buffer coordinates. With the top client origin at (100, 200) and this
    // client area at (130, 250), painting starts at (30, 50).
    POINT bo{o.x - topOrigin.x, o.y - topOrigin.y};
    RECT clientBuf{bo.x, bo.y, bo.x + cr.right, bo.y + cr.bottom};
    RECT cl{std::max(clip.left, clientBuf.left), std::max(clip.top, clientBuf.top),
            std::min(clip.right, clientBuf.right), std::min(clip.bottom, clientBuf.bottom)};
    // Nothing of this window is inside the clip, and since children are cut to their parent the
    // whole branch can be skipped.
    if (cl.right <= cl.left || cl.bottom <= cl.top) {
        return;
    }
    // Origin and clip are set before the message so that the handler can draw in its own client
    // coordinates without running over its neighbours.
    c.SetOrigin(bo);
    c.SetClip(cl);
    // The canvas travels as a device context in wParam, and the handler gets it back through
    // CCanvas::FromDc.
    SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(c.Dc()), 0);
    for (HWND ch = GetWindow(hwnd, GW_CHILD); ch; ch = GetWindow(ch, GW_HWNDNEXT)) {
        if (!(Style(ch) & WS_VISIBLE)) {
            continue;
        }
        RECT wr{};
        GetWindowRect(ch, &wr);
        RECT wb{wr.left - topOrigin.x, wr.top - topOrigin.y, wr.right - topOrigin.x,
                wr.bottom - topOrigin.y};
        // The recursion for the previous child left its own origin and clip behind. They are reset
        // because the child's border is drawn in buffer coordinates and must stay within this
        // parent.
        c.SetOrigin({0, 0});
        c.SetClip(cl);
        PaintNonClient(c, ch, wb);
        // Uses the child's window rectangle, border included; the recursive call narrows it
        // further to the child's client area.
        RECT childClip{std::max(cl.left, wb.left), std::max(cl.top, wb.top),
                       std::min(cl.right, wb.right), std::min(cl.bottom, wb.bottom)};
        PaintTree(c, ch, topOrigin, childClip);
    }
}

bool RenderClient(HWND top, std::vector<std::uint32_t>* px, int* w, int* h) {
    RECT cr = ClientRectOf(top);
    *w = std::max<int>(cr.right, 1);
    *h = std::max<int>(cr.bottom, 1);
    // The caller sees at least a 1 by 1 buffer even for an empty client area. Each pixel is one
    // 32-bit value, hence a row stride of width times four bytes.
    px->assign(static_cast<size_t>(*w) * *h, 0);
    CCanvas c(px->data(), *w, *h, *w * 4);
    PaintTree(c, top, ClientOriginOnScreen(top), {0, 0, *w, *h});
    return true;
}

void PresentDialog(HWND top) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (RenderClient(top, &px, &w, &h)) {
        PresentFrame(top, px.data(), w, h, w * 4, false);
    }
}

// ---- the dialog class -----------------------------------------------------------------------

LRESULT DefDialogHandling(HWND hwnd, SDialogState* s, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            // Closing is turned into a Cancel command and does not end the dialog by itself. A
            // disabled Cancel button blocks it; a dialog without such a button still gets the
            // command, with a null handle.
            if (!cancel || IsWindowEnabled(cancel)) {
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(cancel));
            }
            return 0;
        }
        case DM_GETDEFID:
            // Low word the id, high word DC_HASDEFID, so a caller can tell an answer from the
            // plain 0 returned without state. Ids therefore have to fit in 16 bits.
            return s ? static_cast<LRESULT>(MAKELONG(static_cast<WORD>(s->defId), DC_HASDEFID)) : 0;
        case DM_SETDEFID:
            if (s) {
                s->defId = static_cast<int>(wParam);
                UpdateDefaultLook(hwnd, GetFocus());
            }
            return TRUE;
        case WM_NEXTDLGCTL: {
            HWND target = nullptr;
            // lParam chooses how wParam is read: nonzero makes it a control handle, zero makes it
            // a direction in which nonzero means backwards.
            if (LOWORD(static_cast<DWORD_PTR>(lParam))) {
                target = reinterpret_cast<HWND>(wParam);
            } else {
                target = GetNextDlgTabItem(hwnd, GetFocus(), wParam ? TRUE : FALSE);
            }
            if (target) {
                FocusControl(hwnd, target);
                SelectAllIfEdit(target);
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND f = GetFocus();
                // Remembers the focused control for the next activation, but only if it is one of
                // this dialog's controls and not the dialog window itself.
                if (s && f && IsInside(hwnd, f) && f != hwnd) {
                    s->lastFocus = f;
                }
            } else if (s) {
                HWND f = GetFocus();
                // Leaves focus alone if it is already on a control inside the dialog, so
                // activation does not undo a choice made by the procedure.
                if (!f || !IsInside(hwnd, f) || f == hwnd) {
                    HWND target =
                        s->lastFocus && IsWindow(s->lastFocus) ? s->lastFocus : FirstTabItem(hwnd);
                    if (target) {
                        FocusControl(hwnd, target);
                    }
                }
            }
            return 0;
        case WM_SETFOCUS: {
            // The dialog window should not keep the keyboard itself, so focus is passed on to the
            // last used control or else to the first tab stop.
            HWND target =
                s && s->lastFocus && IsWindow(s->lastFocus) ? s->lastFocus : FirstTabItem(hwnd);
            if (target) {
                FocusControl(hwnd, target);
            }
            return 0;
        }
        case WM_SETFONT:
            if (s) {
                s->font = reinterpret_cast<HFONT>(wParam);
            }
            return 0;
        case WM_GETFONT:
            return s ? reinterpret_cast<LRESULT>(s->font) : 0;
        case WM_PAINT:
            // Clears the update region; without this the window would go on receiving WM_PAINT and
            // the queue would never look empty to the modal loop.
            ValidateRect(hwnd, nullptr);
            // A child dialog is drawn as part of its top-level window, so it only asks that window
            // to repaint.
            if (IsChildStyle(hwnd)) {
                Repaint(hwnd);
            } else {
                PresentDialog(hwnd);
            }
            return 0;
        case WM_ERASEBKGND:
            // Nonzero says the background is dealt with; it is filled in WM_PRINTCLIENT below,
            // before PaintTree draws the children over it.
            return 1;
        case WM_PRINTCLIENT: {
            if (CCanvas* c = CCanvas::FromDc(reinterpret_cast<HDC>(wParam))) {
                RECT cr = ClientRectOf(hwnd);
                c->Fill(cr, SysColour(COLOR_BTNFACE));
            }
            return 0;
        }
        case WM_SIZE:
        case WM_SHOWWINDOW:
            Repaint(hwnd);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
            Repaint(hwnd);
            return r;
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SRegistry& r = Reg();
    // The state must exist this early because further messages arrive before CreateWindowExW
    // returns. Until ready is set they go to DefDialogHandling only.
    if (msg == WM_NCCREATE) {
        RegLock lk(r.mx);
        r.dialogs[hwnd] = std::make_unique<SDialogState>();
        return TRUE;
    }
    SDialogState* s = DialogStateOf(hwnd);
    if (msg == WM_SHOWWINDOW && wParam && s && s->record) {
        s->record->shown = true;
    }
    if (s && s->ready) {
        auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
        if (proc) {
            // Cleared for each message so that an old result is not returned. Messages the
            // procedure sends to its own dialog pass here too, so it has to store its result as
            // the last step before returning TRUE.
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
            INT_PTR res = proc(hwnd, msg, wParam, lParam);
            // The return value is the procedure's answer about focus, which CreateFromTemplate
            // reads directly, so it must not be replaced by DWLP_MSGRESULT.
            if (msg == WM_INITDIALOG) {
                return res;
            }
            // The procedure destroyed the dialog, so s may point to freed state and default
            // handling must not run.
            if (!IsWindow(hwnd)) {
                return res;
            }
            if (res) {
                // TRUE means handled, and the real result is then in DWLP_MSGRESULT. The colour
                // messages differ: their return value is itself the brush.
                switch (msg) {
                    case WM_CTLCOLORMSGBOX:
                    case WM_CTLCOLOREDIT:
                    case WM_CTLCOLORLISTBOX:
                    case WM_CTLCOLORBTN:
                    case WM_CTLCOLORDLG:
                    case WM_CTLCOLORSCROLLBAR:
                    case WM_CTLCOLORSTATIC:
                        return res;
                    default:
                        // Even when the procedure claims WM_NCDESTROY, control goes on to the
                        // erase below; otherwise the state would stay in the registry under a dead
                        // handle.
                        if (msg != WM_NCDESTROY) {
                            return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
                        }
                }
            }
        }
    }
    if (msg == WM_NCDESTROY) {
        RegLock lk(r.mx);
        r.dialogs.erase(hwnd);
        return 0;
    }
    return DefDialogHandling(hwnd, s, msg, wParam, lParam);
}

// ---- creation -------------------------------------------------------------------------------

RECT WorkArea() {
    // These values remain in force if SystemParametersInfoW does not fill in the rectangle.
    RECT wa{0, 0, 1280, 760};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
    return wa;
}

// Returns null if the window or a required control cannot be made, or if the procedure destroys
// the dialog during WM_INITDIALOG. On success the dialog is shown only if the template has
// WS_VISIBLE; RunModal shows its dialogs itself.
HWND CreateFromTemplate(const SDialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param,
                        bool modal, std::shared_ptr<SDialogRecord> record) {
    EnsureClasses();
    const int pointSize = t.pointSize > 0 ? t.pointSize : 9;
    // Converts points to pixels at 96 per inch: 9 points give 9 * 96 / 72 = 12. The minus sign
    // asks for character height and not cell height.
    HFONT font = DialogFont(t.fontFace.empty() ? u"MS UI Gothic" : t.fontFace,
                            -MulDivRound(pointSize, 96, 72));
    SIZE avg = MeasureText(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Average letter width, rounded: 52 letters measuring 338 pixels give 338 / 26 = 13, and (13 +
    // 1) / 2 = 7. A failed measurement falls back to 6.
    const int baseX = avg.cx > 0 ? (avg.cx / 26 + 1) / 2 : 6;
    const int baseY = FontHeight(font);
    // Dialog units are quarters of the base width and eighths of the base height. With a base of 6
    // by 13, a 50 by 14 item becomes 75 by 23 pixels. Templates marked as pixels pass through
    // unchanged.
    auto dx = [&](int v) { return t.pixels ? v : MulDivRound(v, baseX, 4); };
    auto dy = [&](int v) { return t.pixels ? v : MulDivRound(v, baseY, 8); };

    const bool child = (t.style & WS_CHILD) != 0;
    // Kept hidden while controls are created and WM_INITDIALOG runs, so a half-built dialog is not
    // seen.
    DWORD style = t.style & ~WS_VISIBLE;
    DWORD ex = t.exStyle;
    if (style & DS_MODALFRAME) {
        ex |= WS_EX_DLGMODALFRAME;
    }
    // Lets CollectControls enter this dialog when it is nested, so its controls join the parent's
    // Tab order.
    if (style & DS_CONTROL) {
        ex |= WS_EX_CONTROLPARENT;
    }
    RECT wr{0, 0, dx(t.cx), dy(t.cy)};
    // The template size describes the client area; the window is enlarged by whatever frame and
    // caption the styles need.
    AdjustWindowRectEx(&wr, style, FALSE, ex);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    int x = dx(t.x), y = dy(t.y);
    HWND ownerTop = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    if (!child) {
        RECT area = WorkArea();
        // Centres over the owner when it can be seen; a hidden or minimised owner has no useful
        // position, so the work area is used.
        if (ownerTop && IsWindowVisible(ownerTop) && !IsIconic(ownerTop)) {
            GetWindowRect(ownerTop, &area);
        }
        // Modal dialogs are centred whatever position the template gives. In an area 1280 wide, a
        // window 400 wide lands at x = 440.
        if ((style & (DS_CENTER | DS_CENTERMOUSE)) || modal) {
            x = area.left + (area.right - area.left - w) / 2;
            y = area.top + (area.bottom - area.top - h) / 2;
        } else if (ownerTop) {
            POINT o = ClientOriginOnScreen(ownerTop);
            x += o.x;
            y += o.y;
        } else {
            x += area.left;
            y += area.top;
        }
    }
    HWND dlg = CreateWindowExW(ex, kDialogClass, t.caption.c_str(), style, x, y, w, h, parent,
                               nullptr, nullptr, nullptr);
    if (!dlg) {
        return nullptr;
    }
    SDialogState* s = DialogStateOf(dlg);
    s->templateId = t.id;
    s->font = font;
    s->baseX = baseX;
    s->baseY = baseY;
    s->modal = modal;
    s->record = std::move(record);
    // The procedure is stored before ready is set, and ready before WM_SETFONT is sent, so the
    // font message is the first one it sees and WM_INITDIALOG comes only after all controls exist.
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    s->ready = true;
    SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    bool defFound = false;
    for (const SDialogItem& it : t.items) {
        // WS_CHILD is forced and WS_POPUP removed because the menu argument carries the control
        // id, which holds only for child windows.
        HWND c = CreateWindowExW(
            it.exStyle, it.className.c_str(), it.text.c_str(), (it.style | WS_CHILD) & ~WS_POPUP,
            dx(it.x), dy(it.y), dx(it.cx), dy(it.cy), dlg,
            reinterpret_cast<HMENU>(static_cast<LONG_PTR>(it.id)), nullptr, nullptr);
        if (!c) {
            // Without DS_NOFAILCREATE one control that cannot be made cancels the whole dialog;
            // with it the control is left out.
            if (!(t.style & DS_NOFAILCREATE)) {
                DestroyWindow(dlg);
                return nullptr;
            }
            continue;
        }
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // The first default push button in template order sets the Enter id; later ones do not
        // replace it.
        if (!defFound && (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
            s->defId = it.id;
            defFound = true;
        }
    }
    HWND first = FirstTabItem(dlg);
    s->lastFocus = first;
    LRESULT init = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dlg)) {
        return nullptr;
    }
    // Fetched again because WM_INITDIALOG has run the caller's code.
    s = DialogStateOf(dlg);
    HWND f = GetFocus();
    if (f && f != dlg && IsInside(dlg, f)) {
        s->lastFocus = f; // the procedure chose the focus itself
    } else if (init && first && child) {
        FocusControl(dlg, first);
    }
    if (t.style & WS_VISIBLE) {
        ShowWindow(dlg, SW_SHOWNORMAL);
    }
    return dlg;
}

std::shared_ptr<SDialogRecord> NewRecord(const SDialogTemplate& t, HWND owner, bool modal,
                                         const SDialogRecord* patch) {
    auto rec = std::make_shared<SDialogRecord>();
    // A patch supplies the whole descriptive content in place of the template's id and caption,
    // but owner, modal flag and thread are set here in either case.
    if (patch) {
        *rec = *patch;
    } else {
        rec->templateId = t.id;
        rec->caption = t.caption;
    }
    rec->owner = owner;
    rec->modal = modal;
    rec->thread = GetCurrentThreadId();
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    // Listed before the window is created, so an attempt that fails still leaves a record.
    r.records.push_back(rec);
    return rec;
}

// ---- answers --------------------------------------------------------------------------------

int ResolveAnswer(HWND dlg, const std::u16string& answer) {
    static const std::pair<const char16_t*, int> kNames[] = {{u"ok", IDOK},
                                                             {u"cancel", IDCANCEL},
                                                             {u"abort", IDABORT},
                                                             {u"retry", IDRETRY},
                                                             {u"ignore", IDIGNORE},
                                                             {u"yes", IDYES},
                                                             {u"no", IDNO},
                                                             {u"close", IDCLOSE},
                                                             {u"help", IDHELP},
                                                             {u"tryagain", IDTRYAGAIN},
                                                             {u"continue", IDCONTINUE}};
    // Tries a plain number first, then a fixed name, then a button caption, and last the dialog's
    // default id. An answer that matches nothing therefore acts like "default".
    std::u16string a = answer;
    while (!a.empty() && (a.back() == u' ' || a.back() == u'\r' || a.back() == u'\t')) {
        a.pop_back();
    }
    size_t lead = a.find_first_not_of(u" \t");
    a = lead == std::u16string::npos ? std::u16string() : a.substr(lead);
    // At most nine digits, so the value cannot overflow an int; a longer number is treated as
    // text.
    bool digits = !a.empty() && a.size() < 10;
    int value = 0;
    for (char16_t ch : a) {
        if (ch < u'0' || ch > u'9') {
            digits = false;
            break;
        }
        value = value * 10 + (ch - u'0');
    }
    if (digits) {
        return value;
    }
    std::u16string lower = a;
    for (auto& ch : lower) {
        if (ch >= u'A' && ch <= u'Z') {
            ch = static_cast<char16_t>(ch - u'A' + u'a');
        }
    }
    for (const auto& [name, id] : kNames) {
        // The id is returned without checking that the dialog has such a button; PressButton copes
        // with one that is missing.
        if (lower == name) {
            return id;
        }
    }
    if (lower != u"default") {
        std::vector<HWND> all;
        CollectControls(dlg, &all);
        for (HWND c : all) {
            if (!(SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON)) {
                continue;
            }
            // "はい(&Y)" answers to "はい(Y)" and to "はい".
            std::u16string shown = StripMnemonic(WindowText(c), nullptr);
            std::u16string bare = shown;
            size_t open = bare.rfind(u'(');
            // Removes only a bracketed single character at the end: for a caption of two
            // characters plus "(Y)", size 5 minus position 2 is 3. A caption that consists of the
            // brackets alone is kept whole.
            if (open != std::u16string::npos && open > 0 && bare.back() == u')' &&
                bare.size() - open == 3) {
                bare.erase(open);
            }
            if (shown == a || bare == a) {
                return GetDlgCtrlID(c);
            }
        }
    }
    LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
    return HIWORD(static_cast<DWORD_PTR>(def)) == DC_HASDEFID ? LOWORD(static_cast<DWORD_PTR>(def))
                                                              : IDOK;
}

void PressButton(HWND dlg, int id) {
    HWND btn = GetDlgItem(dlg, id);
    // An enabled button gets a real click, so its own click handling runs. If it is missing or
    // disabled, the command goes straight to the dialog, so the answer still reaches the
    // procedure.
    if (btn && (SendMessageW(btn, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) && IsWindowEnabled(btn)) {
        SendMessageW(btn, BM_CLICK, 0, 0);
    } else {
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                     reinterpret_cast<LPARAM>(btn));
    }
}

void MarkAnswer(SDialogState* s, const char16_t* by) {
    if (s && s->record) {
        s->record->answeredBy = by;
    }
}

// An answer "text STRING" types STRING into the control with the focus (a character message per
// UTF-16 unit, as typing does) and leaves the dialog open for the next answer.
bool TypeAnswer(const std::u16string& answer) {
    static constexpr std::u16string_view kTyped = u"text ";
    // The prefix is case-sensitive and includes the space. What follows is typed exactly as
    // written, without the trimming that button answers get.
    if (answer.compare(0, kTyped.size(), kTyped) != 0) {
        return false;
    }
    // With no focused control the characters are dropped, yet the answer still counts as used.
    if (HWND focus = GetFocus()) {
        for (char16_t unit : std::u16string_view(answer).substr(kTyped.size())) {
            SendMessageW(focus, WM_CHAR, unit, 0);
        }
    }
    return true;
}

// One answer for a modal dialog that waits; false when none is there (real backend).
bool TakeAnswer(HWND dlg) {
    SRegistry& r = Reg();
    DialogDriver driver;
    std::optional<std::u16string> pushed;
    {
        RegLock lk(r.mx);
        // Copied under the lock and called after its release, so a driver can run window code or
        // push answers without holding up other threads.
        driver = r.driver;
    }
    if (driver && driver(dlg)) {
        MarkAnswer(DialogStateOf(dlg), u"driver");
        return true;
    }
    // Read only after the driver ran, since it may have ended or destroyed the dialog even while
    // returning false. True then sends the loop back to test its condition.
    SDialogState* s = DialogStateOf(dlg);
    if (!s || s->ended) {
        return true;
    }
    {
        RegLock lk(r.mx);
        if (!r.answers.empty()) {
            // One answer is used per call. Text answers leave the dialog open, so a sequence such
            // as "text abc" and then "ok" takes two idle turns.
            pushed = r.answers.front();
            r.answers.pop_front();
        }
    }
    if (pushed) {
        // Marked before the button is pressed, because afterwards s may no longer exist.
        MarkAnswer(s, u"pushed");
        if (!TypeAnswer(*pushed)) {
            PressButton(dlg, ResolveAnswer(dlg, *pushed));
        }
        return true;
    }
    if (auto scripted = TakeScriptedDialogAnswer()) {
        MarkAnswer(s, u"script");
        if (!TypeAnswer(*scripted)) {
            PressButton(dlg, ResolveAnswer(dlg, *scripted));
        }
        return true;
    }
    // Only a player answers an unsteered run on a display.
    if (!IsHeadless() && !IsSteeredRun()) {
        return false;
    }
    // Escalates so that an unattended run cannot hang: first the default button, then Cancel, then
    // EndDialog without asking the procedure. A dialog that refuses its default is thus closed by
    // the third attempt at the latest.
    switch (s->autoAttempts++) {
        case 0:
            MarkAnswer(s, u"default");
            PressButton(dlg, ResolveAnswer(dlg, u"default"));
            break;
        case 1:
            MarkAnswer(s, u"default");
            PressButton(dlg, IDCANCEL);
            break;
        default:
            MarkAnswer(s, u"forced");
            EndDialog(dlg, IDCANCEL);
            break;
    }
    return true;
}

// Returns the value given to EndDialog, IDCANCEL if the loop stops without one, or -1 if the
// dialog could not be created.
INT_PTR RunModal(const SDialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                 const SDialogRecord* patch) {
    auto rec = NewRecord(t, owner, true, patch);
    HWND ownerTop = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    bool disabled = false;
    // An owner that is already disabled is left alone, so closing a nested dialog does not enable
    // a window that an outer one still holds disabled.
    if (ownerTop && IsWindowEnabled(ownerTop)) {
        EnableWindow(ownerTop, FALSE);
        disabled = true;
    }
    HWND dlg = CreateFromTemplate(t, owner, proc, param, true, rec);
    if (!dlg) {
        if (disabled) {
            EnableWindow(ownerTop, TRUE);
        }
        rec->result = -1;
        return -1;
    }
    SDialogState* s = DialogStateOf(dlg);
    // Stored only after creation. If the procedure calls EndDialog during WM_INITDIALOG, that call
    // finds no owner to enable, and the code after the loop does it instead.
    s->ownerTop = ownerTop;
    s->ownerDisabled = disabled;
    if (!s->ended) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
    }
    bool quit = false;
    int quitCode = 0;
    // The state is fetched on each turn because the last message may have destroyed the window.
    while (IsWindow(dlg) && (s = DialogStateOf(dlg)) != nullptr && !s->ended) {
        MSG m{};
        // The null window filter takes messages for all windows of this thread, so its modeless
        // windows stay alive while this dialog is open.
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(m.wParam);
                break;
            }
            if (!IsDialogMessageW(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            continue;
        }
        // Reached only with an empty queue, so the effects of one answer are worked off before the
        // next is taken.
        if (TakeAnswer(dlg)) {
            continue;
        }
        WaitMessage();
    }
    INT_PTR result = IDCANCEL;
    s = DialogStateOf(dlg);
    if (s && s->ended) {
        result = s->result;
    }
    // Must come before DestroyWindow: with the owner still disabled, activation would pass to some
    // other window.
    if (s && s->ownerDisabled) {
        s->ownerDisabled = false;
        EnableWindow(ownerTop, TRUE);
    }
    if (IsWindow(dlg)) {
        if (ownerTop && GetActiveWindow() == dlg) {
            SetActiveWindow(ownerTop);
        }
        DestroyWindow(dlg);
    }
    if (quit) {
        PostQuitMessage(quitCode); // the outer loop sees it too
    }
    rec->result = result;
    return result;
}

} // namespace

// ---- shared helpers ---------------------------------------------------------------------------

DWORD SysColour(int index) {
    // A fixed palette that does not ask the system, so dialogs look the same whatever theme is
    // set. Unlisted indexes get the button face grey.
    switch (index) {
        case COLOR_SCROLLBAR:
            return RGB(200, 200, 200);
        case COLOR_BACKGROUND:
            return RGB(0, 0, 0);
        case COLOR_ACTIVECAPTION:
            return RGB(0, 84, 166);
        case COLOR_INACTIVECAPTION:
            return RGB(191, 205, 219);
        case COLOR_MENU:
        case COLOR_BTNFACE:
            return RGB(240, 240, 240);
        case COLOR_WINDOW:
        case COLOR_BTNHIGHLIGHT:
        case COLOR_HIGHLIGHTTEXT:
        case COLOR_CAPTIONTEXT:
            return RGB(255, 255, 255);
        case COLOR_WINDOWFRAME:
            return RGB(100, 100, 100);
        case COLOR_MENUTEXT:
        case COLOR_WINDOWTEXT:
        case COLOR_BTNTEXT:
        case COLOR_INFOTEXT:
            return RGB(0, 0, 0);
        case COLOR_HIGHLIGHT:
            return RGB(0, 120, 215);
        case COLOR_BTNSHADOW:
            return RGB(160, 160, 160);
        case COLOR_GRAYTEXT:
            return RGB(109, 109, 109);
        case COLOR_INACTIVECAPTIONTEXT:
            return RGB(0, 0, 0);
        case COLOR_3DDKSHADOW:
            return RGB(105, 105, 105);
        case COLOR_3DLIGHT:
            return RGB(227, 227, 227);
        case COLOR_INFOBK:
            return RGB(255, 255, 225);
        case COLOR_HOTLIGHT:
            return RGB(0, 102, 204);
        default:
            return RGB(240, 240, 240);
    }
}

bool IsHeadlessRun() {
    return IsHeadless();
}

std::u16string UIntText(unsigned v) {
    std::u16string s;
    // Runs at least once so that zero gives "0" and not an empty string.
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v);
    return s;
}

std::u16string IntText(int v) {
    if (v < 0) {
        // Negated as unsigned because the lowest int has no positive counterpart; it comes out as
        // "-2147483648".
        return u"-" + UIntText(0u - static_cast<unsigned>(v));
    }
    return UIntText(static_cast<unsigned>(v));
}

void RegisterControlClass(const std::u16string& name, WNDPROC proc, int extraBytes) {
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    // A later registration under the same name replaces the earlier one, but only until
    // EnsureClasses has passed it to the window system, since existing classes are skipped there.
    for (auto& c : r.classes) {
        if (c.name == name) {
            c.proc = proc;
            c.extra = extraBytes;
            return;
        }
    }
    r.classes.push_back({name, proc, extraBytes});
}

void EnsureClasses() {
    SRegistry& r = Reg();
    std::vector<SControlClass> classes;
    {
        RegLock lk(r.mx);
        if (!r.builtIns) {
            // Set before the call so that a nested EnsureClasses on this thread does not start the
            // registration again.
            r.builtIns = true;
            RegisterBuiltInControls();
        }
        classes = r.classes;
    }
    // The dialog class is added to the local copy only. Its extra bytes hold the slots below
    // DWLP_USER, used for the message result and the procedure, plus two pointers from DWLP_USER
    // on.
    classes.push_back(
        {kDialogClass, DialogWndProc, DWLP_USER + 2 * static_cast<int>(sizeof(void*))});
    for (const auto& c : classes) {
        WNDCLASSEXW existing{};
        // Skipping known classes makes repeated calls harmless, which is why each dialog creation
        // can simply call this.
        if (GetClassInfoExW(nullptr, c.name.c_str(), &existing)) {
            continue;
        }
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // Without this style a window receives no double-click messages.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = c.proc;
        wc.cbWndExtra = c.extra;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = c.name.c_str();
        RegisterClassExW(&wc);
    }
}

LRESULT ControlDefault(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT:
            // A control does not draw here; it clears its own update region and invalidates the
            // top-level window, whose paint reaches it through WM_PRINTCLIENT.
            ValidateRect(hwnd, nullptr);
            Repaint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
            Repaint(hwnd);
            return r;
        }
        case WM_ENABLE:
        case WM_SHOWWINDOW:
        case WM_SIZE:
        case WM_MOVE:
            Repaint(hwnd);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_ACTIVATE:
            return 0;
        case WM_MOUSEWHEEL:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void Repaint(HWND hwnd) {
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (top) {
        // Invalidates the whole top-level window. Several requests in a row merge into one
        // WM_PAINT, so calling this often costs little.
        InvalidateRect(top, nullptr, FALSE);
    }
}

void NotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    // For a popup GetParent gives the owner, which should not receive control notifications, hence
    // the style check.
    if (parent && IsChildStyle(control)) {
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                     reinterpret_cast<LPARAM>(control));
    }
}

HFONT DialogFontOf(HWND dialog) {
    if (SDialogState* s = DialogStateOf(dialog)) {
        return s->font;
    }
    return nullptr;
}

HFONT ControlFont(HWND hwnd, HFONT own) {
    if (own) {
        return own;
    }
    // Takes the font of the nearest enclosing dialog and stops after the first window that is not
    // a child, so an owner's font is not inherited.
    for (HWND p = GetParent(hwnd); p; p = IsChildStyle(p) ? GetParent(p) : nullptr) {
        if (HFONT f = DialogFontOf(p)) {
            return f;
        }
    }
    return DialogFont(u"MS UI Gothic", -12);
}

std::u16string WindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    // One extra unit leaves room for the terminator, and the string is then cut to the length
    // actually copied.
    std::u16string s(static_cast<size_t>(std::max(n, 0)) + 1, u'\0');
    int got = GetWindowTextW(hwnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(got, 0)));
    return s;
}

DWORD Style(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
}

bool HasFocus(HWND hwnd) {
    return hwnd && GetFocus() == hwnd;
}

RECT ClientRectOf(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

INT_PTR RunModalTemplate(const SDialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                         const SDialogRecord* recordPatch) {
    return RunModal(t, owner, proc, param, recordPatch);
}

// ---- templates ------------------------------------------------------------------------------

void RegisterDialogTemplate(const SDialogTemplate& dialogTemplate) {
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    // Stores a copy and replaces any template with the same id. Raw pointers from
    // FindDialogTemplate are invalid after this unless someone else still shares the old one.
    r.templates[dialogTemplate.id] = std::make_shared<SDialogTemplate>(dialogTemplate);
}

bool UnregisterDialogTemplate(int id) {
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    return r.templates.erase(id) != 0;
}

const SDialogTemplate* FindDialogTemplate(int id) {
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    auto it = r.templates.find(id);
    return it == r.templates.end() ? nullptr : it->second.get();
}

namespace {
std::shared_ptr<SDialogTemplate> TemplateByName(LPCWSTR name) {
    // Only integer resource ids are supported; a null or string name finds nothing.
    if (!name || !IS_INTRESOURCE(name)) {
        return nullptr;
    }
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    auto it = r.templates.find(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    return it == r.templates.end() ? nullptr : it->second;
}
} // namespace

INT_PTR DialogBoxTemplate(const SDialogTemplate& t, HWND owner, DLGPROC proc, LPARAM initParam) {
    return RunModal(t, owner, proc, initParam, nullptr);
}

HWND CreateDialogTemplate(const SDialogTemplate& t, HWND parent, DLGPROC proc, LPARAM initParam) {
    auto rec = NewRecord(t, parent, false, nullptr);
    return CreateFromTemplate(t, parent, proc, initParam, false, rec);
}

// ---- answers and records ----------------------------------------------------------------------

std::vector<SDialogRecord> TakeDialogRecords() {
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    std::vector<SDialogRecord> out;
    for (auto& rec : r.records) {
        // Copies each record as it stands. A dialog still open keeps updating its own record, but
        // that no longer shows in the copy, so take records after the dialogs have closed.
        out.push_back(*rec);
    }
    r.records.clear();
    return out;
}

void PushAnswer(int buttonId) {
    // The text form takes the numeric path in ResolveAnswer, so both kinds share one queue.
    PushAnswer(IntText(buttonId));
}

void PushAnswer(const std::u16string& answer) {
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    r.answers.push_back(answer);
}

void ClearAnswers() {
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    r.answers.clear();
}

void SetDialogDriver(DialogDriver driver) {
    SRegistry& r = Reg();
    RegLock lk(r.mx);
    // An empty driver switches the steering off, as TakeAnswer tests it before calling.
    r.driver = std::move(driver);
}

// ---- pictures ---------------------------------------------------------------------------------

bool RenderDialog(HWND dialog, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    if (!dialog || !IsWindow(dialog) || !pixels || !width || !height) {
        return false;
    }
    RECT wr{};
    GetWindowRect(dialog, &wr);
    const int w = std::max<int>(wr.right - wr.left, 1), h = std::max<int>(wr.bottom - wr.top, 1);
    pixels->assign(static_cast<size_t>(w) * h, 0);
    CCanvas c(pixels->data(), w, h, w * 4);
    POINT co = ClientOriginOnScreen(dialog);
    const RECT cr = ClientRectOf(dialog);
    // Offset of the client area within the window, so top is the height taken by frame and
    // caption.
    const int left = co.x - wr.left, top = co.y - wr.top;
    // Frame and caption.
    c.Fill({0, 0, w, h}, SysColour(COLOR_BTNFACE));
    c.Frame({0, 0, w, h}, SysColour(COLOR_WINDOWFRAME));
    DWORD style = Style(dialog);
    // WS_CAPTION is made of two style bits, so both must be present; a plain border sets only one
    // of them.
    if ((style & WS_CAPTION) == WS_CAPTION && top > 4) {
        RECT cap{1, 1, w - 1, top - 1};
        c.Fill(cap, SysColour(COLOR_ACTIVECAPTION));
        HFONT f = ControlFont(dialog, DialogFontOf(dialog));
        int th = FontHeight(f);
        // Keeps a long title out of the 28 pixels at the right where the close cross is drawn.
        c.SetClip({cap.left, cap.top, cap.right - 28, cap.bottom});
        c.Text(f, 8, cap.top + (cap.bottom - cap.top - th) / 2, WindowText(dialog),
               SysColour(COLOR_CAPTIONTEXT));
        c.SetClip({0, 0, w, h});
        if (style & WS_SYSMENU) {
            int bx = cap.right - 24, by = cap.top + (cap.bottom - cap.top - 14) / 2;
            // The second pass is shifted by one pixel, which makes the strokes two pixels thick.
            for (int d = 0; d < 2; ++d) {
                c.Line(bx + 6 + d, by + 3, bx + 13 + d, by + 10, RGB(255, 255, 255));
                c.Line(bx + 13 + d, by + 3, bx + 6 + d, by + 10, RGB(255, 255, 255));
            }
        }
    }
    c.SetOrigin({0, 0});
    // The origin passed is the window's corner and not the client's: with co.x 108 and left 8 it
    // is 100. The client area therefore lands at (left, top) in the buffer, beneath the caption.
    PaintTree(c, dialog, {co.x - left, co.y - top}, {left, top, left + cr.right, top + cr.bottom});
    *width = w;
    *height = h;
    return true;
}

bool WriteDialogPng(HWND dialog, const std::string& path) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (!RenderDialog(dialog, &px, &w, &h)) {
        return false;
    }
    return WritePng(path, px.data(), w, h, w * 4);
}

int SystemIconId(HICON icon) {
    if (!icon) {
        return 0;
    }
    for (int id = 32512; id <= 32518; ++id) {
        // Relies on LoadIconW giving the same shared handle each time for a predefined icon; an
        // icon from elsewhere gives 0.
        if (LoadIconW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(id))) == icon) {
            return id;
        }
    }
    return 0;
}

} // namespace mirabu::dialog

using namespace mirabu::dialog;

// ---- Win32 calls --------------------------------------------------------------------------------

DWORD GetSysColor(int index) {
    return SysColour(index);
}

BOOL MessageBeep(UINT) {
    return TRUE;
}

BOOL DestroyIcon(HICON) {
    return TRUE;
}

void InitCommonControls() {
    EnsureClasses();
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        return FALSE;
    }
    EnsureClasses();
    return TRUE;
}

INT_PTR DialogBoxParamW(HINSTANCE, LPCWSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam) {
    // This shared pointer keeps the template alive for the whole modal run, even if its id is
    // unregistered meanwhile.
    auto t = TemplateByName(templateName);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return RunModal(*t, owner, proc, initParam, nullptr);
}

INT_PTR DialogBoxW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc) {
    return DialogBoxParamW(instance, templateName, owner, proc, 0);
}

HWND CreateDialogParamW(HINSTANCE, LPCWSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM initParam) {
    auto t = TemplateByName(templateName);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateDialogTemplate(*t, parent, proc, initParam);
}

HWND CreateDialogW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc) {
    return CreateDialogParamW(instance, templateName, parent, proc, 0);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    SDialogState* s = DialogStateOf(dialog);
    if (!s) {
        return FALSE;
    }
    // Only marks the dialog. RunModal destroys a modal window afterwards; a modeless one stays
    // until its creator destroys it.
    s->ended = true;
    s->result = result;
    if (s->modal) {
        if (s->ownerDisabled && s->ownerTop) {
            // The owner is enabled and activated before the dialog is hidden, so that activation
            // does not jump to an unrelated window.
            s->ownerDisabled = false;
            EnableWindow(s->ownerTop, TRUE);
            if (GetActiveWindow() == dialog) {
                SetActiveWindow(s->ownerTop);
            }
        }
        ShowWindow(dialog, SW_HIDE);
        PostMessageW(dialog, WM_NULL, 0, 0); // wakes the modal loop
    }
    return TRUE;
}

LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Goes directly to the default handling, so a dialog procedure can call it without being
    // called again for the same message.
    return DefDialogHandling(dialog, DialogStateOf(dialog), msg, wParam, lParam);
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    // FALSE leaves the message untouched, and the caller has to translate and dispatch it.
    if (!dialog || !msg || !IsWindow(dialog) || !msg->hwnd || !IsInside(dialog, msg->hwnd)) {
        return FALSE;
    }
    HWND focus = msg->hwnd;
    switch (msg->message) {
        case WM_KEYDOWN: {
            LRESULT code =
                SendMessageW(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
            // The focused control claims this key, so the message skips navigation and is
            // dispatched to it at the end.
            if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) {
                break;
            }
            switch (msg->wParam) {
                case VK_TAB:
                    if (code & DLGC_WANTTAB) {
                        // Leaves only the inner switch; the key then falls through to normal
                        // dispatch, so a multi-line field can take the Tab.
                        break;
                    }
                    if (HWND next = GetNextDlgTabItem(dialog, focus, GetKeyState(VK_SHIFT) < 0)) {
                        // Sent as a message and not done directly, so the dialog procedure can see
                        // it and DefDialogHandling also selects the text of an edit field.
                        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
                    }
                    return TRUE;
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN: {
                    if (code & DLGC_WANTARROWS) {
                        break;
                    }
                    bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                    HWND next = GetNextDlgGroupItem(dialog, focus, back ? TRUE : FALSE);
                    if (next && next != focus) {
                        FocusControl(dialog, next);
                        LRESULT nc = SendMessageW(next, WM_GETDLGCODE, 0, 0);
                        // Moving onto an automatic radio button also checks it, through a click so
                        // that the dialog is notified as for a mouse click. Other buttons only get
                        // the focus.
                        if ((nc & DLGC_RADIOBUTTON) &&
                            (Style(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
                            SendMessageW(next, BM_CLICK, 0, 0);
                        }
                    }
                    return TRUE;
                }
                case VK_RETURN: {
                    int id = IDOK;
                    HWND btn = nullptr;
                    // Enter presses the focused push button itself; from any other control it goes
                    // to the dialog's default id.
                    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                        btn = focus;
                        id = GetDlgCtrlID(focus);
                    } else {
                        LRESULT d = SendMessageW(dialog, DM_GETDEFID, 0, 0);
                        if (HIWORD(static_cast<DWORD_PTR>(d)) == DC_HASDEFID) {
                            id = LOWORD(static_cast<DWORD_PTR>(d));
                        }
                        btn = GetDlgItem(dialog, id);
                    }
                    // A disabled button swallows the key. If no button has the id, the command is
                    // still sent with a null handle.
                    if (!btn || IsWindowEnabled(btn)) {
                        SendMessageW(dialog, WM_COMMAND,
                                     MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                                     reinterpret_cast<LPARAM>(btn));
                    }
                    return TRUE;
                }
                case VK_ESCAPE: {
                    HWND cancel = GetDlgItem(dialog, IDCANCEL);
                    if (!cancel || IsWindowEnabled(cancel)) {
                        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(cancel));
                    }
                    return TRUE;
                }
                default:
                    break;
            }
            break;
        }
        case WM_CHAR: {
            LRESULT code =
                SendMessageW(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
            if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) {
                break;
            }
            // Tab, Enter and Escape (0x1B) are consumed as characters, so they neither search for
            // a mnemonic nor reach the control.
            if (msg->wParam == u'\t' || msg->wParam == u'\r' || msg->wParam == 0x1B) {
                return TRUE;
            }
            // A letter without Alt works as a shortcut only here, where the focused control takes
            // no characters. WM_SYSCHAR below does not ask the control.
            if (HWND target = FindMnemonic(dialog, static_cast<WCHAR>(msg->wParam))) {
                ActivateMnemonic(dialog, target);
                return TRUE;
            }
            break;
        }
        case WM_SYSCHAR:
            if (HWND target = FindMnemonic(dialog, static_cast<WCHAR>(msg->wParam))) {
                ActivateMnemonic(dialog, target);
                return TRUE;
            }
            break;
        default:
            break;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    // TRUE means the message is finished, including when it was dispatched here, so the caller
    // must not dispatch it again.
    return TRUE;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    SDialogState* s = DialogStateOf(dialog);
    if (!s || !rect) {
        return FALSE;
    }
    // Uses the same rounding as the creation code, so a mapped rectangle lines up with the
    // controls. With a base of 6 by 13, left 4 becomes 6 and top 8 becomes 13. Each edge is
    // rounded on its own.
    rect->left = MulDivRound(rect->left, s->baseX, 4);
    rect->right = MulDivRound(rect->right, s->baseX, 4);
    rect->top = MulDivRound(rect->top, s->baseY, 8);
    rect->bottom = MulDivRound(rect->bottom, s->baseY, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    HFONT f = DialogFont(u"MS UI Gothic", -12);
    SIZE avg = MeasureText(f, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The same calculation as in CreateFromTemplate but for the fallback font, so the result can
    // differ from the units of a particular dialog; MapDialogRect uses that dialog's own.
    const int x = avg.cx > 0 ? (avg.cx / 26 + 1) / 2 : 6;
    return static_cast<LONG>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(FontHeight(f))));
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all;
    CollectControls(dialog, &all);
    std::vector<HWND> stops;
    for (HWND c : all) {
        if ((Style(c) & WS_TABSTOP) && Usable(c)) {
            stops.push_back(c);
        }
    }
    if (stops.empty()) {
        return nullptr;
    }
    // Searches all controls and not only the tab stops, so the walk can start from a control that
    // is not a stop. An unknown start gives the first or last stop.
    auto pos = std::find(all.begin(), all.end(), control);
    if (!control || pos == all.end()) {
        return previous ? stops.back() : stops.front();
    }
    size_t index = static_cast<size_t>(pos - all.begin());
    const size_t n = all.size();
    for (size_t k = 1; k <= n; ++k) {
        // Adding n before subtracting keeps the unsigned index from wrapping: from index 0 of 5,
        // backwards by one is (0 + 5 - 1) % 5 = 4. At k = n the walk is back at its start.
        HWND c = all[previous ? (index + n - k) % n : (index + k) % n];
        if ((Style(c) & WS_TABSTOP) && Usable(c)) {
            return c;
        }
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all;
    CollectControls(dialog, &all);
    auto pos = std::find(all.begin(), all.end(), control);
    if (pos == all.end()) {
        return GetNextDlgTabItem(dialog, nullptr, previous);
    }
    size_t index = static_cast<size_t>(pos - all.begin());
    size_t start = index;
    // A group runs from a control with WS_GROUP to just before the next one. With groups starting
    // at 0 and 3, index 2 gives start 0 and end 3, and stepping forward wraps from 2 to 0.
    while (start > 0 && !(Style(all[start]) & WS_GROUP)) {
        --start;
    }
    size_t end = index + 1;
    while (end < all.size() && !(Style(all[end]) & WS_GROUP)) {
        ++end;
    }
    const size_t n = end - start;
    for (size_t k = 1; k <= n; ++k) {
        size_t rel = index - start;
        HWND c = all[start + (previous ? (rel + n - k) % n : (rel + k) % n)];
        if (Usable(c)) {
            return c;
        }
    }
    // Reached when no control of the group is usable, so callers get the same control back and
    // compare it to detect that nothing moved.
    return control;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    // Zero is also what a missing control gives, so the result alone does not show that the
    // message arrived.
    return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text ? text : u"") : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        if (buffer && maxCount > 0) {
            // Terminates the buffer even when the control does not exist, so the caller never
            // reads stale text.
            buffer[0] = 0;
        }
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, buffer, maxCount));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    std::u16string s = isSigned ? IntText(static_cast<int>(value)) : UIntText(value);
    return SetDlgItemTextW(dialog, id, s.c_str());
}

// Zero is both a valid value and the failure result, so callers need translated to tell them
// apart. It is set to FALSE first and to TRUE only after the whole text has been accepted.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) {
        *translated = FALSE;
    }
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        return 0;
    }
    std::u16string s = WindowText(c);
    size_t i = 0;
    while (i < s.size() && s[i] == u' ') {
        ++i;
    }
    bool neg = false;
    if (isSigned && i < s.size() && s[i] == u'-') {
        neg = true;
        ++i;
    }
    size_t digitsStart = i;
    unsigned long long v = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        v = v * 10 + static_cast<unsigned>(s[i] - u'0');
        // Checked after each digit, so v cannot overflow however long the text is. The signed
        // limit is one above the largest int to let -2147483648 through.
        if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) {
            return 0;
        }
        ++i;
    }
    while (i < s.size() && s[i] == u' ') {
        ++i;
    }
    // Refuses text without digits, anything left after trailing spaces, and a signed 2147483648
    // without the minus that the loop let pass.
    if (i == digitsStart || i != s.size() || (isSigned && !neg && v > 0x7FFFFFFFull)) {
        return 0;
    }
    if (translated) {
        *translated = TRUE;
    }
    // Negative values come back as their two's complement bits: "-5" gives 0xFFFFFFFB, which the
    // caller casts to int.
    return neg ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        return FALSE;
    }
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    BOOL any = FALSE;
    for (int id = firstId; id <= lastId; ++id) {
        if (HWND c = GetDlgItem(dialog, id)) {
            // Sets each existing control in the id range, so exactly the others are cleared; ids
            // with no control are skipped, and a checkId outside the range clears them all.
            SendMessageW(c, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
            any = TRUE;
        }
    }
    return any;
}
