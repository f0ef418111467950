/*
 * Frames data written by the caller as chunks, and turns a captured frame into a save thumbnail.
 * Begin writes a zeroed header and remembers where it lies; the caller then writes the data
 * through its own file object, and End goes back to fill in the size and CRC, which are known only
 * by then. The header reader runs the same CRC over what End stored. For a thumbnail, the capture
 * has to be requested and a frame drawn before MakeThumbnail reduces the shared capture surface.
 */
#include "common/savecontrol/SaveDataChunk.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/savecontrol/Thumbnail.h"
#include "common/tasksystem/TaskControler.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/app/MosaicAreaVx.h"

CVxMosaicArea g_ThumbnailAreas;

namespace {

constexpr DWORD kCaptureWidth = 800;
constexpr DWORD kCaptureHeight = 600;
constexpr DWORD kCaptureAreaCapacity = 20;

HRESULT Failed(const SSrcLocation* at, HRESULT hr) {
    LogHResultError(at, hr);
    return hr;
}

// Tag, version and size under the running CRC, then the CRC high byte first.
HRESULT WriteHeaderFields(IRWFile* file, DWORD tag, DWORD version, UINT64 size, WORD* crc) {
    BYTE bytes[8];
    le::Store32(bytes, tag);
    le::Store32(bytes + 4, version);
    HRESULT hr = file->WriteCrc(bytes, 8, crc);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    // Checked before the cast to 32 bits, so a size is never stored cut off: 0x10000000 still
    // passes, 0x10000001 is refused.
    if (size > SAVE_CHUNK_MAX_SIZE) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    le::Store32(bytes, static_cast<DWORD>(size));
    hr = file->WriteCrc(bytes, 4, crc);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    const BYTE stored[2] = {crc16::StoredHigh(*crc), crc16::StoredLow(*crc)};
    hr = file->Write(stored, 2);
    return FAILED(hr) ? Failed(SRCLOC, hr) : S_OK;
}

} // namespace

HRESULT CSaveDataChunk::Begin(IRWFile* file, DWORD tag, DWORD version) {
    if (file == nullptr || tag == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    UINT64 start = 0;
    HRESULT hr = file->GetPosition64(&start);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    static constexpr BYTE kPlaceholder[SAVE_CHUNK_HEADER_SIZE] = {};
    hr = file->Write(kPlaceholder, sizeof(kPlaceholder));
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    // Set only once the placeholder is written, so a failed Begin on a fresh object leaves no
    // chunk open. The handle doubles as the mark of an open chunk, which End tests.
    m_hFile = file->GetNativeHandle();
    m_Start = start;
    m_Tag = tag;
    m_Version = version;
    return S_OK;
}

HRESULT CSaveDataChunk::End() {
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return LogPrintfHr(HR_SAVE_REFUSED, SRCLOC, LogLevelError, u"error");
    }
    // A duplicate shares the position of the writer's handle, which is never closed here.
    CRWFile file;
    HRESULT hr = file.AttachHandle(m_hFile);
    // Cleared before the result is looked at, so the chunk is closed on every path and a second
    // End is refused.
    m_hFile = INVALID_HANDLE_VALUE;
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    UINT64 end = 0;
    hr = file.GetPosition64(&end);
    if (SUCCEEDED(hr)) {
        hr = file.Seek64(static_cast<LONGLONG>(m_Start), FILE_BEGIN);
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    WORD crc = 0;
    // The size leaves out the chunk's own header: begun at 100 with 50 bytes of data, the chunk
    // ends at 164, and 164 - 100 - 14 gives 50. Nested chunks count with their headers.
    hr = WriteHeaderFields(&file, m_Tag, m_Version, end - m_Start - SAVE_CHUNK_HEADER_SIZE, &crc);
    if (FAILED(hr)) {
        return hr; // logged; a size over the limit leaves the position behind the version
    }
    // The caller's handle shares this position, so without the seek its next write would land on
    // the chunk's data.
    hr = file.Seek64(static_cast<LONGLONG>(end), FILE_BEGIN);
    return FAILED(hr) ? Failed(SRCLOC, hr) : S_OK;
}

HRESULT ReadSaveDataChunkHeader(IRFile* file, DWORD* tag, DWORD* version, DWORD* size) {
    if (file == nullptr || tag == nullptr || version == nullptr || size == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    BYTE bytes[SAVE_CHUNK_HEADER_SIZE];
    WORD crc = 0;
    const HRESULT hr = file->ReadCrc(bytes, sizeof(bytes), &crc);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    // The CRC has run over the 12 field bytes and the stored CRC, so an intact header leaves 0.
    // The outputs are not touched before this check.
    if (crc != 0) {
        return LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"error");
    }
    *tag = le::Load32(bytes);
    *version = le::Load32(bytes + 4);
    *size = le::Load32(bytes + 8);
    return S_OK;
}

HRESULT CaptureScreenForThumbnail() {
    // The surface and the areas are created before the task controller is handed their addresses
    // as a capture target.
    HRESULT hr = g_ThumbnailCapture.Create(&g_Graphics, kCaptureWidth, kCaptureHeight, 0);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    if (g_ThumbnailAreas.Create(kCaptureAreaCapacity, kCaptureWidth, kCaptureHeight) != MOSAIC_OK) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (g_pTaskController == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    hr = g_pTaskController->AddCaptureTarget2(&g_ThumbnailCapture, &g_ThumbnailAreas);
    return FAILED(hr) ? Failed(SRCLOC, hr) : S_OK;
}

HRESULT MakeThumbnail(CSSurface* target) {
    if (target == nullptr) {
        target = &g_DefaultThumbnail;
    }
    if (g_ThumbnailCapture.GetSurface() == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    // Halved first, so that the second step averages whole 4x4 blocks of the half.
    CreateThumbnail(&g_ThumbnailHalf, 400, 300, &g_ThumbnailCapture, &g_ThumbnailAreas, 10);
    CreateThumbnail(target, 100, 75, &g_ThumbnailHalf, &g_ThumbnailAreas, 5);
    return S_OK;
}
