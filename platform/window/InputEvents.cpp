// Keyboard and mouse: events from the backend or the script become queued messages; key state as
// the system reports it (asynchronous as keys move, synchronous as messages are taken).
#include "platform/window/Letterbox.h"
#include "platform/window/WindowCore.h"

#include <algorithm>
#include <cstdio>

namespace mirabu::wnd {

namespace {

// Gives the extended-key flag for OnKey when its caller passes a negative value, meaning it does
// not know. Any other value from the caller overrides this table.
bool IsExtendedVk(int vk) {
    switch (vk) {
        case VK_RCONTROL:
        case VK_RMENU:
        case VK_INSERT:
        case VK_DELETE:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_DIVIDE:
        case VK_NUMLOCK:
        case VK_SNAPSHOT:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
            return true;
        default:
            return false;
    }
}

// The key messages carry the shared code; the state keeps both sides.
int GenericVk(int vk) {
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT:
            return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL:
            return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU:
            return VK_MENU;
        default:
            return vk;
    }
}

// A shared modifier code counts as the left key, so a scripted VK_SHIFT is stored as VK_LSHIFT.
// Codes that already name a side, and all other keys, pass through unchanged.
int SpecificVk(int vk) {
    switch (vk) {
        case VK_SHIFT:
            return VK_LSHIFT;
        case VK_CONTROL:
            return VK_LCONTROL;
        case VK_MENU:
            return VK_LMENU;
        default:
            return vk;
    }
}

// Bit 0x80 of an entry means held and bit 0x01 is the toggle. The index is not checked here, so vk
// must lie within 0 to 255, and the callers hold the core lock while the table changes.
void SetKey(BYTE* keys, int vk, bool down) {
    bool was = (keys[vk] & 0x80) != 0;
    if (down) {
        if (!was) {
            keys[vk] ^= 0x01; // the toggle bit flips on every press, as Windows keeps it
        }
        keys[vk] |= 0x80;
    } else {
        keys[vk] &= static_cast<BYTE>(~0x80);
    }
    int generic = GenericVk(vk);
    if (generic != vk) {
        int left = SpecificVk(generic);
        // Relies on the Win32 numbering, where each right-hand modifier code follows its left-hand
        // one: VK_LSHIFT is 0xA0 and VK_RSHIFT is 0xA1.
        int right = left + 1;
        // The shared entry is worked out from both sides rather than copied from the key that
        // moved. With both Shift keys held, releasing the left one leaves VK_SHIFT down, and its
        // toggle flips only when the first of the two goes down.
        bool any = ((keys[left] | keys[right]) & 0x80) != 0;
        bool genericWas = (keys[generic] & 0x80) != 0;
        if (any && !genericWas) {
            keys[generic] ^= 0x01;
        }
        keys[generic] = static_cast<BYTE>((keys[generic] & 0x01) | (any ? 0x80 : 0));
    }
}

// Reads the shared VK_SHIFT and VK_CONTROL entries, which SetKey keeps in step with both sides, so
// either side sets the flag.
WPARAM MkFlags(const BYTE* keys) {
    WPARAM mk = 0;
    if (keys[VK_LBUTTON] & 0x80)
        mk |= MK_LBUTTON;
    if (keys[VK_RBUTTON] & 0x80)
        mk |= MK_RBUTTON;
    if (keys[VK_SHIFT] & 0x80)
        mk |= MK_SHIFT;
    if (keys[VK_CONTROL] & 0x80)
        mk |= MK_CONTROL;
    if (keys[VK_MBUTTON] & 0x80)
        mk |= MK_MBUTTON;
    if (keys[VK_XBUTTON1] & 0x80)
        mk |= MK_XBUTTON1;
    if (keys[VK_XBUTTON2] & 0x80)
        mk |= MK_XBUTTON2;
    return mk;
}

// The deepest visible, enabled child under a screen point.
HWND ChildAt(HWND top, POINT screen) {
    SCore& c = Core();
    HWND cur = top;
    for (;;) {
        HWND next = nullptr;
        // The scan does not stop at the first hit: where siblings overlap, the last one in the
        // map's order wins. Hidden or disabled children are passed over, which leaves the point to
        // their parent.
        for (auto& [h, w] : c.windows) {
            if (IsTopLevel(*w) || w->parent != cur || !(w->style & WS_VISIBLE) ||
                (w->style & WS_DISABLED)) {
                continue;
            }
            POINT po{0, 0};
            if (auto p = Find(cur)) {
                po = ClientOrigin(*p);
            }
            // A child's rectangle is relative to its parent's client area, so the parent's origin
            // is added before comparing with the screen point. The right and bottom edges are
            // outside: a span from 10 to 20 holds 10 through 19.
            RECT r{w->rect.left + po.x, w->rect.top + po.y, w->rect.right + po.x,
                   w->rect.bottom + po.y};
            if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top &&
                screen.y < r.bottom) {
                next = h;
            }
        }
        if (!next) {
            return cur;
        }
        cur = next;
    }
}

