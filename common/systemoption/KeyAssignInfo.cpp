/*
 * Keeps the player's key assignments as an ordered set of action and key pairs, saves and loads
 * them with CRCs, names keys for display, and passes them and the analog thresholds to the input
 * devices. AddEntry guards the set's rules, and Assign, Merge and Read add through it, so loaded
 * data meets the same checks as edits. FindFirst and FindNext share one cursor, which edits reset,
 * so a walk must not be mixed with changes. BuildInputKeyMap and ApplyAnalogSettings finally copy
 * the values out to the devices.
 */
#include "common/systemoption/KeyAssignInfo.h"

#include <cstring>

#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveFile.h"
#include "common/savecontrol/SystemInf.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "lib/dx/360Controller.h"
#include "lib/dx/JoyStick.h"
#include "platform/base/Format.h"
#include "platform/window/WinUser.h"

namespace {

// Write and Read share the tags and the record size; a change here makes Read refuse blocks
// written before it.
constexpr char kBlockTag[4] = {'K', 'y', 'A', 'I'};
constexpr char kRecordTag[4] = {'A', 's', '@', ':'};
constexpr DWORD kRecordSize = 19; // before its CRC

// The widening cast must come before the shift, as shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 0x100000002.
UINT64 Action(DWORD low, DWORD high) {
    return UINT64(high) << 32 | low;
}

// Gives each modifier combination its own rank from 0 to 7, ctrl with alt being 4 + 1 = 5. This
// holds only while the flags are 0 or 1: a shift of 2 would weigh the same as ctrl.
DWORD ModifierWeight(const KeyCode& k) {
    return k.ctrl * 4u + k.shift * 2u + k.alt;
}

const KeyAssignEntry* Refused() {
    LogPrintf(SRCLOC, LogLevelError, u"error");
    return nullptr;
}

struct SKeyName {
    DWORD code;
    const WCHAR* name;
};

// Digits and letters are their own character and stand in no table.
constexpr SKeyName kKeyboardNames[] = {
    {0x08, u"BackSpace"},  {0x09, u"Tab"},      {0x0C, u"Clear"},      {0x0D, u"Enter"},
    {0x10, u"Shift"},      {0x11, u"Ctrl"},     {0x12, u"Alt"},        {0x13, u"Pause"},
    {0x1B, u"Esc"},        {0x1C, u"Convert"},  {0x1D, u"NonConvert"}, {0x20, u"Space"},
    {0x21, u"PageUp"},     {0x22, u"PageDown"}, {0x23, u"End"},        {0x24, u"Home"},
    {0x25, u"←"},          {0x26, u"↑"},        {0x27, u"→"},          {0x28, u"↓"},
    {0x2D, u"Insert"},     {0x2E, u"Delete"},   {0x2F, u"Help"},       {0x5D, u"Apps"},
    {0x60, u"NumPad 0"},   {0x61, u"NumPad 1"}, {0x62, u"NumPad 2"},   {0x63, u"NumPad 3"},
    {0x64, u"NumPad 4"},   {0x65, u"NumPad 5"}, {0x66, u"NumPad 6"},   {0x67, u"NumPad 7"},
    {0x68, u"NumPad 8"},   {0x69, u"NumPad 9"}, {0x6A, u"NumPad *"},   {0x6B, u"NumPad +"},
    {0x6D, u"NumPad -"},   {0x6E, u"NumPad ."}, {0x6F, u"NumPad /"},   {0x70, u"F1"},
    {0x71, u"F2"},         {0x72, u"F3"},       {0x73, u"F4"},         {0x74, u"F5"},
    {0x75, u"F6"},         {0x76, u"F7"},       {0x77, u"F8"},         {0x78, u"F9"},
    {0x79, u"F10"},        {0x7A, u"F11"},      {0x7B, u"F12"},        {0x7C, u"F13"},
    {0x7D, u"F14"},        {0x7E, u"F15"},      {0x7F, u"F16"},        {0x80, u"F17"},
    {0x81, u"F18"},        {0x82, u"F19"},      {0x83, u"F20"},        {0x84, u"F21"},
    {0x85, u"F22"},        {0x86, u"F23"},      {0x87, u"F24"},        {0x90, u"NumLock"},
    {0x91, u"ScrollLock"}, {0xBA, u":"},        {0xBB, u";"},          {0xBC, u","},
    {0xBD, u"-"},          {0xBE, u"."},        {0xBF, u"/"},          {0xC0, u"@"},
    {0xDB, u"["},          {0xDC, u"\\"},       {0xDD, u"]"},          {0xDE, u"^"},
    {0xE2, u"BackSlash"},
};

constexpr const WCHAR* kPlaceholderName = u"<未設定>";

// Indexed by input code. From 0x10 on, the hat number runs fastest and the direction slowest, so
// Pov3 → is 0x10 + 1 * 4 + 2 = 0x16.
constexpr const WCHAR* kJoystickNames[0x20] = {
    u"Ｘ軸(+)",         u"Ｘ軸(-)",   u"Ｙ軸(+)",         u"Ｙ軸(-)",         u"Ｚ軸(+)",
    u"Ｚ軸(-)",         u"Ｘ回転(+)", u"Ｘ回転(-)",       u"Ｙ回転(+)",       u"Ｙ回転(-)",
    u"Ｚ回転(+)",       u"Ｚ回転(-)", u"スライダー 1(+)", u"スライダー 2(+)", u"スライダー 1(-)",
    u"スライダー 2(-)", u"Pov1 ↑",    u"Pov2 ↑",          u"Pov3 ↑",          u"Pov4 ↑",
    u"Pov1 →",          u"Pov2 →",    u"Pov3 →",          u"Pov4 →",          u"Pov1 ↓",
    u"Pov2 ↓",          u"Pov3 ↓",    u"Pov4 ↓",          u"Pov1 ←",          u"Pov2 ←",
    u"Pov3 ←",          u"Pov4 ←",
};
constexpr DWORD kJoystickButtonFirst = 0x20;
constexpr DWORD kJoystickButtonLast = 0x3F;

// BuildInputKeyMap passes the same index to PadButtonIndexToMask, so the order here must match
// that function's.
constexpr const WCHAR* kPadButtonNames[PAD_BUTTON_INDEX_COUNT] = {
    u"方向キー ↑",
    u"方向キー ↓",
    u"方向キー ←",
    u"方向キー →",
    u"Start",
    u"Back",
    u"左スティックボタン",
    u"右スティックボタン",
    u"LB",
    u"RB",
    u"A",
    u"B",
    u"X",
    u"Y",
    u"LT",
    u"RT",
    u"左スティック ←",
    u"左スティック →",
    u"左スティック ↑",
    u"左スティック ↓",
    u"右スティック ←",
    u"右スティック →",
    u"右スティック ↑",
    u"右スティック ↓",
};

void CopyName(WCHAR* out, const WCHAR* name) {
    mirabu::FormatW(out, KEYCODE_NAME_LENGTH, u"%s", name);
}

bool IsRealHandle(HANDLE file) {
    return file != INVALID_HANDLE_VALUE && file != nullptr;
}

} // namespace

