/*
 * Exercises events, mutexes, semaphores, threads, critical sections and interlocked operations
 * through their Win32-style calls. Zero timeouts serve as probes of an object's state, and such a
 * probe also takes an auto-reset event, a semaphore count or a mutex when it succeeds, so the
 * order of the checks matters. Tests of blocked waits first spin until WaitingThreadCount shows
 * the waiter, then signal, so that they reach the wake-up path and not the immediate one.
 * Arguments live on the test's stack, which is why threads are waited for before a test ends.
 */
#include "platform/base/LastError.h"
#include "platform/base/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace mirabu;

TEST(Sync, AutoResetWakesOneWaitManualResetStaysSet) {
    // Created already set, so the first wait succeeds without a SetEvent.
    HANDLE autoEv = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT); // consumed by the first wait
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(autoEv);
    CloseHandle(manual);
}

TEST(Sync, MultiWaitReturnsTheLowestSignalledIndex) {
    HANDLE ev[3];
    for (HANDLE& h : ev) {
        h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    // Set in the order 2, 1 to show that the index decides and not the time of signalling: the
    // waits answer 1, then 2, and each takes only the event it names.
    SetEvent(ev[2]);
    SetEvent(ev[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_TIMEOUT);
    // Wait-all takes all or nothing.
    SetEvent(ev[0]);
    SetEvent(ev[2]);
    // Event 1 is unset, so the wait fails and must leave 0 and 2 set.
    EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(ev[0], 0), WAIT_OBJECT_0); // still set after the failed wait-all
    // Event 0 was used up by the probe above and is set again; event 2 is still set from before
    // the failed wait.
    SetEvent(ev[0]);
    SetEvent(ev[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 0), WAIT_OBJECT_0);
    // A timeout here shows that the successful wait-all reset all three events.
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE h : ev) {
        CloseHandle(h);
    }
}

TEST(Sync, BadHandlesFail) {
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(ev));
    // Cleared so that the error read below can only come from the failed wait.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED); // closed: never reused
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(ev));
    EXPECT_FALSE(SetEvent(nullptr));
    HANDLE none[1] = {nullptr};
    // A count of zero is an error, not a wait that succeeds at once.
    EXPECT_EQ(WaitForMultipleObjects(0, none, FALSE, 0), WAIT_FAILED);
}

TEST(Sync, ThreadsRunSignalAtExitAndKeepTheirExitCode) {
    struct SArgs {
        HANDLE go;
        std::atomic<DWORD> id{0};
    } args;
    // The thread stays blocked on this event until it is set, so the checks for a running thread
    // below don't depend on timing.
    args.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD reportedId = 0;
    HANDLE t = CreateThread(
        nullptr, 256 * 1024,
        [](void* p) -> DWORD {
            auto* a = static_cast<SArgs*>(p);
            a->id = GetCurrentThreadId();
            WaitForSingleObject(a->go, INFINITE);
            return 77;
        },
        &args, 0, &reportedId);
    ASSERT_NE(t, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // A thread that has not ended reports STILL_ACTIVE in place of an exit code.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_ABOVE_NORMAL);
    SetEvent(args.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    // The exit code stays readable after the end for as long as the handle is open.
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 77u);
    // Read after the wait for the thread's end, so the id has been stored by then.
    EXPECT_EQ(args.id.load(), reportedId);
    EXPECT_NE(reportedId, GetCurrentThreadId());
    EXPECT_NE(GetCurrentThreadId(), 0u);
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
    CloseHandle(t);
    CloseHandle(args.go);
}

TEST(Sync, SuspendedThreadStartsOnResume) {
    std::atomic<bool> ran{false};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            static_cast<std::atomic<bool>*>(p)->store(true);
            return 0;
        },
        &ran, CREATE_SUSPENDED, nullptr);
    // An unstarted thread counts as running: its handle is not signalled.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ran.load());
    // ResumeThread answers the suspend count from before the call; 1 means that this call let the
    // thread go.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    CloseHandle(t);
}

TEST(Sync, CriticalSectionIsRecursiveAndExcludesOthers) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs)); // the owner enters again
    bool otherGotIt = true;
    // The attempt must come from another thread, since the owner's own would succeed. Joining at
    // once keeps otherGotIt free of races.
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs) != FALSE; }).join();
    EXPECT_FALSE(otherGotIt);
    LeaveCriticalSection(&cs);
    // Two enters need two leaves: after the first leave the section is still owned.
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs) != FALSE; }).join();
    EXPECT_FALSE(otherGotIt); // still held once
    LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&cs) != FALSE;
        if (otherGotIt) {
            // The thread that got the section must leave it, or the counting below would block
            // forever.
            LeaveCriticalSection(&cs);
        }
    }).join();
    EXPECT_TRUE(otherGotIt);

    // Counting under contention.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            EnterCriticalSection(&cs);
            ++counter;
            LeaveCriticalSection(&cs);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);
    DeleteCriticalSection(&cs);
}

