// Kernel objects: events, mutexes, threads, waits, and recursive critical sections.
// Every handle here (and every file handle) is closed with CloseHandle.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/base/WinTypes.h"

// Recursive lock owned by a thread, as Win32 has it.
struct CRITICAL_SECTION {
    std::recursive_mutex Lock;
    std::atomic<DWORD> OwningThread{0};
    LONG RecursionCount = 0; // touched only by the owner
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* cs);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD spin);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

HANDLE CreateEventW(void* attrs, BOOL manualReset, BOOL initialState, const WCHAR* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Unnamed, recursive, owned by the thread that waited on it.
HANDLE CreateMutexW(void* attrs, BOOL initialOwner, const WCHAR* name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreW(void* attrs, LONG initialCount, LONG maxCount, const WCHAR* name);
BOOL ReleaseSemaphore(HANDLE sem, LONG count, LONG* previous);

// Timeouts are measured on the current clock source: under a virtual clock a wait times out
// when the clock is advanced past its deadline, never by real time.
DWORD WaitForSingleObject(HANDLE h, DWORD ms);
// The lowest signalled index wins (WAIT_OBJECT_0 + index); waitAll takes all at once.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

namespace mirabu {
// Threads now blocked in WaitForSingleObject / WaitForMultipleObjects (lets tests advance a
// virtual clock only once a waiter is really waiting).
DWORD WaitingThreadCount();

// Sets an auto-reset event and returns once the thread that took it waits again, sleeps or has
// ended, so that what the event set off has run (the null audio device's notifications). While
// nobody has taken it, it returns as soon as no other thread made by CreateThread runs (each
// waits, sleeps, is suspended or has ended), or after 10 s of real time. The caller must hold no
// lock that the thread taking the event needs. A manual-reset event is only set.
BOOL SetEventAndSettle(HANDLE event);
} // namespace mirabu

BOOL CloseHandle(HANDLE h);
// The same object under a second handle. For files the two handles share one position.
constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;
BOOL DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, HANDLE* dst, DWORD access,
                     BOOL inherit, DWORD options);
HANDLE GetCurrentProcess(); // pseudo handle, needs no closing
DWORD GetCurrentProcessId();

// Threads.
using LPTHREAD_START_ROUTINE = DWORD (*)(void* param);
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 0x00000103;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The handle is signalled when the thread returns.
HANDLE CreateThread(void* attrs, SIZE_T stack, LPTHREAD_START_ROUTINE start, void* param,
                    DWORD flags, DWORD* threadId);
DWORD ResumeThread(HANDLE thread);
HANDLE GetCurrentThread(); // pseudo handle, needs no closing
// Non-zero, stable for the thread's life.
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);
// Remembered, not applied: the scheduler decides here.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* code);
BOOL SwitchToThread();

// Atomic operations on 32-bit values; they return the new value (Exchange: the old one).
inline LONG InterlockedIncrement(volatile LONG* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(volatile LONG* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(volatile LONG* p, LONG v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(volatile LONG* p, LONG v) {
    return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
// Stores v when *p == comparand; returns the old *p either way.
inline LONG InterlockedCompareExchange(volatile LONG* p, LONG v, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