// ---- KeyCode --------------------------------------------------------------------------------

void KeyCode::SetCodeWord(DWORD word) {
    // Splits the word from its low byte upward: 0x00000141 sets code 0x41 and device 1. The
    // reserved bytes are filled too, so no part of a loaded word is dropped.
    code = BYTE(word);
    device = BYTE(word >> 8);
    reserved[0] = BYTE(word >> 16);
    reserved[1] = BYTE(word >> 24);
}

bool KeyCode::SameKey(const KeyCode& other) const {
    return CodeWord() == other.CodeWord() && shift == other.shift && ctrl == other.ctrl &&
           alt == other.alt;
}

KeyCode KeyCode::Make(BYTE device, BYTE code, bool shift, bool ctrl, bool alt) {
    KeyCode k;
    k.code = code;
    k.device = device;
    k.shift = shift ? 1 : 0;
    k.ctrl = ctrl ? 1 : 0;
    k.alt = alt ? 1 : 0;
    return k;
}

KeyCode KeyCode::Placeholder() {
    KeyCode k;
    k.SetCodeWord(KEYCODE_PLACEHOLDER);
    return k;
}

// ---- CKeyAssignInfo -------------------------------------------------------------------------

bool CKeyAssignInfo::SLess::operator()(const KeyAssignEntry& a, const KeyAssignEntry& b) const {
    // Action comes first so that an action's keys lie side by side, which lets lower_bound find
    // the first and a loop stop at the next action.
    if (a.action != b.action) {
        return a.action < b.action;
    }
    if (a.key.CodeWord() != b.key.CodeWord()) {
        return a.key.CodeWord() < b.key.CodeWord();
    }
    return ModifierWeight(a.key) < ModifierWeight(b.key);
}

