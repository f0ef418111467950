#include "platform/base/Sync.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/KernelObject.h"
#include "platform/base/LastError.h"
#include "platform/base/WinError.h"

namespace mirabu::detail {
namespace {

struct SHandleTable {
    std::mutex mutex;
    std::unordered_map<UINT_PTR, std::shared_ptr<CKernelObject>> map;
    // Values are never reused, so a stale handle is always refused.
    UINT_PTR next = 0x1000;
};

SHandleTable& Table() {
    static SHandleTable* table = new SHandleTable; // outlives static destruction
    return *table;
}

} // namespace

HANDLE NewHandle(std::shared_ptr<CKernelObject> obj) {
    SHandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    UINT_PTR value = t.next;
    t.next += 4;
    t.map.emplace(value, std::move(obj));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<CKernelObject> LookupHandle(HANDLE h) {
    SHandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.map.find(reinterpret_cast<UINT_PTR>(h));
    return it == t.map.end() ? nullptr : it->second;
}

std::shared_ptr<CKernelObject> RemoveHandle(HANDLE h) {
    SHandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.map.find(reinterpret_cast<UINT_PTR>(h));
    if (it == t.map.end()) {
        return nullptr;
    }
    std::shared_ptr<CKernelObject> obj = std::move(it->second);
    t.map.erase(it);
    return obj;
}

std::mutex& WaitMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// What the waits and SetEventAndSettle know of each thread that waited or slept, or was made
// by CreateThread, until it ends. Guarded by WaitMutex(); an entry stays where it is while its
// thread lives, so the thread may keep a pointer to its own. An ended thread has no entry, which
// the settling takes as a quiet thread, like an ended one.
enum class ERun { Running, Waiting, Resting, Ended };

// How a blocked wait measures its timeout.
enum class EBlock { Untimed, RealTime, FollowClock };

struct SThreadRun {
    ERun state = ERun::Running;
    bool made = false;  // by CreateThread
    bool woken = false; // woken since it last looked at its objects
    EBlock block = EBlock::Untimed;
    std::condition_variable cv; // the thread's own wake-up while it waits
};

namespace {

struct SRunTable {
    std::unordered_map<DWORD, SThreadRun> threads;
    std::vector<SThreadRun*> timed; // blocked in a wait with a timeout
};

SRunTable& Runs() {
    static SRunTable* table = new SRunTable; // outlives static destruction
    return *table;
}

// Settlers wait here for threads that go quiet.
std::condition_variable& SettleCv() {
    static std::condition_variable* cv = new std::condition_variable;
    return *cv;
}

// A waiting thread is quiet once it has looked at its objects since it was last woken.
bool IsQuietLocked(const SThreadRun& run) {
    switch (run.state) {
        case ERun::Running:
            return false;
        case ERun::Waiting:
            return !run.woken;
        case ERun::Resting:
        case ERun::Ended:
            return true;
    }
    return true;
}

thread_local SThreadRun* t_run = nullptr;
// Set once the thread has ended. A thread-local's destructor that runs later and waits or sleeps
// gets an entry for that one call only (CLateCallLocked).
thread_local bool t_runEnded = false;

SThreadRun& SelfLocked() {
    if (t_run == nullptr) {
        t_run = &Runs().threads[GetCurrentThreadId()];
        t_run->made = false; // the entry may be that of an ended thread with the same id
    }
    return *t_run;
}

void MarkSelfLocked(ERun state);

// The thread's entry goes; from now on the thread counts as ended.
void ForgetSelfLocked() {
    if (t_run != nullptr) {
        Runs().threads.erase(GetCurrentThreadId());
        t_run = nullptr;
    }
    t_runEnded = true;
}

// Marks the thread ended when it exits, however it was made, and drops its entry.
struct SRunExitMark {
    bool armed = false;
    ~SRunExitMark() {
        if (armed) {
            std::lock_guard<std::mutex> lock(WaitMutex());
            MarkSelfLocked(ERun::Ended);
            ForgetSelfLocked();
        }
    }
};
thread_local SRunExitMark t_runExit;

void MarkSelfLocked(ERun state) {
    SThreadRun& run = SelfLocked();
    run.state = state;
    run.woken = false;
    if (!t_runEnded) {
        t_runExit.armed = state != ERun::Ended;
    }
    if (state != ERun::Running) {
        SettleCv().notify_all();
    }
}

// Made right after taking WaitMutex() in a call that marks the thread: for a thread that has
// ended, the entry the call needed goes again before the lock is let go.
class CLateCallLocked {
public:
    CLateCallLocked() = default;
    ~CLateCallLocked() {
        if (t_runEnded) {
            ForgetSelfLocked();
        }
    }
    CLateCallLocked(const CLateCallLocked&) = delete;
    CLateCallLocked& operator=(const CLateCallLocked&) = delete;
};

void WakeLocked(SThreadRun& run) {
    run.woken = true;
    run.cv.notify_one();
}

} // namespace

void WakeObjectWaitersLocked(CKernelObject& obj) {
    for (SThreadRun* run : obj.Waiters()) {
        WakeLocked(*run);
    }
}

void WakeClockWaiters() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    for (SThreadRun* run : Runs().timed) {
        if (run->block == EBlock::FollowClock) {
            WakeLocked(*run);
        }
    }
}

void WakeTimedWaiters() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    for (SThreadRun* run : Runs().timed) {
        WakeLocked(*run);
    }
}

