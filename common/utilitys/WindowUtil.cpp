/*
 * Places windows by computing a top-left corner in screen coordinates, clamping it to a bounding
 * rectangle where asked, and moving the window without changing its size, Z order or activation. A
 * failed rectangle query leaves the window where it is. The rest reads and sets dialog check
 * boxes, takes a snapshot of the monitor handles, and holds the single-instance lock. That lock is
 * one file handle shared by CheckSingleInstance, which takes it, and ReleaseSingleInstance, which
 * closes it.
 */
#include "common/utilitys/WindowUtil.h"

#include <algorithm>
#include <new>
#include <string>

#include "lib/app/Logger.h"

#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/Path.h"
#include "platform/base/Sync.h"
#include "platform/dialog/WinDialog.h"

namespace {

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

// The top-left corner that keeps a w x h window inside bounds (the top-left wins when the
// window is larger).
POINT KeepInside(POINT at, int w, int h, const RECT& bounds) {
    // The order of min and max matters: with bounds 0 to 800 and a width of 1000, min gives at
    // most -200 and max then lifts it to 0, so the left edge stays visible.
    at.x = std::max(std::min(at.x, static_cast<LONG>(bounds.right - w)), bounds.left);
    at.y = std::max(std::min(at.y, static_cast<LONG>(bounds.bottom - h)), bounds.top);
    return at;
}

void MoveTo(HWND window, POINT at) {
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// On failure *work is left untouched, so callers must test the result or supply their own bounds.
bool WorkAreaOf(HMONITOR monitor, RECT* work) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) {
        return false;
    }
    *work = info.rcWork;
    return true;
}

// INVALID_HANDLE_VALUE means that this process holds no lock.
HANDLE s_InstanceLock = INVALID_HANDLE_VALUE;

// The name as a file name: anything but letters, digits and "{}-._" becomes "_".
std::u16string FileSafeName(const WCHAR* name) {
    std::u16string out;
    for (const WCHAR* p = name; *p != 0; ++p) {
        const WCHAR c = *p;
        // A backslash is replaced too, so the name cannot add a folder level: "Local\My App"
        // becomes "Local_My_App".
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'{' || c == u'}' || c == u'-' ||
                          c == u'.' || c == u'_';
        out.push_back(keep ? c : u'_');
    }
    return out;
}

} // namespace

void CenterWindowInWorkArea(HWND window, bool keepInside) {
    RECT work{};
    RECT rect{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(window, &rect)) {
        return;
    }
    // Half the spare space goes on each side: a work area from 0 to 1920 and a window 800 wide
    // give x = 560.
    POINT at{work.left + (Width(work) - Width(rect)) / 2,
             work.top + (Height(work) - Height(rect)) / 2};
    if (keepInside) {
        at = KeepInside(at, Width(rect), Height(rect), work);
    }
    MoveTo(window, at);
}

void CenterWindowOverWindow(HWND reference, HWND window, bool keepInside) {
    RECT ref{};
    RECT rect{};
    if (!GetWindowRect(reference, &ref) || !GetWindowRect(window, &rect)) {
        return;
    }
    POINT at{ref.left + (Width(ref) - Width(rect)) / 2, ref.top + (Height(ref) - Height(rect)) / 2};
    RECT work{};
    // When the work area cannot be read, the window is still centred, only without the clamp.
    if (keepInside && WorkAreaOf(MonitorFromWindow(reference, MONITOR_DEFAULTTONEAREST), &work)) {
        at = KeepInside(at, Width(rect), Height(rect), work);
    }
    MoveTo(window, at);
}

void PlaceWindowInRect(HWND window, const RECT* target, bool useVirtualScreen) {
    RECT rect{};
    if (target == nullptr || !GetWindowRect(window, &rect)) {
        return;
    }
    POINT at{target->left + (Width(*target) - Width(rect)) / 2,
             target->top + (Height(*target) - Height(rect)) / 2};
    RECT bounds{};
    if (useVirtualScreen) {
        // The virtual screen can start at negative coordinates when a monitor lies left of or
        // above the primary one, so right and bottom are derived from the origin: left -1920 and
        // width 3840 give right 1920.
        bounds.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        bounds.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        bounds.right = bounds.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        bounds.bottom = bounds.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    } else if (!WorkAreaOf(MonitorFromRect(target, MONITOR_DEFAULTTONEAREST), &bounds)) {
        // With the target itself as bounds, a window larger than the target is aligned to the
        // target's top-left corner.
        bounds = *target;
    }
    MoveTo(window, KeepInside(at, Width(rect), Height(rect), bounds));
}

