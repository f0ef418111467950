/*
 * Looks up byte sizes and channel masks of pixel formats and runs a re-entrant lock that belongs
 * to one resource. The lock's event is signalled while nobody owns it, and owner and depth are
 * read and changed inside the family's critical section. A family needs a registered object before
 * its locks are used, because the first AddFamilyObject initialises that section and the last
 * RemoveFamilyObject deletes it. Destroying or re-creating a lock wakes a waiter, which then looks
 * at the fields afresh.
 */
#include "common/directgraphics/VideoMemRes.h"

#include "lib/app/Logger.h"
#include "platform/base/LastError.h"

namespace {

struct SFormatRow {
    D3DFORMAT format;
    SPixelFormatInfo info;
};

const SFormatRow kFormats[] = {
    {D3DFMT_UNKNOWN, {0, 0, 0, 0, 0}},
    {D3DFMT_A8R8G8B8, {4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
    {D3DFMT_X8R8G8B8, {4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
    {D3DFMT_R5G6B5, {2, 0xF800, 0x07E0, 0x001F, 0}},
    {D3DFMT_X1R5G5B5, {2, 0x7C00, 0x03E0, 0x001F, 0}},
    {D3DFMT_A4R4G4B4, {2, 0x0F00, 0x00F0, 0x000F, 0xF000}},
    {D3DFMT_X4R4G4B4, {2, 0x0F00, 0x00F0, 0x000F, 0}},
    {D3DFMT_D16, {2, 0, 0, 0, 0}},
};

} // namespace

// D3DFMT_UNKNOWN has a row, so it succeeds with 0 bytes per pixel, while a format outside the
// table fails; GetPixelAlpha tests for both.
bool GetPixelFormatInfo(D3DFORMAT format, SPixelFormatInfo* out) {
    if (out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    for (const auto& row : kFormats) {
        if (row.format == format) {
            *out = row.info;
            return true;
        }
    }
    LogPrintf(SRCLOC, LogLevelError, u"error");
    out->bytesPerPixel = 0;
    return false;
}

SOwnerLockFamily& GraphicsLockFamily() {
    static SOwnerLockFamily family;
    return family;
}

SOwnerLockFamily& SurfaceLockFamily() {
    static SOwnerLockFamily family;
    return family;
}

SOwnerLockFamily& TextureLockFamily() {
    static SOwnerLockFamily family;
    return family;
}

void AddFamilyObject(SOwnerLockFamily& family) {
    if (family.objects == 0) {
        InitializeCriticalSection(&family.cs);
    }
    ++family.objects;
}

void RemoveFamilyObject(SOwnerLockFamily& family) {
    if (family.objects > 0 && --family.objects == 0) {
        DeleteCriticalSection(&family.cs);
    }
}

HRESULT CreateOwnerLock(SOwnerLockFamily& family, SOwnerLock* lock) {
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    if (event == nullptr) {
        const DWORD code = GetLastError();
        const HRESULT hr = code > 0 ? HRESULT_FROM_WIN32(code) : E_FAIL;
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    EnterCriticalSection(&family.cs);
    if (lock->event != nullptr) {
        SetEvent(lock->event); // a waiter moves on to the new event
        CloseHandle(lock->event);
    }
    lock->event = event;
    lock->owner = GetCurrentThreadId();
    lock->depth = 1;
    // The event was created signalled, meaning free; the creator already owns the lock, so others
    // must find it unset.
    ResetEvent(event);
    LeaveCriticalSection(&family.cs);
    return S_OK;
}

void DestroyOwnerLock(SOwnerLockFamily& family, SOwnerLock* lock) {
    EnterCriticalSection(&family.cs);
    if (lock->event != nullptr) {
        // A thread waiting for the lock wakes and finds it gone (or made anew) rather than
        // waiting on a closed event for ever.
        SetEvent(lock->event);
        CloseHandle(lock->event);
        lock->event = nullptr;
    }
    lock->depth = 0;
    lock->owner = 0xFFFFFFFF;
    LeaveCriticalSection(&family.cs);
}

bool AcquireOwnerLock(SOwnerLockFamily& family, SOwnerLock* lock) {
    EnterCriticalSection(&family.cs);
    // No event means the resource has not been created, so there is nothing to guard and the call
    // succeeds without owning anything; the matching release does nothing.
    if (lock->event == nullptr) {
        LeaveCriticalSection(&family.cs);
        return true;
    }
    const DWORD self = GetCurrentThreadId();
    if (lock->owner == 0xFFFFFFFF) {
        lock->owner = self;
    } else if (lock->owner != self) {
        // Another thread holds it: wait outside the critical section until it lets go.
        for (;;) {
            // Copied because the lock may get a new event during the wait; comparing the two
            // afterwards tells a real failure from a replaced event.
            HANDLE event = lock->event;
            LeaveCriticalSection(&family.cs);
            const DWORD wait = WaitForSingleObject(event, 0xFFFFFFFF);
            EnterCriticalSection(&family.cs);
            // A wait that failed because the event was closed meanwhile is not a failure.
            if (wait != WAIT_OBJECT_0 && lock->event == event) {
                LogPrintf(SRCLOC, LogLevelError, u"WaitForSingleObject:%u", wait);
                LeaveCriticalSection(&family.cs);
                return false;
            }
            if (lock->event == nullptr) {
                // The resource went away while we waited: nothing to hold any more.
                LeaveCriticalSection(&family.cs);
                return true;
            }
            // Being woken is not ownership: another thread may have taken the lock before this one
            // re-entered the section, and then the wait starts again.
            if (lock->owner == 0xFFFFFFFF || lock->owner == self) {
                break;
            }
        }
        lock->owner = self;
    }
    // After the last release the event is signalled; the first level resets it, while nested calls
    // only add to the depth.
    if (lock->depth == 0) {
        ResetEvent(lock->event);
    }
    ++lock->depth;
    LeaveCriticalSection(&family.cs);
    return true;
}

void ReleaseOwnerLock(SOwnerLockFamily& family, SOwnerLock* lock) {
    EnterCriticalSection(&family.cs);
    // A call from a thread that does not own the lock is ignored. Two acquires by one thread give
    // depth 2, and only the second release frees the lock and wakes a waiter.
    if (lock->event != nullptr && lock->depth != 0 && lock->owner == GetCurrentThreadId()) {
        --lock->depth;
        if (lock->depth == 0) {
            lock->owner = 0xFFFFFFFF;
            SetEvent(lock->event);
        }
    }
    LeaveCriticalSection(&family.cs);
}
