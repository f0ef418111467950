/*
 * Switches the main window's caret and IME on when a focused item is clicked or decided on, and
 * off when editing ends or the focus goes. EditProc routes messages to the form, which goes from
 * Initial or Unfocused to Focused, then to Editing, and back to Unfocused when the focus is lost.
 * The caret and the IME belong to the main window, not to the item, so EndEditing has to run on
 * the way out.
 */
#include "common/userinterface/EditBoxForm.h"
#include "common/userinterface/FormLifetime.h"

#include <new>

#include "common/main.h"
#include "lib/app/Logger.h"
#include "platform/window/WinUser.h"

namespace GsUIF {

namespace {

constexpr DWORD kLeftClick = 0x1;
constexpr DWORD kDecide = 0x80;
constexpr DWORD kCancel = 0x100;
constexpr int kCaretWidth = 2;

// The caret goes and the IME is switched off when an editing phase ends.
void EndEditing() {
    // OnKillFocus also gets here when no caret exists; DestroyCaret then merely fails.
    DestroyCaret();
    WINNLSEnableIME(g_hMainWnd, FALSE);
}

} // namespace

bool CEditBoxForm::Init(CItem* item, const void* /*param*/) {
    if (item == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_pItem = item;
    return true;
}

bool CEditBoxForm::HandleInput(const SInputRecord& input) {
    switch (m_State) {
        case Initial:
            // Until the first focus message, input is swallowed here and does not reach
            // DefaultItemProc.
            return true;
        case Focused:
            if ((input.pressed & (kLeftClick | kDecide)) == 0) {
                return false;
            }
            m_State = Editing;
            WINNLSEnableIME(g_hMainWnd, TRUE);
            // CreateCaret makes a hidden caret, so it is placed first and then shown; the item's
            // absolute position serves as client coordinates of the main window.
            CreateCaret(g_hMainWnd, nullptr, kCaretWidth, m_pItem->GetHeight());
            SetCaretPos(m_pItem->GetAbsX(), m_pItem->GetAbsY());
            ShowCaret(g_hMainWnd);
            m_pItem->SetCapture();
            return true;
        case Editing:
            // Every input stays in the box until it loses the focus.
            if ((input.pressed & (kLeftClick | kDecide | kCancel)) != 0) {
                // m_State stays Editing, so a further click does not bring the caret back; that
                // takes a new FM_SETFOCUS.
                EndEditing();
                m_pItem->ReleaseCapture();
            }
            return true;
        default:
            return false;
    }
}

bool CEditBoxForm::HandleMouse(const SMouseRecord& mouse) {
    m_LastX = mouse.x;
    m_LastY = mouse.y;
    return m_State == Initial;
}

bool CEditBoxForm::OnKillFocus() {
    // Cleanup and state come before the notification, after which the form may no longer exist.
    EndEditing();
    m_State = Unfocused;
    return NotifyParent(m_pItem, NOTIFY_FOCUS_LOST);
}

bool CEditBoxForm::OnSetFocus(bool byMouse) {
    m_State = Focused;
    return NotifyParent(m_pItem, byMouse ? NOTIFY_FOCUS_BY_MOUSE : NOTIFY_FOCUS_BY_KEY);
}

DWORD EditProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    if (DWORD result = 0;
        HandleFormLifetime<CEditBoxForm, void>(item, message, parameter, userData, &result)) {
        return result;
    }
    auto* form = reinterpret_cast<CEditBoxForm*>(userData);
    if (form == nullptr) {
        return DefaultItemProc(item, message, parameter, userData);
    }
    switch (message) {
        case FM_INPUT:
            if (form->HandleInput(*static_cast<const SInputRecord*>(parameter))) {
                return 0;
            }
            break;
        case FM_MOUSE:
            if (form->HandleMouse(*static_cast<const SMouseRecord*>(parameter))) {
                return 0;
            }
            break;
        case FM_KILLFOCUS:
            // False means the item is gone, so DefaultItemProc must not get it; otherwise the
            // default handling follows.
            if (!form->OnKillFocus()) {
                return 0;
            }
            break;
        case FM_SETFOCUS:
            if (!form->OnSetFocus(static_cast<const SSetFocusRecord*>(parameter)->byMouse != 0)) {
                return 0;
            }
            break;
        default:
            break;
    }
    return DefaultItemProc(item, message, parameter, userData);
}

} // namespace GsUIF
