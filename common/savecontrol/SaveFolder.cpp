/*
 * Replaces the set of private data files as a unit and prepares the save folder for a run. A
 * replacement notes in a journal which files existed, moves each current file aside and its new
 * one in, and ends by deleting the journal; while the journal exists, the previous set is the
 * valid one. PrepareSaveFolder first puts back a set whose replacement was cut off, then deletes
 * stray temporaries, then tries whether the folder can be written. This order matters, because the
 * recovery needs files that would otherwise count as strays.
 */
#include "common/savecontrol/SaveFolder.h"

#include <cstring>
#include <vector>

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/SaveFile.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/WinUser.h"

namespace {

// Journal: magic, one byte per file (1 when a previous file was there), CRC-16 high byte first.
inline constexpr char kJournalMagic[4] = {'P', 'D', 'J', '1'};
// The flag of file i lies at offset 4 + i and the CRC in the last two bytes; a set of 10 files
// would make 16 bytes.
constexpr DWORD kJournalSize = 4 + PRIVATE_DATA_FILE_COUNT + 2;
// Starts with the save prefix, so that the stray search finds it when a run ends before the trial
// file is deleted.
constexpr WCHAR kTrialName[] = u"MirabuOvertureTrial.tmp";
constexpr WCHAR kSavePrefix[] = u"MirabuOverture";

HRESULT LastErrorHr(HRESULT fallback) {
    const DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : fallback;
}

std::u16string JournalPath() {
    return std::u16string(g_SaveFolder) + PRIVATE_DATA_JOURNAL_NAME;
}

bool Exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Deletes a file that may not be there; false only when one is there and stays.
bool DeleteIfThere(const std::u16string& path) {
    return !Exists(path) || DeleteFileW(path.c_str()) != FALSE;
}

// The three names of each file in the set, under the same index: the file in use, its replacement
// waiting to go in, and the previous one moved aside.
struct SSetPaths {
    std::u16string files[PRIVATE_DATA_FILE_COUNT];
    std::u16string news[PRIVATE_DATA_FILE_COUNT];
    std::u16string olds[PRIVATE_DATA_FILE_COUNT];
};

// Builds every name up front, so a path that is too long stops a replacement before a single file
// has been touched.
HRESULT MakeSetPaths(SSetPaths* set) {
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        if (!MakePrivateDataPath(i, u"", &set->files[i]) ||
            !MakePrivateDataPath(i, PRIVATE_DATA_NEW_SUFFIX, &set->news[i]) ||
            !MakePrivateDataPath(i, PRIVATE_DATA_OLD_SUFFIX, &set->olds[i])) {
            return LogPrintfHr(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), SRCLOC,
                               LogLevelError, u"error");
        }
    }
    return S_OK;
}

HRESULT WriteJournal(const bool (&hadFile)[PRIVATE_DATA_FILE_COUNT]) {
    BYTE journal[kJournalSize];
    std::memcpy(journal, kJournalMagic, sizeof(kJournalMagic));
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        journal[4 + i] = hadFile[i] ? 1 : 0;
    }
    // Covers the magic and the flags but not its own two bytes; ReadJournal runs over all of them
    // and expects 0.
    const WORD crc = crc16::Update(0, journal, kJournalSize - 2);
    journal[kJournalSize - 2] = crc16::StoredHigh(crc);
    journal[kJournalSize - 1] = crc16::StoredLow(crc);
    const std::u16string path = JournalPath();
    // Going through the save-file writer, the journal appears under its name complete or not at
    // all. Capturing the local array by reference works because the body runs before WriteSaveFile
    // returns.
    return WriteSaveFile(path.c_str(), [&journal](HANDLE file) {
        return WriteSaveBytes(file, journal, sizeof(journal), nullptr);
    });
}

// S_FALSE without a journal; 0x8007049C for one that does not check out.
HRESULT ReadJournal(bool (&hadFile)[PRIVATE_DATA_FILE_COUNT]) {
    std::string bytes;
    const std::u16string path = JournalPath();
    if (!Exists(path)) {
        return S_FALSE;
    }
    if (!mirabu::ReadWholeFile(path, &bytes, kJournalSize + 1)) {
        return LogPrintfHr(LastErrorHr(HR_READ_FAULT), SRCLOC, LogLevelError, u"error");
    }
    // The size is compared first, so the magic and the flags are only read from a buffer known to
    // hold them.
    if (bytes.size() != kJournalSize || std::memcmp(bytes.data(), kJournalMagic, 4) != 0 ||
        crc16::Update(0, reinterpret_cast<const BYTE*>(bytes.data()), kJournalSize) != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        hadFile[i] = bytes[4 + i] != 0;
    }
    return S_OK;
}

