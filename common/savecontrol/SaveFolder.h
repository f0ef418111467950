// The save folder as a whole: the one replacement of several save files together (the four
// private-data files a slot load puts back, all or none, also across a killed run), and what the
// start does before anything reads a save file: it finishes or undoes a load that was cut off,
// removes the temporaries of killed writes and tries whether the folder can be written at all.
#pragma once

#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The journal of a replacement in progress, beside the files it names.
constexpr WCHAR PRIVATE_DATA_JOURNAL_NAME[] = u"MirabuOvertureLoad.jnl";
// What a replacement puts beside each private-data file: the new contents until they are moved
// in, the previous contents until every new file is in place.
constexpr WCHAR PRIVATE_DATA_NEW_SUFFIX[] = u".new";
constexpr WCHAR PRIVATE_DATA_OLD_SUFFIX[] = u".old";

// The path of private-data file i (0..3) with the suffix (may be empty); false when it does not
// fit.
bool MakePrivateDataPath(DWORD i, const WCHAR* suffix, std::u16string* path);

// Moves the four prepared "<file>.new" (written and flushed by the caller) over the private-data
// files. A journal naming the set is written first; each previous file is moved aside to
// "<file>.old" before its new one moves in, and the journal is removed once all four are in
// place, which is the moment the new set counts. A failure puts back every previous file (and
// removes every new one where none was before) and returns the failure, as a write failure. A
// set that cannot be put back keeps its journal for the next start.
HRESULT ReplacePrivateDataFiles();
// Removes prepared new files and the old ones of a replacement that was finished.
void RemovePrivateDataLeftovers();

// The start's check of the journal: a replacement that was cut off is undone (the previous set
// comes back whole). S_FALSE when there was nothing to do.
HRESULT RecoverPrivateDataFiles();
// Removes the temporaries the save-file writer leaves when it is killed ("<save file>.tmp") and
// the leftovers of a replacement without a journal. Returns how many were removed.
DWORD RemoveStraySaveTemporaries();
// Creates, writes, flushes and removes a trial file in the save folder: S_OK when the folder
// takes files, else the system's error.
HRESULT TrySaveFolderWrite();

// The start's preparation of the save folder, before the settings and saves are read: recovery,
// stray temporaries, and the trial write. A folder that cannot be written is said once, with
// the folder and the reason, and the game goes on without saving. False when it cannot be
// written.
bool PrepareSaveFolder();

// The reason line for a failed write of a save file (disk full, no access right, in use,
// read-only), empty for other failures.
const WCHAR* SaveWriteErrorReason(HRESULT hr);