TEST(Sync, MutexIsOwnedAndRecursive) {
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    // The owner's second wait succeeds at once and has to be matched by a second ReleaseMutex.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    DWORD other = 0;
    BOOL releasedByOther = TRUE;
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
        // The wait timed out, so this thread owns nothing and its release must fail without
        // disturbing the real owner.
        releasedByOther = ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_FALSE(releasedByOther);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    // Both waits are already paid back, so a third release fails with ERROR_NOT_OWNER.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
        // Released before the thread ends, so that the mutex is not left with an owner that is
        // gone.
        ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
    CloseHandle(m);
}

TEST(Sync, DuplicatedHandleOutlivesTheOriginal) {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE dup = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), ev, GetCurrentProcess(), &dup, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_NE(dup, ev);
    // The event is set through one handle and seen through the other after the first is closed:
    // both name one object, which lives until its last handle goes.
    SetEvent(ev);
    CloseHandle(ev);
    EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
    CloseHandle(dup);
}

TEST(Sync, Interlocked) {
    volatile LONG v = 5;
    // Increment and decrement answer the new value, exchange and compare-exchange the old one.
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9); // no match: unchanged
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
}

TEST(Sync, BlockedMultiWaitWakesOnTheSignalledEvent) {
    struct SArgs {
        HANDLE ev[3];
        // 0xDEAD marks a wait that has not returned; it differs from the index expected below.
        std::atomic<DWORD> result{0xDEAD};
    } args;
    for (HANDLE& h : args.ev) {
        h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<SArgs*>(p);
            a->result = WaitForMultipleObjects(3, a->ev, FALSE, INFINITE);
            return 0;
        },
        &args, 0, nullptr);
    // Signalling before the thread blocks would test only the immediate path.
    while (WaitingThreadCount() == 0) {
        SwitchToThread();
    }
    SetEvent(args.ev[2]);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(args.result.load(), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForSingleObject(args.ev[2], 0), WAIT_TIMEOUT); // the waiter consumed it
    CloseHandle(t);
    for (HANDLE h : args.ev) {
        CloseHandle(h);
    }
}

namespace {

// Blocks until `count` threads wait in WaitForSingleObject / WaitForMultipleObjects.
void UntilWaiting(DWORD count) {
    // The count is not tied to a particular thread, so a caller must know which threads can be
    // waiting. The loop has no timeout: if the count is never reached, the test hangs.
    while (WaitingThreadCount() < count) {
        SwitchToThread();
    }
}

// A thread that waits once over the given handles and keeps what the wait returned; a mutex it
// took is released before it ends.
struct SMultiWaiter {
    // This, waitAll and mutex are read by the new thread without a lock, so they must be set
    // before Start and left alone until Join.
    std::vector<HANDLE> handles;
    BOOL waitAll = FALSE;
    // Null when the wait won't take a mutex. The release has to happen on the waiting thread,
    // because only the owner may release.
    HANDLE mutex = nullptr;
    std::atomic<DWORD> result{0xDEAD};
    std::atomic<BOOL> releasedMutex{FALSE};
    HANDLE thread = nullptr;

    void Start() {
        // The thread works on this object through the pointer, so the object must stay in place
        // until Join returns.
        thread = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* w = static_cast<SMultiWaiter*>(p);
                w->result = WaitForMultipleObjects(static_cast<DWORD>(w->handles.size()),
                                                   w->handles.data(), w->waitAll, INFINITE);
                if (w->mutex != nullptr) {
                    w->releasedMutex = ReleaseMutex(w->mutex);
                }
                return 0;
            },
            this, 0, nullptr);
        ASSERT_NE(thread, nullptr);
    }
    void Join() {
        // Once this wait succeeds the thread has ended, and result and releasedMutex are final.
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
};

} // namespace

// A blocked wait over objects of every kind wakes on whichever one is signalled, takes that one
// only, and answers its index.
TEST(Sync, BlockedWaitAnyWakesOnEachKindOfObject) {
    for (DWORD signalled = 0; signalled < 5; ++signalled) {
        SCOPED_TRACE(signalled);
        HANDLE autoEv = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE sem = CreateSemaphoreW(nullptr, 0, 2, nullptr);
        HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr); // ours until released
        // Suspended, so that its handle becomes signalled only after the resume in case 4 or in
        // the clean-up.
        HANDLE ender = CreateThread(
            nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr);
        SMultiWaiter w;
        w.handles = {autoEv, manual, sem, mutex, ender};
        // Only in round 3 does the waiter end up owning the mutex; in the others a release by it
        // would fail.
        w.mutex = signalled == 3 ? mutex : nullptr;
        w.Start();
        // The waiter is the only other thread running at this point, so a count of 1 means that it
        // is blocked.
        UntilWaiting(1);
        switch (signalled) {
            case 0:
                EXPECT_TRUE(SetEvent(autoEv));
                break;
            case 1:
                EXPECT_TRUE(SetEvent(manual));
                break;
            case 2:
                EXPECT_TRUE(ReleaseSemaphore(sem, 1, nullptr));
                break;
            case 3:
                EXPECT_TRUE(ReleaseMutex(mutex));
                break;
            case 4:
                EXPECT_EQ(ResumeThread(ender), 1u);
                break;
        }
        w.Join();
        EXPECT_EQ(w.result.load(), WAIT_OBJECT_0 + signalled);
        // What was taken: the auto-reset event and the semaphore's count are used up, the mutex
        // was owned by the waiter; a manual-reset event and an ended thread stay signalled.
        EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(manual, 0), signalled == 1 ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        if (signalled == 3) {
            // A successful release by the waiter proves that its wait had passed ownership to it.
            EXPECT_TRUE(w.releasedMutex.load());
        } else {
            // The mutex is still ours from its creation, so our release must succeed.
            EXPECT_TRUE(ReleaseMutex(mutex));
        }
        if (signalled != 4) {
            // Without this the suspended thread would never end and the wait below would hang;
            // round 4 has already resumed it.
            ResumeThread(ender);
        }
        EXPECT_EQ(WaitForSingleObject(ender, INFINITE), WAIT_OBJECT_0);
        for (HANDLE h : {autoEv, manual, sem, mutex, ender}) {
            CloseHandle(h);
        }
    }
}

