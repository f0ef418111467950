/*
 * Reads packed archives through plain Win32 file handles. An open checks the header and directory,
 * reads the chunk that says where the data lives, then finds an entry through one of two indexes,
 * each of whose records points to a name record. Single-file archives go on through an address
 * table to a data block in the same file, while split archives go to a numbered part file beside
 * the archive. The helpers share the handle's file position, so the order of seeks and reads
 * matters, and each checked record starts a fresh running CRC. Failures travel up as KESTARC codes
 * while the handle holders close whatever was opened.
 */
#include "lib/app/KestArc.h"

#include <cstring>
#include <string>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/KestArcFormat.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"

using namespace kestarc;

namespace {

// A failure found here: logged as "error".
#define KEST_FAIL(code)                                                                            \
    do {                                                                                           \
        LogPrintf(SRCLOC, LogLevelError, u"error");                                                \
        return (code);                                                                             \
    } while (0)

// A failure of an inner step: logged with its code and passed up.
#define KEST_CHECK(expr)                                                                           \
    do {                                                                                           \
        const DWORD xr_ = (expr);                                                                  \
        if (xr_ != KESTARC_OK) {                                                                   \
            LogPrintf(SRCLOC, LogLevelError, u"xr=%u", xr_);                                       \
            return xr_;                                                                            \
        }                                                                                          \
    } while (0)

// Closes the handle unless it was handed on.
class CHandleHolder {
public:
    CHandleHolder() = default;
    ~CHandleHolder() { Reset(); }
    // A copy would own the same handle and close it a second time, so copying is ruled out.
    CHandleHolder(const CHandleHolder&) = delete;
    CHandleHolder& operator=(const CHandleHolder&) = delete;

    HANDLE Get() const { return m_h; }
    // Closes the handle held so far before giving out the slot, so storing a new handle through
    // the pointer cannot leak the old one.
    HANDLE* Out() {
        Reset();
        return &m_h;
    }
    // Empties the holder without closing; from here on the receiver has to close the handle.
    HANDLE Release() {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }
    // Going back to INVALID_HANDLE_VALUE makes a second call do nothing, so an early Reset and the
    // destructor's Reset can both run.
    void Reset() {
        if (m_h != INVALID_HANDLE_VALUE) {
            CloseHandle(m_h);
            m_h = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

// One open file of the archive with its real size, which every stored size is checked against.
struct SFile {
    // A borrowed copy of the handle: the CHandleHolder filled by the same OpenFile call owns it,
    // so this value must not be used after that holder is reset.
    HANDLE h = INVALID_HANDLE_VALUE;
    UINT64 size = 0;
};

// Reads at the current position and carries the running CRC on over the bytes. The tag checks that
// stand outside any CRC pass null for crc.
DWORD ReadBytes(const SFile& f, void* buffer, DWORD size, WORD* crc) {
    if (!ReadFileCrc(f.h, buffer, size, crc)) {
        KEST_FAIL(KESTARC_READ_FAILED);
    }
    return KESTARC_OK;
}

// Windows lets a file pointer be set past the end of the file without an error, so success here
// says nothing about bounds; positions taken from the archive go through Fits first.
DWORD SeekTo(const SFile& f, UINT64 position) {
    LARGE_INTEGER li{};
    li.QuadPart = LONGLONG(position);
    if (!SetFilePointerEx(f.h, li, nullptr, FILE_BEGIN)) {
        KEST_FAIL(KESTARC_SEEK_FAILED);
    }
    return KESTARC_OK;
}

// Reads the record's two stored CRC bytes through the running CRC, which must come to 0.
DWORD CheckCrc(const SFile& f, WORD* crc) {
    BYTE stored[2];
    KEST_CHECK(ReadBytes(f, stored, 2, crc));
    if (*crc != 0) {
        KEST_FAIL(KESTARC_CRC_FAILED);
    }
    return KESTARC_OK;
}

// `[room]` bytes from `position` must lie inside the file.
bool Fits(const SFile& f, UINT64 position, UINT64 room) {
    // Subtracting after the first test avoids an overflow that position + room could have. With
    // size 100 and position 90, a room of 20 fails because only 10 bytes are left; position 101
    // stops at the first test, before the unsigned subtraction could wrap.
    return position <= f.size && room <= f.size - position;
}

// Keeps the common causes of a failed open apart so that KestArcResultToHResult can report each
// with its own HRESULT; any other Windows error becomes KESTARC_OPEN_FAILED.
DWORD OpenCode(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return KESTARC_ACCESS_DENIED;
        case ERROR_SHARING_VIOLATION:
            return KESTARC_SHARING_VIOLATION;
        case ERROR_FILE_NOT_FOUND:
            return KESTARC_FILE_NOT_FOUND;
        case ERROR_PATH_NOT_FOUND:
            return KESTARC_PATH_NOT_FOUND;
        default:
            return KESTARC_OPEN_FAILED;
    }
}

// Opens for reading and records the size once. The holder takes the handle before the size is
// queried, so a failed query still gets it closed by the caller's holder.
DWORD OpenFile(const WCHAR* path, CHandleHolder* holder, SFile* f) {
    // The entry's info records the path whole: a longer one is refused as Windows refuses it,
    // never cut.
    if (mirabu::WStrLen(path) >= KEST_NAME_CHARS) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x, file=\"%s\"",
                  HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), path);
        return KESTARC_PATH_NOT_FOUND;
    }
    // Sharing is for reading only: the open fails with a sharing violation while another handle
    // has write access, and no one can open the file for writing while this handle lives.
    const HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The error is taken before logging, since calls made by the logger could replace the
        // thread's last error.
        const DWORD error = GetLastError();
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x, file=\"%s\"",
                  HRESULT_FROM_WIN32(error), path);
        return OpenCode(error);
    }
    *holder->Out() = h;
    f->h = h;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
        KEST_FAIL(KESTARC_READ_FAILED);
    }
    f->size = UINT64(size.QuadPart);
    return KESTARC_OK;
}

