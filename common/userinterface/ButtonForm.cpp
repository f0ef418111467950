/*
 * Runs a button as a state machine and reports its steps to the parent item. ButtonProc passes
 * input, mouse and focus messages to the form: gaining the focus leads to Focused, a press to
 * Pressed, and the release to the click and back to Focused. Mouse messages only switch between
 * Pressed and PressedOutside. A notification may destroy the item and this form with it, which
 * NotifyParent tells by returning false, so state is stored before the call or members are left
 * alone after a failed one.
 */
#include "common/userinterface/ButtonForm.h"
#include "common/userinterface/FormLifetime.h"

#include <new>

#include "lib/app/Logger.h"

namespace GsUIF {

namespace {

constexpr DWORD kDecide = 0x80;
constexpr DWORD kCancel = 0x100;

} // namespace

bool CButtonForm::Init(CItem* item, const SButtonParam* param) {
    if (item == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_pItem = item;
    m_PressWhileHeld = param != nullptr ? param->pressWhileHeld : 0;
    m_RightButtonToo = param != nullptr ? param->rightButtonToo : 0;
    m_State = Unfocused;
    return true;
}

bool CButtonForm::HandleInput(const SInputRecord& input) {
    switch (m_State) {
        case Focused:
            return OnFocused(input);
        case Pressed:
            return OnPressed(input);
        case PressedOutside:
            return OnPressedOutside(input);
        default:
            return false;
    }
}

bool CButtonForm::OnFocused(const SInputRecord& input) {
    // Decide is tested before cancel and click, so a record with several bits counts as decide; it
    // needs no Pressed phase.
    if ((input.pressed & kDecide) != 0) {
        if (m_pItem->IsLocked()) {
            return false;
        }
        NotifyParent(m_pItem, NOTIFY_DECIDE);
        return true;
    }
    if ((input.pressed & kCancel) != 0) {
        // A disabled button still reports the cancel key.
        DWORD answer = 0;
        // KillFocus runs only after a successful notification, since m_pItem may otherwise be
        // gone; a nonzero answer gives up the focus.
        if (NotifyParent(m_pItem, NOTIFY_CANCEL, 0, 0, &answer) && answer != 0) {
            m_pItem->KillFocus();
        }
        return true;
    }
    // If the button gets the focus with the left button already down, the click bit is clear in
    // pressed and set in held: only pressWhileHeld turns that into a press.
    const bool pressed = m_PressWhileHeld == 0 ? (input.pressed & ClickMask()) != 0
                                               : (input.held & ClickMask()) != 0;
    if (!pressed || m_pItem->IsLocked()) {
        return false;
    }
    if (!NotifyParent(m_pItem, NOTIFY_PRESS)) {
        return true;
    }
    m_State = Pressed;
    // A press that starts with the click keeps the mouse until the release.
    if (m_PressWhileHeld == 0) {
        m_pItem->SetCapture();
    }
    return true;
}

bool CButtonForm::OnPressed(const SInputRecord& input) {
    if ((input.held & ClickMask()) == 0) {
        // Both pointers are copied first because the click may destroy the item and this form;
        // after a failed notification only the control is used.
        CControl* control = m_pItem->GetControl();
        CItem* item = m_pItem;
        if (!NotifyParent(item, NOTIFY_CLICK)) {
            if (control != nullptr) {
                control->RequestHitTest();
            }
            return true;
        }
        m_State = Focused;
        item->ReleaseCapture();
        item->RequestHitTest();
        return true;
    }
    if ((input.repeated & ClickMask()) != 0) {
        NotifyParent(m_pItem, NOTIFY_REPEAT);
    }
    return true;
}

bool CButtonForm::OnPressedOutside(const SInputRecord& input) {
    if ((input.held & ClickMask()) != 0) {
        return true;
    }
    // Released off the button: no click; the next update focuses what is under the pointer.
    CControl* control = m_pItem->GetControl();
    // The control was fetched beforehand so that nothing reads m_pItem once the focus is gone.
    m_pItem->KillFocus();
    if (control != nullptr) {
        control->RequestHitTest();
    }
    return true;
}

// Leaving and returning before the release gives the parent PRESS, PRESS_LEFT, PRESS and CLICK, so
// PRESS can come more than once for one click.
bool CButtonForm::HandleMouse(const SMouseRecord& mouse) {
    if (m_State == Pressed && mouse.inside == 0) {
        m_State = PressedOutside;
        NotifyParent(m_pItem, NOTIFY_PRESS_LEFT);
        return true;
    }
    if (m_State == PressedOutside && mouse.inside != 0) {
        m_State = Pressed;
        NotifyParent(m_pItem, NOTIFY_PRESS);
        return true;
    }
    return false;
}

void CButtonForm::OnKillFocus() {
    m_State = Unfocused;
    NotifyParent(m_pItem, NOTIFY_FOCUS_LOST);
}

void CButtonForm::OnSetFocus(bool byMouse) {
    m_State = Focused;
    NotifyParent(m_pItem, byMouse ? NOTIFY_FOCUS_BY_MOUSE : NOTIFY_FOCUS_BY_KEY);
}

DWORD ButtonProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    // Handled first: the form does not exist before FM_CREATE and is deleted by FM_DESTROY.
    if (DWORD result = 0; HandleFormLifetime<CButtonForm, SButtonParam>(item, message, parameter,
                                                                        userData, &result)) {
        return result;
    }
    auto* form = reinterpret_cast<CButtonForm*>(userData);
    switch (message) {
        case FM_GETTEXT:
            return 1;
        default:
            break;
    }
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
            // Both focus messages end here, without DefaultItemProc, whatever the notification
            // answered.
            form->OnKillFocus();
            return 0;
        case FM_SETFOCUS:
            form->OnSetFocus(static_cast<const SSetFocusRecord*>(parameter)->byMouse != 0);
            return 0;
        default:
            break;
    }
    return DefaultItemProc(item, message, parameter, userData);
}

} // namespace GsUIF
