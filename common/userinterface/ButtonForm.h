// "Button": the widget form of the screens' clickable and selectable elements. It turns the raw
// input of its item into notifications for the parent item: focus, press, auto-repeat, pointer
// left while pressed, click, decide and cancel.
#pragma once

#include "common/userinterface/WidgetRoot.h"

namespace GsUIF {

// Creation parameter of a button: null means both options 0.
struct SButtonParam {
    BYTE pressWhileHeld; // a click action held while the button has the focus presses it
    BYTE rightButtonToo; // the right click presses it as the left one does
};

class CButtonForm {
public:
    enum EState : DWORD {
        Unfocused = 0,
        Focused = 1,
        Pressed = 2,
        PressedOutside = 3,
    };

    CButtonForm() = default;
    virtual ~CButtonForm() = default;
    CButtonForm(const CButtonForm&) = delete;
    CButtonForm& operator=(const CButtonForm&) = delete;

    bool Init(CItem* item, const SButtonParam* param);
    // FM_INPUT through the state's handler; false: not handled.
    bool HandleInput(const SInputRecord& input);
    // FM_MOUSE; false: not handled.
    bool HandleMouse(const SMouseRecord& mouse);
    void OnKillFocus();
    void OnSetFocus(bool byMouse);

    CItem* GetItem() const { return m_pItem; }
    DWORD GetState() const { return m_State; }

private:
    DWORD ClickMask() const { return m_RightButtonToo != 0 ? 0x3 : 0x1; }
    bool OnFocused(const SInputRecord& input);
    bool OnPressed(const SInputRecord& input);
    bool OnPressedOutside(const SInputRecord& input);

    CItem* m_pItem = nullptr;
    BYTE m_PressWhileHeld = 0;
    BYTE m_RightButtonToo = 0;
    DWORD m_State = Unfocused;
};

DWORD ButtonProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData);

} // namespace GsUIF