void RestFor(DWORD ms) {
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        CLateCallLocked late;
        MarkSelfLocked(ERun::Resting);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::lock_guard<std::mutex> lock(WaitMutex());
    CLateCallLocked late;
    MarkSelfLocked(ERun::Running);
}

} // namespace mirabu::detail

using namespace mirabu::detail;

namespace {

class CEvent final : public CKernelObject {
public:
    CEvent(bool manual, bool initial)
        : CKernelObject(EObjectKind::Event), manual(manual), set(initial) {}
    bool Waitable() const override { return true; }
    bool IsSignalled(DWORD) const override { return set; }
    void Acquire(DWORD tid) override {
        if (!manual) {
            set = false;
            takenBy = tid;
        }
    }
    bool manual;
    bool set;
    DWORD takenBy = 0; // the thread that last took the auto-reset event
};

class CMutexObject final : public CKernelObject {
public:
    CMutexObject() : CKernelObject(EObjectKind::Mutex) {}
    bool Waitable() const override { return true; }
    bool IsSignalled(DWORD tid) const override { return owner == 0 || owner == tid; }
    void Acquire(DWORD tid) override {
        owner = tid;
        ++count;
    }
    DWORD owner = 0;
    DWORD count = 0;
};

class CSemaphore final : public CKernelObject {
public:
    CSemaphore(LONG initial, LONG max)
        : CKernelObject(EObjectKind::Semaphore), count(initial), max(max) {}
    bool Waitable() const override { return true; }
    bool IsSignalled(DWORD) const override { return count > 0; }
    void Acquire(DWORD) override { --count; }
    LONG count;
    LONG max;
};

class CThread final : public CKernelObject {
public:
    CThread() : CKernelObject(EObjectKind::Thread) {}
    bool Waitable() const override { return true; }
    bool IsSignalled(DWORD) const override { return finished; }

    LPTHREAD_START_ROUTINE start = nullptr;
    void* param = nullptr;
    // Guarded by WaitMutex().
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD suspendCount = 0;
    DWORD tid = 0;
    std::condition_variable started; // the id is known, or the thread was resumed
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
};

DWORD g_waitingThreads = 0; // guarded by WaitMutex()

// Lists the calling thread on the objects of one wait call while it lasts.
class CWaitListing {
public:
    CWaitListing(std::vector<std::shared_ptr<CKernelObject>>& objs, SThreadRun& self)
        : m_objs(objs), m_self(self) {}
    ~CWaitListing() {
        if (!m_listed) {
            return;
        }
        for (auto& o : m_objs) {
            std::vector<SThreadRun*>& w = o->Waiters();
            // The same object may be named twice in one call: one entry goes per listing.
            auto it = std::find(w.begin(), w.end(), &m_self);
            if (it != w.end()) {
                *it = w.back();
                w.pop_back();
            }
        }
    }
    CWaitListing(const CWaitListing&) = delete;
    CWaitListing& operator=(const CWaitListing&) = delete;

