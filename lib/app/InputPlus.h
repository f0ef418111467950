// The frame-by-frame picture of keyboard, mouse and DirectInput pads, resolved through the key
// assignment into the game's action masks.
#pragma once

#include <map>

#include "platform/base/WinTypes.h"

// One key of the assignment: device 0 is keyboard and mouse (key = virtual key), devices 1..32
// are pad slots 0..31 (key = pad input 0..63); 33..36 are the XInput-class pads, resolved
// elsewhere.
struct InputKeyCode {
    BYTE device;
    BYTE key;
};

constexpr BYTE KEYDEVICE_KEYBOARD = 0;
constexpr BYTE KEYDEVICE_PAD_FIRST = 1;
constexpr BYTE KEYDEVICE_PAD_LAST = 32;
constexpr BYTE KEYDEVICE_LIMIT = 37; // devices from here on are refused

constexpr DWORD INPUT_PAD_SLOTS = 32;
constexpr DWORD INPUT_PAD_INPUTS = 64;
// Pad inputs 12..15 are the sliders, dropped when the settings ignore them.
constexpr DWORD INPUT_PAD_SLIDER_FIRST = 12;
constexpr DWORD INPUT_PAD_SLIDER_COUNT = 4;

// Click actions: while one is held the mouse stays inside the screen.
constexpr UINT64 INPUT_ACTION_CLICKS = 0x1 | 0x2 | 0x4;

constexpr DWORD INPUT_IDLE_CAP_MS = 0x10000000;

// A pad the input state polls once per frame (the pad layer's joystick objects).
class IJoyStick {
public:
    virtual ~IJoyStick() = default;
    // 64 button bytes (0x80 down) and 64 analog bytes; false on a failed poll.
    virtual bool GetState(BYTE* buttons, BYTE* analog) = 0;
};

class CInput {
public:
    virtual ~CInput() = default;

    // lParam-style packed point: x in the signed low 16 bits, y in the signed high 16 bits.
    virtual void SetMousePos(LPARAM point);
    // False when a size is negative (both are stored anyway).
    bool SetScreenSize(INT32 width, INT32 height);

    INT32 GetMouseX() const { return m_MouseX; }
    INT32 GetMouseY() const { return m_MouseY; }
    INT32 GetScreenWidth() const { return m_ScreenWidth; }
    INT32 GetScreenHeight() const { return m_ScreenHeight; }
    bool IsKeyHeld(BYTE vk) const { return (m_KeyState[vk] & 0x80) != 0; }
    bool IsKeyPressed(BYTE vk) const { return (m_KeyPressed[vk] & 0x80) != 0; }

protected:
    BYTE m_KeyState[256] = {};
    BYTE m_KeyPressed[256] = {};
    INT32 m_MouseX = 0;
    INT32 m_MouseY = 0;
    INT32 m_ScreenWidth = 800;
    INT32 m_ScreenHeight = 600;
};

class CInputPlus : public CInput {
public:
    CInputPlus() = default;
    ~CInputPlus() override;
    CInputPlus(const CInputPlus&) = delete;
    CInputPlus& operator=(const CInputPlus&) = delete;

    // Also clamps to the screen while a click is held; a moved point resets the idle time.
    void SetMousePos(LPARAM point) override;

    // Marks from window messages, folded in by the next Update.
    void OnKeyDown(UINT vk, LPARAM lParam);
    void OnMouseButtonDown(UINT message, WPARAM wParam, LPARAM lParam);
    // Adds the time since the previous call to the mouse idle time.
    void UpdateIdleTime();
    DWORD GetMouseIdleTime() const { return m_IdleMs; }
    // The mouse stayed where it was since the end of the last frame.
    bool IsMouseUnmoved() const { return m_MouseUnmoved; }

    // The frame update; the masks are valid until EndFrame.
    void Update(bool inUse, bool justActivated, DWORD elapsedMs, bool padsEnabled,
                bool ignoreSliders);
    void EndFrame();