void CenterWindowOnParent(HWND window, bool workArea) {
    RECT parent{};
    if (!GetWindowRect(GetParent(window), &parent)) {
        return;
    }
    PlaceWindowInRect(window, &parent, !workArea);
}

void GetClientRectOnScreen(HWND window, RECT* out) {
    if (out == nullptr || !GetClientRect(window, out)) {
        return;
    }
    // The rectangle is converted as two points, hence the count of 2; a null destination window
    // means screen coordinates.
    MapWindowPoints(window, nullptr, reinterpret_cast<LPPOINT>(out), 2);
}

bool IsDlgItemChecked(HWND dialog, int id) {
    return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetDlgItemCheck(HWND dialog, int id, bool checked) {
    SendDlgItemMessageW(dialog, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// ---- CMonitorList ---------------------------------------------------------------------------

BOOL CMonitorList::AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM self) {
    auto* list = reinterpret_cast<CMonitorList*>(self);
    // The monitor count can change between GetSystemMetrics and the enumeration, so the capacity
    // is checked before storing. With two slots the second call fills the last one and returns
    // false, which ends the enumeration.
    if (list->m_Count < list->m_Capacity) {
        list->m_Monitors[list->m_Count++] = monitor;
    }
    return list->m_Count < list->m_Capacity;
}

HRESULT CMonitorList::Enumerate() {
    // The old list is dropped first, so every early return leaves an empty list rather than a
    // stale one.
    m_Monitors.reset();
    m_Capacity = 0;
    m_Count = 0;
    const int count = GetSystemMetrics(SM_CMONITORS);
    if (count <= 0) {
        return S_OK;
    }
    // The trailing () sets the slots to null, so a slot the enumeration never reaches holds no
    // garbage handle.
    m_Monitors.reset(new (std::nothrow) HMONITOR[static_cast<size_t>(count)]());
    if (m_Monitors == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    m_Capacity = static_cast<DWORD>(count);
    // Stopping early (the slots are full) is not a failure.
    EnumDisplayMonitors(nullptr, nullptr, &CMonitorList::AddMonitor,
                        reinterpret_cast<LPARAM>(this));
    return S_OK;
}

HRESULT CMonitorList::GetMonitorInfo(DWORD index, MONITORINFO* info) const {
    // The index is checked against the slots, not the filled count; cbSize must be set by the
    // caller beforehand.
    if (index >= m_Capacity || info == nullptr || info->cbSize != sizeof(MONITORINFO)) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (!GetMonitorInfoW(m_Monitors[index], info)) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        // A last error of 0 would convert to S_OK and report success with info unfilled, so E_FAIL
        // takes its place.
        if (SUCCEEDED(hr)) {
            hr = E_FAIL;
        }
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// ---- single instance ------------------------------------------------------------------------

bool CheckSingleInstance(const WCHAR* mutexName, const WCHAR* className, const WCHAR* title,
                         const WCHAR* lockFolder) {
    if (mutexName == nullptr || *mutexName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::u16string folder =
        lockFolder ? std::u16string(lockFolder) : mirabu::GetExecutableFolder();
    const std::u16string path = mirabu::JoinPath(folder, FileSafeName(mutexName) + u".lock");
    // Held without sharing: a second open, here or in another process, is refused until this
    // process ends. The file stays; removing it could let a third instance in beside a second.
    HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock != INVALID_HANDLE_VALUE) {
        // Reached with a lock already held only when the new name leads to another file; the
        // earlier handle is closed so that one lock at most is owned.
        if (s_InstanceLock != INVALID_HANDLE_VALUE) {
            CloseHandle(s_InstanceLock);
        }
        s_InstanceLock = lock;
        return true;
    }
    // Read at once, before another system call can overwrite it.
    const DWORD error = GetLastError();
    // Only a lock held elsewhere means another instance; any other failure is the caller's to
    // report.
    if (error != ERROR_SHARING_VIOLATION) {
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_OPEN_FAILED);
        return false;
    }
    HWND other = FindWindowW(className, title);
    if (other != nullptr) {
        if (IsIconic(other)) {
            ShowWindow(other, SW_RESTORE);
        }
        // If the other instance has a dialog open over its main window, that popup gets the
        // foreground; without one, the main window itself does.
        SetForegroundWindow(GetLastActivePopup(other));
    }
    // Set last, because the window calls above may change the last error.
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}

void ReleaseSingleInstance() {
    if (s_InstanceLock != INVALID_HANDLE_VALUE) {
        CloseHandle(s_InstanceLock);
        // Resetting the handle makes a second release do nothing and lets CheckSingleInstance take
        // the lock afresh.
        s_InstanceLock = INVALID_HANDLE_VALUE;
    }
}
