/*
 * Runs a group of buttons inside one item, of which one can be checked. m_Hover is the enabled
 * button under the pointer, m_Current the one last entered by pointer, keys or wheel, and
 * m_Checked the one last clicked or decided on. RadioProc routes messages to the form; the mouse
 * moves m_Current through SetCurrent, keys and wheel through Step. Any notification may destroy
 * the item and this form, so a false result is passed up at once and no member is touched after
 * it.
 */
#include "common/userinterface/RadioButtonForm.h"
#include "common/userinterface/FormLifetime.h"

#include <new>

#include "lib/app/Logger.h"

namespace GsUIF {

namespace {

constexpr DWORD kLeftClick = 0x1;
constexpr DWORD kUp = 0x8;
constexpr DWORD kDown = 0x10;
constexpr DWORD kLeft = 0x20;
constexpr DWORD kRight = 0x40;
constexpr DWORD kDecide = 0x80;

// Right and bottom are exclusive: a button from 10 to 20 contains 10 but not 20, so adjoining
// buttons share no point.
bool Contains(const RECT& rect, INT32 x, INT32 y) {
    return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
}

} // namespace

bool CRadioButtonForm::Init(CItem* item, const SRadioParam* param) {
    if (item == nullptr || param == nullptr || param->count < 2) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The array stays in a local owner until everything has succeeded, so the early returns free
    // it and leave the members as they were.
    std::unique_ptr<SRadioButton[]> buttons(new (std::nothrow) SRadioButton[param->count]);
    if (buttons == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (param->buttons == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"no imp.");
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    for (DWORD i = 0; i < param->count; ++i) {
        const SRadioButtonSource& source = param->buttons[i];
        // The rectangles are made absolute once, from the item's position at creation, and are
        // later compared directly with message coordinates. With the item at 100, x 10 and width
        // 50, the button covers 110 to 159.
        const INT32 left = item->GetAbsX() + source.x;
        const INT32 top = item->GetAbsY() + source.y;
        buttons[i] = {source.flags, RECT{left, top, left + source.width, top + source.height}};
    }
    m_pItem = item;
    m_Mode = param->mode;
    m_Count = param->count;
    m_Buttons = std::move(buttons);
    return true;
}

// Disabled buttons are passed over, so an enabled one overlapped by a disabled one can still be
// hit. Among overlapping enabled buttons the lowest index wins.
DWORD CRadioButtonForm::HitIndex(INT32 x, INT32 y) const {
    for (DWORD i = 0; i < m_Count; ++i) {
        if ((m_Buttons[i].flags & RADIO_BUTTON_DISABLED) == 0 &&
            Contains(m_Buttons[i].rect, x, y)) {
            return i;
        }
    }
    return RADIO_NONE;
}

// Unlike HitIndex this counts disabled buttons too; it answers the hit test, not the choice of a
// button.
bool CRadioButtonForm::IsOnButton(INT32 x, INT32 y) const {
    for (DWORD i = 0; i < m_Count; ++i) {
        if (Contains(m_Buttons[i].rect, x, y)) {
            return true;
        }
    }
    return false;
}

bool CRadioButtonForm::Notify(DWORD code, DWORD index, BYTE byMouse) {
    return NotifyParent(m_pItem, code, index, byMouse);
}

// Moves m_Current and tells the parent; false when a notification destroyed the item. Going from
// button 1 to 2 sends LEAVE 1, then ENTER 2, and only then stores 2, so during both calls
// m_Current is still 1. Going from 1 to no button sends LEAVE 1 and ends in Focused.
bool CRadioButtonForm::SetCurrent(DWORD index, bool force) {
    if (index != m_Current) {
        if (IsValid(m_Current) && !Notify(NOTIFY_RADIO_LEAVE, m_Current, 1)) {
            return false;
        }
        if (IsValid(index)) {
            if (!Notify(NOTIFY_RADIO_ENTER, index, 1)) {
                return false;
            }
            m_Current = index;
        } else {
            m_Current = RADIO_NONE;
        }
        m_State = IsValid(m_Current) ? ButtonCurrent : Focused;
        return true;
    }
    // With an unchanged index nothing happens unless force is set, which repeats ENTER and
    // restores ButtonCurrent after a press.
    if (IsValid(m_Current) && force) {
        if (!Notify(NOTIFY_RADIO_ENTER, m_Current, 1)) {
            return false;
        }
        m_State = ButtonCurrent;
    }
    return true;
}

// Moves to the next enabled button in the given direction, wrapping at the ends. The return value
// is false only when the item was destroyed; whether a step was made is told by stepped.
bool CRadioButtonForm::Step(bool forward, bool* stepped) {
    *stepped = false;
    // Without a current button, forward starts at 0 and backward at the last. Adding m_Count
    // before subtracting keeps the unsigned value from wrapping below zero: with 4 buttons, going
    // back from 0 gives (4 + 0 - 1) % 4 = 3.
    const auto advance = [&](DWORD from) {
        if (!IsValid(from)) {
            return forward ? 0 : m_Count - 1;
        }
        return forward ? (from + 1) % m_Count : (m_Count + from - 1) % m_Count;
    };
    DWORD candidate = advance(m_Current);
    // Ends after one full round: with 3 buttons all disabled, the third failed test has tried == 3
    // and returns with stepped still false.
    for (DWORD tried = 1; (m_Buttons[candidate].flags & RADIO_BUTTON_DISABLED) != 0; ++tried) {
        if (tried == m_Count) {
            return true;
        }
        candidate = advance(candidate);
    }
    if (candidate != m_Current) {
        if (IsValid(m_Current) && !Notify(NOTIFY_RADIO_LEAVE, m_Current, 0)) {
            return false;
        }
        if (!Notify(NOTIFY_RADIO_ENTER, candidate, 0)) {
            return false;
        }
        m_Current = candidate;
    }
    // Reported again, also when the current button stayed.
    if (!Notify(NOTIFY_RADIO_ENTER, m_Current, 0)) {
        return false;
    }
    *stepped = true;
    return true;
}

// Up and down take precedence when the mode has both key flags; with neither, both masks stay 0
// and match nothing. The repeated bits are used, so a held key can go on stepping.
bool CRadioButtonForm::KeyStep(const SInputRecord& input, bool* handled) {
    *handled = false;
    DWORD back = 0;
    DWORD forward = 0;
    if ((m_Mode & RADIO_UP_DOWN_KEYS) != 0) {
        back = kUp;
        forward = kDown;
    } else if ((m_Mode & RADIO_LEFT_RIGHT_KEYS) != 0) {
        back = kLeft;
        forward = kRight;
    }
    if ((input.repeated & back) != 0) {
        return Step(false, handled);
    }
    if ((input.repeated & forward) != 0) {
        return Step(true, handled);
    }
    return true;
}

bool CRadioButtonForm::HandleInput(const SInputRecord& input) {
    bool handled = false;
    switch (m_State) {
        case Initial:
            return true;
        case Focused:
            // True both after a step and when the item was destroyed, since DefaultItemProc must
            // not run in either case.
            return !KeyStep(input, &handled) || handled;
        case ButtonCurrent:
            return OnCurrentButton(input);
        case Pressed:
            return OnPressedRelease(input);
        case PressedOff:
            return OnPressedOffRelease(input);
        default:
            return false;
    }
}

bool CRadioButtonForm::OnCurrentButton(const SInputRecord& input) {
    bool handled = false;
    if (!KeyStep(input, &handled) || handled) {
        return true;
    }
    if (!IsValid(m_Current)) {
        return false;
    }
    if ((input.pressed & kLeftClick) != 0) {
        // Capture and the Pressed state follow only if the item survived the notification.
        if (Notify(NOTIFY_RADIO_PRESS, m_Current, 1)) {
            m_pItem->SetCapture();
            m_State = Pressed;
        }
        return true;
    }
    // Deciding on the button already checked reports nothing. Otherwise m_Checked is stored before
    // the notification, while the form surely exists.
    if ((input.pressed & kDecide) != 0 && m_Checked != m_Current) {
        m_Checked = m_Current;
        // The default procedure still runs.
        return !Notify(NOTIFY_RADIO_DECIDE, m_Current, 0);
    }
    return false;
}

bool CRadioButtonForm::OnPressedRelease(const SInputRecord& input) {
    if ((input.held & kLeftClick) != 0) {
        return true;
    }
    // A click on the button already checked sends no CLICK, but the capture is still released
    // below.
    if (m_Checked != m_Current) {
        m_Checked = m_Current;
        if (!Notify(NOTIFY_RADIO_CLICK, m_Current, 1)) {
            return true;
        }
    }
    m_pItem->ReleaseCapture();
    m_pItem->RequestHitTest();
    // If the pointer is still on the pressed button, force is what brings the state back from
    // Pressed to ButtonCurrent. The call comes last because its notifications may destroy the
    // form.
    SetCurrent(m_Hover, true);
    return true;
}

// A release away from the pressed button leaves m_Checked alone and sends no CLICK; the button now
// under the pointer, if there is one, becomes current.
bool CRadioButtonForm::OnPressedOffRelease(const SInputRecord& input) {
    if ((input.held & kLeftClick) != 0) {
        return true;
    }
    if (!Notify(NOTIFY_RADIO_LEAVE, m_Current, 1)) {
        return true;
    }
    m_pItem->ReleaseCapture();
    m_pItem->RequestHitTest();
    SetCurrent(m_Hover, false);
    return true;
}

bool CRadioButtonForm::HandleMouse(const SMouseRecord& mouse) {
    // Updated in every state, because the release handlers later pick the new current button from
    // it.
    m_Hover = HitIndex(mouse.x, mouse.y);
    m_LastX = mouse.x;
    m_LastY = mouse.y;
    switch (m_State) {
        case Focused:
        case ButtonCurrent:
            SetCurrent(m_Hover, false);
            return true;
        case Pressed:
            // While the mouse is held m_Current stays on the pressed button, so passing over
            // another one only changes the state and does not select it.
            if (m_Hover != m_Current && Notify(NOTIFY_RADIO_PRESS_LEFT, m_Current, 1)) {
                m_State = PressedOff;
            }
            return true;
        case PressedOff:
            if (m_Hover == m_Current && Notify(NOTIFY_RADIO_PRESS, m_Current, 1)) {
                m_State = Pressed;
            }
            return true;
        default:
            // The initial state swallows the mouse.
            return true;
    }
}

bool CRadioButtonForm::HandleWheel(const SWheelRecord& wheel) {
    if ((m_State != Focused && m_State != ButtonCurrent) || (m_Mode & RADIO_WHEEL) == 0) {
        return false;
    }
    // Toward the player (negative) moves forward.
    const bool forward = wheel.steps < 0;
    // Widened to 64 bits before the sign change, so that even the lowest 32-bit value can be
    // negated. Steps of -3 give three forward steps; 0 gives none and the message counts as not
    // handled.
    const INT64 count = forward ? -static_cast<INT64>(wheel.steps) : wheel.steps;
    bool any = false;
    for (INT64 i = 0; i < count; ++i) {
        bool stepped = false;
        if (!Step(forward, &stepped)) {
            return true;
        }
        any = any || stepped;
    }
    return any;
}

bool CRadioButtonForm::OnKillFocus() {
    // LEAVE goes out before the reset because it needs the old index. m_Checked is kept, so a
    // later focus by key can return to it.
    if (IsValid(m_Current) && !Notify(NOTIFY_RADIO_LEAVE, m_Current, 1)) {
        return false;
    }
    m_Current = RADIO_NONE;
    m_Hover = RADIO_NONE;
    m_State = Focused;
    return Notify(NOTIFY_FOCUS_LOST, 0, 0);
}

bool CRadioButtonForm::OnSetFocus(bool byMouse) {
    m_Current = RADIO_NONE;
    m_Hover = RADIO_NONE;
    m_State = Focused;
    // By mouse no button is current until a mouse message finds one; by key the checked button, or
    // button 0 when none is checked, is taken at once.
    if (byMouse) {
        return Notify(NOTIFY_FOCUS_BY_MOUSE, 0, 0);
    }
    if (!Notify(NOTIFY_FOCUS_BY_KEY, 0, 0)) {
        return false;
    }
    // The checked button becomes current without a report.
    m_Current = IsValid(m_Checked) ? m_Checked : 0;
    m_State = ButtonCurrent;
    return true;
}

DWORD RadioProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    if (DWORD result = 0; HandleFormLifetime<CRadioButtonForm, SRadioParam>(
            item, message, parameter, userData, &result)) {
        return result;
    }
    auto* form = reinterpret_cast<CRadioButtonForm*>(userData);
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
        case FM_WHEEL:
            if (form->HandleWheel(*static_cast<const SWheelRecord*>(parameter))) {
                return 0;
            }
            break;
        case FM_KILLFOCUS:
            // On false the item is already destroyed, so the message must not go on to
            // DefaultItemProc.
            if (!form->OnKillFocus()) {
                return 0;
            }
            break;
        case FM_SETFOCUS:
            if (!form->OnSetFocus(static_cast<const SSetFocusRecord*>(parameter)->byMouse != 0)) {
                return 0;
            }
            break;
        case FM_HITTEST:
            // With this mode flag, points between the buttons do not count as part of the item;
            // without it DefaultItemProc decides.
            if ((form->GetMode() & RADIO_HIT_BUTTONS_ONLY) != 0) {
                const auto* point = static_cast<const SPointRecord*>(parameter);
                return form->IsOnButton(point->x, point->y) ? 1 : 0;
            }
            break;
        default:
            break;
    }
    return DefaultItemProc(item, message, parameter, userData);
}

} // namespace GsUIF
