/*
 * Reads pictures, alpha pictures and texts out of a KAV container that may start anywhere inside a
 * larger file. Open or OpenFile checks the header and derives the key for the picture table;
 * SetKey supplies a second key, which unscrambles record headers and payloads and must be set
 * before a picture is looked into. Requests for a picture go through WalkDataSet, which notes
 * where its chunks lie, and then seek to the chunk they want. Decoding feeds the JPEG or PNG codec
 * through SourceRead and its read-ahead buffer. File pointer, stream position, buffer and codecs
 * are shared by the whole object without a lock, so calls must not overlap.
 */
#include "lib/user/kav/KavLoader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "lib/app/CRC.h"
#include "lib/app/Logger.h"
#include "lib/user/kav/KavFormat.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/Sync.h"
#include "platform/base/WinError.h"

// These are macros so that SRCLOC is expanded where the message is logged, not inside a helper.
#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")
#define LOG_GR(code) LogPrintf(SRCLOC, LogLevelError, u"gr=%u", DWORD(code))
#define LOG_CANCEL() LogPrintf(SRCLOC, LogLevelCancel, u"cancel")

namespace {

constexpr DWORD kAheadSize = 64 * 1024;
// Order numbers start at 0, so 0 cannot mean "no such chunk"; this value does.
constexpr DWORD kAbsent = 0xFFFFFFFFu;

// Each byte is widened before its shift, so the top byte does not land in the sign bit of an int.
// Bytes 78 56 34 12 give 0x12345678.
DWORD ReadLe32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// An error of the loader's own checks, logged where it is found.
DWORD Fail(const SSrcLocation* at, DWORD code) {
    LogPrintf(at, LogLevelError, u"error");
    return code;
}
// The macro hands over the location of the failing check; a plain call to Fail would need it
// spelled out each time.
#define FAIL(code) Fail(SRCLOC, code)

// A null callback means the caller does not want to cancel. The cancel is logged here, so callers
// just return GR_CANCELLED.
bool Cancelled(ImageCancelProc cancel, void* context) {
    if (cancel != nullptr && cancel(context) != 0) {
        LOG_CANCEL();
        return true;
    }
    return false;
}

} // namespace

// Converts code page 932 text to wide characters and returns how many were written. The buffer
// must hold 1,025 of them: all are zeroed first, and since at most 1,024 are converted the result
// stays terminated, even though MultiByteToWideChar adds no terminator when given an explicit byte
// count.
int Cp932ToWide1024(WCHAR* out, const char* text, INT32 length) {
    std::memset(out, 0, 1025 * sizeof(WCHAR));
    if (text == nullptr || length <= 0) {
        return 0;
    }
    // The bytes of the first 1,024 characters: a longer text is cut, not refused.
    INT32 bytes = 0;
    // A lead byte takes its trail byte with it, so the cut cannot split a pair. Bytes 41 82 A0
    // count as two characters and three bytes. A lead byte that ends the text has no partner and
    // counts as one byte, which keeps the sum within length.
    for (int chars = 0; bytes < length && chars < 1024; ++chars) {
        bytes += mirabu::IsCp932LeadByte(BYTE(text[bytes])) && bytes + 1 < length ? 2 : 1;
    }
    return MultiByteToWideChar(932, 0, text, bytes, out, 1024);
}

// What WalkDataSet finds in one picture's data set. Positions are absolute file positions of the
// payloads, just past their record headers, so 0 can stand for an absent chunk. The order fields
// number picture, alpha and mosaic chunks in file order with one common counter: a file with
// alpha, comment, picture gives exalOrder 0 and pictOrder 1.
struct CGaf004Loader::SChunkTable {
    DWORD pictPos = 0, pictSize = 0;
    DWORD exalPos = 0, exalSize = 0;
    DWORD cmntPos = 0, cmntSize = 0;
    DWORD mozPos = 0, mozSize = 0;
    SGaf004ChunkPlace ftag[3] = {};
    DWORD ftagCount = 0;
    DWORD pictOrder = kAbsent;
    DWORD exalOrder = kAbsent;
    DWORD mozOrder = kAbsent;
    DWORD pictFormat = 0;
    DWORD exalFormat = 0;
};

// The size field is set even with no file open, because GetFileInfo copies this record over the
// caller's and the caller's size must still be valid for the next call.
CGaf004Loader::CGaf004Loader() : m_file(INVALID_HANDLE_VALUE), m_fileInfo{} {
    m_fileInfo.size = sizeof(SGaf004FileInfo);
}

// Close and ClearKey leave the read-ahead buffer allocated so that it can serve the next file; it
// is released only here.
CGaf004Loader::~CGaf004Loader() {
    Close();
    ClearKey();
    delete[] m_ahead;
}

// Takes a copy, so the caller may free its key afterwards. The copy is made before the old key is
// dropped: when memory runs out the old key stays in force, and a pointer into the old key would
// still be readable.
DWORD CGaf004Loader::SetKey(const BYTE* key, DWORD length) {
    if (key == nullptr || length == 0) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    auto* copy = new (std::nothrow) BYTE[length];
    if (copy == nullptr) {
        return FAIL(GR_NO_MEMORY);
    }
    std::memcpy(copy, key, length);
    ClearKey();
    m_key = copy;
    m_keyLength = length;
    return GR_OK;
}

void CGaf004Loader::ClearKey() {
    delete[] m_key;
    m_key = nullptr;
    m_keyLength = 0;
    // The read-ahead buffer holds bytes already unscrambled with the old key, so they must not be
    // served once the key changes.
    m_aheadLength = 0;
    m_aheadToEnd = false;
}

// Positions are kept in 32 bits throughout, so a file pointer beyond 4 GiB is an error rather than
// a truncated value. Nothing is logged here; the callers do that.
DWORD CGaf004Loader::Tell(DWORD* position) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER now{};
    if (!SetFilePointerEx(m_file, zero, &now, FILE_CURRENT) || now.QuadPart < 0 ||
        now.QuadPart > 0xFFFFFFFFLL) {
        return GR_SEEK;
    }
    *position = DWORD(now.QuadPart);
    return GR_OK;
}

