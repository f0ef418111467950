#include <gtest/gtest.h>

#include "common/FrameStep.h"
#include "platform/base/Clock.h"

namespace {

// The timed waits count down the clamped step; a restart and a skip each give one step of 0,
// and only the skip still counts the raw time.
TEST(FrameClockTest, RestartAndSkipGiveAZeroStep) {
    mirabu::VirtualClock clock(1000);
    mirabu::ScopedClock scope(clock);
    SFrameClock frame;
    struct SStep {
        DWORD length;
        bool restart;
        bool skip;
        DWORD raw;
        DWORD step;
    };
    const SStep steps[] = {
        {0, false, false, 0, 0},    {30, false, false, 30, 30}, {500, true, false, 0, 0},
        {20, false, false, 20, 20}, {250, false, true, 250, 0}, {250, false, false, 250, 100},
    };
    UINT64 raw = 0, total = 0;
    for (const SStep& s : steps) {
        clock.Advance(s.length);
        frame.frameEnd = timeGetTime();
        frame.firstUpdate = frame.firstUpdate || s.restart;
        frame.skip = s.skip;
        EXPECT_EQ(UpdateFrameClock(&frame), timeGetTime()); // the time of the update
        EXPECT_EQ(frame.rawElapsed, s.raw);
        EXPECT_EQ(frame.elapsed, s.step);
        EXPECT_FALSE(frame.firstUpdate);
        EXPECT_FALSE(frame.skip);
        raw += s.raw;
        total += s.step;
    }
    EXPECT_EQ(frame.totalRaw, raw);
    EXPECT_EQ(frame.total, total);
}

TEST(FrameClockTest, TheProgramsClockSetsTheFrameElapsedTime) {
    mirabu::VirtualClock clock(5000);
    mirabu::ScopedClock scope(clock);
    const SFrameClock saved = g_FrameClock;
    g_FrameClock = SFrameClock{};
    UpdateFrameClock(&g_FrameClock);
    clock.Advance(140);
    g_FrameClock.frameEnd = timeGetTime();
    UpdateFrameClock(&g_FrameClock);
    EXPECT_EQ(g_FrameElapsedMs, 100u);
    g_FrameClock = saved;
    g_FrameElapsedMs = 0;
}

} // namespace
