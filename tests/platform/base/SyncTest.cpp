#include "platform/base/LastError.h"
#include "platform/base/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace mirabu;

TEST(Sync, AutoResetWakesOneWaitManualResetStaysSet) {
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
    SetEvent(ev[2]);
    SetEvent(ev[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_TIMEOUT);
    // Wait-all takes all or nothing.
    SetEvent(ev[0]);
    SetEvent(ev[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(ev[0], 0), WAIT_OBJECT_0); // still set after the failed wait-all
    SetEvent(ev[0]);
    SetEvent(ev[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE h : ev) {
        CloseHandle(h);
    }
}

TEST(Sync, BadHandlesFail) {
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(ev));
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED); // closed: never reused
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(ev));
    EXPECT_FALSE(SetEvent(nullptr));
    HANDLE none[1] = {nullptr};
    EXPECT_EQ(WaitForMultipleObjects(0, none, FALSE, 0), WAIT_FAILED);
}

TEST(Sync, ThreadsRunSignalAtExitAndKeepTheirExitCode) {
    struct SArgs {
        HANDLE go;
        std::atomic<DWORD> id{0};
    } args;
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
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_ABOVE_NORMAL);
    SetEvent(args.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 77u);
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
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ran.load());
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
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs) != FALSE; }).join();
    EXPECT_FALSE(otherGotIt);
    LeaveCriticalSection(&cs);
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs) != FALSE; }).join();
    EXPECT_FALSE(otherGotIt); // still held once
    LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&cs) != FALSE;
        if (otherGotIt) {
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
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    DWORD other = 0;
    BOOL releasedByOther = TRUE;
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
        releasedByOther = ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_FALSE(releasedByOther);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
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
    SetEvent(ev);
    CloseHandle(ev);
    EXPECT_EQ(WaitForSingleObject(dup, 0), WAIT_OBJECT_0);
    CloseHandle(dup);
}

TEST(Sync, Interlocked) {
    volatile LONG v = 5;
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
