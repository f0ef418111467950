// Slot saves "MirabuOverture%03u.bin": the container header, the slot header chunk "HDR_", the
// 100x75 thumbnail as PNG, a table of the four private-data files 122 to 125 with their bytes,
// and an MD5 digest of everything before it. The game writes its state into those four files
// itself; a slot save packs them, a slot load checks the whole slot first and then puts them
// back all together.
#pragma once

#include <memory>

#include "common/directgraphics/Surface.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRFile;
class IRWFile;

constexpr DWORD SLOT_TITLE_CHARS = 37;   // at most 36 and a terminator
constexpr DWORD SLOT_COMMENT_CHARS = 65; // at most 64 and a terminator
// What the file keeps of them: 18 and 32 UTF-16 units.
constexpr DWORD SLOT_TITLE_STORED_BYTES = 36;
constexpr DWORD SLOT_COMMENT_STORED_BYTES = 64;

// The header values of a slot. The running game keeps its own in g_SessionHeader.
struct SLocalSaveHeader {
    BYTE reserved[8] = {};
    FILETIME saveTime = {}; // local time of the last save
    UINT64 playTimeMs = 0;
    BYTE scenarioValue = 0; // 0..3
    WORD value16 = 0;
    DWORD flagBits = 0;
    BYTE value8 = 0;
    BYTE headerFlags = 0;
    WCHAR sceneTitle[SLOT_TITLE_CHARS] = {};
    WCHAR comment[SLOT_COMMENT_CHARS] = {};
    DWORD firstVersion = 0; // the container's version words as last read
    DWORD secondVersion = 0;
};

extern SLocalSaveHeader g_SessionHeader;

// The private-data files a slot carries, in table order.
constexpr DWORD PRIVATE_DATA_FIRST_SLOT = 122;
constexpr DWORD PRIVATE_DATA_FILE_COUNT = 4;

constexpr DWORD THUMBNAIL_WIDTH = 100;
constexpr DWORD THUMBNAIL_HEIGHT = 75;

// Offsets of a slot file: the "HDR_" chunk, the thumbnail's length field, the table's entries
// and CRC (the table starts at the container size), and the MD5 digest at the end.
constexpr DWORD SLOT_HEADER_CHUNK_OFFSET = 36;
constexpr DWORD SLOT_HEADER_CHUNK_SIZE = 139; // tag, fields, CRC
constexpr DWORD SLOT_THUMBNAIL_OFFSET = SLOT_HEADER_CHUNK_OFFSET + SLOT_HEADER_CHUNK_SIZE;
constexpr DWORD SLOT_TABLE_SIZE = PRIVATE_DATA_FILE_COUNT * 8 + 2;
constexpr DWORD SLOT_DIGEST_SIZE = 16;

// The "HDR_" chunk of a header as a slot file holds it: tag, fields, CRC.
void EncodeSlotHeaderChunk(const SLocalSaveHeader& header, BYTE chunk[SLOT_HEADER_CHUNK_SIZE]);

// One listed slot: its index, header values and thumbnail.
class CLocalSaveInfo {
public:
    CLocalSaveInfo() = default;
    virtual ~CLocalSaveInfo();
    CLocalSaveInfo(const CLocalSaveInfo&) = delete;
    CLocalSaveInfo& operator=(const CLocalSaveInfo&) = delete;

    // Slot 0, zeroed header values, the thumbnail made again at 100x75 and cleared.
    HRESULT Reset();
    // The header values and the thumbnail of a slot file from the open file.
    HRESULT ReadFrom(IRFile* file);
    // The same from the info's slot file.
    HRESULT Load();
    // True when the slot file is a file that passes the check and reads.
    bool Refresh();

    DWORD slot = 0;
    SLocalSaveHeader header;
    CSSurface thumbnail;
};