// Takes an absolute file position. Offsets stored in the container must have m_base added first.
DWORD CGaf004Loader::Seek(DWORD position) {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (m_file == INVALID_HANDLE_VALUE || !SetFilePointerEx(m_file, to, nullptr, FILE_BEGIN)) {
        return FAIL(GR_SEEK);
    }
    return GR_OK;
}

// Reads exactly n bytes as stored; fewer count as a failure. If position is given, it receives the
// file position from before the read, which is what unscrambling needs.
DWORD CGaf004Loader::ReadRaw(BYTE* buffer, DWORD n, DWORD* position) {
    if (position != nullptr && Tell(position) != GR_OK) {
        return FAIL(GR_SEEK);
    }
    DWORD got = 0;
    if (!ReadFile(m_file, buffer, n, &got, nullptr) || got != n) {
        return FAIL(GR_READ);
    }
    return GR_OK;
}

// Reads n bytes at the file pointer and unscrambles them in place. Either checksum may be null; a
// given one is carried on from the value it already holds, storedCrc over the bytes as they lie in
// the file and plainCrc over the unscrambled ones.
DWORD CGaf004Loader::ReadBytes(BYTE* buffer, DWORD n, WORD* storedCrc, WORD* plainCrc) {
    if (buffer == nullptr) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    if (m_file == INVALID_HANDLE_VALUE) {
        return FAIL(GR_NOT_OPEN);
    }
    if (m_key == nullptr) {
        return FAIL(GR_NO_KEY);
    }
    DWORD position = 0;
    if (const DWORD r = ReadRaw(buffer, n, &position); r != GR_OK) {
        return r;
    }
    if (storedCrc != nullptr) {
        CalcCrc16(buffer, n, storedCrc);
    }
    // The scrambling depends on the offset from the container's start, not from the file's. With a
    // base of 0x1000, bytes read at 0x1050 are unscrambled for offset 0x50, so an embedded
    // container reads like a separate one.
    kavformat::ScrambleBytes(buffer, n, position - m_base, m_key, m_keyLength);
    if (plainCrc != nullptr) {
        CalcCrc16(buffer, n, plainCrc);
    }
    return GR_OK;
}

// Works on a handle the caller keeps owning: Close does not close it. The container is taken to
// start at the handle's current position, so the caller must place the pointer there beforehand.
DWORD CGaf004Loader::Open(HANDLE file, const BYTE* nameKey, DWORD nameKeyLength) {
    Close();
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        return FAIL(GR_BAD_TARGET);
    }
    m_file = file;
    m_ownsHandle = false;
    if (Tell(&m_base) != GR_OK) {
        // Forgets the handle, so that later calls report that nothing is open.
        m_file = INVALID_HANDLE_VALUE;
        return FAIL(GR_SEEK);
    }
    const DWORD r = ReadHeader(nameKey, nameKeyLength);
    if (r != GR_OK) {
        Close();
    }
    return r;
}

DWORD CGaf004Loader::OpenFile(const WCHAR* path, const BYTE* nameKey, DWORD nameKeyLength) {
    Close();
    if (path == nullptr) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The error code is fetched before anything is logged, since a later system call could
        // overwrite it.
        switch (GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
                return FAIL(GR_FILE_NOT_FOUND);
            case ERROR_ACCESS_DENIED:
                return FAIL(GR_ACCESS_DENIED);
            case ERROR_SHARING_VIOLATION:
                return FAIL(GR_SHARING_VIOLATION);
            default:
                return FAIL(GR_OPEN_FAILED);
        }
    }
    m_file = file;
    m_ownsHandle = true;
    m_base = 0;
    const DWORD r = ReadHeader(nameKey, nameKeyLength);
    if (r != GR_OK) {
        Close();
    }
    return r;
}

// Checks the header from m_base on and fills in the file's state. The members are set only after
// all checks have passed; on a failure the callers run Close. It needs nameKey alone, so a file
// can be opened and its pictures counted before SetKey.
DWORD CGaf004Loader::ReadHeader(const BYTE* nameKey, DWORD nameKeyLength) {
    if (const DWORD r = Seek(m_base); r != GR_OK) {
        return r;
    }
    WORD crc = 0;
    BYTE fixed[kavformat::kFixedHeaderSize];
    if (const DWORD r = ReadRaw(fixed, 4, nullptr); r != GR_OK) {
        return r;
    }
    // The first four bytes are read and compared by themselves, so a short file of another kind is
    // reported as not KAV instead of as a read error.
    if (std::memcmp(fixed, kavformat::kMagic, 4) != 0) {
        return FAIL(GR_NOT_KAV);
    }
    if (const DWORD r = ReadRaw(fixed + 4, 2, nullptr); r != GR_OK) {
        return r;
    }
    const WORD version = WORD(fixed[4] | fixed[5] << 8);
    // The version is tested before the key, so a caller without a key still learns that the format
    // is a different one.
    if (version != kavformat::kVersion) {
        return GR_VERSION; // a newer format is no fault of ours to log
    }
    // The filler lengths take the first two key bytes.
    if (nameKey == nullptr || nameKeyLength < 2) {
        return FAIL(GR_NO_KEY);
    }
    if (const DWORD r = ReadRaw(fixed + 6, kavformat::kFixedHeaderSize - 6, nullptr); r != GR_OK) {
        return r;
    }
    // This checksum runs on through both fillers and the table and ends over the two stored
    // checksum bytes, hence the + 2 in rest. An intact header leaves 0.
    CalcCrc16(fixed, kavformat::kFixedHeaderSize, &crc);
    const DWORD count = ReadLe32(fixed + 70);
    const DWORD fillerA = kavformat::FillerA(nameKey);
    const DWORD fillerB = kavformat::FillerB(nameKey);

    // The rest of the header must be there before the file key is sized after the count.
    LARGE_INTEGER fileSize{};
    // The sum is made in 64 bits because count comes straight from the file: 0x40000000 entries
    // times 4 would wrap to 0 in 32 bits and pass the size check.
    const ULONGLONG rest = ULONGLONG(fillerA) + 4ULL * count + fillerB + 2;
    if (!GetFileSizeEx(m_file, &fileSize) ||
        ULONGLONG(fileSize.QuadPart) < m_base + kavformat::kFixedHeaderSize + rest) {
        return FAIL(GR_READ);
    }
    BYTE block[4096];
    // The block size only limits stack use; the table itself is not kept. FindPicture reads single
    // entries from the file when they are needed.
    for (ULONGLONG left = rest; left > 0;) {
        const DWORD n = DWORD(std::min<ULONGLONG>(left, sizeof block));
        if (const DWORD r = ReadRaw(block, n, nullptr); r != GR_OK) {
            return r;
        }
        CalcCrc16(block, n, &crc);
        left -= n;
    }
    if (crc != 0) {
        return FAIL(GR_NOT_KAV);
    }
    // One key byte for each table byte, four per picture. A container without pictures still gets
    // a one-byte allocation, while the key length passed on is 0.
    auto* fileKey = new (std::nothrow) BYTE[std::max<size_t>(size_t(count) * 4, 1)];
    if (fileKey == nullptr) {
        return FAIL(GR_NO_MEMORY);
    }
    kavformat::MakeFileKey(nameKey, nameKeyLength, count * 4, fileKey);
    delete[] m_fileKey;
    m_fileKey = fileKey;
    m_fileKeyLength = count * 4;
    m_fillerA = fillerA;
    m_fillerB = fillerB;
    m_fileInfo.version = version;
    m_fileInfo.pictureCount = count;
    std::memcpy(m_fileInfo.info, fixed + 6, kavformat::kInfoSize);
    return GR_OK;
}