// Each coordinate is cut to 16 bits, which keeps negative values readable as signed words: a point
// 5 pixels left of the client area gives 0xFFFB. This happens under capture, when the pointer may
// be outside the target. If the target no longer exists, the point stays in screen coordinates.
LPARAM ClientPoint(HWND target, POINT screen) {
    auto w = Find(target);
    POINT o = w ? ClientOrigin(*w) : POINT{0, 0};
    return MAKELPARAM(static_cast<WORD>(screen.x - o.x), static_cast<WORD>(screen.y - o.y));
}

// The output pixel of a top-level window showing a screen point of its frame; false when the point
// lies outside the output.
bool ScreenToOutput(IBackend& b, HWND top, const SWindow& w, POINT screen, POINT* out) {
    int fw = 0, fh = 0;
    FrameSizeOf(w, &fw, &fh);
    int outW = 0, outH = 0;
    if (!b.OutputSize(top, &outW, &outH)) {
        return false;
    }
    // The point is written before the range check, so a caller must go by the return value and not
    // by whether the output changed.
    const POINT o = ClientOrigin(w);
    *out =
        FrameToOutput(ComputeLetterbox(outW, outH, fw, fh), fw, fh, screen.x - o.x, screen.y - o.y);
    return out->x >= 0 && out->y >= 0 && out->x < outW && out->y < outH;
}

// The frame point under the pointer at an output pixel. The cursor keeps its own point while the
// pointer stands on the pixel showing it: a shrunk picture shows several frame pixels on one.
POINT PointerToFrame(const SWindow& w, const SLetterbox& box, int fw, int fh, POINT out) {
    const POINT o = ClientOrigin(w);
    const POINT cursor{Core().cursorPos.x - o.x, Core().cursorPos.y - o.y};
    const POINT shown = FrameToOutput(box, fw, fh, cursor.x, cursor.y);
    // If frame pixels 100 and 101 both show at output pixel 50, a cursor set to 101 must still
    // read as 101 while the pointer rests on 50. Converting back directly could give only one of
    // the two.
    if (shown.x == out.x && shown.y == out.y) {
        return cursor;
    }
    return OutputToFrame(box, fw, fh, out.x, out.y);
}

// Takes the display's pointer to the cursor's point, so that the pointer read back names the frame
// pixel the cursor was put on.
void WarpPointerToCursor(IBackend& b, HWND top) {
    POINT out{};
    bool shown = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(top);
        shown = w && ScreenToOutput(b, top, *w, c.cursorPos, &out);
    }
    // The target pixel is worked out under the lock, but the warp itself is made after the lock is
    // released. A point outside the output moves nothing.
    if (shown) {
        b.Warp(top, out.x, out.y);
    }
}

// The focus window comes first; without one, keys go to the active window, but only while the
// program is in the foreground. Null means the input is dropped. The callers hold the core lock.
HWND KeyTarget() {
    SCore& c = Core();
    if (c.focus && Find(c.focus)) {
        return c.focus;
    }
    if (c.appForeground && c.active) {
        return c.active;
    }
    return nullptr;
}

// Falls back to the main window when no active window exists. That may itself be null before the
// main window is made, which is why InjectInput tests the result for several kinds of event.
HWND ScriptTarget() {
    SCore& c = Core();
    Lock lk(c.mx);
    if (c.active && Find(c.active)) {
        return c.active;
    }
    return c.mainWindow;
}

// A scripted restore brings back the window that was minimised. Minimising the active window
// takes the activation from the program, so when that was a window of its own other than the
// main window (a modeless dialog) the target above is the main window, which is not minimised:
// the last active window is then the one to restore.
HWND RestoreTarget(HWND top) {
    SCore& c = Core();
    Lock lk(c.mx);
    auto w = Find(top);
    if (w && w->iconic) {
        return top;
    }
    auto last = Find(c.lastActive);
    if (last && last->iconic) {
        return c.lastActive;
    }
    return top;
}

} // namespace

