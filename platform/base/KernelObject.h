// Internal: the handle table behind every HANDLE, and the one lock that guards the state of every
// waitable object. A blocked wait sleeps on its own thread's condition and is listed on the
// objects it waits for, so that a signal wakes only the threads waiting for that object.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

namespace mirabu::detail {

enum class EObjectKind { Event, Mutex, Semaphore, Thread, File, Find };

struct SThreadRun; // a thread as the waits know it

class CKernelObject {
public:
    explicit CKernelObject(EObjectKind kind) : m_kind(kind) {}
    virtual ~CKernelObject() = default;
    EObjectKind Kind() const { return m_kind; }

    // Called with WaitMutex() held.
    virtual bool Waitable() const { return false; }
    virtual bool IsSignalled(DWORD /*tid*/) const { return false; }
    virtual void Acquire(DWORD /*tid*/) {}

    // The threads now blocked in a wait that includes this object. With WaitMutex() held.
    std::vector<SThreadRun*>& Waiters() { return m_waiters; }

private:
    EObjectKind m_kind;
    std::vector<SThreadRun*> m_waiters;
};

HANDLE NewHandle(std::shared_ptr<CKernelObject> obj);
// nullptr for values that are not open handles.
std::shared_ptr<CKernelObject> LookupHandle(HANDLE h);
// Removes the handle; the object lives on while other handles or users hold it.
std::shared_ptr<CKernelObject> RemoveHandle(HANDLE h);

template <class T> std::shared_ptr<T> LookupAs(HANDLE h, EObjectKind kind) {
    std::shared_ptr<CKernelObject> obj = LookupHandle(h);
    if (!obj || obj->Kind() != kind) {
        return nullptr;
    }
    return std::static_pointer_cast<T>(std::move(obj));
}

std::mutex& WaitMutex();
// Wakes the threads blocked on the object, after a change that may let one of them take it. With
// WaitMutex() held; every wake-up goes through here, so that SetEventAndSettle knows which
// waiters have looked at their objects since.
void WakeObjectWaitersLocked(CKernelObject& obj);
// A virtual clock moved: wakes the timed waits that measure their timeout on it (takes
// WaitMutex()). Waits on real time and waits without a timeout sleep on.
void WakeClockWaiters();
// The clock source changed: every timed wait measures afresh (takes WaitMutex()).
void WakeTimedWaiters();
// Sleeps in real time; the thread counts as resting meanwhile (SetEventAndSettle).
void RestFor(DWORD ms);
// Threads the waits and SetEventAndSettle now keep a record of: each one that waited, slept or
// was made by CreateThread, until it ends.
DWORD KnownThreadCount();

} // namespace mirabu::detail
