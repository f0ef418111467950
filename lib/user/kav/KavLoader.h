// Reader of the Kav image container: a numbered list of pictures, each a PNG or JPEG stream
// with an optional alpha stream, tags, a comment and mosaic data, scrambled with a file key
// (from the file's name) and a picture key (from the owner tag). Every header carries a CRC-16;
// every operation re-reads what it needs, so one damaged picture leaves the others readable.
#pragma once

#include "lib/user/kav/ImageResult.h"
#include "lib/user/kav/JpegLoader.h"
#include "lib/user/kav/PngLoader.h"
#include "platform/base/WinTypes.h"

struct SGaf004FileInfo {
    DWORD size;
    WORD version;
    DWORD pictureCount;
    BYTE info[64];
};

struct SGaf004StreamInfo {
    DWORD streamSize;
    DWORD width;
    DWORD height;
    DWORD format; // bit 1 added for a PNG with alpha
    DWORD colour; // JPEG output colour space or PNG colour type
};

struct SGaf004ChunkPlace {
    DWORD pos; // absolute file position of the payload
    DWORD size;
};

struct SGaf004PictureInfo {
    DWORD size;
    DWORD index;
    SGaf004StreamInfo pict;
    SGaf004StreamInfo exal;
    DWORD pictPos, pictSize;
    DWORD exalPos, exalSize;
    DWORD cmntPos, cmntSize;
    DWORD mozPos, mozSize;
    SGaf004ChunkPlace ftag[3];
    DWORD ftagCount;
    DWORD pictOrder; // 0xFFFFFFFF when absent
    DWORD exalOrder;
    DWORD mozOrder;
    DWORD pictFormat;
    DWORD exalFormat;
};

// Zero-fills out (1,025 characters) and converts at most 1,024 characters of CP932 text into
// it; the number of characters written.
int Cp932ToWide1024(WCHAR* out, const char* text, INT32 length);

// Target kinds of the per-pixel decode.
enum : DWORD {
    GAF004_KIND_RGBA_BYTES = 0, // R, G, B, A at byte positions
    GAF004_KIND_RGB_OF_FOUR = 1,
    GAF004_KIND_RGB_BYTES = 2,
    GAF004_KIND_WORD_RGBA = 3, // by masks in a u16
    GAF004_KIND_WORD_RGB = 4,
    GAF004_KIND_LUMINANCE = 5,
    GAF004_KIND_ALPHA = 6,
    GAF004_KIND_DIRECT = 7, // by masks in 1..4 bytes
};
constexpr DWORD GAF004_TARGET_KEEP_PICT_ALPHA = 1; // flags bit 0

struct SGaf004PixelTarget {
    DWORD size;
    DWORD kind;
    DWORD flags;
    DWORD pitch;
    DWORD channel[4]; // masks (kinds 3, 4, 7) or byte positions (kinds 0-2)
    DWORD bytesPerPixel;
    BYTE* bits;
    BYTE* cursor;
    BYTE leftShift[4];
    BYTE rightShift[4];
};

// Called at the last pixel of each row, before it is written; the result is ignored.
using Gaf004RowProc = DWORD (*)(DWORD y, DWORD height, void* context);

class IGaf004Loader : public IImageObject {
public:
    virtual DWORD SetKey(const BYTE* key, DWORD length) = 0;
    virtual void ClearKey() = 0;
    virtual DWORD Open(HANDLE file, const BYTE* nameKey, DWORD nameKeyLength) = 0;
    virtual DWORD OpenFile(const WCHAR* path, const BYTE* nameKey, DWORD nameKeyLength) = 0;
    virtual DWORD GetPictureCount() = 0;
    virtual DWORD GetFileInfo(SGaf004FileInfo* out) = 0;
    virtual DWORD GetPictureInfo(DWORD n, SGaf004PictureInfo* out) = 0;
    virtual DWORD ReadComment(DWORD n, BYTE* buffer, DWORD capacity) = 0;
    virtual DWORD DecodePicture(DWORD n, SGaf004PixelTarget* targets, DWORD count,
                                Gaf004RowProc rowProc, void* context) = 0;
    virtual DWORD DecodePictureRows(DWORD n, SGaf004PixelTarget* targets, DWORD count,
                                    ImageCancelProc cancel, void* context) = 0;
    virtual void Close() = 0;
    virtual DWORD ReadMosaicData(DWORD n, BYTE* buffer, DWORD capacity) = 0;
    virtual DWORD ReadPictureData(DWORD n, BYTE* buffer, DWORD capacity) = 0;
    virtual DWORD ReadAlphaData(DWORD n, BYTE* buffer, DWORD capacity) = 0;
    virtual DWORD GetTagText(DWORD n, DWORD k, WCHAR* buffer, DWORD capacity) = 0;
};

