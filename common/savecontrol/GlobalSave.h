// The global save "MirabuOverture000.bin": what the player has reached across all games (CG
// pictures seen, scene, song and character flags, the read-text sets, the global script
// variables, a few values and the game's own part), one record in memory filled at start and
// written back after saves and at exit.
#pragma once

#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CScenarioVariable;
class IGlobalSaveData;

constexpr WCHAR GLOBAL_SAVE_FILE_NAME[] = u"MirabuOverture000.bin";

constexpr DWORD GLOBAL_CG_COUNT = 480;
constexpr DWORD GLOBAL_CG_BYTES = GLOBAL_CG_COUNT / 8;
constexpr DWORD GLOBAL_CHARACTER_COUNT = 12;
constexpr DWORD GLOBAL_NAME_CHARS = 7; // at most 3 and a terminator are used

struct GlobalSaveRecord {
    BYTE cgFlags[GLOBAL_CG_BYTES] = {}; // CG n: bit n % 8 of byte n / 8
    BYTE cgFlagsB[GLOBAL_CG_BYTES] = {};
    DWORD sceneFlags = 0;
    DWORD sceneFlagsB = 0;
    DWORD songFlags = 0;
    DWORD songFlagsB = 0;
    DWORD characterFlags = 0; // bits 0..11
    DWORD extraFlags = 0;
    DWORD threeFlags = 0; // bits 0..2
    WCHAR name1[GLOBAL_NAME_CHARS] = {};
    WCHAR name2[GLOBAL_NAME_CHARS] = {};
    UINT64 titleCycle = 0;
};

extern GlobalSaveRecord g_GlobalSaveRecord;

// The save folder and the file name; a path that does not fit MAX_PATH is refused (false,
// logged), never cut.
bool MakeGlobalSaveFileName(WCHAR* buffer);
// Reads the file into the record, the read-text sets, the global variables and the game's part.
// A missing file gives its open error, a damaged one 0x8007049C, a cut one 0x80070026; what was
// read before a failure stays.
HRESULT LoadGlobalSave();
// Writes all of it through the save-file writer; a failed write keeps the previous file.
HRESULT SaveGlobalSave();
// Defaults in memory: the record cleared, names "--", characters 0..11 set, the global variables
// 0 and the game's defaults.
void ResetGlobalSave();

// The file body at the handle's position (offset 0). Without a global variable store that has
// names (the scenario set-up has not run), an empty variable block is written and a block read
// is only checked. A null game part is neither written nor read.
HRESULT WriteGlobalSaveFile(HANDLE file, const GlobalSaveRecord* record, CScenarioVariable* globals,
                            IGlobalSaveData* game);
HRESULT ReadGlobalSaveFile(HANDLE file, GlobalSaveRecord* record, CScenarioVariable* globals,
                           IGlobalSaveData* game);
// One simple chunk {tag, u32 size, data, CRC}; the reader wants the tag and the size it names.
HRESULT WriteGlobalChunk(HANDLE file, DWORD tag, const void* data, DWORD size);
HRESULT ReadGlobalChunk(HANDLE file, DWORD expectedTag, void* data, DWORD expectedSize);

// Single values; an index out of range logs "error" and changes nothing (tests answer false).
void SetCgFlag(DWORD n);
void SetGlobalFlagSetA(DWORD n);
void SetGlobalFlagSetB(DWORD n);
void SetCharacterFlag(DWORD n);
bool IsCharacterFlagSet(DWORD n);
void OrGlobalFlags(DWORD bits);
void SetGlobalFlag3(DWORD n);
bool IsGlobalFlag3(DWORD n);
// At most three characters are kept; false for null.
bool SetGlobalName1(const WCHAR* name);
bool SetGlobalName2(const WCHAR* name);
bool SetGlobalTimeValue(const UINT64* value);
bool GetGlobalTimeValue(UINT64* value);
