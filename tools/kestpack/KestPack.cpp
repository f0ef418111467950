/*
 * Writes Kest archives, as one file or as a directory file with numbered part files, and collects
 * a folder's files as entries for them. The writers check and sort the names, build the file
 * images in memory with CRecord, and pass them to CArchiveFiles, which writes temporary files and
 * renames them at the end. Indexes hold file offsets, so sizes must be known before the bytes are
 * written, and the size constants must agree with what the record code appends. SPackFaults runs
 * through these steps to put chosen damage into an otherwise regular archive.
 */
#include "tools/kestpack/KestPack.h"

#include <algorithm>
#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/KestArcFormat.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Path.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"

using namespace kestarc;

namespace kestpack {
namespace {

// Appends little-endian fields to a buffer, running a CRC-16 over them.
class CRecord {
public:
    explicit CRecord(std::string* out) : m_Out(out) {}

    // The other field writers go through here, so what they append is also in the running CRC.
    // Bytes put straight into the string, such as the index tags, stay outside it.
    void Bytes(const void* data, size_t size) {
        m_Out->append(static_cast<const char*>(data), size);
        CalcCrc16(data, DWORD(size), &m_Crc);
    }
    void U16(WORD v) {
        BYTE b[2];
        le::Store16(b, v);
        Bytes(b, sizeof(b));
    }
    void U32(DWORD v) {
        BYTE b[4];
        le::Store32(b, v);
        Bytes(b, sizeof(b));
    }
    void U64(UINT64 v) {
        BYTE b[8];
        le::Store64(b, v);
        Bytes(b, sizeof(b));
    }
    // Closes the record: its CRC high byte first; a new record begins.
    void EndCrc(bool damage = false) {
        // Damage flips one bit in both stored bytes. The CRC itself is not fed into the next
        // record, which starts afresh.
        const WORD crc = damage ? WORD(m_Crc ^ 0x0101) : m_Crc;
        m_Out->push_back(char(crc >> 8));
        m_Out->push_back(char(crc & 0xFF));
        m_Crc = GetCrc16Init();
    }

private:
    std::string* m_Out;
    WORD m_Crc = GetCrc16Init();
};

// XOR with one fixed byte, so a second call gives the plain text back.
std::string Scramble(std::string text) {
    for (char& c : text) {
        c = char(BYTE(c) ^ kNameScramble);
    }
    return text;
}

// The code page 932 form of a name; false when it does not convert both ways.
bool NameBytes(const std::u16string& name, std::string* out) {
    *out = mirabu::Utf16ToCp932(name);
    return mirabu::Cp932ToUtf16(*out) == name;
}

// Two records with a CRC each: magic and version, then marker, kind and entry count. badHeaderCrc
// damages the first one. A replacement magic that is not 4 bytes long is ignored.
void WriteHeader(std::string* out, DWORD kind, DWORD count, const SPackFaults& faults) {
    CRecord r(out);
    if (faults.magic && faults.magic->size() == 4) {
        r.Bytes(faults.magic->data(), 4);
    } else {
        r.Bytes(kMagic, 4);
    }
    r.U32(faults.version);
    r.EndCrc(faults.badHeaderCrc);
    r.U16(kRecordMarker);
    r.U32(faults.flags.value_or(kind));
    r.U32(count);
    r.EndCrc();
}

// The 30-byte header must match kDataHeaderSize: tag 4, word 4, time 16, size 4, CRC 2. A faulty
// size is covered by the CRC, so the header still checks out. The data has no CRC.
void WriteDataBlock(std::string* out, const SPackEntry& e, int number, const SPackFaults& faults) {
    CRecord r(out);
    r.Bytes(kTagData, 4);
    r.U32(e.word);
    const SYSTEMTIME& t = e.timeStamp;
    for (const WORD w : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                         t.wMilliseconds}) {
        r.U16(w);
    }
    r.U32(number == faults.dataSizeEntry ? faults.dataSize : DWORD(e.data.size()));
    r.EndCrc();
    out->append(e.data);
}

// Names checked and converted; the name index order by the reader's comparison.
struct SNames {
    std::vector<std::string> bytes; // code page 932, plain
    std::vector<DWORD> sorted;      // entry numbers in name order
};

// A name the archive keeps and the game can ask for: no empty name, no control characters.
bool HasControlCharacter(const std::u16string& name) {
    for (const char16_t c : name) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

HRESULT Refuse(std::string* problem, const std::string& text) {
    if (problem != nullptr) {
        *problem = text;
    }
    return E_INVALIDARG;
}

// Fills names->bytes in entry order and names->sorted with entry numbers in name order. It appends
// to both, so *names must start empty, and after a failure it may be partly filled.
HRESULT CheckNames(const std::vector<SPackEntry>& entries, SNames* names, std::string* problem) {
    // The upper limit keeps entry numbers within the 16-bit address index of a name record.
    if (entries.empty() || entries.size() > 0xFFFF) {
        return Refuse(problem,
                      "an archive holds 1 to 65535 entries, not " + std::to_string(entries.size()));
    }
    for (const SPackEntry& e : entries) {
        const std::string shown = mirabu::Utf16ToUtf8(e.name);
        std::string bytes;
        if (e.name.empty() || HasControlCharacter(e.name)) {
            return Refuse(problem, "\"" + shown +
                                       "\": names may not be empty or hold control "
                                       "characters");
        }
        if (!NameBytes(e.name, &bytes)) {
            return Refuse(problem, "\"" + shown + "\": the name does not convert to code page 932");
        }
        if (bytes.size() > kMaxNameBytes) {
            return Refuse(problem, "\"" + shown + "\": the name is longer than " +
                                       std::to_string(kMaxNameBytes) + " bytes in code page 932");
        }
        if (e.data.size() > kMaxDataSize) {
            return Refuse(problem, "\"" + shown + "\": larger than an entry may be (" +
                                       std::to_string(kMaxDataSize) + " bytes)");
        }
        names->bytes.push_back(std::move(bytes));
    }
    for (DWORD i = 0; i < entries.size(); ++i) {
        names->sorted.push_back(i);
    }
    std::stable_sort(names->sorted.begin(), names->sorted.end(), [&](DWORD a, DWORD b) {
        return mirabu::CompareNamesNoCase(entries[a].name, entries[b].name) < 0;
    });
    // Names the reader cannot tell apart would make the search pick one at random.
    for (size_t i = 1; i < names->sorted.size(); ++i) {
        // Sorting has put names that compare equal next to each other, so looking at neighbours
        // finds every clash in one pass.
        const std::u16string& a = entries[names->sorted[i - 1]].name;
        const std::u16string& b = entries[names->sorted[i]].name;
        if (mirabu::CompareNamesNoCase(a, b) == 0) {
            return Refuse(problem, "\"" + mirabu::Utf16ToUtf8(a) + "\" and \"" +
                                       mirabu::Utf16ToUtf8(b) + "\" differ only in letter case");
        }
    }
    return S_OK;
}

HRESULT PrepareNames(const std::vector<SPackEntry>& entries, const SPackFaults& faults,
                     SNames* names) {
    if (const HRESULT hr = CheckNames(entries, names, nullptr); FAILED(hr)) {
        return hr;
    }
    // The entry order replaces the sorted one after the checks have passed. With entries already
    // in name order, this fault changes nothing.
    if (faults.unsortedNames) {
        for (DWORD i = 0; i < entries.size(); ++i) {
            names->sorted[i] = i;
        }
    }
    return S_OK;
}

// Name index, entry index and name records from the current end of `out`.
// part/addressIndex of each entry in entry order.
void WriteIndexes(std::string* out, const std::vector<SPackEntry>& entries, const SNames& names,
                  const std::vector<WORD>& parts, const std::vector<WORD>& addressIndexes,
                  const SPackFaults& faults) {
    const DWORD n = DWORD(entries.size());
    // Name records follow both indexes.
    std::vector<DWORD> nameRecord(n);
    // Works out where the name records will lie, as both indexes before them hold these offsets.
    // For two entries the indexes take 2 * (4 + 8 * 2) = 40 bytes; with a 5-byte first name, the
    // second record lies 10 + 5 + 2 = 17 bytes after the first.
    DWORD position = DWORD(out->size()) + 2 * (4 + kIndexRecordSize * n);
    for (DWORD i = 0; i < n; ++i) {
        nameRecord[i] = position;
        position += kNameRecordFixedSize + DWORD(names.bytes[i].size()) + 2;
    }
    out->append(reinterpret_cast<const char*>(kTagNameIndex), 4);
    CRecord r(out);
    // The name index goes through the entries in name order, the entry index below in entry order.
    // Both point at the same name records.
    for (const DWORD i : names.sorted) {
        r.U16(kRecordMarker);
        r.U32(nameRecord[i]);
        r.EndCrc();
    }
    out->append(reinterpret_cast<const char*>(kTagEntryIndex), 4);
    for (DWORD i = 0; i < n; ++i) {
        r.U16(kRecordMarker);
        r.U32(nameRecord[i]);
        r.EndCrc();
    }
    for (DWORD i = 0; i < n; ++i) {
        r.U16(kRecordMarker);
        r.U16(parts[i]);
        r.U16(addressIndexes[i]);
        // A faulty length is covered by the record's CRC, while the name behind it keeps its real
        // length.
        r.U16(int(i) == faults.nameLengthEntry ? faults.nameLength : WORD(names.bytes[i].size()));
        r.EndCrc();
        r.Bytes(Scramble(names.bytes[i]).data(), names.bytes[i].size());
        r.EndCrc();
    }
}

// Positions are file offsets in a single archive, but count from the start of the data in a part
// file. The caller picks the right kind.
void WriteAddressTable(std::string* out, const std::vector<UINT64>& positions) {
    out->append(reinterpret_cast<const char*>(kTagAddress), 4);
    CRecord r(out);
    for (const UINT64 p : positions) {
        r.U16(kRecordMarker);
        r.U64(p);
        r.EndCrc();
    }
}

// The files of one archive, each written to a temporary file beside it first; Commit renames
// them all over the old ones, so an archive is never left half written.
class CArchiveFiles {
public:
    CArchiveFiles() = default;
    CArchiveFiles(const CArchiveFiles&) = delete;
    CArchiveFiles& operator=(const CArchiveFiles&) = delete;
    // Deletes the temporary files that Commit has not renamed, so an early return by a writer
    // leaves none behind.
    ~CArchiveFiles() {
        for (const auto& [temporary, path] : m_Written) {
            DeleteFileW(temporary.c_str());
        }
    }

    // minimumSize grows the file (sparse) for a stated size that is a fault.
    HRESULT Write(const std::u16string& path, const std::string& bytes, UINT64 minimumSize) {
        const std::u16string temporary = path + u".tmp";
        const HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return HRESULT_FROM_WIN32(GetLastError());
        }
        // Noted as soon as the file exists, so that the destructor removes it even if the writing
        // below fails.
        m_Written.emplace_back(temporary, path);
        HRESULT hr = S_OK;
        for (size_t done = 0; done < bytes.size() && SUCCEEDED(hr);) {
            const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) {
                hr = HRESULT_FROM_WIN32(GetLastError());
            } else if (written != chunk) {
                hr = HRESULT_FROM_WIN32(ERROR_DISK_FULL); // a short write: no room left
            }
            done += chunk;
        }
        if (SUCCEEDED(hr) && minimumSize > bytes.size()) {
            LARGE_INTEGER end{};
            end.QuadPart = LONGLONG(minimumSize);
            if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
                hr = HRESULT_FROM_WIN32(GetLastError());
            }
        }
        // The data is flushed before Commit can rename the file, so the old archive is not
        // replaced by one still waiting in the cache.
        if (SUCCEEDED(hr) && !FlushFileBuffers(h)) {
            hr = HRESULT_FROM_WIN32(GetLastError());
        }
        if (!CloseHandle(h) && SUCCEEDED(hr)) {
            hr = HRESULT_FROM_WIN32(GetLastError());
        }
        return hr;
    }

    // Renames in the order of the Write calls and drops each pair when it is done. If one fails,
    // the files already renamed stay in place and the destructor deletes the other temporaries.
    HRESULT Commit() {
        while (!m_Written.empty()) {
            const auto& [temporary, path] = m_Written.front();
            if (!MoveFileExW(temporary.c_str(), path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                return HRESULT_FROM_WIN32(GetLastError());
            }
            m_Written.erase(m_Written.begin());
        }
        return S_OK;
    }

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_Written; // temporary, final path
};