    void List() {
        if (m_listed) {
            return;
        }
        for (auto& o : m_objs) {
            o->Waiters().push_back(&m_self);
        }
        m_listed = true;
    }

private:
    std::vector<std::shared_ptr<CKernelObject>>& m_objs;
    SThreadRun& m_self;
    bool m_listed = false;
};

// One blocking wait on the thread's own condition until an object of the wait (or, for a timed
// wait, the clock) wakes it, counted for WaitingThreadCount(). The caller has listed the thread
// on its objects and looked at them under the same lock, so no signal is missed in between.
void BlockLocked(std::unique_lock<std::mutex>& lock, SThreadRun& self, EBlock block, DWORD ms) {
    ++g_waitingThreads;
    MarkSelfLocked(ERun::Waiting);
    self.block = block;
    std::vector<SThreadRun*>& timed = Runs().timed;
    if (block != EBlock::Untimed) {
        timed.push_back(&self);
    }
    const auto woken = [&] { return self.woken; };
    if (block == EBlock::RealTime) {
        self.cv.wait_for(lock, std::chrono::milliseconds(ms), woken);
    } else {
        self.cv.wait(lock, woken);
    }
    if (block != EBlock::Untimed) {
        timed.erase(std::find(timed.begin(), timed.end(), &self));
    }
    self.block = EBlock::Untimed;
    MarkSelfLocked(ERun::Running);
    --g_waitingThreads;
}

thread_local DWORD t_threadId = 0;
thread_local std::shared_ptr<CThread> t_self;         // set for threads made by CreateThread
thread_local int t_priority = THREAD_PRIORITY_NORMAL; // for other threads

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

void* ThreadMain(void* arg) {
    auto* owned = static_cast<std::shared_ptr<CThread>*>(arg);
    std::shared_ptr<CThread> self = std::move(*owned);
    delete owned;
    t_self = self;
    {
        std::unique_lock<std::mutex> lock(WaitMutex());
        self->tid = GetCurrentThreadId();
        MarkSelfLocked(self->suspendCount == 0 ? ERun::Running : ERun::Resting);
        SelfLocked().made = true;
        self->started.notify_all();
        self->started.wait(lock, [&] { return self->suspendCount == 0; });
        MarkSelfLocked(ERun::Running);
    }
    DWORD code = self->start(self->param);
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        self->exitCode = code;
        self->finished = true;
        MarkSelfLocked(ERun::Ended);
        ForgetSelfLocked();
        WakeObjectWaitersLocked(*self);
    }
    t_self.reset();
    return nullptr;
}

std::shared_ptr<CThread> ThreadFromHandle(HANDLE h) {
    if (h == kCurrentThread) {
        return t_self;
    }
    return LookupAs<CThread>(h, EObjectKind::Thread);
}

DWORD WaitImpl(DWORD count, const HANDLE* handles, bool waitAll, DWORD ms) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<CKernelObject>> objs(count);
    for (DWORD i = 0; i < count; ++i) {
        objs[i] = handles[i] == kCurrentThread ? t_self : LookupHandle(handles[i]);
        if (!objs[i] || !objs[i]->Waitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    const DWORD tid = GetCurrentThreadId();
    std::unique_lock<std::mutex> lock(WaitMutex());
    CLateCallLocked late; // declared after the lock: undone under it
    MarkSelfLocked(ERun::Running);
    SThreadRun& self = SelfLocked();
    CWaitListing listing(objs, self); // declared after the lock: it is undone under it
    // The clock the timeout is measured on: the installed one, or the machine's for a thread
    // that a virtual clock leaves in real time.
    mirabu::IClockSource* installed = &mirabu::CurrentClock();
    mirabu::ETimedWait mode = installed->TimedWaitMode();
    mirabu::IClockSource* clock =
        mode == mirabu::ETimedWait::Real ? &mirabu::SystemClock() : installed;
    DWORD start = clock->NowMs();
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (auto& o : objs) {
                all = all && o->IsSignalled(tid);
            }
            if (all) {
                for (auto& o : objs) {
                    o->Acquire(tid);
                }
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (objs[i]->IsSignalled(tid)) {
                    objs[i]->Acquire(tid);
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        if (ms == 0) {
            return WAIT_TIMEOUT;
        }
        listing.List();
        if (ms == INFINITE) {
            BlockLocked(lock, self, EBlock::Untimed, 0);
            continue;
        }
        if (mirabu::IClockSource* now = &mirabu::CurrentClock(); now != installed) {
            // The clock was replaced: measure afresh on the new one.
            installed = now;
            mode = installed->TimedWaitMode();
            clock = mode == mirabu::ETimedWait::Real ? &mirabu::SystemClock() : installed;
            start = clock->NowMs();
        }
        const DWORD elapsed = mirabu::ElapsedMs(clock->NowMs(), start);
        if (elapsed >= ms) {
            return WAIT_TIMEOUT;
        }
        switch (mode) {
            case mirabu::ETimedWait::AdvanceClock:
                // Nothing signalled now: the driver's time passes at once, then one last look.
                lock.unlock();
                clock->SkipUs(static_cast<ULONGLONG>(ms - elapsed) * 1000);
                lock.lock();
                break;
            case mirabu::ETimedWait::FollowClock:
                BlockLocked(lock, self, EBlock::FollowClock, 0); // advancing the clock wakes us
                break;
            case mirabu::ETimedWait::Real:
                BlockLocked(lock, self, EBlock::RealTime, ms - elapsed);
                break;
        }
    }
}

} // namespace

DWORD mirabu::WaitingThreadCount() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return g_waitingThreads;
}