CKeyAssignInfo& CKeyAssignInfo::operator=(const CKeyAssignInfo& other) {
    if (this != &other) {
        m_Entries = other.m_Entries;
        // The cursor is an iterator into this object's own set, so it cannot be taken from other;
        // the copy starts with no walk in progress.
        m_Cursor = m_Entries.end();
        m_CursorAction = 0;
    }
    return *this;
}

bool CKeyAssignInfo::HasAction(UINT64 action) const {
    // The default KeyCode serves as the lowest key, so lower_bound lands on the action's first
    // entry, or on a higher action when it has none; hence the second test.
    const auto it = m_Entries.lower_bound(KeyAssignEntry{action, KeyCode{}});
    return it != m_Entries.end() && it->action == action;
}

// Adds one pair and returns a pointer into the set, valid until that entry is erased, or null
// after logging. Action 0 is refused because FindFirst reads it as the whole set and
// FindActionOfKey returns it for not found. A success ends a walk in progress.
const KeyAssignEntry* CKeyAssignInfo::AddEntry(DWORD actionLow, DWORD actionHigh,
                                               const KeyCode* key) {
    const UINT64 action = Action(actionLow, actionHigh);
    if (action == 0 || key == nullptr) {
        return Refused();
    }
    // A placeholder is allowed only for an action without entries, though several actions may each
    // have one; a real key is allowed only if no action uses it. Ctrl+A and plain A count as
    // different keys.
    if (key->IsPlaceholder() ? HasAction(action) : FindActionOfKey(key) != 0) {
        return Refused();
    }
    KeyAssignEntry entry{action, *key};
    // The flags are stored as 0 or 1 so that the order and the block agree.
    entry.key.shift = key->shift != 0;
    entry.key.ctrl = key->ctrl != 0;
    entry.key.alt = key->alt != 0;
    const auto [it, inserted] = m_Entries.insert(entry);
    if (!inserted) {
        return Refused();
    }
    m_Cursor = m_Entries.end();
    m_CursorAction = 0;
    return &*it;
}

// Scans the set from the start because the order is by action, not by key. One match is enough,
// since AddEntry lets a real key belong to a single action. No placeholder is put back, so an
// action losing its last entry drops out of the set.
bool CKeyAssignInfo::RemoveKey(const KeyCode* key) {
    if (key == nullptr || key->IsPlaceholder()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
        if (it->key.SameKey(*key)) {
            m_Entries.erase(it);
            m_Cursor = m_Entries.end();
            return true;
        }
    }
    return false;
}

bool CKeyAssignInfo::RemoveAction(DWORD actionLow, DWORD actionHigh) {
    const UINT64 action = Action(actionLow, actionHigh);
    auto it = m_Entries.lower_bound(KeyAssignEntry{action, KeyCode{}});
    bool removed = false;
    while (it != m_Entries.end() && it->action == action) {
        it = m_Entries.erase(it);
        removed = true;
    }
    m_Cursor = m_Entries.end();
    return removed;
}

void CKeyAssignInfo::Clear() {
    m_Entries.clear();
    m_Cursor = m_Entries.end();
    m_CursorAction = 0;
}

