// How our top-level windows stand to each other on the desktop: a box stays above the window it
// belongs to, and the window that waits for a box hands the player's click on to it.
#include "platform/window/WindowCore.h"

#include <algorithm>

namespace mirabu::wnd {

namespace {

bool Usable(const SWindow& w) {
    return !w.destroying && (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED) && w.surface;
}

// The enabled window that a disabled top-level window waits for: the popup it last activated,
// else the front-most shown window it owns; a box that waits for another box hands on again.
// Call with the lock held.
HWND WaitedForBy(HWND top) {
    SCore& c = Core();
    HWND cur = top;
    for (int depth = 0; depth < 32; ++depth) {
        auto w = Find(cur);
        if (!w || !(w->style & WS_DISABLED)) {
            return cur == top ? nullptr : cur;
        }
        HWND next = nullptr;
        if (auto p = Find(w->lastActivePopup); p && p->owner == cur && (p->style & WS_VISIBLE)) {
            next = p->handle;
        }
        if (!next) {
            for (HWND h : c.zorder) {
                auto o = Find(h);
                if (o && o->owner == cur && (o->style & WS_VISIBLE) && !o->destroying) {
                    next = h;
                    break;
                }
            }
        }
        if (!next) {
            return nullptr;
        }
        cur = next;
    }
    return nullptr;
}

} // namespace

bool BringWaitedForWindowForward(HWND top) {
    HWND box = nullptr;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        box = WaitedForBy(top);
        auto b = Find(box);
        if (!b || !Usable(*b)) {
            return false;
        }
    }
    ActivateWindow(box, true);
    // Activation leaves the display alone when the box was active already; the click or the focus
    // that went to its owner has put the owner over it, so it is raised in any case.
    Backend().Raise(box);
    return true;
}

} // namespace mirabu::wnd

namespace mirabu {

using namespace wnd;

SDesktopRelation GetDesktopRelation(HWND hwnd) {
    SCore& c = Core();
    Lock lk(c.mx);
    SDesktopRelation out;
    auto w = Find(hwnd);
    if (!w || !IsTopLevel(*w)) {
        return out;
    }
    HWND above = w->owner ? TopLevelOf(w->owner) : c.mainWindow;
    auto a = Find(above);
    if (!a || above == hwnd || !a->surface || a->destroying) {
        return out;
    }
    out.above = above;
    out.modal = (a->style & WS_DISABLED) != 0;
    return out;
}

} // namespace mirabu