// Where a stated data size (a fault) would end, for growing the file to it.
UINT64 StatedEnd(const std::string& file, size_t dataStart, const SPackFaults& faults) {
    // Added in 64 bits, as a stated size near 4 GiB would wrap in 32. Without extendToDataSize the
    // result is the file's own size, which makes Write leave it alone.
    return faults.extendToDataSize ? UINT64(dataStart) + faults.dataSize : file.size();
}

} // namespace

// File order is header, chunk, indexes with name records, address table, data blocks. The chunk
// holds the table's offset, so the indexes are built before it is written.
HRESULT WriteArchive(const std::u16string& path, const std::vector<SPackEntry>& entries,
                     const SPackFaults& faults) {
    SNames names;
    if (const HRESULT hr = PrepareNames(entries, faults, &names); FAILED(hr)) {
        return hr;
    }
    const DWORD n = DWORD(entries.size());
    std::string out;
    WriteHeader(&out, kKindSingle, n, faults);

    // Indexes and names are built at their final offsets (the leading bytes stand for the
    // header and the chunk, and are dropped); the address table follows them.
    std::string indexes(kDataFileChunkOffset + kSingleChunkSize, '\0');
    std::vector<WORD> parts(n, 0);
    std::vector<WORD> addressIndexes(n);
    for (DWORD i = 0; i < n; ++i) {
        addressIndexes[i] = WORD(i);
    }
    WriteIndexes(&indexes, entries, names, parts, addressIndexes, faults);
    const UINT64 table = indexes.size();

    CRecord chunk(&out);
    chunk.Bytes(kTagDataFileName, 4);
    chunk.U64(table);
    chunk.EndCrc();
    // Copies from the current end of out, which leaves off the leading zeros. Header and chunk
    // must therefore be exactly as long as that placeholder, or the stored offsets are wrong.
    out.append(indexes, out.size());

    // Data begins behind the table's 4-byte tag and its records of 12 bytes: with two entries, at
    // table + 28.
    UINT64 dataStart = table + 4 + UINT64(kAddressRecordSize) * n;
    std::vector<UINT64> positions;
    std::string blocks;
    size_t faultDataStart = 0;
    for (DWORD i = 0; i < n; ++i) {
        positions.push_back(dataStart + blocks.size());
        if (int(i) == faults.dataSizeEntry) {
            faultDataStart = size_t(dataStart + blocks.size() + kDataHeaderSize);
        }
        WriteDataBlock(&blocks, entries[i], int(i), faults);
    }
    WriteAddressTable(&out, positions);
    out += blocks;
    CArchiveFiles files;
    if (const HRESULT hr = files.Write(path, out, StatedEnd(out, faultDataStart, faults));
        FAILED(hr)) {
        return hr;
    }
    return files.Commit();
}

