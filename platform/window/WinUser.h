// Windows, messages, keyboard, mouse, cursors, displays, clipboard and IME under the Win32 names
// the game calls. Values of messages, styles, virtual keys and metrics are the platform's
// documented values: settings and key assignments store them.
#pragma once

#include "platform/base/WinTypes.h"

// ---------------------------------------------------------------------------------------------
// Error codes of the window area (GetLastError values)
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
// GetLastError hands these back as plain numbers, so callers may compare them with literals as
// well as with the names.
constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_INVALID_CURSOR_HANDLE = 1402;
constexpr DWORD ERROR_INVALID_ACCEL_HANDLE = 1403;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_INVALID_MONITOR_HANDLE = 1461;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
// 1813 means that the resource type itself is absent, 1814 that the type exists but holds no such
// name.
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// ---------------------------------------------------------------------------------------------
// Resources
inline LPWSTR MAKEINTRESOURCEW(WORD id) {
    // Stores the 16-bit id as the pointer's value, with the upper bits zero: 32512 becomes address
    // 0x7F00. The result is a tag for IS_INTRESOURCE to recognise and must not be dereferenced.
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(id));
}
// Tells an id from a real string pointer and must be asked before the text is read.
inline bool IS_INTRESOURCE(const void* p) {
    // An id leaves nothing above its low 16 bits: 0x7F00 shifts to 0, while 0x10000 shifts to 1
    // and counts as a pointer. Null passes as id 0, so a caller that treats null differently has
    // to test for it first.
    return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0;
}

// ---------------------------------------------------------------------------------------------
// Window procedure and class
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Input of RegisterClassExW and output of GetClassInfoExW. The name members can hold either a
// string pointer or an integer packed into one, so they need the IS_INTRESOURCE test before being
// read as text.
struct WNDCLASSEXW {
    // By Win32 convention the caller sets this to sizeof(WNDCLASSEXW) before the call.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    // Bytes reserved for each window of the class, reached through non-negative indexes of the
    // window-long functions.
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

// What lParam points to during WM_NCCREATE and WM_CREATE. The members run in the reverse order of
// CreateWindowExW's arguments, cy before cx and y before x, so a positional initialiser copied
// from a call would swap sizes and positions.
struct CREATESTRUCTW {
    // Carries the param argument of CreateWindowExW, the usual way to hand an object pointer to
    // the window procedure before any user data is set.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

// One queue entry. hwnd is null for messages posted to a thread, so DispatchMessageW has no window
// procedure to give them to; the message loop has to handle them itself.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // A 32-bit millisecond count that wraps after about 49.7 days; compare two times by unsigned
    // subtraction, not with less-than.
    DWORD time;
    // Cursor position in screen coordinates, unlike the client coordinates that mouse messages
    // pack into lParam.
    POINT pt;
};
using LPMSG = MSG*;

// Keeps the normal rectangle apart from the current state, so a minimised or maximised window can
// be stored and later restored to its old size. length is set by the caller like the cbSize
// members.
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// One shortcut. With FVIRTKEY in fVirt, key is a virtual-key code, otherwise a character code.
// Ctrl+S as a virtual key is fVirt = 0x01 | 0x08 = 0x09 and key = 0x53.
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
using LPACCEL = ACCEL*;

// A request to TrackMouseEvent. Tracking ends once its message has been delivered, so a window
// that wants the next WM_MOUSELEAVE has to ask again after the mouse returns.
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};

// Counted in WCHARs, including the terminating zero.
constexpr int CCHDEVICENAME = 32;
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
// Repeats the members of MONITORINFO in the same order and adds the name. GetMonitorInfoW takes a
// MONITORINFO pointer, so callers cast, and cbSize tells which of the two structures is behind it.
// The common members must stay identical in both.
struct MONITORINFOEXW {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
    WCHAR szDevice[CCHDEVICENAME];
};
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, LPRECT, LPARAM);

// fMask chooses with MIIM_ bits which of the other members count; a member whose bit is missing is
// ignored even if it is filled in.
struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};

