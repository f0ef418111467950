/*
 * Reads and writes the frame around each save block: a header with tag, version and data size,
 * then the data. A reader starts with ReadChunkStart, which turns the size into an absolute end
 * position through GetChunkEnd. The caller keeps that end and hands it to CheckInsideChunk, since
 * nothing is remembered here between calls. A writer closes its chunk through EndChunk.
 */
#include "game/SaveData/StandInBlock.h"

#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveFile.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

HRESULT WriteStandInBlock(IRWFile* file, DWORD tag) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, tag, 0);
    if (SUCCEEDED(hr)) {
        // End runs only after a successful Begin; with nothing written between them, the chunk has
        // no body.
        hr = chunk.End();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT SkipStandInBlock(IRFile* file, DWORD tag) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // A stand-in of any version is passed over whole.
    UINT64 end = 0;
    HRESULT hr = ReadChunkStart(file, tag, 0xFFFFFFFFu, &end);
    if (SUCCEEDED(hr)) {
        hr = file->Seek64(static_cast<LONGLONG>(end), FILE_BEGIN);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT GetChunkEnd(IRFile* file, DWORD size, UINT64* end) {
    UINT64 position = 0;
    UINT64 length = 0;
    // The end is counted from the current position, so this must run right after the header,
    // before any data is read.
    HRESULT hr = file->GetPosition64(&position);
    if (SUCCEEDED(hr)) {
        hr = file->GetSize64(&length);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The first test keeps the subtraction from wrapping, and comparing with the remainder avoids
    // overflow in a sum. With length 100 and position 90, size 10 passes and size 11 fails.
    if (position > length || size > length - position) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    *end = position + size;
    return S_OK;
}

HRESULT CheckInsideChunk(IRFile* file, UINT64 end) {
    UINT64 position = 0;
    const HRESULT hr = file->GetPosition64(&position);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // A position equal to end is accepted: the body was read exactly to its last byte.
    if (position > end) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT EndChunk(CSaveDataChunk* chunk, HRESULT hr) {
    const HRESULT ended = chunk->End();
    return FAILED(hr) ? hr : ended;
}

HRESULT ReadChunkStart(IRFile* file, DWORD expected, DWORD max, UINT64* end, DWORD* size,
                       DWORD* version) {
    DWORD tag = 0;
    DWORD dataVersion = 0;
    DWORD dataSize = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &tag, &dataVersion, &dataSize);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (tag != expected) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    if (dataVersion > max) {
        return LogPrintfHr(HR_SAVE_VERSION, SRCLOC, LogLevelError, u"error");
    }
    // Both outputs are filled before the end is checked, so they can be set even when the call
    // fails.
    if (size != nullptr) {
        *size = dataSize;
    }
    if (version != nullptr) {
        *version = dataVersion;
    }
    return GetChunkEnd(file, dataSize, end);
}
