/*
 * Writes, checks and reads numbered slot files. A slot file is a container with a header chunk and
 * a thumbnail, then a table of offsets and sizes, the private data files themselves and an MD5
 * digest of everything before it. To save, the game first writes its state into the private data
 * files, which are then packed into the slot. To load, the slot file is checked whole, the private
 * data files are replaced from it, and the game then reads those. g_SessionHeader is changed at
 * the end of either path, once the steps that can fail are done.
 */
#include "common/savecontrol/LocalSave.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/main.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "common/savecontrol/SaveFile.h"
#include "common/savecontrol/SaveFolder.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/utilitys/PngUtility.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/app/MD5.h"
#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/WinUser.h"

// A save works on a copy of this and brings back just the save time; a load replaces it whole.
SLocalSaveHeader g_SessionHeader;
ILocalSaveData* g_pLocalSaveData = nullptr;

namespace {

inline constexpr char kHeaderTag[4] = {'H', 'D', 'R', '_'};
// The chunk less its 4-byte tag and its 2-byte CRC, which is the part LoadHeaderFields decodes.
constexpr DWORD kHeaderFieldsSize = SLOT_HEADER_CHUNK_SIZE - 4 - 2;
constexpr DWORD kCopyBufferSize = 64 * 1024;
constexpr DWORD kPngHeaderSize = 24; // signature, IHDR length and type, width, height
inline constexpr BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr WCHAR kIndexZeroMessage[] = u"ローカルセーブはインデックスゼロに出力できません。";

HRESULT Refuse(const SSrcLocation* at) {
    return LogPrintfHr(HR_RECORD_CHECK, at, LogLevelError, u"error");
}

// The program's own PNG coding: the image utilities' writer and reader.
HRESULT ReadThumbnailPng(CSSurface* surface, HANDLE file, DWORD byteCount) {
    return LoadPngForSSurface(surface, nullptr, file, byteCount, nullptr, 0, true, nullptr,
                              nullptr);
}
constexpr SThumbnailPngCodec kProgramCodec = {&SaveSurfaceAsPng, &ReadThumbnailPng};
// Thumbnails are written and read through this pair, so a codec given to SetThumbnailPngCodec
// holds for saves and loads alike until it is called again; null brings back the program's own.
SThumbnailPngCodec s_Codec = kProgramCodec;

} // namespace

// Packs the header without padding. Counted from behind the tag, the save time is at 8 and 12, the
// play time at 16, single bytes at 24, 31 and 32, a word at 25 and a double word at 27, so the
// struct cannot be copied as it lies in memory. The title starts at 33 with the comment right
// behind it. LoadHeaderFields uses the same offsets, and both have to change together.
void EncodeSlotHeaderChunk(const SLocalSaveHeader& h, BYTE chunk[SLOT_HEADER_CHUNK_SIZE]) {
    std::memcpy(chunk, kHeaderTag, sizeof(kHeaderTag));
    BYTE* p = chunk + sizeof(kHeaderTag);
    std::memcpy(p, h.reserved, sizeof(h.reserved));
    le::Store32(p + 8, h.saveTime.dwLowDateTime);
    le::Store32(p + 12, h.saveTime.dwHighDateTime);
    le::Store64(p + 16, h.playTimeMs);
    p[24] = h.scenarioValue;
    le::Store16(p + 25, h.value16);
    le::Store32(p + 27, h.flagBits);
    p[31] = h.value8;
    p[32] = h.headerFlags;
    for (DWORD i = 0; i < SLOT_TITLE_STORED_BYTES / 2; ++i) {
        le::Store16(p + 33 + 2 * i, h.sceneTitle[i]);
    }
    for (DWORD i = 0; i < SLOT_COMMENT_STORED_BYTES / 2; ++i) {
        le::Store16(p + 33 + SLOT_TITLE_STORED_BYTES + 2 * i, h.comment[i]);
    }
    // The CRC covers the tag and all fields but not its own two bytes, and is stored high byte
    // first, unlike the little-endian fields. It has to come last, as a later change to the chunk
    // would no longer match it.
    const WORD crc = crc16::Update(0, chunk, SLOT_HEADER_CHUNK_SIZE - 2);
    chunk[SLOT_HEADER_CHUNK_SIZE - 2] = crc16::StoredHigh(crc);
    chunk[SLOT_HEADER_CHUNK_SIZE - 1] = crc16::StoredLow(crc);
}