// Starts a walk over one action's entries, or over the whole set in order when the action is 0.
// m_CursorAction keeps that choice for FindNext. Code that edits the set while walking should walk
// a copy.
const KeyAssignEntry* CKeyAssignInfo::FindFirst(DWORD actionLow, DWORD actionHigh) {
    m_CursorAction = Action(actionLow, actionHigh);
    m_Cursor = m_CursorAction == 0 ? m_Entries.begin()
                                   : m_Entries.lower_bound(KeyAssignEntry{m_CursorAction, {}});
    // lower_bound gives a higher action when the wanted one is absent, so the action is compared
    // again.
    if (m_Cursor == m_Entries.end() ||
        (m_CursorAction != 0 && m_Cursor->action != m_CursorAction)) {
        m_Cursor = m_Entries.end();
        return nullptr;
    }
    return &*m_Cursor;
}

const KeyAssignEntry* CKeyAssignInfo::FindNext() {
    if (m_Cursor == m_Entries.end()) {
        return nullptr;
    }
    ++m_Cursor;
    if (m_Cursor == m_Entries.end() ||
        (m_CursorAction != 0 && m_Cursor->action != m_CursorAction)) {
        m_Cursor = m_Entries.end();
        return nullptr;
    }
    return &*m_Cursor;
}

// Returns 0 when no action uses the key, which is unambiguous because AddEntry refuses action 0. A
// placeholder query finds the first placeholder in action order, whichever action it belongs to.
UINT64 CKeyAssignInfo::FindActionOfKey(const KeyCode* key) const {
    if (key == nullptr) {
        return 0;
    }
    for (const KeyAssignEntry& e : m_Entries) {
        if (e.key.IsPlaceholder() ? key->IsPlaceholder() : e.key.SameKey(*key)) {
            return e.action;
        }
    }
    return 0;
}

// Gives the zero-based position in set order, or -1. It compares by value, so the entry may be a
// copy or come from another set; for placeholders the modifier flags are ignored.
int CKeyAssignInfo::IndexOf(const KeyAssignEntry* entry) const {
    if (entry == nullptr) {
        return -1;
    }
    int index = 0;
    for (const KeyAssignEntry& e : m_Entries) {
        if (e.action == entry->action && e.key.CodeWord() == entry->key.CodeWord() &&
            (e.key.IsPlaceholder() || e.key.SameKey(entry->key))) {
            return index;
        }
        ++index;
    }
    return -1;
}