struct KEYBDINPUT {
    WORD wVk;
    // Holds a UTF-16 unit instead of a scan code when KEYEVENTF_UNICODE is set; a character
    // outside the basic plane then takes two events for its surrogate pair.
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
struct MOUSEINPUT {
    LONG dx;
    LONG dy;
    // Wheel movement or X button number, depending on dwFlags. A backward notch of -120 is stored
    // in this unsigned member as 0xFFFFFF88.
    DWORD mouseData;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
// type says which union member is valid: INPUT_MOUSE for mi, INPUT_KEYBOARD for ki. Both occupy
// the same storage, so set type together with the member it names.
struct INPUT {
    DWORD type;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
    };
};

using HIMC = void*;

// ---------------------------------------------------------------------------------------------
// Messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
// Makes GetMessageW return 0, which ends the usual message loop; it is not dispatched to a window.
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
// Sent before WM_CREATE during creation, as WM_NCDESTROY is sent after WM_DESTROY at the end.
// Per-window data attached here can be released in WM_NCDESTROY.
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
// Answered with one of the HT codes below; its lParam is in screen coordinates.
constexpr UINT WM_NCHITTEST = 0x0084;
// A range marker with the same value as WM_KEYDOWN, meant for message filters. The two names
// cannot both be case labels in one switch.
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
// Each of the three system messages lies 4 above its plain counterpart: 0x0100 to 0x0104, 0x0101
// to 0x0105, 0x0102 to 0x0106.
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
// Lower end of the mouse filter range, equal to WM_MOUSEMOVE; WM_MOUSELAST equals WM_MOUSEHWHEEL
// in the same way.
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
// Down, up and double-click follow one another, so the left, right and middle groups start 3 apart
// at 0x0201, 0x0204 and 0x0207. The wheel at 0x020A breaks the pattern before the X buttons.
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_XBUTTONDBLCLK = 0x020D;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_MOUSELAST = 0x020E;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_POWERBROADCAST = 0x0218;
// Lies above WM_MOUSELAST, so a filter from WM_MOUSEFIRST to WM_MOUSELAST does not pick it up.
constexpr UINT WM_MOUSELEAVE = 0x02A3;
// Values from here to 0x7FFF are private to a window class; those from WM_APP to 0xBFFF are
// private to the application.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_SIZE kinds
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
// WM_ACTIVATE states
constexpr WORD WA_INACTIVE = 0;
// Compared with the low word of wParam, hence WORD; the high word holds the minimised state and
// has to be cut off first.
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;
// WM_SYSCOMMAND commands
constexpr UINT SC_SIZE = 0xF000;
// Windows uses the low four bits of wParam for itself, so mask before comparing: 0xF012 & 0xFFF0 =
// 0xF010 is SC_MOVE.
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_KEYMENU = 0xF100;
constexpr UINT SC_RESTORE = 0xF120;
// WM_POWERBROADCAST
constexpr WPARAM PBT_APMQUERYSUSPEND = 0;
constexpr WPARAM PBT_APMQUERYSTANDBY = 1;
constexpr WPARAM PBT_APMSUSPEND = 4;
constexpr WPARAM PBT_APMSTANDBY = 5;
constexpr WPARAM PBT_APMRESUMECRITICAL = 6;
constexpr WPARAM PBT_APMRESUMESUSPEND = 7;
constexpr WPARAM PBT_APMRESUMESTANDBY = 8;
// Returned from WM_POWERBROADCAST to refuse one of the query events above; it has no effect on
// events that merely report a change.
constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

// Hit-test codes
constexpr LRESULT HTERROR = -2;
// Passes the hit test on to a window underneath that belongs to the same thread.
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTSYSMENU = 3;
constexpr LRESULT HTMINBUTTON = 8;
constexpr LRESULT HTMAXBUTTON = 9;
constexpr LRESULT HTBORDER = 18;
constexpr LRESULT HTCLOSE = 20;

// Mouse key flags and wheel
constexpr WPARAM MK_LBUTTON = 0x0001;
// These are bits and may be combined: the left button with Ctrl held gives 0x0001 | 0x0008 =
// 0x0009.
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_XBUTTON1 = 0x0020;
constexpr WPARAM MK_XBUTTON2 = 0x0040;
// The number of the button that caused an X button message, found in the high word of wParam.
// MK_XBUTTON1, 0x0020, is the held-down bit in the low word; the two are not interchangeable.
constexpr WORD XBUTTON1 = 0x0001;
constexpr WORD XBUTTON2 = 0x0002;
// One wheel notch. Fine-grained wheels report smaller steps, so sum the deltas and act at each
// full 120; dividing every message by 120 would lose them.
constexpr int WHEEL_DELTA = 120;
inline short GET_WHEEL_DELTA_WPARAM(WPARAM wp) {
    // The cast to short restores the sign: a high word of 0xFF88 becomes -120, a notch towards the
    // user.
    return static_cast<short>(HIWORD(wp));
}
inline WORD GET_XBUTTON_WPARAM(WPARAM wp) {
    return HIWORD(wp);
}
// For the wheel and X button messages, whose high word is taken by other data, so the MK_ bits
// must be separated from it.
inline WORD GET_KEYSTATE_WPARAM(WPARAM wp) {
    return LOWORD(wp);
}

// ---------------------------------------------------------------------------------------------
// Styles
constexpr DWORD WS_OVERLAPPED = 0x00000000;
// Uses the top bit, so a style kept in a signed LONG, as in CREATESTRUCTW, is negative for a
// popup. WS_OVERLAPPED is 0 and cannot be found with a bit test; it is the absence of WS_POPUP and
// WS_CHILD.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME. Test it with (style & WS_CAPTION) == WS_CAPTION, since a
// non-zero result alone is also true for a window with just a border.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// The same bit as WS_GROUP, as WS_MAXIMIZEBOX is the same as WS_TABSTOP. On a child control it
// concerns keyboard grouping, on a window with a system menu the title bar button.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// Comes to 0x00CF0000.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Comes to 0x80880000; a caption is not part of it.
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
// Reports the topmost state. To change it on an existing window, use SetWindowPos with
// HWND_TOPMOST or HWND_NOTOPMOST.
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
// Without this class style the second press of a double click arrives as another button-down
// message and not as a DBLCLK one.
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_SAVEBITS = 0x0800;

// The unsigned literal does not fit an int, hence the explicit cast; the result is -2147483648,
// far from any usable coordinate.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
// The same command as SW_SHOWNORMAL, as SW_MAXIMIZE is the same as SW_SHOWMAXIMIZED; a switch can
// hold one name of each pair.
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos
constexpr UINT SWP_NOSIZE = 0x0001;
// Most of these bits say what to leave alone. SWP_NOSIZE | SWP_NOMOVE = 0x0003 makes SetWindowPos
// ignore x, y, cx and cy, so that just the stacking order changes.
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;
// Special values for the insertAfter argument, not windows. They are const and not constexpr
// because reinterpret_cast is not allowed in a constant expression. HWND_TOP is null, so passing
// null without SWP_NOZORDER raises the window.
inline HWND const HWND_TOP = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0));
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<LONG_PTR>(1));
// Going through the signed LONG_PTR extends -1 to the full pointer width, so all bits are set on
// 32-bit and 64-bit builds alike.
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2));