// The header at offset 0 and the directory record behind it.
DWORD ReadHeaderAndDirectory(const SFile& f, DWORD* kind, DWORD* count) {
    WORD crc = GetCrc16Init();
    BYTE magic[4];
    BYTE word[4];
    KEST_CHECK(ReadBytes(f, magic, 4, &crc));
    KEST_CHECK(ReadBytes(f, word, 4, &crc));
    // The magic is compared before the CRC, so a file of another format is reported as
    // KESTARC_WRONG_KIND and not as a damaged archive. The version is judged only after the CRC
    // has confirmed its bytes.
    if (std::memcmp(magic, kMagic, 4) != 0) {
        KEST_FAIL(KESTARC_WRONG_KIND);
    }
    KEST_CHECK(CheckCrc(f, &crc));
    if (le::Load32(word) != kVersion) {
        KEST_FAIL(KESTARC_BAD_VERSION);
    }

    // The directory is a record with its own CRC: a 2-byte marker, a 4-byte kind word of which
    // only the masked bits count, and a 4-byte entry count. With the 10 bytes of header before it
    // and its 2 CRC bytes, the position ends at 10 + 12 = 22, where ReadDataFileChunk carries on
    // without a seek.
    crc = GetCrc16Init();
    BYTE record[10];
    KEST_CHECK(ReadBytes(f, record, 2, &crc));
    if (le::Load16(record) != kRecordMarker) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(ReadBytes(f, record + 2, 8, &crc));
    *kind = le::Load32(record + 2) & kKindMask;
    *count = le::Load32(record + 6);
    // An archive without entries counts as invalid, so later code can rely on a count of at least
    // 1.
    if (*count == 0) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(CheckCrc(f, &crc));
    return KESTARC_OK;
}

// A name stored scrambled in code page 932, as a wide string of at most 260 characters.
std::u16string UnscrambleName(const BYTE* bytes, DWORD length) {
    // The buffer is filled without a bounds check; callers must have held length to kMaxNameBytes.
    char narrow[kMaxNameBytes];
    for (DWORD i = 0; i < length; ++i) {
        narrow[i] = char(bytes[i] ^ kNameScramble);
    }
    WCHAR wide[KEST_NAME_CHARS] = {};
    // MultiByteToWideChar treats a length of 0 as an error, so an empty name skips the call. A
    // conversion that fails returns 0 as well and also yields an empty string.
    const int n = length == 0 ? 0
                              : MultiByteToWideChar(CP_932, 0, narrow, int(length), wide,
                                                    int(KEST_NAME_CHARS - 1));
    return std::u16string(wide, n > 0 ? size_t(n) : 0);
}