class CGaf004Loader : public IGaf004Loader {
public:
    CGaf004Loader();
    ~CGaf004Loader() override;
    CGaf004Loader(const CGaf004Loader&) = delete;
    CGaf004Loader& operator=(const CGaf004Loader&) = delete;

    DWORD SetKey(const BYTE* key, DWORD length) override;
    void ClearKey() override;
    DWORD Open(HANDLE file, const BYTE* nameKey, DWORD nameKeyLength) override;
    DWORD OpenFile(const WCHAR* path, const BYTE* nameKey, DWORD nameKeyLength) override;
    DWORD GetPictureCount() override;
    DWORD GetFileInfo(SGaf004FileInfo* out) override;
    DWORD GetPictureInfo(DWORD n, SGaf004PictureInfo* out) override;
    DWORD ReadComment(DWORD n, BYTE* buffer, DWORD capacity) override;
    DWORD DecodePicture(DWORD n, SGaf004PixelTarget* targets, DWORD count, Gaf004RowProc rowProc,
                        void* context) override;
    DWORD DecodePictureRows(DWORD n, SGaf004PixelTarget* targets, DWORD count,
                            ImageCancelProc cancel, void* context) override;
    void Close() override;
    DWORD ReadMosaicData(DWORD n, BYTE* buffer, DWORD capacity) override;
    DWORD ReadPictureData(DWORD n, BYTE* buffer, DWORD capacity) override;
    DWORD ReadAlphaData(DWORD n, BYTE* buffer, DWORD capacity) override;
    DWORD GetTagText(DWORD n, DWORD k, WCHAR* buffer, DWORD capacity) override;

    // Moves the file to an absolute position: 0 or GR_SEEK.
    DWORD Seek(DWORD position);
    // n bytes at the current position, unscrambled with the picture key; the stored CRC runs
    // over the bytes as stored, the plain CRC over the unscrambled ones (either may be null).
    DWORD ReadBytes(BYTE* buffer, DWORD n, WORD* storedCrc, WORD* plainCrc);

    // The source procedures of the embedded decoders (context: the loader).
    static DWORD PngRead(BYTE* buffer, DWORD count, DWORD phase, void* context);
    static DWORD JpegRead(BYTE* buffer, DWORD* count, DWORD phase, void* context);
    static DWORD Rewind(void* context);

private:
    struct SChunkTable;

    DWORD ReadHeader(const BYTE* nameKey, DWORD nameKeyLength);
    DWORD FindPicture(DWORD n);
    DWORD WalkDataSet(DWORD n, SChunkTable* table);
    DWORD ReadRecordHeader(DWORD* tag, DWORD* value);
    DWORD ReadRaw(BYTE* buffer, DWORD n, DWORD* position);
    DWORD Tell(DWORD* position);
    DWORD FillStreamInfo(DWORD pos, DWORD size, SGaf004StreamInfo* out);
    DWORD PrepareDecoder(DWORD formatWord, IImageObject** decoder);
    DWORD DecodeStream(DWORD formatWord, SImageRowTarget* targets, DWORD count,
                       ImageCancelProc cancel, void* context);
    DWORD ReadPayload(DWORD pos, DWORD size, BYTE* buffer);
    DWORD ReadText(DWORD pos, DWORD size, BYTE* buffer);
    DWORD ReadStream(DWORD n, bool alpha, BYTE* buffer, DWORD capacity);
    DWORD SourceRead(BYTE* buffer, DWORD count, DWORD* delivered);
    static void DispatchPixel(SImagePixel* pixel, void* context);

    HANDLE m_file;
    SGaf004FileInfo m_fileInfo;
    DWORD m_current = 0;
    SGaf004PixelTarget* m_targets = nullptr;
    DWORD m_targetCount = 0;
    Gaf004RowProc m_rowProc = nullptr;
    void* m_rowContext = nullptr;
    DWORD m_streamStart = 0;
    DWORD m_base = 0;
    bool m_ownsHandle = false;
    BYTE* m_key = nullptr;
    DWORD m_keyLength = 0;
    BYTE* m_fileKey = nullptr;
    DWORD m_fileKeyLength = 0;
    DWORD m_fillerA = 0;
    DWORD m_fillerB = 0;
    CPngLoader m_png;
    CJpegLoader m_jpeg;

    // Read-ahead of the source procedures: unscrambled bytes from m_aheadPos on.
    BYTE* m_ahead = nullptr;
    DWORD m_aheadPos = 0;
    DWORD m_aheadLength = 0;
    bool m_aheadToEnd = false; // a read from m_aheadPos found the file's end
    DWORD m_readPos = 0;       // absolute position of the next source byte
};