// The PNG coding of the thumbnail block, from and to a file's position.
struct SThumbnailPngCodec {
    // Writes the area of the surface as a PNG image.
    HRESULT (*write)(HANDLE file, CSSurface* surface, const RECT* area);
    // Decodes the byteCount bytes of a PNG image into the surface.
    HRESULT (*read)(CSSurface* surface, HANDLE file, DWORD byteCount);
};
// Installs a codec (tests); null restores the program's own.
void SetThumbnailPngCodec(const SThumbnailPngCodec* codec);

// Saves the running game into slot index: the game writes file 122, then the slot is written
// through the save-file writer with the given thumbnail or, without one, the thumbnail of the
// game's private data set. The session header's save time changes only when the slot is saved.
HRESULT WriteLocalSaveSlot(DWORD index, CSSurface* thumbnail);
// The same behind the two checks of the save screens: index 0 and no registered local save data
// (0x80040203).
HRESULT SaveLocalSaveSlot(DWORD index, CSSurface* thumbnail);
// Loads slot index into the running game. Every check comes first (container, "HDR_", table,
// offsets and sizes, MD5); the four files then replace the previous ones all together
// (ReplacePrivateDataFiles), the game reads file 122, and only once it has the session header
// becomes the slot's. A failure before the replacement changes no file.
HRESULT LoadLocalSaveSlot(DWORD index);
// Checks a slot file without changing anything: its MD5 digest, then its header.
HRESULT VerifyLocalSaveFile(const WCHAR* path);

// The container header, the "HDR_" chunk and, when asked, the thumbnail block at the file's
// position (offset 0), with the container size patched at the end.
HRESULT WriteLocalSaveFile(HANDLE file, const SLocalSaveHeader* header, bool withThumbnail,
                           CSSurface* thumbnail);
// Checks the container header and reads the "HDR_" chunk into header (title and comment read
// back terminated, both version words kept); with readThumbnail the thumbnail block too,
// decoded into thumbnail when one is given, else passed over. size receives the container size.
HRESULT ReadLocalSaveFile(HANDLE file, SLocalSaveHeader* header, bool readThumbnail,
                          CSSurface* thumbnail, DWORD* size);
// The thumbnail block: a u32 length, then the width x height area at the surface's top left as
// a PNG image.
HRESULT WriteThumbnailBlock(HANDLE file, CSSurface* surface, DWORD width, DWORD height);
// Refuses (0x8007049C) a length past the file's end and, when decoding, a PNG that is not
// 100x75, before the decoder sees it; ends after the block whatever the decoder read.
HRESULT ReadThumbnailBlock(HANDLE file, CSSurface* surface);

// The whole slot file: its head with the thumbnail, the table and the four private-data files,
// and the digest.
HRESULT WriteLocalSaveBody(IRWFile* file, SLocalSaveHeader* header, CSSurface* thumbnail);
// Checks the whole slot file into header, then puts the four private-data files back, all or
// none.
HRESULT ReadLocalSaveBody(IRFile* file, SLocalSaveHeader* header, CSSurface* thumbnail);

// Where the parts of a sound slot file lie.
struct SLocalSaveLayout {
    SLocalSaveHeader header;
    UINT64 length = 0;        // of the file
    DWORD containerSize = 0;  // where the table starts
    DWORD thumbnailBytes = 0; // the PNG's length
    DWORD offsets[PRIVATE_DATA_FILE_COUNT] = {};
    DWORD sizes[PRIVATE_DATA_FILE_COUNT] = {};
};
// The checks a load makes before it touches anything: the container header, "HDR_", the
// thumbnail block's length, the table's CRC, every entry contiguous from the table's end and
// inside the file before the digest (all 0x8007049C), and the MD5 digest. A cut file fails
// with 0x80070026 where its end is met.
HRESULT CheckLocalSaveFile(IRFile* file, SLocalSaveLayout* layout);

// Copies count bytes from the source's position to the target's through a 64 KiB buffer.
HRESULT CopyFileData(IRWFile* to, IRFile* from, UINT64 count);
