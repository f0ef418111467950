// Monitors, system metrics, system parameters and the keep-awake switch.
#include "platform/window/WindowCore.h"

#include <algorithm>
#include <cstdio>

using namespace mirabu::wnd;

namespace {

// Monitor handles encode the display's index: the base plus 4 per display, so the third one is
// 0x4D08. The base keeps the handle of display 0 from being null.
constexpr std::uintptr_t kMonitorBase = 0x4D00;

HMONITOR MonitorHandle(size_t index) {
    return reinterpret_cast<HMONITOR>(kMonitorBase + index * 4);
}

// Reverses MonitorHandle against the current number of displays. 0x4D06 fails the step check, and
// 0x4D04 fails when only one display is left. `index` is written only on success.
bool MonitorIndex(HMONITOR h, size_t count, size_t* index) {
    auto v = reinterpret_cast<std::uintptr_t>(h);
    if (v < kMonitorBase || (v - kMonitorBase) % 4 != 0) {
        return false;
    }
    size_t i = (v - kMonitorBase) / 4;
    if (i >= count) {
        return false;
    }
    *index = i;
    return true;
}

RECT VirtualBounds(const std::vector<mirabu::SDisplayDesc>& ds) {
    if (ds.empty()) {
        return {0, 0, 0, 0};
    }
    // Starts from a real display rather than from zeros, which would stretch the result to the
    // origin when no display lies there.
    RECT r = ds.front().bounds;
    for (auto& d : ds) {
        r.left = std::min(r.left, d.bounds.left);
        r.top = std::min(r.top, d.bounds.top);
        r.right = std::max(r.right, d.bounds.right);
        r.bottom = std::max(r.bottom, d.bounds.bottom);
    }
    return r;
}

// Squared distance in pixels from the point to the nearest pixel of the rectangle, 0 inside it.
// Right and bottom are exclusive: with right = 1280, x = 1280 is already 1 away.
long long DistanceSq(const RECT& r, POINT p) {
    long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

long long Overlap(const RECT& a, const RECT& b) {
    long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Both sides must be positive: rectangles apart in both directions would otherwise multiply
    // two negatives into a false area. Rectangles that only touch give 0.
    return (w > 0 && h > 0) ? w * h : 0;
}

// Picks the display that shares the most area with the rectangle; `flags` matters only when none
// shares any.
HMONITOR MonitorForRect(const RECT& r, DWORD flags) {
    auto ds = mirabu::GetDisplays();
    if (ds.empty()) {
        return nullptr;
    }
    long long best = 0;
    size_t bestIndex = 0;
    bool found = false;
    for (size_t i = 0; i < ds.size(); ++i) {
        long long o = Overlap(ds[i].bounds, r);
        // Strictly greater, so on equal areas the display listed first wins.
        if (o > best) {
            best = o;
            bestIndex = i;
            found = true;
        }
    }
    if (found) {
        return MonitorHandle(bestIndex);
    }
    // The first display in the list is the primary one throughout this code.
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
        return MonitorHandle(0);
    }
    if (flags == MONITOR_DEFAULTTONEAREST) {
        // Nearness is measured from the rectangle's centre. With displays at 0..1280 and
        // 1280..2560 and a window at 2600..2700 on the same rows, the centre x = 2650 is 1371 from
        // the first and 91 from the second, so the second wins.
        POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        size_t near = 0;
        for (size_t i = 1; i < ds.size(); ++i) {
            if (DistanceSq(ds[i].bounds, centre) < DistanceSq(ds[near].bounds, centre)) {
                near = i;
            }
        }
        return MonitorHandle(near);
    }
    // Reached with MONITOR_DEFAULTTONULL, and with any flag value not handled above.
    return nullptr;
}

} // namespace

