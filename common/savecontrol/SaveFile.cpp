/*
 * Reads and writes the container header of the player's files and replaces such files as a whole.
 * The byte helpers carry a running CRC from call to call, so a record is written or read in pieces
 * and closed with two CRC bytes. A slot save's header goes out with size 0 and is patched once its
 * head is written. The writer class collects everything in a temporary file and renames it over
 * the target only at Commit; WriteSaveFile wraps that sequence around a callback.
 */
#include "common/savecontrol/SaveFile.h"

#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"

namespace {

// A last error of 0 would convert to S_OK and turn the failure into a success, hence the fallback.
// It has to be called before anything else can change the last error.
HRESULT LastErrorHr(HRESULT fallback) {
    const DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : fallback;
}

HRESULT Refuse(const SSrcLocation* at) {
    return LogPrintfHr(HR_RECORD_CHECK, at, LogLevelError, u"error");
}

} // namespace

HRESULT AsWriteFailure(HRESULT hr) {
    switch (static_cast<DWORD>(hr)) {
        case 0x80070005u: // access denied
            return HR_WRITE_DENIED;
        case 0x80070020u: // sharing violation
            return HR_WRITE_IN_USE;
        default:
            return hr;
    }
}

HRESULT CheckLocalSaveVersion(DWORD version) {
    if (version != SAVE_VERSION && version != SAVE_VERSION_LOCAL_LATER) {
        return LogPrintfHr(HR_SAVE_VERSION, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT ReadSaveBytes(HANDLE file, void* buffer, DWORD size, WORD* crc) {
    if (!ReadFileCrc(file, buffer, size, crc)) {
        return LogPrintfHr(LastErrorHr(HR_READ_FAULT), SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT WriteSaveBytes(HANDLE file, const void* buffer, DWORD size, WORD* crc) {
    if (!WriteFileCrc(file, buffer, size, crc)) {
        return LogPrintfHr(LastErrorHr(HR_WRITE_FAULT), SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT WriteSaveCrc(HANDLE file, WORD crc) {
    // The stored bytes are written without a running CRC, as they are not part of the data they
    // protect.
    const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    return WriteSaveBytes(file, stored, sizeof(stored), nullptr);
}

HRESULT CheckSaveCrc(HANDLE file, WORD* crc) {
    BYTE stored[2];
    // The stored bytes run through the same CRC as the record, which brings an intact one to 0.
    // The caller therefore passes the CRC exactly as the record's last read left it.
    const HRESULT hr = ReadSaveBytes(file, stored, sizeof(stored), crc);
    if (FAILED(hr)) {
        return hr;
    }
    return *crc == 0 ? S_OK : Refuse(SRCLOC);
}

HRESULT GetSavePosition(HANDLE file, LONGLONG* position) {
    if (!MoveFilePointer(file, 0, FILE_CURRENT, position)) {
        return LogPrintfHr(LastErrorHr(HR_SEEK), SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT SetSavePosition(HANDLE file, LONGLONG position) {
    if (!MoveFilePointer(file, position, FILE_BEGIN, nullptr)) {
        return LogPrintfHr(LastErrorHr(HR_SEEK), SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT WriteContainerHeader(HANDLE file, const char (&kind)[4], SContainerSizeField* sizeField) {
    HRESULT hr = WriteSaveBytes(file, SAVE_MAGIC, sizeof(SAVE_MAGIC), nullptr);
    if (SUCCEEDED(hr)) {
        hr = WriteSaveBytes(file, SAVE_SIGNATURE, sizeof(SAVE_SIGNATURE), nullptr);
    }
    WORD crc = 0;
    BYTE versions[8];
    le::Store32(versions, SAVE_VERSION);
    le::Store32(versions + 4, SAVE_VERSION);
    if (SUCCEEDED(hr)) {
        hr = WriteSaveBytes(file, kind, sizeof(kind), &crc);
    }
    if (SUCCEEDED(hr)) {
        hr = WriteSaveBytes(file, versions, sizeof(versions), &crc);
    }
    if (SUCCEEDED(hr) && sizeField != nullptr) {
        // The CRC is kept as it stands before the size, so that the patch can continue from here
        // without reading the kind and versions again. With the header at the start of the file,
        // the field lies at 18 + 4 + 8 = 30.
        sizeField->crc = crc;
        hr = GetSavePosition(file, &sizeField->position);
        const BYTE zero[4] = {};
        if (SUCCEEDED(hr)) {
            hr = WriteSaveBytes(file, zero, sizeof(zero), &crc);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = WriteSaveCrc(file, crc);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// With the header at 0 and the slot's head ending at 500, this writes 500 into bytes 30 to 33 and
// the new CRC into 34 and 35, then returns to 500 so that the caller can go on writing.
HRESULT PatchContainerSize(HANDLE file, const SContainerSizeField& sizeField) {
    LONGLONG end = 0;
    HRESULT hr = GetSavePosition(file, &end);
    if (SUCCEEDED(hr)) {
        hr = SetSavePosition(file, sizeField.position);
    }
    if (SUCCEEDED(hr)) {
        // A copy of the CRC, since the size bytes are about to run through it; the caller's field
        // stays usable.
        WORD crc = sizeField.crc;
        BYTE size[4];
        le::Store32(size, static_cast<DWORD>(end));
        hr = WriteSaveBytes(file, size, sizeof(size), &crc);
        if (SUCCEEDED(hr)) {
            hr = WriteSaveCrc(file, crc);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = SetSavePosition(file, end);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT ReadContainerHeader(HANDLE file, const char (&kind)[4], SContainerHeader* header) {
    const bool local = std::memcmp(kind, SAVE_KIND_LOCAL, sizeof(kind)) == 0;
    BYTE start[SAVE_START_SIZE];
    HRESULT hr = ReadSaveBytes(file, start, sizeof(SAVE_MAGIC), nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    if (std::memcmp(start, SAVE_MAGIC, sizeof(SAVE_MAGIC)) != 0) {
        return Refuse(SRCLOC);
    }
    hr = ReadSaveBytes(file, start + 4, sizeof(SAVE_SIGNATURE), nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    if (std::memcmp(start + 4, SAVE_SIGNATURE, sizeof(SAVE_SIGNATURE)) != 0) {
        return Refuse(SRCLOC);
    }
    WORD crc = 0;
    // Kind at 0, version words at 4 and 8 and, for a slot save only, the size at 12.
    BYTE fields[16];
    hr = ReadSaveBytes(file, fields, 4, &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (std::memcmp(fields, kind, sizeof(kind)) != 0) {
        return Refuse(SRCLOC);
    }
    // A slot save has one more field, so 12 bytes follow the kind instead of 8. Reading the wrong
    // number would take the CRC from the wrong place.
    hr = ReadSaveBytes(file, fields + 4, local ? 12 : 8, &crc);
    if (SUCCEEDED(hr)) {
        hr = CheckSaveCrc(file, &crc);
    }
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD first = le::Load32(fields + 4);
    const DWORD second = le::Load32(fields + 8);
    // A slot of another first version keeps its own code, HR_SAVE_VERSION, so callers can tell it
    // from a damaged file. The other kinds must carry SAVE_VERSION first; their second word goes
    // to the caller in secondVersion.
    if (local) {
        hr = CheckLocalSaveVersion(first);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (second != SAVE_VERSION) {
            return Refuse(SRCLOC);
        }
    } else if (first != SAVE_VERSION) {
        return Refuse(SRCLOC);
    }
    header->firstVersion = first;
    header->secondVersion = second;
    header->size = local ? le::Load32(fields + 12) : 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The save-file writer

CSaveFileWriter::~CSaveFileWriter() {
    Discard();
}

HRESULT CSaveFileWriter::Create(const WCHAR* path) {
    // Drops whatever an earlier Create left uncommitted, so one writer can be used for several
    // files in turn.
    Discard();
    if (path == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Target = path;
    m_Temporary = m_Target + u".tmp";
    // MAX_PATH counts the closing zero: a target of 255 characters makes 259 with ".tmp" and fits,
    // one of 256 makes 260 and is refused.
    if (m_Temporary.size() >= MAX_PATH) {
        return LogPrintfHr(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), SRCLOC, LogLevelError,
                           u"error : file=\"%s\"", path);
    }
    const HRESULT hr = OpenFileHandle(&m_hFile, m_Temporary.c_str(), true, true, true);
    if (FAILED(hr)) {
        m_hFile = INVALID_HANDLE_VALUE;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Set only after the open succeeded, so Discard never deletes a file that this writer did not
    // create.
    m_Pending = true;
    return S_OK;
}

HRESULT CSaveFileWriter::Finish() {
    if (!m_Pending) {
        return LogPrintfHr(E_UNEXPECTED, SRCLOC, LogLevelError, u"error");
    }
    // Pending without a handle means already finished. That is no error, because Commit calls
    // Finish again after a caller has done so.
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return S_OK;
    }
    HRESULT hr = S_OK;
    // The error is taken before CloseHandle, which may change it. After a failed flush, Discard
    // also clears m_Pending, so a later Commit is refused and cannot put an incomplete file in
    // place.
    if (!FlushFileBuffers(m_hFile)) {
        hr = LastErrorHr(HR_WRITE_FAULT);
    }
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        Discard();
    }
    return hr;
}

HRESULT CSaveFileWriter::Commit() {
    HRESULT hr = Finish();
    if (FAILED(hr)) {
        return hr;
    }
    // The temporary is opened without sharing, so the rename can only work after Finish has closed
    // it.
    if (!MoveFileExW(m_Temporary.c_str(), m_Target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        hr = LastErrorHr(E_FAIL);
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : file=\"%s\"", m_Target.c_str());
        Discard();
        return hr;
    }
    // From here the destructor has nothing left to delete.
    m_Pending = false;
    return S_OK;
}

void CSaveFileWriter::Discard() {
    // Closed first, as Windows does not delete a file that is held open without sharing.
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    if (m_Pending) {
        const mirabu::CLastErrorKeeper keep;
        DeleteFileW(m_Temporary.c_str());
        m_Pending = false;
    }
}

HRESULT WriteSaveFile(const WCHAR* path, const SaveFileBody& body) {
    // When body fails, Commit is skipped and the writer's destructor removes the temporary. The
    // handle stays the writer's: body must not close it.
    CSaveFileWriter writer;
    HRESULT hr = writer.Create(path);
    if (SUCCEEDED(hr)) {
        hr = body(writer.GetHandle());
    }
    if (SUCCEEDED(hr)) {
        hr = writer.Commit();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}
