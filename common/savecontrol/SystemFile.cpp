/*
 * Converts the settings record, the key assignment and the analog settings to and from one binary
 * file, and supplies their defaults. The path functions open or replace the file and hand its
 * handle to WriteSystemFile or ReadSystemFile, which treat the header, the record's fields and the
 * two trailing blocks in the same fixed order. Header and fields each run through their own CRC,
 * and the field table from GetFileFields drives both directions, so reader and writer must change
 * together. LoadSystemSettings, SaveSystemSettings and ResetSystemSettings apply all this to the
 * global objects.
 */
#include "common/savecontrol/SystemFile.h"

#include <cstring>

#include "common/Folders.h"
#include "common/main.h"
#include "common/directgraphics/DeviceCaps.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/Utility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"
#include "platform/dialog/WinDialog.h"

CKeyAssignInfo g_KeyAssignInfo;
CAnalogKeySettingPack g_AnalogKeySettings;

namespace {

// Device numbers of the key words.
constexpr DWORD kKeyboard = 0;
constexpr DWORD kDirectInputPad = 1;
constexpr DWORD kXInputPad = 33;

// One default binding. Rows may share an action: 0x8 has five, one on the keyboard and two on each
// pad. SetDefaultKeyAssign narrows device and code to a byte, so both must stay below 256.
struct SDefaultKey {
    DWORD action;
    DWORD device;
    DWORD code;
};

// Row by row: keyboard keys, then the first DirectInput pad, then the first XInput pad.
constexpr SDefaultKey kDefaultKeys[DEFAULT_KEY_ASSIGN_COUNT] = {
    {0x8, kKeyboard, 0x26},         {0x8, kDirectInputPad, 3},      {0x8, kDirectInputPad, 0x10},
    {0x8, kXInputPad, 0},           {0x8, kXInputPad, 0x12},        {0x10, kKeyboard, 0x28},
    {0x10, kDirectInputPad, 2},     {0x10, kDirectInputPad, 0x18},  {0x10, kXInputPad, 1},
    {0x10, kXInputPad, 0x13},       {0x20, kKeyboard, 0x25},        {0x20, kDirectInputPad, 1},
    {0x20, kDirectInputPad, 0x1C},  {0x20, kXInputPad, 2},          {0x20, kXInputPad, 0x10},
    {0x40, kKeyboard, 0x27},        {0x40, kDirectInputPad, 0},     {0x40, kDirectInputPad, 0x14},
    {0x40, kXInputPad, 3},          {0x40, kXInputPad, 0x11},       {0x80, kKeyboard, 0x0D},
    {0x80, kDirectInputPad, 0x20},  {0x80, kXInputPad, 0x0A},       {0x100, kKeyboard, 0x1B},
    {0x100, kDirectInputPad, 0x21}, {0x100, kXInputPad, 0x0B},      {0x200, kKeyboard, 0x5D},
    {0x200, kKeyboard, 0x20},       {0x200, kDirectInputPad, 0x23}, {0x200, kXInputPad, 0x0D},
    {0x400, kKeyboard, 0x21},       {0x400, kDirectInputPad, 0x24}, {0x400, kXInputPad, 8},
    {0x800, kKeyboard, 0x22},       {0x800, kDirectInputPad, 0x25}, {0x800, kXInputPad, 9},
    {0x10000, kKeyboard, 0x73},     {0x1000, kKeyboard, 0x11},      {0x1000, kDirectInputPad, 0x22},
    {0x1000, kXInputPad, 0x0C},     {0x4000, kKeyboard, 0x75},      {0x4000, kXInputPad, 4},
    {0x2000, kKeyboard, 0x76},      {0x8000, kKeyboard, 0x08},      {0x8000, kXInputPad, 5},
    {0x100000, kKeyboard, 0x71},    {0x200000, kKeyboard, 0x72},    {0x400000, kKeyboard, 0x77},
    {0x400000, kXInputPad, 0x0E},   {0x800000, kKeyboard, 0x78},    {0x800000, kXInputPad, 0x0F},
    {0x80000, kKeyboard, 0x70},     {0x1000000, kKeyboard, 0x10},   {0x2000000, kKeyboard, 0x09},
    {0x10000000, kKeyboard, 0x4D},
};

// Logs and returns the code in one expression. The caller passes its own SRCLOC, so a failure
// passing up through several functions is logged at each of them.
HRESULT Failed(const SSrcLocation* at, HRESULT hr) {
    LogHResultError(at, hr);
    return hr;
}

HRESULT Position(HANDLE file, LONGLONG* position) {
    const HRESULT hr = GetSavePosition(file, position);
    return FAILED(hr) ? Failed(SRCLOC, hr) : S_OK;
}

// Reads size bytes through crc and compares them with expected: 0x8007049C when they differ.
HRESULT ExpectBytes(HANDLE file, const char* expected, DWORD size, WORD* crc) {
    // The buffer is only as large as the signature, so size must not exceed
    // sizeof(SAVE_SIGNATURE).
    char bytes[sizeof(SAVE_SIGNATURE)];
    const HRESULT hr = ReadSaveBytes(file, bytes, size, crc);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    if (std::memcmp(bytes, expected, size) != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// One field element (1, 2 or 4 bytes) between the record and its little-endian file bytes.
void StoreElement(BYTE* out, const BYTE* field, DWORD size) {
    // Shifting the value instead of copying memory gives the same file bytes on any host: the WORD
    // 0x1234 is stored as 0x34, 0x12. A size other than 1 or 2 is taken as 4, so the field table
    // must not hold other sizes.
    DWORD value = 0;
    if (size == 1) {
        value = *field;
    } else if (size == 2) {
        // Copied with memcpy because the field is only known as bytes here, and reading it through
        // a WORD pointer would depend on its alignment and type.
        WORD v;
        std::memcpy(&v, field, 2);
        value = v;
    } else {
        std::memcpy(&value, field, 4);
    }
    for (DWORD b = 0; b < size; ++b) {
        out[b] = static_cast<BYTE>(value >> (8 * b));
    }
}

// The reverse of StoreElement: 0x34, 0x12 becomes 0x1234 again, and the record gets it in the
// host's own byte order.
void LoadElement(BYTE* field, const BYTE* in, DWORD size) {
    DWORD value = 0;
    for (DWORD b = 0; b < size; ++b) {
        // Without the cast the byte would be promoted to a signed int, and a top byte of 0x80 or
        // more shifted by 24 would not fit in it.
        value |= static_cast<DWORD>(in[b]) << (8 * b);
    }
    if (size == 1) {
        *field = static_cast<BYTE>(value);
    } else if (size == 2) {
        // Narrowed to a WORD before copying, so the two bytes taken are the low half of value
        // whatever the host's byte order.
        const WORD v = static_cast<WORD>(value);
        std::memcpy(field, &v, 2);
    } else {
        std::memcpy(field, &value, 4);
    }
}

} // namespace

// No separator is added, so g_SaveFolder has to end with one. The length is not checked here;
// SaveSystemSettings does that before it writes.
std::u16string GetSystemSettingsPath() {
    return std::u16string(g_SaveFolder) + SYSTEM_FILE_NAME;
}

HRESULT WriteSystemFile(HANDLE file, CSystemInf* record, CKeyAssignInfo* keys,
                        CAnalogKeySettingPack* analog, DWORD* bytesWritten) {
    if (record == nullptr || keys == nullptr || analog == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The handle need not be at offset 0, so the byte count is taken as the difference between the
    // end and start positions.
    LONGLONG start = 0;
    HRESULT hr = Position(file, &start);
    if (FAILED(hr)) {
        return hr;
    }
    WORD crc = 0;
    static constexpr BYTE kZero[4] = {};
    // ReadSystemFile expects these four parts in this order. The last is the zero word, which it
    // rejects if any byte is set.
    for (const auto& [bytes, size] : {std::pair<const void*, DWORD>{SAVE_MAGIC, 4},
                                      {SAVE_SIGNATURE, sizeof(SAVE_SIGNATURE)},
                                      {SAVE_KIND_SETTINGS, 4},
                                      {kZero, 4}}) {
        hr = WriteSaveBytes(file, bytes, size, &crc);
        if (FAILED(hr)) {
            return Failed(SRCLOC, hr);
        }
    }
    hr = WriteSaveCrc(file, crc);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    // Starts a new sum, since the fields are checked apart from the header; ReadSystemFileFields
    // likewise begins at 0.
    crc = 0;
    CSystemInf::SField fields[CSystemInf::kFileFieldCount];
    record->GetFileFields(fields);
    for (const CSystemInf::SField& field : fields) {
        // Limits a field to 48 bytes; a longer one in the table needs a larger buffer here and in
        // ReadSystemFileFields.
        BYTE bytes[48];
        const BYTE* from = static_cast<const BYTE*>(field.address);
        // Arrays are converted element by element: a 12-byte field of 4-byte elements takes the
        // steps 0, 4 and 8. The size must be a multiple of the element size, or the last step
        // would run past the field.
        for (DWORD e = 0; e < field.size; e += field.elementSize) {
            StoreElement(bytes + e, from + e, field.elementSize);
        }
        hr = WriteSaveBytes(file, bytes, field.size, &crc);
        if (FAILED(hr)) {
            return Failed(SRCLOC, hr);
        }
    }
    hr = WriteSaveCrc(file, crc);
    if (SUCCEEDED(hr)) {
        hr = keys->Write(file);
    }
    if (SUCCEEDED(hr)) {
        hr = analog->WriteToHandle(file);
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    // Runs after everything is written, so a failure to get the position fails the call although
    // the data is already in the file.
    if (bytesWritten != nullptr) {
        LONGLONG end = 0;
        hr = Position(file, &end);
        if (FAILED(hr)) {
            return hr;
        }
        *bytesWritten = static_cast<DWORD>(end - start);
    }
    return S_OK;
}

HRESULT ReadSystemFileFields(HANDLE file, CSystemInf* record, CKeyAssignInfo* keys,
                             CAnalogKeySettingPack* analog) {
    if (record == nullptr || keys == nullptr || analog == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    WORD crc = 0;
    CSystemInf::SField fields[CSystemInf::kFileFieldCount];
    // The table holds addresses inside the caller's record, so the loop below fills that record
    // directly.
    record->GetFileFields(fields);
    for (const CSystemInf::SField& field : fields) {
        BYTE bytes[48];
        HRESULT hr = ReadSaveBytes(file, bytes, field.size, &crc);
        if (FAILED(hr)) {
            return Failed(SRCLOC, hr);
        }
        BYTE* to = static_cast<BYTE*>(field.address);
        for (DWORD e = 0; e < field.size; e += field.elementSize) {
            LoadElement(to + e, bytes + e, field.elementSize);
        }
    }
    // The sum comes after the last field, so a mismatch is only found once all fields in the
    // record have been replaced. The key and analog blocks are then left unread.
    HRESULT hr = CheckSaveCrc(file, &crc);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    hr = keys->Read(file);
    if (SUCCEEDED(hr)) {
        hr = analog->ReadFromHandle(file);
    }
    return FAILED(hr) ? Failed(SRCLOC, hr) : S_OK;
}

HRESULT ReadSystemFile(HANDLE file, CSystemInf* record, CKeyAssignInfo* keys,
                       CAnalogKeySettingPack* analog, DWORD* bytesRead) {
    if (record == nullptr || keys == nullptr || analog == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    LONGLONG start = 0;
    HRESULT hr = Position(file, &start);
    if (FAILED(hr)) {
        return hr;
    }
    WORD crc = 0;
    // Each step runs only if the one before succeeded, and all feed the same sum, so the first
    // mismatch ends the header check.
    hr = ExpectBytes(file, SAVE_MAGIC, 4, &crc);
    if (SUCCEEDED(hr)) {
        hr = ExpectBytes(file, SAVE_SIGNATURE, sizeof(SAVE_SIGNATURE), &crc);
    }
    if (SUCCEEDED(hr)) {
        hr = ExpectBytes(file, SAVE_KIND_SETTINGS, 4, &crc);
    }
    BYTE word[4] = {};
    if (SUCCEEDED(hr)) {
        hr = ReadSaveBytes(file, word, 4, &crc);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckSaveCrc(file, &crc);
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    // Defaults go in only once the header's CRC has matched. A file that fails before this point
    // leaves the caller's three objects untouched; a failure after it leaves defaults mixed with
    // whatever was read.
    CSystemInf::SetDefaults(record);
    SetDefaultKeyAssign(keys);
    SetDefaultAnalogSettings(analog);
    // Tested after the CRC, so a nonzero word here was written that way and is not a read error.
    // The caller is left with the defaults.
    if (word[0] != 0 || word[1] != 0 || word[2] != 0 || word[3] != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    hr = ReadSystemFileFields(file, record, keys, analog);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    if (bytesRead != nullptr) {
        LONGLONG end = 0;
        hr = Position(file, &end);
        if (FAILED(hr)) {
            return hr;
        }
        *bytesRead = static_cast<DWORD>(end - start);
    }
    return S_OK;
}

HRESULT ReadSystemFileFromPath(const WCHAR* path, CSystemInf* record, CKeyAssignInfo* keys,
                               CAnalogKeySettingPack* analog, DWORD* bytesRead) {
    if (record == nullptr || keys == nullptr || analog == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    hr = ReadSystemFile(file.GetHandle(), record, keys, analog, bytesRead);
    return FAILED(hr) ? Failed(SRCLOC, hr) : S_OK;
}

HRESULT WriteSystemFileToPath(const WCHAR* path, CSystemInf* record, CKeyAssignInfo* keys,
                              CAnalogKeySettingPack* analog, DWORD* bytesWritten) {
    if (record == nullptr || keys == nullptr || analog == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // A temporary beside the file, renamed over it once complete: a failed or interrupted
    // save leaves the previous settings.
    const HRESULT hr = WriteSaveFile(path, [&](HANDLE file) {
        // The count is set inside the callback, before the file is moved into place, so it may be
        // filled even when the whole call fails.
        return WriteSystemFile(file, record, keys, analog, bytesWritten);
    });
    return FAILED(hr) ? Failed(SRCLOC, hr) : S_OK;
}

// Does not fall back to defaults: if the file can't be opened or its header fails, the globals
// keep their values. A caller that wants defaults then has to call ResetSystemSettings.
HRESULT LoadSystemSettings() {
    const std::u16string path = GetSystemSettingsPath();
    const HRESULT hr = ReadSystemFileFromPath(path.c_str(), &g_SystemInf, &g_KeyAssignInfo,
                                              &g_AnalogKeySettings, nullptr);
    return FAILED(hr) ? Failed(SRCLOC, hr) : S_OK;
}

HRESULT SaveSystemSettings() {
    if (IsConfigMode()) {
        // Logged in the shape of a message box; nothing is shown.
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, g_GameTitle,
                      u"現在、構成モードのためセーブできません。\n"
                      u"正しく構成モードを終了させてからゲームを終了してください。");
        return HR_SAVE_REFUSED;
    }
    const std::u16string path = GetSystemSettingsPath();
    // size() leaves out the terminating null, which MAX_PATH includes, so the longest path
    // accepted is 259 characters.
    if (path.size() >= MAX_PATH) {
        return LogPrintfHr(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), SRCLOC, LogLevelError,
                           u"error");
    }
    const HRESULT hr = WriteSystemFileToPath(path.c_str(), &g_SystemInf, &g_KeyAssignInfo,
                                             &g_AnalogKeySettings, nullptr);
    return FAILED(hr) ? Failed(SRCLOC, hr) : S_OK;
}

// Changes memory only; the file keeps its old contents until SaveSystemSettings runs.
void ResetSystemSettings() {
    CSystemInf::SetDefaults(&g_SystemInf);
    SetDefaultKeyAssign(&g_KeyAssignInfo);
    SetDefaultAnalogSettings(&g_AnalogKeySettings);
}

bool SetDefaultKeyAssign(CKeyAssignInfo* keys) {
    if (keys == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Emptied first, so the default rows replace the present assignment instead of adding to it.
    keys->Clear();
    bool all = true;
    for (const SDefaultKey& k : kDefaultKeys) {
        const KeyCode key = KeyCode::Make(BYTE(k.device), BYTE(k.code));
        // AddEntry stands left of the && so that it still runs after an earlier row has failed;
        // the other way round, one failure would drop all later defaults.
        all = keys->AddEntry(k.action, 0, &key) != nullptr && all;
    }
    return all;
}

HRESULT SetDefaultAnalogSettings(CAnalogKeySettingPack* analog) {
    if (analog == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    analog->Reset();
    return S_OK;
}

// Checks only these three values and asks no device. Anti-aliasing 0, 2 and 16 pass, while 1 and
// 17 fail; a null block counts as unusable.
bool IsBootSettingUsable(const SBootBlock* block) {
    return block != nullptr && block->TextureFilter < static_cast<DWORD>(kTextureFilterCount) &&
           (block->AntiAliasing == 0 || (block->AntiAliasing >= 2 && block->AntiAliasing <= 16)) &&
           (block->DeviceType == D3DDEVTYPE_HAL || block->DeviceType == D3DDEVTYPE_REF ||
            block->DeviceType == D3DDEVTYPE_SW);
}
