// "Radio": a group of choices inside one item: a row or column of button rectangles, one current
// (under the pointer or chosen by keys) and one checked. Keys or the wheel move the current
// button, a click or the decide key checks it, and every change is reported to the parent.
#pragma once

#include <memory>

#include "common/userinterface/WidgetRoot.h"

namespace GsUIF {

// Mode bits of a radio group.
constexpr DWORD RADIO_UP_DOWN_KEYS = 0x1;
constexpr DWORD RADIO_LEFT_RIGHT_KEYS = 0x2;
constexpr DWORD RADIO_WHEEL = 0x4;
constexpr DWORD RADIO_HIT_BUTTONS_ONLY = 0x10;

constexpr DWORD RADIO_NONE = 0xFFFFFFFF;
constexpr DWORD RADIO_BUTTON_DISABLED = 0x1;

// One button of the creation parameter, relative to the item.
struct SRadioButtonSource {
    DWORD flags;
    INT16 x;
    INT16 y;
    INT16 width;
    INT16 height;
};

// Creation parameter.
struct SRadioParam {
    DWORD mode;
    DWORD count; // at least 2
    const SRadioButtonSource* buttons;
};

// A button on the screen.
struct SRadioButton {
    DWORD flags;
    RECT rect;
};

class CRadioButtonForm {
public:
    enum EState : DWORD {
        Initial = 0,
        Focused = 1,       // no current button
        ButtonCurrent = 2, // a current button
        Pressed = 3,
        PressedOff = 4, // pressed, the pointer off the button
    };

    CRadioButtonForm() = default;
    virtual ~CRadioButtonForm() = default;
    CRadioButtonForm(const CRadioButtonForm&) = delete;
    CRadioButtonForm& operator=(const CRadioButtonForm&) = delete;

    bool Init(CItem* item, const SRadioParam* param);

    // Handlers of FM_INPUT, FM_MOUSE and FM_WHEEL; false: not handled.
    bool HandleInput(const SInputRecord& input);
    bool HandleMouse(const SMouseRecord& mouse);
    bool HandleWheel(const SWheelRecord& wheel);
    // False when a notification destroyed the group.
    bool OnKillFocus();
    bool OnSetFocus(bool byMouse);
    // FM_HITTEST with RADIO_HIT_BUTTONS_ONLY: any button, disabled ones included.
    bool IsOnButton(INT32 x, INT32 y) const;

    CItem* GetItem() const { return m_pItem; }
    DWORD GetMode() const { return m_Mode; }
    DWORD GetState() const { return m_State; }
    DWORD GetHover() const { return m_Hover; }
    DWORD GetCurrent() const { return m_Current; }
    DWORD GetChecked() const { return m_Checked; }
    DWORD GetCount() const { return m_Count; }
    const SRadioButton& GetButton(DWORD index) const { return m_Buttons[index]; }

private:
    bool IsValid(DWORD index) const { return index < m_Count; }
    DWORD HitIndex(INT32 x, INT32 y) const;
    bool Notify(DWORD code, DWORD index, BYTE byMouse);
    bool SetCurrent(DWORD index, bool force);
    // *stepped: a button could be made current.
    bool Step(bool forward, bool* stepped);
    bool KeyStep(const SInputRecord& input, bool* handled);
    bool OnCurrentButton(const SInputRecord& input);
    bool OnPressedRelease(const SInputRecord& input);
    bool OnPressedOffRelease(const SInputRecord& input);

    CItem* m_pItem = nullptr;
    DWORD m_Mode = 0;
    DWORD m_Hover = RADIO_NONE;
    DWORD m_Current = RADIO_NONE;
    DWORD m_Checked = RADIO_NONE;
    DWORD m_State = Initial;
    DWORD m_Count = 0;
    std::unique_ptr<SRadioButton[]> m_Buttons;
    INT32 m_LastX = 0;
    INT32 m_LastY = 0;
};

DWORD RadioProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData);

} // namespace GsUIF