// Part-file naming comes from the archive: only one plain file-name component is accepted.
bool IsPlainNamePart(const std::u16string& s) {
    // Two dots in a row are refused anywhere, even inside a name such as "a..b", while single dots
    // pass. An empty string passes too, which the extension needs, since PartFilePath handles
    // archives without one.
    if (s.find(u"..") != std::u16string::npos) {
        return false;
    }
    for (const WCHAR c : s) {
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':') {
            return false;
        }
    }
    return true;
}

// What the front of an archive says about finding its entries. Which fields are filled depends on
// kind: addressTable for single files, baseName, extension and digits for split ones. The count is
// trusted as a search bound only after OpenArchive has compared it with the file size.
struct SArchive {
    SFile file;
    DWORD kind = 0;
    DWORD count = 0;
    UINT64 addressTable = 0; // single files
    std::u16string baseName; // split archives
    std::u16string extension;
    DWORD digits = 0;
    UINT64 nameIndex = 0; // the "NDIX" tag
};

// The data-file chunk at offset 22; leaves the position at the name index.
DWORD ReadDataFileChunk(SArchive* a) {
    const SFile& f = a->file;
    // A part file has no data-file chunk; its address table starts right here, and nothing is
    // read.
    if (a->kind == kKindPart) {
        a->addressTable = kPartTableOffset;
        a->nameIndex = kPartTableOffset;
        return KESTARC_OK;
    }
    if (a->kind != kKindSingle && a->kind != kKindDirectory) {
        KEST_FAIL(KESTARC_INVALID);
    }
    WORD crc = GetCrc16Init();
    BYTE tag[4];
    KEST_CHECK(ReadBytes(f, tag, 4, &crc));
    if (std::memcmp(tag, kTagDataFileName, 4) != 0) {
        KEST_FAIL(KESTARC_INVALID);
    }
    if (a->kind == kKindSingle) {
        BYTE offset[8];
        KEST_CHECK(ReadBytes(f, offset, 8, &crc));
        // File positions are signed in Windows, so an offset with the top bit set is refused
        // before it is used.
        const LONGLONG table = LONGLONG(le::Load64(offset));
        if (table < 0) {
            KEST_FAIL(KESTARC_INVALID);
        }
        KEST_CHECK(CheckCrc(f, &crc));
        // Only the table's 4-byte tag is checked for room here; ReadAddressRecord checks the place
        // of each record it reads.
        if (!Fits(f, UINT64(table), 4)) {
            KEST_FAIL(KESTARC_INVALID);
        }
        a->addressTable = UINT64(table);
        a->nameIndex = kDataFileChunkOffset + kSingleChunkSize;
        return KESTARC_OK;
    }

    BYTE lengths[6];
    KEST_CHECK(ReadBytes(f, lengths, 6, &crc));
    const DWORD baseLength = le::Load16(lengths);
    const DWORD extLength = le::Load16(lengths + 2);
    const DWORD digits = le::Load16(lengths + 4);
    // The lengths must be bounded before the names are read, because names holds exactly two parts
    // of kMaxNameBytes. Zero digits is refused, as part files are told apart by their number.
    if (baseLength > kMaxNameBytes || extLength > kMaxNameBytes || digits > kMaxDigits ||
        digits == 0) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(CheckCrc(f, &crc));
    BYTE names[2 * kMaxNameBytes];
    crc = GetCrc16Init();
    KEST_CHECK(ReadBytes(f, names, baseLength + extLength, &crc));
    KEST_CHECK(CheckCrc(f, &crc));
    a->baseName = UnscrambleName(names, baseLength);
    a->extension = UnscrambleName(names + baseLength, extLength);
    if (!IsPlainNamePart(a->baseName) || !IsPlainNamePart(a->extension)) {
        KEST_FAIL(KESTARC_INVALID);
    }
    a->digits = digits;
    // The name index follows the fixed part, both names and the 2 CRC bytes of the names. A base
    // of 5 bytes and an extension of 3 put it 10 bytes behind the fixed part.
    a->nameIndex = kDataFileChunkOffset + kSplitChunkFixedSize + baseLength + extLength + 2;
    return KESTARC_OK;
}