// Adds each entry anew, so the AddEntry rules are checked again, unlike operator=, which copies
// the set as it is. The early return matters: without it, Clear would empty the source of a
// self-assignment. On failure the entries added so far remain.
bool CKeyAssignInfo::Assign(const CKeyAssignInfo& other) {
    if (this == &other) {
        return true;
    }
    Clear();
    for (const KeyAssignEntry& e : other.m_Entries) {
        if (AddEntry(DWORD(e.action), DWORD(e.action >> 32), &e.key) == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
    }
    return true;
}

// Adds other's entries without removing real keys held here. A placeholder is skipped when its
// action has an entry; a key already used, even by the same action, stops the merge with false and
// leaves earlier additions in place.
bool CKeyAssignInfo::Merge(const CKeyAssignInfo& other) {
    if (this == &other) {
        return true;
    }
    for (const KeyAssignEntry& e : other.m_Entries) {
        const DWORD low = DWORD(e.action);
        const DWORD high = DWORD(e.action >> 32);
        if (e.key.IsPlaceholder()) {
            if (!HasAction(e.action) && AddEntry(low, high, &e.key) == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                return false;
            }
            continue;
        }
        if (FindActionOfKey(&e.key) != 0) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        const auto first = m_Entries.lower_bound(KeyAssignEntry{e.action, KeyCode{}});
        // A real key replaces the placeholder: if action 5 holds only a placeholder and other
        // brings Enter for it, the placeholder goes first and Enter is then added.
        if (first != m_Entries.end() && first->action == e.action && first->key.IsPlaceholder()) {
            RemoveAction(low, high);
        }
        if (AddEntry(low, high, &e.key) == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
    }
    return true;
}

// Writes an 8-byte head of tag and entry count with its CRC, then each entry in set order as a
// 19-byte record with its own CRC. The first failure stops the loop and becomes the result.
HRESULT CKeyAssignInfo::Write(HANDLE file) const {
    if (!IsRealHandle(file)) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    BYTE head[8];
    std::memcpy(head, kBlockTag, 4);
    le::Store32(head + 4, DWORD(m_Entries.size()));
    WORD crc = 0;
    HRESULT hr = WriteSaveBytes(file, head, sizeof(head), &crc);
    if (SUCCEEDED(hr)) {
        hr = WriteSaveCrc(file, crc);
    }
    for (auto it = m_Entries.begin(); SUCCEEDED(hr) && it != m_Entries.end(); ++it) {
        BYTE record[kRecordSize];
        std::memcpy(record, kRecordTag, 4);
        le::Store32(record + 4, DWORD(it->action));
        le::Store32(record + 8, DWORD(it->action >> 32));
        le::Store32(record + 12, it->key.CodeWord());
        record[16] = it->key.ctrl != 0;
        record[17] = it->key.shift != 0;
        record[18] = it->key.alt != 0;
        crc = 0;
        hr = WriteSaveBytes(file, record, sizeof(record), &crc);
        if (SUCCEEDED(hr)) {
            hr = WriteSaveCrc(file, crc);
        }
    }
    return hr;
}

// Loads what Write produced, replacing the current set. Once the handle is accepted the old
// entries are cleared, so a later failure leaves only the records read before it.
HRESULT CKeyAssignInfo::Read(HANDLE file) {
    if (!IsRealHandle(file)) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Clear();
    BYTE head[8];
    WORD crc = 0;
    HRESULT hr = ReadSaveBytes(file, head, 4, &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (std::memcmp(head, kBlockTag, 4) != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    // The CRC continues from the tag bytes, so crc must not be reset between the two reads.
    hr = ReadSaveBytes(file, head + 4, 4, &crc);
    if (SUCCEEDED(hr)) {
        hr = CheckSaveCrc(file, &crc);
    }
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD count = le::Load32(head + 4);
    for (DWORD i = 0; i < count; ++i) {
        BYTE record[kRecordSize];
        crc = 0;
        hr = ReadSaveBytes(file, record, sizeof(record), &crc);
        if (FAILED(hr)) {
            return hr;
        }
        // Flags above 1 are refused here, because AddEntry would turn them into 1 without
        // reporting it.
        if (std::memcmp(record, kRecordTag, 4) != 0 || record[16] > 1 || record[17] > 1 ||
            record[18] > 1) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        hr = CheckSaveCrc(file, &crc);
        if (FAILED(hr)) {
            return hr;
        }
        KeyCode key;
        key.SetCodeWord(le::Load32(record + 12));
        key.ctrl = record[16];
        key.shift = record[17];
        key.alt = record[18];
        // A repeated key or an action of 0 is refused here even if the record's CRC is right.
        if (AddEntry(le::Load32(record + 4), le::Load32(record + 8), &key) == nullptr) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// ---- Names ----------------------------------------------------------------------------------

bool GetKeyboardKeyName(WCHAR* out, DWORD code) {
    if (out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Virtual-key codes of digits and capital letters equal their characters: 0x41 prints as A.
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
        mirabu::FormatW(out, KEYCODE_NAME_LENGTH, u"%c", int(code));
        return true;
    }
    if (code == KEYCODE_PLACEHOLDER) {
        CopyName(out, kPlaceholderName);
        return true;
    }
    for (const SKeyName& k : kKeyboardNames) {
        if (k.code == code) {
            CopyName(out, k.name);
            return true;
        }
    }
    return false;
}

bool GetJoystickInputName(DWORD code, WCHAR* out) {
    if (out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (code >= kJoystickButtonFirst && code <= kJoystickButtonLast) {
        // Button numbers start at 1: 0x20 gives 32 - 31 = 1, and 0x3F gives 32.
        mirabu::FormatW(out, KEYCODE_NAME_LENGTH, u"ボタン %u", code - 31);
        return true;
    }
    if (code < kJoystickButtonFirst) {
        CopyName(out, kJoystickNames[code]);
        return true;
    }
    return false;
}

bool GetPadButtonName(DWORD code, WCHAR* out) {
    if (out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (code < PAD_BUTTON_INDEX_COUNT) {
        CopyName(out, kPadButtonNames[code]);
        return true;
    }
    return false;
}

// Builds the display text for a key of any device. False means a null argument, or a code without
// a name, for which a hexadecimal fallback such as [@07] is written. An unnamed pad button still
// returns true.
bool GetKeyCodeName(WCHAR* out, const KeyCode* key) {
    if (out == nullptr || key == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (key->IsPlaceholder()) {
        CopyName(out, kPlaceholderName);
        return true;
    }
    const DWORD code = key->code;
    if (key->device == KEYCODE_DEVICE_KEYBOARD) {
        out[0] = 0;
        // A modifier key bound by itself gets no prefix, or Shift with its flag set would read
        // Shift+Shift.
        if (code != VK_SHIFT && code != VK_CONTROL && code != VK_MENU) {
            const struct {
                BYTE on;
                DWORD vk;
            } prefixes[] = {{key->ctrl, VK_CONTROL}, {key->shift, VK_SHIFT}, {key->alt, VK_MENU}};
            for (const auto& p : prefixes) {
                WCHAR name[KEYCODE_NAME_LENGTH];
                if (p.on != 0 && GetKeyboardKeyName(name, p.vk)) {
                    // Each prefix is appended at the current end: ctrl and shift with code 0x41
                    // build Ctrl+, then Ctrl+Shift+, then Ctrl+Shift+A.
                    const size_t used = std::char_traits<WCHAR>::length(out);
                    mirabu::FormatW(out + used, KEYCODE_NAME_LENGTH - used, u"%s+", name);
                }
            }
        }
        const size_t used = std::char_traits<WCHAR>::length(out);
        if (GetKeyboardKeyName(out + used, code)) {
            return true;
        }
        mirabu::FormatW(out + used, KEYCODE_NAME_LENGTH - used, u"[@%02x]", code);
        return false;
    }
    if (key->device <= KEYCODE_DEVICE_DI_LAST) {
        if (GetJoystickInputName(code, out)) {
            return true;
        }
        mirabu::FormatW(out, KEYCODE_NAME_LENGTH, u"[@%02x]", code);
        return false;
    }
    if (key->device <= KEYCODE_DEVICE_XI_LAST) {
        if (!GetPadButtonName(code, out)) {
            mirabu::FormatW(out, KEYCODE_NAME_LENGTH, u"Button %u", code);
        }
        return true;
    }
    CopyName(out, u"no device");
    return true;
}

// ---- Analog settings ------------------------------------------------------------------------

CAnalogKeySetting::CAnalogKeySetting(DWORD kind) : m_Kind(kind) {
    Reset();
}

DWORD CAnalogKeySetting::GetThreshold(DWORD axis, bool positive) const {
    if (axis >= ANALOG_AXIS_COUNT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0;
    }
    // Each axis has two neighbouring slots, positive first: axis 3 negative is 3 * 2 + 1 = 7.
    return m_Thresholds[axis * 2 + (positive ? 0 : 1)];
}

HRESULT CAnalogKeySetting::SetThreshold(DWORD axis, bool positive, DWORD value) {
    if (axis >= ANALOG_AXIS_COUNT) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Thresholds[axis * 2 + (positive ? 0 : 1)] = value;
    return S_OK;
}

void CAnalogKeySetting::Reset() {
    const DWORD value = m_Kind == ANALOG_KIND_DIRECTINPUT ? ANALOG_DEFAULT_DIRECTINPUT
                        : m_Kind == ANALOG_KIND_XINPUT    ? ANALOG_DEFAULT_XINPUT
                                                          : 0;
    for (DWORD& t : m_Thresholds) {
        t = value;
    }
}

HRESULT CAnalogKeySetting::CopyFrom(const CAnalogKeySetting* other) {
    if (other == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // m_Kind is not copied, so a later Reset still uses this object's own default.
    std::memcpy(m_Thresholds, other->m_Thresholds, sizeof(m_Thresholds));
    return S_OK;
}

// Writes one chunk: the thresholds as little-endian 32-bit values, then their CRC. Each step runs
// only if the previous ones succeeded, so chunk.End is skipped after a failure.
HRESULT CAnalogKeySetting::Write(IRWFile* file) const {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, ANALOG_CHUNK_TAG, 0);
    BYTE data[sizeof(m_Thresholds)];
    for (DWORD i = 0; i < ANALOG_AXIS_COUNT * 2; ++i) {
        le::Store32(data + 4 * i, m_Thresholds[i]);
    }
    WORD crc = 0;
    if (SUCCEEDED(hr)) {
        hr = file->WriteCrc(data, sizeof(data), &crc);
    }
    // The CRC goes out high byte first, the order in which Read can run it through the same CRC
    // and end at 0.
    const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    if (SUCCEEDED(hr)) {
        hr = file->Write(stored, sizeof(stored));
    }
    if (SUCCEEDED(hr)) {
        hr = chunk.End();
    }
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : S_OK;
}

HRESULT CAnalogKeySetting::Read(IRFile* file) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    DWORD tag = 0, version = 0, size = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &tag, &version, &size);
    if (FAILED(hr)) {
        return hr;
    }
    if (tag != ANALOG_CHUNK_TAG) {
        return LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"error");
    }
    if (version != 0) {
        return LogPrintfHr(HR_SAVE_VERSION, SRCLOC, LogLevelError, u"error");
    }
    WORD crc = 0;
    // The thresholds are replaced as they are read, ahead of the CRC check, so they count only
    // when S_OK is returned.
    for (DWORD& t : m_Thresholds) {
        BYTE value[4];
        hr = file->ReadCrc(value, sizeof(value), &crc);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        t = le::Load32(value);
    }
    BYTE stored[2];
    hr = file->ReadCrc(stored, sizeof(stored), &crc);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Running the stored CRC through the checksum itself leaves 0 for intact data.
    return crc == 0 ? S_OK : LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"error");
}

CAnalogKeySettingPack::CAnalogKeySettingPack() {
    Reset();
}

void CAnalogKeySettingPack::Reset() {
    for (CAnalogKeySetting& s : m_DirectInput) {
        s.Reset();
    }
    m_XInput.Reset();
}

void CAnalogKeySettingPack::CopyFrom(const CAnalogKeySettingPack& other) {
    for (DWORD i = 0; i < ANALOG_DIRECTINPUT_PADS; ++i) {
        m_DirectInput[i].CopyFrom(&other.m_DirectInput[i]);
    }
    m_XInput.CopyFrom(&other.m_XInput);
}

// Writes one chunk per DirectInput pad in index order, then the XInput chunk. The chunks carry the
// same tag and no pad number, so Read relies on this order alone.
HRESULT CAnalogKeySettingPack::Write(IRWFile* file) const {
    for (const CAnalogKeySetting& s : m_DirectInput) {
        const HRESULT hr = s.Write(file);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return m_XInput.Write(file);
}

HRESULT CAnalogKeySettingPack::Read(IRFile* file) {
    for (CAnalogKeySetting& s : m_DirectInput) {
        const HRESULT hr = s.Read(file);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return m_XInput.Read(file);
}

HRESULT CAnalogKeySettingPack::WriteToHandle(HANDLE handle) const {
    CRWFile file(handle);
    if (file.GetHandle() == INVALID_HANDLE_VALUE) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return Write(&file);
}

HRESULT CAnalogKeySettingPack::ReadFromHandle(HANDLE handle) {
    CRWFile file(handle);
    if (file.GetHandle() == INVALID_HANDLE_VALUE) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return Read(&file);
}

// ---- Handing both to the input layer --------------------------------------------------------

namespace {

UINT64 MouseOptionAction(BYTE option) {
    return option == 0 ? INPUT_ACTION_MOUSE_MENU : option == 1 ? INPUT_ACTION_MOUSE_HIDE : 0;
}

} // namespace

// Rebuilds both maps from nothing: mouse buttons first, then the assigned keys. Null arguments
// return false before either map is cleared. Placeholders are skipped, and keys of devices above
// KEYCODE_DEVICE_XI_LAST are ignored.
bool BuildInputKeyMap(CInputPlus* input, C360KeyMap* padMap, const CKeyAssignInfo* keys) {
    if (input == nullptr || padMap == nullptr || keys == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    input->ClearKeyAssign();
    padMap->Clear();
    input->AddKeyAssignCode(0x1, 0, KEYCODE_DEVICE_KEYBOARD, VK_LBUTTON);
    input->AddKeyAssignCode(0x2, 0, KEYCODE_DEVICE_KEYBOARD, VK_RBUTTON);
    input->AddKeyAssignCode(0x4, 0, KEYCODE_DEVICE_KEYBOARD, VK_MBUTTON);
    const UINT64 right = MouseOptionAction(g_SystemInf.GetRightClickAction());
    const UINT64 middle = MouseOptionAction(g_SystemInf.GetMiddleClickAction());
    if (right != 0) {
        // Added beside the fixed right-button binding, not in place of it. The high half is passed
        // as 0, so the mouse action values must fit in 32 bits.
        input->AddKeyAssignCode(DWORD(right), 0, KEYCODE_DEVICE_KEYBOARD, VK_RBUTTON);
        if (middle != 0) {
            input->AddKeyAssignCode(DWORD(middle), 0, KEYCODE_DEVICE_KEYBOARD, VK_MBUTTON);
        }
    }
    // FindFirst and FindNext move a cursor and are not const, so a copy of keys is walked.
    CKeyAssignInfo walk(*keys);
    for (const KeyAssignEntry* e = walk.FindFirst(0, 0); e != nullptr; e = walk.FindNext()) {
        if (e->key.IsPlaceholder()) {
            continue;
        }
        const DWORD low = DWORD(e->action);
        const DWORD high = DWORD(e->action >> 32);
        if (e->key.device <= KEYCODE_DEVICE_DI_LAST) {
            input->AddKeyAssignCode(low, high, e->key.device, e->key.code);
        } else if (e->key.device <= KEYCODE_DEVICE_XI_LAST) {
            // The device number is not passed on, so the pads of this range share one map.
            padMap->Assign(e->action, PadButtonIndexToMask(e->key.code));
        }
    }
    return true;
}

// Copies the thresholds into the devices. pads must point to at least ANALOG_DIRECTINPUT_PADS
// joysticks, in the same order as the pack; pad receives the single XInput setting.
HRESULT ApplyAnalogSettings(CJoyStick* pads, C360Controller* pad,
                            const CAnalogKeySettingPack* pack) {
    if (pads == nullptr || pad == nullptr || pack == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD n = 0; n < ANALOG_DIRECTINPUT_PADS; ++n) {
        const CAnalogKeySetting* s = pack->GetDirectInput(n);
        for (DWORD axis = 0; axis < ANALOG_AXIS_COUNT; ++axis) {
            pads[n].SetAxisThreshold(axis, true, INT32(s->GetThreshold(axis, true)));
            pads[n].SetAxisThreshold(axis, false, INT32(s->GetThreshold(axis, false)));
        }
    }
    // XInput levels: X+, X-, Y+, Y-, Rx+, Rx-, Ry+, Ry-, slider 1+, slider 2+.
    static constexpr struct {
        DWORD axis;
        bool positive;
    } kLevels[PAD_ANALOG_LEVEL_COUNT] = {{0, true},  {0, false}, {1, true},  {1, false}, {3, true},
                                         {3, false}, {4, true},  {4, false}, {6, true},  {7, true}};
    const CAnalogKeySetting* xi = pack->GetXInput();
    for (DWORD level = 0; level < PAD_ANALOG_LEVEL_COUNT; ++level) {
        // The table turns a level into an axis and a side: level 5 is axis 3 negative, which
        // GetThreshold reads from slot 3 * 2 + 1 = 7.
        pad->SetAnalogThreshold(
            level, INT32(xi->GetThreshold(kLevels[level].axis, kLevels[level].positive)));
    }
    return S_OK;
}
