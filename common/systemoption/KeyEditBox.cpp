/*
 * Turns an edit control into a field that shows and holds one key or pad button instead of typed
 * text. Attaching subclasses the control and starts a timer. From then on window messages reach
 * the box through the control's user data, keyboard keys are taken from key messages, and pad
 * buttons are polled on the timer while the control has the focus. The selected mode decides which
 * of these sources counts. Messages the box does not use itself go to the original window
 * procedure, and detaching puts that procedure and the old user data back.
 */
#include "common/systemoption/KeyEditBox.h"

#include <cstring>

#include "lib/app/Logger.h"
#include "lib/dx/JoyStick.h"
#include "platform/dialog/WinDialog.h"

namespace {

constexpr DWORD kPadInputs = 64; // the pressed flags of CJoyStick::GetState

// Compares all seven bytes, so the modifier flags count as well as the code word. memcmp works
// here because KeyCode has only BYTE members and therefore no padding.
bool SameCodeWord(const KeyCode& a, const KeyCode& b) {
    return std::memcmp(&a, &b, sizeof(KeyCode)) == 0;
}

} // namespace

// False for the placeholder and for the default key that SelectPad leaves until something is
// captured.
bool IsCapturedKey(const KeyCode& key) {
    return !key.IsPlaceholder() && !SameCodeWord(key, KeyCode{});
}

CKeyEditBox::~CKeyEditBox() {
    Detach();
}

bool CKeyEditBox::Attach(HWND edit, DWORD modifierMask, CJoyStick* pads) {
    Detach();
    if (edit == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_hWnd = edit;
    m_ModifierMask = modifierMask;
    m_Pads = pads;
    m_PrevUserData = GetWindowLongPtrW(edit, GWLP_USERDATA);
    // The user data must be in place before the procedure is swapped, since WindowProc finds the
    // box through it and otherwise falls back to DefWindowProcW.
    SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_PrevProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc)));
    SetTimer(edit, KEYEDIT_POLL_TIMER, KEYEDIT_POLL_MS, nullptr);
    return true;
}

void CKeyEditBox::Detach() {
    if (m_hWnd == nullptr) {
        return;
    }
    KillTimer(m_hWnd, KEYEDIT_POLL_TIMER);
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_PrevProc));
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, m_PrevUserData);
    m_hWnd = nullptr;
    m_PrevProc = nullptr;
    m_PrevUserData = 0;
    m_Pads = nullptr;
}

// Drops the current key too, since it may belong to a device the new mode does not read.
void CKeyEditBox::SelectPad(DWORD mode, INT32 slot) {
    m_Mode = mode;
    m_Slot = slot;
    m_Key = KeyCode{};
    if (m_hWnd != nullptr) {
        SetWindowTextW(m_hWnd, u"");
    }
}

LRESULT CALLBACK CKeyEditBox::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* box = reinterpret_cast<CKeyEditBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (box == nullptr || box->m_hWnd != hwnd) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return box->Handle(message, wParam, lParam);
}

// Runs the original procedure with its own user data restored, so code that keeps a pointer there
// does not find the box instead. Messages sent to the control during the call bypass the box.
LRESULT CKeyEditBox::CallPrevious(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = m_hWnd;
    WNDPROC previous = m_PrevProc;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, m_PrevUserData);
    const LRESULT result = CallWindowProcW(previous, hwnd, message, wParam, lParam);
    // The control may be gone (or the box moved elsewhere) by now.
    if (m_hWnd == hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    }
    return result;
}

void CKeyEditBox::Capture(const KeyCode& key) {
    // A held pad button is seen again on every poll; stopping here avoids resetting the text each
    // time.
    if (SameCodeWord(key, m_Key)) {
        return;
    }
    WCHAR name[KEYCODE_NAME_LENGTH];
    if (!GetKeyCodeName(name, &key)) {
        return;
    }
    m_Key = key;
    SetWindowTextW(m_hWnd, name);
}

