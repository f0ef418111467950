// The key assignment (input actions bound to keys and pad inputs) and the analog pad thresholds
// that the settings file keeps beside the settings record, with their file blocks, their display
// names and the two operations that hand them to the input layer.
#pragma once

#include <set>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CInputPlus;
class C360KeyMap;
class C360Controller;
class CJoyStick;
class IRFile;
class IRWFile;

// Devices of a KeyCode: the keyboard (and the mouse buttons by their virtual keys), DirectInput
// pads 1..32, XInput-class pads 1..4; anything from KEYCODE_DEVICE_NONE on is no device.
constexpr BYTE KEYCODE_DEVICE_KEYBOARD = 0;
constexpr BYTE KEYCODE_DEVICE_DI_FIRST = 1;
constexpr BYTE KEYCODE_DEVICE_DI_LAST = 32;
constexpr BYTE KEYCODE_DEVICE_XI_FIRST = 33;
constexpr BYTE KEYCODE_DEVICE_XI_LAST = 36;
constexpr BYTE KEYCODE_DEVICE_NONE = 37;

// The code word of the placeholder that marks an action without a key.
constexpr DWORD KEYCODE_PLACEHOLDER = 0xFFFFFFFFu;

// Room every key name fits in, with its terminator.
constexpr DWORD KEYCODE_NAME_LENGTH = 64;

// The action bits only the mouse-button options use.
constexpr UINT64 INPUT_ACTION_MOUSE_MENU = 0x4000000;
constexpr UINT64 INPUT_ACTION_MOUSE_HIDE = 0x8000000;

// One key of one device: the code word (code, device, two zero bytes) and the modifiers, 0 or 1.
struct KeyCode {
    BYTE code = 0;
    BYTE device = 0;
    BYTE reserved[2] = {};
    BYTE shift = 0;
    BYTE ctrl = 0;
    BYTE alt = 0;

    DWORD CodeWord() const {
        return code | DWORD(device) << 8 | DWORD(reserved[0]) << 16 | DWORD(reserved[1]) << 24;
    }
    void SetCodeWord(DWORD word);
    bool IsPlaceholder() const { return CodeWord() == KEYCODE_PLACEHOLDER; }
    // The same code word and the same three flags.
    bool SameKey(const KeyCode& other) const;

    static KeyCode Make(BYTE device, BYTE code, bool shift = false, bool ctrl = false,
                        bool alt = false);
    static KeyCode Placeholder();
};

struct KeyAssignEntry {
    UINT64 action = 0;
    KeyCode key;
};

// An ordered set of (action, key) entries: by action, then code word, then ctrl x 4 + shift x 2
// + alt. A key with its modifiers belongs to at most one action; an action has a placeholder only
// while it has no other entry.
class CKeyAssignInfo {
public:
    CKeyAssignInfo() = default;
    virtual ~CKeyAssignInfo() = default;
    CKeyAssignInfo(const CKeyAssignInfo& other) : m_Entries(other.m_Entries) {}
    CKeyAssignInfo& operator=(const CKeyAssignInfo& other);

    const KeyAssignEntry* AddEntry(DWORD actionLow, DWORD actionHigh, const KeyCode* key);
    bool RemoveKey(const KeyCode* key);
    bool RemoveAction(DWORD actionLow, DWORD actionHigh);
    void Clear();

    // The entries of one action (all entries for action 0), through the cursor; null at the end.
    const KeyAssignEntry* FindFirst(DWORD actionLow, DWORD actionHigh);
    const KeyAssignEntry* FindNext();
    UINT64 FindActionOfKey(const KeyCode* key) const;
    int IndexOf(const KeyAssignEntry* entry) const;
    size_t GetCount() const { return m_Entries.size(); }

    // Both stop at the first refused entry and keep what was added before it.
    bool Assign(const CKeyAssignInfo& other);
    bool Merge(const CKeyAssignInfo& other);

    // The "KyAI" block at the handle's position.
    HRESULT Write(HANDLE file) const;
    HRESULT Read(HANDLE file);

private:
    struct SLess {
        bool operator()(const KeyAssignEntry& a, const KeyAssignEntry& b) const;
    };
    using Set = std::set<KeyAssignEntry, SLess>;

    bool HasAction(UINT64 action) const;

    Set m_Entries;
    Set::const_iterator m_Cursor = m_Entries.end();
    UINT64 m_CursorAction = 0;
};

// Names of keys, written into out (KEYCODE_NAME_LENGTH characters); false when the code has no
// name (keyboard and DirectInput then write "[@xx]").
bool GetKeyCodeName(WCHAR* out, const KeyCode* key);
bool GetKeyboardKeyName(WCHAR* out, DWORD code);
bool GetJoystickInputName(DWORD code, WCHAR* out);
bool GetPadButtonName(DWORD code, WCHAR* out);

