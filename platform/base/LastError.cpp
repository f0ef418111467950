/*
 * Keeps one last-error value per thread and translates errno values into Win32 codes. GetLastError
 * and SetLastError touch only the calling thread's copy, and CLastErrorKeeper saves and restores
 * through the same pair. SetLastErrorFromErrno joins translation and storage. The errno value
 * comes in as an argument, so callers must take it before another library call can change it.
 */
#include "platform/base/LastError.h"

#include <cerrno>

#include "platform/base/WinError.h"

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD err) {
    t_lastError = err;
}

namespace mirabu {

// A pure lookup: it neither reads errno nor sets the last error.
DWORD Win32ErrorFromErrno(int err, bool parentMissing) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return parentMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EBUSY:
        case ETXTBSY:
        // On Linux this equals EAGAIN, so that value lands here too.
        case EWOULDBLOCK:
            return ERROR_SHARING_VIOLATION;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EIO:
            return ERROR_IO_DEVICE;
        case EFBIG:
            return ERROR_FILE_TOO_LARGE;
        case ESPIPE:
            return ERROR_SEEK;
        case ELOOP:
            return ERROR_CANT_RESOLVE_FILENAME;
        case ETIMEDOUT:
            return ERROR_TIMEOUT;
        case ENOSYS:
        // On Linux EOPNOTSUPP and ENOTSUP share one value, so a case for ENOTSUP would be a
        // duplicate label.
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

DWORD SetLastErrorFromErrno(int err, bool parentMissing) {
    DWORD code = Win32ErrorFromErrno(err, parentMissing);
    SetLastError(code);
    return code;
}

} // namespace mirabu
