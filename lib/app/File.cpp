/*
 * Wraps Win32 file handles so that reads, writes, seeks and digests report failure as an HRESULT,
 * with a log line in nearly every case. The free functions cover single system calls. The IRFile
 * and IRWFile forms check their arguments and then go through the virtual Read, Write, Seek and
 * GetSize, so they work alike on a whole file and on a window of one. CRWFile and CPartialFile
 * keep duplicates of the handles given to them, and duplicates share one file pointer, so moving
 * one moves the others. An object must be opened or attached first; until then its operations
 * return E_HANDLE.
 */
#include "lib/app/File.h"

#include "lib/app/CRC.h"
#include "lib/app/Logger.h"
#include "lib/app/MD5.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
#include "platform/base/Sync.h"

namespace {

// A macro, not a function, so that SRCLOC is taken where the failure is found.
#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// Logs "error" and returns hr.
#define FAIL_WITH(hr)                                                                              \
    do {                                                                                           \
        LOG_ERROR();                                                                               \
        return (hr);                                                                               \
    } while (0)

// Logs and passes up the failure of an inner operation.
#define RETURN_IF_FAILED(expr)                                                                     \
    do {                                                                                           \
        const HRESULT hr_ = (expr);                                                                \
        if (FAILED(hr_)) {                                                                         \
            LogHResultError(SRCLOC, hr_);                                                          \
            return hr_;                                                                            \
        }                                                                                          \
    } while (0)

// The last error as an HRESULT, logged at the caller's line; the last error survives the log.
HRESULT LastErrorLogged(const SSrcLocation* at) {
    // Must come before the log call, which could overwrite the thread's last error before it is
    // turned into the result.
    const mirabu::CLastErrorKeeper keep;
    const HRESULT hr = HRESULT_FROM_WIN32(keep.Saved());
    LogPrintf(at, LogLevelError, u"error");
    return hr;
}

// The duplicate refers to the same open file as source, so both share one file pointer. TRUE makes
// it inheritable by child processes, and the access argument of 0 is ignored because of
// DUPLICATE_SAME_ACCESS. On failure out holds INVALID_HANDLE_VALUE, which the classes here read as
// closed.
HRESULT DuplicateSameAccess(HANDLE source, HANDLE* out) {
    if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), out, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        *out = INVALID_HANDLE_VALUE;
        return LastErrorLogged(SRCLOC);
    }
    return S_OK;
}

} // namespace

// Call it straight after the failing system call, before anything else can change the last error.
// For example, error 5 (access denied) becomes 0x80070005.
HRESULT HResultFromLastError() {
    return HRESULT_FROM_WIN32(GetLastError());
}

HRESULT GetFileSizeOfHandle(HANDLE file, LARGE_INTEGER* size) {
    if (size == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!GetFileSizeEx(file, size)) {
        return LastErrorLogged(SRCLOC);
    }
    return S_OK;
}

// A move by zero from the current place changes nothing but makes the system report the pointer.
HRESULT GetFilePosition(HANDLE file, LARGE_INTEGER* position) {
    if (position == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file, zero, position, FILE_CURRENT)) {
        return LastErrorLogged(SRCLOC);
    }
    return S_OK;
}

// Both queries must succeed before left is written, and left must not be null. Size 100 at
// position 30 gives 70. At position 120 the comparison gives 0, where a plain subtraction would
// wrap to a huge unsigned number.
HRESULT GetFileBytesLeft(HANDLE file, UINT64* left) {
    LARGE_INTEGER size{};
    LARGE_INTEGER position{};
    HRESULT hr = GetFileSizeOfHandle(file, &size);
    if (SUCCEEDED(hr)) {
        hr = GetFilePosition(file, &position);
    }
    if (FAILED(hr)) {
        return hr;
    }
    *left = size.QuadPart > position.QuadPart ? UINT64(size.QuadPart - position.QuadPart) : 0;
    return S_OK;
}

