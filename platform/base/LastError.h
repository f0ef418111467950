// The calling thread's last Win32 error, and errno translated into it.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD err);

namespace mirabu {

// errno -> Win32 code. ENOENT is ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when the
// caller found that a parent folder is missing.
DWORD Win32ErrorFromErrno(int err, bool parentMissing = false);

// Sets the last error from errno (with the same rule) and returns it.
DWORD SetLastErrorFromErrno(int err, bool parentMissing = false);

// Keeps the thread's last error across a block that may change it (logging, cleanup).
class CLastErrorKeeper {
public:
    CLastErrorKeeper() : m_saved(GetLastError()) {}
    ~CLastErrorKeeper() { SetLastError(m_saved); }
    CLastErrorKeeper(const CLastErrorKeeper&) = delete;
    CLastErrorKeeper& operator=(const CLastErrorKeeper&) = delete;
    DWORD Saved() const { return m_saved; }

private:
    DWORD m_saved;
};

} // namespace mirabu