// Returning 0 for a closed loader makes DecodePicture's index check refuse every index when no
// file is open.
DWORD CGaf004Loader::GetPictureCount() {
    return m_file == INVALID_HANDLE_VALUE ? 0 : m_fileInfo.pictureCount;
}

// The caller must set size before the call; a record of another size is refused, not partly
// filled. With no file open the result is a cleared record with a picture count of 0.
DWORD CGaf004Loader::GetFileInfo(SGaf004FileInfo* out) {
    if (out == nullptr) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    if (out->size != sizeof(SGaf004FileInfo)) {
        return FAIL(GR_RECORD_SIZE);
    }
    *out = m_fileInfo;
    return GR_OK;
}

// Returns the object to its unopened state and may be called repeatedly. The key from SetKey is
// kept and applies to the next file as well.
void CGaf004Loader::Close() {
    if (m_file != INVALID_HANDLE_VALUE && m_ownsHandle) {
        CloseHandle(m_file);
    }
    m_file = INVALID_HANDLE_VALUE;
    m_ownsHandle = false;
    m_fileInfo = SGaf004FileInfo{};
    m_fileInfo.size = sizeof(SGaf004FileInfo);
    delete[] m_fileKey;
    m_fileKey = nullptr;
    m_fileKeyLength = 0;
    m_fillerA = 0;
    m_fillerB = 0;
    // The buffered bytes are known only by their file position, so they would be mistaken for the
    // next file's data at the same position.
    m_aheadLength = 0;
    m_aheadToEnd = false;
}

// Leaves the file pointer at the record header of picture n's data set. The table follows the
// fixed header and the first filler, with four bytes per entry: entry 3 begins 12 bytes into the
// table.
DWORD CGaf004Loader::FindPicture(DWORD n) {
    if (m_file == INVALID_HANDLE_VALUE) {
        return FAIL(GR_NOT_OPEN);
    }
    if (n >= m_fileInfo.pictureCount) {
        return FAIL(GR_INDEX);
    }
    const DWORD tablePos = kavformat::kFixedHeaderSize + m_fillerA + 4 * n;
    if (const DWORD r = Seek(m_base + tablePos); r != GR_OK) {
        return r;
    }
    BYTE entry[4];
    if (const DWORD r = ReadRaw(entry, 4, nullptr); r != GR_OK) {
        return r;
    }
    // Table entries are masked by the file key at the same offset, so entry 3 uses key bytes 12 to
    // 15. The key from SetKey plays no part here.
    for (DWORD i = 0; i < 4; ++i) {
        entry[i] ^= m_fileKey[4 * n + i];
    }
    // The entry counts from the container's start. The sum is made in 64 bits so that an overflow
    // is refused instead of wrapping to a wrong place.
    const ULONGLONG target = ULONGLONG(m_base) + ReadLe32(entry);
    if (target > 0xFFFFFFFFULL) {
        return FAIL(GR_SEEK);
    }
    return Seek(DWORD(target));
}

// Reads the tag and value at the file pointer and leaves the pointer on the payload. For a data
// set the value is its number of chunks, for a chunk its payload size.
DWORD CGaf004Loader::ReadRecordHeader(DWORD* tag, DWORD* value) {
    if (m_key == nullptr) {
        return FAIL(GR_NO_KEY);
    }
    BYTE record[kavformat::kRecordHeaderSize];
    DWORD position = 0;
    if (const DWORD r = ReadRaw(record, sizeof record, &position); r != GR_OK) {
        return r;
    }
    WORD crc = 0;
    // The checksum covers the bytes as stored, including its own bytes at the end, so it is taken
    // before unscrambling and gives 0 when intact. It therefore tells nothing about the key: with
    // a wrong key the record passes here and yields a wrong tag.
    CalcCrc16(record, sizeof record, &crc);
    if (crc != 0) {
        return FAIL(GR_DAMAGED);
    }
    kavformat::ScrambleBytes(record, 8, position - m_base, m_key, m_keyLength);
    *tag = ReadLe32(record);
    *value = ReadLe32(record + 4);
    return GR_OK;
}