// Writes part files of up to entriesPerPart entries and a directory file that holds the names and
// says where each entry lies. Indexes are built straight in dir, so their offsets are right
// without a placeholder.
HRESULT WriteSplitArchive(const std::u16string& path, const std::vector<SPackEntry>& entries,
                          const SSplitLayout& layout, const SPackFaults& faults) {
    SNames names;
    if (const HRESULT hr = PrepareNames(entries, faults, &names); FAILED(hr)) {
        return hr;
    }
    std::string base;
    std::string ext;
    // These checks must come before the division by entriesPerPart below. The base name is tried
    // with a digit added, as the part names will have one. storedBaseName changes what the
    // directory file says, not the names of the part files.
    if (!NameBytes(faults.storedBaseName.value_or(layout.baseName), &base) ||
        !NameBytes(layout.extension, &ext) || base.size() > kMaxNameBytes ||
        ext.size() > kMaxNameBytes || layout.digits == 0 || layout.digits > kMaxDigits ||
        layout.entriesPerPart == 0 || !mirabu::IsConfinedRelativePath(layout.baseName + u"0") ||
        layout.baseName.find_first_of(u"/\\") != std::u16string::npos ||
        layout.extension.find_first_of(u"/\\") != std::u16string::npos) {
        return E_INVALIDARG;
    }
    const DWORD n = DWORD(entries.size());
    const DWORD partCount = (n + layout.entriesPerPart - 1) / layout.entriesPerPart;
    // Part numbers are stored in 16 bits, so the last one must fit.
    if (layout.firstPart + partCount - 1 > 0xFFFF) {
        return E_INVALIDARG;
    }
    std::vector<WORD> parts(n);
    std::vector<WORD> addressIndexes(n);
    for (DWORD i = 0; i < n; ++i) {
        // With firstPart 1 and two entries a part, entry 3 goes to part 1 + 3 / 2 = 2, at index 3
        // % 2 = 1.
        parts[i] = WORD(layout.firstPart + i / layout.entriesPerPart);
        addressIndexes[i] = WORD(i % layout.entriesPerPart);
    }

    std::string dir;
    WriteHeader(&dir, kKindDirectory, n, faults);
    CRecord chunk(&dir);
    chunk.Bytes(kTagDataFileName, 4);
    chunk.U16(WORD(base.size()));
    chunk.U16(WORD(ext.size()));
    chunk.U16(faults.storedDigits.value_or(WORD(layout.digits)));
    chunk.EndCrc();
    chunk.Bytes(Scramble(base).data(), base.size());
    chunk.Bytes(Scramble(ext).data(), ext.size());
    chunk.EndCrc();
    WriteIndexes(&dir, entries, names, parts, addressIndexes, faults);
    // The parts first: the directory file names them, so it is the last to be replaced.
    CArchiveFiles files;

    const std::u16string folder(mirabu::ParentPath(mirabu::NormalizeSeparators(path)));
    for (DWORD p = 0; p < partCount; ++p) {
        const DWORD first = p * layout.entriesPerPart;
        const DWORD count = std::min(layout.entriesPerPart, n - first);
        std::string part;
        // Part headers get the data size fault at most, so a wrong magic, version, flags or header
        // CRC shows up in the directory file alone.
        SPackFaults partFaults;
        partFaults.dataSizeEntry = faults.dataSizeEntry;
        partFaults.dataSize = faults.dataSize;
        WriteHeader(&part, kKindPart, count, partFaults);
        const UINT64 dataStart = PartDataStart(count);
        std::vector<UINT64> positions;
        std::string blocks;
        size_t faultDataStart = 0;
        for (DWORD i = first; i < first + count; ++i) {
            positions.push_back(blocks.size());
            if (int(i) == faults.dataSizeEntry) {
                faultDataStart = size_t(dataStart + blocks.size() + kDataHeaderSize);
            }
            WriteDataBlock(&blocks, entries[i], int(i), faults);
        }
        WriteAddressTable(&part, positions);
        part += blocks;

        std::u16string digits;
        DWORD v = layout.firstPart + p;
        // The do loop gives part 0 the digit "0". With three digits, 7 becomes "007", while 1234
        // keeps all four.
        do {
            digits.insert(digits.begin(), char16_t(u'0' + v % 10));
            v /= 10;
        } while (v != 0);
        if (digits.size() < layout.digits) {
            digits.insert(0, layout.digits - digits.size(), u'0');
        }
        std::u16string name = layout.baseName + digits;
        if (!layout.extension.empty()) {
            name += u"." + layout.extension;
        }
        const std::u16string partPath = folder.empty() ? name : mirabu::JoinPath(folder, name);
        // faultDataStart stays 0 in parts without the faulty entry, so the part that holds it is
        // the one that grows.
        const bool faulted = faults.extendToDataSize && faultDataStart != 0;
        if (const HRESULT hr =
                files.Write(partPath, part, faulted ? StatedEnd(part, faultDataStart, faults) : 0);
            FAILED(hr)) {
            return hr;
        }
    }
    if (const HRESULT hr = files.Write(path, dir, 0); FAILED(hr)) {
        return hr;
    }
    return files.Commit();
}

