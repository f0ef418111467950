/*
 * Opens and looks up game data that can sit inside an archive or as a loose file in a folder named
 * after that archive, and holds the path and text helpers this work needs. A request names an
 * archive and an entry, by name or by number; the shared source mode then selects the loose file,
 * the archive, or the first with the second as fallback. Loose paths go through CombinePath, which
 * refuses entry names that would climb out of the archive's folder. Opening logs and notes a
 * missing entry as a failure, while looking up answers HR_NOT_FOUND quietly, so callers can probe
 * for optional data.
 */
#include "common/utilitys/DataFile.h"

#include <algorithm>
#include <cstdarg>
#include <iterator>
#include <string>

#include "common/ErrorReportFile.h"
#include "common/Folders.h"
#include "lib/app/File.h"
#include "lib/app/KestArc.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/base/Text.h"

namespace {

// Kept as a macro so that SRCLOC is expanded at the place that fails, not inside a shared helper.
#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// Shared by opening and looking up; both copy it once at the start, so one request works under one
// mode throughout.
DWORD g_DataSourceMode = DataSourceLooseFirst;

// Counts the terminator, so the longest text such a buffer holds is 519 characters.
constexpr DWORD kPathBufferChars = 520;

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

// A plain file name: no separator, no drive, not "." or "..".
bool IsSingleComponent(const WCHAR* name) {
    const size_t length = mirabu::WStrLen(name);
    if (length == 0) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        // The colon matters even without a separator: "C:x" names a drive and "x:y" a stream of a
        // file.
        if (IsSeparator(name[i]) || name[i] == u':') {
            return false;
        }
    }
    const std::u16string_view view(name, length);
    return view != u"." && view != u"..";
}

// The archive file: data folder followed by the archive name.
bool BuildArchivePath(std::u16string* out, const WCHAR* archive) {
    // The name is appended with no separator in between, so g_DataFolder has to end with one.
    if (!IsSingleComponent(archive)) {
        return false;
    }
    *out = g_DataFolder;
    *out += archive;
    return true;
}

// What the player is told of an archive that failed; null leaves it to the result code.
const WCHAR* ArchiveFailureReason(DWORD code) {
    switch (code) {
        case KESTARC_NOT_FOUND:
            return u"アーカイブの中にありません";
        case KESTARC_FILE_NOT_FOUND:
        case KESTARC_PATH_NOT_FOUND:
            return u"ファイルが見つかりません";
        default:
            return nullptr;
    }
}

// Opens the archive entry into file; the handle the archive gives is closed here.
HRESULT OpenArchiveEntry(IRFile* file, const WCHAR* archive, const WCHAR* entry, DWORD index,
                         bool byName) {
    std::u16string archivePath;
    if (!BuildArchivePath(&archivePath, archive)) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    KestArcEntryInfo info{};
    const DWORD code =
        byName ? KestArcOpenEntryEx(&handle, archivePath.c_str(), entry, nullptr, &info, false)
               : KestArcOpenEntry(&handle, archivePath.c_str(), index, nullptr, &info);
    if (code != KESTARC_OK) {
        LOG_ERROR();
        const HRESULT hr = ArcResultToHResult(code);
        // When opening by number there is no name to note, so null is passed and the index
        // identifies the entry.
        NoteDataFileFailure(archive, byName ? entry : nullptr, index, hr,
                            ArchiveFailureReason(code));
        return hr;
    }
    // The cast is unchecked: the caller's file must really be a CPartialFile, as another kind of
    // IRFile would give undefined behaviour.
    const HRESULT hr = static_cast<CPartialFile*>(file)->OpenOnHandle(handle, info.dataSize);
    // Closed before the result is examined, so the success and the failure path both release it.
    CloseHandle(handle);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        NoteDataFileFailure(archive, byName ? entry : nullptr, index, hr);
    }
    return hr;
}

