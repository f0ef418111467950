// XInput-class pads: the pad entry points, the reader with its polling thread that turns a pad
// into held, pressed, released and repeat masks of 26 bits, and the map from input actions to
// pad buttons.
#pragma once

#include <map>

#include "lib/app/InputPlus.h"
#include "platform/base/Sync.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/input/XInput.h"

// Pad button mask: bits 0-15 the pad's own buttons, then the triggers and the stick directions.
constexpr DWORD PAD_LEFT_TRIGGER = 0x10000;
constexpr DWORD PAD_RIGHT_TRIGGER = 0x20000;
constexpr DWORD PAD_LSTICK_LEFT = 0x40000;
constexpr DWORD PAD_LSTICK_RIGHT = 0x80000;
constexpr DWORD PAD_LSTICK_UP = 0x100000;
constexpr DWORD PAD_LSTICK_DOWN = 0x200000;
constexpr DWORD PAD_RSTICK_LEFT = 0x400000;
constexpr DWORD PAD_RSTICK_RIGHT = 0x800000;
constexpr DWORD PAD_RSTICK_UP = 0x1000000;
constexpr DWORD PAD_RSTICK_DOWN = 0x2000000;

constexpr DWORD PAD_BUTTON_INDEX_COUNT = 24;
constexpr DWORD PAD_ANALOG_LEVEL_COUNT = 10;
constexpr DWORD PAD_RAW_VALUE_COUNT = 6;
// An analog level at or above this counts as a press.
constexpr BYTE PAD_ANALOG_PRESS_LEVEL = 85;

// The platform's pad service stands where the pad library would be loaded from `folder`.
HRESULT LoadUxiDll(const WCHAR* folder);
// The loaded entry points; without them the state is all zero and the result 0.
DWORD UXInputGetStateProxy(DWORD userIndex, XINPUT_STATE* state);
DWORD UXInputSetStateProxy(DWORD userIndex, XINPUT_VIBRATION* vibration);
// Whether a DirectInput product (its GUID's first DWORD) is an XInput-class pad.
bool IsXInputDevice(const DWORD* productId);
// The mask of an entry of the pad button index table; 0 beyond it.
DWORD PadButtonIndexToMask(DWORD index);

class C360Controller {
public:
    C360Controller();
    virtual ~C360Controller();
    C360Controller(const C360Controller&) = delete;
    C360Controller& operator=(const C360Controller&) = delete;

    HRESULT StartThread();
    void StopThread();

    void Update(DWORD elapsedMs, bool dropGathered);
    void ResetState();
    HRESULT SetRepeatDelays(INT16 first, INT16 next);
    HRESULT SetAnalogThreshold(DWORD level, INT32 value);
    // 0 beyond the levels.
    DWORD GetAnalogThreshold(DWORD level) const {
        return level < PAD_ANALOG_LEVEL_COUNT ? m_Thresholds[level] : 0;
    }

    DWORD GetUserIndex() const { return m_UserIndex; }
    DWORD GetHeld() const { return m_Held; }
    DWORD GetPressed() const { return m_Pressed; }
    DWORD GetReleased() const { return m_Released; }
    DWORD GetRepeat() const { return m_Repeat; }
    BYTE GetAnalogLevel(DWORD level) const {
        return level < PAD_ANALOG_LEVEL_COUNT ? m_Levels[level] : 0;
    }
    // Left X, left Y, right X, right Y, left trigger, right trigger.
    INT16 GetRawValue(DWORD index) const { return index < PAD_RAW_VALUE_COUNT ? m_Raw[index] : 0; }

protected:
    // Run on the polling thread at its start (a failure ends it) and at its end.
    virtual HRESULT OnThreadStart() { return S_OK; }
    virtual void OnThreadEnd() {}

private:
    static DWORD ThreadProc(void* param);
    void PollLoop();
    // The mask of a reading, with its raw values and analog levels.
    DWORD ReadMask(const XINPUT_STATE& state, INT16* raw, BYTE* levels) const;
    XINPUT_STATE ReadPad() const;

    DWORD m_UserIndex = 0;
    HANDLE m_hThread = nullptr;
    DWORD m_ThreadId = 0xFFFFFFFF;
    CRITICAL_SECTION m_Lock;
    HANDLE m_hStartEvent = nullptr;
    HANDLE m_hStopEvent = nullptr;
    HRESULT m_StartResult = S_OK;
    DWORD m_Gathered = 0;
    DWORD m_Held = 0;
    DWORD m_Pressed = 0;
    DWORD m_Released = 0;
    DWORD m_Repeat = 0;
    BYTE m_Levels[PAD_ANALOG_LEVEL_COUNT] = {};
    INT16 m_Raw[PAD_RAW_VALUE_COUNT] = {};
    INT16 m_RepeatTimers[PAD_BUTTON_INDEX_COUNT] = {};
    DWORD m_RepeatPhase = 0;
    WORD m_FirstRepeatMs = 400;
    WORD m_NextRepeatMs = 200;
    WORD m_Thresholds[PAD_ANALOG_LEVEL_COUNT] = {6553, 6553, 6553, 6553, 6553,
                                                 6553, 6553, 6553, 6553, 6553};
};

// Input actions assigned to pad buttons; one action may have several entries.
class C360KeyMap {
public:
    virtual ~C360KeyMap() = default;
    HRESULT Assign(UINT64 action, DWORD buttons);
    void Insert(const std::pair<const UINT64, DWORD>& entry);
    void Clear() { m_Map.clear(); }
    const std::multimap<UINT64, DWORD>& Entries() const { return m_Map; }

private:
    std::multimap<UINT64, DWORD> m_Map;
};

// Merges this frame's pad buttons into the input actions.
void ApplyPadKeyMap(CInputPlus* input, const C360Controller* pad, const C360KeyMap* map);

extern C360Controller g_360Controller;
extern C360KeyMap g_360KeyMap;
