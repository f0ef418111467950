#include "platform/base/Clock.h"
#include "platform/base/Sync.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace mirabu;

TEST(Clock, ElapsedIsWrapSafe) {
    EXPECT_EQ(ElapsedMs(5, 0xFFFFFFFBu), 10u);
    EXPECT_EQ(ElapsedMs(1000, 400), 600u);
    EXPECT_TRUE(TimeReached(3, 0xFFFFFFF0u));
    EXPECT_FALSE(TimeReached(0xFFFFFFF0u, 3));
}

TEST(Clock, VirtualClockMovesOnlyWhenToldAndRecordsSleeps) {
    VirtualClock clock(0xFFFFFF00u); // starts just before the wrap
    ScopedClock use(clock);
    const DWORD t0 = timeGetTime();
    EXPECT_EQ(t0, 0xFFFFFF00u);
    EXPECT_EQ(timeGetTime(), t0);
    clock.Advance(16);
    Sleep(300);
    Sleep(0);
    EXPECT_EQ(ElapsedMs(timeGetTime(), t0), 316u);
    EXPECT_EQ(clock.Sleeps(), (std::vector<DWORD>{300, 0}));
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    clock.Advance(2);
    LARGE_INTEGER c2;
    QueryPerformanceCounter(&c2);
    EXPECT_EQ((c2.QuadPart - c.QuadPart) * 1000 / f.QuadPart, 2);
}

TEST(Clock, LocalTimeFollowsTheVirtualClock) {
    VirtualClock clock(0, SYSTEMTIME{2024, 2, 4, 28, 23, 59, 59, 500});
    ScopedClock use(clock);
    clock.Advance(24 * 3600 * 1000 + 600); // one day and a bit: past the leap day
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wMinute, 0);
    EXPECT_EQ(st.wSecond, 0);
    EXPECT_EQ(st.wMilliseconds, 100);
    EXPECT_EQ(st.wDayOfWeek, 5); // a Friday
}

TEST(Clock, RealClockIsRestoredAfterTheScope) {
    {
        VirtualClock clock(123);
        ScopedClock use(clock);
        EXPECT_EQ(timeGetTime(), 123u);
    }
    EXPECT_FALSE(CurrentClock().IsVirtual());
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_GE(st.wYear, 2024);
}

TEST(Clock, WaitTimesOutWhenVirtualTimePasses) {
    VirtualClock clock(0);
    ScopedClock use(clock);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> result{0xDEAD};
    struct SArgs {
        HANDLE never;
        HANDLE waiting;
        std::atomic<DWORD>* result;
    } args{never, waiting, &result};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<SArgs*>(p);
            SetEvent(a->waiting);
            a->result->store(WaitForSingleObject(a->never, 500));
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(waiting, INFINITE), WAIT_OBJECT_0);
    while (WaitingThreadCount() == 0) {
        SwitchToThread(); // until the thread blocks in its wait
    }
    // However long real time runs, the wait ends only once virtual time passes its deadline;
    // advancing in steps below it must never end it.
    clock.Advance(499);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    clock.Advance(1);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    // A zero timeout never blocks.
    EXPECT_EQ(WaitForSingleObject(never, 0), WAIT_TIMEOUT);
    CloseHandle(thread);
    CloseHandle(never);
    CloseHandle(waiting);
}

// A wait that began on real time measures its timeout on a clock installed while it waits.
TEST(Clock, BlockedTimedWaitFollowsANewClockSource) {
    struct SArgs {
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<DWORD> result{0xDEAD};
    } args;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<SArgs*>(p);
            a->result = WaitForSingleObject(a->never, 0x7FFFFFF0); // weeks of real time
            return 0;
        },
        &args, 0, nullptr);
    while (WaitingThreadCount() == 0) {
        SwitchToThread();
    }
    VirtualClock clock(0);
    ScopedClock use(clock);
    // The wait measures from when it looks at the new clock, so time is moved until it ends.
    while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
        clock.Advance(0x10000000);
        SwitchToThread();
    }
    EXPECT_EQ(args.result.load(), WAIT_TIMEOUT);
    CloseHandle(thread);
    CloseHandle(args.never);
}