namespace {

// The mirror of EncodeSlotHeaderChunk, given the bytes behind the tag. The two version fields are
// not in the chunk and stay as they are; ReadLocalSaveFile takes them from the container.
void LoadHeaderFields(const BYTE* p, SLocalSaveHeader* h) {
    std::memcpy(h->reserved, p, sizeof(h->reserved));
    h->saveTime.dwLowDateTime = le::Load32(p + 8);
    h->saveTime.dwHighDateTime = le::Load32(p + 12);
    h->playTimeMs = le::Load64(p + 16);
    h->scenarioValue = p[24];
    h->value16 = le::Load16(p + 25);
    h->flagBits = le::Load32(p + 27);
    h->value8 = p[31];
    h->headerFlags = p[32];
    // Cleared whole first, so what is read back is always terminated.
    std::memset(h->sceneTitle, 0, sizeof(h->sceneTitle));
    std::memset(h->comment, 0, sizeof(h->comment));
    for (DWORD i = 0; i < SLOT_TITLE_STORED_BYTES / 2; ++i) {
        h->sceneTitle[i] = le::Load16(p + 33 + 2 * i);
    }
    for (DWORD i = 0; i < SLOT_COMMENT_STORED_BYTES / 2; ++i) {
        h->comment[i] = le::Load16(p + 33 + SLOT_TITLE_STORED_BYTES + 2 * i);
    }
}

HRESULT FileLength(HANDLE file, UINT64* length) {
    LARGE_INTEGER size{};
    const HRESULT hr = GetFileSizeOfHandle(file, &size);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *length = static_cast<UINT64>(size.QuadPart);
    return S_OK;
}

// The digest of the first count bytes of the file, read from its start in pieces of 1 KiB.
HRESULT DigestFileStart(IRFile* file, UINT64 count, BYTE digest[16]) {
    HRESULT hr = file->Seek64(0, FILE_BEGIN);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (count > 0xFFFFFFFFull) {
        return Refuse(SRCLOC); // no digest covers it, no writer makes it
    }
    CMD5 md5;
    md5.Init();
    BYTE block[1024];
    // A count of 2500 is read as 1024, 1024 and 452 bytes. Afterwards the file stands right behind
    // the counted bytes, and CheckDigest relies on that to read the stored digest without a seek.
    for (UINT64 done = 0; done < count;) {
        const DWORD n = count - done < sizeof(block) ? DWORD(count - done) : DWORD(sizeof(block));
        hr = file->ReadMd5(block, n, &md5);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        done += n;
    }
    if (!md5.Final(digest)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The digest of all but the last 16 bytes against those bytes.
HRESULT CheckDigest(IRFile* file, UINT64 length) {
    // A shorter file has no room for a digest, and the subtraction below would wrap around to a
    // huge count.
    if (length < SLOT_DIGEST_SIZE) {
        return Refuse(SRCLOC);
    }
    BYTE digest[16];
    HRESULT hr = DigestFileStart(file, length - SLOT_DIGEST_SIZE, digest);
    BYTE stored[16];
    if (SUCCEEDED(hr)) {
        hr = file->Read(stored, sizeof(stored));
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return std::memcmp(digest, stored, sizeof(digest)) == 0 ? S_OK : Refuse(SRCLOC);
}

// The current header keeps its save time until the slot is written.
HRESULT StampSaveTime(SLocalSaveHeader* header) {
    SYSTEMTIME now{};
    // Local time, not UTC: SystemTimeToFileTime converts the fields as they stand, so the stored
    // FILETIME holds the local clock reading and needs no time zone applied when it is shown.
    GetLocalTime(&now);
    if (!SystemTimeToFileTime(&now, &header->saveTime)) {
        return LogPrintfHr(HResultFromLastError(), SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT SlotPath(DWORD index, WCHAR* path) {
    if (!MakeLocalSaveFileName(path, index)) {
        return LogPrintfHr(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), SRCLOC, LogLevelError,
                           u"error");
    }
    return S_OK;
}

HRESULT WriteTable(HANDLE file, const std::array<DWORD, PRIVATE_DATA_FILE_COUNT>& offsets,
                   const std::array<DWORD, PRIVATE_DATA_FILE_COUNT>& sizes) {
    BYTE table[PRIVATE_DATA_FILE_COUNT * 8];
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        // Entry i takes eight bytes, offset then size, so entry 2 starts at byte 16.
        // CheckLocalSaveFile decodes the same shape.
        le::Store32(table + 8 * i, offsets[i]);
        le::Store32(table + 8 * i + 4, sizes[i]);
    }
    WORD crc = 0;
    HRESULT hr = WriteSaveBytes(file, table, sizeof(table), &crc);
    if (SUCCEEDED(hr)) {
        hr = WriteSaveCrc(file, crc);
    }
    return hr;
}

} // namespace

void SetThumbnailPngCodec(const SThumbnailPngCodec* codec) {
    s_Codec = codec != nullptr ? *codec : kProgramCodec;
}

CLocalSaveInfo::~CLocalSaveInfo() {
    slot = 0;
    header = SLocalSaveHeader();
    thumbnail.Release();
}

// ---------------------------------------------------------------------------------------------
// The parts of a slot file

HRESULT WriteThumbnailBlock(HANDLE file, CSSurface* surface, DWORD width, DWORD height) {
    LONGLONG lengthField = 0;
    HRESULT hr = GetSavePosition(file, &lengthField);
    const BYTE zero[4] = {};
    if (SUCCEEDED(hr)) {
        // Four zero bytes hold the place of the length, because the size of the PNG is known once
        // it has been written.
        hr = WriteSaveBytes(file, zero, sizeof(zero), nullptr);
    }
    if (SUCCEEDED(hr)) {
        const RECT area = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        hr = s_Codec.write(file, surface, &area);
    }
    LONGLONG end = 0;
    if (SUCCEEDED(hr)) {
        hr = GetSavePosition(file, &end);
    }
    if (SUCCEEDED(hr)) {
        hr = SetSavePosition(file, lengthField);
    }
    if (SUCCEEDED(hr)) {
        BYTE length[4];
        // The length counts the PNG and not its own four bytes: a field at 500 and an end at 5504
        // give 5000.
        le::Store32(length, static_cast<DWORD>(end - lengthField - 4));
        hr = WriteSaveBytes(file, length, sizeof(length), nullptr);
    }
    if (SUCCEEDED(hr)) {
        // Callers go on from the current position, so without this step the next part would be
        // written over the PNG.
        hr = SetSavePosition(file, end);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// With a surface the PNG is decoded into it; with null the block is measured and stepped over. On
// success the position is at the end of the block in both cases.
HRESULT ReadThumbnailBlock(HANDLE file, CSSurface* surface) {
    BYTE field[4];
    HRESULT hr = ReadSaveBytes(file, field, sizeof(field), nullptr);
    LONGLONG start = 0;
    UINT64 length = 0;
    if (SUCCEEDED(hr)) {
        hr = GetSavePosition(file, &start);
    }
    if (SUCCEEDED(hr)) {
        hr = FileLength(file, &length);
    }
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD bytes = le::Load32(field);
    // The four length bytes were just read, so start is not beyond length and the subtraction
    // cannot wrap. A block that claims more bytes than the file has left is refused before
    // anything seeks or decodes by its length.
    if (bytes > length - static_cast<UINT64>(start)) {
        return Refuse(SRCLOC);
    }
    if (surface != nullptr) {
        BYTE png[kPngHeaderSize];
        if (bytes < sizeof(png)) {
            return Refuse(SRCLOC);
        }
        // The first 24 bytes are examined before the decoder is called, so a picture that declares
        // another width or height than the thumbnail's is refused without being decoded.
        hr = ReadSaveBytes(file, png, sizeof(png), nullptr);
        if (FAILED(hr)) {
            return hr;
        }
        // PNG stores its numbers high byte first, unlike the block's own length field: 00 00 01 40
        // is 320.
        const auto big32 = [](const BYTE* p) {
            return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | DWORD(p[3]);
        };
        if (std::memcmp(png, kPngSignature, sizeof(kPngSignature)) != 0 ||
            std::memcmp(png + 12, "IHDR", 4) != 0 || big32(png + 16) != THUMBNAIL_WIDTH ||
            big32(png + 20) != THUMBNAIL_HEIGHT) {
            return Refuse(SRCLOC);
        }
        // The decoder needs the PNG from its signature on, so the position goes back over the 24
        // bytes read above.
        hr = SetSavePosition(file, start);
        if (SUCCEEDED(hr)) {
            hr = s_Codec.read(surface, file, bytes);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // Whatever the decoder consumed, the block ends where its length says.
    return SetSavePosition(file, start + bytes);
}

HRESULT WriteLocalSaveFile(HANDLE file, const SLocalSaveHeader* header, bool withThumbnail,
                           CSSurface* thumbnail) {
    if (header == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SContainerSizeField sizeField;
    HRESULT hr = WriteContainerHeader(file, SAVE_KIND_LOCAL, &sizeField);
    if (SUCCEEDED(hr)) {
        BYTE chunk[SLOT_HEADER_CHUNK_SIZE];
        EncodeSlotHeaderChunk(*header, chunk);
        hr = WriteSaveBytes(file, chunk, sizeof(chunk), nullptr);
    }
    if (SUCCEEDED(hr) && withThumbnail) {
        hr = WriteThumbnailBlock(file, thumbnail, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
    }
    if (SUCCEEDED(hr)) {
        // The size is filled in after the container's last part. CheckLocalSaveFile takes it as
        // the file offset of the table, so the table and the private files must be written after
        // this and not before.
        hr = PatchContainerSize(file, sizeField);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// The header is filled before its CRC is checked, so a failed read can leave it changed. The
// callers here therefore pass a scratch header or the one in a layout, not g_SessionHeader. The
// thumbnail is read on request, and a null size is allowed.
HRESULT ReadLocalSaveFile(HANDLE file, SLocalSaveHeader* header, bool readThumbnail,
                          CSSurface* thumbnail, DWORD* size) {
    if (header == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SContainerHeader container;
    HRESULT hr = ReadContainerHeader(file, SAVE_KIND_LOCAL, &container);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    WORD crc = 0;
    BYTE tag[4];
    hr = ReadSaveBytes(file, tag, sizeof(tag), &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (std::memcmp(tag, kHeaderTag, sizeof(tag)) != 0) {
        return Refuse(SRCLOC);
    }
    BYTE fields[kHeaderFieldsSize];
    hr = ReadSaveBytes(file, fields, sizeof(fields), &crc);
    if (FAILED(hr)) {
        return hr;
    }
    LoadHeaderFields(fields, header);
    hr = CheckSaveCrc(file, &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (readThumbnail) {
        hr = ReadThumbnailBlock(file, thumbnail);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    header->firstVersion = container.firstVersion;
    header->secondVersion = container.secondVersion;
    if (size != nullptr) {
        *size = container.size;
    }
    return S_OK;
}

// Copies from the current position of one file to the current position of the other, so the caller
// has to place both first. 150000 bytes go in pieces of 65536, 65536 and 18928; a count of 0
// copies nothing and succeeds.
HRESULT CopyFileData(IRWFile* to, IRFile* from, UINT64 count) {
    if (to == nullptr || from == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kCopyBufferSize]);
    if (buffer == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    for (UINT64 done = 0; done < count;) {
        const DWORD n = count - done < kCopyBufferSize ? DWORD(count - done) : kCopyBufferSize;
        HRESULT hr = from->Read(buffer.get(), n);
        if (SUCCEEDED(hr)) {
            hr = to->Write(buffer.get(), n);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        done += n;
    }
    return S_OK;
}

// The file has to be readable as well as writable and begin with this save at offset 0, since the
// digest is made by reading back the bytes written from the start.
HRESULT WriteLocalSaveBody(IRWFile* file, SLocalSaveHeader* header, CSSurface* thumbnail) {
    if (file == nullptr || header == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const HANDLE handle = file->GetHandle();
    HRESULT hr = WriteLocalSaveFile(handle, header, true, thumbnail);
    LONGLONG tableStart = 0;
    if (SUCCEEDED(hr)) {
        hr = GetSavePosition(handle, &tableStart);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The files stay open from their sizes to their copies.
    CRWFile sources[PRIVATE_DATA_FILE_COUNT];
    std::array<DWORD, PRIVATE_DATA_FILE_COUNT> offsets{};
    std::array<DWORD, PRIVATE_DATA_FILE_COUNT> sizes{};
    // The table has a fixed size, so every offset is known before any data is copied. If the first
    // file starts at 6000 and the sizes are 300, 0 and 50, the offsets are 6000, 6300 and 6300,
    // and the next file starts at 6350.
    UINT64 next = static_cast<UINT64>(tableStart) + SLOT_TABLE_SIZE;
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        WCHAR path[MAX_PATH];
        hr = SlotPath(PRIVATE_DATA_FIRST_SLOT + i, path);
        if (SUCCEEDED(hr)) {
            hr = sources[i].Open(path, true, false, false);
        }
        UINT64 size = 0;
        if (SUCCEEDED(hr)) {
            hr = sources[i].GetSize64(&size);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // The table holds 32-bit offsets and sizes.
        if (next + size > 0xFFFFFFFFull) {
            return LogPrintfHr(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), SRCLOC, LogLevelError,
                               u"error");
        }
        offsets[i] = static_cast<DWORD>(next);
        sizes[i] = static_cast<DWORD>(size);
        next += size;
    }
    hr = WriteTable(handle, offsets, sizes);
    // The copies follow each other in table order without a gap, as the offsets computed above
    // require.
    for (DWORD i = 0; SUCCEEDED(hr) && i < PRIVATE_DATA_FILE_COUNT; ++i) {
        hr = CopyFileData(file, &sources[i], sizes[i]);
    }
    UINT64 length = 0;
    if (SUCCEEDED(hr)) {
        // Taken before the digest is added, so the digest covers the container, the table and the
        // files but not itself.
        hr = FileLength(handle, &length);
    }
    BYTE digest[16];
    if (SUCCEEDED(hr)) {
        hr = DigestFileStart(file, length, digest);
    }
    if (SUCCEEDED(hr)) {
        hr = file->Seek64(0, FILE_END);
    }
    if (SUCCEEDED(hr)) {
        hr = file->Write(digest, sizeof(digest));
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Checks a slot file and notes in the layout where its parts lie. The layout can be filled in part
// when a check fails, so it counts after success alone. Callers have to seek before they read on,
// as the checks move the position.
HRESULT CheckLocalSaveFile(IRFile* file, SLocalSaveLayout* layout) {
    if (file == nullptr || layout == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const HANDLE handle = file->GetHandle();
    HRESULT hr = file->Seek64(0, FILE_BEGIN);
    if (SUCCEEDED(hr)) {
        hr = FileLength(handle, &layout->length);
    }
    if (SUCCEEDED(hr)) {
        // Without a surface the thumbnail's length is checked and the picture skipped.
        // ReadLocalSaveBody comes back to decode it when one is wanted.
        hr = ReadLocalSaveFile(handle, &layout->header, true, nullptr, &layout->containerSize);
    }
    LONGLONG thumbnailEnd = 0;
    if (SUCCEEDED(hr)) {
        hr = GetSavePosition(handle, &thumbnailEnd);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    layout->thumbnailBytes = static_cast<DWORD>(thumbnailEnd - SLOT_THUMBNAIL_OFFSET - 4);
    // A file too short for a digest gives 0 here, and then no table entry can pass the test
    // against dataEnd.
    const UINT64 dataEnd =
        layout->length < SLOT_DIGEST_SIZE ? 0 : layout->length - SLOT_DIGEST_SIZE;
    hr = SetSavePosition(handle, layout->containerSize);
    BYTE table[PRIVATE_DATA_FILE_COUNT * 8];
    WORD crc = 0;
    if (SUCCEEDED(hr)) {
        hr = ReadSaveBytes(handle, table, sizeof(table), &crc);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckSaveCrc(handle, &crc);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    UINT64 next = UINT64(layout->containerSize) + SLOT_TABLE_SIZE;
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        layout->offsets[i] = le::Load32(table + 8 * i);
        layout->sizes[i] = le::Load32(table + 8 * i + 4);
        // Each file must begin exactly where the one before it ended, and none may reach into the
        // digest, so gaps, overlaps and ranges outside the data are refused. With next at 6000, an
        // entry of offset 6000 and size 300 passes and moves next to 6300. The sum is made in 64
        // bits and cannot wrap.
        if (layout->offsets[i] != next || next + layout->sizes[i] > dataEnd) {
            return Refuse(SRCLOC);
        }
        next += layout->sizes[i];
    }
    hr = CheckDigest(file, layout->length);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The whole slot file is checked before the first private data file is touched, and the caller's
// header is set last, so a file that fails its check changes neither.
HRESULT ReadLocalSaveBody(IRFile* file, SLocalSaveHeader* header, CSSurface* thumbnail) {
    if (file == nullptr || header == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SLocalSaveLayout layout;
    HRESULT hr = CheckLocalSaveFile(file, &layout);
    if (SUCCEEDED(hr) && thumbnail != nullptr) {
        // The checks left the position elsewhere, so the thumbnail block is found again by its
        // fixed offset.
        hr = file->Seek64(SLOT_THUMBNAIL_OFFSET, FILE_BEGIN);
        if (SUCCEEDED(hr)) {
            hr = ReadThumbnailBlock(file->GetHandle(), thumbnail);
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Every file is extracted and flushed beside its target before any is replaced; the four
    // then replace the previous set together.
    RemovePrivateDataLeftovers();
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        std::u16string path;
        // Setting the error instead of returning lets the steps below fall through to the common
        // clean-up, which removes the files already extracted.
        if (!MakePrivateDataPath(i, PRIVATE_DATA_NEW_SUFFIX, &path)) {
            hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        }
        CRWFile target;
        if (SUCCEEDED(hr)) {
            hr = AsWriteFailure(target.Open(path.c_str(), true, true, true));
        }
        if (SUCCEEDED(hr)) {
            hr = file->Seek64(layout.offsets[i], FILE_BEGIN);
        }
        if (SUCCEEDED(hr)) {
            hr = CopyFileData(&target, file, layout.sizes[i]);
        }
        // A finished write may still sit in the system's cache; the flush asks for it to reach the
        // disk before the old files are given up.
        if (SUCCEEDED(hr) && !FlushFileBuffers(target.GetHandle())) {
            hr = HResultFromLastError();
        }
        // Closed ahead of the clean-up and the replacement, since Windows can refuse to delete or
        // rename a file that is still open.
        target.Close();
        if (FAILED(hr)) {
            RemovePrivateDataLeftovers();
            return LogPrintfHr(AsWriteFailure(hr), SRCLOC, LogLevelError, u"error");
        }
    }
    hr = ReplacePrivateDataFiles();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *header = layout.header;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The slot operations

HRESULT WriteLocalSaveSlot(DWORD index, CSSurface* thumbnail) {
    if (g_pLocalSaveData == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (index == 0) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, g_GameTitle, kIndexZeroMessage);
        return E_INVALIDARG;
    }
    if (g_pGame == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    // The game's state has to reach the private data files first, because WriteLocalSaveBody packs
    // whatever those files hold.
    HRESULT hr = g_pGame->WriteLocalSave(PRIVATE_DATA_FIRST_SLOT);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    WCHAR path[MAX_PATH];
    hr = SlotPath(index, path);
    if (FAILED(hr)) {
        return hr;
    }
    // Stamped on a copy: a failed save leaves the current header as it was.
    SLocalSaveHeader stamped = g_SessionHeader;
    hr = StampSaveTime(&stamped);
    if (FAILED(hr)) {
        return hr;
    }
    // The game gets the copy to fill in its own values. They go into the slot file but not back
    // into g_SessionHeader, which takes over the save time alone.
    hr = g_pLocalSaveData->SetSaveInfo(&stamped);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (thumbnail == nullptr) {
        ILocalSavePrivateDataSet* set = g_pLocalSaveData->GetPrivateDataSet2();
        thumbnail = set != nullptr ? set->thumbnailSurface : nullptr;
    }
    // The save-file writer hands over a bare handle while WriteLocalSaveBody needs a file object,
    // so the handle is attached to one for the length of the callback. An error returned from here
    // fails the save.
    hr = WriteSaveFile(path, [&stamped, thumbnail](HANDLE handle) {
        CRWFile file;
        HRESULT result = file.AttachHandle(handle);
        if (SUCCEEDED(result)) {
            result = WriteLocalSaveBody(&file, &stamped, thumbnail);
        }
        return result;
    });
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    g_SessionHeader.saveTime = stamped.saveTime;
    return S_OK;
}

HRESULT SaveLocalSaveSlot(DWORD index, CSSurface* thumbnail) {
    // The index is tested before the save data object, so a save to slot 0 shows its message even
    // when that object is missing; WriteLocalSaveSlot tests them the other way round.
    if (index == 0) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, g_GameTitle, kIndexZeroMessage);
        return E_INVALIDARG;
    }
    if (g_pLocalSaveData == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = WriteLocalSaveSlot(index, thumbnail);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT LoadLocalSaveSlot(DWORD index) {
    if (index == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (g_pLocalSaveData == nullptr || g_pGame == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    WCHAR path[MAX_PATH];
    HRESULT hr = SlotPath(index, path);
    if (FAILED(hr)) {
        return hr;
    }
    SLocalSaveHeader scratch;
    {
        // The inner block closes the slot file before the game starts to load. The header goes
        // into scratch, so a slot that cannot be read leaves the session's header alone.
        CRWFile file;
        hr = file.Open(path, true, false, false);
        if (SUCCEEDED(hr)) {
            hr = ReadLocalSaveBody(&file, &scratch, nullptr);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // The game reads the private data files that ReadLocalSaveBody has just put in place, so this
    // call cannot come earlier.
    hr = g_pGame->LoadLocalSave(PRIVATE_DATA_FIRST_SLOT);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The header of a game that did not load would be stamped into its next save.
    g_SessionHeader = scratch;
    return S_OK;
}

// Checks a file without loading it: the digest over the whole file, then the container and the
// header chunk. The table and the thumbnail are not examined one by one, and the private data
// files and g_SessionHeader are left alone.
HRESULT VerifyLocalSaveFile(const WCHAR* path) {
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    UINT64 length = 0;
    if (SUCCEEDED(hr)) {
        hr = file.GetSize64(&length);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckDigest(&file, length);
    }
    if (SUCCEEDED(hr)) {
        // CheckDigest ends behind the stored digest, while the header is read from the current
        // position, so the file has to be rewound.
        hr = file.Seek64(0, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        SLocalSaveHeader scratch;
        hr = ReadLocalSaveFile(file.GetHandle(), &scratch, false, nullptr, nullptr);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
