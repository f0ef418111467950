// Inside of the dialog library. Not for use outside platform/dialog.
#pragma once

#include "platform/dialog/CommCtrl.h"
#include "platform/dialog/DialogPaint.h"
#include "platform/dialog/DialogSystem.h"

#include <memory>
#include <string>

namespace mirabu::dialog {

inline constexpr const WCHAR* kDialogClass = u"#32770";

DWORD SysColour(int index);

// Registers the dialog class and every control class with the window layer when missing.
void EnsureClasses();
void RegisterBuiltInControls(); // called once by EnsureClasses

WNDPROC ButtonProc();
WNDPROC StaticProc();
WNDPROC EditProc();
WNDPROC TreeViewProc();
WNDPROC TrackbarProc();
WNDPROC ListViewProc();
WNDPROC ComboBoxProc();

// Per-control state kept in the first extra bytes of the control's window.
template <typename T> T* ControlState(HWND hwnd) {
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, 0));
}
template <typename T> void SetControlState(HWND hwnd, T* state) {
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
}
constexpr int kControlExtra = static_cast<int>(sizeof(void*));

// What every built-in control does with messages it leaves: repaint requests go to the dialog
// that shows it, the rest to DefWindowProcW.
LRESULT ControlDefault(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Asks the top-level window that shows hwnd to repaint.
void Repaint(HWND hwnd);
// WM_COMMAND to the parent with the control's id and a notification code.
void NotifyParent(HWND control, WORD code);
// The font a control draws with: WM_SETFONT's, else its dialog's, else the default face.
HFONT ControlFont(HWND hwnd, HFONT own);
std::u16string WindowText(HWND hwnd);
DWORD Style(HWND hwnd);
bool HasFocus(HWND hwnd);
RECT ClientRectOf(HWND hwnd);

// Dialog font and base units of a dialog (the defaults for a window that is not one).
HFONT DialogFontOf(HWND dialog);

// Runs a modal dialog from a template with an optional record patch (message boxes).
INT_PTR RunModalTemplate(const SDialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                         const SDialogRecord* recordPatch);

bool IsHeadlessRun();

std::u16string IntText(int v);
std::u16string UIntText(unsigned v);

} // namespace mirabu::dialog
