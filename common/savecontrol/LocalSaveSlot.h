// The numbered slot files as the screens and the game use them: names, existence and checks,
// opening, deleting, the guarded restore, the save the game menu makes and the report of a
// failed write. And the state of the game being played that every slot header takes: the play
// time, the scenario value and the title in g_SessionHeader, and the game's registered local
// save data with the two members of its private data the script machine works on.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CAdvTextInfoPack;
class CRWFile;
class ILocalSaveData;

// The longest play time a header holds: 9999:59:59.999.
constexpr UINT64 PLAY_TIME_MAX_MS = 35999999999ull;
// The scenario value runs from 0 to 3.
constexpr DWORD SESSION_VALUE_MAX = 3;
// A menu save's title must end within this many characters.
constexpr DWORD MENU_SAVE_TITLE_CHARS = 72;

// "MirabuOverture%03u.bin" in the save folder, into a buffer of MAX_PATH characters; false (with
// "error") for a null buffer or a path that does not fit, which is never cut to another name.
bool MakeLocalSaveFileName(WCHAR* buffer, DWORD slot);
// The slot file's attributes; INVALID_FILE_ATTRIBUTES when it is absent.
DWORD LocalSaveSlotExists(DWORD slot);
// The slot file exists and is not a folder.
bool LocalSaveSlotIsFile(DWORD slot);
// The file's MD5 digest and header (VerifyLocalSaveFile).
HRESULT VerifyLocalSaveSlot(DWORD slot);
HRESULT OpenLocalSaveFileForRead(CRWFile* file, DWORD slot);
// Slot 0 is refused. Deleting the last saved slot forgets it.
bool DeleteLocalSaveSlot(DWORD slot);
// LoadLocalSaveSlot behind the checks of slot 0 and of registered local save data.
HRESULT RestoreLocalSaveSlot(DWORD slot);
// The write-error box with the reason for hr, naming file slotNumber + 1 unless slotNumber is -1.
void ShowSaveWriteError(HRESULT hr, INT32 slotNumber);
// The game menu's save: title (at most 71 characters) into the scene list, comment into the
// current header, the thumbnail from the menu's capture. A failed write is shown to the player
// and returns S_FALSE; after a save the settings and the global save are written as well.
HRESULT SaveFromMenu(const WCHAR* title, const WCHAR* comment, DWORD slot);
// After a slot save from the screens: the settings file and the global save are written, and a
// failure of either is shown to the player with its reason.
void SaveSettingsAfterSave();
// Copies the current scene's title into the current header; "error" and nothing more without
// registered local save data or its scene list.
void UpdateSessionTitle();

// Creates the game's local save data and keeps it, with the local variables and the text-info
// pack of its private data, for the slot operations and the script machine.
HRESULT RegisterLocalSaveData(ILocalSaveData* data);
void ReleaseLocalSaveData();
// New game: local variables zeroed, the text-info pack emptied, the current header zeroed, the
// save data reset.
void ResetSession();
// Adds to the play time, which stops at PLAY_TIME_MAX_MS.
void AddPlayTime(DWORD ms);
void SetSessionValue(DWORD value);
DWORD GetSessionValue();

// The text-info pack of the registered private data; null without one.
extern CAdvTextInfoPack* g_ScenarioTextInfo;