// Opens the archive file and reads everything in front of the name index.
DWORD OpenArchive(const WCHAR* path, CHandleHolder* holder, SArchive* a) {
    const DWORD open = OpenFile(path, holder, &a->file);
    if (open != KESTARC_OK) {
        return open; // logged with the file-open text
    }
    KEST_CHECK(ReadHeaderAndDirectory(a->file, &a->kind, &a->count));
    KEST_CHECK(ReadDataFileChunk(a));
    // Both indexes must be there in full before the count bounds any search.
    if (!Fits(a->file, a->nameIndex, 8 + 2 * UINT64(kIndexRecordSize) * a->count)) {
        KEST_FAIL(KESTARC_INVALID);
    }
    return KESTARC_OK;
}

// Serves both indexes, whose records have the same form: marker, 4-byte position of a name record,
// CRC. The record itself needs no Fits because OpenArchive has checked both indexes whole; the
// position it yields is checked by ReadNameRecord.
DWORD ReadIndexRecord(const SFile& f, UINT64 position, DWORD* nameRecord) {
    KEST_CHECK(SeekTo(f, position));
    WORD crc = GetCrc16Init();
    BYTE record[6];
    KEST_CHECK(ReadBytes(f, record, 6, &crc));
    if (le::Load16(record) != kRecordMarker) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(CheckCrc(f, &crc));
    *nameRecord = le::Load32(record + 2);
    return KESTARC_OK;
}

// One entry as its name record describes it. nameRecord also serves as the entry's identity, since
// both indexes point to the same name record. For split archives dataPosition stays 0 and
// OpenPartData looks the address up in the part file.
struct SEntry {
    DWORD nameRecord = 0;
    DWORD part = 0;
    DWORD addressIndex = 0;
    std::u16string name;
    UINT64 dataPosition = 0; // single files: read with the name
};

// The fixed part holds marker, part number, address index and name length in 2 bytes each, and has
// its own CRC; the name follows with another. The entry is filled only after both have passed.
DWORD ReadNameRecord(const SFile& f, DWORD position, SEntry* e) {
    if (!Fits(f, position, kNameRecordFixedSize)) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(SeekTo(f, position));
    WORD crc = GetCrc16Init();
    BYTE record[8];
    KEST_CHECK(ReadBytes(f, record, 8, &crc));
    if (le::Load16(record) != kRecordMarker) {
        KEST_FAIL(KESTARC_INVALID);
    }
    const DWORD length = le::Load16(record + 6);
    if (length > kMaxNameBytes) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(CheckCrc(f, &crc));
    BYTE name[kMaxNameBytes];
    crc = GetCrc16Init();
    KEST_CHECK(ReadBytes(f, name, length, &crc));
    KEST_CHECK(CheckCrc(f, &crc));
    e->nameRecord = position;
    e->part = le::Load16(record + 2);
    e->addressIndex = le::Load16(record + 4);
    e->name = UnscrambleName(name, length);
    return KESTARC_OK;
}

// Address record `index` of the table at `table` (its "CADR" tag first).
DWORD ReadAddressRecord(const SFile& f, UINT64 table, DWORD index, UINT64* dataPosition) {
    KEST_CHECK(SeekTo(f, table));
    BYTE tag[4];
    KEST_CHECK(ReadBytes(f, tag, 4, nullptr));
    if (std::memcmp(tag, kTagAddress, 4) != 0) {
        KEST_FAIL(KESTARC_INVALID);
    }
    // Records have a fixed size and start behind the 4-byte tag, so index 0 lies at table + 4. The
    // index comes from a name record, hence the check against the file size before the seek.
    const UINT64 position = table + 4 + UINT64(kAddressRecordSize) * index;
    if (!Fits(f, position, kAddressRecordSize)) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(SeekTo(f, position));
    WORD crc = GetCrc16Init();
    BYTE record[10];
    KEST_CHECK(ReadBytes(f, record, 10, &crc));
    if (le::Load16(record) != kRecordMarker) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(CheckCrc(f, &crc));
    *dataPosition = le::Load64(record + 2);
    return KESTARC_OK;
}