// Puts the previous set back: every "<file>.old" over its file; a file that had no previous one
// is removed again (only when it is known that there was none). The journal goes last, so a run
// killed in here does the same again at the next start.
HRESULT PutBackPreviousSet(const SSetPaths& set, const bool* hadFile) {
    // A failure does not end the loop: the remaining files are still put back, and the last
    // failure is returned.
    HRESULT result = S_OK;
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        // Take file A with a previous version and file B without one. Cut off after both moves,
        // A's old file goes back over A, and B, flagged 0, is deleted. Cut off before A was moved,
        // there is no old file and A's flag is 1, so A stays: it still is the previous version.
        // With hadFile null, a file without an old one is left alone.
        if (Exists(set.olds[i])) {
            if (!MoveFileExW(set.olds[i].c_str(), set.files[i].c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                result = LogPrintfHr(LastErrorHr(E_FAIL), SRCLOC, LogLevelError,
                                     u"error : file=\"%s\"", set.files[i].c_str());
            }
        } else if (hadFile != nullptr && !hadFile[i] && !DeleteIfThere(set.files[i])) {
            result = LogPrintfHr(LastErrorHr(E_FAIL), SRCLOC, LogLevelError,
                                 u"error : file=\"%s\"", set.files[i].c_str());
        }
        // Whatever is left of the new set.
        DeleteIfThere(set.news[i]);
    }
    // The journal is deleted only when every file is back; otherwise it stays, and the next
    // recovery tries again.
    if (SUCCEEDED(result) && !DeleteIfThere(JournalPath())) {
        result = LogPrintfHr(LastErrorHr(E_FAIL), SRCLOC, LogLevelError, u"error");
    }
    return result;
}

// The save files' own names: the prefix, then a slot number or "Sys", then ".bin".
bool IsSaveFileName(std::u16string_view name) {
    const std::u16string_view prefix = kSavePrefix;
    // The length test demands at least one character between prefix and ending, so
    // "MirabuOverture.bin" is refused, while "MirabuOverture12.bin" leaves "12". It also keeps the
    // subtraction below from going under zero.
    if (name.size() <= prefix.size() + 4 || !name.starts_with(prefix) || !name.ends_with(u".bin")) {
        return false;
    }
    const std::u16string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (middle == u"Sys") {
        return true;
    }
    for (const WCHAR c : middle) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

} // namespace

// File i of the set belongs to save slot PRIVATE_DATA_FIRST_SLOT + i. False for an index outside
// the set or when the name with its suffix leaves no room for the closing zero within MAX_PATH.
bool MakePrivateDataPath(DWORD i, const WCHAR* suffix, std::u16string* path) {
    WCHAR file[MAX_PATH];
    if (i >= PRIVATE_DATA_FILE_COUNT || !MakeLocalSaveFileName(file, PRIVATE_DATA_FIRST_SLOT + i)) {
        return false;
    }
    *path = std::u16string(file) + suffix;
    return path->size() < MAX_PATH;
}