void SetLockState(bool capsLock, bool numLock) {
    SCore& c = Core();
    Lock lk(c.mx);
    // Both tables are set so that the toggles agree at once, without waiting for a message. The
    // held bit is kept: a lock key that is down stays down.
    for (BYTE* keys : {c.asyncKeys, c.syncKeys}) {
        keys[VK_CAPITAL] = static_cast<BYTE>((keys[VK_CAPITAL] & 0x80) | (capsLock ? 1 : 0));
        keys[VK_NUMLOCK] = static_cast<BYTE>((keys[VK_NUMLOCK] & 0x80) | (numLock ? 1 : 0));
    }
}

// Updates the asynchronous table at once and queues a key message; the synchronous table follows
// only when ApplySyncInput sees that message. The state changes even when no window can take the
// key.
void OnKey(int vk, bool down, int extended) {
    if (vk <= 0 || vk >= 256) {
        return;
    }
    SCore& c = Core();
    HWND target = nullptr;
    UINT msg = 0;
    LPARAM lp = 0;
    int specific = SpecificVk(vk);
    int generic = GenericVk(specific);
    {
        Lock lk(c.mx);
        // Read before SetKey changes the entry: it tells an auto-repeat from a first press, and
        // goes into bit 30 below.
        bool was = (c.asyncKeys[specific] & 0x80) != 0;
        if (!down && !was) {
            return; // a release without a press (focus came with the key held)
        }
        SetKey(c.asyncKeys, specific, down);
        bool alt = (c.asyncKeys[VK_MENU] & 0x80) != 0;
        bool ctrl = (c.asyncKeys[VK_CONTROL] & 0x80) != 0;
        // Alt is read after the update, so on its own release it no longer counts as held; the
        // test on generic keeps that release a system key. Ctrl with Alt gives ordinary key
        // messages, while F10 is a system key even alone.
        bool sys = generic == VK_MENU || (alt && !ctrl) || generic == VK_F10;
        msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        bool ext = extended < 0 ? IsExtendedVk(specific) : extended != 0;
        // The lParam layout of Win32: repeat count 1 in the low word, bit 24 extended, bit 29 Alt
        // held, bit 30 previously down, bit 31 release. Releasing the right Ctrl key gives
        // 0xC1000001.
        DWORD bits = 1;
        if (ext)
            bits |= 1u << 24;
        // Releasing one Alt while the other is held still finds alt true; the extra test keeps bit
        // 29 clear for an Alt release in that case too.
        if (alt && !(generic == VK_MENU && !down))
            bits |= 1u << 29;
        if (was || !down)
            bits |= 1u << 30;
        if (!down)
            bits |= 1u << 31;
        lp = static_cast<LPARAM>(bits);
        target = KeyTarget();
    }
    if (target) {
        // The window sees the shared code in wParam; the side travels next to the message so that
        // ApplySyncInput can update the correct entry.
        PostInternal(target, msg, static_cast<WPARAM>(generic), lp, static_cast<BYTE>(specific));
    }
}

void OnText(const std::u16string& text) {
    HWND target = nullptr;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        target = KeyTarget();
    }
    if (!target) {
        return;
    }
    // One message goes out per UTF-16 unit, so a character outside the basic plane arrives as two
    // WM_CHAR messages, high surrogate first. The target was chosen once, so the whole text goes
    // to one window.
    for (char16_t ch : text) {
        PostInternal(target, WM_CHAR, ch, 1, 0);
    }
}

// Brings the synchronous table up to the message being taken. GetKeyState therefore answers for
// that moment in the queue, even when later key movements have already reached the asynchronous
// table.
void ApplySyncInput(const SPosted& p) {
    SCore& c = Core();
    Lock lk(c.mx);
    const MSG& m = p.msg;
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            // A message without a side falls back to the code in wParam, cut to one byte so that
            // it stays within the 256 entries.
            int vk = p.specificVk ? p.specificVk : static_cast<int>(m.wParam & 0xFF);
            SetKey(c.syncKeys, vk, m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            SetKey(c.syncKeys, VK_LBUTTON, true);
            break;
        case WM_LBUTTONUP:
            SetKey(c.syncKeys, VK_LBUTTON, false);
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            SetKey(c.syncKeys, VK_RBUTTON, true);
            break;
        case WM_RBUTTONUP:
            SetKey(c.syncKeys, VK_RBUTTON, false);
            break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            SetKey(c.syncKeys, VK_MBUTTON, true);
            break;
        case WM_MBUTTONUP:
            SetKey(c.syncKeys, VK_MBUTTON, false);
            break;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK:
        case WM_XBUTTONUP:
            // The high word of wParam tells the two X buttons apart, as OnMouseButton packed it.
            // Both the press and the double click count as down.
            SetKey(c.syncKeys, HIWORD(m.wParam) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1,
                   m.message != WM_XBUTTONUP);
            break;
        default:
            break;
    }
}