DWORD mirabu::detail::KnownThreadCount() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return static_cast<DWORD>(Runs().threads.size());
}

BOOL mirabu::SetEventAndSettle(HANDLE h) {
    std::shared_ptr<CEvent> ev = LookupAs<CEvent>(h, EObjectKind::Event);
    if (!ev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const DWORD self = GetCurrentThreadId();
    std::unique_lock<std::mutex> lock(WaitMutex());
    CLateCallLocked late;
    ev->set = true;
    ev->takenBy = 0;
    WakeObjectWaitersLocked(*ev);
    if (ev->manual) {
        return TRUE;
    }
    // Resting meanwhile: a thread that settles an event of its own while handling this one does
    // not wait for us. An event nobody takes while some thread stays busy in a wait of its own
    // (a condition variable, a message loop) is given up after a while rather than waited for
    // without end.
    MarkSelfLocked(ERun::Resting);
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    SettleCv().wait_until(lock, patience, [&] {
        const SRunTable& runs = Runs();
        if (!ev->set) {
            if (ev->takenBy == self) {
                return true;
            }
            auto it = runs.threads.find(ev->takenBy);
            return it == runs.threads.end() || IsQuietLocked(it->second);
        }
        // Not taken yet: a thread of ours that still runs may be about to wait for it.
        for (const auto& [tid, run] : runs.threads) {
            if (tid != self && run.made && !IsQuietLocked(run)) {
                return false;
            }
        }
        return true;
    });
    MarkSelfLocked(ERun::Running);
    return TRUE;
}

// Critical sections.

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    cs->OwningThread.store(0);
    cs->RecursionCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD) {
    InitializeCriticalSection(cs);
    return TRUE;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
    cs->Lock.lock();
    cs->OwningThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
    ++cs->RecursionCount;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    if (!cs->Lock.try_lock()) {
        return FALSE;
    }
    cs->OwningThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
    ++cs->RecursionCount;
    return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
    if (--cs->RecursionCount == 0) {
        cs->OwningThread.store(0, std::memory_order_relaxed);
    }
    cs->Lock.unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    cs->OwningThread.store(0);
    cs->RecursionCount = 0;
}

// Events, mutexes, semaphores.

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const WCHAR*) {
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::make_shared<CEvent>(manualReset != FALSE, initialState != FALSE));
}

static BOOL SetEventState(HANDLE h, bool state) {
    std::shared_ptr<CEvent> ev = LookupAs<CEvent>(h, EObjectKind::Event);
    if (!ev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    ev->set = state;
    if (state) {
        WakeObjectWaitersLocked(*ev);
    }
    return TRUE;
}

BOOL SetEvent(HANDLE h) {
    return SetEventState(h, true);
}
BOOL ResetEvent(HANDLE h) {
    return SetEventState(h, false);
}

HANDLE CreateMutexW(void*, BOOL initialOwner, const WCHAR*) {
    auto m = std::make_shared<CMutexObject>();
    if (initialOwner) {
        m->owner = GetCurrentThreadId();
        m->count = 1;
    }
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::move(m));
}