// The system accepts a position past the end of the file, so success does not mean there is data
// to read there.
HRESULT SetFilePosition(HANDLE file, const LARGE_INTEGER* position, DWORD method) {
    if (position == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!SetFilePointerEx(file, *position, nullptr, method)) {
        return LastErrorLogged(SRCLOC);
    }
    return S_OK;
}

// On failure newPosition is left untouched and the reason stays in the thread's last error.
bool MoveFilePointer(HANDLE file, LONGLONG position, DWORD method, LONGLONG* newPosition) {
    LARGE_INTEGER distance{};
    distance.QuadPart = position;
    LARGE_INTEGER result{};
    if (!SetFilePointerEx(file, distance, &result, method)) {
        return false;
    }
    if (newPosition != nullptr) {
        *newPosition = result.QuadPart;
    }
    return true;
}

// On failure out is not written, so a caller must set it to INVALID_HANDLE_VALUE beforehand, as
// CRWFile::Open does by closing first.
HRESULT OpenFileHandle(HANDLE* out, const WCHAR* path, bool read, bool write, bool createAlways) {
    if (out == nullptr || path == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    DWORD access = 0;
    DWORD share = 0;
    DWORD creation = 0; // neither read nor write: the system refuses the call
    if (read) {
        access |= GENERIC_READ;
    }
    // Write access decides the mode even when read is also set: share stays 0, so no other open
    // can succeed while the handle lives. createAlways empties an existing file and has no effect
    // on a read-only open.
    if (write) {
        access |= GENERIC_WRITE;
        creation = createAlways ? CREATE_ALWAYS : OPEN_ALWAYS;
    } else if (read) {
        share = FILE_SHARE_READ;
        creation = OPEN_EXISTING;
    }
    // Only a sharing violation is tried again; another error returns at once. With 6 attempts and
    // 50 ms between them, a file that stays held costs five sleeps, about 250 ms, on the calling
    // thread.
    for (int attempt = 1;; ++attempt) {
        const HANDLE h =
            CreateFileW(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            *out = h;
            return S_OK;
        }
        const HRESULT hr = HResultFromLastError();
        {
            // Every failed attempt is logged, and the keeper puts the last error back so the
            // caller can still read it after the final one.
            const mirabu::CLastErrorKeeper keep;
            LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x, file=\"%s\" ", hr, path);
        }
        // Another writer may let go of the file in a moment.
        if (hr != HR_SHARING_VIOLATION || attempt >= kOpenSharingAttempts) {
            return hr;
        }
        Sleep(kOpenSharingRetryDelayMs);
    }
}

// IRFile: the forms built on the primary operations.