void BeforeMouseMessage(const MSG& msg) {
    if (!IsWindow(msg.hwnd)) {
        return;
    }
    // The hit-test answer is needed first: WM_SETCURSOR carries it in its low word and the mouse
    // message in its high word. Both are sent, not posted, so the cursor is settled before this
    // function returns.
    LRESULT hit =
        SendMessageW(msg.hwnd, WM_NCHITTEST, 0,
                     MAKELPARAM(static_cast<WORD>(msg.pt.x), static_cast<WORD>(msg.pt.y)));
    SendMessageW(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd),
                 MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(msg.message)));
}

// Takes a point relative to the client area of top and stores it in screen coordinates. Messages
// are posted after the lock is released, with the leaves ahead of the move.
void OnMouseFrame(HWND top, int fx, int fy) {
    SCore& c = Core();
    HWND target = nullptr;
    WPARAM mk = 0;
    LPARAM lp = 0;
    std::vector<HWND> left;
    {
        Lock lk(c.mx);
        auto w = Find(top);
        if (!w) {
            return;
        }
        POINT o = ClientOrigin(*w);
        c.cursorPos = {o.x + fx, o.y + fy};
        c.cursorTop = top;
        w->mouseInside = true;
        const HWND under = ChildAt(top, c.cursorPos);
        // Capture redirects the move but not the leave test below, which goes by the window really
        // under the pointer. A capturing window that the pointer has left can thus get both
        // WM_MOUSELEAVE and WM_MOUSEMOVE.
        target = c.capture && Find(c.capture) ? c.capture : under;
        mk = MkFlags(c.asyncKeys);
        lp = ClientPoint(target, c.cursorPos);
        // A tracking window is left as soon as another one (a child, a sibling, its parent)
        // lies under the mouse.
        for (auto& [h, tracked] : c.windows) {
            if (tracked->trackLeave && h != under) {
                // Cleared before the message is posted, so one tracking request yields one leave;
                // the window has to ask again through TrackMouseEvent.
                tracked->trackLeave = false;
                left.push_back(h);
            }
        }
    }
    for (HWND h : left) {
        PostInternal(h, WM_MOUSELEAVE, 0, 0, 0);
    }
    PostInternal(target, WM_MOUSEMOVE, mk, lp, 0);
}

// Converts an output pixel to a frame point, undoing the letterbox, and passes it on to
// OnMouseFrame. If the window or its output size cannot be had, the move is dropped.
void OnMouseOutput(HWND top, int ox, int oy) {
    IBackend& b = Backend();
    POINT p{};
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(top);
        int fw = 0, fh = 0;
        int outW = 0, outH = 0;
        if (!w || !b.OutputSize(top, &outW, &outH)) {
            return;
        }
        FrameSizeOf(*w, &fw, &fh);
        p = PointerToFrame(*w, ComputeLetterbox(outW, outH, fw, fh), fw, fh, {ox, oy});
    }
    OnMouseFrame(top, p.x, p.y);
}

void OnMouseButton(HWND top, int button, bool down, int clicks) {
    static constexpr UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN,
                                     WM_XBUTTONDOWN};
    static constexpr int kVk[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    if (button < 0 || button > 4) {
        return;
    }
    SCore& c = Core();
    HWND target = nullptr;
    UINT msg = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
    bool waiting = false;
    {
        Lock lk(c.mx);
        auto tw = Find(top);
        if (!tw) {
            return;
        }
        // Comes before MkFlags, so a press carries its own button flag and a release does not. The
        // state also changes when the click is then withheld from a disabled window.
        SetKey(c.asyncKeys, kVk[button], down);
        // A disabled window takes no clicks; it waits for a box, which comes forward instead.
        waiting = !(c.capture && Find(c.capture)) && (tw->style & WS_DISABLED);
        target = c.capture && Find(c.capture) ? c.capture : ChildAt(top, c.cursorPos);
        // From here tw is the window that gets the message, not the top-level one: the double
        // click depends on the class style of the child that was hit. Without CS_DBLCLKS a second
        // click is a plain press.
        tw = Find(target);
        bool dbl = down && clicks >= 2 && tw && (tw->cls->wc.style & CS_DBLCLKS);
        // Uses the Win32 order of press, release, double click: for the left button 0x0201, 0x0202
        // and 0x0203, hence plus 0, 1 or 2. Both X buttons share one set of messages and are told
        // apart in wParam below.
        msg = kDown[button] + (down ? (dbl ? 2 : 0) : 1);
        wp = MkFlags(c.asyncKeys);
        if (button >= 3) {
            wp = MAKEWPARAM(static_cast<WORD>(wp), button == 3 ? XBUTTON1 : XBUTTON2);
        }
        lp = ClientPoint(target, c.cursorPos);
    }
    if (waiting) {
        if (down) {
            BringWaitedForWindowForward(top);
        }
        return;
    }
    PostInternal(target, msg, wp, lp, 0);
}

