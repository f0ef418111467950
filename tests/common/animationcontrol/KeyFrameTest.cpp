/*
 * Checks how key frame times become positions and how a player walks through them, along with two
 * small blink helpers. A CKeyFrameSequence turns input times into positions and lengths according
 * to its flags, or refuses them with a logged message. A CKeyFrameSequencer is initialised, given
 * a sequence and started, in that order; Advance then moves its time and GetValue or GetFrames
 * reads the result. SPlayer bundles these steps for the playback tests. The blink tests need no
 * sequence and step their own clocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/animationcontrol/KeyFrame.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"

namespace {

struct SSetCase {
    std::vector<INT64> times;
    DWORD flags;
    std::vector<INT64> positions;
    std::vector<INT64> lengths;
};

// Frame 0 sits at position 0 in each mode, whatever its time. By default a time is the way to its
// frame: 0, 200, 200 + 300 = 500. With KEYFRAME_LENGTHS_AFTER it is the way to the next frame: 0,
// 100, 100 + 200 = 300. Absolute times are taken as positions.
TEST(KeyFrameSequenceTest, PositionsByTimeMode) {
    const std::vector<SSetCase> cases = {
        {{100, 200, 300}, 0, {0, 200, 500}, {100, 200, 300}},
        {{100, 200, 300}, KEYFRAME_LENGTHS_AFTER, {0, 100, 300}, {100, 100, 200}},
        {{100, 200, 300}, KEYFRAME_ABSOLUTE_TIMES, {0, 200, 300}, {100, 200, 100}},
        // Absolute times win over lengths-after.
        {{100, 200, 300},
         KEYFRAME_ABSOLUTE_TIMES | KEYFRAME_LENGTHS_AFTER,
         {0, 200, 300},
         {100, 200, 100}},
    };
    for (const SSetCase& c : cases) {
        std::vector<SKeyFrameInput> in;
        for (INT64 t : c.times) {
            in.push_back({t, 0, nullptr});
        }
        CKeyFrameSequence sequence;
        ASSERT_TRUE(sequence.Set(static_cast<DWORD>(in.size()), in.data(), c.flags));
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(sequence.GetFrame(static_cast<DWORD>(i))->position, c.positions[i])
                << c.flags << " frame " << i;
            EXPECT_EQ(sequence.GetFrame(static_cast<DWORD>(i))->length, c.lengths[i]);
        }
        // The total is the last frame's position, so under KEYFRAME_LENGTHS_AFTER the last frame's
        // own 300 adds nothing.
        EXPECT_EQ(sequence.GetTotal(), c.positions.back());
    }
}

// A length must lie between 1 and 0x7FFFFF; KEYFRAME_FRAME0_ZERO_OK lifts the lower bound for
// frame 0. With absolute times the limits apply to the difference of neighbours, so 10 followed by
// 10 is a length of 0. Frames are numbered from 0 in the messages.
TEST(KeyFrameSequenceTest, LengthChecksLogTheirMessages) {
    struct SCase {
        std::vector<INT64> times;
        DWORD flags;
        bool ok;
        std::u16string message;
    };
    const std::vector<SCase> cases = {
        {{100, 200, 0}, 0, false, u"フレーム 2 の長さが 0 以下です。"},
        {{0x800000, 1}, 0, false, u"フレーム 0 の長さが上限を超えています。"},
        {{0x7FFFFF, 1}, 0, true, u""},
        {{0, 1}, 0, false, u"フレーム 0 の長さが 0 以下です。"},
        {{0, 1}, KEYFRAME_FRAME0_ZERO_OK, true, u""},
        {{5, 0}, 0, false, u"フレーム 1 の長さが 0 以下です。"},
        {{5, 10, 10}, KEYFRAME_ABSOLUTE_TIMES, false, u"フレーム 2 の長さが前のフレーム以下です。"},
        {{5, 10, 10 + 0x800000},
         KEYFRAME_ABSOLUTE_TIMES,
         false,
         u"フレーム 2 の長さが上限を超えています。"},
    };
    for (const SCase& c : cases) {
        gfxtest::LogLines log;
        std::vector<SKeyFrameInput> in;
        for (INT64 t : c.times) {
            in.push_back({t, 0, nullptr});
        }
        CKeyFrameSequence sequence;
        EXPECT_EQ(sequence.Set(static_cast<DWORD>(in.size()), in.data(), c.flags), c.ok);
        if (!c.ok) {
            EXPECT_EQ(log.Count(c.message), 1u) << c.times.size();
            // A refused Set leaves no partly filled sequence behind.
            EXPECT_EQ(sequence.GetCount(), 0u);
        }
    }
    CKeyFrameSequence sequence;
    EXPECT_FALSE(sequence.Set(0, nullptr, 0));
}

// A sequencer over int values 10, 20, ... with the default step callback.
struct SPlayer {
    explicit SPlayer(std::vector<INT64> times, DWORD flags) {
        for (size_t i = 0; i < times.size(); ++i) {
            values.push_back(static_cast<int>(i + 1) * 10);
        }
        // Addresses of elements are taken in a second loop because push_back may move the vector's
        // storage; values must not grow after this.
        for (size_t i = 0; i < times.size(); ++i) {
            in.push_back({times[i], 0, &values[i]});
        }
        EXPECT_TRUE(sequence.Set(static_cast<DWORD>(in.size()), in.data(), flags));
        // One sequence slot with int-sized values, which is why index 0 is used here and index 1
        // is refused in AdvanceOnlyWhilePlaying.
        EXPECT_TRUE(player.Init(1, sizeof(int)));
        EXPECT_TRUE(player.SetSequence(0, &sequence));
        EXPECT_TRUE(player.Start(0));
    }
    int Value() {
        // No frame has the value -1, so a result that was never written stands out.
        int v = -1;
        EXPECT_TRUE(player.GetValue(&v, nullptr, nullptr));
        return v;
    }
    std::vector<int> values;
    std::vector<SKeyFrameInput> in;
    CKeyFrameSequence sequence;
    CKeyFrameSequencer player;
};

TEST(KeyFrameSequencerTest, HoldStaysOnTheLastValue) {
    // The 1000 of frame 0 is ignored; the frames lie at 0, 100 and 200. The default callback
    // doesn't blend: at 60 of 100 it already gives the nearer value, 20.
    SPlayer p({1000, 100, 200}, KEYFRAME_ABSOLUTE_TIMES);
    EXPECT_EQ(p.Value(), 10);
    p.player.Advance(60); // past half of the first segment
    EXPECT_EQ(p.Value(), 20);
    p.player.Advance(1000);
    EXPECT_TRUE(p.player.HasEnded());
    EXPECT_EQ(p.Value(), 30);
    p.player.Advance(1);
    EXPECT_EQ(p.Value(), 30);
    EXPECT_EQ(p.player.GetLoopCount(), 0u);
}

TEST(KeyFrameSequencerTest, EndBitIsSetWhenTheLastFrameIsReached) {
    // frames, the advance steps, the step in which the end bit first shows (-1: never)
    struct SCase {
        std::vector<INT64> lengths;
        std::vector<INT64> steps;
        int endsAt;
    };
    const std::vector<SCase> cases = {
        {{100}, {1, 1}, 0},              // one frame: ended once time runs
        {{100, 50}, {49, 1, 10}, 1},     // two frames
        {{100, 50, 50}, {50, 49, 1}, 2}, // three: not when the last segment begins
        {{100, 50, 50, 50}, {50, 50, 49, 1}, 3},
    };
    // With lengths 100, 50, 50 the frames lie at 0, 50 and 100. The steps reach 50, 99 and 100,
    // and the end bit must wait for the last one, since at 50 the final segment has merely begun.
    for (const SCase& c : cases) {
        SPlayer p(c.lengths, 0);
        int endedAt = -1;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            ASSERT_TRUE(p.player.Advance(c.steps[i]));
            // Keeps the first step that shows the bit, as it may stay set afterwards.
            if (endedAt < 0 && p.player.HasEnded()) {
                endedAt = static_cast<int>(i);
            }
        }
        EXPECT_EQ(endedAt, c.endsAt) << c.lengths.size() << " frames";
        EXPECT_EQ(p.Value(), static_cast<int>(c.lengths.size()) * 10);
    }
}

TEST(KeyFrameSequencerTest, LoopAndRestart) {
    SPlayer loop({100, 200, 300}, KEYFRAME_LOOP);
    // The total is 500, so 600 carries the player past the last frame and back to frame 0. A
    // looping sequence counts the pass but doesn't report an end.
    ASSERT_TRUE(loop.player.Advance(loop.sequence.GetTotal() + 100));
    SKeyFrame frames[4];
    ASSERT_TRUE(loop.player.GetFrames(frames, nullptr));
    EXPECT_EQ(frames[1].index, 0u);
    EXPECT_EQ(loop.player.GetLoopCount(), 1u);
    EXPECT_TRUE(loop.player.HasRepeatingSequence());
    EXPECT_FALSE(loop.player.HasEnded());

    SPlayer restart({100, 200}, KEYFRAME_RESTART);
    ASSERT_TRUE(restart.player.Advance(200)); // arrives at the end and starts over
    EXPECT_EQ(restart.Value(), 10);
    EXPECT_EQ(restart.player.GetLoopCount(), 1u);
    // The restart left the player at 0 of 200, so 150 is past the middle of the segment and gives
    // the second value.
    ASSERT_TRUE(restart.player.Advance(150));
    EXPECT_EQ(restart.Value(), 20);
}

TEST(KeyFrameSequencerTest, AdvanceOnlyWhilePlaying) {
    CKeyFrameSequencer idle;
    EXPECT_FALSE(idle.Advance(10));
    SPlayer p({100, 100}, 0);
    // Zero and negative steps are accepted but leave the time at 0; playback can't be turned back
    // this way.
    EXPECT_TRUE(p.player.Advance(0));
    EXPECT_TRUE(p.player.Advance(-5));
    EXPECT_EQ(p.player.GetTotalTime(), 0);
    EXPECT_TRUE(p.player.Advance(30));
    INT64 position = 0;
    ASSERT_TRUE(p.player.GetFrames(nullptr, &position));
    // The position is the fraction of the current segment in 16.16: 30 of 100 gives 19660.
    EXPECT_EQ(position, 30 * 65536 / 100);
    EXPECT_EQ(p.player.GetCurrentTime(), 30);
    // Sequences with times that the player cannot step are refused.
    CKeyFrameSequence after;
    const SKeyFrameInput in[2] = {{10, 0, nullptr}, {10, 0, nullptr}};
    ASSERT_TRUE(after.Set(2, in, KEYFRAME_LENGTHS_AFTER));
    EXPECT_FALSE(p.player.SetSequence(0, &after));
    EXPECT_FALSE(p.player.SetSequence(1, nullptr));
}

TEST(CircularBlinkTest, CosineOverThePeriod) {
    CCircularBlinkMotion blink;
    EXPECT_EQ(blink.GetPeriod(), 1000u);
    EXPECT_EQ(blink.Update(250), 127);
    EXPECT_EQ(blink.Update(250), 255);
    // Exactly one full period is not yet wrapped: the time may equal the period, and the cycle is
    // counted with the next unit, which leaves the time at 1.
    EXPECT_EQ(blink.Update(500), 0);
    EXPECT_EQ(blink.GetCycles(), 0u);
    blink.Update(1);
    EXPECT_EQ(blink.GetCycles(), 1u);
    EXPECT_EQ(blink.GetTime(), 1u);
    // The whole part of the phase is dropped, so 1.5 means half a period, the peak of the curve;
    // the cycle count starts over.
    EXPECT_EQ(blink.SetPhase(1.5f), 255);
    EXPECT_EQ(blink.GetCycles(), 0u);
    blink.SetPeriod(40000);
    // Periods are held between 1 and 30000, so a period of 0 can't occur in the cosine's division.
    EXPECT_EQ(blink.GetPeriod(), 30000u);
    blink.SetPeriod(0);
    EXPECT_EQ(blink.GetPeriod(), 1u);
}

TEST(BlinkTimerTest, PhasesAlternate) {
    SBlinkTimer timer{};
    // A count of 0 is refused, and a timer that was not set up reports itself as done.
    EXPECT_FALSE(BlinkTimerSet(&timer, 100, 300, 0));
    EXPECT_EQ(BlinkTimerStep(&timer, 10), BLINKTIMER_DONE);
    // The count of 2 covers the phases of length 300: 300, 100, 300 and then the end. In the
    // results, 4 shows while a 300 phase is running, 2 marks the step that changes phase, and 1
    // remains once the run is over.
    ASSERT_TRUE(BlinkTimerSet(&timer, 100, 300, 2));
    EXPECT_EQ(BlinkTimerStep(&timer, 299), 0x4u); // still the first (second-duration) phase
    EXPECT_EQ(BlinkTimerStep(&timer, 1), 2u);
    EXPECT_EQ(BlinkTimerStep(&timer, 100), 2u | 4u);
    EXPECT_EQ(BlinkTimerStep(&timer, 300), 2u | 1u);
    EXPECT_EQ(BlinkTimerStep(&timer, 300), 1u);
}

} // namespace
