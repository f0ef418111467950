// The mask fade under a task tree: its alpha law in both directions, what each alpha draws, and
// a duration of 0 that is done at once.
#include "common/FrameStep.h"
#include "game/dungeon/MaskFade.h"
#include "tests/game/dungeon/DungeonTaskFixture.h"

namespace {

using namespace dungeontasktest;

// Runs fades as children of the fixture's adventure task and steps them by setting the global
// frame time before each Frame call.
class CMaskFadeTest : public CDungeonTaskTest {
protected:
    void TearDown() override {
        // The frame time is global; left at 125 it would carry over into later tests.
        g_FrameElapsedMs = 0;
        CDungeonTaskTest::TearDown();
    }
    CTWrok_MaskFade* Fade() {
        CTWrok_MaskFade* work = nullptr;
        EXPECT_EQ(S_OK, GetTaskWork(m_Fade, &work));
        return work;
    }
    CTaskInfo* m_Fade = nullptr;
};

TEST_F(CMaskFadeTest, TheAlphaRunsLinearlyBothWays) {
    struct SCase {
        DWORD direction;
        std::vector<INT32> alphas; // after 0, 125, 250, 375, 500 and 625 ms
    };
    // At 125 of 500 ms the alpha is 63.75, cut to 63. The way down cuts after subtracting: 255 -
    // 63.75 = 191.25 gives 191, not 192. Past 500 ms the value holds.
    for (const SCase& c :
         {SCase{0, {0, 63, 127, 191, 255, 255}}, SCase{1, {255, 191, 127, 63, 0, 0}}}) {
        SCOPED_TRACE(c.direction);
        ASSERT_EQ(S_OK, StartMaskFade(&m_Fade, m_Adventure, 500, 0, 5, c.direction, 0, 0));
        // The task's first frame must add no time, or the first sample would not be at 0 ms.
        g_FrameElapsedMs = 0;
        Frame(); // new this frame
        std::vector<INT32> alphas;
        for (int i = 0; i < 6; ++i) {
            alphas.push_back(Fade()->m_Alpha);
            EXPECT_EQ(i < 4, IsMaskFadeRunning(m_Fade));
            g_FrameElapsedMs = 125;
            Frame();
        }
        EXPECT_EQ(c.alphas, alphas);
        // A finished fade stays in the tree with its last alpha, so it is killed here; the handle
        // must be null before the next case starts.
        KillTask(m_Fade);
        Frame();
        ASSERT_EQ(nullptr, m_Fade);
    }
}

TEST_F(CMaskFadeTest, ThePatternComesFirstThenTheColour) {
    struct SCase {
        BYTE alpha;
        WORD mask;
        WORD fill;
    };
    // The mask is twice the alpha, capped at 255; from 128 on the fill is twice the excess: 200
    // gives (200 - 128) * 2 = 144.
    for (const SCase& c : {SCase{0, 0, 0}, SCase{64, 128, 0}, SCase{127, 254, 0},
                           SCase{128, 255, 0}, SCase{200, 255, 144}, SCase{255, 255, 254}}) {
        const SMaskFadeLayers layers = MaskFadeLayers(c.alpha);
        EXPECT_EQ(c.mask, layers.mask) << int(c.alpha);
        EXPECT_EQ(c.fill, layers.fill) << int(c.alpha);
    }
}

TEST_F(CMaskFadeTest, ADurationOfZeroIsDoneAtOnce) {
    ASSERT_EQ(S_OK, StartMaskFade(&m_Fade, m_Adventure, 0, 0, 6, 0, 0, 0));
    // No Frame call has run yet, so the end state must come from StartMaskFade itself.
    EXPECT_FALSE(IsMaskFadeRunning(m_Fade));
    EXPECT_EQ(255, Fade()->m_Alpha);
    testsupport::CCapturedLog log;
    EXPECT_FALSE(IsMaskFadeRunning(m_Adventure));
    EXPECT_TRUE(log.Contains(u"not a mask fade"));
    EXPECT_FALSE(IsMaskFadeRunning(nullptr));
}

} // namespace
