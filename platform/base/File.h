// Files and folders with Win32's create modes and sharing rules. Sharing holds between
// handles of this process and across processes (advisory locks on the open file), and a
// file opened without FILE_SHARE_DELETE cannot be deleted or renamed over meanwhile.
// Paths are WCHAR with `\` or `/`; each component is matched without regard to case.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/base/Sync.h"
#include "platform/base/WinTypes.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040; // here: a FIFO, socket or device node
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400; // here: a symbolic link
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

// On success GetLastError() is ERROR_ALREADY_EXISTS when CREATE_ALWAYS / OPEN_ALWAYS found the
// file, else 0. Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS (else ERROR_ACCESS_DENIED).
HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD share, void* securityAttrs,
                   DWORD creation, DWORD flags, HANDLE templateFile);

// Exact counts: a read reaching the end of the file succeeds with fewer bytes (0 at the end).
BOOL ReadFile(HANDLE file, void* buf, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buf, DWORD toWrite, DWORD* written, void* overlapped);

// Low 32 bits returned; distanceHigh (in/out) carries the high half when given. A result
// before the start fails with ERROR_NEGATIVE_SEEK and leaves the position unchanged.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPos, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);

BOOL DeleteFileW(const WCHAR* path);
// Same folder (or same file system): an atomic rename; the target is replaced only with
// MOVEFILE_REPLACE_EXISTING (else ERROR_ALREADY_EXISTS).
BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags);
BOOL MoveFileW(const WCHAR* from, const WCHAR* to);
BOOL CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists);

DWORD GetFileAttributesW(const WCHAR* path);
BOOL CreateDirectoryW(const WCHAR* path, void* securityAttrs);
BOOL RemoveDirectoryW(const WCHAR* path);

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

// Patterns: the last component may hold `*` and `?` (matched without regard to case);
// "." and ".." are listed as Win32 lists them for a folder's contents.
// No match: INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND; end: FALSE with ERROR_NO_MORE_FILES.
// A symbolic link is listed as itself, as Windows lists one: FILE_ATTRIBUTE_REPARSE_POINT with
// the attributes of what it points to (none more when that cannot be reached).
HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);

namespace mirabu {

// Faults the next file operations meet, for tests. A path pattern matches a path equal to
// it or ending in "/" + pattern (without regard to case, after `\` -> `/`); an empty
// pattern matches every path. Faults are counted down per operation that meets them.
class FileFaults {
public:
    // The next `times` opens fail with ERROR_SHARING_VIOLATION.
    static void SharingViolation(std::u16string_view pathPattern, int times);
    // The next `times` opens fail with `error`.
    static void FailOpen(std::u16string_view pathPattern, DWORD error, int times = 1);
    // The next `times` reads/writes on handles opened for the path move at most `maxBytes`
    // (and still succeed).
    static void ShortRead(std::u16string_view pathPattern, DWORD maxBytes, int times = 1);
    static void ShortWrite(std::u16string_view pathPattern, DWORD maxBytes, int times = 1);
    // The next `times` writes fail with `error` (ERROR_DISK_FULL, ...) and write nothing.
    static void FailWrite(std::u16string_view pathPattern, DWORD error, int times = 1);
    // The next `times` renames onto / deletions of the path fail with `error`.
    static void FailMove(std::u16string_view pathPattern, DWORD error, int times = 1);
    // Where a paused operation stops: a write on a handle opened for the path, a flush of such
    // a handle, or a rename onto the path.
    enum class EPause { Write, Flush, Move };
    // After `skip` operations of that kind on the path have gone by, the next one first runs
    // hook on the calling thread (once); the hook may block for good, as a process killed at
    // that moment would stop there.
    static void PauseBefore(std::u16string_view pathPattern, EPause point,
                            std::function<void()> hook, int skip = 0);
    // Forgets every pending fault.
    static void Reset();
};

// Files held in memory, for fuzz targets and tests that read thousands of inputs a second:
// while a path is registered, CreateFileW opens it read-only on a copy of its bytes in memory
// (writing, creating or truncating it is refused with ERROR_ACCESS_DENIED) and never looks at
// the disk. Paths match without regard to case after `\` -> `/`; other calls (attributes,
// folders) do not see these files.
class MemoryFiles {
public:
    static void Put(std::u16string_view path, std::string_view bytes);
    // The same bytes under every one of the paths, held once: a reader that opens one input
    // under several names costs one copy of it.
    static void Put(std::initializer_list<std::u16string_view> paths, std::string_view bytes);
    static void Remove(std::u16string_view path);
    static void Clear();
};

// Reads / writes a whole file (for tools and tests). Writing goes through a temporary file
// in the same folder, flushed and renamed over the old one.
bool ReadWholeFile(std::u16string_view path, std::string* out);
// The same, for a file that may hold at most maxBytes: a larger one is refused by its size
// before anything is read (ERROR_FILE_TOO_LARGE), and the read never goes past the bound.
bool ReadWholeFile(std::u16string_view path, std::string* out, ULONGLONG maxBytes);
bool WriteWholeFileAtomic(std::u16string_view path, std::string_view data);

// Writes data to standard output, then flushes and closes it (a tool's last word). False, with
// the last error set, when not all of it arrived: a full disk, a closed pipe, a failed close.
bool WriteStandardOutputAndClose(std::string_view data);

} // namespace mirabu