// Expects the complete new set to lie ready under the new suffix: a missing file makes its move
// fail, and the whole previous set is put back. On success the new files are in place and the
// leftovers are gone; on failure the result is in the codes of AsWriteFailure.
HRESULT ReplacePrivateDataFiles() {
    SSetPaths set;
    HRESULT hr = MakeSetPaths(&set);
    if (FAILED(hr)) {
        return hr;
    }
    bool hadFile[PRIVATE_DATA_FILE_COUNT] = {};
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        // Noted before the first move, since afterwards a file under this name could be the old or
        // the new one.
        hadFile[i] = Exists(set.files[i]);
        // An old file of an earlier replacement would be taken for this one's.
        if (!DeleteIfThere(set.olds[i])) {
            hr = LogPrintfHr(AsWriteFailure(LastErrorHr(E_FAIL)), SRCLOC, LogLevelError,
                             u"error : file=\"%s\"", set.olds[i].c_str());
            // Nothing has been moved yet, so the set in use is untouched and only the prepared
            // files have to go.
            RemovePrivateDataLeftovers();
            return hr;
        }
    }
    // The journal has to be on disk before the first move; a run cut off between the moves could
    // not be recovered without it.
    hr = WriteJournal(hadFile);
    if (FAILED(hr)) {
        RemovePrivateDataLeftovers();
        return LogPrintfHr(AsWriteFailure(hr), SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT && SUCCEEDED(hr); ++i) {
        // When there is a previous file and it moves aside, the first condition is false and the
        // second branch moves the new file in. Without a previous file the first move is skipped
        // altogether. The loop stops at the first failure.
        if (hadFile[i] && !MoveFileExW(set.files[i].c_str(), set.olds[i].c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            hr = LastErrorHr(E_FAIL);
        } else if (!MoveFileExW(set.news[i].c_str(), set.files[i].c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            hr = LastErrorHr(E_FAIL);
        }
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : file=\"%s\"", set.files[i].c_str());
        }
    }
    // The new set counts once the journal is gone.
    if (SUCCEEDED(hr) && !DeleteFileW(JournalPath().c_str())) {
        hr = LogPrintfHr(LastErrorHr(E_FAIL), SRCLOC, LogLevelError, u"error");
    }
    if (FAILED(hr)) {
        const mirabu::CLastErrorKeeper keep;
        // The caller gets the error that stopped the replacement, not one met while putting the
        // files back.
        if (FAILED(PutBackPreviousSet(set, hadFile))) {
            LogPrintf(SRCLOC, LogLevelError, u"error : the journal stays for the next start");
        }
        return AsWriteFailure(hr);
    }
    // Only now may the old files go: as long as the journal existed they were the only copies of
    // the previous set.
    RemovePrivateDataLeftovers();
    return S_OK;
}

// Must not run between the moves of a replacement, when the old files are still needed. Failed
// deletions are ignored here; without a journal, the stray search picks the files up later.
void RemovePrivateDataLeftovers() {
    SSetPaths set;
    if (FAILED(MakeSetPaths(&set))) {
        return;
    }
    const mirabu::CLastErrorKeeper keep;
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        DeleteIfThere(set.news[i]);
        DeleteIfThere(set.olds[i]);
    }
}