namespace {

// Goes down into subfolders, with prefix carrying the stored path so far: file a.txt in folder sub
// is stored as "sub\a.txt". The first failure ends the walk at every level.
HRESULT CollectInto(const std::u16string& folder, const std::u16string& prefix,
                    std::vector<SPackEntry>* out, SCollectReport* report) {
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(mirabu::JoinPath(folder, u"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return S_OK;
        }
        report->failedPath = folder;
        return HRESULT_FROM_WIN32(error);
    }
    HRESULT hr = S_OK;
    do {
        const std::u16string name(found.cFileName);
        if (name == u"." || name == u"..") {
            // In a do loop, continue goes to the condition at the bottom, so the next file is
            // fetched and hr is tested here as well.
            continue;
        }
        const std::u16string full = mirabu::JoinPath(folder, name);
        const std::u16string stored = prefix.empty() ? name : prefix + u"\\" + name;
        const DWORD attributes = found.dwFileAttributes;
        // Links are reported as skipped and not followed; one that points back up the tree would
        // make the recursion endless.
        if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
            report->skipped.push_back(full);
            continue;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            hr = CollectInto(full, stored, out, report);
            continue;
        }
        const UINT64 size = (UINT64(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        SPackEntry e;
        e.name = stored;
        if (size > kMaxDataSize || !mirabu::ReadWholeFile(full, &e.data, kMaxDataSize)) {
            report->failedPath = full;
            hr = HRESULT_FROM_WIN32(size > kMaxDataSize ? ERROR_FILE_TOO_LARGE : GetLastError());
            continue;
        }
        FILETIME local{};
        // The find data has UTC times; entries get the local time.
        FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
        FileTimeToSystemTime(&local, &e.timeStamp);
        out->push_back(std::move(e));
    } while (SUCCEEDED(hr) && FindNextFileW(find, &found));
    FindClose(find);
    return hr;
}

} // namespace

// Runs the same checks as the writers, with a message and without writing, so a caller can explain
// a refusal.
HRESULT CheckEntries(const std::vector<SPackEntry>& entries, std::string* problem) {
    SNames names;
    return CheckNames(entries, &names, problem);
}

// Sorts by the archive's name comparison, so the entry order does not hang on the order in which
// the file system lists files. After a failure *out holds what was collected so far, and
// report->failedPath names the place.
HRESULT CollectFolder(const std::u16string& folder, std::vector<SPackEntry>* out,
                      SCollectReport* report) {
    SCollectReport ignored;
    if (report == nullptr) {
        report = &ignored;
    }
    *report = SCollectReport();
    if (!mirabu::FolderExists(folder)) {
        report->failedPath = folder;
        return HR_PATH_NOT_FOUND;
    }
    out->clear();
    const HRESULT hr = CollectInto(folder, u"", out, report);
    std::stable_sort(out->begin(), out->end(), [](const SPackEntry& a, const SPackEntry& b) {
        return mirabu::CompareNamesNoCase(a.name, b.name) < 0;
    });
    return hr;
}

} // namespace kestpack