// The wheel goes to the keyboard's target, not to the window under the pointer. Its position is in
// screen coordinates, unlike the client points of the other mouse messages, and a delta of -120
// travels as 0xFF88 in the high word.
void OnWheel(HWND, int delta) {
    SCore& c = Core();
    HWND target = nullptr;
    WPARAM wp = 0;
    LPARAM lp = 0;
    {
        Lock lk(c.mx);
        target = KeyTarget();
        wp = MAKEWPARAM(static_cast<WORD>(MkFlags(c.asyncKeys)),
                        static_cast<WORD>(static_cast<SHORT>(delta)));
        lp = MAKELPARAM(static_cast<WORD>(c.cursorPos.x), static_cast<WORD>(c.cursorPos.y));
    }
    if (target) {
        PostInternal(target, WM_MOUSEWHEEL, wp, lp, 0);
    }
}

void OnMouseLeave(HWND top) {
    std::vector<HWND> tracked;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(top);
        if (!w) {
            return;
        }
        w->mouseInside = false;
        for (auto& [h, o] : c.windows) {
            // Only windows that belong to this top-level window are left; tracking requests under
            // another one stay pending.
            if (o->trackLeave && TopLevelOf(h) == top) {
                o->trackLeave = false;
                tracked.push_back(h);
            }
        }
    }
    for (HWND h : tracked) {
        PostInternal(h, WM_MOUSELEAVE, 0, 0, 0);
    }
}

void OnFocus(HWND top, bool gained) {
    if (gained) {
        // Tried first: when it reports true, that call has dealt with the focus and the last
        // active window is not activated as well.
        if (BringWaitedForWindowForward(top)) {
            return;
        }
        HWND target = top;
        {
            SCore& c = Core();
            Lock lk(c.mx);
            // Focus returns to the window that was last active, if it still exists, instead of the
            // one the system happened to name.
            if (c.lastActive && Find(c.lastActive)) {
                target = c.lastActive;
            }
        }
        ActivateWindow(target, true);
    } else {
        DeactivateApp();
    }
}

void OnDisplayFocus(HWND top, bool gained) {
    {
        SCore& c = Core();
        Lock lk(c.mx);
        // With a script loaded, focus changes of the real display are ignored, so that only the
        // script's own focus events, which call OnFocus directly, have effect.
        if (c.script.loaded) {
            return;
        }
    }
    OnFocus(top, gained);
}

void OnClose(HWND top) {
    POINT p{};
    {
        SCore& c = Core();
        Lock lk(c.mx);
        p = c.cursorPos;
    }
    // Closing is queued as a system command, so it takes its turn behind the input already posted.
    PostInternal(top, WM_SYSCOMMAND, SC_CLOSE,
                 MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)), 0);
}

void OnMoved(HWND top, int clientX, int clientY) {
    POINT o{};
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(top);
        // A full-screen or minimised window keeps its stored place, so normalRect still holds
        // where to restore it.
        if (!w || w->fullscreen || w->iconic) {
            return;
        }
        RECT in = FrameInsets(w->style, w->exStyle);
        int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
        // No change means no WM_MOVE, so a report of a position already stored ends here.
        if (w->rect.left + in.left == clientX && w->rect.top + in.top == clientY) {
            return;
        }
        // The report gives the client corner, while rect holds the outer frame. With insets of 8
        // and 30, a client corner at (108, 130) puts the frame at (100, 100); width and height
        // stay the same.
        w->rect = {clientX - in.left, clientY - in.top, clientX - in.left + width,
                   clientY - in.top + height};
        w->normalRect = w->rect;
        o = {clientX, clientY};
    }
    SendMessageW(top, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(o.x), static_cast<WORD>(o.y)));
}

void OnExpose(HWND top) {
    {
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(top);
        if (!w) {
            return;
        }
        w->needsPaint = true;
        if (auto q = QueueFor(w->threadId, false)) {
            WakeQueue(*q);
        }
    }
    mirabu::RepresentLastFrame(top);
}

