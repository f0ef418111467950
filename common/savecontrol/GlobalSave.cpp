/*
 * Keeps one record of what the player has reached across all games and moves it between memory and
 * a single file. LoadGlobalSave and SaveGlobalSave build the path and handle the file;
 * ReadGlobalSaveFile and WriteGlobalSaveFile walk the same fixed order: container header, seven
 * simple chunks, two read-text sets, the variable block, the OTHR chunk and the game's own part.
 * There is no index of the parts, so both walks have to change together. The small setters and
 * tests work on the record in memory, and their changes reach the disk with the next
 * SaveGlobalSave.
 */
#include "common/savecontrol/GlobalSave.h"

#include <algorithm>
#include <cstring>

#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "common/savecontrol/SaveFile.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/user/SkipText.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"

GlobalSaveRecord g_GlobalSaveRecord;

namespace {

// The first character lands in the lowest byte, so a little-endian store puts the letters in
// reading order: Tag('C', 'G', 0, 0) is 0x00004743 and is written as 43 47 00 00. The casts to
// BYTE keep a negative char from spreading its sign over the other characters.
constexpr DWORD Tag(char a, char b, char c, char d) {
    return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}
constexpr DWORD kTagCg = Tag('C', 'G', 0, 0);
constexpr DWORD kTagScene = Tag('R', 'M', 'S', 'N');
constexpr DWORD kTagSong = Tag('S', 'O', 'N', 'G');
inline constexpr char kTagOther[4] = {'O', 'T', 'H', 'R'};

// The seven simple chunks in file order: the two CG sets, then five words.
struct SChunkShape {
    DWORD tag;
    DWORD size;
};
// Tags repeat, so a chunk is known by its place: swapping two entries that share a tag would still
// pass the tag, size and CRC checks and fill the wrong field. The last entry carries the character
// flags under the scene tag.
constexpr SChunkShape kChunks[] = {{kTagCg, GLOBAL_CG_BYTES},
                                   {kTagCg, GLOBAL_CG_BYTES},
                                   {kTagScene, 4},
                                   {kTagScene, 4},
                                   {kTagSong, 4},
                                   {kTagSong, 4},
                                   {kTagScene, 4}};
constexpr DWORD kChunkCount = sizeof(kChunks) / sizeof(kChunks[0]);
constexpr DWORD kWordChunkCount = kChunkCount - 2;
// Word i belongs to entry i + 2 of kChunks, so word 4 is the last chunk, the character flags. As a
// template it gives const pointers for the writer's const record and writable ones for the reader.
template <typename Record> auto WordOf(Record* record, DWORD i) {
    decltype(&record->sceneFlags) const words[kWordChunkCount] = {
        &record->sceneFlags, &record->sceneFlagsB, &record->songFlags, &record->songFlagsB,
        &record->characterFlags};
    return words[i];
}
// Two names of seven two-byte characters, two words and a 64-bit value: 28 + 4 + 4 + 8 = 44 bytes.
constexpr DWORD kOtherFieldsSize = 2 * GLOBAL_NAME_CHARS * 2 + 4 + 4 + 8;

// An "SVAR" block without variables: tag, count 0, the CRC of nothing.
inline constexpr BYTE kEmptySvar[10] = {'S', 'V', 'A', 'R', 0, 0, 0, 0, 0, 0};

HRESULT Refuse(const SSrcLocation* at) {
    return LogPrintfHr(HR_RECORD_CHECK, at, LogLevelError, u"error");
}

// The two read-text records, in file order.
CBitSwitchDynamic* const kReadTextSets[2] = {&g_ReadTextSwitch, &g_ReadTextSwitchSecond};

void StoreName(BYTE* p, const WCHAR* name) {
    for (DWORD i = 0; i < GLOBAL_NAME_CHARS; ++i) {
        le::Store16(p + 2 * i, name[i]);
    }
}

void LoadName(const BYTE* p, WCHAR* name) {
    for (DWORD i = 0; i < GLOBAL_NAME_CHARS; ++i) {
        name[i] = le::Load16(p + 2 * i);
    }
}

// All seven places are cleared before at most three characters are copied, so nothing of a longer
// old name remains and a terminator always follows: "ABCD" is kept as "ABC" and four zeros. Null
// changes nothing.
bool SetName(WCHAR* target, const WCHAR* name) {
    if (name == nullptr) {
        return false;
    }
    std::fill(target, target + GLOBAL_NAME_CHARS, u'\0');
    for (DWORD i = 0; i < 3 && name[i] != 0; ++i) {
        target[i] = name[i];
    }
    return true;
}

// The limit itself is out: for 32 the highest index is 31. Callers shift or index with n right
// afterwards, and shifting a DWORD by 32 or more is undefined.
bool InRange(DWORD n, DWORD limit) {
    if (n >= limit) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

// The global variable store once the scenario set-up has given it names.
CScenarioVariable* NamedGlobals() {
    // Null from here makes the writer put out the empty SVAR block and the reader load into a
    // throwaway store. An empty name list counts the same as no list.
    const CScenarioVariableNameList* names = g_GlobalVariables.GetNameList();
    return names != nullptr && !names->GetNames().empty() ? &g_GlobalVariables : nullptr;
}

} // namespace

bool MakeGlobalSaveFileName(WCHAR* buffer) {
    if (buffer == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const std::u16string path = std::u16string(g_SaveFolder) + GLOBAL_SAVE_FILE_NAME;
    // The terminator needs a place too, so a path of exactly MAX_PATH characters is already too
    // long.
    if (path.size() >= MAX_PATH) {
        // Cut, it would name another file.
        LogPrintfHr(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), SRCLOC, LogLevelError,
                    u"error");
        return false;
    }
    mirabu::WStrCopy(buffer, MAX_PATH, path);
    return true;
}

// One running CRC passes through both writes and covers tag, size and data in that order; the
// reader has to feed it the same bytes in the same order.
HRESULT WriteGlobalChunk(HANDLE file, DWORD tag, const void* data, DWORD size) {
    BYTE head[8];
    le::Store32(head, tag);
    le::Store32(head + 4, size);
    WORD crc = 0;
    HRESULT hr = WriteSaveBytes(file, head, sizeof(head), &crc);
    if (SUCCEEDED(hr)) {
        hr = WriteSaveBytes(file, data, size, &crc);
    }
    if (SUCCEEDED(hr)) {
        hr = WriteSaveCrc(file, crc);
    }
    return hr;
}

HRESULT ReadGlobalChunk(HANDLE file, DWORD expectedTag, void* data, DWORD expectedSize) {
    BYTE head[8];
    WORD crc = 0;
    HRESULT hr = ReadSaveBytes(file, head, 4, &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (le::Load32(head) != expectedTag) {
        return Refuse(SRCLOC);
    }
    hr = ReadSaveBytes(file, head + 4, 4, &crc);
    if (FAILED(hr)) {
        return hr;
    }
    // The size in the file is compared but never used as a length, so a damaged one cannot carry
    // the read past the caller's buffer.
    if (le::Load32(head + 4) != expectedSize) {
        return Refuse(SRCLOC);
    }
    hr = ReadSaveBytes(file, data, expectedSize, &crc);
    if (SUCCEEDED(hr)) {
        hr = CheckSaveCrc(file, &crc);
    }
    return hr;
}

HRESULT WriteGlobalSaveFile(HANDLE file, const GlobalSaveRecord* record, CScenarioVariable* globals,
                            IGlobalSaveData* game) {
    if (record == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    BYTE values[kWordChunkCount][4];
    for (DWORD i = 0; i < kWordChunkCount; ++i) {
        le::Store32(values[i], *WordOf(record, i));
    }
    HRESULT hr = WriteContainerHeader(file, SAVE_KIND_GLOBAL, nullptr);
    for (DWORD i = 0; i < kChunkCount && SUCCEEDED(hr); ++i) {
        // Chunks 0 and 1 point straight into the record; later ones take values[i - 2], so chunk 4
        // takes values[2], the first song word.
        const void* data = i < 2 ? (i == 0 ? record->cgFlags : record->cgFlagsB) : values[i - 2];
        hr = WriteGlobalChunk(file, kChunks[i].tag, data, kChunks[i].size);
    }
    for (int set = 0; set < 2 && SUCCEEDED(hr); ++set) {
        hr = kReadTextSets[set]->Write(file);
    }
    if (SUCCEEDED(hr)) {
        // Some block has to stand here in either case, since the reader expects one between the
        // read-text sets and the OTHR chunk.
        hr = globals != nullptr ? globals->Save(file, nullptr)
                                : WriteSaveBytes(file, kEmptySvar, sizeof(kEmptySvar), nullptr);
    }
    if (SUCCEEDED(hr)) {
        // Places in the block: the names at 0 and 14, the two words at 28 and 32, the 64-bit value
        // at 36.
        BYTE other[kOtherFieldsSize];
        StoreName(other, record->name1);
        StoreName(other + 2 * GLOBAL_NAME_CHARS, record->name2);
        le::Store32(other + 4 * GLOBAL_NAME_CHARS, record->extraFlags);
        le::Store32(other + 4 * GLOBAL_NAME_CHARS + 4, record->threeFlags);
        le::Store64(other + 4 * GLOBAL_NAME_CHARS + 8, record->titleCycle);
        WORD crc = 0;
        // No size word follows this tag, unlike the simple chunks; both sides take the length from
        // kOtherFieldsSize.
        hr = WriteSaveBytes(file, kTagOther, sizeof(kTagOther), &crc);
        if (SUCCEEDED(hr)) {
            hr = WriteSaveBytes(file, other, sizeof(other), &crc);
        }
        if (SUCCEEDED(hr)) {
            hr = WriteSaveCrc(file, crc);
        }
    }
    if (SUCCEEDED(hr) && game != nullptr) {
        // The game's part goes through its own file object on a duplicate sharing the position.
        CRWFile shared;
        hr = shared.AttachHandle(file);
        if (SUCCEEDED(hr)) {
            hr = game->Write(&shared);
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT ReadGlobalSaveFile(HANDLE file, GlobalSaveRecord* record, CScenarioVariable* globals,
                           IGlobalSaveData* game) {
    if (record == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SContainerHeader container;
    HRESULT hr = ReadContainerHeader(file, SAVE_KIND_GLOBAL, &container);
    BYTE values[kWordChunkCount][4];
    for (DWORD i = 0; i < kChunkCount && SUCCEEDED(hr); ++i) {
        // The CG sets are read straight into the record, while a word waits in values and is
        // stored once its CRC has matched.
        void* data = i < 2 ? (i == 0 ? record->cgFlags : record->cgFlagsB) : values[i - 2];
        hr = ReadGlobalChunk(file, kChunks[i].tag, data, kChunks[i].size);
        if (SUCCEEDED(hr) && i >= 2) {
            *WordOf(record, i - 2) = le::Load32(values[i - 2]);
        }
    }
    for (int set = 0; set < 2 && SUCCEEDED(hr); ++set) {
        hr = kReadTextSets[set]->Read(file);
    }
    if (SUCCEEDED(hr)) {
        if (globals != nullptr) {
            hr = globals->Load(file, nullptr, true);
        } else {
            // Loading into a store that is dropped at once still checks the block and moves the
            // position on to the OTHR tag.
            CScenarioVariable unused;
            hr = unused.Load(file, nullptr, false);
        }
    }
    if (SUCCEEDED(hr)) {
        WORD crc = 0;
        BYTE tag[4];
        hr = ReadSaveBytes(file, tag, sizeof(tag), &crc);
        if (SUCCEEDED(hr) && std::memcmp(tag, kTagOther, sizeof(tag)) != 0) {
            hr = Refuse(SRCLOC);
        }
        BYTE other[kOtherFieldsSize];
        if (SUCCEEDED(hr)) {
            hr = ReadSaveBytes(file, other, sizeof(other), &crc);
        }
        if (SUCCEEDED(hr)) {
            LoadName(other, record->name1);
            LoadName(other + 2 * GLOBAL_NAME_CHARS, record->name2);
            record->extraFlags = le::Load32(other + 4 * GLOBAL_NAME_CHARS);
            record->threeFlags = le::Load32(other + 4 * GLOBAL_NAME_CHARS + 4);
            record->titleCycle = le::Load64(other + 4 * GLOBAL_NAME_CHARS + 8);
            hr = CheckSaveCrc(file, &crc);
        }
    }
    if (SUCCEEDED(hr) && game != nullptr) {
        CRWFile shared;
        // The game reads on from where the OTHR chunk ended. Its length is not known here, so its
        // part has to stay the last in the file.
        hr = shared.AttachHandle(file);
        if (SUCCEEDED(hr)) {
            hr = game->Read(&shared);
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT LoadGlobalSave() {
    WCHAR path[MAX_PATH];
    if (!MakeGlobalSaveFileName(path)) {
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (SUCCEEDED(hr)) {
        // Called before the scenario set-up has named the variables, this checks their block and
        // drops the values.
        hr = ReadGlobalSaveFile(file.GetHandle(), &g_GlobalSaveRecord, NamedGlobals(),
                                g_pGlobalSaveData);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT SaveGlobalSave() {
    WCHAR path[MAX_PATH];
    if (!MakeGlobalSaveFileName(path)) {
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    const HRESULT hr = WriteSaveFile(path, [](HANDLE file) {
        return WriteGlobalSaveFile(file, &g_GlobalSaveRecord, NamedGlobals(), g_pGlobalSaveData);
    });
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The fresh record has to come first, since it would wipe the names and flags set after it. The
// loop sets bits 0 to 11, which makes characterFlags 0xFFF. A failure of the game's defaults is
// logged and not returned, and the rest of the reset stands.
void ResetGlobalSave() {
    g_GlobalSaveRecord = GlobalSaveRecord();
    SetGlobalName1(u"--");
    SetGlobalName2(u"--");
    for (DWORD n = 0; n < GLOBAL_CHARACTER_COUNT; ++n) {
        SetCharacterFlag(n);
    }
    g_GlobalVariables.ZeroAll();
    if (g_pGlobalSaveData != nullptr) {
        const HRESULT hr = g_pGlobalSaveData->SetDefaults();
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
}

void SetCgFlag(DWORD n) {
    if (InRange(n, GLOBAL_CG_COUNT)) {
        // CG 13 is bit 5 of byte 1, mask 0x20; the last one, 479, is bit 7 of byte 59.
        g_GlobalSaveRecord.cgFlags[n / 8] |= static_cast<BYTE>(1u << (n % 8));
    }
}

// Set A is sceneFlags and set B below is songFlags; neither setter touches sceneFlagsB or
// songFlagsB, which are fields of their own.
void SetGlobalFlagSetA(DWORD n) {
    if (InRange(n, 32)) {
        g_GlobalSaveRecord.sceneFlags |= 1u << n;
    }
}

void SetGlobalFlagSetB(DWORD n) {
    if (InRange(n, 32)) {
        g_GlobalSaveRecord.songFlags |= 1u << n;
    }
}

void SetCharacterFlag(DWORD n) {
    if (InRange(n, GLOBAL_CHARACTER_COUNT)) {
        g_GlobalSaveRecord.characterFlags |= 1u << n;
    }
}

bool IsCharacterFlagSet(DWORD n) {
    // The range test ends the expression early, so no shift is made with an n of 12 or more. The
    // shift binds tighter than the mask.
    return InRange(n, GLOBAL_CHARACTER_COUNT) && (g_GlobalSaveRecord.characterFlags >> n & 1u) != 0;
}

// Takes a mask and not an index, so one call can set several bits and no range applies.
void OrGlobalFlags(DWORD bits) {
    g_GlobalSaveRecord.extraFlags |= bits;
}

void SetGlobalFlag3(DWORD n) {
    if (InRange(n, 3)) {
        g_GlobalSaveRecord.threeFlags |= 1u << n;
    }
}

bool IsGlobalFlag3(DWORD n) {
    return InRange(n, 3) && (g_GlobalSaveRecord.threeFlags >> n & 1u) != 0;
}

bool SetGlobalName1(const WCHAR* name) {
    return SetName(g_GlobalSaveRecord.name1, name);
}

bool SetGlobalName2(const WCHAR* name) {
    return SetName(g_GlobalSaveRecord.name2, name);
}

bool SetGlobalTimeValue(const UINT64* value) {
    if (value == nullptr) {
        return false;
    }
    g_GlobalSaveRecord.titleCycle = *value;
    return true;
}

bool GetGlobalTimeValue(UINT64* value) {
    if (value == nullptr) {
        return false;
    }
    *value = g_GlobalSaveRecord.titleCycle;
    return true;
}
