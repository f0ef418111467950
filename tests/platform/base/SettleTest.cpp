#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/KernelObject.h"
#include "platform/base/Sync.h"

namespace {

struct SWorker {
    HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),  // quit
                        CreateEventW(nullptr, FALSE, FALSE, nullptr)}; // work
    std::atomic<int> done{0};

    static DWORD Main(void* p) {
        auto* w = static_cast<SWorker*>(p);
        while (WaitForMultipleObjects(2, w->events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            for (int i = 0; i < 200; ++i) {
                std::this_thread::yield(); // some work before the result shows
            }
            ++w->done;
        }
        return 0;
    }
};

TEST(Settle, ReturnsOnceTheWokenThreadWaitsAgain) {
    SWorker w;
    HANDLE thread = CreateThread(nullptr, 0, &SWorker::Main, &w, 0, nullptr);
    // Right after the start too: the thread is not waiting yet, and takes the event later.
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(mirabu::SetEventAndSettle(w.events[1]));
        EXPECT_EQ(i, w.done.load());
    }
    SetEvent(w.events[0]);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    for (HANDLE h : w.events) {
        CloseHandle(h);
    }
}

TEST(Settle, AnEventNobodyTakesOrAManualOneIsOnlySet) {
    SWorker idle; // waits on other events the whole time
    HANDLE thread = CreateThread(nullptr, 0, &SWorker::Main, &idle, 0, nullptr);
    HANDLE lonely = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(mirabu::SetEventAndSettle(lonely));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lonely, 0));
    EXPECT_TRUE(mirabu::SetEventAndSettle(manual));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual, 0));
    EXPECT_FALSE(mirabu::SetEventAndSettle(nullptr));
    EXPECT_EQ(0, idle.done.load());
    SetEvent(idle.events[0]);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(lonely);
    CloseHandle(manual);
    for (HANDLE h : idle.events) {
        CloseHandle(h);
    }
}

// A thread-local whose destructor waits and then says so, after its thread has ended.
struct SLateWaiter {
    HANDLE done = nullptr;
    ~SLateWaiter() {
        if (done != nullptr) {
            HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            WaitForSingleObject(never, 0);
            CloseHandle(never);
            SetEvent(done);
        }
    }
};
thread_local SLateWaiter t_lateWaiter;

DWORD WaitOnceAndEnd(void* done) {
    if (done != nullptr) {
        t_lateWaiter.done = static_cast<HANDLE>(done); // made after the thread's own record
    }
    HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WaitForSingleObject(never, 0);
    CloseHandle(never);
    return 0;
}

// A thread's record goes when it ends, whether it was made by CreateThread or not, and a
// thread-local destructor that waits after that leaves none behind (a record left running would
// hold up every later settling).
TEST(Settle, AnEndedThreadLeavesNoRecord) {
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WaitForSingleObject(done, 0); // this thread's own record is made
    const DWORD before = mirabu::detail::KnownThreadCount();
    for (int round = 0; round < 3; ++round) {
        HANDLE thread = CreateThread(nullptr, 0, &WaitOnceAndEnd, nullptr, 0, nullptr);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
        CloseHandle(thread);
        EXPECT_EQ(before, mirabu::detail::KnownThreadCount());

        std::thread sleeper([] { Sleep(0); });
        sleeper.join();
        EXPECT_EQ(before, mirabu::detail::KnownThreadCount());

        thread = CreateThread(nullptr, 0, &WaitOnceAndEnd, done, 0, nullptr);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, INFINITE));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
        CloseHandle(thread);
        EXPECT_EQ(before, mirabu::detail::KnownThreadCount());

        std::thread late([done] {
            t_lateWaiter.done = done; // made before the thread's record: destroyed after it
            WaitOnceAndEnd(nullptr);
        });
        late.join();
        EXPECT_EQ(before, mirabu::detail::KnownThreadCount());
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 0));
    }
    // Nothing left that a settling would wait for: an event nobody takes is only set.
    HANDLE lonely = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(mirabu::SetEventAndSettle(lonely));
    EXPECT_EQ(before, mirabu::detail::KnownThreadCount());
    CloseHandle(lonely);
    CloseHandle(done);
}

} // namespace