// WINDOWPLACEMENT flags
constexpr UINT WPF_SETMINPOSITION = 0x0001;
constexpr UINT WPF_RESTORETOMAXIMIZED = 0x0002;

// Window and class longs
constexpr int GWLP_WNDPROC = -4;
// System slots have negative indexes, which keeps them apart from the byte offsets into a window's
// own cbWndExtra area, starting at 0.
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int GWL_WNDPROC = GWLP_WNDPROC;
constexpr int GWL_ID = GWLP_ID;
constexpr int GWL_USERDATA = GWLP_USERDATA;
// Class slots reuse numbers of the window slots: -8 is GWLP_HWNDPARENT there and GCLP_MENUNAME
// here, -12 is GWLP_ID and GCLP_HCURSOR. The compiler cannot notice a constant passed to the wrong
// family of functions.
constexpr int GCLP_MENUNAME = -8;
constexpr int GCLP_HBRBACKGROUND = -10;
constexpr int GCLP_HCURSOR = -12;
constexpr int GCLP_HICON = -14;
constexpr int GCLP_HMODULE = -16;
constexpr int GCL_CBWNDEXTRA = -18;
constexpr int GCL_CBCLSEXTRA = -20;
constexpr int GCLP_WNDPROC = -24;
constexpr int GCL_STYLE = -26;
constexpr int GCLP_HICONSM = -34;
constexpr int GCL_HBRBACKGROUND = GCLP_HBRBACKGROUND;
constexpr int GCL_HCURSOR = GCLP_HCURSOR;