// The index record at `position`, its name record and, for single files, its address record.
DWORD ReadEntry(const SArchive& a, UINT64 position, SEntry* e) {
    DWORD nameRecord = 0;
    KEST_CHECK(ReadIndexRecord(a.file, position, &nameRecord));
    KEST_CHECK(ReadNameRecord(a.file, nameRecord, e));
    if (a.kind == kKindSingle) {
        KEST_CHECK(ReadAddressRecord(a.file, a.addressTable, e->addressIndex, &e->dataPosition));
    }
    return KESTARC_OK;
}

// Binary search over the name index, reading the whole entry at each probe, so e is overwritten
// each time and holds the match only on KESTARC_OK. An absent name is returned without logging,
// because for KestArcHasEntry it is an ordinary answer.
DWORD FindName(const SArchive& a, const WCHAR* wanted, SEntry* e) {
    KEST_CHECK(SeekTo(a.file, a.nameIndex));
    BYTE tag[4];
    WORD crc = GetCrc16Init();
    KEST_CHECK(ReadBytes(a.file, tag, 4, &crc));
    if (std::memcmp(tag, kTagNameIndex, 4) != 0) {
        KEST_FAIL(KESTARC_INVALID);
    }
    const UINT64 first = a.nameIndex + 4;
    LONGLONG low = 0;
    // The bounds are signed because high can fall to -1: with one entry and a wanted name sorting
    // before it, middle is 0, high becomes -1 and the loop ends. An unsigned bound would wrap and
    // keep going.
    LONGLONG high = LONGLONG(a.count) - 1;
    while (low <= high) {
        const LONGLONG middle = (low + high) / 2;
        KEST_CHECK(ReadEntry(a, first + UINT64(kIndexRecordSize) * UINT64(middle), e));
        // The stored order has to agree with this case-insensitive comparison under the system
        // locale, or the search turns the wrong way and misses names that are present. A return of
        // 0 means the comparison itself failed, not that the names are equal.
        const int order = CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, wanted, -1,
                                         e->name.c_str(), int(e->name.size()));
        if (order == 0) {
            KEST_FAIL(KESTARC_COMPARE_FAILED);
        }
        if (order == CSTR_LESS_THAN) {
            high = middle - 1;
        } else if (order == CSTR_GREATER_THAN) {
            low = middle + 1;
        } else {
            return KESTARC_OK;
        }
    }
    return KESTARC_NOT_FOUND;
}

// Skips the name index's tag and records and then the entry index's own tag. With a count of 3,
// number 1 lies 4 + 3 records + 4 + 1 record past nameIndex. The caller must keep number below
// count.
UINT64 EntryIndexRecord(const SArchive& a, DWORD number) {
    return a.nameIndex + 4 + UINT64(kIndexRecordSize) * a.count + 4 +
           UINT64(kIndexRecordSize) * number;
}

DWORD CheckEntryIndexTag(const SArchive& a) {
    KEST_CHECK(SeekTo(a.file, a.nameIndex + 4 + UINT64(kIndexRecordSize) * a.count));
    BYTE tag[4];
    KEST_CHECK(ReadBytes(a.file, tag, 4, nullptr));
    if (std::memcmp(tag, kTagEntryIndex, 4) != 0) {
        KEST_FAIL(KESTARC_INVALID);
    }
    return KESTARC_OK;
}

DWORD FindNumber(const SArchive& a, DWORD number, SEntry* e) {
    // Numbers start at 0, so a count of 3 allows 0 to 2; a larger one would read behind the entry
    // index.
    if (number >= a.count) {
        KEST_FAIL(KESTARC_BAD_NUMBER);
    }
    KEST_CHECK(CheckEntryIndexTag(a));
    KEST_CHECK(ReadEntry(a, EntryIndexRecord(a, number), e));
    return KESTARC_OK;
}