// Goes through the chunk records of picture n and notes where each wanted payload lies. The first
// picture, alpha, mosaic and comment chunk and the first three tags count; further ones and
// unknown tags are stepped over. Afterwards the file pointer stands behind the last chunk, so
// readers must seek. After a failure the table may be partly filled and must not be used.
DWORD CGaf004Loader::WalkDataSet(DWORD n, SChunkTable* table) {
    if (const DWORD r = FindPicture(n); r != GR_OK) {
        LOG_GR(r);
        return r;
    }
    DWORD tag = 0;
    DWORD count = 0;
    if (const DWORD r = ReadRecordHeader(&tag, &count); r != GR_OK) {
        return r;
    }
    // A wrong key usually shows up here first, as a tag that does not match.
    if (tag != kavformat::kTagDset || count > kavformat::kMaxChunkSize) {
        return FAIL(GR_DAMAGED);
    }
    LARGE_INTEGER fileSize{};
    if (!GetFileSizeEx(m_file, &fileSize)) {
        return FAIL(GR_SEEK);
    }
    *table = SChunkTable{};
    DWORD layer = 0;
    for (DWORD i = 0; i < count; ++i) {
        DWORD size = 0;
        if (const DWORD r = ReadRecordHeader(&tag, &size); r != GR_OK) {
            return r;
        }
        if (size > kavformat::kMaxChunkSize) {
            return FAIL(GR_NOT_KAV);
        }
        DWORD pos = 0;
        if (Tell(&pos) != GR_OK) {
            return FAIL(GR_SEEK);
        }
        // A payload the file does not hold would be allocated by the readers.
        if (ULONGLONG(pos) + size > ULONGLONG(fileSize.QuadPart)) {
            return FAIL(GR_READ);
        }
        const bool pict = tag == kavformat::kTagPict && table->pictPos == 0;
        const bool exal = tag == kavformat::kTagExal && table->exalPos == 0;
        // Picture and alpha payloads begin with a small head holding the format word and a
        // checksum. Checking it here, including the minimum size, lets ReadStream and the decoders
        // subtract kStreamHeadSize from the size without wrapping.
        if (pict || exal) {
            if (size < kavformat::kStreamHeadSize) {
                return FAIL(GR_DAMAGED);
            }
            BYTE head[kavformat::kStreamHeadSize];
            if (const DWORD r = ReadRaw(head, sizeof head, nullptr); r != GR_OK) {
                return r;
            }
            WORD crc = 0;
            CalcCrc16(head, sizeof head, &crc);
            if (crc != 0) {
                return FAIL(GR_DAMAGED);
            }
            // Only the format word is scrambled. The checksum above was taken over the stored
            // bytes, so this step has to come after it.
            kavformat::ScrambleBytes(head, 4, pos - m_base, m_key, m_keyLength);
            const DWORD format = ReadLe32(head);
            if ((format & 0xFFFF) != 0) {
                return FAIL(GR_DAMAGED);
            }
            (pict ? table->pictPos : table->exalPos) = pos;
            (pict ? table->pictSize : table->exalSize) = size;
            (pict ? table->pictFormat : table->exalFormat) = format;
            (pict ? table->pictOrder : table->exalOrder) = layer++;
        } else if (tag == kavformat::kTagMoz && table->mozOrder == kAbsent) {
            table->mozPos = pos;
            table->mozSize = size;
            // The counter moves on only for a chunk that is accepted, so repeated chunks leave no
            // gaps in the order numbers.
            table->mozOrder = layer++;
        } else if (tag == kavformat::kTagCmnt && table->cmntPos == 0) {
            table->cmntPos = pos;
            table->cmntSize = size;
        } else if (tag == kavformat::kTagFtag && table->ftagCount < 3) {
            table->ftag[table->ftagCount++] = {pos, size};
        }
        // Steps to the next record from the noted start, however much of the payload was read
        // above.
        if (const DWORD r = Seek(pos + size); r != GR_OK) {
            return r;
        }
    }
    return GR_OK;
}

// Fills the caller's record from the chunk table and from the headers of the picture and alpha
// streams. The caller must set size first. On a failure after the size check, the record is
// already cleared and may be partly filled.
DWORD CGaf004Loader::GetPictureInfo(DWORD n, SGaf004PictureInfo* out) {
    if (out == nullptr) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    if (m_file == INVALID_HANDLE_VALUE) {
        return FAIL(GR_NOT_OPEN);
    }
    // An index out of range is reported as a missing chunk here, while FindPicture would answer
    // GR_INDEX.
    if (n >= m_fileInfo.pictureCount) {
        return FAIL(GR_NO_CHUNK);
    }
    if (out->size != sizeof(SGaf004PictureInfo)) {
        return FAIL(GR_RECORD_SIZE);
    }
    *out = SGaf004PictureInfo{};
    out->size = sizeof(SGaf004PictureInfo);
    out->index = n;
    SChunkTable table;
    if (const DWORD r = WalkDataSet(n, &table); r != GR_OK) {
        return r;
    }
    if (const DWORD r = FillStreamInfo(table.pictPos, table.pictSize, &out->pict); r != GR_OK) {
        return r;
    }
    if (const DWORD r = FillStreamInfo(table.exalPos, table.exalSize, &out->exal); r != GR_OK) {
        return r;
    }
    out->pictPos = table.pictPos;
    out->pictSize = table.pictSize;
    out->exalPos = table.exalPos;
    out->exalSize = table.exalSize;
    out->cmntPos = table.cmntPos;
    out->cmntSize = table.cmntSize;
    out->mozPos = table.mozPos;
    out->mozSize = table.mozSize;
    std::memcpy(out->ftag, table.ftag, sizeof out->ftag);
    out->ftagCount = table.ftagCount;
    out->pictOrder = table.pictOrder;
    out->exalOrder = table.exalOrder;
    out->mozOrder = table.mozOrder;
    out->pictFormat = table.pictFormat;
    out->exalFormat = table.exalFormat;
    return GR_OK;
}