constexpr DWORD ANALOG_AXIS_COUNT = 8; // X, Y, Z, the three rotations, two sliders
constexpr DWORD ANALOG_KIND_DIRECTINPUT = 0;
constexpr DWORD ANALOG_KIND_XINPUT = 1;
constexpr DWORD ANALOG_DEFAULT_DIRECTINPUT = 819;
constexpr DWORD ANALOG_DEFAULT_XINPUT = 6553;
constexpr DWORD ANALOG_DIRECTINPUT_PADS = 16;
constexpr DWORD ANALOG_CHUNK_TAG = 0x74534B41; // "AKSt"

// The dead zone of every axis of one pad, positive side first.
class CAnalogKeySetting {
public:
    explicit CAnalogKeySetting(DWORD kind = ANALOG_KIND_DIRECTINPUT);
    virtual ~CAnalogKeySetting() = default;
    CAnalogKeySetting(const CAnalogKeySetting&) = default;
    CAnalogKeySetting& operator=(const CAnalogKeySetting&) = default;

    DWORD GetKind() const { return m_Kind; }
    DWORD GetThreshold(DWORD axis, bool positive) const;
    HRESULT SetThreshold(DWORD axis, bool positive, DWORD value);
    DWORD GetX(bool positive) const { return GetThreshold(0, positive); }
    DWORD GetY(bool positive) const { return GetThreshold(1, positive); }
    DWORD GetZ(bool positive) const { return GetThreshold(2, positive); }
    DWORD GetRx(bool positive) const { return GetThreshold(3, positive); }
    DWORD GetRy(bool positive) const { return GetThreshold(4, positive); }
    DWORD GetRz(bool positive) const { return GetThreshold(5, positive); }
    DWORD GetSlider(DWORD slider, bool positive) const {
        return slider < 2 ? GetThreshold(6 + slider, positive) : 0;
    }
    HRESULT SetSlider(DWORD slider, bool positive, DWORD value) {
        return slider < 2 ? SetThreshold(6 + slider, positive, value) : E_INVALIDARG;
    }

    void Reset();
    // The thresholds only, not the kind.
    HRESULT CopyFrom(const CAnalogKeySetting* other);
    // One "AKSt" chunk at the file's position.
    HRESULT Write(IRWFile* file) const;
    HRESULT Read(IRFile* file);

private:
    DWORD m_Kind;
    DWORD m_Thresholds[ANALOG_AXIS_COUNT * 2] = {};
};

// The 16 DirectInput pads' settings, then the XInput-class pads' one.
class CAnalogKeySettingPack {
public:
    CAnalogKeySettingPack();
    virtual ~CAnalogKeySettingPack() = default;
    CAnalogKeySettingPack(const CAnalogKeySettingPack&) = default;
    CAnalogKeySettingPack& operator=(const CAnalogKeySettingPack&) = default;

    void Reset();
    void CopyFrom(const CAnalogKeySettingPack& other);
    HRESULT Write(IRWFile* file) const;
    HRESULT Read(IRFile* file);
    // Through a duplicate of the handle that shares its position.
    HRESULT WriteToHandle(HANDLE file) const;
    HRESULT ReadFromHandle(HANDLE file);

    CAnalogKeySetting* GetDirectInput(DWORD pad) {
        return pad < ANALOG_DIRECTINPUT_PADS ? &m_DirectInput[pad] : nullptr;
    }
    const CAnalogKeySetting* GetDirectInput(DWORD pad) const {
        return pad < ANALOG_DIRECTINPUT_PADS ? &m_DirectInput[pad] : nullptr;
    }
    CAnalogKeySetting* GetXInput() { return &m_XInput; }
    const CAnalogKeySetting* GetXInput() const { return &m_XInput; }

private:
    CAnalogKeySetting m_DirectInput[ANALOG_DIRECTINPUT_PADS];
    CAnalogKeySetting m_XInput{ANALOG_KIND_XINPUT};
};

// Rebuilds the input object's key map and the pad map (emptied first, so that a moved pad button
// loses its old action) from the mouse options of the settings record and the assignment.
bool BuildInputKeyMap(CInputPlus* input, C360KeyMap* padMap, const CKeyAssignInfo* keys);
// The pack's thresholds into the 16 DirectInput pads and the XInput-class pad.
HRESULT ApplyAnalogSettings(CJoyStick* pads, C360Controller* pad,
                            const CAnalogKeySettingPack* pack);
