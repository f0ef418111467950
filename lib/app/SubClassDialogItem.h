// A control of a dialog taken over by an object: the object's WindowProc sees every message of
// the control first; what it leaves goes on to the control's own procedure. WM_DESTROY gives the
// control back its own procedure and user data.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/window/WinUser.h"

class CSubClassDialogItem {
public:
    CSubClassDialogItem() = default;
    // Gives the control back its own procedure and user data.
    virtual ~CSubClassDialogItem();
    CSubClassDialogItem(const CSubClassDialogItem&) = delete;
    CSubClassDialogItem& operator=(const CSubClassDialogItem&) = delete;

    // False (logged) for a missing control or one already taken over.
    bool Subclass(HWND control);
    void Release();
    HWND GetWindow() const { return m_hWnd; }

protected:
    // True when the message is handled, with its result in *result; false passes it on.
    virtual bool WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    static LRESULT CALLBACK SharedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The saved procedure and user data back on the control.
    void PutBack();

    HWND m_hWnd = nullptr;
    WNDPROC m_OldProc = nullptr;
    LONG_PTR m_OldUserData = 0;
};