// Runs the codec just far enough to learn the dimensions. An absent stream is no error and leaves
// a zeroed record. As a side effect m_streamStart, m_readPos and the codec's source now belong to
// this stream, so a caller that decodes next has to set m_streamStart again.
DWORD CGaf004Loader::FillStreamInfo(DWORD pos, DWORD size, SGaf004StreamInfo* out) {
    *out = SGaf004StreamInfo{};
    if (pos == 0 || size < kavformat::kStreamHeadSize) {
        return GR_OK;
    }
    if (const DWORD r = Seek(pos); r != GR_OK) {
        return r;
    }
    BYTE head[kavformat::kStreamHeadSize];
    if (const DWORD r = ReadRaw(head, sizeof head, nullptr); r != GR_OK) {
        return r;
    }
    WORD crc = 0;
    CalcCrc16(head, sizeof head, &crc);
    if (crc != 0) {
        return FAIL(GR_DAMAGED);
    }
    kavformat::ScrambleBytes(head, 4, pos - m_base, m_key, m_keyLength);
    DWORD format = ReadLe32(head);
    if ((format & 0xFFFF) != 0) {
        return FAIL(GR_DAMAGED);
    }
    // The codec reads through SourceRead, which starts at m_readPos, so both positions must be set
    // before SetSource and ReadHeader.
    m_streamStart = pos + kavformat::kStreamHeadSize;
    m_readPos = m_streamStart;
    DWORD r = GR_OK;
    DWORD width = 0;
    DWORD height = 0;
    DWORD colour = 0;
    switch (kavformat::CodecOf(format)) {
        case kavformat::kCodecJpeg:
            r = m_jpeg.SetSource(JpegRead, Rewind, 0, 0, this);
            if (r == GR_OK) {
                r = m_jpeg.ReadHeader();
            }
            width = m_jpeg.GetWidth();
            height = m_jpeg.GetHeight();
            colour = m_jpeg.GetColorSpace();
            break;
        case kavformat::kCodecPng:
            r = m_png.SetSource(PngRead, Rewind, 0, 0, this);
            if (r == GR_OK) {
                r = m_png.ReadHeader();
            }
            width = m_png.GetWidth();
            height = m_png.GetHeight();
            colour = m_png.GetColorType();
            // In PNG colour types bit 4 means an alpha channel: type 6 has it, type 2 does not.
            // The flag is put into the low half of the format word, which was just checked to be
            // 0. The pictFormat and exalFormat fields of the picture record come from the table
            // and do not carry it.
            if ((colour & 4) != 0) {
                format |= 2;
            }
            break;
        default:
            return FAIL(GR_CODEC);
    }
    // The dimensions fetched after a failed header read are dropped here, so out stays zeroed.
    if (r != GR_OK) {
        LOG_GR(r);
        return r;
    }
    *out = {size - kavformat::kStreamHeadSize, width, height, format, colour};
    return GR_OK;
}

// Delivers up to count unscrambled bytes from m_readPos, refilling the read-ahead buffer when the
// position leaves it. The end of the file is not an error: delivered is then smaller than count,
// and PngRead and JpegRead each decide what that means.
DWORD CGaf004Loader::SourceRead(BYTE* buffer, DWORD count, DWORD* delivered) {
    if (m_key == nullptr) {
        return FAIL(GR_NO_KEY);
    }
    if (m_ahead == nullptr) {
        m_ahead = new (std::nothrow) BYTE[kAheadSize];
        if (m_ahead == nullptr) {
            return FAIL(GR_NO_MEMORY);
        }
    }
    DWORD done = 0;
    while (done < count) {
        // The buffer covers m_aheadPos up to, but not including, m_aheadPos + m_aheadLength.
        // Filled with 65,536 bytes at 1000, it serves 1000 to 66535, and 66536 causes a refill. A
        // position before the buffer, as after Rewind, does so too.
        if (m_readPos < m_aheadPos || m_readPos >= m_aheadPos + m_aheadLength) {
            // Once a read found the end of the file, nothing comes from there on: a decoder
            // skipping far past the end asks again and again, answered without a system call.
            if (m_aheadToEnd && m_readPos >= m_aheadPos) {
                break;
            }
            // The seek is needed because other readers move the file pointer; the decoder's place
            // is held in m_readPos alone.
            if (const DWORD r = Seek(m_readPos); r != GR_OK) {
                return r;
            }
            DWORD got = 0;
            // The buffer is declared empty before the read, so that a failed one does not leave
            // overwritten bytes marked as valid.
            m_aheadLength = 0;
            m_aheadToEnd = false;
            if (!ReadFile(m_file, m_ahead, kAheadSize, &got, nullptr)) {
                return FAIL(GR_READ);
            }
            m_aheadPos = m_readPos;
            if (got == 0) {
                m_aheadToEnd = true;
                break;
            }
            kavformat::ScrambleBytes(m_ahead, got, m_readPos - m_base, m_key, m_keyLength);
            m_aheadLength = got;
        }
        const DWORD offset = m_readPos - m_aheadPos;
        // Takes what the request still needs or what the buffer still holds, whichever is less; a
        // request crossing the buffer's end is finished in the next round.
        const DWORD n = std::min(count - done, m_aheadLength - offset);
        std::memcpy(buffer + done, m_ahead + offset, n);
        done += n;
        m_readPos += n;
    }
    *delivered = done;
    return GR_OK;
}

// The PNG codec gets all the bytes it asked for or an error, so a stream cut off by the end of the
// file fails here.
DWORD CGaf004Loader::PngRead(BYTE* buffer, DWORD count, DWORD, void* context) {
    auto* self = static_cast<CGaf004Loader*>(context);
    DWORD got = 0;
    if (const DWORD r = self->SourceRead(buffer, count, &got); r != GR_OK) {
        return r;
    }
    return got == count ? GR_OK : FAIL(GR_READ);
}

// For the JPEG codec a short read is a valid answer: count goes in as the number wanted and comes
// back as the number delivered, 0 at the end of the file.
DWORD CGaf004Loader::JpegRead(BYTE* buffer, DWORD* count, DWORD, void* context) {
    auto* self = static_cast<CGaf004Loader*>(context);
    return self->SourceRead(buffer, *count, count);
}

// Moves only the read position. The read-ahead buffer stays valid, so returning to a start that is
// still buffered costs no file access.
DWORD CGaf004Loader::Rewind(void* context) {
    auto* self = static_cast<CGaf004Loader*>(context);
    self->m_readPos = self->m_streamStart;
    return GR_OK;
}

// Decodes one stream into row targets. The caller must have set m_streamStart to the first byte
// after the stream head; reading starts there whatever was read before.
DWORD CGaf004Loader::DecodeStream(DWORD formatWord, SImageRowTarget* targets, DWORD count,
                                  ImageCancelProc cancel, void* context) {
    m_readPos = m_streamStart;
    DWORD r = GR_OK;
    const DWORD codec = kavformat::CodecOf(formatWord);
    if (codec == kavformat::kCodecPng) {
        r = m_png.SetSource(PngRead, Rewind, 0, 0, this);
    } else if (codec == kavformat::kCodecJpeg) {
        r = m_jpeg.SetSource(JpegRead, Rewind, 0, 0, this);
    } else {
        return FAIL(GR_CODEC);
    }
    if (r != GR_OK) {
        LOG_GR(r);
        return r;
    }
    if (Cancelled(cancel, context)) {
        return GR_CANCELLED;
    }
    r = codec == kavformat::kCodecPng ? m_png.DecodeTo(targets, count, cancel, context)
                                      : m_jpeg.DecodeTo(targets, count, cancel, context);
    if (r == GR_CANCELLED) {
        LOG_CANCEL();
    } else if (r != GR_OK) {
        LOG_GR(r);
    }
    return r;
}