namespace mirabu {

// Returns a copy, so callers can loop over it without the lock while the list changes. A real
// backend that reports no displays falls back to the headless list.
std::vector<SDisplayDesc> GetDisplays() {
    IBackend& b = Backend();
    if (!b.Headless()) {
        auto ds = b.Displays();
        if (!ds.empty()) {
            return ds;
        }
    }
    SCore& c = Core();
    Lock lk(c.mx);
    return c.headlessDisplays;
}

void SetHeadlessDisplays(const std::vector<SDisplayDesc>& displays, bool notify) {
    Backend();
    SDisplayDesc primary{};
    {
        SCore& c = Core();
        Lock lk(c.mx);
        c.headlessDisplays = displays;
        if (c.headlessDisplays.empty()) {
            // An empty list restores the default display, so the front() below always has an
            // element.
            c.headlessDisplays.push_back({{0, 0, 1280, 800}, {0, 0, 1280, 760}, 32});
        }
        primary = c.headlessDisplays.front();
    }
    // Works from the copy taken under the lock, as the notification goes out to windows after the
    // lock is released.
    if (notify) {
        OnDisplayChange(primary.bitsPerPixel, primary.bounds.right - primary.bounds.left,
                        primary.bounds.bottom - primary.bounds.top);
    }
}

int GetDesktopColorDepth() {
    auto ds = GetDisplays();
    return ds.empty() ? 32 : ds.front().bitsPerPixel;
}

} // namespace mirabu

// The callback runs on a snapshot of the displays and without the lock, so it may call back into
// these functions. It gets a null device context.
BOOL EnumDisplayMonitors(HDC, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
    if (!proc) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto ds = mirabu::GetDisplays();
    for (size_t i = 0; i < ds.size(); ++i) {
        RECT r = ds[i].bounds;
        if (clip) {
            if (Overlap(r, *clip) == 0) {
                continue;
            }
            // With a clip the callback sees only the shared part: a display at 0..1280 and a clip
            // at 1000..1500 give 1000..1280.
            r = {std::max(r.left, clip->left), std::max(r.top, clip->top),
                 std::min(r.right, clip->right), std::min(r.bottom, clip->bottom)};
        }
        if (!proc(MonitorHandle(i), nullptr, &r, data)) {
            break;
        }
    }
    return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    // The caller must set cbSize first: it is the only sign of which structure `info` points to,
    // and so of whether there is room for szDevice.
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
        SetLastErr(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto ds = mirabu::GetDisplays();
    size_t i = 0;
    if (!MonitorIndex(monitor, ds.size(), &i)) {
        SetLastErr(ERROR_INVALID_MONITOR_HANDLE);
        return FALSE;
    }
    info->rcMonitor = ds[i].bounds;
    info->rcWork = ds[i].work;
    info->dwFlags = i == 0 ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        auto* ex = reinterpret_cast<MONITORINFOEXW*>(info);
        char name[CCHDEVICENAME];
        // Names count from 1, so the primary display is \\.\DISPLAY1. The text is plain ASCII,
        // which lets the loop below widen it one character at a time.
        std::snprintf(name, sizeof name, "\\\\.\\DISPLAY%zu", i + 1);
        size_t k = 0;
        for (; name[k] && k + 1 < CCHDEVICENAME; ++k) {
            ex->szDevice[k] = static_cast<WCHAR>(name[k]);
        }
        ex->szDevice[k] = 0;
    }
    return TRUE;
}

