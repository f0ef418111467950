/*
 * Serves the Win32 file, find and file-time calls on top of POSIX ones and reports errors through
 * the last error. An open passes the test faults, then the table of memory files, then the disk,
 * where byte locks stand in for share modes, and ends as a CFile behind a handle. Calls that take
 * a handle look that object up again and work on its descriptor or its memory block. Faults and
 * pauses share one mutex and flag, memory files another pair. The helpers that read or atomically
 * write a whole file go through the same calls, so faults reach them too.
 */
#include "platform/base/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/KernelObject.h"
#include "platform/base/LastError.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/WinError.h"

using namespace mirabu::detail;

namespace {

// Sharing is kept in open-file-description locks on bytes far beyond any real data, so it
// holds between descriptors of this process and of others alike:
//   each open with read (write) access holds a shared lock on kHasRead (kHasWrite);
//   each open that does not share read (write, delete) holds one on kDenyRead (...).
// A new open checks the opposite bytes under an exclusive flock, then takes its own.
constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;
// Each slot is one byte, so the tests and holds below use a length of 1. Opens with neither read
// nor write access take no slot at all.
constexpr off_t kHasRead = kLockBase + 0;
constexpr off_t kHasWrite = kLockBase + 1;
constexpr off_t kDenyRead = kLockBase + 2;
constexpr off_t kDenyWrite = kLockBase + 3;
constexpr off_t kDenyDelete = kLockBase + 4;

// Asks with a write lock because that clashes with any lock, shared ones included, while
// F_OFD_GETLK ignores the locks of fd's own open. Nothing is taken: the kernel answers in fl, with
// F_UNLCK when the slot is free.
bool SlotHeldByOthers(int fd, off_t slot) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = slot;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
        return false; // no locks on this file system: no sharing rules either
    }
    return fl.l_type != F_UNLCK;
}

// A read lock, so that many opens can hold the same slot side by side. It needs a descriptor open
// for reading, and it ends when the last descriptor of this open is closed; no code here unlocks
// it.
void HoldSlot(int fd, off_t slot) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = slot;
    fl.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

// The guard is held for microseconds by whoever opens the same file; wait for it in real
// time (a virtual clock must not see these waits).
bool TakeGuard(int fd) {
    // 5000 tries with 200 microseconds between them come to about a second; after that CreateFileW
    // reports a sharing violation.
    for (int i = 0; i < 5000; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return true; // flock unsupported: go on without the guard
        }
        timespec ts{0, 200000};
        ::nanosleep(&ts, nullptr);
    }
    return false;
}

bool WantsRead(DWORD access) {
    return (access & (GENERIC_READ | GENERIC_ALL)) != 0;
}
bool WantsWrite(DWORD access) {
    return (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
}

// Faults for tests.
enum class EFault { OpenFail, ShortRead, ShortWrite, WriteFail, MoveFail };

// One armed fault. It applies to the next `remaining` matching operations and leaves the list when
// that count reaches 0.
struct SFault {
    EFault kind;
    std::u16string pattern;
    DWORD value; // error code or byte limit
    int remaining;
};

std::mutex g_faultMutex;
std::vector<SFault> g_faults;
// Lets file calls skip the mutex while nothing is armed. It turns true with the first fault or
// pause and stays so, even after the last one is used up, until Reset.
std::atomic<bool> g_anyFault{false};

// A hook that runs once, after `skip` matching operations were let pass: with 2, on the third.
struct SPause {
    mirabu::FileFaults::EPause point;
    std::u16string pattern;
    std::function<void()> hook;
    int skip;
};
std::vector<SPause> g_pauses;

// Matches the whole path or whole trailing parts of it; an empty pattern matches everything. For
// "/data/save/A.dat" and "save/a.dat" the cut is 16 - 10 = 6, and the slash at index 5 shows that
// the tail starts at a part. Both sides must have normalised separators.
bool PathMatches(std::u16string_view path, std::u16string_view pattern) {
    if (pattern.empty() || mirabu::NamesEqualNoCase(path, pattern)) {
        return true;
    }
    if (path.size() <= pattern.size()) {
        return false;
    }
    size_t cut = path.size() - pattern.size();
    return path[cut - 1] == u'/' && mirabu::NamesEqualNoCase(path.substr(cut), pattern);
}

// Runs the first pending pause hook of that point for the path, outside the lock.
void RunPause(mirabu::FileFaults::EPause point, std::u16string_view path) {
    if (!g_anyFault.load()) {
        return;
    }
    // Moved out under the lock and called after it, so the hook may itself open files or arm
    // faults, which take g_faultMutex again.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_faultMutex);
        for (auto it = g_pauses.begin(); it != g_pauses.end(); ++it) {
            if (it->point == point && PathMatches(path, it->pattern)) {
                if (it->skip-- == 0) {
                    hook = std::move(it->hook);
                    g_pauses.erase(it);
                }
                // Only the first match counts down: a second pause for the same path and point
                // waits until the first has run.
                break;
            }
        }
    }
    if (hook) {
        hook();
    }
}