HRESULT IRFile::GetSize64(UINT64* size) {
    if (size == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    // Checked here although GetSize checks too, so that a closed object is reported at the
    // operation the caller used.
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    LARGE_INTEGER li{};
    RETURN_IF_FAILED(GetSize(&li));
    *size = UINT64(li.QuadPart);
    return S_OK;
}

HRESULT IRFile::GetSize32(DWORD* size) {
    if (size == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    LARGE_INTEGER li{};
    RETURN_IF_FAILED(GetSize(&li));
    // The limit is that of a signed 32-bit number: 2147483647 passes and 2147483648 is refused
    // rather than cut to its low 32 bits. size is left unwritten then.
    if (li.QuadPart < 0 || li.QuadPart > 0x7FFFFFFF) {
        FAIL_WITH(E_OUTOFMEMORY);
    }
    *size = DWORD(li.QuadPart);
    return S_OK;
}

HRESULT IRFile::GetPosition64(UINT64* position) {
    if (position == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    LARGE_INTEGER li{};
    RETURN_IF_FAILED(GetPosition(&li));
    *position = UINT64(li.QuadPart);
    return S_OK;
}

// Same limit as GetSize32, so a position can be refused in a large file even though GetPosition64
// would report it.
HRESULT IRFile::GetPosition32(DWORD* position) {
    if (position == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    LARGE_INTEGER li{};
    RETURN_IF_FAILED(GetPosition(&li));
    if (li.QuadPart < 0 || li.QuadPart > 0x7FFFFFFF) {
        FAIL_WITH(E_OUTOFMEMORY);
    }
    *position = DWORD(li.QuadPart);
    return S_OK;
}

// Goes through the virtual Seek, so on a window the offset counts from the window's edges and is
// held within them.
HRESULT IRFile::Seek64(LONGLONG offset, DWORD method) {
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    LARGE_INTEGER li{};
    li.QuadPart = offset;
    const HRESULT hr = Seek(&li, method);
    if (FAILED(hr)) {
        FAIL_WITH(hr);
    }
    return S_OK;
}

// The running CRC changes only after the full block has arrived, so a failed read leaves it as it
// was. The bytes are summed from the buffer, and blocks must be read in file order for the CRC to
// match one that was built the same way.
HRESULT IRFile::ReadCrc(void* buffer, DWORD size, WORD* running) {
    if (buffer == nullptr || running == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    RETURN_IF_FAILED(Read(buffer, size));
    CalcCrc16(buffer, size, running);
    return S_OK;
}

// The digest is fed after the read, so if Update fails the file position has already moved past
// the block.
HRESULT IRFile::ReadMd5(void* buffer, DWORD size, CMD5* md5) {
    if (buffer == nullptr || md5 == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    RETURN_IF_FAILED(Read(buffer, size));
    if (!md5->Update(buffer, size)) {
        FAIL_WITH(E_FAIL);
    }
    return S_OK;
}

// Seek64 also catches a closed object. The position is not put back afterwards, and after a
// failure it stays wherever the last step left it.
HRESULT IRFile::CalcFileMd5(BYTE digest[16]) {
    if (digest == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    RETURN_IF_FAILED(Seek64(0, FILE_BEGIN));
    DWORD size = 0;
    // Limits the digest to files below 2 GiB; larger ones fail here before a byte is read.
    RETURN_IF_FAILED(GetSize32(&size));
    CMD5 md5;
    md5.Init();
    BYTE block[1024];
    // The size is taken once, so bytes appended during the loop are not included. An empty file
    // skips the loop and yields the digest of no data.
    for (DWORD done = 0; done < size;) {
        // The last block is cut to what remains, because Read fails on a short count. A size of
        // 2500 is read as 1024, 1024 and 452.
        const DWORD n = size - done < sizeof(block) ? size - done : DWORD(sizeof(block));
        RETURN_IF_FAILED(ReadMd5(block, n, &md5));
        done += n;
    }
    if (!md5.Final(digest)) {
        FAIL_WITH(E_FAIL);
    }
    return S_OK;
}

// Moving the pointer through the duplicate also moves it for this object.
HRESULT IRFile::DuplicateFileHandle(HANDLE* out) {
    if (out == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    RETURN_IF_FAILED(DuplicateSameAccess(GetHandle(), out));
    return S_OK;
}

// The CRC takes in the block only once it is fully written, so it never covers bytes that a failed
// write reported as missing.
HRESULT IRWFile::WriteCrc(const void* buffer, DWORD size, WORD* running) {
    if (buffer == nullptr || running == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    RETURN_IF_FAILED(Write(buffer, size));
    CalcCrc16(buffer, size, running);
    return S_OK;
}

// As in ReadMd5, the file comes first: if Update fails, the bytes are already in the file but not
// in the digest.
HRESULT IRWFile::WriteMd5(const void* buffer, DWORD size, CMD5* md5) {
    if (buffer == nullptr || md5 == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    RETURN_IF_FAILED(Write(buffer, size));
    if (!md5->Update(buffer, size)) {
        FAIL_WITH(E_FAIL);
    }
    return S_OK;
}

// CRWFile

CRWFile::CRWFile(HANDLE file) {
    // A constructor has no result to return, so the failure is only logged; the caller can tell by
    // GetHandle returning INVALID_HANDLE_VALUE.
    const HRESULT hr = AttachHandle(file);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
}

CRWFile::~CRWFile() {
    Close();
}

// The earlier file is closed before the new one is tried, so a failed open leaves the object
// closed and not on the old file.
HRESULT CRWFile::Open(const WCHAR* path, bool read, bool write, bool createAlways) {
    Close();
    RETURN_IF_FAILED(OpenFileHandle(&m_hFile, path, read, write, createAlways));
    return S_OK;
}

// Close comes first, so file must not be this object's own handle: it would be closed before it
// could be duplicated.
HRESULT CRWFile::AttachHandle(HANDLE file) {
    Close();
    if (file == INVALID_HANDLE_VALUE) {
        FAIL_WITH(E_INVALIDARG);
    }
    RETURN_IF_FAILED(DuplicateSameAccess(file, &m_hFile));
    return S_OK;
}

// Resetting the member makes a second call harmless; Open, AttachHandle and the destructor rely on
// this.
HRESULT CRWFile::Close() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    return S_OK;
}

HRESULT CRWFile::GetSize(LARGE_INTEGER* size) {
    if (size == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    RETURN_IF_FAILED(GetFileSizeOfHandle(m_hFile, size));
    return S_OK;
}

HRESULT CRWFile::GetPosition(LARGE_INTEGER* position) {
    if (position == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    RETURN_IF_FAILED(GetFilePosition(m_hFile, position));
    return S_OK;
}

HRESULT CRWFile::Seek(const LARGE_INTEGER* offset, DWORD method) {
    if (offset == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    if (!SetFilePointerEx(m_hFile, *offset, nullptr, method)) {
        return LastErrorLogged(SRCLOC);
    }
    return S_OK;
}

// A size of 0 succeeds once the checks pass. The read starts at the shared pointer, which a holder
// of a duplicate may have moved.
HRESULT CRWFile::Read(void* buffer, DWORD size) {
    if (buffer == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    DWORD done = 0;
    if (!ReadFile(m_hFile, buffer, size, &done, nullptr)) {
        return LastErrorLogged(SRCLOC);
    }
    // ReadFile reports success at the end of a file with fewer bytes than asked. The buffer then
    // holds done valid bytes and the pointer has moved by that many; the call does not seek back.
    if (done != size) {
        FAIL_WITH(HR_HANDLE_EOF);
    }
    return S_OK;
}

HRESULT CRWFile::Write(const void* buffer, DWORD size) {
    if (buffer == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    DWORD done = 0;
    if (!WriteFile(m_hFile, buffer, size, &done, nullptr)) {
        return LastErrorLogged(SRCLOC);
    }
    // A partial write is a failure too, but the bytes that were written stay in the file and the
    // pointer has moved past them.
    if (done != size) {
        FAIL_WITH(E_FAIL);
    }
    return S_OK;
}

// CPartialFile

CPartialFile::~CPartialFile() {
    // Named by class because a virtual call in a destructor would not reach a derived class
    // anyway.
    CPartialFile::Close();
}

// A bad handle is refused before Close, so the earlier window survives it. A failure after that
// leaves the object closed. As in AttachHandle, file must not be the window's own handle.
HRESULT CPartialFile::OpenOnHandle(HANDLE file, DWORD length) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    Close();
    LARGE_INTEGER size{};
    LARGE_INTEGER position{};
    RETURN_IF_FAILED(GetFileSizeOfHandle(file, &size));
    RETURN_IF_FAILED(GetFilePosition(file, &position));
    // The first test keeps the subtraction from going negative. With size 100 and position 40, a
    // length of 60 fits and 61 is refused.
    if (position.QuadPart > size.QuadPart || size.QuadPart - position.QuadPart < LONGLONG(length)) {
        FAIL_WITH(E_INVALIDARG);
    }
    RETURN_IF_FAILED(DuplicateSameAccess(file, &m_hFile));
    // The bounds are set only after the duplicate exists, so a failed open keeps the zeros from
    // Close.
    m_Start = UINT64(position.QuadPart);
    m_Length = length;
    return S_OK;
}

HRESULT CPartialFile::Close() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    m_Start = 0;
    m_Length = 0;
    return S_OK;
}

// The window's length, not the size of the file underneath; CalcFileMd5 depends on it to stop at
// the window's end.
HRESULT CPartialFile::GetSize(LARGE_INTEGER* size) {
    if (size == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    size->QuadPart = LONGLONG(m_Length);
    return S_OK;
}

// The file pointer is shared with the handle the window was opened on, so it may have been moved
// outside and is checked on each call. For start 100 and length 50, pointer 130 gives 30.
HRESULT CPartialFile::GetPosition(LARGE_INTEGER* position) {
    if (position == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    LARGE_INTEGER pointer{};
    RETURN_IF_FAILED(GetFilePosition(m_hFile, &pointer));
    const UINT64 p = UINT64(pointer.QuadPart);
    if (p < m_Start) {
        FAIL_WITH(HR_NEGATIVE_SEEK);
    }
    // The end itself is a valid position: pointer 150 gives 50 in that window, while 151 is an
    // error.
    if (p > m_Start + m_Length) {
        FAIL_WITH(HR_HANDLE_EOF);
    }
    position->QuadPart = LONGLONG(p - m_Start);
    return S_OK;
}

// Works out an absolute target first and moves the pointer only when it lies in the window, so a
// refused seek changes nothing. With start 100 and length 50, FILE_END and -10 give 150 - 10 =
// 140, which GetPosition reports as 40.
HRESULT CPartialFile::Seek(const LARGE_INTEGER* offset, DWORD method) {
    if (offset == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    LONGLONG base = 0;
    switch (method) {
        case FILE_BEGIN:
            base = LONGLONG(m_Start);
            break;
        case FILE_CURRENT: {
            // The raw pointer is used, not GetPosition, so a relative seek can start outside the
            // window as long as it lands inside.
            LARGE_INTEGER pointer{};
            RETURN_IF_FAILED(GetFilePosition(m_hFile, &pointer));
            base = pointer.QuadPart;
            break;
        }
        case FILE_END:
            base = LONGLONG(m_Start + m_Length);
            break;
        default:
            FAIL_WITH(E_INVALIDARG);
    }
    LONGLONG target = 0;
    // The bounds tests below need a true sum; a wrapped one could land inside the window by
    // chance.
    if (__builtin_add_overflow(base, offset->QuadPart, &target)) {
        FAIL_WITH(offset->QuadPart < 0 ? HR_NEGATIVE_SEEK : HR_HANDLE_EOF);
    }
    if (target < LONGLONG(m_Start)) {
        FAIL_WITH(HR_NEGATIVE_SEEK);
    }
    if (target > LONGLONG(m_Start + m_Length)) {
        FAIL_WITH(HR_HANDLE_EOF);
    }
    LARGE_INTEGER absolute{};
    absolute.QuadPart = target;
    // Always from FILE_BEGIN, since target is already an absolute file offset whatever method was
    // asked for.
    RETURN_IF_FAILED(SetFilePosition(m_hFile, &absolute, FILE_BEGIN));
    return S_OK;
}

HRESULT CPartialFile::Read(void* buffer, DWORD size) {
    if (buffer == nullptr) {
        FAIL_WITH(E_INVALIDARG);
    }
    if (!IsOpen()) {
        FAIL_WITH(E_HANDLE);
    }
    LARGE_INTEGER position{};
    RETURN_IF_FAILED(GetPosition(&position));
    // The whole request must fit before anything is read, so a refused read leaves the pointer in
    // place. With length 50 at position 40, 10 bytes pass and 11 fail. The sum is 64-bit and
    // cannot wrap.
    if (UINT64(position.QuadPart) + size > m_Length) {
        FAIL_WITH(HR_HANDLE_EOF);
    }
    DWORD done = 0;
    if (!ReadFile(m_hFile, buffer, size, &done, nullptr)) {
        return LastErrorLogged(SRCLOC);
    }
    // The request fitted the window, so a short count means the file itself now ends earlier than
    // when the window was opened.
    if (done != size) {
        FAIL_WITH(E_FAIL);
    }
    return S_OK;
}

// The base destructor closes once more afterwards, which does nothing because the handle is
// already reset.
CArchiveReader::~CArchiveReader() {
    CArchiveReader::Close();
}

HRESULT CArchiveReader::Close() {
    return CPartialFile::Close();
}