// Decodes the picture and, where there is one, its separate alpha picture in a second pass over
// the same targets. Only direct targets are accepted, and all are checked before the file is
// touched. A cancel or an error during a decode can leave the targets partly written.
DWORD CGaf004Loader::DecodePictureRows(DWORD n, SGaf004PixelTarget* targets, DWORD count,
                                       ImageCancelProc cancel, void* context) {
    if (targets == nullptr || count == 0) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    std::unique_ptr<SImageRowTarget[]> rows(new (std::nothrow) SImageRowTarget[count]);
    if (!rows) {
        return FAIL(GR_NO_MEMORY);
    }
    for (DWORD i = 0; i < count; ++i) {
        if (targets[i].size != sizeof(SGaf004PixelTarget)) {
            return FAIL(GR_RECORD_SIZE);
        }
        if (targets[i].kind != GAF004_KIND_DIRECT) {
            return FAIL(GR_BAD_ARGUMENT);
        }
    }
    if (Cancelled(cancel, context)) {
        return GR_CANCELLED;
    }
    SChunkTable table;
    if (const DWORD r = WalkDataSet(n, &table); r != GR_OK) {
        return r;
    }
    if (Cancelled(cancel, context)) {
        return GR_CANCELLED;
    }
    if (table.pictPos == 0) {
        return FAIL(GR_NO_CHUNK);
    }
    const bool hasExal = table.exalPos != 0;
    if (hasExal) {
        // An alpha picture larger than the picture would write past targets sized for it.
        SGaf004StreamInfo pict;
        SGaf004StreamInfo exal;
        if (const DWORD r = FillStreamInfo(table.pictPos, table.pictSize, &pict); r != GR_OK) {
            return r;
        }
        if (const DWORD r = FillStreamInfo(table.exalPos, table.exalSize, &exal); r != GR_OK) {
            return r;
        }
        // A smaller alpha picture is accepted; only one that is wider or higher is refused.
        if (exal.width > pict.width || exal.height > pict.height) {
            return FAIL(GR_DAMAGED);
        }
    }
    auto fill = [&](SImageRowTarget* row, const SGaf004PixelTarget& t) {
        *row = SImageRowTarget{};
        row->size = sizeof(SImageRowTarget);
        row->bits = t.bits;
        row->pitch = t.pitch;
        row->kind = IMAGE_TARGET_DIRECT;
        row->bytesPerPixel = t.bytesPerPixel;
        std::memcpy(row->mask, t.channel, sizeof row->mask);
        row->channelSelect = -1;
    };
    DWORD m = 0;
    for (DWORD i = 0; i < count; ++i) {
        const SGaf004PixelTarget& t = targets[i];
        // A target without colour masks needs nothing from the picture if an alpha picture
        // follows, unless it asks to keep the picture's own alpha. Without an alpha picture it
        // stays in the first pass and takes its alpha from the picture.
        const bool alphaOnly = (t.flags & GAF004_TARGET_KEEP_PICT_ALPHA) == 0 &&
                               t.channel[0] == 0 && t.channel[1] == 0 && t.channel[2] == 0;
        if (hasExal && alphaOnly) {
            continue;
        }
        // Each pass adds at most one row target per caller target, so m cannot exceed count and
        // the array serves both passes.
        fill(&rows[m++], t);
    }
    DWORD r = GR_OK;
    // Set again because FillStreamInfo may have left it on the alpha stream.
    m_streamStart = table.pictPos + kavformat::kStreamHeadSize;
    if (m > 0) {
        if (Cancelled(cancel, context)) {
            return GR_CANCELLED;
        }
        r = DecodeStream(table.pictFormat, rows.get(), m, cancel, context);
        if (r != GR_OK) {
            return r;
        }
    }
    if (hasExal) {
        if (Cancelled(cancel, context)) {
            return GR_CANCELLED;
        }
        m = 0;
        for (DWORD i = 0; i < count; ++i) {
            const SGaf004PixelTarget& t = targets[i];
            // Targets that keep the picture's alpha or have no alpha mask are done after the first
            // pass. With masks FF0000, FF00, FF and FF000000 and no flag a target goes through
            // both passes; with only FF000000 it is in this one alone.
            if ((t.flags & GAF004_TARGET_KEEP_PICT_ALPHA) != 0 || t.channel[3] == 0) {
                continue;
            }
            fill(&rows[m], t);
            // The colour masks are cleared because this pass is for alpha only; the colours come
            // from the first pass.
            rows[m].mask[0] = rows[m].mask[1] = rows[m].mask[2] = 0;
            rows[m].channelSelect = 0;
            ++m;
        }
        if (m > 0) {
            m_streamStart = table.exalPos + kavformat::kStreamHeadSize;
            r = DecodeStream(table.exalFormat, rows.get(), m, cancel, context);
        }
    }
    return r;
}