// Message queue
constexpr UINT PM_NOREMOVE = 0x0000;
// WM_PAINT is an exception on Windows: it keeps coming back until the window's update region has
// been validated, even with this flag.
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;
constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_HOTKEY = 0x0080;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
// Comes to 0x0006, movement and buttons together.
constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY | 0x0400;
// Comes to 0x04BF. Messages sent from other threads are not included; a wait that has to wake for
// them needs QS_ALLINPUT.
constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
// Adds QS_SENDMESSAGE to reach 0x04FF.
constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;
constexpr DWORD MWMO_WAITALL = 0x0001;
constexpr DWORD MWMO_ALERTABLE = 0x0002;
// Lets the wait return for input that is already queued but was seen by an earlier peek. Without
// it just newly arrived input wakes the thread, and a message left in the queue can wait
// unnoticed.
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// Accelerators
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

// TrackMouseEvent
constexpr DWORD TME_HOVER = 0x00000001;
// Asks for WM_MOUSELEAVE; to withdraw the request, combine it with TME_CANCEL, giving 0x80000002.
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_NONCLIENT = 0x00000010;
constexpr DWORD TME_QUERY = 0x40000000;
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

// Menus
constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_CHECKMARKS = 0x0008;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MIIM_DATA = 0x0020;
constexpr UINT MIIM_STRING = 0x0040;
constexpr UINT MIIM_BITMAP = 0x0080;
constexpr UINT MIIM_FTYPE = 0x0100;
// Zero, so it cannot be tested as a bit: an item is text when no other type bit is set. The same
// holds for MF_STRING.
constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_SEPARATOR = 0x0800;
constexpr UINT MF_STRING = 0x0000;
// Zero and therefore the default: without MF_BYPOSITION an item number is taken as a command id.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

