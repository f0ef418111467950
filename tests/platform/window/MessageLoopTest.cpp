/*
 * Exercises the message queue, cross-thread posts and sends, quit handling, timers and waits
 * against the window layer. Messages travel from a poster or timer into the queue of the thread
 * that owns the window, and from there through PumpAll to the handler and the log, or straight to
 * a PeekMessageW or GetMessageW call. Worker tests publish their thread id only once their queue
 * exists. Timer tests install a virtual clock before the window is created, so that due times
 * follow the test and not real time.
 */
#include "WindowTestUtil.h"

#include "platform/base/Clock.h"

#include <atomic>
#include <thread>

using namespace wtest;

TEST_F(WindowTest, PostFromAnotherThreadWakesWaitMessage) {
    HWND h = CreateMain();
    // Nothing waits and no timer runs: only the post can end the wait.
    std::thread poster([h] {
        // The delay gives the main thread time to be blocked in WaitMessage before the post
        // arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageW(h, WM_APP + 2, 7, 0);
    });
    EXPECT_TRUE(WaitMessage());
    poster.join();
    MSG m{};
    // WaitMessage takes nothing off the queue, so the post is still there to be read.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP + 2);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.hwnd, h);
}

TEST_F(WindowTest, SendFromWorkerRunsOnTheWindowThreadAndReturnsItsResult) {
    HWND h = CreateMain();
    const DWORD mainThread = GetCurrentThreadId();
    Handler() = [](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
        // The value stored here becomes SendMessageW's result in the worker: 40 plus a wParam of 2
        // gives the 42 expected below.
        if (msg == WM_APP + 3) {
            *r = 40 + static_cast<LRESULT>(wp);
            return true;
        }
        return false;
    };
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> done{false};
    DWORD workerThread = 0;
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        // Blocks until the window's thread has handled the message, so the main thread has to keep
        // pumping and may join only after done is set.
        result = SendMessageW(h, WM_APP + 3, 2, 0);
        done = true;
        PostMessageW(h, WM_NULL, 0, 0); // wake the loop
    });
    // Without the worker's final WM_NULL the loop could sleep in WaitMessage after done had turned
    // true.
    while (!done) {
        WaitMessage();
        PumpAll();
    }
    worker.join();
    EXPECT_EQ(result.load(), 42);
    auto log = Log().Take({WM_APP + 3});
    ASSERT_EQ(log.size(), 1u);
    // The procedure ran on the thread that owns the window, not on the sender's.
    EXPECT_EQ(log[0].thread, mainThread);
    EXPECT_NE(workerThread, mainThread);
}

TEST_F(WindowTest, ThreadMessagesReachAWorkerThatWaitsOnItsQueue) {
    std::atomic<DWORD> workerId{0};
    // Manual reset: once set, the event stays signalled until the worker's next wait sees it.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<UINT> received;
    std::vector<DWORD> waits;
    std::thread worker([&] {
        MSG m{};
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // make the queue
        workerId = GetCurrentThreadId();
        for (;;) {
            // With one handle, WAIT_OBJECT_0 means the event and WAIT_OBJECT_0 + 1 means input in
            // the queue.
            DWORD r = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT);
            waits.push_back(r);
            if (r == WAIT_OBJECT_0) {
                break;
            }
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                received.push_back(m.message);
                if (m.message == WM_APP + 1) {
                    // Setting the event from inside the drain lets the queue empty first; the next
                    // wait then ends the loop.
                    SetEvent(stop);
                }
            }
        }
    });
    // A thread message needs an existing queue. The id is stored after the worker's first peek, so
    // a nonzero id means posting can succeed.
    while (workerId == 0) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(PostThreadMessageW(workerId, WM_APP + 1, 0, 0));
    worker.join();
    CloseHandle(stop);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], WM_APP + 1);
    EXPECT_EQ(waits.front(), WAIT_OBJECT_0 + 1); // the queue woke it
    EXPECT_EQ(waits.back(), WAIT_OBJECT_0);      // then the event

    // A thread without a queue cannot take thread messages.
    std::thread plain([] {});
    plain.join();
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(WindowTest, GetMessageOnAWorkerEndsWithItsQuit) {
    std::atomic<DWORD> workerId{0};
    std::vector<UINT> got;
    int exitCode = -1;
    std::thread worker([&] {
        MSG m{};
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        workerId = GetCurrentThreadId();
        // GetMessageW returns 0 for WM_QUIT, which ends the loop without adding it to got.
        while (GetMessageW(&m, nullptr, 0, 0)) {
            got.push_back(m.message);
            if (m.message == WM_APP + 1) {
                PostQuitMessage(5);
            }
        }
        // WM_QUIT carries the code given to PostQuitMessage in wParam.
        exitCode = static_cast<int>(m.wParam);
    });
    while (workerId == 0) {
        std::this_thread::yield();
    }
    PostThreadMessageW(workerId, WM_APP, 0, 0);
    PostThreadMessageW(workerId, WM_APP + 1, 0, 0);
    worker.join();
    EXPECT_EQ(got, (std::vector<UINT>{WM_APP, WM_APP + 1}));
    EXPECT_EQ(exitCode, 5);
}