// The entry's recorded name, learned by opening it by number.
HRESULT GetArchiveEntryName(const WCHAR* archive, DWORD index, std::u16string* name) {
    std::u16string archivePath;
    if (!BuildArchivePath(&archivePath, archive)) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    KestArcEntryInfo info{};
    // Opened for the sake of info alone; no data is read through the handle before it is closed.
    const DWORD code = KestArcOpenEntry(&handle, archivePath.c_str(), index, nullptr, &info);
    if (code != KESTARC_OK) {
        LOG_ERROR();
        const HRESULT hr = ArcResultToHResult(code);
        NoteDataFileFailure(archive, nullptr, index, hr, ArchiveFailureReason(code));
        return hr;
    }
    CloseHandle(handle);
    *name = info.name;
    return S_OK;
}

// Opens a whole disk file as a data file. Like an archive entry, it is handed over as a handle
// plus a length, so the caller reads both kinds the same way.
HRESULT OpenLooseFile(IRFile* file, const WCHAR* path) {
    HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved first, because logging may itself call the system and overwrite the thread's last
        // error.
        const mirabu::CLastErrorKeeper keep;
        const HRESULT hr = HRESULT_FROM_WIN32(keep.Saved());
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    LARGE_INTEGER size{};
    HRESULT hr = GetFileSizeOfHandle(handle, &size);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        CloseHandle(handle);
        return hr;
    }
    // Tested on the 64-bit size, before the cast to DWORD below drops the high half: a size of
    // 0x100000001 would otherwise pass as 1.
    if (size.QuadPart >= kMaxLooseDataFileSize) {
        LOG_ERROR();
        CloseHandle(handle);
        return HR_RECORD_CHECK;
    }
    hr = static_cast<CPartialFile*>(file)->OpenOnHandle(handle, static_cast<DWORD>(size.QuadPart));
    CloseHandle(handle);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Tries the loose file and, if archiveIfMissing is set, turns to the archive when there is none.
// The entry name must be given even when byName is false, because the loose path is built from it;
// the index then still selects the entry in the archive. fromArchive may be null and is written
// only on success.
HRESULT OpenLooseEntry(IRFile* file, const WCHAR* archive, const WCHAR* entry, bool* fromArchive,
                       bool archiveIfMissing, DWORD index, bool byName) {
    WCHAR loose[kPathBufferChars];
    HRESULT hr = BuildLooseDataPath(loose, kPathBufferChars, archive, entry);
    if (FAILED(hr)) {
        return hr;
    }
    // The fallback depends on the file being absent, not on its failing to open: a loose file that
    // exists but is locked or too large ends in an error below and does not silently give way to
    // the archive's copy.
    if (archiveIfMissing && !FileExists(loose)) {
        hr = OpenArchiveEntry(file, archive, entry, index, byName);
        if (FAILED(hr)) {
            if (byName) {
                LogPrintf(SRCLOC, LogLevelError, u"file=\"%s\", content=\"%s\"", archive, entry);
            } else {
                LogPrintf(SRCLOC, LogLevelError, u"file=\"%s\", content=%u", archive, index);
            }
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        if (fromArchive != nullptr) {
            *fromArchive = true;
        }
        return S_OK;
    }
    hr = OpenLooseFile(file, loose);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"file=\"%s\"", loose);
        LogHResultError(SRCLOC, hr);
        NoteDataFileFailure(archive, entry, index, hr);
        return hr;
    }
    if (fromArchive != nullptr) {
        *fromArchive = false;
    }
    return S_OK;
}

