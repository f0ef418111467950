// Writer of the packed archives the game reads (single files and split archives), with
// deliberate damage for tests. Names are sorted with the reader's own comparison.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace kestpack {

struct SPackEntry {
    std::u16string name; // stored name; sub-folders joined with `\`
    std::string data;
    DWORD word = 0;
    SYSTEMTIME timeStamp{};
};

// Damage applied while writing, for tests of the reader. Entry numbers are in entry order.
struct SPackFaults {
    std::optional<std::string> magic; // 4 bytes in place of "KEST"
    DWORD version = 2;
    bool badHeaderCrc = false;
    std::optional<DWORD> flags; // directory-record flags in place of the kind
    int nameLengthEntry = -1;   // this entry's name record states nameLength
    WORD nameLength = 0;
    int dataSizeEntry = -1; // this entry's data block states dataSize
    DWORD dataSize = 0;
    bool extendToDataSize = false; // grow the file (sparse) so that the stated size fits
    bool unsortedNames = false;    // name index in entry order
    std::optional<std::u16string> storedBaseName; // split: stored in place of the real base
    std::optional<WORD> storedDigits;             // split: stored in place of the real count
};

struct SSplitLayout {
    std::u16string baseName; // part file: base + number with `digits` digits + "." + extension
    std::u16string extension;
    DWORD digits = 3;
    DWORD entriesPerPart = 1;
    DWORD firstPart = 0;
};

// Whether the entries can be packed: 1 to 65535 of them, names that are not empty, hold no
// control characters, convert to code page 932 both ways in at most 260 bytes and differ in
// more than letter case, and data no larger than an entry may be. E_INVALIDARG with what is
// wrong in *problem (UTF-8) when not.
HRESULT CheckEntries(const std::vector<SPackEntry>& entries, std::string* problem = nullptr);

// The writers refuse what CheckEntries refuses. Each file is written to a temporary file beside
// it and renamed over the old one once every file of the archive is written, so a failed write
// (a full disk) leaves the old archive as it was.
// A single-file archive at path.
HRESULT WriteArchive(const std::u16string& path, const std::vector<SPackEntry>& entries,
                     const SPackFaults& faults = {});
// A directory file at path and its part files beside it.
HRESULT WriteSplitArchive(const std::u16string& path, const std::vector<SPackEntry>& entries,
                          const SSplitLayout& layout, const SPackFaults& faults = {});

struct SCollectReport {
    // Left out, as found under folder: symbolic links (never followed, so nothing outside folder
    // and no loop is read) and whatever is neither a regular file nor a folder (FIFOs, sockets,
    // devices), which would block or never end.
    std::vector<std::u16string> skipped;
    std::u16string failedPath; // the file a failure is about
};

// Every regular file under folder, named by its path relative to folder with `\` between
// components, ordered by name; time stamps from the files' last-write times. A file larger
// than an entry may be is refused by its size before it is read
// (HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)).
HRESULT CollectFolder(const std::u16string& folder, std::vector<SPackEntry>* out,
                      SCollectReport* report = nullptr);

} // namespace kestpack