    bool IsActionDown(DWORD maskLow, DWORD maskHigh) const;
    // Whether one of the actions went down this frame (the pressed set).
    bool IsActionInSet1(DWORD maskLow, DWORD maskHigh) const;
    // Whether one of the actions went up this frame (the released set).
    bool TestBitSet3(DWORD maskLow, DWORD maskHigh) const;
    // Actions gathered elsewhere (the XInput-class pad reader) for this frame.
    void MergeActions(DWORD heldLow, DWORD heldHigh, DWORD pressedLow, DWORD pressedHigh,
                      DWORD repeatLow, DWORD repeatHigh, DWORD releasedLow, DWORD releasedHigh);
    UINT64 GetHeldActions() const { return m_Held; }
    UINT64 GetPressedActions() const { return m_Pressed; }
    UINT64 GetRepeatActions() const { return m_Repeat; }
    UINT64 GetReleasedActions() const { return m_Released; }
    // Analog value of one action bit (0..63).
    BYTE GetActionAnalog(DWORD bit) const { return bit < 64 ? m_Analog[bit] : 0; }

    bool IsKeyRepeated(BYTE vk) const { return (m_KeyRepeat[vk] & 0x80) != 0; }
    bool IsKeyReleased(BYTE vk) const { return (m_KeyReleased[vk] & 0x80) != 0; }
    bool IsPadHeld(DWORD slot, DWORD input) const;

    bool AddKeyAssign(DWORD maskLow, DWORD maskHigh, const InputKeyCode* code);
    bool AddKeyAssignCode(DWORD maskLow, DWORD maskHigh, BYTE device, BYTE key);
    void ClearKeyAssign();
    size_t GetKeyAssignCount() const { return m_KeyAssign.size(); }
    const std::multimap<UINT64, InputKeyCode>& GetKeyAssigns() const { return m_KeyAssign; }

    bool SetDevice(DWORD slot, IJoyStick* pad);
    // Empties every pad slot (the pads are being released).
    void ClearDevices();

    // First repeat delay and repeat interval, ms.
    void SetRepeatDelays(DWORD first, DWORD interval);

private:
    void UpdateRepeat(const BYTE* current, const BYTE* pressed, BYTE* repeat, const BYTE* last,
                      INT16* timers, DWORD count, DWORD elapsedMs) const;
    UINT64 ResolveActions(const BYTE* keys, const BYTE* pads) const;
    void ResolveAnalog();
    void UpdatePads(bool inUse, bool padsEnabled, bool ignoreSliders, DWORD elapsedMs);

    INT16 m_KeyTimers[256] = {};
    INT16 m_PadTimers[INPUT_PAD_SLOTS][INPUT_PAD_INPUTS] = {};
    DWORD m_FirstRepeatMs = 400;
    DWORD m_RepeatMs = 200;
    BYTE m_KeyMarked[256] = {};
    BYTE m_KeyRepeat[256] = {};
    BYTE m_KeyReleased[256] = {};
    IJoyStick* m_Pads[INPUT_PAD_SLOTS] = {};
    // Pad inputs of all slots, slot after slot (slot * 64 + input).
    BYTE m_PadCurrent[INPUT_PAD_SLOTS * INPUT_PAD_INPUTS] = {};
    BYTE m_PadAnalog[INPUT_PAD_SLOTS * INPUT_PAD_INPUTS] = {};
    BYTE m_PadPressed[INPUT_PAD_SLOTS * INPUT_PAD_INPUTS] = {};
    BYTE m_PadRepeat[INPUT_PAD_SLOTS * INPUT_PAD_INPUTS] = {};
    BYTE m_PadReleased[INPUT_PAD_SLOTS * INPUT_PAD_INPUTS] = {};
    UINT64 m_Held = 0;
    UINT64 m_Pressed = 0;
    UINT64 m_Repeat = 0;
    UINT64 m_Released = 0;
    BYTE m_Analog[64] = {};
    std::multimap<UINT64, InputKeyCode> m_KeyAssign;
    DWORD m_IdleMs = 0;
    DWORD m_IdleStamp = 0;
    bool m_IdleStamped = false;
    bool m_MouseUnmoved = false;
};

extern CInputPlus g_Input;