// Common path of both public open functions. With byName the name selects the entry; without it
// entryName is null and the index does, and the loose modes first translate the number into a
// name.
HRESULT OpenDataFileBy(IRFile* file, const WCHAR* archive, const WCHAR* entryName, DWORD index,
                       bool byName, bool* fromArchive) {
    // Closed before anything can fail, so that an unsuccessful request does not leave the previous
    // data open in the caller's object.
    file->Close();
    std::u16string recordedName;
    const WCHAR* entry = entryName;
    const DWORD mode = g_DataSourceMode;
    if (mode == DataSourceArchiveOnly) {
        const HRESULT hr = OpenArchiveEntry(file, archive, entryName, index, byName);
        if (FAILED(hr)) {
            if (byName) {
                LogPrintf(SRCLOC, LogLevelError, u"file=\"%s\", content=\"%s\"", archive, entry);
            } else {
                LogPrintf(SRCLOC, LogLevelError, u"file=\"%s\", content=%u", archive, index);
            }
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        if (fromArchive != nullptr) {
            *fromArchive = true;
        }
        return S_OK;
    }
    if (mode != DataSourceLooseOnly && mode != DataSourceLooseFirst) {
        LOG_ERROR();
        return E_FAIL;
    }
    // Loose files have no numbers, so the archive is asked for the name. Opening by number
    // therefore needs the archive even in the loose-only mode.
    if (!byName) {
        const HRESULT hr = GetArchiveEntryName(archive, index, &recordedName);
        if (FAILED(hr)) {
            LogPrintf(SRCLOC, LogLevelError, u"file=\"%s\", content=%u", archive, index);
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        // Points into recordedName, which is declared outside this block so that it outlives the
        // call below.
        entry = recordedName.c_str();
    }
    return OpenLooseEntry(file, archive, entry, fromArchive, mode == DataSourceLooseFirst, index,
                          byName);
}

// Archive present with the entry: S_OK; absent: HR_NOT_FOUND; else the archive's failure.
HRESULT FindArchiveEntry(const WCHAR* archive, const WCHAR* entry) {
    std::u16string archivePath;
    if (!BuildArchivePath(&archivePath, archive)) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // A missing archive counts as a missing entry here, without a log line; the library is asked
    // only once the file is known to exist.
    if (!FileExists(archivePath.c_str())) {
        return HR_NOT_FOUND;
    }
    const DWORD code = KestArcHasEntry(archivePath.c_str(), entry);
    if (code == KESTARC_OK) {
        return S_OK;
    }
    if (code == KESTARC_NOT_FOUND) {
        return HR_NOT_FOUND;
    }
    LOG_ERROR();
    const HRESULT hr = ArcResultToHResult(code);
    NoteDataFileFailure(archive, entry, 0, hr, ArchiveFailureReason(code));
    return hr;
}

// True for an empty segment as well, so callers test the length first.
bool IsDotsOnly(std::u16string_view segment) {
    for (const WCHAR c : segment) {
        if (c != u'.') {
            return false;
        }
    }
    return true;
}

} // namespace

DWORD GetDataSourceMode() {
    return g_DataSourceMode;
}
// Takes the value unchecked; an unknown mode shows up later, when opening or looking up answers
// E_FAIL.
void SetDataSourceMode(DWORD mode) {
    g_DataSourceMode = mode;
}

HRESULT ArcResultToHResult(DWORD code) {
    return KestArcResultToHResult(code);
}

// Builds the loose path by turning the archive's extension into a folder. With the data folder
// "C:\g\", archive "a.pak" and entry "tex/b.bin", the text "C:\g\a.pak" is cut to "C:\g\a\" and
// joined to "C:\g\a\tex\b.bin". The result is only a path; whether the file exists is left to the
// caller.
HRESULT BuildLooseDataPath(WCHAR* out, DWORD outSize, const WCHAR* archive, const WCHAR* entry) {
    if (out == nullptr || !IsSingleComponent(archive) || entry == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    WCHAR folder[kPathBufferChars];
    const int written = mirabu::FormatW(folder, kPathBufferChars, u"%s%s", g_DataFolder, archive);
    // Leaves room for the separator written below: the longest text accepted has 518 characters,
    // so a cut at its very end puts the separator at index 518 and the terminator at 519.
    if (written < 0 || static_cast<DWORD>(written) + 1 >= kPathBufferChars) {
        LOG_ERROR();
        return E_FAIL;
    }
    WCHAR* cut = FindExtension(folder);
    if (cut + 1 >= folder + kPathBufferChars) {
        LOG_ERROR();
        return E_FAIL;
    }
    cut[0] = u'\\';
    cut[1] = 0;
    // The entry name comes from the caller or from the archive, so this is where "..", drive
    // prefixes and absolute names are refused. Both failure codes become E_FAIL.
    if (CombinePath(out, outSize, folder, entry) != CombinePathOk) {
        LOG_ERROR();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT OpenDataFile(IRFile* file, const WCHAR* archive, const WCHAR* entry, bool* fromArchive) {
    if (file == nullptr || archive == nullptr || entry == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The 0 merely fills the index parameter; the true beside it makes the name select the entry.
    return OpenDataFileBy(file, archive, entry, 0, true, fromArchive);
}

HRESULT OpenDataFileByIndex(IRFile* file, const WCHAR* archive, DWORD index, bool* fromArchive) {
    if (file == nullptr || archive == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return OpenDataFileBy(file, archive, nullptr, index, false, fromArchive);
}

// Answers where the entry would be found under the current mode, without opening it: the loose
// file first unless the mode is archive-only, then the archive unless it is loose-only. inArchive
// may be null and is written only with S_OK.
HRESULT FindDataFile(const WCHAR* archive, const WCHAR* entry, bool* inArchive) {
    if (archive == nullptr || entry == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const DWORD mode = g_DataSourceMode;
    if (mode != DataSourceArchiveOnly) {
        if (mode != DataSourceLooseOnly && mode != DataSourceLooseFirst) {
            LOG_ERROR();
            return E_FAIL;
        }
        WCHAR loose[kPathBufferChars];
        const HRESULT hr = BuildLooseDataPath(loose, kPathBufferChars, archive, entry);
        if (FAILED(hr)) {
            LogPrintf(SRCLOC, LogLevelError, u"file=\"%s\", content=\"%s\"", archive, entry);
            return hr;
        }
        if (FileExists(loose)) {
            if (inArchive != nullptr) {
                *inArchive = false;
            }
            return S_OK;
        }
        if (mode == DataSourceLooseOnly) {
            return HR_NOT_FOUND;
        }
    }
    const HRESULT hr = FindArchiveEntry(archive, entry);
    // Absence is an ordinary answer, so it leaves before the logging that real archive failures
    // get.
    if (hr == HR_NOT_FOUND) {
        return hr;
    }
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"file=\"%s\", content=\"%s\"", archive, entry);
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    if (inArchive != nullptr) {
        *inArchive = true;
    }
    return S_OK;
}

namespace {

// The first of base + ".dtax" and base + ".bin" that exists by `exists`.
template <typename Exists>
HRESULT PickDefFile(WCHAR* outPath, const WCHAR* basePath, bool* compiled, Exists exists) {
    if (outPath == nullptr || basePath == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const size_t length = mirabu::WStrLen(basePath);
    // A first bound on the base name alone; the exact check has to wait until the extension is
    // known.
    if (length > MAX_PATH) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The order is the priority: when both files exist, ".dtax" wins and compiled becomes false.
    static constexpr struct {
        const WCHAR* extension;
        bool compiled;
    } kCandidates[] = {{u".dtax", false}, {u".bin", true}};
    for (const auto& candidate : kCandidates) {
        std::u16string path(basePath, length);
        path += candidate.extension;
        HRESULT hr = exists(path.c_str());
        // Only a missing file moves on to the next extension. Another failure ends the search, so
        // a broken archive is not mistaken for an absent ".dtax".
        if (hr == HR_NOT_FOUND) {
            continue;
        }
        if (FAILED(hr)) {
            return hr;
        }
        // outPath must hold MAX_PATH (260) characters with the terminator. A base of 255
        // characters gives 260 with ".dtax" and is refused, but 259 with ".bin" and fits. The
        // check follows the existence test, so it concerns just a file that was found.
        if (path.size() >= MAX_PATH) {
            LOG_ERROR();
            return E_INVALIDARG;
        }
        mirabu::WStrCopy(outPath, MAX_PATH, path);
        if (compiled != nullptr) {
            *compiled = candidate.compiled;
        }
        return S_OK;
    }
    return HR_FILE_NOT_FOUND;
}

} // namespace

HRESULT FindDefFile(WCHAR* outPath, const WCHAR* basePath, bool* compiled) {
    return PickDefFile(outPath, basePath, compiled,
                       [](const WCHAR* path) { return FileExists(path) ? S_OK : HR_NOT_FOUND; });
}

// Without an archive the search goes to the disk directly. With one, each extension is looked up
// loose and in the archive as the mode allows before the next is tried, so under the loose-first
// mode a ".dtax" in the archive beats a loose ".bin". outPath receives the entry name, not a disk
// path.
HRESULT FindDefDataFile(const WCHAR* archive, WCHAR* outPath, const WCHAR* basePath,
                        bool* compiled) {
    if (archive == nullptr) {
        return FindDefFile(outPath, basePath, compiled);
    }
    return PickDefFile(outPath, basePath, compiled, [archive](const WCHAR* path) {
        return FindDataFile(archive, path, nullptr);
    });
}

// True for files alone: a directory of that name, a null path and a path whose attributes cannot
// be read all give false.
bool FileExists(const WCHAR* path) {
    if (path == nullptr) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Joins a folder and a relative name into a normalised path with '\' separators. The folder may be
// absolute and untidy; the relative name is held to stricter rules and may not leave the folder.
// out is written only on success, and outSize counts the terminator.
DWORD CombinePath(WCHAR* out, DWORD outSize, const WCHAR* folder, const WCHAR* relative) {
    if (out == nullptr || outSize == 0 || folder == nullptr || relative == nullptr) {
        return CombinePathTooLong;
    }
    const std::u16string_view folderText(folder);
    const std::u16string_view relativeText(relative);

    // The path is built in place: the root, then the segments joined by '\'. ".." cuts the
    // text back to the separator before the last segment, so no list of segments is kept. It
    // never grows past both names and a separator, which the stack holds for any path the
    // game names.
    WCHAR local[2 * kPathBufferChars];
    std::u16string spill;
    WCHAR* path = local;
    // Apart from the one separator that joins the two names, each character stored comes from the
    // inputs, so their sizes plus 2 bound the text and push needs no check of its own.
    if (folderText.size() + relativeText.size() + 2 > std::size(local)) {
        spill.resize(folderText.size() + relativeText.size() + 2);
        path = spill.data();
    }
    size_t length = 0;
    size_t count = 0; // segments in the path
    auto push = [&](std::u16string_view segment) {
        if (count != 0) {
            path[length++] = u'\\';
        }
        segment.copy(path + length, segment.size());
        length += segment.size();
        ++count;
    };

    // The folder is ours: keep its root, drop "." and empty segments, resolve "..".
    size_t at = 0;
    // A leading separator belongs to no segment, so it is stored apart; rootLength then marks the
    // point below which pop does not cut.
    if (!folderText.empty() && IsSeparator(folderText[0])) {
        path[length++] = folderText[0];
        at = 1;
    }
    const size_t rootLength = length;
    // Requires at least one segment. The first one has no separator before it, so removing it
    // resets to the root; the backward search would run past the start of the buffer.
    auto pop = [&] {
        --count;
        if (count == 0) {
            length = rootLength;
            return;
        }
        while (path[length - 1] != u'\\') {
            --length;
        }
        --length;
    };
    // The <= allows one last, empty segment after a trailing separator, which is dropped like
    // other empty ones.
    while (at <= folderText.size()) {
        size_t end = at;
        while (end < folderText.size() && !IsSeparator(folderText[end])) {
            ++end;
        }
        const std::u16string_view segment = folderText.substr(at, end - at);
        if (segment == u"..") {
            // The first segment cannot be removed, as it may be the drive: "C:\a\.." becomes "C:",
            // but "C:\.." is refused.
            if (count <= 1) {
                return CombinePathBadName;
            }
            pop();
        } else if (!segment.empty() && segment != u".") {
            if (segment.size() >= 3 && IsDotsOnly(segment)) {
                return CombinePathBadName;
            }
            push(segment);
        }
        at = end + 1;
    }
    // The number of segments the relative name may not go below. With the folder "C:\g\a" it is 3:
    // "x/../b" rises to 4, falls back to 3 and gives "C:\g\a\b", while "../b" meets the limit at
    // once and is refused.
    const size_t floor = count;

    // The relative name comes from data: it must stay inside the folder.
    if (!relativeText.empty() && IsSeparator(relativeText[0])) {
        return CombinePathBadName;
    }
    at = 0;
    bool trailing = false;
    while (at < relativeText.size()) {
        size_t end = at;
        while (end < relativeText.size() && !IsSeparator(relativeText[end])) {
            ++end;
        }
        const std::u16string_view segment = relativeText.substr(at, end - at);
        if (segment.empty()) {
            return CombinePathBadName; // two separators in a row
        }
        if (segment.find(u':') != std::u16string_view::npos) {
            return CombinePathBadName; // drive prefixes and streams
        }
        if (segment == u"..") {
            if (count <= floor) {
                return CombinePathBadName;
            }
            pop();
        } else if (segment != u".") {
            // Names such as "..." are refused; "." and ".." have been handled by the branches
            // above.
            if (segment.size() >= 3 && IsDotsOnly(segment)) {
                return CombinePathBadName;
            }
            push(segment);
        }
        if (end == relativeText.size()) {
            break;
        }
        at = end + 1;
        // A single separator at the end is remembered here and also ends the loop, so "sub/" is
        // not rejected for an empty segment.
        trailing = at == relativeText.size();
    }

    // Keeps the form of a folder name: "sub/" ends in '\'. With no segments nothing is added, so
    // an empty folder joined with "./" does not turn into a root path.
    if (trailing && count != 0) {
        path[length++] = u'\\';
    }
    // Equality fails too, because the terminator needs one more place.
    if (length >= outSize) {
        return CombinePathTooLong;
    }
    std::copy(path, path + length, out);
    out[length] = 0;
    return CombinePathOk;
}

// Returns a pointer into the given text, past its last separator. "a\b.txt" gives "b.txt", "a\"
// gives the empty text at its end, and a path without separators is returned whole.
WCHAR* GetFileNamePart(WCHAR* path) {
    if (path == nullptr) {
        LOG_ERROR();
        return nullptr;
    }
    WCHAR* end = path + mirabu::WStrLen(path);
    while (end != path) {
        if (IsSeparator(end[-1])) {
            return end;
        }
        --end;
    }
    return path;
}

const WCHAR* GetFileNamePart(const WCHAR* path) {
    // The cast selects the overload above, which does not write to the text; without it this
    // function would call itself endlessly.
    return GetFileNamePart(const_cast<WCHAR*>(path));
}

// Returns a pointer into the text, so BuildLooseDataPath can cut there. The last dot counts:
// "a.b.c" gives ".c".
WCHAR* FindExtension(WCHAR* path) {
    if (path == nullptr) {
        LOG_ERROR();
        return nullptr;
    }
    WCHAR* const end = path + mirabu::WStrLen(path);
    for (WCHAR* p = end; p != path;) {
        --p;
        // The first character is not tested, so ".cfg" counts as a name without an extension and
        // gives the terminator.
        if (p == path) {
            break;
        }
        if (*p == u'.' || IsSeparator(*p)) {
            return p;
        }
    }
    return end;
}

const WCHAR* FindExtension(const WCHAR* path) {
    return FindExtension(const_cast<WCHAR*>(path));
}

void StringToUpper(WCHAR* text) {
    if (text == nullptr) {
        LOG_ERROR();
        return;
    }
    for (; *text != 0; ++text) {
        const WCHAR c = *text;
        // Covers ASCII letters and the full-width Latin ones, whose capitals also lie 0x20 lower:
        // 0xFF41 becomes 0xFF21. Other letters, accented ones included, stay as they are.
        if ((c >= u'a' && c <= u'z') || (c >= 0xFF41 && c <= 0xFF5A)) {
            *text = WCHAR(c - 0x20);
        }
    }
}

// Accepts ASCII digits only, so a sign or a space fails. An empty text passes; callers that need a
// number must test for that themselves.
bool IsDigitString(const WCHAR* text) {
    if (text == nullptr) {
        LOG_ERROR();
        return false;
    }
    for (; *text != 0; ++text) {
        if (*text < u'0' || *text > u'9') {
            return false;
        }
    }
    return true;
}

const WCHAR* EmptyIfNull(const WCHAR* text) {
    return text != nullptr ? text : u"";
}

// Appends the characters from first up to, but not including, last. No size is passed, so dest
// must already be terminated and have room for the range and a new terminator. An empty range
// leaves the text unchanged.
void AppendRange(WCHAR* dest, const WCHAR* first, const WCHAR* last) {
    if (dest == nullptr || first == nullptr || last == nullptr) {
        LOG_ERROR();
        return;
    }
    WCHAR* at = dest + mirabu::WStrLen(dest);
    for (; first < last; ++first) {
        *at++ = *first;
    }
    *at = 0;
}

WCHAR* FormatStringW(WCHAR (&buffer)[kFormatStringChars], const WCHAR* format, ...) {
    // Emptied first so that each failure returns an empty text. For the same reason the buffer
    // must not be among the arguments: it would already be empty when formatted.
    buffer[0] = 0;
    if (format == nullptr) {
        LOG_ERROR();
        return buffer;
    }
    va_list args;
    va_start(args, format);
    const std::u16string text = mirabu::VFormatToString(format, args);
    va_end(args);
    // A text that does not fit is dropped whole, not shortened; the longest accepted has
    // kFormatStringChars - 1 characters.
    if (text.size() >= kFormatStringChars) {
        LogHResultError(SRCLOC, HR_INSUFFICIENT_BUFFER);
        return buffer;
    }
    mirabu::WStrCopy(buffer, kFormatStringChars, text);
    return buffer;
}

// Writes a count with two decimals and a unit in steps of 1024; out must hold kByteCountChars
// characters. 1536 divides once, leaving 1 with remainder 512, and is written as "1.50K".
bool FormatByteCount(WCHAR* out, UINT64 bytes) {
    static constexpr const WCHAR* kUnits[] = {u"", u"K", u"M", u"G", u"T", u"P", u"E"};
    if (out == nullptr) {
        LOG_ERROR();
        return false;
    }
    UINT64 value = bytes;
    UINT64 remainder = 0;
    int unit = 0;
    while (value >= 1024 && unit < 6) {
        remainder = value % 1024;
        value /= 1024;
        ++unit;
    }
    // Just the last remainder is used; what earlier divisions left is under 1/1024 of the unit.
    // Rounding can still show a full step: 1048575 is 1023 with remainder 1023, written as
    // "1024.00K".
    const double shown = static_cast<double>(value) + static_cast<double>(remainder) / 1024.0;
    mirabu::FormatW(out, kByteCountChars, u"%.2f%s", shown, kUnits[unit]);
    return true;
}

// Reads exactly the expected count of decimal numbers separated by commas, with blanks and line
// breaks allowed around them. An empty text succeeds when none are expected, and values may then
// be null. On failure the numbers read so far remain in values.
bool ParseNumberList(const WCHAR* text, DWORD expected, DWORD* values) {
    if (text == nullptr || (values == nullptr && expected != 0)) {
        LOG_ERROR();
        return false;
    }
    DWORD count = 0;
    bool afterComma = false;
    const WCHAR* p = text;
    auto skipSpace = [&p]() {
        while (*p == u' ' || *p == u'\t' || *p == u'\r' || *p == u'\n') {
            ++p;
        }
    };
    skipSpace();
    while (*p != 0) {
        UINT64 number = 0;
        int digits = 0;
        while (*p >= u'0' && *p <= u'9') {
            // Ten digits are enough for 4294967295 and keep the sum far from overflowing 64 bits.
            // Leading zeros count as digits, so "00000000001" fails.
            if (++digits > 10) {
                return false;
            }
            number = number * 10 + static_cast<UINT64>(*p - u'0');
            ++p;
        }
        // The count is checked before the store below, so a list that is too long does not write
        // past values. No digits means a sign, a letter or a missing number, as in "1,,2".
        if (digits == 0 || number > 0xFFFFFFFFu || count >= expected) {
            return false;
        }
        values[count++] = static_cast<DWORD>(number);
        afterComma = false;
        skipSpace();
        if (*p == 0) {
            break;
        }
        if (*p != u',') {
            return false;
        }
        ++p;
        afterComma = true;
        skipSpace();
    }
    // A comma must be followed by a number, so "1,2," fails even when two are expected.
    return !afterComma && count == expected;
}