// A blocked wait-all takes nothing while only some objects are signalled, however often it is
// woken, and takes all of them at once when the last one comes.
TEST(Sync, BlockedWaitAllTakesAllOrNothing) {
    HANDLE autoEv = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 5, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    SMultiWaiter w;
    w.handles = {autoEv, sem, mutex};
    w.waitAll = TRUE;
    w.mutex = mutex;
    w.Start();
    UntilWaiting(1);

    // Returns once the waiter has looked at its objects and waits again.
    EXPECT_TRUE(mirabu::SetEventAndSettle(autoEv));
    // The initial marker is still there, so the wait has not returned although the waiter was
    // woken.
    EXPECT_EQ(w.result.load(), 0xDEADu);
    // The mutex alone is free a moment: the waiter must leave it, so we take it back at once.
    EXPECT_TRUE(ReleaseMutex(mutex));
    // Succeeds only if the waiter left the mutex alone while the event was set but the semaphore
    // still stood at 0.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseSemaphore(sem, 2, nullptr));
    EXPECT_EQ(w.result.load(), 0xDEADu); // still held by us

    // The event and the semaphore are signalled by now, so the mutex is the last object missing
    // and the wait can finish.
    EXPECT_TRUE(ReleaseMutex(mutex));
    w.Join();
    EXPECT_EQ(w.result.load(), WAIT_OBJECT_0);
    EXPECT_TRUE(w.releasedMutex.load());
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT); // taken with the rest
    LONG previous = -1;
    // Of the count of 2 the wait-all took one, so the count found before this release is 1.
    EXPECT_TRUE(ReleaseSemaphore(sem, 1, &previous));
    EXPECT_EQ(previous, 1); // one of the two taken
    for (HANDLE h : {autoEv, sem, mutex}) {
        CloseHandle(h);
    }
}

// Two threads hand a turn back and forth through an auto-reset event and a semaphore while a
// third waits on something else: a wake-up lost between a look and a block would hang here.
TEST(Sync, HandOffsLoseNoWakeUp) {
    struct SArgs {
        HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // A maximum of 1 is enough, because the main thread takes each release before it gives the
        // next turn.
        HANDLE pong = CreateSemaphoreW(nullptr, 0, 1, nullptr);
        // Manual-reset, so that one SetEvent ends both the partner and the bystander.
        HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // A plain long: the partner writes it only between taking ping and releasing pong, and the
        // main thread reads it after taking the last pong.
        long turns = 0;
    } args;
    constexpr long kTurns = 3000;
    HANDLE bystander = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            return WaitForSingleObject(static_cast<SArgs*>(p)->quit, INFINITE);
        },
        &args, 0, nullptr);
    HANDLE partner = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<SArgs*>(p);
            // With quit at index 0, a result of WAIT_OBJECT_0 + 1 means a ping, and anything else
            // ends the loop.
            HANDLE both[2] = {a->quit, a->ping};
            while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                ++a->turns; // ours until the release below
                ReleaseSemaphore(a->pong, 1, nullptr);
            }
            return 0;
        },
        &args, 0, nullptr);
    for (long i = 0; i < kTurns; ++i) {
        SetEvent(args.ping);
        // Waiting for the answer before the next ping matters: two sets of an auto-reset event
        // with no wait between them would merge into one, and a turn would be missing.
        ASSERT_EQ(WaitForSingleObject(args.pong, INFINITE), WAIT_OBJECT_0);
    }
    // One turn for each of the 3000 pings: none lost, none counted twice.
    EXPECT_EQ(args.turns, kTurns);
    SetEvent(args.quit);
    for (HANDLE t : {partner, bystander}) {
        EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    for (HANDLE h : {args.ping, args.pong, args.quit}) {
        CloseHandle(h);
    }
}
