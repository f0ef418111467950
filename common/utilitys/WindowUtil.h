// Window placement on monitors and work areas, dialog check boxes, and the single-instance
// check.
#pragma once

#include <memory>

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
// PlaceWindowInRect over the parent window, kept inside the work area or the virtual screen.
void CenterWindowOnParent(HWND window, bool workArea);
// The client area in screen coordinates.
void GetClientRectOnScreen(HWND window, RECT* out);

bool IsDlgItemChecked(HWND dialog, int id);
void SetDlgItemCheck(HWND dialog, int id, bool checked);

// The monitors, in the order the system lists them (the adapter order).
class CMonitorList {
public:
    CMonitorList() = default;
    virtual ~CMonitorList() = default;
    CMonitorList(const CMonitorList&) = delete;
    CMonitorList& operator=(const CMonitorList&) = delete;

    // Rebuilds the list: a slot for each monitor the system counts, filled as it lists them.
    HRESULT Enumerate();
    DWORD GetCount() const { return m_Count; }
    // E_INVALIDARG (logged "error") for an index beyond the slots or a bad record; the last
    // error when the monitor is gone.
    HRESULT GetMonitorInfo(DWORD index, MONITORINFO* info) const;

private:
    static BOOL AddMonitor(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM self);
    std::unique_ptr<HMONITOR[]> m_Monitors;
    DWORD m_Capacity = 0;
    DWORD m_Count = 0;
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
