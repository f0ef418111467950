// The track bar ("msctls_trackbar32"): horizontal or vertical, range, position, line and page
// steps, ticks and a selection range, moved by the thumb, clicks on the channel and the keys,
// reporting to its parent in the platform's order of scroll codes.
#include "platform/dialog/DialogInternal.h"

#include <algorithm>
#include <set>

namespace mirabu::dialog {

namespace {

// Maps a range of positions onto pixels along a channel and turns keys, clicks and drags into
// position changes that the parent hears of as WM_HSCROLL or WM_VSCROLL. Each window has one
// STrackbar, made at WM_NCCREATE and freed at WM_NCDESTROY. PixelOf and PosOfPixel are rounded
// inverses over the same ChannelSpan, so painting, hit testing and dragging agree. Keys and
// channel clicks go through Step, a drag sets the position itself, and the release of either key
// or button ends the gesture with TB_ENDTRACK. The TBM_ messages change the state without
// notifying the parent.
constexpr int kThumbLength = 11; // along the channel
// Larger than half the thumb (5 pixels), so the thumb stays inside the client area at both ends.
constexpr int kChannelInset = 8; // from the ends to the first and last position

// The handlers keep pos inside the range by clamping whenever either changes. The selection bounds
// are stored as given and clamped only when painted.
struct STrackbar {
    LONG minPos = 0;
    LONG maxPos = 100;
    LONG pos = 0;
    LONG lineSize = 1;
    LONG pageSize = 20;
    LONG ticFreq = 1;
    // Holds just the ticks added by TBM_SETTIC, sorted and without duplicates. The end marks and
    // the automatic ones are worked out during painting.
    std::set<LONG> tics;
    LONG selStart = 0;
    LONG selEnd = 0;
    bool dragging = false;
    bool paging = false;   // a click on the channel waits for its release
    WORD keyCode = 0xFFFF; // the code of the key held down, for TB_ENDTRACK
};

bool IsVertical(HWND hwnd) {
    return (Style(hwnd) & TBS_VERT) != 0;
}

// The channel's first and last pixel along the axis.
void ChannelSpan(HWND hwnd, int* first, int* last) {
    // A length of 200 gives first 8 and last 191. In a window too short for both insets, last
    // falls back to first, which PosOfPixel treats as having no channel.
    const RECT r = ClientRectOf(hwnd);
    const int length = IsVertical(hwnd) ? r.bottom : r.right;
    *first = kChannelInset;
    *last = std::max(kChannelInset, length - 1 - kChannelInset);
}

// Linear scaling, with half the span added to round to nearest: for a range of 0 to 100 on pixels
// 8 to 191, position 50 gives (50 * 183 + 50) / 100 = 92, so pixel 100.
int PixelOf(HWND hwnd, const STrackbar* t, LONG pos) {
    int first = 0, last = 0;
    ChannelSpan(hwnd, &first, &last);
    // An empty or reversed range has no scale; returning early also avoids dividing by zero.
    if (t->maxPos <= t->minPos) {
        return first;
    }
    const long long span = static_cast<long long>(t->maxPos) - t->minPos;
    return first +
           static_cast<int>((static_cast<long long>(pos - t->minPos) * (last - first) + span / 2) /
                            span);
}

// The way back from PixelOf: pixel 100 is offset 92, and (92 * 100 + 91) / 183 gives 50 again.
// Pixels beyond the channel are clamped first, so dragging past an end rests on that end's
// position.
LONG PosOfPixel(HWND hwnd, const STrackbar* t, int pixel) {
    int first = 0, last = 0;
    ChannelSpan(hwnd, &first, &last);
    if (last <= first) {
        return t->minPos;
    }
    const long long span = static_cast<long long>(t->maxPos) - t->minPos;
    const long long offset = std::clamp(pixel, first, last) - first;
    return t->minPos + static_cast<LONG>((offset * span + (last - first) / 2) / (last - first));
}

// The inner max keeps std::clamp's bounds in order, which it requires, while the range is
// reversed. With minPos 150 and maxPos 100, the result is 150.
LONG Clamp(const STrackbar* t, LONG pos) {
    return std::clamp(pos, t->minPos, std::max(t->minPos, t->maxPos));
}

// The high word carries the position for the two thumb codes only, cut to 16 bits: 70000 arrives
// as 4464. For other codes, or wide ranges, the parent has to ask with TBM_GETPOS. The window in
// lParam tells the parent which control is speaking.
void Notify(HWND hwnd, WORD code, LONG pos) {
    const UINT msg = IsVertical(hwnd) ? WM_VSCROLL : WM_HSCROLL;
    const WORD hi =
        (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(pos) : 0;
    SendMessageW(GetParent(hwnd), msg, MAKEWPARAM(code, hi), reinterpret_cast<LPARAM>(hwnd));
}

// Moves by a scroll code and reports it (the caller reports TB_ENDTRACK).
void Step(HWND hwnd, STrackbar* t, WORD code) {
    LONG pos = t->pos;
    switch (code) {
        case TB_LINEUP:
            pos -= t->lineSize;
            break;
        case TB_LINEDOWN:
            pos += t->lineSize;
            break;
        case TB_PAGEUP:
            pos -= t->pageSize;
            break;
        case TB_PAGEDOWN:
            pos += t->pageSize;
            break;
        case TB_TOP:
            pos = t->minPos;
            break;
        case TB_BOTTOM:
            pos = t->maxPos;
            break;
        default:
            return;
    }
    // Stored before notifying, so a parent that answers with TBM_GETPOS reads the new position.
    // The code is sent even when clamping left the position where it was.
    t->pos = Clamp(t, pos);
    Repaint(hwnd);
    Notify(hwnd, code, t->pos);
}

// The rectangle excludes its right and bottom edges: with the thumb at pixel 100 it runs from 95
// to 106, eleven pixels centred on 100. Across the channel it takes up to 20 pixels and otherwise
// leaves 6 free.
RECT ThumbRect(HWND hwnd, const STrackbar* t) {
    const RECT r = ClientRectOf(hwnd);
    const int at = PixelOf(hwnd, t, t->pos);
    if (IsVertical(hwnd)) {
        const int across = std::min<int>(20, r.right - 6);
        const int left = (r.right - across) / 2;
        return {left, at - kThumbLength / 2, left + across, at + kThumbLength / 2 + 1};
    }
    const int across = std::min<int>(20, r.bottom - 6);
    const int top = (r.bottom - across) / 2;
    return {at - kThumbLength / 2, top, at + kThumbLength / 2 + 1, top + across};
}

bool InRect(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void Paint(HWND hwnd, STrackbar* t, CCanvas& c) {
    const RECT r = ClientRectOf(hwnd);
    const DWORD style = Style(hwnd);
    const bool vertical = IsVertical(hwnd);
    c.Fill(r, SysColour(COLOR_BTNFACE));
    int first = 0, last = 0;
    ChannelSpan(hwnd, &first, &last);
    const int mid = (vertical ? r.right : r.bottom) / 2;
    // Reaches two pixels past the first and last position at each end; the + 3 is there because
    // the far edge is exclusive.
    RECT channel = vertical ? RECT{mid - 2, first - 2, mid + 2, last + 3}
                            : RECT{first - 2, mid - 2, last + 3, mid + 2};
    c.Edge(channel, true);
    c.Fill({channel.left + 2, channel.top + 2, channel.right - 2, channel.bottom - 2},
           SysColour(COLOR_WINDOW));
    // An empty or reversed selection draws nothing. The far edge gets + 1 so that the pixel of
    // selEnd is covered too.
    if ((style & TBS_ENABLESELRANGE) != 0 && t->selEnd > t->selStart) {
        const int a = PixelOf(hwnd, t, Clamp(t, t->selStart));
        const int b = PixelOf(hwnd, t, Clamp(t, t->selEnd));
        c.Fill(vertical ? RECT{mid - 1, a, mid + 1, b + 1} : RECT{a, mid - 1, b + 1, mid + 1},
               SysColour(COLOR_HIGHLIGHT));
    }
    if ((style & TBS_NOTICKS) == 0) {
        // Works on a copy, so the end and automatic marks do not leak into the list that
        // TBM_GETTIC and TBM_GETNUMTICS read. The set merges marks that coincide.
        std::set<LONG> marks = t->tics;
        marks.insert(t->minPos);
        marks.insert(t->maxPos);
        // The check on ticFreq keeps the loop finite. A range of 0 to 10 with a frequency of 4
        // marks 0, 4 and 8, and the end mark adds 10.
        if ((style & TBS_AUTOTICKS) != 0 && t->ticFreq > 0) {
            for (LONG p = t->minPos; p < t->maxPos; p += t->ticFreq) {
                marks.insert(p);
            }
        }
        const COLORREF ink = SysColour(COLOR_BTNTEXT);
        // Without TBS_TOP or TBS_BOTH the ticks go below a horizontal bar, or to the right of a
        // vertical one.
        const bool before = (style & TBS_TOP) != 0 || (style & TBS_BOTH) != 0;
        const bool after = (style & TBS_TOP) == 0 || (style & TBS_BOTH) != 0;
        const RECT thumb = ThumbRect(hwnd, t);
        for (LONG p : marks) {
            const int at = PixelOf(hwnd, t, p);
            if (vertical) {
                if (before) {
                    c.HLine(thumb.left - 5, thumb.left - 2, at, ink);
                }
                if (after) {
                    c.HLine(thumb.right + 2, thumb.right + 5, at, ink);
                }
            } else {
                if (before) {
                    c.VLine(at, thumb.top - 5, thumb.top - 2, ink);
                }
                if (after) {
                    c.VLine(at, thumb.bottom + 2, thumb.bottom + 5, ink);
                }
            }
        }
    }
    if ((style & TBS_NOTHUMB) == 0) {
        const RECT thumb = ThumbRect(hwnd, t);
        c.Fill(thumb, SysColour(IsWindowEnabled(hwnd) ? COLOR_BTNFACE : COLOR_3DLIGHT));
        c.Edge(thumb, false);
    }
    if (HasFocus(hwnd)) {
        c.DottedFrame(r, SysColour(COLOR_BTNTEXT));
    }
}

// Up and left both step towards the minimum, whatever the orientation. 0xFFFF means the key does
// not move the bar, the same marker that STrackbar::keyCode uses for no key held.
WORD KeyCode(HWND hwnd, WPARAM vk) {
    (void)hwnd;
    switch (vk) {
        case VK_LEFT:
        case VK_UP:
            return TB_LINEUP;
        case VK_RIGHT:
        case VK_DOWN:
            return TB_LINEDOWN;
        case VK_PRIOR:
            return TB_PAGEUP;
        case VK_NEXT:
            return TB_PAGEDOWN;
        case VK_HOME:
            return TB_TOP;
        case VK_END:
            return TB_BOTTOM;
        default:
            return 0xFFFF;
    }
}

LRESULT CALLBACK TrackbarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    STrackbar* t = ControlState<STrackbar>(hwnd);
    switch (msg) {
        case WM_NCCREATE:
            SetControlState(hwnd, new STrackbar());
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_NCDESTROY:
            SetControlState<STrackbar>(hwnd, nullptr);
            delete t;
            return 0;
        default:
            break;
    }
    if (!t) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_GETDLGCODE:
            // Asks the dialog to leave the arrow keys to the bar instead of moving the focus with
            // them.
            return DLGC_WANTARROWS;
        case TBM_GETPOS:
            return t->pos;
        case TBM_GETRANGEMIN:
            return t->minPos;
        case TBM_GETRANGEMAX:
            return t->maxPos;
        case TBM_SETPOS:
            t->pos = Clamp(t, static_cast<LONG>(lParam));
            if (wParam) {
                Repaint(hwnd);
            }
            return 0;
        case TBM_SETRANGE:
            // Both ends travel in one lParam as signed 16-bit halves, so a low word of 0xFFFF is
            // -1. Wider ranges need TBM_SETRANGEMIN and TBM_SETRANGEMAX, which take a full LONG.
            t->minPos = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            t->maxPos = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            t->pos = Clamp(t, t->pos);
            if (wParam) {
                Repaint(hwnd);
            }
            return 0;
        case TBM_SETRANGEMIN:
        case TBM_SETRANGEMAX:
            (msg == TBM_SETRANGEMIN ? t->minPos : t->maxPos) = static_cast<LONG>(lParam);
            // Clamps after each end on its own, so the order of the two messages can matter:
            // raising the minimum to 150 moves a position of 50 there at once.
            t->pos = Clamp(t, t->pos);
            if (wParam) {
                Repaint(hwnd);
            }
            return 0;
        case TBM_SETTIC:
            if (lParam < t->minPos || lParam > t->maxPos) {
                return FALSE;
            }
            t->tics.insert(static_cast<LONG>(lParam));
            return TRUE;
        case TBM_GETTIC: {
            if (wParam >= t->tics.size()) {
                return -1;
            }
            auto it = t->tics.begin();
            std::advance(it, static_cast<long>(wParam));
            return *it;
        }
        case TBM_GETNUMTICS:
            // The two extra are the end marks, which are not in tics.
            return (Style(hwnd) & TBS_NOTICKS) ? 0 : static_cast<LRESULT>(t->tics.size() + 2);
        case TBM_CLEARTICS:
            t->tics.clear();
            if (wParam) {
                Repaint(hwnd);
            }
            return 0;
        case TBM_SETTICFREQ:
            t->ticFreq = static_cast<LONG>(wParam);
            Repaint(hwnd);
            return 0;
        case TBM_SETPAGESIZE: {
            const LONG old = t->pageSize;
            t->pageSize = static_cast<LONG>(lParam);
            return old;
        }
        case TBM_GETPAGESIZE:
            return t->pageSize;
        case TBM_SETLINESIZE: {
            const LONG old = t->lineSize;
            t->lineSize = static_cast<LONG>(lParam);
            return old;
        }
        case TBM_GETLINESIZE:
            return t->lineSize;
        case TBM_SETSEL:
            t->selStart = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            t->selEnd = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            if (wParam) {
                Repaint(hwnd);
            }
            return 0;
        case TBM_SETSELSTART:
        case TBM_SETSELEND:
            (msg == TBM_SETSELSTART ? t->selStart : t->selEnd) = static_cast<LONG>(lParam);
            if (wParam) {
                Repaint(hwnd);
            }
            return 0;
        case TBM_GETSELSTART:
            return t->selStart;
        case TBM_GETSELEND:
            return t->selEnd;
        case TBM_CLEARSEL:
            t->selStart = t->selEnd = 0;
            if (wParam) {
                Repaint(hwnd);
            }
            return 0;
        case WM_KEYDOWN: {
            const WORD code = KeyCode(hwnd, wParam);
            if (code == 0xFFFF) {
                return DefWindowProcW(hwnd, msg, wParam, lParam);
            }
            // Auto-repeat brings further WM_KEYDOWN messages and each one steps, while the single
            // release below reports one TB_ENDTRACK.
            t->keyCode = code;
            Step(hwnd, t, code);
            return 0;
        }
        case WM_KEYUP:
            // Needs a press seen by this window, so the release of a key that went down elsewhere
            // reports nothing.
            if (t->keyCode != 0xFFFF && KeyCode(hwnd, wParam) != 0xFFFF) {
                t->keyCode = 0xFFFF;
                Notify(hwnd, TB_ENDTRACK, t->pos);
                return 0;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(hwnd);
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            // With the capture held, the button's release arrives here even if the pointer has
            // left the window; without it a drag could stay open.
            SetCapture(hwnd);
            if (InRect(ThumbRect(hwnd, t), x, y)) {
                t->dragging = true;
                return 0;
            }
            const int at = IsVertical(hwnd) ? y : x;
            t->paging = true;
            // A press off the thumb moves one page towards the pointer. TB_ENDTRACK waits for the
            // release, which paging remembers.
            Step(hwnd, t, at < PixelOf(hwnd, t, t->pos) ? TB_PAGEUP : TB_PAGEDOWN);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (t->dragging) {
                const int at = IsVertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
                // Taken from the pointer's absolute place, so the thumb centres on the pointer.
                // The parent gets TB_THUMBTRACK for each move during a drag, changed or not.
                const LONG pos = PosOfPixel(hwnd, t, at);
                if (pos != t->pos) {
                    t->pos = pos;
                    Repaint(hwnd);
                }
                Notify(hwnd, TB_THUMBTRACK, t->pos);
            }
            return 0;
        case WM_LBUTTONUP:
            if (t->dragging) {
                // The drag is over before the parent hears of it, so a handler that runs its own
                // message loop does not find the bar still dragging.
                t->dragging = false;
                ReleaseCapture();
                Notify(hwnd, TB_THUMBPOSITION, t->pos);
                Notify(hwnd, TB_ENDTRACK, t->pos);
            } else if (t->paging) {
                t->paging = false;
                ReleaseCapture();
                Notify(hwnd, TB_ENDTRACK, t->pos);
            }
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Repaint(hwnd);
            return 0;
        case WM_PRINTCLIENT:
            if (CCanvas* c = CCanvas::FromDc(reinterpret_cast<HDC>(wParam))) {
                Paint(hwnd, t, *c);
            }
            return 0;
        default:
            return ControlDefault(hwnd, msg, wParam, lParam);
    }
}

} // namespace

WNDPROC TrackbarProc() {
    return TrackbarWndProc;
}

} // namespace mirabu::dialog
