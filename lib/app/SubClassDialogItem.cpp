/*
 * Routes the messages of one window control through an object by swapping the control's procedure
 * and user data. SharedProc finds the object through the user data, offers the message to
 * WindowProc, and hands unhandled ones to the original procedure with the original state restored
 * for that time.
 */
#include "lib/app/SubClassDialogItem.h"

#include "lib/app/ListPropSheet.h"
#include "lib/app/Logger.h"

CSubClassDialogItem::~CSubClassDialogItem() {
    Release();
}

bool CSubClassDialogItem::Subclass(HWND control) {
    if (control == nullptr || !IsWindow(control) || m_hWnd != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_hWnd = control;
    m_OldUserData = GetWindowLongPtrW(control, GWLP_USERDATA);
    m_OldProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
    // The user data goes in before the procedure, because SharedProc looks up its object there;
    // PutBack works in the reverse order.
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SharedProc));
    return true;
}

void CSubClassDialogItem::Release() {
    if (m_hWnd == nullptr) {
        return;
    }
    if (IsWindow(m_hWnd)) {
        PutBack();
    }
    m_hWnd = nullptr;
    m_OldProc = nullptr;
    m_OldUserData = 0;
}

bool CSubClassDialogItem::WindowProc(HWND, UINT, WPARAM, LPARAM, LRESULT*) {
    return false;
}

void CSubClassDialogItem::PutBack() {
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldProc));
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, m_OldUserData);
}

LRESULT CALLBACK CSubClassDialogItem::SharedProc(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    auto* item = reinterpret_cast<CSubClassDialogItem*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (item == nullptr || item->m_hWnd != hwnd) {
        return 0;
    }
    LRESULT result = 0;
    if (message == WM_DESTROY) {
        // The control goes: it gets its own procedure and data back before its own handling.
        item->WindowProc(hwnd, message, wParam, lParam, &result);
        // Kept in a local because the fields are cleared before the call, and nothing after that
        // call touches the object.
        const WNDPROC proc = item->m_OldProc;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        item->PutBack();
        item->m_hWnd = nullptr;
        item->m_OldProc = nullptr;
        item->m_OldUserData = 0;
        return CallSubclassedProc(proc, hwnd, message, wParam, lParam);
    }
    if (item->WindowProc(hwnd, message, wParam, lParam, &result)) {
        return result;
    }
    // The control's own procedure runs as if it had never been taken over; whatever it sets
    // for itself meanwhile is what is given back later.
    item->PutBack();
    // Messages sent to the control during this call reach its own procedure directly and skip
    // WindowProc.
    result = CallSubclassedProc(item->m_OldProc, hwnd, message, wParam, lParam);
    // The control may be destroyed inside that call. Its WM_DESTROY then bypassed SharedProc, so
    // the object lets go here.
    if (!IsWindow(hwnd)) {
        item->m_hWnd = nullptr;
        return result;
    }
    item->m_OldProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    item->m_OldUserData = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(item));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SharedProc));
    return result;
}