// The entry order's number of an entry found by name; KEST_NO_NUMBER when none matches.
DWORD NumberOf(const SArchive& a, const SEntry& e, DWORD* number) {
    *number = KEST_NO_NUMBER;
    KEST_CHECK(CheckEntryIndexTag(a));
    // The entry index is not sorted by name record, so this walks it from the start, with a seek
    // and reads for each step. That cost is why OpenBody asks for the number only when it is
    // wanted.
    for (DWORD n = 0; n < a.count; ++n) {
        DWORD nameRecord = 0;
        KEST_CHECK(ReadIndexRecord(a.file, EntryIndexRecord(a, n), &nameRecord));
        if (nameRecord == e.nameRecord) {
            *number = n;
            break;
        }
    }
    return KESTARC_OK;
}

// The data block header at `position`; leaves the file at the first data byte.
DWORD ReadDataBlock(const SFile& f, UINT64 position, KestArcEntryInfo* out) {
    if (!Fits(f, position, kDataHeaderSize)) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(SeekTo(f, position));
    WORD crc = GetCrc16Init();
    BYTE header[28];
    KEST_CHECK(ReadBytes(f, header, 4, &crc));
    if (std::memcmp(header, kTagData, 4) != 0) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(ReadBytes(f, header + 4, 4, &crc));
    // The eight 16-bit time fields at offsets 8 to 23 go through the CRC in file order. Tag and
    // word come before them and the 4-byte data size after them, at offset 24.
    for (int i = 0; i < 8; ++i) {
        KEST_CHECK(ReadBytes(f, header + 8 + 2 * i, 2, &crc));
    }
    KEST_CHECK(ReadBytes(f, header + 24, 4, &crc));
    const DWORD size = le::Load32(header + 24);
    if (size > kMaxDataSize) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(CheckCrc(f, &crc));
    // The caller will read `size` bytes from here: they must be in the file.
    if (!Fits(f, position + kDataHeaderSize, size)) {
        KEST_FAIL(KESTARC_INVALID);
    }
    // Nothing is written to out before every check has passed. The CRC bytes were the last thing
    // read, so the position is now dataOffset; any read added after this point would shift the
    // handle the caller receives.
    out->dataOffset = position + kDataHeaderSize;
    out->dataSize = size;
    out->word = le::Load32(header + 4);
    // The pointers follow the stored field order, with the day of the week ahead of the day of the
    // month. The values are copied without a range check.
    WORD* stamp[8] = {&out->timeStamp.wYear,      &out->timeStamp.wMonth,
                      &out->timeStamp.wDayOfWeek, &out->timeStamp.wDay,
                      &out->timeStamp.wHour,      &out->timeStamp.wMinute,
                      &out->timeStamp.wSecond,    &out->timeStamp.wMilliseconds};
    for (int i = 0; i < 8; ++i) {
        *stamp[i] = le::Load16(header + 8 + 2 * i);
    }
    return KESTARC_OK;
}

// Part files sit in the archive's own directory; an archive path without a slash gives a path
// relative to the current directory. Base "data", 3 digits, part 7 and extension "bin" give
// "data007.bin", and a number with more digits than the width is written in full.
std::u16string PartFilePath(const WCHAR* archivePath, const SArchive& a, DWORD part) {
    const std::u16string_view path(archivePath);
    const size_t slash = path.find_last_of(u"\\/");
    std::u16string result(slash == std::u16string_view::npos ? std::u16string_view()
                                                             : path.substr(0, slash + 1));
    // Holds two names of up to 260 characters, the dot, the terminator and 16 characters for the
    // number: 520 + 2 + 16 = 538.
    WCHAR name[2 * KEST_NAME_CHARS + 16];
    if (a.extension.empty()) {
        mirabu::FormatW(name, std::size(name), u"%s%0*u", a.baseName.c_str(), int(a.digits), part);
    } else {
        mirabu::FormatW(name, std::size(name), u"%s%0*u.%s", a.baseName.c_str(), int(a.digits),
                        part, a.extension.c_str());
    }
    result += name;
    return result;
}