BOOL ReleaseMutex(HANDLE h) {
    std::shared_ptr<CMutexObject> m = LookupAs<CMutexObject>(h, EObjectKind::Mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (m->owner != GetCurrentThreadId() || m->count == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--m->count == 0) {
        m->owner = 0;
        WakeObjectWaitersLocked(*m);
    }
    return TRUE;
}

HANDLE CreateSemaphoreW(void*, LONG initialCount, LONG maxCount, const WCHAR*) {
    if (maxCount <= 0 || initialCount < 0 || initialCount > maxCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::make_shared<CSemaphore>(initialCount, maxCount));
}

BOOL ReleaseSemaphore(HANDLE h, LONG count, LONG* previous) {
    std::shared_ptr<CSemaphore> s = LookupAs<CSemaphore>(h, EObjectKind::Semaphore);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (count <= 0 || count > s->max - s->count) {
        SetLastError(count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (previous) {
        *previous = s->count;
    }
    s->count += count;
    WakeObjectWaitersLocked(*s);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    return WaitImpl(1, &h, false, ms);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    return WaitImpl(count, handles, waitAll != FALSE, ms);
}

BOOL CloseHandle(HANDLE h) {
    if (h == kCurrentProcess || h == kCurrentThread) {
        return TRUE;
    }
    std::shared_ptr<CKernelObject> obj = RemoveHandle(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE; // the object goes with its last handle
}

BOOL DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, HANDLE* dst, DWORD, BOOL,
                     DWORD options) {
    if (srcProcess != kCurrentProcess || dstProcess != kCurrentProcess || dst == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<CKernelObject> obj = src == kCurrentThread ? t_self : LookupHandle(src);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *dst = NewHandle(obj);
    if (options & DUPLICATE_CLOSE_SOURCE) {
        RemoveHandle(src);
    }
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

// Threads.

HANDLE CreateThread(void*, SIZE_T stack, LPTHREAD_START_ROUTINE start, void* param, DWORD flags,
                    DWORD* threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto t = std::make_shared<CThread>();
    t->start = start;
    t->param = param;
    t->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack != 0) {
        const SIZE_T minStack = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
        SIZE_T size = stack < minStack ? minStack : stack;
        pthread_attr_setstacksize(&attr, size);
    }
    auto* arg = new std::shared_ptr<CThread>(t);
    pthread_t pt;
    int rc = pthread_create(&pt, &attr, ThreadMain, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        mirabu::SetLastErrorFromErrno(rc);
        return nullptr;
    }
    {
        // The id is known once the thread runs; callers may print it at once.
        std::unique_lock<std::mutex> lock(WaitMutex());
        t->started.wait(lock, [&] { return t->tid != 0; });
    }
    if (threadId) {
        *threadId = t->tid;
    }
    SetLastError(ERROR_SUCCESS);
    return NewHandle(t);
}

DWORD ResumeThread(HANDLE h) {
    std::shared_ptr<CThread> t = ThreadFromHandle(h);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    DWORD previous = t->suspendCount;
    if (t->suspendCount > 0 && --t->suspendCount == 0) {
        t->started.notify_all();
    }
    return previous;
}

HANDLE GetCurrentThread() {
    return kCurrentThread;
}

DWORD GetCurrentThreadId() {
    if (t_threadId == 0) {
        t_threadId = static_cast<DWORD>(syscall(SYS_gettid));
    }
    return t_threadId;
}

DWORD GetThreadId(HANDLE h) {
    if (h == kCurrentThread) {
        return GetCurrentThreadId();
    }
    std::shared_ptr<CThread> t = ThreadFromHandle(h);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    return t->tid;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
    bool valid = (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
                 priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (h == kCurrentThread && !t_self) {
        t_priority = priority;
        return TRUE;
    }
    std::shared_ptr<CThread> t = ThreadFromHandle(h);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    t->priority.store(priority);
    return TRUE;
}

int GetThreadPriority(HANDLE h) {
    if (h == kCurrentThread && !t_self) {
        return t_priority;
    }
    std::shared_ptr<CThread> t = ThreadFromHandle(h);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return t->priority.load();
}

BOOL GetExitCodeThread(HANDLE h, DWORD* code) {
    std::shared_ptr<CThread> t = ThreadFromHandle(h);
    if (!t || code == nullptr) {
        SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    *code = t->exitCode;
    return TRUE;
}

BOOL SwitchToThread() {
    sched_yield();
    return TRUE;
}