// ---------------------------------------------------------------------------------------------
// Virtual keys
constexpr BYTE VK_LBUTTON = 0x01;
constexpr BYTE VK_RBUTTON = 0x02;
constexpr BYTE VK_CANCEL = 0x03;
constexpr BYTE VK_MBUTTON = 0x04;
constexpr BYTE VK_XBUTTON1 = 0x05;
constexpr BYTE VK_XBUTTON2 = 0x06;
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_CLEAR = 0x0C;
constexpr BYTE VK_RETURN = 0x0D;
// VK_SHIFT, VK_CONTROL and VK_MENU stand for either side; the left and right keys have codes of
// their own from VK_LSHIFT on. Key messages on Windows carry the codes without a side.
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_PAUSE = 0x13;
constexpr BYTE VK_CAPITAL = 0x14;
constexpr BYTE VK_KANA = 0x15;
constexpr BYTE VK_KANJI = 0x19;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_CONVERT = 0x1C;
constexpr BYTE VK_NONCONVERT = 0x1D;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_PRIOR = 0x21;
constexpr BYTE VK_NEXT = 0x22;
constexpr BYTE VK_END = 0x23;
constexpr BYTE VK_HOME = 0x24;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_SELECT = 0x29;
constexpr BYTE VK_PRINT = 0x2A;
constexpr BYTE VK_EXECUTE = 0x2B;
constexpr BYTE VK_SNAPSHOT = 0x2C;
constexpr BYTE VK_INSERT = 0x2D;
constexpr BYTE VK_DELETE = 0x2E;
constexpr BYTE VK_HELP = 0x2F;
// The codes between VK_HELP and this one include the digits, 0x30 to 0x39, and the letters, 0x41
// to 0x5A. They equal the characters '0' to '9' and 'A' to 'Z', so they have no constants here.
constexpr BYTE VK_LWIN = 0x5B;
constexpr BYTE VK_RWIN = 0x5C;
constexpr BYTE VK_APPS = 0x5D;
constexpr BYTE VK_SLEEP = 0x5F;
// The ten keypad digits must stay consecutive: the name table computes them as VK_NUMPAD0 + i.
constexpr BYTE VK_NUMPAD0 = 0x60;
constexpr BYTE VK_NUMPAD1 = 0x61;
constexpr BYTE VK_NUMPAD2 = 0x62;
constexpr BYTE VK_NUMPAD3 = 0x63;
constexpr BYTE VK_NUMPAD4 = 0x64;
constexpr BYTE VK_NUMPAD5 = 0x65;
constexpr BYTE VK_NUMPAD6 = 0x66;
constexpr BYTE VK_NUMPAD7 = 0x67;
constexpr BYTE VK_NUMPAD8 = 0x68;
constexpr BYTE VK_NUMPAD9 = 0x69;
constexpr BYTE VK_MULTIPLY = 0x6A;
constexpr BYTE VK_ADD = 0x6B;
constexpr BYTE VK_SEPARATOR = 0x6C;
constexpr BYTE VK_SUBTRACT = 0x6D;
constexpr BYTE VK_DECIMAL = 0x6E;
constexpr BYTE VK_DIVIDE = 0x6F;
// F1 to F24 form one unbroken run, which the scancode conversion and the name table rely on when
// they add an offset to VK_F1 or VK_F13.
constexpr BYTE VK_F1 = 0x70;
constexpr BYTE VK_F2 = 0x71;
constexpr BYTE VK_F3 = 0x72;
constexpr BYTE VK_F4 = 0x73;
constexpr BYTE VK_F5 = 0x74;
constexpr BYTE VK_F6 = 0x75;
constexpr BYTE VK_F7 = 0x76;
constexpr BYTE VK_F8 = 0x77;
constexpr BYTE VK_F9 = 0x78;
constexpr BYTE VK_F10 = 0x79;
constexpr BYTE VK_F11 = 0x7A;
constexpr BYTE VK_F12 = 0x7B;
constexpr BYTE VK_F13 = 0x7C;
// 0x70 + 23; F14 to F23 have no constants but are reached by the same offset.
constexpr BYTE VK_F24 = 0x87;
constexpr BYTE VK_NUMLOCK = 0x90;
constexpr BYTE VK_SCROLL = 0x91;
// Left and right alternate from here to VK_RMENU, so the right key is the left one plus 1.
constexpr BYTE VK_LSHIFT = 0xA0;
constexpr BYTE VK_RSHIFT = 0xA1;
constexpr BYTE VK_LCONTROL = 0xA2;
constexpr BYTE VK_RCONTROL = 0xA3;
constexpr BYTE VK_LMENU = 0xA4;
constexpr BYTE VK_RMENU = 0xA5;
constexpr BYTE VK_VOLUME_MUTE = 0xAD;
constexpr BYTE VK_VOLUME_DOWN = 0xAE;
constexpr BYTE VK_VOLUME_UP = 0xAF;
constexpr BYTE VK_MEDIA_NEXT_TRACK = 0xB0;
constexpr BYTE VK_MEDIA_PREV_TRACK = 0xB1;
constexpr BYTE VK_MEDIA_STOP = 0xB2;
constexpr BYTE VK_MEDIA_PLAY_PAUSE = 0xB3;
constexpr BYTE VK_OEM_1 = 0xBA;    // ':' on the Japanese layout
constexpr BYTE VK_OEM_PLUS = 0xBB; // ';' on the Japanese layout
constexpr BYTE VK_OEM_COMMA = 0xBC;
constexpr BYTE VK_OEM_MINUS = 0xBD;
constexpr BYTE VK_OEM_PERIOD = 0xBE;
constexpr BYTE VK_OEM_2 = 0xBF; // '/'
constexpr BYTE VK_OEM_3 = 0xC0; // '@' on the Japanese layout
constexpr BYTE VK_OEM_4 = 0xDB; // '['
constexpr BYTE VK_OEM_5 = 0xDC; // yen sign
constexpr BYTE VK_OEM_6 = 0xDD; // ']'
constexpr BYTE VK_OEM_7 = 0xDE; // '^' on the Japanese layout
constexpr BYTE VK_OEM_8 = 0xDF;
constexpr BYTE VK_OEM_102 = 0xE2; // backslash / underscore (ro)
// Replaces the real code in a key-down message when the input method has taken the key, so
// shortcuts should not react to it.
constexpr BYTE VK_PROCESSKEY = 0xE5;
// Accompanies characters injected with KEYEVENTF_UNICODE, which have no key of their own.
constexpr BYTE VK_PACKET = 0xE7;
constexpr BYTE VK_OEM_ATTN = 0xF0;
constexpr BYTE VK_OEM_COPY = 0xF2;
constexpr BYTE VK_OEM_AUTO = 0xF3;
constexpr BYTE VK_OEM_ENLW = 0xF4;

