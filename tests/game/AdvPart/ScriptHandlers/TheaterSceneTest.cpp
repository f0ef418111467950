// The demo's theater scene (the build's "atsg.arc" and "atcp.arc") played from a scenario that
// opens the theater, meets it at its three anchors and closes it; the frames at the anchors are
// golden pictures (each within 6 levels per channel on all but 400 pixels).
#include <gtest/gtest.h>

#include "common/ErrorReport.h"
#include "game/AdvPart/AdvTheater/AdvTheater.h"
#include "game/vxo/VxoPlay.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace {

using advscripttest::Var;

class TheaterSceneTest : public advscripttest::AdvScriptTest {
protected:
    void SetUp() override {
        AdvScriptTest::SetUp();
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    }
    void TearDown() override {
        controller.ReleaseAll();
        g_Worker.Stop();
        AdvScriptTest::TearDown();
    }
    bool FramesUntilVar(INT32 value, int limit) {
        for (int i = 0; i < limit && Var() != value; ++i) {
            Idle(1);
        }
        return Var() == value;
    }
};

TEST_F(TheaterSceneTest, TheScenarioMeetsTheDemoTheaterAtItsAnchors) {
    Start(std::string(R"(start:
    set $3, 0
    theater_open
    theater_start 0, "theater01"
    theater_wait_anchor 0, 1
    set $3, 1
    theater_wait_anchor 0, 2
    set $3, 2
    theater_wait_anchor 0, 3
    set $3, 3
    theater_wait_anchor 0, 0
    theater_close
    set $3, 4
)") + advscripttest::kIdle);
    const struct {
        INT32 marker;
        const char* golden;
    } anchors[] = {
        {1, "golden_theater_1.png"}, // the first actor on the stage
        {2, "golden_theater_2.png"}, // stepped aside, seen from the second preset
        {3, "golden_theater_3.png"}, // turned into the second actor
    };
    for (const auto& a : anchors) {
        ASSERT_TRUE(FramesUntilVar(a.marker, 300)) << a.marker;
        ASSERT_NE(m_Adventure->theaterTask, nullptr);
        IAdvTheater* player = GetAdvTheaterPlayer(m_Adventure->theaterTask);
        ASSERT_NE(player, nullptr);
        // The frame after the meeting shows it.
        Idle(1);
        vgstest::ExpectGolden(gfxtest::BackBufferRgb(), 800, 600, a.golden, 6, 400,
                              "tests/game/AdvPart/ScriptHandlers", "theater");
    }
    ASSERT_TRUE(FramesUntilVar(4, 300));
    EXPECT_EQ(m_Adventure->theaterTask, nullptr);
    EXPECT_FALSE(HasExitError());
}

} // namespace
