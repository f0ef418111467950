/*
 * Checks the tweens and the small maths helpers against values worked out by hand. Advancing
 * returns 1 while a tween runs and 0 on the step that ends it.
 */
#include <gtest/gtest.h>

#include "game/battlepart/TweenValue.h"

TEST(Tween, EasingsPingPongAndFixedPoint) {
    struct SCase {
        INT32 mode;
        float want;
    };
    // At a quarter of the time, mode 0 gives 25, mode 1 gives 0.25 squared or 6.25, and mode -1
    // gives 1 - 0.75 squared or 43.75.
    for (const SCase& c : {SCase{0, 25.0f}, SCase{1, 6.25f}, SCase{-1, 43.75f}}) {
        CTweenValue t;
        t.StartMs(1000, 0, 100, c.mode);
        EXPECT_EQ(t.AdvanceMs(250), 1);
        EXPECT_FLOAT_EQ(t.GetValue(), c.want) << c.mode;
        EXPECT_EQ(t.AdvanceMs(750), 0);
        EXPECT_FLOAT_EQ(t.GetValue(), 100.0f);
    }

    // No time: at the end at once; a tiny time: at the end but running until advanced.
    CTweenValue t;
    t.StartMs(0, 3, 9, 1);
    EXPECT_FLOAT_EQ(t.GetValue(), 9.0f);
    EXPECT_FALSE(t.IsRunning());
    t.Start(0.0000005f, 3, 9, 0);
    EXPECT_FLOAT_EQ(t.GetValue(), 9.0f);
    EXPECT_TRUE(t.IsRunning());
    EXPECT_EQ(t.Advance(0.001f), 0);
    t.StartMs(500, 7, 7, 0);
    EXPECT_FLOAT_EQ(t.GetValue(), 7.0f);
    EXPECT_FALSE(t.IsRunning());

    CPingPongTween p;
    p.StartMs(600, 0, 10, -1);
    // The 600 ms cover both ways, so the peak comes at 300.
    EXPECT_EQ(p.AdvanceMs(300), 1);
    EXPECT_FLOAT_EQ(p.GetValue(), 10.0f);
    EXPECT_EQ(p.AdvanceMs(300), 0);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.0f);

    CFixedTween f;
    f.Start(320, 0, 4);
    // The values are cut down, not rounded: a quarter of the way falls just short of 1 and reads
    // 0. Only the end is exact.
    for (const INT32 want : {0, 1, 2}) {
        EXPECT_EQ(f.Advance(80), 1);
        EXPECT_EQ(f.GetValue(), want);
    }
    EXPECT_EQ(f.Advance(80), 0);
    EXPECT_EQ(f.GetValue(), 4);
    f.Start(100, 255, 0);
    f.Advance(1);
    EXPECT_EQ(f.GetValue(), 252);
}

TEST(Tween, SineAndXorShift) {
    EXPECT_DOUBLE_EQ(SinDegrees(-90), -1.0);
    EXPECT_DOUBLE_EQ(SinDegrees(450), 1.0);
    EXPECT_DOUBLE_EQ(SinDegrees(360), 0.0);
    EXPECT_NEAR(SinDegrees(210), -0.5, 1e-12);

    XorShiftSeed(0);
    DWORD s[4];
    GetXorShiftState(s);
    EXPECT_EQ(s[0], 0u);
    EXPECT_EQ(s[1], 1u);
    // 1812433253 * 1 + 2, built from the word before and its index.
    EXPECT_EQ(s[2], 1812433255u);
    EXPECT_EQ(s[3], 1900727105u);
    // t = x ^ (x << 11) = 0, so w' = w ^ (w >> 19).
    EXPECT_EQ(XorShiftRand(), 1900727105u ^ (1900727105u >> 19));
}