// ---------------------------------------------------------------------------------------------
// Cursors and icons (system resource ids)
inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
// These ids are packed into pointers and refer to system resources, so they go with a null
// instance in LoadCursorW. Being pointers, they cannot serve as case labels.
inline LPCWSTR const IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline LPCWSTR const IDC_WAIT = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDC_CROSS = MAKEINTRESOURCEW(32515);
inline LPCWSTR const IDC_UPARROW = MAKEINTRESOURCEW(32516);
inline LPCWSTR const IDC_SIZENWSE = MAKEINTRESOURCEW(32642);
inline LPCWSTR const IDC_SIZENESW = MAKEINTRESOURCEW(32643);
inline LPCWSTR const IDC_SIZEWE = MAKEINTRESOURCEW(32644);
inline LPCWSTR const IDC_SIZENS = MAKEINTRESOURCEW(32645);
inline LPCWSTR const IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline LPCWSTR const IDC_NO = MAKEINTRESOURCEW(32648);
inline LPCWSTR const IDC_HAND = MAKEINTRESOURCEW(32649);
inline LPCWSTR const IDC_APPSTARTING = MAKEINTRESOURCEW(32650);
// The same number as IDC_ARROW. Icons and cursors are separate resource types, so the loading
// function decides which one is meant.
inline LPCWSTR const IDI_APPLICATION = MAKEINTRESOURCEW(32512);

// ---------------------------------------------------------------------------------------------
// System metrics and parameters
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
// Older and newer names of one metric, as with SM_CXSIZEFRAME and SM_CXFRAME further down.
constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXSIZEFRAME = SM_CXFRAME;
constexpr int SM_CYSIZEFRAME = SM_CYFRAME;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_DBCSENABLED = 42;
constexpr int SM_CMOUSEBUTTONS = 43;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_MOUSEWHEELPRESENT = 75;
// The virtual screen encloses all displays. Its origin is negative when a display lies left of or
// above the primary one, so clamping to 0 would cut that display off.
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
constexpr int SM_SAMEDISPLAYFORMAT = 81;

constexpr UINT SPI_GETSCREENSAVEACTIVE = 0x0010;
constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;

// The three values decide what the MonitorFrom functions answer when no display matches; with this
// one the caller has to be ready for null.
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

// SetThreadExecutionState
constexpr DWORD ES_SYSTEM_REQUIRED = 0x00000001;
constexpr DWORD ES_DISPLAY_REQUIRED = 0x00000002;
constexpr DWORD ES_USER_PRESENT = 0x00000004;
constexpr DWORD ES_AWAYMODE_REQUIRED = 0x00000040;
// Makes the other flags last until the next call that includes ES_CONTINUOUS; without it they just
// restart the idle timers once. Passing it alone withdraws a lasting request.
constexpr DWORD ES_CONTINUOUS = 0x80000000;

// SendInput
constexpr DWORD INPUT_MOUSE = 0;
constexpr DWORD INPUT_KEYBOARD = 1;
constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
// Marks a release; a press is the absence of this bit, so one full keystroke takes two INPUT
// entries.
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
constexpr DWORD KEYEVENTF_UNICODE = 0x0004;
constexpr DWORD KEYEVENTF_SCANCODE = 0x0008;

