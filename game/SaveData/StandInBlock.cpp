#include "game/SaveData/StandInBlock.h"

#include "common/savecontrol/SaveDataChunk.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

HRESULT WriteStandInBlock(IRWFile* file, DWORD tag) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, tag, 0);
    if (SUCCEEDED(hr)) {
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
    DWORD readTag = 0;
    DWORD version = 0;
    DWORD size = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &readTag, &version, &size);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (readTag != tag) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    UINT64 end = 0;
    hr = GetChunkEnd(file, size, &end);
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
    HRESULT hr = file->GetPosition64(&position);
    if (SUCCEEDED(hr)) {
        hr = file->GetSize64(&length);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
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
    if (position > end) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