// Decodes the picture stream pixel by pixel through DispatchPixel, which allows more target
// layouts than DecodePictureRows but does not read the alpha picture. The targets are used in
// place: their shifts and cursors are overwritten, and they must stay valid until the call
// returns.
DWORD CGaf004Loader::DecodePicture(DWORD n, SGaf004PixelTarget* targets, DWORD count,
                                   Gaf004RowProc rowProc, void* context) {
    if (targets == nullptr || count == 0 || n >= GetPictureCount()) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    m_current = n;
    m_targets = targets;
    m_targetCount = count;
    m_rowProc = rowProc;
    m_rowContext = context;
    SChunkTable table;
    if (const DWORD r = WalkDataSet(n, &table); r != GR_OK) {
        return r;
    }
    for (DWORD i = 0; i < count; ++i) {
        SGaf004PixelTarget& t = targets[i];
        if (t.size != sizeof(SGaf004PixelTarget)) {
            return FAIL(GR_RECORD_SIZE);
        }
        // Without a row callback only direct targets are accepted.
        if (rowProc == nullptr && t.kind != GAF004_KIND_DIRECT) {
            return FAIL(GR_BAD_TARGET);
        }
        switch (t.kind) {
            case GAF004_KIND_RGBA_BYTES:
            case GAF004_KIND_RGB_OF_FOUR:
                // For the byte kinds channel holds byte positions within a pixel, not masks.
                // DispatchPixel uses them as indexes unchecked, so they are limited here to 0 to 3
                // for four-byte pixels and 0 to 2 for three-byte ones.
                if (t.channel[0] > 3 || t.channel[1] > 3 || t.channel[2] > 3 || t.channel[3] > 3) {
                    return FAIL(GR_BAD_TARGET);
                }
                break;
            case GAF004_KIND_RGB_BYTES:
                if (t.channel[0] > 2 || t.channel[1] > 2 || t.channel[2] > 2) {
                    return FAIL(GR_BAD_TARGET);
                }
                break;
            case GAF004_KIND_WORD_RGBA:
            case GAF004_KIND_WORD_RGB:
            case GAF004_KIND_DIRECT: {
                // For these kinds channel holds bit masks. The word kinds are two bytes wide
                // whatever bytesPerPixel says.
                const DWORD bytes = t.kind == GAF004_KIND_DIRECT ? t.bytesPerPixel : 2;
                if (bytes < 1 || bytes > 4) {
                    return FAIL(GR_BAD_TARGET);
                }
                for (int c = 0; c < 4; ++c) {
                    // The shifts are worked out once per target here, since ComposeMasked needs
                    // them for each pixel.
                    ComputeChannelShifts(t.channel[c], bytes, &t.rightShift[c], &t.leftShift[c]);
                }
                break;
            }
            case GAF004_KIND_LUMINANCE:
            case GAF004_KIND_ALPHA:
                break;
            case IMAGE_TARGET_PALETTE:
            case IMAGE_TARGET_REFUSED:
            case IMAGE_TARGET_INDICES:
                return FAIL(GR_TARGET_KIND);
            default:
                return FAIL(GR_BAD_TARGET);
        }
    }
    if (table.pictPos == 0) {
        return FAIL(GR_NO_CHUNK);
    }
    m_streamStart = table.pictPos + kavformat::kStreamHeadSize;
    m_readPos = m_streamStart;
    DWORD r = GR_OK;
    switch (kavformat::CodecOf(table.pictFormat)) {
        case kavformat::kCodecPng:
            r = m_png.SetSource(PngRead, Rewind, 0, 0, this);
            if (r == GR_OK) {
                r = m_png.DecodeRows(DispatchPixel, this);
            }
            break;
        case kavformat::kCodecJpeg:
            r = m_jpeg.SetSource(JpegRead, Rewind, 0, 0, this);
            if (r == GR_OK) {
                r = m_jpeg.DecodeRows(DispatchPixel, this);
            }
            break;
        default:
            return FAIL(GR_CODEC);
    }
    if (r != GR_OK) {
        LOG_GR(r);
    }
    return r;
}

namespace {

// Packs 8-bit channels into one pixel value: the right shift drops surplus low bits, the left
// shift moves the rest under the mask. With mask 0xF800 and shifts 3 and 11, a red of 200 becomes
// 25 and then 0xC800.
DWORD ComposeMasked(const SGaf004PixelTarget& t, const BYTE* v, int channels) {
    DWORD value = 0;
    for (int c = 0; c < channels; ++c) {
        value |= ((DWORD(v[c]) >> t.rightShift[c]) << t.leftShift[c]) & t.channel[c];
    }
    return value;
}

// Writes the low byte first whatever the machine's byte order: 0xC800 in two bytes is stored as 00
// C8. Storing bytewise also needs no alignment, which three-byte pixels could not offer.
void StoreLe(BYTE* p, DWORD value, DWORD bytes) {
    for (DWORD i = 0; i < bytes; ++i) {
        p[i] = BYTE(value >> (8 * i));
    }
}

} // namespace

// Called by the codec for each pixel; writes it to all targets and moves their cursors on. The
// kinds and channel positions were checked by DecodePicture, so nothing is checked again here.
void CGaf004Loader::DispatchPixel(SImagePixel* pixel, void* context) {
    auto* self = static_cast<CGaf004Loader*>(context);
    // The cursor is worked out from y at the start of a row and then only advanced. Pixels within
    // a row must therefore come from left to right without gaps, while rows may come in any order.
    if (pixel->x == 0) {
        for (DWORD i = 0; i < self->m_targetCount; ++i) {
            SGaf004PixelTarget& t = self->m_targets[i];
            t.cursor = t.bits + size_t(pixel->y) * t.pitch;
        }
    }
    if (pixel->x + 1 == pixel->width && self->m_rowProc != nullptr) {
        self->m_rowProc(pixel->y, pixel->height, self->m_rowContext);
    }
    const BYTE v[4] = {pixel->r, pixel->g, pixel->b, pixel->a};
    for (DWORD i = 0; i < self->m_targetCount; ++i) {
        SGaf004PixelTarget& t = self->m_targets[i];
        BYTE* p = t.cursor;
        switch (t.kind) {
            case GAF004_KIND_RGBA_BYTES:
                // Stores the alpha byte and falls through for the colours. GAF004_KIND_RGB_OF_FOUR
                // enters below and leaves the fourth byte of the pixel as it was.
                p[t.channel[3]] = v[3];
                [[fallthrough]];
            case GAF004_KIND_RGB_OF_FOUR:
                p[t.channel[0]] = v[0];
                p[t.channel[1]] = v[1];
                p[t.channel[2]] = v[2];
                t.cursor += 4;
                break;
            case GAF004_KIND_RGB_BYTES:
                p[t.channel[0]] = v[0];
                p[t.channel[1]] = v[1];
                p[t.channel[2]] = v[2];
                t.cursor += 3;
                break;
            case GAF004_KIND_WORD_RGBA:
            case GAF004_KIND_WORD_RGB:
                StoreLe(p, ComposeMasked(t, v, t.kind == GAF004_KIND_WORD_RGBA ? 4 : 3), 2);
                t.cursor += 2;
                break;
            // The weights add up to 65,536, so the shift by 16 brings the sum back to 0 to 255:
            // white gives exactly 255, and no clamping is needed.
            case GAF004_KIND_LUMINANCE:
                *p = BYTE((19595u * v[0] + 38469u * v[1] + 7472u * v[2]) >> 16);
                t.cursor += 1;
                break;
            case GAF004_KIND_ALPHA:
                *p = v[3];
                t.cursor += 1;
                break;
            default: // direct colour, checked before the decode
                StoreLe(p, ComposeMasked(t, v, 4), t.bytesPerPixel);
                t.cursor += t.bytesPerPixel;
                break;
        }
    }
}

