// What the device object, the textures and the surfaces share: the recursive owner lock with one
// critical section per class family, the interface of a video-memory resource that is released
// before a device reset and rebuilt after it, and the pixel formats the CPU reads and writes.
#pragma once

#include "lib/app/DebugHierarchy.h"
#include "platform/base/Sync.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CGraphics;

struct SPixelFormatInfo {
    DWORD bytesPerPixel;
    DWORD redMask;
    DWORD greenMask;
    DWORD blueMask;
    DWORD alphaMask;
};

bool GetPixelFormatInfo(D3DFORMAT format, SPixelFormatInfo* out);

// One critical section guards the lock fields of every object of a family; it lives from the
// first object of the family to the last.
struct SOwnerLockFamily {
    CRITICAL_SECTION cs;
    DWORD objects = 0;
};
SOwnerLockFamily& GraphicsLockFamily();
SOwnerLockFamily& SurfaceLockFamily();
SOwnerLockFamily& TextureLockFamily();
void AddFamilyObject(SOwnerLockFamily& family);
void RemoveFamilyObject(SOwnerLockFamily& family);

// The per-object lock: one thread at a time, re-entrant for that thread. Without an event (no
// Direct3D resource) it does nothing.
struct SOwnerLock {
    HANDLE event = nullptr;
    DWORD depth = 0;
    DWORD owner = 0xFFFFFFFF;
};

// Creates the event (signalled) and gives the calling thread the lock with depth 1; the
// Win32 error as an HRESULT when the event cannot be made.
HRESULT CreateOwnerLock(SOwnerLockFamily& family, SOwnerLock* lock);
// Closes the event and frees the lock.
void DestroyOwnerLock(SOwnerLockFamily& family, SOwnerLock* lock);
// False only when waiting for another owner failed (logged); the lock is then not held. An
// object without an event answers true and nothing is held.
bool AcquireOwnerLock(SOwnerLockFamily& family, SOwnerLock* lock);
// Lets go of one level when the calling thread holds the lock.
void ReleaseOwnerLock(SOwnerLockFamily& family, SOwnerLock* lock);

// The result of an operation whose wait for the owner lock failed.
constexpr HRESULT HR_OWNER_LOCK_FAILED = E_FAIL;

// Scoped holder: acquires in the constructor, releases in the destructor.
class COwnerLockHolder {
public:
    COwnerLockHolder(SOwnerLockFamily& family, SOwnerLock* lock)
        : m_family(family), m_lock(lock), m_ok(AcquireOwnerLock(family, lock)) {}
    ~COwnerLockHolder() {
        if (m_ok) {
            ReleaseOwnerLock(m_family, m_lock);
        }
    }
    COwnerLockHolder(const COwnerLockHolder&) = delete;
    COwnerLockHolder& operator=(const COwnerLockHolder&) = delete;
    bool Failed() const { return !m_ok; }

private:
    SOwnerLockFamily& m_family;
    SOwnerLock* m_lock;
    bool m_ok;
};

// A resource in the device's default pool, known to the device object so that it can be released
// before a reset and rebuilt after it. S_FALSE: nothing to do (no device object, or temporarily
// released); S_OK: done (or never created); a failure otherwise.
class CVideoMemRes : public virtual CDebugHierarchy {
public:
    virtual ~CVideoMemRes() = default;
    virtual HRESULT OnLostDevice(CGraphics* graphics) = 0;
    virtual HRESULT OnResetDevice(CGraphics* graphics) = 0;
    virtual HRESULT GetName(WCHAR* buffer) = 0;
    virtual DWORD GetVideoMemorySize() = 0;
};