void OnDisplayChange(int bits, int width, int height) {
    std::vector<HWND> tops;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        // A copy is walked, since the handlers run by SendMessageW may open or close windows and
        // so change the order. It also lets the messages be sent without the lock.
        tops = c.zorder;
    }
    for (HWND h : tops) {
        SendMessageW(h, WM_DISPLAYCHANGE, static_cast<WPARAM>(bits),
                     MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    }
}

void ReleaseScriptEvents(bool forceNext) {
    std::vector<SInputEvent> batch;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        if (!c.mainWindow || c.script.events.empty()) {
            return;
        }
        std::uint32_t limit = c.frameCount;
        // A forced call moves the limit up to the frame of the first waiting event. At frame 10,
        // with events for 12, 12 and 15, a plain call releases none and a forced one releases both
        // events for 12.
        if (forceNext && c.script.events.front().frame > limit) {
            limit = c.script.events.front().frame;
        }
        // Only the front is examined, so events keep their script order: one with an early frame
        // still waits behind one with a later frame.
        while (!c.script.events.empty() && c.script.events.front().frame <= limit) {
            batch.push_back(std::move(c.script.events.front()));
            c.script.events.pop_front();
        }
    }
    // Events are injected after the lock is released, as their handlers take it themselves and may
    // send messages.
    for (const auto& e : batch) {
        mirabu::InjectInput(e);
    }
}

} // namespace mirabu::wnd

using namespace mirabu::wnd;

