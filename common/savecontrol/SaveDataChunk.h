// Versioned chunks of the save and settings files: a 14-byte header {tag, version, size, CRC-16
// of the 12 bytes before it} around data the caller writes, which may hold further chunks. And
// the two steps of a save thumbnail: capture the next frame, reduce it to 100x75.
#pragma once

#include "common/directgraphics/Surface.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CVxMosaicArea;
class IRFile;
class IRWFile;

// A chunk ended without a begin, a settings save while the settings dialog runs over the game.
constexpr HRESULT HR_SAVE_REFUSED = MakeHr(0x80040202u);
// A chunk header whose CRC does not come out right.
constexpr HRESULT HR_CHUNK_CRC = MakeHr(0x80040205u);

constexpr DWORD SAVE_CHUNK_HEADER_SIZE = 14;
// Larger chunk data is refused (0x8007000D).
constexpr UINT64 SAVE_CHUNK_MAX_SIZE = 0x10000000;

// Writes one chunk at a time around the data written between Begin and End through the same
// file object; nested chunks use one object per level. The file's handle is borrowed, never
// closed; a chunk that is begun and never ended keeps its placeholder header.
class CSaveDataChunk {
public:
    CSaveDataChunk() = default;
    virtual ~CSaveDataChunk() = default;
    CSaveDataChunk(const CSaveDataChunk&) = delete;
    CSaveDataChunk& operator=(const CSaveDataChunk&) = delete;

    // Starts a chunk at the file's position with a placeholder header.
    HRESULT Begin(IRWFile* file, DWORD tag, DWORD version);
    // Fills in the header and leaves the position behind the data. The chunk is closed whatever
    // the result (0x80040202 when none is open).
    HRESULT End();

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    UINT64 m_Start = 0;
    DWORD m_Tag = 0;
    DWORD m_Version = 0;
};

// Reads and checks a header at the file's position (0x80040205 for a bad CRC) and leaves the
// position at the first data byte; the caller judges tag, version and size.
HRESULT ReadSaveDataChunkHeader(IRFile* file, DWORD* tag, DWORD* version, DWORD* size);

// The mosaic areas of the captured frame (g_ThumbnailCapture, beside the thumbnail surfaces).
extern CVxMosaicArea g_ThumbnailAreas;

// Asks for the next drawn frame (and its mosaic areas) to be copied into g_ThumbnailCapture.
HRESULT CaptureScreenForThumbnail();
// The last capture halved, then reduced to 100x75 into target (g_DefaultThumbnail when null);
// 0x80040203 before any capture, the target untouched.
HRESULT MakeThumbnail(CSSurface* target);