// Opens the entry's part file and positions it at the entry's data.
DWORD OpenPartData(const WCHAR* archivePath, const SArchive& a, const SEntry& e,
                   CHandleHolder* holder, KestArcEntryInfo* out) {
    const std::u16string path = PartFilePath(archivePath, a, e.part);
    SFile part;
    const DWORD open = OpenFile(path.c_str(), holder, &part);
    if (open != KESTARC_OK) {
        return open;
    }
    DWORD kind = 0;
    DWORD count = 0;
    KEST_CHECK(ReadHeaderAndDirectory(part, &kind, &count));
    // A complete archive found under a part file's name is reported as the wrong kind; a kind that
    // is none of the three counts as invalid.
    if (kind == kKindSingle || kind == kKindDirectory) {
        KEST_FAIL(KESTARC_WRONG_KIND);
    }
    if (kind != kKindPart || e.addressIndex >= count) {
        KEST_FAIL(KESTARC_INVALID);
    }
    UINT64 dataPosition = 0;
    KEST_CHECK(ReadAddressRecord(part, kPartTableOffset, e.addressIndex, &dataPosition));
    const UINT64 dataStart = PartDataStart(count);
    // In a part file the address counts from the start of the data area, not from the start of the
    // file. With a size of 1000 and data from 200, an address of 900 is refused because only 800
    // bytes follow, and passing this check also means the sum below cannot overflow.
    if (dataPosition > part.size || !Fits(part, dataStart, dataPosition)) {
        KEST_FAIL(KESTARC_INVALID);
    }
    KEST_CHECK(ReadDataBlock(part, dataStart + dataPosition, out));
    mirabu::WStrCopy(out->path, KEST_NAME_CHARS, path);
    return KESTARC_OK;
}

// Works on locals and writes out, entryCount and info only at the very end, so a failed call
// leaves the caller's variables as they were. Both handles sit in holders, which close them on
// each early return.
DWORD OpenBody(HANDLE* out, const WCHAR* archivePath, const WCHAR* entryName, DWORD entryNumber,
               bool byName, DWORD* entryCount, KestArcEntryInfo* info, bool findNumber) {
    if (out == nullptr || archivePath == nullptr || (byName && entryName == nullptr)) {
        KEST_FAIL(KESTARC_NULL_ARGUMENT);
    }
    CHandleHolder archive;
    SArchive a;
    {
        const DWORD open = OpenArchive(archivePath, &archive, &a);
        if (open != KESTARC_OK) {
            return open;
        }
    }
    // A part file has addresses and data but no name or entry index, so it cannot be opened as an
    // archive.
    if (a.kind == kKindPart) {
        KEST_FAIL(KESTARC_WRONG_KIND);
    }
    SEntry e;
    DWORD number = KEST_NO_NUMBER;
    if (byName) {
        const DWORD found = FindName(a, entryName, &e);
        // FindName does not log an absent name, but for an open it is a failure, so it is logged
        // here.
        if (found == KESTARC_NOT_FOUND) {
            KEST_FAIL(KESTARC_NOT_FOUND);
        }
        KEST_CHECK(found);
        if (findNumber && info != nullptr) {
            KEST_CHECK(NumberOf(a, e, &number));
        }
    } else {
        KEST_CHECK(FindNumber(a, entryNumber, &e));
        number = entryNumber;
    }

    KestArcEntryInfo entry{};
    CHandleHolder data;
    if (a.kind == kKindSingle) {
        // The data lies in the archive itself, so its handle is positioned here and then passed to
        // data instead of opening the file again. The caller gets a handle to the whole archive
        // and must stop after dataSize bytes to stay inside the entry.
        KEST_CHECK(ReadDataBlock(a.file, e.dataPosition, &entry));
        mirabu::WStrCopy(entry.path, KEST_NAME_CHARS, archivePath);
        *data.Out() = archive.Release();
    } else {
        // The archive file has told all it can, so it is closed before the part file is opened.
        // From here on only the strings and numbers in a may be used, not a.file.
        archive.Reset();
        KEST_CHECK(OpenPartData(archivePath, a, e, &data, &entry));
    }
    entry.entryNumber = number;
    mirabu::WStrCopy(entry.name, KEST_NAME_CHARS, e.name);

    if (entryCount != nullptr) {
        *entryCount = a.count;
    }
    if (info != nullptr) {
        *info = entry;
    }
    *out = data.Release();
    return KESTARC_OK;
}

} // namespace

