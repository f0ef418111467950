// The key capture box of the key pages: an edit control that takes the next key or pad button
// as a KeyCode instead of text.
#pragma once

#include "common/systemoption/KeyAssignInfo.h"
#include "lib/dx/360Controller.h"
#include "platform/base/WinTypes.h"
#include "platform/window/WinUser.h"

class CJoyStick;

// Which of control, shift and alt count as modifiers rather than keys of their own.
constexpr DWORD KEYEDIT_MODIFIER_CONTROL = 1;
constexpr DWORD KEYEDIT_MODIFIER_SHIFT = 2;
constexpr DWORD KEYEDIT_MODIFIER_ALT = 4;

// The device the box listens to.
constexpr DWORD KEYEDIT_MODE_KEYBOARD = 0;
constexpr DWORD KEYEDIT_MODE_DIRECTINPUT = 1;
constexpr DWORD KEYEDIT_MODE_XINPUT = 2;

// lParam: a KeyCode*. Sets the captured key and shows its name; the placeholder empties the box.
constexpr UINT WM_KEYEDIT_SETKEY = WM_APP + 1;
constexpr UINT_PTR KEYEDIT_POLL_TIMER = 1;
constexpr UINT KEYEDIT_POLL_MS = 50;

class CKeyEditBox {
public:
    CKeyEditBox() = default;
    virtual ~CKeyEditBox();
    CKeyEditBox(const CKeyEditBox&) = delete;
    CKeyEditBox& operator=(const CKeyEditBox&) = delete;

    // pads: the 16 DirectInput pads to poll, or null.
    bool Attach(HWND edit, DWORD modifierMask, CJoyStick* pads);
    void Detach();
    // slot -1 listens to every DirectInput pad. Clears the key and the text.
    void SelectPad(DWORD mode, INT32 slot);

    HWND GetWindow() const { return m_hWnd; }
    const KeyCode& GetKey() const { return m_Key; }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs the control's own procedure with its own procedure and user data in place.
    LRESULT CallPrevious(UINT message, WPARAM wParam, LPARAM lParam);
    void Capture(const KeyCode& key);
    void PollPads();

    HWND m_hWnd = nullptr;
    WNDPROC m_PrevProc = nullptr;
    LONG_PTR m_PrevUserData = 0;
    DWORD m_ModifierMask = 0;
    DWORD m_Mode = KEYEDIT_MODE_KEYBOARD;
    INT32 m_Slot = -1;
    KeyCode m_Key;
    bool m_Control = false;
    bool m_Shift = false;
    bool m_Alt = false;
    CJoyStick* m_Pads = nullptr;
    C360Controller m_Pad;
};

// A key the box has captured (neither the placeholder nor the cleared key).
bool IsCapturedKey(const KeyCode& key);