// Clipboard and global memory
constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT GMEM_FIXED = 0x0000;
// The handle is not an address: GlobalLock must turn it into one. Clipboard data has to be
// allocated this way.
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
// Comes to 0x0042, movable and zeroed; GPTR is the fixed counterpart, 0x0040.
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// ---------------------------------------------------------------------------------------------
// Classes and windows
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out);
// On Windows the window procedure already runs during this call, with WM_NCCREATE and WM_CREATE,
// before the caller has the handle. For a child window the menu argument carries its id and not a
// menu.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// The result says whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL UpdateWindow(HWND hwnd);
BOOL CloseWindow(HWND hwnd); // minimises
BOOL OpenIcon(HWND hwnd);    // restores
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp);
// Works in place: rect goes in as the wanted client area and comes out as the window around it, so
// left and top usually become smaller, even negative.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
// A null window stands for the screen. A RECT can be converted as two points with count 2.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// maxCount includes the terminating zero, so a buffer for the whole title needs
// GetWindowTextLengthW plus 1.
int GetWindowTextW(HWND hwnd, LPWSTR buf, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// Returns the previous value, and 0 may be a valid one; to recognise failure, clear the last error
// before the call and read it afterwards.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
// LONG holds 32 bits, so on a 64-bit build pointers and handles have to use the Ptr variants or
// lose their upper half.
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
DWORD GetClassLongW(HWND hwnd, int index);
// For a popup this gives the owner rather than a parent; GetAncestor with GA_PARENT does not mix
// the two.
HWND GetParent(HWND hwnd);
HWND GetAncestor(HWND hwnd, UINT flags);
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;
HWND GetWindow(HWND hwnd, UINT cmd);
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
HWND GetLastActivePopup(HWND hwnd);
HWND WindowFromPoint(POINT pt);
HWND GetDesktopWindow();
// Two results: the thread id is returned, the process id goes through the pointer.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Focus and activation
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
HWND GetCapture();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
BOOL BringWindowToTop(HWND hwnd);

// ---------------------------------------------------------------------------------------------
// Message queue
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Not a plain yes or no despite its type: 0 means WM_QUIT and -1 an error, so a loop that just
// tests for non-zero would keep running on errors.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL WaitMessage();
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms,
                                DWORD wakeMask);
// Has no waitAll argument; MWMO_WAITALL in flags replaces it, so ms sits one place earlier than in
// the function above.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wakeMask,
                                  DWORD flags);
// Returns before the message is handled, so lParam must not point to a local variable of the
// sender. SendMessageW waits for the result and may pass such pointers.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Queues a WM_CHAR for a key-down message and leaves the message itself unchanged; call it before
// DispatchMessageW.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
LONG GetMessageTime();
DWORD GetMessagePos();
DWORD GetQueueStatus(UINT flags);
BOOL InSendMessage();

// With a null window the id argument is ignored and a new id is returned, which must be kept for
// KillTimer.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Accelerators
HACCEL CreateAcceleratorTableW(LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count);
// A non-zero result means that the message was used as a shortcut; the loop should then skip
// TranslateMessage and DispatchMessageW for it.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg);

// ---------------------------------------------------------------------------------------------
// Keyboard
BOOL GetKeyboardState(BYTE* keyState256);
// The top bit means held down, so the SHORT is negative then; the lowest bit is the toggle state
// of keys such as Caps Lock. It follows the messages already read, whereas GetAsyncKeyState asks
// for the present state.
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
// size is sizeof(INPUT), the size of one entry and not of the array.
UINT SendInput(UINT count, INPUT* inputs, int size);

// ---------------------------------------------------------------------------------------------
// Mouse and cursors
BOOL GetCursorPos(LPPOINT pt);
BOOL SetCursorPos(int x, int y);
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(LPRECT rect);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Changes a counter and returns its new value; the cursor shows while it is 0 or more. Two hiding
// calls therefore need two showing calls.
int ShowCursor(BOOL show);
BOOL DestroyCursor(HCURSOR cursor);
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
UINT GetDoubleClickTime();

// ---------------------------------------------------------------------------------------------
// Displays and system parameters
BOOL EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
int GetSystemMetrics(int index);
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
DWORD SetThreadExecutionState(DWORD flags);

// ---------------------------------------------------------------------------------------------
// System menu
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
int GetMenuItemCount(HMENU menu);

// ---------------------------------------------------------------------------------------------
// IME and caret
BOOL WINNLSEnableIME(HWND hwnd, BOOL enable);
// Returns the context that was attached before; keep it to restore input later, since a null
// context switches the input method off for the window.
HIMC ImmAssociateContext(HWND hwnd, HIMC context);
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT pt);
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);

// ---------------------------------------------------------------------------------------------
// Clipboard and movable memory
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Call it between OpenClipboard and CloseClipboard, after EmptyClipboard. On success the memory
// belongs to the system and must not be freed; on failure it is still the caller's.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The handle stays the property of the clipboard: lock it, copy the contents and unlock it before
// closing, but do not free it.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL mem);
// A result of 0 also means that the last lock was released, so it is not a failure by itself.
BOOL GlobalUnlock(HGLOBAL mem);
// May exceed the size asked for, so text length should come from the terminator, with this as the
// upper bound.
SIZE_T GlobalSize(HGLOBAL mem);
// Returns null on success and the handle itself on failure, the reverse of the allocating call.
HGLOBAL GlobalFree(HGLOBAL mem);