TEST_F(WindowTest, QuitComesAfterThePostedMessagesAndPeekCanLeaveThemQueued) {
    HWND h = CreateMain();
    PostMessageW(h, WM_APP, 1, 0);
    // Quit is requested between two posts, yet it is reported only when no posted message is left.
    PostQuitMessage(3);
    PostMessageW(h, WM_APP + 1, 2, 0);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_APP);
    // The filter takes the second post past the first, which stays queued because the peek before
    // it did not remove it.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP + 1, WM_APP + 1, PM_REMOVE)); // range filter
    EXPECT_EQ(m.message, WM_APP + 1);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP);
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // The quit was consumed by GetMessageW and is not reported again.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, TimersFollowTheClockAndStopWhenKilled) {
    mirabu::VirtualClock clock(1000);
    mirabu::ScopedClock scoped(clock);
    HWND h = CreateMain();
    ASSERT_EQ(SetTimer(h, 1, 100, nullptr), 1u);
    PumpAll();
    EXPECT_TRUE(Log().Take({WM_TIMER}).empty());
    clock.Advance(100);
    PumpAll();
    auto ticks = Log().Take({WM_TIMER});
    ASSERT_EQ(ticks.size(), 1u); // one per period, however long it waited
    EXPECT_EQ(ticks[0].wParam, 1u);
    // 250 ms cover two full periods of 100 ms, but missed ticks merge into one message.
    clock.Advance(250);
    PumpAll();
    EXPECT_EQ(Log().Take({WM_TIMER}).size(), 1u);
    EXPECT_TRUE(KillTimer(h, 1));
    clock.Advance(1000);
    PumpAll();
    EXPECT_TRUE(Log().Take({WM_TIMER}).empty());
    // The timer is already gone, so a second kill fails.
    EXPECT_FALSE(KillTimer(h, 1));
}

TEST_F(WindowTest, WaitMessageEndsWhenATimerIsDueOnTheVirtualClock) {
    mirabu::VirtualClock clock(0);
    mirabu::ScopedClock scoped(clock);
    HWND h = CreateMain();
    SetTimer(h, 9, 100, nullptr);
    // The clock moves on another thread, so the wait must notice a timer coming due whether
    // Advance runs before or during it.
    std::thread advancer([&] { clock.Advance(100); });
    EXPECT_TRUE(WaitMessage());
    advancer.join();
    MSG m{};
    // Other messages from creating the window may come first and are skipped.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_TIMER) {
    }
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 9u);
    EXPECT_EQ(static_cast<DWORD>(GetMessageTime()), timeGetTime());
}

// The thread that drives the clock never waits for time to pass: a wait for a timer, a timed
// wait and a present with vertical sync (the headless display's 60 Hz) move the clock at once.
TEST_F(WindowTest, TheDrivingThreadMovesTheClockInsteadOfWaiting) {
    mirabu::VirtualClock clock(0);
    // Naming this thread as the driver is what makes its waits advance the clock; without it they
    // would follow real time.
    clock.SetDriverThread(GetCurrentThreadId());
    mirabu::ScopedClock scoped(clock);
    HWND h = CreateMain();
    SetTimer(h, 3, 250, nullptr);
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(timeGetTime(), 250u);

    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(never, 40), static_cast<DWORD>(WAIT_TIMEOUT));
    // The timed-out wait adds its 40 ms to the 250 already passed.
    EXPECT_EQ(timeGetTime(), 290u);
    CloseHandle(never);

    const std::vector<std::uint32_t> frame(800 * 600, 0);
    ASSERT_TRUE(mirabu::PresentFrame(h, frame.data(), 800, 600, 800 * 4, true));
    EXPECT_EQ(mirabu::CurrentClock().NowUs(), 300000u); // the 18th blank: 18 x 16666.67 us
    ASSERT_TRUE(mirabu::PresentFrame(h, frame.data(), 800, 600, 800 * 4, true));
    // The 19th blank falls at 316666.67 us, cut to whole microseconds.
    EXPECT_EQ(mirabu::CurrentClock().NowUs(), 316666u);
    // Without vertical sync the present waits for no blank, so the clock stands still.
    ASSERT_TRUE(mirabu::PresentFrame(h, frame.data(), 800, 600, 800 * 4, false));
    EXPECT_EQ(mirabu::CurrentClock().NowUs(), 316666u);

    // Another thread's waits follow real time and leave the clock alone.
    mirabu::ETimedWait otherMode = mirabu::ETimedWait::AdvanceClock;
    // The mode depends on the calling thread, so it has to be asked from inside the other one.
    std::thread other([&] { otherMode = mirabu::CurrentClock().TimedWaitMode(); });
    other.join();
    EXPECT_EQ(otherMode, mirabu::ETimedWait::Real);
    EXPECT_EQ(mirabu::CurrentClock().NowUs(), 316666u);
    KillTimer(h, 3);
}