HRESULT RecoverPrivateDataFiles() {
    bool hadFile[PRIVATE_DATA_FILE_COUNT] = {};
    HRESULT hr = ReadJournal(hadFile);
    // S_FALSE is a success code, so it has to be compared directly; SUCCEEDED would take a missing
    // journal for one that was read.
    if (hr == S_FALSE) {
        return S_FALSE;
    }
    SSetPaths set;
    // Kept in a variable of its own, since the result of ReadJournal still decides below whether
    // the flags can be used.
    const HRESULT paths = MakeSetPaths(&set);
    if (FAILED(paths)) {
        return paths;
    }
    LogPrintf(SRCLOC, LogLevelInfo, u"a slot load was cut off : the previous private data is put back");
    // A journal that does not check out still leaves every previous file that was moved aside.
    hr = PutBackPreviousSet(set, SUCCEEDED(hr) ? hadFile : nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

DWORD RemoveStraySaveTemporaries() {
    const std::u16string folder = g_SaveFolder;
    // A journal still here means that the recovery did not finish. The new and old files are then
    // left for the next attempt.
    const bool journal = Exists(JournalPath());
    // Names are collected first and deleted after the search is closed, so the deletions do not
    // change the folder while it is being listed.
    std::vector<std::u16string> strays;
    WIN32_FIND_DATAW found{};
    const std::u16string pattern = folder + kSavePrefix + u"*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        return 0;
    }
    do {
        // In a do-while loop, continue goes to the condition, so the search still moves on to the
        // next entry.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            continue;
        }
        const std::u16string_view name = found.cFileName;
        // Split at the last dot: "MirabuOverture3.bin.tmp" gives the base "MirabuOverture3.bin",
        // which must be a save file's name, and the suffix ".tmp". Other files that merely share
        // the prefix are left alone.
        const size_t dot = name.rfind(u'.');
        if (dot == std::u16string_view::npos) {
            continue;
        }
        const std::u16string_view base = name.substr(0, dot);
        const std::u16string_view suffix = name.substr(dot);
        // Deleted even when a journal exists: a writer's temporary was never renamed, so no file
        // in use depends on it. The trial file is compared by its full name, since its base is not
        // a save file's name.
        const bool writerTemporary =
            suffix == u".tmp" && (IsSaveFileName(base) || base == PRIVATE_DATA_JOURNAL_NAME ||
                                  name == kTrialName);
        // A replacement's files without its journal: the new set was either never counted or
        // is in place.
        const bool replacement = !journal &&
                                 (suffix == PRIVATE_DATA_NEW_SUFFIX ||
                                  suffix == PRIVATE_DATA_OLD_SUFFIX) &&
                                 IsSaveFileName(base);
        if (writerTemporary || replacement) {
            // The path is built as a string of its own, because name points into the buffer that
            // the next FindNextFileW overwrites.
            strays.push_back(folder + std::u16string(name));
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
    DWORD removed = 0;
    for (const std::u16string& path : strays) {
        if (DeleteFileW(path.c_str())) {
            LogPrintf(SRCLOC, LogLevelInfo, u"stray temporary removed : \"%s\"", path.c_str());
            ++removed;
        } else {
            LogPrintfHr(LastErrorHr(E_FAIL), SRCLOC, LogLevelError, u"error : file=\"%s\"",
                        path.c_str());
        }
    }
    return removed;
}

// Goes through creating, writing, flushing and deleting a small file, so missing rights or a full
// disk show up before the player's first save.
HRESULT TrySaveFolderWrite() {
    const std::u16string path = std::u16string(g_SaveFolder) + kTrialName;
    HANDLE file = INVALID_HANDLE_VALUE;
    HRESULT hr = OpenFileHandle(&file, path.c_str(), true, true, true);
    if (SUCCEEDED(hr)) {
        static constexpr char kTrial[] = "trial";
        hr = WriteSaveBytes(file, kTrial, sizeof(kTrial) - 1, nullptr);
        if (SUCCEEDED(hr) && !FlushFileBuffers(file)) {
            hr = LastErrorHr(HR_WRITE_FAULT);
        }
        // The file is opened without sharing and has to be closed before it can be deleted.
        CloseHandle(file);
        const mirabu::CLastErrorKeeper keep;
        // The deletion is attempted in either case, but its error counts only when nothing failed
        // before, so the first cause is the one reported.
        if (!DeleteFileW(path.c_str()) && SUCCEEDED(hr)) {
            hr = LastErrorHr(E_FAIL);
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : folder=\"%s\"", g_SaveFolder);
    }
    return S_OK;
}

// Returns whether the folder can be written. A failed recovery is only logged and does not change
// the result, as its journal can be tried again at the next start.
bool PrepareSaveFolder() {
    if (FAILED(RecoverPrivateDataFiles())) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    RemoveStraySaveTemporaries();
    const HRESULT hr = TrySaveFolderWrite();
    if (SUCCEEDED(hr)) {
        return true;
    }
    // The write-error text; the folder and the code on the lines after the reason.
    MsgBox(g_hMainWnd, MB_ICONERROR, g_GameTitle,
           u"セーブファイルの書き込みに失敗しました。\n%sfolder=\"%s\"\ncode=0x%08x\n"
           u"セーブせずにゲームを続けます。",
           SaveWriteErrorReason(hr), g_SaveFolder, static_cast<DWORD>(hr));
    return false;
}

// Takes the system's codes as well as those of AsWriteFailure, because TrySaveFolderWrite returns
// its errors untranslated. Each reason ends with a line break, since the message in
// PrepareSaveFolder puts the folder directly behind it. The texts are literals, so the caller has
// nothing to free.
const WCHAR* SaveWriteErrorReason(HRESULT hr) {
    switch (static_cast<DWORD>(hr)) {
        case 0x80070070u:
            return u"保存先ディスクの容量が足りません。\n";
        case 0x80070005u:
        case static_cast<DWORD>(HR_WRITE_DENIED):
            return u"保存先ファイルのアクセス権がありません。\n";
        case 0x80070020u:
        case static_cast<DWORD>(HR_WRITE_IN_USE):
            return u"ファイルが他のアプリケーションによって使用されている為に書き込めません。\n";
        case 0x80071779u:
            return u"保存先ファイルは読み取り専用です。\n";
        default:
            return u"";
    }
}
