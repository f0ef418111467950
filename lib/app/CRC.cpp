/*
 * Moves bytes to and from files and memory while carrying a running CRC-16, and frames data as
 * chunks behind a checked 8-byte header. The file helpers report failure as false with the reason
 * in the thread's last error, which the chunk functions turn into an HRESULT. CDataChunk writes a
 * header of size 0, lets the caller write the payload through the same handle, then goes back to
 * put in the real size. That needs a seekable file whose pointer stands at the payload's end when
 * End is called.
 */
#include "lib/app/CRC.h"

#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"

namespace {

HRESULT LastErrorHr() {
    return HRESULT_FROM_WIN32(GetLastError());
}

// Logs hr without letting the logging replace the thread's last error: callers turn a
// false result into an HRESULT from it.
void LogKeepingLastError(const SSrcLocation* at, HRESULT hr) {
    mirabu::CLastErrorKeeper keep;
    LogHResultError(at, hr);
}

} // namespace

// Flattened: the byte loop is compiled here, with this file's own flags, rather than called in
// whichever copy of the header's function the linker kept (the fuzz build leaves this file out
// of its comparison tracing, which otherwise cost more than the loop on a 438 KB save block).
[[gnu::flatten]] WORD CalcCrc16(const void* data, DWORD size, WORD* running) {
    // Passing the previous result back in running continues one CRC over several blocks; with null
    // the sum starts afresh and is only returned.
    WORD crc = running ? *running : GetCrc16Init();
    if (size != 0) {
        crc = crc16::Update(crc, static_cast<const BYTE*>(data), size);
    }
    if (running) {
        *running = crc;
    }
    return crc;
}

bool ReadFileCrc(HANDLE file, void* buffer, DWORD size, WORD* running) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, size, &read, nullptr)) {
        LogKeepingLastError(SRCLOC, LastErrorHr());
        return false;
    }
    if (read != size) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        // ReadFile succeeds at the end of a file with fewer bytes, so the last error is set by
        // hand; callers build their HRESULT from it.
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    if (running) {
        // Reached only after a full read, so a failed call leaves the running CRC as it was.
        CalcCrc16(buffer, size, running);
    }
    return true;
}

bool WriteFileCrc(HANDLE file, const void* buffer, DWORD size, WORD* running) {
    DWORD written = 0;
    if (!WriteFile(file, buffer, size, &written, nullptr)) {
        LogKeepingLastError(SRCLOC, LastErrorHr());
        return false;
    }
    if (written != size) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    if (running) {
        CalcCrc16(buffer, size, running);
    }
    return true;
}

bool CopyMemoryCrc(const void* source, void* destination, DWORD size, WORD* running) {
    if (size != 0) {
        // The ranges may overlap, which can overwrite the source; the CRC is therefore taken from
        // the destination.
        std::memmove(destination, source, size);
    }
    if (running) {
        CalcCrc16(destination, size, running);
    }
    return true;
}

HRESULT WriteDataChunkHeader(HANDLE file, DWORD size) {
    BYTE header[DATA_CHUNK_HEADER_SIZE];
    le::Store16(header, DATA_CHUNK_MAGIC);
    le::Store32(header + 2, size);
    WORD crc = GetCrc16Init();
    // The CRC covers magic and size. For size 16 these six bytes are FA DA 10 00 00 00, and the
    // CRC follows high byte first, unlike the little-endian fields before it.
    CalcCrc16(header, 6, &crc);
    header[6] = crc16::StoredHigh(crc);
    header[7] = crc16::StoredLow(crc);
    // One write: a header is either there whole or reported as failed.
    if (!WriteFileCrc(file, header, sizeof(header), nullptr)) {
        HRESULT hr = LastErrorHr();
        LogKeepingLastError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

HRESULT ReadDataChunkHeader(HANDLE file, DWORD* size) {
    WORD crc = GetCrc16Init();
    BYTE magic[2];
    if (!ReadFileCrc(file, magic, sizeof(magic), &crc)) {
        HRESULT hr = LastErrorHr();
        LogKeepingLastError(SRCLOC, hr);
        return hr;
    }
    if (le::Load16(magic) != DATA_CHUNK_MAGIC) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error : chunk magic");
    }
    BYTE sizeBytes[4];
    if (!ReadFileCrc(file, sizeBytes, sizeof(sizeBytes), &crc)) {
        HRESULT hr = LastErrorHr();
        LogKeepingLastError(SRCLOC, hr);
        return hr;
    }
    *size = le::Load32(sizeBytes);
    BYTE stored[2];
    if (!ReadFileCrc(file, stored, sizeof(stored), &crc)) {
        HRESULT hr = LastErrorHr();
        LogKeepingLastError(SRCLOC, hr);
        return hr;
    }
    // The stored bytes were run through the CRC too. Each equals the register's high byte at its
    // turn, so the table index is 0 and the register shifts out to 0 when the header is intact.
    // The size was already handed out above and counts only with S_OK.
    if (crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error : chunk header crc");
    }
    return S_OK;
}

HRESULT CDataChunk::Begin(IRWFile* file) {
    if (file == nullptr || file->GetHandle() == INVALID_HANDLE_VALUE) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    HRESULT hr = BeginOnHandle(file->GetHandle());
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CDataChunk::BeginOnHandle(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // A chunk still open is finished first, even on another handle. S_FALSE for no open chunk is
    // not a failure, so the code goes on.
    HRESULT hr = End();
    if (FAILED(hr)) {
        return hr;
    }
    LONGLONG position = 0;
    if (!MoveFilePointer(file, 0, FILE_CURRENT, &position)) {
        hr = LastErrorHr();
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = WriteDataChunkHeader(file, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Stored only once the placeholder is written, so a failed start leaves no chunk open.
    m_hFile = file;
    m_HeaderPos = position;
    return S_OK;
}

HRESULT CDataChunk::End() {
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return S_FALSE;
    }
    LONGLONG end = 0;
    if (!MoveFilePointer(m_hFile, 0, FILE_CURRENT, &end)) {
        HRESULT hr = LastErrorHr();
        LogHResultError(SRCLOC, hr);
        return hr; // the chunk stays open
    }
    HANDLE file = m_hFile;
    LONGLONG header = m_HeaderPos;
    // The chunk counts as closed from here on, even if a step below fails; another End then
    // returns S_FALSE.
    m_hFile = INVALID_HANDLE_VALUE;
    m_HeaderPos = -1;

    // With the header at 100 and the pointer at 140 the payload is 140 - 100 - 8 = 32 bytes.
    const DWORD size = static_cast<DWORD>(end - header - DATA_CHUNK_HEADER_SIZE);
    if (!MoveFilePointer(file, header, FILE_BEGIN, nullptr)) {
        HRESULT hr = LastErrorHr();
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    HRESULT hr = WriteDataChunkHeader(file, size);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Back to the payload's end, or the next write would land on the payload just after the
    // header.
    if (!MoveFilePointer(file, end, FILE_BEGIN, nullptr)) {
        hr = LastErrorHr();
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}
