// Internal: the handle table behind every HANDLE, and the one lock and condition that all
// waits use (a signal anywhere wakes every waiter, which re-checks its own objects).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/base/WinTypes.h"

namespace mirabu::detail {

enum class EObjectKind { Event, Mutex, Semaphore, Thread, File, Find };

class CKernelObject {
public:
    explicit CKernelObject(EObjectKind kind) : m_kind(kind) {}
    virtual ~CKernelObject() = default;
    EObjectKind Kind() const { return m_kind; }

    // Called with WaitMutex() held.
    virtual bool Waitable() const { return false; }
    virtual bool IsSignalled(DWORD /*tid*/) const { return false; }
    virtual void Acquire(DWORD /*tid*/) {}

private:
    EObjectKind m_kind;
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
    return std::static_pointer_cast<T>(obj);
}

std::mutex& WaitMutex();
std::condition_variable& WaitCv();
// Wakes every waiter (takes WaitMutex()).
void WakeWaiters();
// The same with WaitMutex() held: every notification of WaitCv() goes through it, so that
// SetEventAndSettle knows which waiters have looked at their objects since.
void NotifyWaitersLocked();
// Sleeps in real time; the thread counts as resting meanwhile (SetEventAndSettle).
void RestFor(DWORD ms);

} // namespace mirabu::detail