void AddFault(EFault kind, std::u16string_view pattern, DWORD value, int times) {
    if (times <= 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults.push_back({kind, mirabu::NormalizeSeparators(pattern), value, times});
    g_anyFault.store(true);
}

// Counts down and returns the first pending fault of that kind for the path.
bool TakeFault(EFault kind, std::u16string_view path, DWORD* value) {
    if (!g_anyFault.load()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_faultMutex);
    // The oldest matching fault is used up before a later one. With a count of 2 it goes 2, 1, 0,
    // and the entry is gone after the second hit.
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
        if (it->kind == kind && PathMatches(path, it->pattern)) {
            *value = it->value;
            if (--it->remaining == 0) {
                g_faults.erase(it);
            }
            return true;
        }
    }
    return false;
}

// Files held in memory (MemoryFiles), by their normalised path. Each is held by the table and
// by every handle open on it: registering other bytes under a path leaves open handles reading
// the bytes they were opened on. Reads and seeks of such a handle are served from the bytes,
// without a descriptor or a system call.
// The table holds its blocks writable so that MemoryFiles::Put can refill a block nothing else
// holds; an open file holds its block read-only.
using MemoryBytes = std::shared_ptr<const std::string>;
using HeldBytes = std::shared_ptr<std::string>;
// Held while names are looked up and while Put changes a block; reads through an open handle do
// without it.
std::mutex g_memoryMutex;
std::vector<std::pair<std::u16string, HeldBytes>> g_memoryFiles;
std::atomic<bool> g_anyMemoryFile{false};