DWORD KestArcOpen(HANDLE* out, const WCHAR* archivePath, const WCHAR* entryName, DWORD entryNumber,
                  bool byName, DWORD* entryCount, KestArcEntryInfo* info, bool findNumber) {
    return OpenBody(out, archivePath, entryName, entryNumber, byName, entryCount, info, findNumber);
}

DWORD KestArcOpenEntryEx(HANDLE* out, const WCHAR* archivePath, const WCHAR* entryName,
                         DWORD* entryCount, KestArcEntryInfo* info, bool findNumber) {
    const DWORD xr =
        KestArcOpen(out, archivePath, entryName, 0, true, entryCount, info, findNumber);
    if (xr != KESTARC_OK) {
        LogPrintf(SRCLOC, LogLevelError, u"xr=%u", xr);
    }
    return xr;
}

// The number is known from the caller, so findNumber is passed as false and info still receives
// it.
DWORD KestArcOpenEntry(HANDLE* out, const WCHAR* archivePath, DWORD entryNumber, DWORD* entryCount,
                       KestArcEntryInfo* info) {
    const DWORD xr =
        KestArcOpen(out, archivePath, nullptr, entryNumber, false, entryCount, info, false);
    if (xr != KESTARC_OK) {
        LogPrintf(SRCLOC, LogLevelError, u"xr=%u", xr);
    }
    return xr;
}

// Searches the index without opening the entry's data, so a present name does not mean that its
// data block or part file can be read.
DWORD KestArcHasEntry(const WCHAR* archivePath, const WCHAR* entryName) {
    if (archivePath == nullptr || entryName == nullptr) {
        KEST_FAIL(KESTARC_NULL_ARGUMENT);
    }
    CHandleHolder archive;
    SArchive a;
    DWORD xr = OpenArchive(archivePath, &archive, &a);
    if (xr == KESTARC_OK) {
        SEntry e;
        xr = FindName(a, entryName, &e);
    }
    archive.Reset();
    // Both presence and absence are proper answers, so only other codes are logged.
    if (xr != KESTARC_OK && xr != KESTARC_NOT_FOUND) {
        LogPrintf(SRCLOC, LogLevelError, u"xr=%u", xr);
    }
    return xr;
}

// The table is indexed by the code, and codes without a constant map to E_FAIL. Several causes
// fall together: wrong kind (10), CRC failure (11), not found (12) and bad version (18) all become
// HR_RECORD_CHECK, so callers that must tell them apart need the code itself.
HRESULT KestArcResultToHResult(DWORD code) {
    static constexpr HRESULT kTable[24] = {
        S_OK,                 // 0
        E_FAIL,               // 1
        HR_CANCELLED,         // 2
        E_FAIL,               // 3
        HR_READ_FAULT,        // 4
        HR_WRITE_FAULT,       // 5
        HR_OPEN_FAILED,       // 6
        E_OUTOFMEMORY,        // 7
        E_INVALIDARG,         // 8
        E_FAIL,               // 9
        HR_RECORD_CHECK,      // 10
        HR_RECORD_CHECK,      // 11
        HR_RECORD_CHECK,      // 12
        E_FAIL,               // 13
        E_FAIL,               // 14
        E_FAIL,               // 15
        HR_SEEK,              // 16
        E_FAIL,               // 17
        HR_RECORD_CHECK,      // 18
        HR_INVALID_DATA,      // 19
        E_ACCESSDENIED,       // 20
        HR_SHARING_VIOLATION, // 21
        HR_FILE_NOT_FOUND,    // 22
        HR_PATH_NOT_FOUND,    // 23
    };
    // A new result code above 23 needs its own row and a larger bound here as well as in the array
    // size; until then it reports E_FAIL.
    return code < 24 ? kTable[code] : E_FAIL;
}