// Without a window rectangle, both the "nearest" and the "primary" flag give the primary display.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r{};
    if (!GetWindowRect(hwnd, &r)) {
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
    }
    return MonitorForRect(r, flags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    // Made one pixel large because an empty rectangle overlaps nothing. On the shared edge of two
    // displays the point belongs to the one that starts there.
    RECT r{pt.x, pt.y, pt.x + 1, pt.y + 1};
    return MonitorForRect(r, flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    if (!rect) {
        return nullptr;
    }
    return MonitorForRect(*rect, flags);
}

// Screen sizes come from one snapshot of the displays, so they agree within a call; sizes of
// window parts are fixed numbers.
int GetSystemMetrics(int index) {
    auto ds = mirabu::GetDisplays();
    RECT primary = ds.empty() ? RECT{0, 0, 0, 0} : ds.front().bounds;
    RECT work = ds.empty() ? RECT{0, 0, 0, 0} : ds.front().work;
    RECT virt = VirtualBounds(ds);
    switch (index) {
        case SM_CXSCREEN:
            return primary.right - primary.left;
        case SM_CYSCREEN:
            return primary.bottom - primary.top;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
            return 17;
        case SM_CYCAPTION:
            return 23;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CYMENU:
            return 20;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return 22;
        case SM_CXFULLSCREEN:
            return work.right - work.left;
        case SM_CYFULLSCREEN:
            // The work area less the caption height reported for SM_CYCAPTION: 760 - 23 = 737 on
            // the default display. The two numbers must change together.
            return work.bottom - work.top - 23;
        case SM_CXMAXIMIZED:
            // Wider than the work area by twice the SM_CXFRAME value of 4: 1280 + 8 = 1288 on the
            // default display.
            return work.right - work.left + 8;
        case SM_CYMAXIMIZED:
            return work.bottom - work.top + 8;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        case SM_MOUSEPRESENT:
        case SM_MOUSEWHEELPRESENT:
        case SM_DBCSENABLED:
            return 1;
        case SM_SWAPBUTTON:
            return 0;
        case SM_CMOUSEBUTTONS:
            return 5;
        case SM_XVIRTUALSCREEN:
            // Negative when a display lies left of the primary one.
            return virt.left;
        case SM_YVIRTUALSCREEN:
            return virt.top;
        case SM_CXVIRTUALSCREEN:
            return virt.right - virt.left;
        case SM_CYVIRTUALSCREEN:
            return virt.bottom - virt.top;
        case SM_CMONITORS:
            return static_cast<int>(ds.size());
        case SM_SAMEDISPLAYFORMAT: {
            // Compares every depth with the primary's; a single display always passes.
            for (auto& d : ds) {
                if (d.bitsPerPixel != ds.front().bitsPerPixel) {
                    return 0;
                }
            }
            return 1;
        }
        default:
            return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT) {
    switch (action) {
        case SPI_GETWORKAREA: {
            if (!pvParam) {
                return FALSE;
            }
            // Describes the primary display only; GetMonitorInfoW gives the work area of the
            // others.
            auto ds = mirabu::GetDisplays();
            *static_cast<RECT*>(pvParam) = ds.empty() ? RECT{0, 0, 0, 0} : ds.front().work;
            return TRUE;
        }
        case SPI_GETWHEELSCROLLLINES:
            if (!pvParam) {
                return FALSE;
            }
            *static_cast<UINT*>(pvParam) = 3;
            return TRUE;
        case SPI_GETSCREENSAVEACTIVE: {
            if (!pvParam) {
                return FALSE;
            }
            SCore& c = Core();
            // The answer comes from the state that SetThreadExecutionState keeps: FALSE while
            // ES_DISPLAY_REQUIRED is held.
            Lock lk(c.mx);
            *static_cast<BOOL*>(pvParam) = (c.executionState & ES_DISPLAY_REQUIRED) ? FALSE : TRUE;
            return TRUE;
        }
        case SPI_SETSCREENSAVEACTIVE: {
            // Recorded because a headless backend does nothing with the call, so the record is
            // what a test can check.
            Record(std::string("SystemParametersInfo SETSCREENSAVEACTIVE ") +
                   (uiParam ? "1" : "0"));
            Backend().SetScreenSaver(uiParam != 0);
            return TRUE;
        }
        default:
            SetLastErr(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}

DWORD SetThreadExecutionState(DWORD flags) {
    DWORD previous = 0;
    bool allow = true;
    bool change = false;
    {
        SCore& c = Core();
        Lock lk(c.mx);
        previous = c.executionState;
        char line[64];
        std::snprintf(line, sizeof line, "SetThreadExecutionState 0x%08X", flags);
        c.recorded.push_back(line);
        // Only a call with ES_CONTINUOUS replaces the stored state. 0x80000002 holds the display
        // on and turns the screen saver off; 0x80000000 allows it again. Without that bit the call
        // is recorded and nothing else changes.
        if (flags & ES_CONTINUOUS) {
            c.executionState = flags;
            allow = (flags & ES_DISPLAY_REQUIRED) == 0;
            change = true;
        }
    }
    // The backend is called after the lock is released, with the decision made under it.
    if (change) {
        Backend().SetScreenSaver(allow);
    }
    return previous;
}
