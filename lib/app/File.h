// File objects: exact reads and writes over Win32 handles, 64-bit sizes and positions,
// and reads and writes that carry a running CRC-16 or an MD5 digest along.
// Every failure is logged at the operation's source location and returned as an HRESULT.
#pragma once

#include "platform/base/File.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CMD5;

// The thread's last error as an HRESULT (0 stays 0).
HRESULT HResultFromLastError();
HRESULT GetFileSizeOfHandle(HANDLE file, LARGE_INTEGER* size);
HRESULT GetFilePosition(HANDLE file, LARGE_INTEGER* position);
// Bytes from the handle's position to the end of the file (0 when past it).
HRESULT GetFileBytesLeft(HANDLE file, UINT64* left);
HRESULT SetFilePosition(HANDLE file, const LARGE_INTEGER* position, DWORD method);
// SetFilePointerEx without a log line (for the log writer itself); newPosition may be null.
bool MoveFilePointer(HANDLE file, LONGLONG position, DWORD method, LONGLONG* newPosition);
// Opens by the mode table: read only shares reading and needs an existing file; any write
// access shares nothing and creates (always, or when missing). A held file is tried 6 times.
HRESULT OpenFileHandle(HANDLE* out, const WCHAR* path, bool read, bool write, bool createAlways);

// How often and how long an open waits for a file another writer holds.
constexpr int kOpenSharingAttempts = 6;
constexpr DWORD kOpenSharingRetryDelayMs = 50;

// The read interface.
class IRFile {
public:
    IRFile() = default;
    virtual ~IRFile() = default;
    IRFile(const IRFile&) = delete;
    IRFile& operator=(const IRFile&) = delete;

    // The result carries no meaning.
    virtual HRESULT Close() = 0;
    virtual HRESULT GetSize(LARGE_INTEGER* size) = 0;
    virtual HRESULT GetSize64(UINT64* size);
    // 2 GiB or more: E_OUTOFMEMORY.
    virtual HRESULT GetSize32(DWORD* size);
    virtual HRESULT GetPosition(LARGE_INTEGER* position) = 0;
    virtual HRESULT GetPosition64(UINT64* position);
    virtual HRESULT GetPosition32(DWORD* position);
    virtual HRESULT Seek(const LARGE_INTEGER* offset, DWORD method) = 0;
    virtual HRESULT Seek64(LONGLONG offset, DWORD method);
    // Exactly size bytes or a failure.
    virtual HRESULT Read(void* buffer, DWORD size) = 0;
    virtual HRESULT ReadCrc(void* buffer, DWORD size, WORD* running);
    virtual HRESULT ReadMd5(void* buffer, DWORD size, CMD5* md5);
    // INVALID_HANDLE_VALUE while closed.
    virtual HANDLE GetHandle() = 0;
    virtual HANDLE GetNativeHandle() { return GetHandle(); }

    // MD5 of the whole file (or window); leaves the position at its end.
    HRESULT CalcFileMd5(BYTE digest[16]);
    // A duplicate of the object's handle sharing its position; the caller closes it.
    HRESULT DuplicateFileHandle(HANDLE* out);

protected:
    bool IsOpen() { return GetHandle() != INVALID_HANDLE_VALUE; }
};

// The read-write interface.
class IRWFile : public IRFile {
public:
    // Exactly size bytes or a failure.
    virtual HRESULT Write(const void* buffer, DWORD size) = 0;
    virtual HRESULT WriteCrc(const void* buffer, DWORD size, WORD* running);
    virtual HRESULT WriteMd5(const void* buffer, DWORD size, CMD5* md5);
};

// A Win32 file opened by name or taken over from a handle; owns its handle.
class CRWFile : public IRWFile {
public:
    CRWFile() = default;
    // Attaches a duplicate of file; a failure leaves the object closed.
    explicit CRWFile(HANDLE file);
    ~CRWFile() override;

    HRESULT Open(const WCHAR* path, bool read, bool write, bool createAlways);
    // Keeps a duplicate of file; the caller keeps its own handle.
    HRESULT AttachHandle(HANDLE file);

    HRESULT Close() override;
    HRESULT GetSize(LARGE_INTEGER* size) override;
    HRESULT GetPosition(LARGE_INTEGER* position) override;
    HRESULT Seek(const LARGE_INTEGER* offset, DWORD method) override;
    HRESULT Read(void* buffer, DWORD size) override;
    HANDLE GetHandle() override { return m_hFile; }
    HRESULT Write(const void* buffer, DWORD size) override;

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

// A read-only window [start, start + length) on a file; positions are relative to start.
// The window owns a duplicate of the handle it was opened on, which shares the file pointer.
class CPartialFile : public IRFile {
public:
    CPartialFile() = default;
    ~CPartialFile() override;

    // The window begins at file's current position; length must not pass the file's end.
    HRESULT OpenOnHandle(HANDLE file, DWORD length);

    HRESULT Close() override;
    HRESULT GetSize(LARGE_INTEGER* size) override;
    HRESULT GetPosition(LARGE_INTEGER* position) override;
    HRESULT Seek(const LARGE_INTEGER* offset, DWORD method) override;
    HRESULT Read(void* buffer, DWORD size) override;
    HANDLE GetHandle() override { return m_hFile; }

    UINT64 GetStart() const { return m_Start; }

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    UINT64 m_Start = 0;
    DWORD m_Length = 0;
};

// The partial file a game-data reader lets the data-file opener fill.
class CArchiveReader : public CPartialFile {
public:
    CArchiveReader() = default;
    ~CArchiveReader() override;
    HRESULT Close() override;
};