// The seek is needed because WalkDataSet leaves the file pointer behind the data set. No checksum
// is compared for these payloads.
DWORD CGaf004Loader::ReadPayload(DWORD pos, DWORD size, BYTE* buffer) {
    if (const DWORD r = Seek(pos); r != GR_OK) {
        return r;
    }
    return ReadBytes(buffer, size, nullptr, nullptr);
}

// Reads a text whose last two bytes are its checksum: a size of 12 means 10 bytes of text. The
// size must be at least 2, or the subtraction wraps; both callers check that. When the checksum
// does not match, buffer has already been filled.
DWORD CGaf004Loader::ReadText(DWORD pos, DWORD size, BYTE* buffer) {
    if (const DWORD r = Seek(pos); r != GR_OK) {
        return r;
    }
    WORD crc = 0;
    if (const DWORD r = ReadBytes(buffer, size - 2, &crc, nullptr); r != GR_OK) {
        return r;
    }
    BYTE stored[2];
    if (const DWORD r = ReadRaw(stored, 2, nullptr); r != GR_OK) {
        return r;
    }
    // The checksum bytes are stored unscrambled and are run through the same sum, which ends at 0
    // for an intact text.
    CalcCrc16(stored, 2, &crc);
    return crc == 0 ? GR_OK : FAIL(GR_DAMAGED);
}

// Delivers the comment as raw bytes without conversion or terminator. The length is not returned;
// it is cmntSize from GetPictureInfo less 2, which is also the capacity needed.
DWORD CGaf004Loader::ReadComment(DWORD n, BYTE* buffer, DWORD capacity) {
    if (buffer == nullptr) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    SChunkTable table;
    if (const DWORD r = WalkDataSet(n, &table); r != GR_OK) {
        return r;
    }
    if (table.cmntPos == 0) {
        return FAIL(GR_NO_CHUNK);
    }
    if (table.cmntSize < 2) {
        return FAIL(GR_DAMAGED);
    }
    if (capacity < table.cmntSize - 2) {
        return FAIL(GR_BUFFER_TOO_SMALL);
    }
    return ReadText(table.cmntPos, table.cmntSize, buffer);
}

DWORD CGaf004Loader::ReadMosaicData(DWORD n, BYTE* buffer, DWORD capacity) {
    if (buffer == nullptr) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    SChunkTable table;
    if (const DWORD r = WalkDataSet(n, &table); r != GR_OK) {
        return r;
    }
    // Presence is judged by the order number, as in WalkDataSet.
    if (table.mozOrder == kAbsent) {
        return FAIL(GR_NO_CHUNK);
    }
    if (capacity < table.mozSize) {
        return FAIL(GR_BUFFER_TOO_SMALL);
    }
    return ReadPayload(table.mozPos, table.mozSize, buffer);
}

// Copies the encoded JPEG or PNG data without the stream head; nothing is decoded. The buffer
// needs the chunk size less kStreamHeadSize, and that difference cannot wrap because WalkDataSet
// refuses shorter chunks.
DWORD CGaf004Loader::ReadStream(DWORD n, bool alpha, BYTE* buffer, DWORD capacity) {
    if (buffer == nullptr) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    SChunkTable table;
    if (const DWORD r = WalkDataSet(n, &table); r != GR_OK) {
        return r;
    }
    const DWORD pos = alpha ? table.exalPos : table.pictPos;
    const DWORD size = alpha ? table.exalSize : table.pictSize;
    if (pos == 0) {
        return FAIL(GR_NO_CHUNK);
    }
    if (capacity < size - kavformat::kStreamHeadSize) {
        return FAIL(GR_BUFFER_TOO_SMALL);
    }
    return ReadPayload(pos + kavformat::kStreamHeadSize, size - kavformat::kStreamHeadSize, buffer);
}

DWORD CGaf004Loader::ReadPictureData(DWORD n, BYTE* buffer, DWORD capacity) {
    return ReadStream(n, false, buffer, capacity);
}

DWORD CGaf004Loader::ReadAlphaData(DWORD n, BYTE* buffer, DWORD capacity) {
    return ReadStream(n, true, buffer, capacity);
}

// Converts the k-th tag text of picture n to wide characters; k counts the tags in file order and
// is at most 2.
DWORD CGaf004Loader::GetTagText(DWORD n, DWORD k, WCHAR* buffer, DWORD capacity) {
    if (buffer == nullptr) {
        return FAIL(GR_BAD_ARGUMENT);
    }
    SChunkTable table;
    if (const DWORD r = WalkDataSet(n, &table); r != GR_OK) {
        return r;
    }
    if (k >= table.ftagCount) {
        return FAIL(GR_INDEX);
    }
    const DWORD size = table.ftag[k].size;
    if (size < 2) {
        return FAIL(GR_DAMAGED);
    }
    const DWORD length = size - 2;
    // The capacity is counted in wide characters but measured against the byte length, which is an
    // upper bound: ten bytes holding five double-byte characters still require 11. A text over
    // kMaxTagBytes gets the same error whatever the capacity, as it would not fit the local array.
    if (length > kavformat::kMaxTagBytes || capacity < length + 1) {
        return FAIL(GR_BUFFER_TOO_SMALL);
    }
    BYTE text[kavformat::kMaxTagBytes];
    if (const DWORD r = ReadText(table.ftag[k].pos, size, text); r != GR_OK) {
        return r;
    }
    // Sized for Cp932ToWide1024, which clears all 1,025 elements before converting.
    WCHAR wide[1025];
    const int chars = Cp932ToWide1024(wide, reinterpret_cast<const char*>(text), INT32(length));
    std::memcpy(buffer, wide, size_t(chars) * sizeof(WCHAR));
    return GR_OK;
}
