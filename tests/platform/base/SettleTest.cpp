#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

} // namespace
