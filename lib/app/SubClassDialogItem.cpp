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
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SharedProc));
    return true;
}

void CSubClassDialogItem::Release() {
    if (m_hWnd == nullptr) {
        return;
    }
    if (IsWindow(m_hWnd)) {
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldProc));
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, m_OldUserData);
    }
    m_hWnd = nullptr;
    m_OldProc = nullptr;
    m_OldUserData = 0;
}

bool CSubClassDialogItem::WindowProc(HWND, UINT, WPARAM, LPARAM, LRESULT*) {
    return false;
}

LRESULT CALLBACK CSubClassDialogItem::SharedProc(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    auto* item = reinterpret_cast<CSubClassDialogItem*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (item == nullptr || item->m_hWnd != hwnd) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    const WNDPROC proc = item->m_OldProc;
    LRESULT result = 0;
    if (item->WindowProc(hwnd, message, wParam, lParam, &result)) {
        return result;
    }
    if (message == WM_NCDESTROY) {
        // The control goes: it keeps its own procedure for the rest.
        item->Release();
    }
    return CallSubclassedProc(proc, hwnd, message, wParam, lParam);
}