namespace mirabu {

void InjectInput(const SInputEvent& ev) {
    Backend();
    // Chosen anew for each event, so an earlier event that changes the active window also
    // redirects the later ones. Keys, text and the wheel find their own target through KeyTarget.
    HWND top = ScriptTarget();
    switch (ev.kind) {
        case EInputKind::KeyDown:
            OnKey(ev.vk, true);
            break;
        case EInputKind::KeyUp:
            OnKey(ev.vk, false);
            break;
        case EInputKind::Text:
            OnText(ev.text);
            break;
        case EInputKind::MouseMove:
            OnMouseFrame(top, ev.x, ev.y);
            // On a real window the pointer goes along: the game reads the cursor back from it.
            if (!Backend().Headless()) {
                WarpPointerToCursor(Backend(), top);
            }
            break;
        case EInputKind::MouseDown:
        case EInputKind::MouseUp:
            OnMouseButton(top, ev.button, ev.kind == EInputKind::MouseDown, ev.clicks);
            break;
        case EInputKind::Wheel:
            OnWheel(top, ev.delta);
            break;
        case EInputKind::MouseLeave:
            OnMouseLeave(top);
            break;
        case EInputKind::FocusGain:
            OnFocus(top, true);
            break;
        case EInputKind::FocusLoss:
            OnFocus(top, false);
            break;
        case EInputKind::Minimize:
            if (top) {
                MinimizeWindow(top, false);
            }
            break;
        case EInputKind::Restore:
            top = RestoreTarget(top);
            if (top) {
                RestoreWindow(top, false);
            }
            break;
        case EInputKind::Close:
            if (top) {
                OnClose(top);
            }
            break;
        case EInputKind::DisplayChange: {
            int bits = ev.bits, w = ev.width, h = ev.height;
            {
                SCore& c = Core();
                Lock lk(c.mx);
                // A headless run has no real display to change, so the first described one is
                // altered. Values of zero or less keep the present setting, and reading them back
                // gives the message complete numbers.
                if (Backend().Headless() && !c.headlessDisplays.empty()) {
                    SDisplayDesc& d = c.headlessDisplays.front();
                    if (bits > 0) {
                        d.bitsPerPixel = bits;
                    }
                    if (w > 0 && h > 0) {
                        d.bounds.right = d.bounds.left + w;
                        d.bounds.bottom = d.bounds.top + h;
                        d.work = d.bounds;
                        // The work area is 40 rows shorter than the display but never ends above
                        // its own top: with the top at 0, 1080 rows leave 1040 and 30 rows leave
                        // none.
                        d.work.bottom = std::max(d.work.top, d.bounds.bottom - 40);
                    }
                    bits = d.bitsPerPixel;
                    w = d.bounds.right - d.bounds.left;
                    h = d.bounds.bottom - d.bounds.top;
                }
            }
            OnDisplayChange(bits, w, h);
            break;
        }
        case EInputKind::SysCommand:
            if (top) {
                PostInternal(top, WM_SYSCOMMAND, ev.id, 0, 0);
            }
            break;
        case EInputKind::Expose:
            if (top) {
                OnExpose(top);
            }
            break;
        case EInputKind::Pad:
            DeliverPadScriptEvent(ev.pad);
            break;
        case EInputKind::DumpFrame: {
            SCore& c = Core();
            Lock lk(c.mx);
            c.namedDumps.push_back(ev.name);
            break;
        }
    }
}

void InjectMouseAtOutput(HWND top, int outX, int outY) {
    OnMouseOutput(top, outX, outY);
}

bool GetOutputSize(HWND top, int* width, int* height) {
    return Backend().OutputSize(top, width, height);
}

std::size_t PendingScriptEvents() {
    SCore& c = Core();
    Lock lk(c.mx);
    return c.script.events.size();
}

std::optional<std::u16string> TakeScriptedDialogAnswer() {
    SCore& c = Core();
    Lock lk(c.mx);
    // Having no answer left is distinct from an answer that is an empty string, which is returned
    // as a value.
    if (c.script.answers.empty()) {
        return std::nullopt;
    }
    std::u16string a = std::move(c.script.answers.front());
    c.script.answers.pop_front();
    return a;
}

bool LoadInputScript(std::string_view text, std::string* error) {
    std::vector<SInputEvent> events;
    std::vector<std::u16string> answers;
    // Parsing fills local lists first, so a script with an error leaves the loaded one untouched.
    // Success replaces both queues, including events not yet released.
    if (!ParseInputScript(text, &events, &answers, error)) {
        return false;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    c.script.events.assign(events.begin(), events.end());
    c.script.answers.assign(answers.begin(), answers.end());
    c.script.loaded = true;
    return true;
}

std::vector<std::string> TakeRecordedCalls() {
    SCore& c = Core();
    Lock lk(c.mx);
    std::vector<std::string> out;
    out.swap(c.recorded);
    return out;
}

} // namespace mirabu

// ---- Win32 calls --------------------------------------------------------------------------

BOOL GetKeyboardState(BYTE* keyState256) {
    if (!keyState256) {
        return FALSE;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    std::copy(c.syncKeys, c.syncKeys + 256, keyState256);
    return TRUE;
}

SHORT GetKeyState(int vk) {
    if (vk <= 0 || vk >= 256) {
        return 0;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    BYTE b = c.syncKeys[vk];
    // A held key gives 0xFF80, which is negative as a SHORT, so tests for a value below zero work;
    // the lowest bit is the toggle. A key both held and toggled gives 0xFF81.
    return static_cast<SHORT>(((b & 0x80) ? 0xFF80 : 0) | (b & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
    if (vk <= 0 || vk >= 256) {
        return 0;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    // Only the held bit is reported, and it may be ahead of GetKeyState while the key's message is
    // still queued.
    return static_cast<SHORT>((c.asyncKeys[vk] & 0x80) ? 0x8000 : 0);
}

// Each input is recorded as a line of text and the full count is returned, as if all had been
// inserted. Neither key table changes. A wrong structure size is refused before any entry is read.
UINT SendInput(UINT count, INPUT* inputs, int size) {
    if (!inputs || size != static_cast<int>(sizeof(INPUT))) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Nothing reaches the desktop: the screensaver switch keeps the display awake instead.
    for (UINT i = 0; i < count; ++i) {
        char line[96];
        if (inputs[i].type == INPUT_KEYBOARD) {
            std::snprintf(line, sizeof line, "SendInput key 0x%02X %s", inputs[i].ki.wVk,
                          (inputs[i].ki.dwFlags & KEYEVENTF_KEYUP) ? "up" : "down");
        } else {
            std::snprintf(line, sizeof line, "SendInput type %u", inputs[i].type);
        }
        Record(line);
    }
    return count;
}

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) {
        return FALSE;
    }
    IBackend& b = Backend();
    HWND top = nullptr;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        // The window the pointer was last over, or the main window when that one is gone.
        top = c.cursorTop && Find(c.cursorTop) ? c.cursorTop : c.mainWindow;
    }
    int ox = 0, oy = 0;
    // On a real window the pointer is read afresh. In a headless run, or with the pointer outside
    // the output, the last stored position is the answer.
    if (top && !b.Headless() && b.PointerInOutput(top, &ox, &oy)) {
        int outW = 0, outH = 0;
        SCore& c = Core();
        Lock lk(c.mx);
        auto w = Find(top);
        if (w && b.OutputSize(top, &outW, &outH)) {
            int fw = 0, fh = 0;
            FrameSizeOf(*w, &fw, &fh);
            mirabu::SLetterbox box = mirabu::ComputeLetterbox(outW, outH, fw, fh);
            // Goes through PointerToFrame so that a position given to SetCursorPos reads back
            // exactly, even where the picture is shrunk.
            POINT f = PointerToFrame(*w, box, fw, fh, {ox, oy});
            POINT o = ClientOrigin(*w);
            c.cursorPos = {o.x + f.x, o.y + f.y};
        }
    }
    SCore& c = Core();
    Lock lk(c.mx);
    *pt = c.cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    IBackend& b = Backend();
    HWND top = nullptr;
    POINT out{};
    POINT o{};
    bool inWindow = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        char line[64];
        std::snprintf(line, sizeof line, "SetCursorPos %d %d", x, y);
        c.recorded.push_back(line);
        // Stored before any warp, even for a point outside the window, since PointerToFrame
        // compares the pointer with this value.
        c.cursorPos = {x, y};
        top = c.cursorTop && Find(c.cursorTop) ? c.cursorTop : c.mainWindow;
        if (auto w = Find(top)) {
            o = ClientOrigin(*w);
            inWindow = ScreenToOutput(b, top, *w, c.cursorPos, &out);
        }
    }
    if (top && inWindow) {
        if (b.Headless()) {
            // Without a real pointer the move is delivered directly. OnMouseFrame adds the client
            // origin again, so it is subtracted here: with the origin at (100, 50), a call for
            // (130, 90) passes (30, 40).
            OnMouseFrame(top, x - o.x, y - o.y);
        } else {
            b.Warp(top, out.x, out.y);
        }
    }
    return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
    SCore& c = Core();
    Lock lk(c.mx);
    char line[96];
    if (rect) {
        c.clip = *rect;
        std::snprintf(line, sizeof line, "ClipCursor %d %d %d %d", rect->left, rect->top,
                      rect->right, rect->bottom);
    } else {
        // Null lifts the limit; GetClipCursor then answers with the area of the displays.
        c.clip.reset();
        std::snprintf(line, sizeof line, "ClipCursor none");
    }
    c.recorded.push_back(line);
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
    if (!rect) {
        return FALSE;
    }
    SCore& c = Core();
    Lock lk(c.mx);
    if (c.clip) {
        *rect = *c.clip;
    } else {
        // Without a stored rectangle the answer is the box around all displays. Two of 1920
        // columns side by side, the first at 0, give 0 to 3840. As it starts from zeros, the box
        // includes the origin.
        RECT all{0, 0, 0, 0};
        for (auto& d : mirabu::GetDisplays()) {
            all.left = std::min(all.left, d.bounds.left);
            all.top = std::min(all.top, d.bounds.top);
            all.right = std::max(all.right, d.bounds.right);
            all.bottom = std::max(all.bottom, d.bounds.bottom);
        }
        *rect = all;
    }
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
    if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SCore& c = Core();
    bool leaveNow = false;
    {
        Lock lk(c.mx);
        auto w = Find(tme->hwndTrack);
        // A query is answered before the handle is checked, so hwndTrack need not be valid on
        // entry. It is overwritten only when some window is tracking; otherwise the flags come
        // back as 0.
        if (tme->dwFlags & TME_QUERY) {
            tme->dwFlags = 0;
            for (auto& [h, o] : c.windows) {
                if (o->trackLeave) {
                    tme->dwFlags = TME_LEAVE;
                    tme->hwndTrack = h;
                }
            }
            return TRUE;
        }
        if (!w) {
            SetLastErr(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!(tme->dwFlags & TME_LEAVE)) {
            return TRUE;
        }
        if (tme->dwFlags & TME_CANCEL) {
            w->trackLeave = false;
            return TRUE;
        }
        const HWND topHandle = TopLevelOf(tme->hwndTrack);
        auto top = Find(topHandle);
        // Follows the same rule as OnMouseFrame: the window must itself be the deepest one under
        // the pointer. A parent whose child covers that point counts as already left.
        if (top && top->mouseInside && ChildAt(topHandle, c.cursorPos) == tme->hwndTrack) {
            w->trackLeave = true;
        } else {
            leaveNow = true; // not under the mouse: the leave comes at once
        }
    }
    if (leaveNow) {
        PostInternal(tme->hwndTrack, WM_MOUSELEAVE, 0, 0, 0);
    }
    return TRUE;
}

// In milliseconds. OnMouseButton does not use this value; it goes by the click count it is given.
UINT GetDoubleClickTime() {
    return 500;
}
