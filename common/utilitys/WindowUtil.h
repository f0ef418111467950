// Window placement on monitors and work areas, and the single-instance check.
#pragma once

#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/window/WinUser.h"

// Centres the window on the primary work area keeping its size; with keepInside a window
// larger than the work area keeps its top-left corner inside it.
void CenterWindowInWorkArea(HWND window, bool keepInside);
// Centres `window` over `reference` (no size or Z-order change); with keepInside it stays inside
// the work area of the reference's monitor.
void CenterWindowOverWindow(HWND reference, HWND window, bool keepInside);
// Centres the window on the rectangle and keeps it inside the work area of the monitor nearest
// the rectangle, or inside the whole virtual screen.
void PlaceWindowInRect(HWND window, const RECT* rect, bool useVirtualScreen);

// The monitors, in the order the system lists them (the adapter order).
class CMonitorList {
public:
    // Rebuilds the list.
    bool Enumerate();
    DWORD GetCount() const { return static_cast<DWORD>(m_Monitors.size()); }
    // E_INVALIDARG for an index out of range or a bad record; E_FAIL when the monitor is gone.
    HRESULT GetMonitorInfo(DWORD index, MONITORINFO* info) const;

private:
    static BOOL AddMonitor(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM self);
    std::vector<HMONITOR> m_Monitors;
};

// True when this is the only instance. The instance lock is a file named after mutexName in
// lockFolder (null: the executable's folder), held without sharing for the life of the process.
// When another instance holds it, that instance's main window (found by class and title) is
// restored and brought to the front, and the result is false with the last error
// ERROR_ALREADY_EXISTS (as a named mutex that already exists reports it). False too when the
// lock cannot be made, with the last error saying why.
bool CheckSingleInstance(const WCHAR* mutexName, const WCHAR* className, const WCHAR* title,
                         const WCHAR* lockFolder = nullptr);
// Gives the lock up (tests; the process's end does it otherwise).
void ReleaseSingleInstance();