LRESULT CKeyEditBox::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETDLGCODE:
            // Without this the dialog would keep Tab, Enter, Escape and the arrows for navigation.
            return DLGC_WANTALLKEYS;
        case WM_KEYDOWN: {
            // Bit 30 is set when the key was already down, which marks auto-repeat.
            const bool repeat = (lParam & (1L << 30)) != 0;
            if (!repeat && m_Mode == KEYEDIT_MODE_KEYBOARD) {
                const auto vk = static_cast<BYTE>(wParam);
                KeyCode key = KeyCode::Make(KEYCODE_DEVICE_KEYBOARD, vk);
                // A modifier in the mask is stored as a key of its own, without flags, and
                // remembered for the next key. With Ctrl in the mask, Ctrl then S gives first Ctrl
                // alone, then S with ctrl = 1. A modifier outside the mask is treated as an
                // ordinary key.
                if (vk == VK_CONTROL && (m_ModifierMask & KEYEDIT_MODIFIER_CONTROL) != 0) {
                    m_Control = true;
                } else if (vk == VK_SHIFT && (m_ModifierMask & KEYEDIT_MODIFIER_SHIFT) != 0) {
                    m_Shift = true;
                } else if (vk == VK_MENU && (m_ModifierMask & KEYEDIT_MODIFIER_ALT) != 0) {
                    m_Alt = true;
                } else {
                    key.ctrl = m_Control ? 1 : 0;
                    key.shift = m_Shift ? 1 : 0;
                    key.alt = m_Alt ? 1 : 0;
                }
                WCHAR name[KEYCODE_NAME_LENGTH];
                if (GetKeyCodeName(name, &key)) {
                    m_Key = key;
                    SetWindowTextW(m_hWnd, name);
                }
            }
            return 0;
        }
        case WM_SYSKEYDOWN:
            // Alt and F10 would open the menu: they are keys like any other here.
            if (wParam == VK_MENU || wParam == VK_F10) {
                // Passing lParam on unchanged keeps the repeat bit for the WM_KEYDOWN test.
                PostMessageW(m_hWnd, WM_KEYDOWN, wParam, lParam);
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SHIFT) {
                m_Shift = false;
            } else if (wParam == VK_CONTROL) {
                m_Control = false;
            } else if (wParam == VK_MENU) {
                m_Alt = false;
            }
            return CallPrevious(message, wParam, lParam);
        case WM_CHAR:
        case WM_CONTEXTMENU:
        case EM_UNDO:
        case WM_APP:
            return 0;
        case WM_KEYEDIT_SETKEY: {
            const auto* key = reinterpret_cast<const KeyCode*>(lParam);
            if (key == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                return 0;
            }
            // The key is copied, so the sender's object only has to live through the call. A key
            // without a name is still stored, but shown as blank text.
            m_Key = *key;
            if (key->IsPlaceholder()) {
                SetWindowTextW(m_hWnd, u"");
            } else {
                WCHAR name[KEYCODE_NAME_LENGTH];
                SetWindowTextW(m_hWnd, GetKeyCodeName(name, key) ? name : u"");
            }
            return 1;
        }
        case WM_TIMER:
            if (wParam != KEYEDIT_POLL_TIMER) {
                break;
            }
            if (GetFocus() == m_hWnd) {
                PollPads();
            }
            return 0;
        case WM_DESTROY: {
            // Detach clears both members, so they are saved first for the original procedure,
            // which still has to see the message.
            HWND hwnd = m_hWnd;
            WNDPROC previous = m_PrevProc;
            Detach();
            return CallWindowProcW(previous, hwnd, message, wParam, lParam);
        }
        default:
            break;
    }
    return CallPrevious(message, wParam, lParam);
}

void CKeyEditBox::PollPads() {
    if (m_Mode == KEYEDIT_MODE_XINPUT) {
        m_Pad.Update(KEYEDIT_POLL_MS, false);
        const DWORD held = m_Pad.GetHeld();
        // The lowest held index wins when several buttons are down.
        for (DWORD index = 0; index < PAD_BUTTON_INDEX_COUNT; ++index) {
            if ((held & PadButtonIndexToMask(index)) != 0) {
                Capture(KeyCode::Make(KEYCODE_DEVICE_XI_FIRST, static_cast<BYTE>(index)));
                return;
            }
        }
        return;
    }
    if (m_Mode != KEYEDIT_MODE_DIRECTINPUT || m_Pads == nullptr) {
        return;
    }
    // Slot -1 accepts a button from any pad, and the first pad in slot order with one pressed
    // wins. The array must hold DI_DEVICE_LIMIT pads.
    for (INT32 slot = 0; slot < static_cast<INT32>(DI_DEVICE_LIMIT); ++slot) {
        CJoyStick& pad = m_Pads[slot];
        if ((m_Slot != -1 && m_Slot != slot) || pad.GetDevice() == nullptr) {
            continue;
        }
        BYTE pressed[kPadInputs] = {};
        BYTE levels[kPadInputs] = {};
        if (!pad.GetState(pressed, levels)) {
            continue;
        }
        for (DWORD input = 0; input < kPadInputs; ++input) {
            if (pressed[input] != 0) {
                // Device numbers of DirectInput pads start at 1: input 5 on slot 3 becomes device
                // 4, code 5.
                Capture(KeyCode::Make(static_cast<BYTE>(slot + 1), static_cast<BYTE>(input)));
                return;
            }
        }
    }
}