// The registered bytes of path: 1 with *bytes set; 0 with the last error set when path is
// registered but cannot be opened so; -1 when not registered.
int OpenMemoryFile(const std::u16string& path, DWORD access, DWORD creation, MemoryBytes* bytes) {
    if (!g_anyMemoryFile.load()) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    for (const auto& [name, held] : g_memoryFiles) {
        if (!mirabu::NamesEqualNoCase(name, path)) {
            continue;
        }
        // An open that would write, create or empty the file is refused, even where only read
        // access is asked. OPEN_ALWAYS passes, since the file is there.
        if (WantsWrite(access) || (creation != OPEN_EXISTING && creation != OPEN_ALWAYS)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        *bytes = held;
        return 1;
    }
    return -1;
}

// What a file handle stands for: either a descriptor or a block in memory, not both. Objects are
// shared, so a call that has looked one up keeps the descriptor open even if the handle is closed
// meanwhile, and the destructor runs with the last owner.
class CFile final : public CKernelObject {
public:
    CFile() : CKernelObject(EObjectKind::File) {}
    ~CFile() override {
        // POSIX lets the name go first: the data stays reachable through fd until that is closed.
        if (deleteOnClose) {
            ::unlink(native.c_str());
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Stays -1 for a file in memory; the calls test `memory` or refuse for lack of write access
    // before they would use it.
    int fd = -1;
    // A file in memory (no descriptor): its bytes, the position and the time it was opened.
    MemoryBytes memory;
    std::mutex memoryMutex;
    // Not negative, as SeekImpl refuses that, but it may lie past the end, where reads give 0
    // bytes.
    LONGLONG memoryPosition = 0;
    timespec memoryOpened{};
    DWORD access = 0;
    bool deleteOnClose = false;
    std::u16string path; // as given, separators normalised (fault matching)
    std::string native;
};

// A finished listing: FindFirstFileW fills it whole, and FindNextFileW only walks `next` through
// it.
class CFind final : public CKernelObject {
public:
    CFind() : CKernelObject(EObjectKind::Find) {}
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

std::shared_ptr<CFile> FileFromHandle(HANDLE h) {
    std::shared_ptr<CFile> f = LookupAs<CFile>(h, EObjectKind::File);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return f;
}

// Tells a missing folder from a missing file. A name without a slash lies in the current folder,
// taken as present; for "/a" the parent is "/".
bool ParentMissing(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    std::string parent = slash == 0 ? "/" : native.substr(0, slash);
    struct stat st;
    return ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// Takes err by value because the stat in ParentMissing may overwrite errno. The parent is looked
// at only for ENOENT, where a missing folder and a missing file are different Win32 errors.
DWORD SetErrnoError(int err, const std::string& native) {
    return mirabu::SetLastErrorFromErrno(err, err == ENOENT && ParentMissing(native));
}

// 11644473600 is the number of seconds from 1601 to 1970, so Unix time 0 becomes
// 116444736000000000. Times before 1970 work too: -1 wraps as unsigned, and the sum wraps back to
// 11644473599.
FILETIME ToFileTime(const timespec& ts) {
    // 100 ns units since 1601-01-01.
    ULONGLONG v = (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ULL) * 10000000ULL +
                  static_cast<ULONGLONG>(ts.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// A folder is not marked read-only here; for the rest a missing owner write bit means read-only,
// whoever runs the program.
DWORD AttributesOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    DWORD a = S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_DEVICE;
    if ((st.st_mode & S_IWUSR) == 0) {
        a |= FILE_ATTRIBUTE_READONLY;
    }
    return a;
}

// True when an open elsewhere forbids deleting or renaming the file.
bool DeleteDenied(const std::string& native) {
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer. A file that cannot be
    // opened counts as not denied, and the caller's unlink or rename then reports what is wrong.
    int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Finds opens of this process as well, since the fresh descriptor is an open of its own.
    bool denied = SlotHeldByOthers(fd, kDenyDelete);
    ::close(fd);
    return denied;
}

bool CopyContents(int from, int to) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        // One write may take fewer bytes than asked, so the loop goes on with the rest: of 65536
        // bytes with 40000 taken, the next call starts at 40000 and offers 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return false;
            }
            done += w;
        }
    }
}

bool WriteAll(int to, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t w = ::write(to, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// A rename is recorded in the folder, so the folder must be synced for it to outlast a crash.
// Failure is not reported, as the rename itself has been done.
void FsyncFolderOf(const std::string& native) {
    size_t slash = native.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// When matching fails after a star, the star takes one more character and matching restarts behind
// it; only the last star has to be remembered. For "abcd" and "a*d" the star starts with nothing,
// fails at b, then at c, and at d the rest fits.
bool WildcardMatch(std::u16string_view name, std::u16string_view pattern) {
    // Iterative * / ? match without regard to case.
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || mirabu::FoldNameChar(pattern[p]) ==
                                                             mirabu::FoldNameChar(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

bool FillFindData(const std::string& folder, const std::string& name, WIN32_FIND_DATAW* d) {
    struct stat st;
    std::string full = folder == "/" ? "/" + name : folder + "/" + name;
    // Looks at the entry itself first, so a link is seen as one; kind, size and times then come
    // from its target if that exists.
    if (::lstat(full.c_str(), &st) != 0) {
        return false;
    }
    DWORD link = 0;
    if (S_ISLNK(st.st_mode)) {
        link = FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target;
        if (::stat(full.c_str(), &target) == 0) {
            st = target;
        } else {
            st.st_mode = 0; // dangling or a loop: only the link itself is there
            st.st_size = 0;
        }
    }
    *d = WIN32_FIND_DATAW{};
    d->dwFileAttributes = (st.st_mode != 0 ? AttributesOf(st) : 0) | link;
    d->ftCreationTime = ToFileTime(st.st_ctim);
    d->ftLastAccessTime = ToFileTime(st.st_atim);
    d->ftLastWriteTime = ToFileTime(st.st_mtim);
    // Folders keep a size of 0. For others it is split: 5 GiB gives high 1 and low 0x40000000.
    if (!S_ISDIR(st.st_mode)) {
        ULONGLONG size = static_cast<ULONGLONG>(st.st_size);
        d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        d->nFileSizeLow = static_cast<DWORD>(size);
    }
    std::u16string wide = mirabu::Utf8ToUtf16(name);
    if (wide.size() >= MAX_PATH) {
        return false; // Win32 could not show it either
    }
    mirabu::WStrCopy(d->cFileName, MAX_PATH, wide);
    return true;
}

} // namespace

// Checks the arguments, then faults, memory files and the disk, in that order. On disk the file is
// opened, its sharing is settled, and only then is it emptied if asked. A failure returns
// INVALID_HANDLE_VALUE with the last error set; a success sets it too.
HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD share, void*, DWORD creation, DWORD flags,
                   HANDLE) {
    if (path == nullptr || path[0] == 0) {
        SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING ||
        (creation == TRUNCATE_EXISTING && !WantsWrite(access))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string given = mirabu::NormalizeSeparators(path);
    DWORD injected;
    // Comes before the memory and disk lookups, so a fault also hits memory files and paths that
    // do not exist.
    if (TakeFault(EFault::OpenFail, given, &injected)) {
        SetLastError(injected);
        return INVALID_HANDLE_VALUE;
    }
    MemoryBytes bytes;
    // A registered name hides a file of that name on disk. Share modes play no part here, as the
    // bytes cannot be changed through a handle.
    if (const int found = OpenMemoryFile(given, access, creation, &bytes); found == 0) {
        return INVALID_HANDLE_VALUE;
    } else if (found > 0) {
        auto file = std::make_shared<CFile>();
        file->memory = std::move(bytes);
        ::clock_gettime(CLOCK_REALTIME, &file->memoryOpened);
        file->access = access;
        file->path = given;
        SetLastError(ERROR_SUCCESS);
        return NewHandle(std::move(file));
    }
    const std::string native = mirabu::ToNativePath(given);

    const bool read = WantsRead(access);
    const bool write = WantsWrite(access);
    // Write access opens for reading too, because the read locks of HoldSlot need a readable
    // descriptor; ReadFile still refuses by the access kept in CFile.
    int oflags = O_CLOEXEC | (write ? O_RDWR : O_RDONLY);
    // Open what exists first, so that we know whether the file was there and never
    // truncate a file whose sharing turns out to forbid us.
    bool existed = true;
    int fd = -1;
    // The file can vanish before the first open and be back before the second, so the pair is
    // tried again. Eight rounds without luck end as a sharing violation.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (creation != CREATE_NEW) {
            fd = ::open(native.c_str(), oflags);
            if (fd >= 0) {
                existed = true;
                break;
            }
            // A folder cannot be opened for writing, so a caller that allows folders gets a
            // read-only descriptor.
            if (errno == EISDIR && (flags & FILE_FLAG_BACKUP_SEMANTICS)) {
                fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd >= 0) {
                    break;
                }
            }
            if (errno != ENOENT || creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) {
                SetErrnoError(errno, native);
                return INVALID_HANDLE_VALUE;
            }
        }
        // 0444 limits later opens only; the descriptor made here can still write to the new file.
        mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        // O_EXCL makes the call fail rather than open a file made meanwhile, so success proves
        // that the file is new.
        fd = ::open(native.c_str(), oflags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            existed = false;
            break;
        }
        if (errno == EEXIST && creation == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        if (errno != EEXIST) { // EEXIST: made meanwhile by someone else; open it then
            SetErrnoError(errno, native);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (fd < 0) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // POSIX opens a folder for reading without complaint, so the refusal Win32 callers expect is
    // made here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const bool isFolder = S_ISDIR(st.st_mode);

    if (!isFolder && (read || write)) {
        // Check and hold must be one step: without the guard two opens could each find the slots
        // free and both go on.
        if (!TakeGuard(fd)) {
            ::close(fd);
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        // The first two tests ask whether an earlier open forbids this one, the last two whether
        // this one forbids an earlier one. A reader with FILE_SHARE_READ holds kHasRead,
        // kDenyWrite and kDenyDelete, so a later writer fails the second test while another such
        // reader passes all four.
        bool conflict = (read && SlotHeldByOthers(fd, kDenyRead)) ||
                        (write && SlotHeldByOthers(fd, kDenyWrite)) ||
                        (!(share & FILE_SHARE_READ) && SlotHeldByOthers(fd, kHasRead)) ||
                        (!(share & FILE_SHARE_WRITE) && SlotHeldByOthers(fd, kHasWrite));
        if (!conflict) {
            if (read) {
                HoldSlot(fd, kHasRead);
            }
            if (write) {
                HoldSlot(fd, kHasWrite);
            }
            if (!(share & FILE_SHARE_READ)) {
                HoldSlot(fd, kDenyRead);
            }
            if (!(share & FILE_SHARE_WRITE)) {
                HoldSlot(fd, kDenyWrite);
            }
            // Not tested in this function; DeleteDenied asks for it when the file is to be deleted
            // or moved.
            if (!(share & FILE_SHARE_DELETE)) {
                HoldSlot(fd, kDenyDelete);
            }
        }
        ::flock(fd, LOCK_UN);
        // Classic process-wide locks would all be dropped by this close, those of other opens in
        // this process included; these belong to one open each.
        if (conflict) {
            ::close(fd);
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Emptying waits until sharing is settled, so an open refused for sharing leaves the contents
    // as they were. A new file is empty already.
    if (existed && !isFolder && (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING)) {
        if (::ftruncate(fd, 0) != 0) {
            SetErrnoError(errno, native);
            ::close(fd);
            return INVALID_HANDLE_VALUE;
        }
    }
    auto file = std::make_shared<CFile>();
    file->fd = fd;
    file->access = access;
    file->deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    file->path = given;
    file->native = native;
    HANDLE h = NewHandle(std::move(file));
    // Set after NewHandle, so that it is the last word. ERROR_ALREADY_EXISTS beside a valid handle
    // tells the caller that the file was there before.
    SetLastError((existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

// Reads until toRead bytes are in or the file ends, so a short count on success means the end or
// an injected limit. The count is zeroed first and, after an error halfway, shows what was read
// before it.
BOOL ReadFile(HANDLE h, void* buf, DWORD toRead, DWORD* readOut, void*) {
    if (readOut) {
        *readOut = 0;
    }
    std::shared_ptr<CFile> f = FileFromHandle(h);
    if (!f) {
        return FALSE;
    }
    if (!WantsRead(f->access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buf == nullptr && toRead != 0) {
        SetLastError(ERROR_INVALID_PARAMETER); // Win32 reports ERROR_NOACCESS
        return FALSE;
    }
    DWORD limit;
    // The fault is used up even when its limit is not below toRead and so changes nothing.
    if (TakeFault(EFault::ShortRead, f->path, &limit) && limit < toRead) {
        toRead = limit;
    }
    if (f->memory) {
        std::lock_guard<std::mutex> lock(f->memoryMutex);
        const LONGLONG size = static_cast<LONGLONG>(f->memory->size());
        // With 10 bytes and the position at 8, a request for 5 gives 2; at 10 or beyond it gives
        // 0, still as a success.
        const DWORD n =
            f->memoryPosition < size
                ? static_cast<DWORD>(std::min<LONGLONG>(toRead, size - f->memoryPosition))
                : 0;
        if (n != 0) {
            std::memcpy(buf, f->memory->data() + f->memoryPosition, n);
        }
        f->memoryPosition += n;
        if (readOut) {
            *readOut = n;
        }
        return TRUE;
    }
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buf) + done, toRead - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            mirabu::SetLastErrorFromErrno(errno);
            if (readOut) {
                *readOut = done;
            }
            return FALSE;
        }
        if (n == 0) {
            break; // end of file: success with what there was
        }
        done += static_cast<DWORD>(n);
    }
    if (readOut) {
        *readOut = done;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE h, const void* buf, DWORD toWrite, DWORD* writtenOut, void*) {
    if (writtenOut) {
        *writtenOut = 0;
    }
    std::shared_ptr<CFile> f = FileFromHandle(h);
    if (!f) {
        return FALSE;
    }
    // This also keeps out memory files, which have no descriptor, as they are not opened with
    // write access.
    if (!WantsWrite(f->access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buf == nullptr && toWrite != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The hook runs before the faults are looked up, so a fault it arms can hit this same write.
    RunPause(mirabu::FileFaults::EPause::Write, f->path);
    DWORD value;
    if (TakeFault(EFault::WriteFail, f->path, &value)) {
        SetLastError(value);
        return FALSE;
    }
    // The shortened write still returns TRUE; the caller sees it only in the count.
    if (TakeFault(EFault::ShortWrite, f->path, &value) && value < toWrite) {
        toWrite = value;
    }
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(f->fd, static_cast<const char*>(buf) + done, toWrite - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing could repeat for ever, so it is reported as a full disk.
        if (n <= 0) {
            mirabu::SetLastErrorFromErrno(n < 0 ? errno : ENOSPC);
            if (writtenOut) {
                *writtenOut = done;
            }
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (writtenOut) {
        *writtenOut = done;
    }
    return TRUE;
}

static bool SeekImpl(HANDLE h, LONGLONG distance, DWORD method, LONGLONG* newPos) {
    std::shared_ptr<CFile> f = FileFromHandle(h);
    if (!f) {
        return false;
    }
    int whence;
    switch (method) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
    }
    if (whence == SEEK_SET && distance < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    if (f->memory) {
        std::lock_guard<std::mutex> lock(f->memoryMutex);
        const LONGLONG from = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? f->memoryPosition
                                                   : static_cast<LONGLONG>(f->memory->size());
        LONGLONG to = 0;
        // Catches overflow as well as a result before the start. A position past the end is
        // accepted, as lseek does: +5 from the end of a 10-byte file gives 15.
        if (__builtin_add_overflow(from, distance, &to) || to < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK); // as the seek of a file on disk past either end
            return false;
        }
        f->memoryPosition = to;
        *newPos = to;
        return true;
    }
    off_t r = ::lseek(f->fd, static_cast<off_t>(distance), whence);
    if (r < 0) {
        // The only way a seek of a regular file fails: a result before the start.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : mirabu::Win32ErrorFromErrno(errno));
        return false;
    }
    *newPos = r;
    return true;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
    // With distanceHigh the halves form one signed 64-bit distance: high 1 and low 0 are
    // 4294967296, high -1 and low -1 are -1. The low half goes through DWORD first, or its sign
    // would spill into the high one.
    LONGLONG d = distanceHigh
                     ? static_cast<LONGLONG>(
                           (static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                           static_cast<DWORD>(distance))
                     : static_cast<LONGLONG>(distance);
    LONGLONG pos;
    if (!SeekImpl(h, d, method, &pos)) {
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) {
        *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(pos) >> 32);
    }
    SetLastError(ERROR_SUCCESS); // callers tell a real 0xFFFFFFFF position by this
    return static_cast<DWORD>(pos);
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPos, DWORD method) {
    LONGLONG pos;
    if (!SeekImpl(h, distance.QuadPart, method, &pos)) {
        return FALSE;
    }
    if (newPos) {
        newPos->QuadPart = pos;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE h, DWORD* sizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        return INVALID_FILE_SIZE;
    }
    if (sizeHigh) {
        *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) {
    std::shared_ptr<CFile> f = FileFromHandle(h);
    if (!f) {
        return FALSE;
    }
    if (f->memory && size != nullptr) {
        size->QuadPart = static_cast<LONGLONG>(f->memory->size());
        return TRUE;
    }
    struct stat st;
    // Null is tested first, so fstat is not reached with the -1 of a memory file.
    if (size == nullptr || ::fstat(f->fd, &st) != 0) {
        SetLastError(size == nullptr ? ERROR_INVALID_PARAMETER
                                     : mirabu::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

// Cuts or extends the file to the current position and leaves the position as it is; ftruncate
// fills any growth with zeros.
BOOL SetEndOfFile(HANDLE h) {
    std::shared_ptr<CFile> f = FileFromHandle(h);
    if (!f) {
        return FALSE;
    }
    if (!WantsWrite(f->access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd, pos) != 0) {
        mirabu::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
    std::shared_ptr<CFile> f = FileFromHandle(h);
    if (!f) {
        return FALSE;
    }
    if (!WantsWrite(f->access)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    RunPause(mirabu::FileFaults::EPause::Flush, f->path);
    if (::fsync(f->fd) != 0) {
        mirabu::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    std::shared_ptr<CFile> f = FileFromHandle(h);
    if (!f) {
        return FALSE;
    }
    struct stat st {};
    if (f->memory) {
        st.st_ctim = st.st_atim = st.st_mtim = f->memoryOpened;
    } else if (::fstat(f->fd, &st) != 0) {
        mirabu::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (creation) {
        *creation = ToFileTime(st.st_ctim);
    }
    if (lastAccess) {
        *lastAccess = ToFileTime(st.st_atim);
    }
    if (lastWrite) {
        *lastWrite = ToFileTime(st.st_mtim);
    }
    return TRUE;
}

BOOL DeleteFileW(const WCHAR* path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string given = mirabu::NormalizeSeparators(path);
    DWORD injected;
    // FailMove covers deletes as well; here its pattern is held against the deleted path.
    if (TakeFault(EFault::MoveFail, given, &injected)) {
        SetLastError(injected);
        return FALSE;
    }
    const std::string native = mirabu::ToNativePath(given);
    struct stat st;
    // Looks at a link itself, not its target, because unlink removes the link.
    if (::lstat(native.c_str(), &st) != 0) {
        SetErrnoError(errno, native);
        return FALSE;
    }
    // The unlink call asks only for rights on the folder, so the read-only rule has to be made
    // here.
    if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
        SetLastError(ERROR_ACCESS_DENIED); // folders and read-only files are not deleted
        return FALSE;
    }
    if (DeleteDenied(native)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(native.c_str()) != 0) {
        SetErrnoError(errno, native);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags) {
    if (from == nullptr || to == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string givenFrom = mirabu::NormalizeSeparators(from);
    const std::u16string givenTo = mirabu::NormalizeSeparators(to);
    // Pauses and faults of a move go by the target path. The hook comes first, so it can arm the
    // fault.
    RunPause(mirabu::FileFaults::EPause::Move, givenTo);
    DWORD injected;
    if (TakeFault(EFault::MoveFail, givenTo, &injected)) {
        SetLastError(injected);
        return FALSE;
    }
    const std::string src = mirabu::ToNativePath(givenFrom);
    const std::string dst = mirabu::ToNativePath(givenTo);
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) {
        SetErrnoError(errno, src);
        return FALSE;
    }
    // A plain rename would succeed while the file is open elsewhere, so the refusal is made by
    // hand. Folders skip the test, since CreateFileW takes no slots on them.
    if (!S_ISDIR(st.st_mode) && DeleteDenied(src)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    struct stat dstSt;
    if (src != dst && ::lstat(dst.c_str(), &dstSt) == 0) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        if (S_ISDIR(dstSt.st_mode) || (dstSt.st_mode & S_IWUSR) == 0 || DeleteDenied(dst)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    if (::rename(src.c_str(), dst.c_str()) != 0) {
        // EXDEV means another file system, which rename cannot cross. The source is deleted only
        // after the copy succeeded, and folders are not copied.
        if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode)) {
            if (!CopyFileW(from, to, FALSE) || !DeleteFileW(from)) {
                return FALSE;
            }
            return TRUE;
        }
        SetErrnoError(errno, dst);
        return FALSE;
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        FsyncFolderOf(dst);
    }
    return TRUE;
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
BOOL MoveFileW(const WCHAR* from, const WCHAR* to) {
    return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED);
}

// The source opens first, so a missing one leaves the target as it was. A disk file copied onto
// itself fails: the open source denies writing, and that test comes before CREATE_ALWAYS empties
// anything.
BOOL CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists) {
    HANDLE in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    HANDLE out =
        CreateFileW(to, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        mirabu::CLastErrorKeeper keep;
        CloseHandle(in);
        return FALSE;
    }
    std::shared_ptr<CFile> a = LookupAs<CFile>(in, EObjectKind::File);
    std::shared_ptr<CFile> b = LookupAs<CFile>(out, EObjectKind::File);
    // A memory source has no descriptor, so its bytes are written out directly. The output is on
    // disk in both cases, because OpenMemoryFile refuses write access.
    bool ok = a->memory ? WriteAll(b->fd, *a->memory) : CopyContents(a->fd, b->fd);
    if (!ok) {
        mirabu::SetLastErrorFromErrno(errno);
    }
    mirabu::CLastErrorKeeper keep;
    CloseHandle(in);
    CloseHandle(out);
    return ok ? TRUE : FALSE;
}

// Follows links, so a link to a folder counts as a folder and a dangling one as missing. Only the
// disk is asked, not the table of memory files.
DWORD GetFileAttributesW(const WCHAR* path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string native = mirabu::ToNativePath(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        SetErrnoError(errno, native);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st);
}

BOOL CreateDirectoryW(const WCHAR* path, void*) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string native = mirabu::ToNativePath(path);
    if (::mkdir(native.c_str(), 0777) != 0) {
        mirabu::SetLastErrorFromErrno(errno, true); // a missing parent is ERROR_PATH_NOT_FOUND
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(const WCHAR* path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string native = mirabu::ToNativePath(path);
    if (::rmdir(native.c_str()) != 0) {
        if (errno == ENOTDIR) {
            SetLastError(ERROR_DIRECTORY);
        } else {
            SetErrnoError(errno, native);
        }
        return FALSE;
    }
    return TRUE;
}

// Reads, filters and sorts the whole folder at once, so later changes to it do not show in
// FindNextFileW. Wildcards work in the last part of the path only.
HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data) {
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string given = mirabu::NormalizeSeparators(pattern);
    std::u16string_view folderPart = mirabu::ParentPath(given);
    std::u16string namePattern(mirabu::FileNamePart(given));
    // In Win32 this pattern means all names, even those without a dot; taken literally, it would
    // drop "README".
    if (namePattern == u"*.*") {
        namePattern = u"*";
    }
    std::string folder = folderPart.empty() ? std::string(".") : mirabu::ToNativePath(folderPart);
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : mirabu::Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::pair<std::u16string, std::string>> names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        std::u16string wide = mirabu::Utf8ToUtf16(name);
        if (WildcardMatch(wide, namePattern)) {
            names.emplace_back(std::move(wide), std::move(name));
        }
    }
    ::closedir(d);
    // A stable order, "." and ".." first, as an NTFS folder lists them.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        // Names that differ only in case are equal to this comparison; their bytes then decide, so
        // the order does not depend on readdir.
        int c = mirabu::CompareNamesNoCase(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    auto find = std::make_shared<CFind>();
    for (const auto& n : names) {
        WIN32_FIND_DATAW fd;
        if (FillFindData(folder, n.second, &fd)) {
            find->entries.push_back(fd);
        }
    }
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[0];
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::move(find));
}

BOOL FindNextFileW(HANDLE h, WIN32_FIND_DATAW* data) {
    std::shared_ptr<CFind> find = LookupAs<CFind>(h, EObjectKind::Find);
    if (!find || data == nullptr) {
        SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    // The kind is checked first, so that a file handle passed by mistake is not closed.
    if (!LookupAs<CFind>(h, EObjectKind::Find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(h);
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (ft == nullptr || st == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG v = (static_cast<ULONGLONG>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    // For 116444736015000000 the division gives 11644473601, so Unix second 1, and the
    // milliseconds below come to 500: 1970-01-01 00:00:01.500.
    LONGLONG unixSecs = static_cast<LONGLONG>(v / 10000000ULL) - 11644473600LL;
    time_t t = static_cast<time_t>(unixSecs);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    st->wYear = static_cast<WORD>(tm.tm_year + 1900);
    st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st->wDay = static_cast<WORD>(tm.tm_mday);
    st->wHour = static_cast<WORD>(tm.tm_hour);
    st->wMinute = static_cast<WORD>(tm.tm_min);
    st->wSecond = static_cast<WORD>(tm.tm_sec);
    st->wMilliseconds = static_cast<WORD>((v / 10000ULL) % 1000);
    return TRUE;
}

// Days of the month in the proleptic Gregorian calendar (month 1-12).
static int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The field wDayOfWeek is not read. The first valid moment, 1601-01-01 00:00, gives t =
// -11644473600 and so a FILETIME of 0.
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    // A date that does not exist (the 30th of February) or lies outside the FILETIME range
    // fails, as Win32 has it, instead of rolling over into another date.
    if (st == nullptr || ft == nullptr || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
        st->wMonth > 12 || st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::tm tm{};
    tm.tm_year = st->wYear - 1900;
    tm.tm_mon = st->wMonth - 1;
    tm.tm_mday = st->wDay;
    tm.tm_hour = st->wHour;
    tm.tm_min = st->wMinute;
    tm.tm_sec = st->wSecond;
    // Reads the fields as UTC, where mktime would apply the local zone.
    time_t t = timegm(&tm);
    ULONGLONG v = (static_cast<ULONGLONG>(t) + 11644473600ULL) * 10000000ULL +
                  static_cast<ULONGLONG>(st->wMilliseconds) * 10000ULL;
    ft->dwLowDateTime = static_cast<DWORD>(v);
    ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local) {
    if (ft == nullptr || local == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG v = (static_cast<ULONGLONG>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    time_t t = static_cast<time_t>(static_cast<LONGLONG>(v / 10000000ULL) - 11644473600LL);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The offset is the one in force at that very time, summer time included. Nine hours are 32400
    // seconds, which adds 324000000000 units.
    LONGLONG shifted = static_cast<LONGLONG>(v) + static_cast<LONGLONG>(tm.tm_gmtoff) * 10000000LL;
    local->dwLowDateTime = static_cast<DWORD>(shifted);
    local->dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(shifted) >> 32);
    return TRUE;
}

namespace mirabu {

void FileFaults::SharingViolation(std::u16string_view pathPattern, int times) {
    AddFault(EFault::OpenFail, pathPattern, ERROR_SHARING_VIOLATION, times);
}
void FileFaults::FailOpen(std::u16string_view pathPattern, DWORD error, int times) {
    AddFault(EFault::OpenFail, pathPattern, error, times);
}
void FileFaults::ShortRead(std::u16string_view pathPattern, DWORD maxBytes, int times) {
    AddFault(EFault::ShortRead, pathPattern, maxBytes, times);
}
void FileFaults::ShortWrite(std::u16string_view pathPattern, DWORD maxBytes, int times) {
    AddFault(EFault::ShortWrite, pathPattern, maxBytes, times);
}
void FileFaults::FailWrite(std::u16string_view pathPattern, DWORD error, int times) {
    AddFault(EFault::WriteFail, pathPattern, error, times);
}
void FileFaults::FailMove(std::u16string_view pathPattern, DWORD error, int times) {
    AddFault(EFault::MoveFail, pathPattern, error, times);
}
void FileFaults::PauseBefore(std::u16string_view pathPattern, EPause point,
                             std::function<void()> hook, int skip) {
    // An empty hook has nothing to run, and a negative skip would count away from 0 and not fire.
    if (!hook || skip < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_pauses.push_back({point, mirabu::NormalizeSeparators(pathPattern), std::move(hook), skip});
    g_anyFault.store(true);
}
void MemoryFiles::Put(std::u16string_view path, std::string_view bytes) {
    Put({path}, bytes);
}

// Puts one shared block under all the listed paths. The lock is held throughout, so an open finds
// either the old bytes or the new ones.
void MemoryFiles::Put(std::initializer_list<std::u16string_view> paths, std::string_view bytes) {
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    // Pointers into g_memoryFiles; they stay valid because the table does not grow before their
    // last use.
    std::vector<std::pair<std::u16string, HeldBytes>*> known;
    known.reserve(paths.size());
    for (const std::u16string_view path : paths) {
        const std::u16string name = mirabu::NormalizeSeparators(path);
        auto found =
            std::find_if(g_memoryFiles.begin(), g_memoryFiles.end(), [&](const auto& file) {
                return mirabu::NamesEqualNoCase(file.first, name);
            });
        if (found == g_memoryFiles.end()) {
            known.clear(); // a new name: a new block
            break;
        }
        known.push_back(&*found);
    }
    // The same paths put again (an input after input): when their one block is held by exactly
    // these names and by no open file, it takes the new bytes in place, without the fresh pages
    // of a new block. Any other case gets a new block, so that open files keep the bytes they
    // were opened on and other names keep theirs.
    if (known.size() == paths.size() && !known.empty()) {
        const HeldBytes& block = known.front()->second;
        const bool same = std::all_of(known.begin(), known.end(),
                                      [&](const auto* file) { return file->second == block; });
        const auto holders = std::count_if(g_memoryFiles.begin(), g_memoryFiles.end(),
                                           [&](const auto& file) { return file.second == block; });
        // Two names on one block give holders 2 and use_count 2, so it is refilled; an open handle
        // makes the count 3 and forces a new block. The count cannot rise in between, as
        // OpenMemoryFile copies the pointer under the same mutex. A path listed twice gives 1
        // holder for 2 paths and also a new block.
        if (same && static_cast<size_t>(holders) == paths.size() &&
            block.use_count() == holders) {
            block->assign(bytes.data(), bytes.size());
            return;
        }
    }
    const auto held = std::make_shared<std::string>(bytes);
    for (const std::u16string_view path : paths) {
        const std::u16string name = mirabu::NormalizeSeparators(path);
        auto found =
            std::find_if(g_memoryFiles.begin(), g_memoryFiles.end(), [&](const auto& file) {
                return mirabu::NamesEqualNoCase(file.first, name);
            });
        if (found != g_memoryFiles.end()) {
            found->second = held;
        } else {
            g_memoryFiles.emplace_back(name, held);
        }
    }
    g_anyMemoryFile.store(!g_memoryFiles.empty());
}

// Handles still open go on reading, as they hold the block themselves. An unknown path changes
// nothing.
void MemoryFiles::Remove(std::u16string_view path) {
    const std::u16string name = mirabu::NormalizeSeparators(path);
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    std::erase_if(g_memoryFiles,
                  [&](const auto& file) { return mirabu::NamesEqualNoCase(file.first, name); });
    g_anyMemoryFile.store(!g_memoryFiles.empty());
}

void MemoryFiles::Clear() {
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    g_memoryFiles.clear();
    g_anyMemoryFile.store(false);
}

// Faults and pauses are cleared together, because one flag speaks for both lists.
void FileFaults::Reset() {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults.clear();
    g_pauses.clear();
    g_anyFault.store(false);
}

bool ReadWholeFile(std::u16string_view path, std::string* out) {
    return ReadWholeFile(path, out, ~ULONGLONG{0});
}

// Leaves *out as it was when the file does not open, and empty after a later failure.
bool ReadWholeFile(std::u16string_view path, std::string* out, ULONGLONG maxBytes) {
    std::u16string p(path);
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    out->clear();
    LARGE_INTEGER size{};
    bool ok = true;
    // Turns down a large file before reading any of it. A size that cannot be had is no failure,
    // since the loop keeps the bound by itself.
    if (GetFileSizeEx(h, &size) && static_cast<ULONGLONG>(size.QuadPart) > maxBytes) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        ok = false;
    }
    char buf[65536];
    while (ok) {
        // One byte past the bound tells a file that grew while it was read.
        const ULONGLONG room = maxBytes - out->size();
        // With maxBytes 10 the first request is for 11 bytes: 11 back means too large; 10 back
        // leaves room 0, and a request for 1 then finds the end. The room cannot wrap below 0,
        // since no more than it is ever appended.
        const DWORD want = room < sizeof(buf) ? static_cast<DWORD>(room + 1) : DWORD{sizeof(buf)};
        DWORD got = 0;
        if (!ReadFile(h, buf, want, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        if (got > room) {
            SetLastError(ERROR_FILE_TOO_LARGE);
            ok = false;
            break;
        }
        out->append(buf, got);
    }
    CLastErrorKeeper keep;
    CloseHandle(h);
    if (!ok) {
        out->clear();
    }
    return ok;
}

// Writes a file beside the target and renames it over it, so a reader finds the old contents or
// the new, not a part. The same folder keeps the rename on one file system.
bool WriteWholeFileAtomic(std::u16string_view path, std::string_view data) {
    std::u16string target(path);
    std::u16string temp = target + u".tmp";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < data.size()) {
        // The count is a DWORD, so the data goes in pieces of at most 1 GiB: 2.5 GiB take three.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(h, data.data() + done, chunk, &written, nullptr) && written == chunk;
        if (!ok && GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_WRITE_FAULT); // a short write
        }
        done += written;
    }
    // The bytes must be on disk before the target's name points at them, or a crash after the
    // rename could leave it empty or cut short.
    ok = ok && FlushFileBuffers(h);
    {
        CLastErrorKeeper keep;
        // Must come before the move: opened with share mode 0, the handle holds kDenyDelete, and
        // MoveFileExW would refuse its source.
        CloseHandle(h);
    }
    ok = ok && MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        CLastErrorKeeper keep;
        DeleteFileW(temp.c_str());
    }
    return ok;
}

// Output is buffered, so a full disk may show up only at the flush or the close; hence all three
// results count. Nothing can be printed to stdout afterwards.
bool WriteStandardOutputAndClose(std::string_view data) {
    bool ok = std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
    // The flush stands on the left so that it runs even after a failed write.
    ok = std::fflush(stdout) == 0 && ok;
    int error = ok ? 0 : errno;
    if (std::fclose(stdout) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        SetLastErrorFromErrno(error != 0 ? error : EIO);
    }
    return ok;
}

} // namespace mirabu
