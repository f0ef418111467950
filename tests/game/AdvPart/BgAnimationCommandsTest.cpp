// The adventure's background and picture-animation commands as assembled scripts on the
// program's object manager: what each leaves in the scene and the frame the next command runs in.
#include <gtest/gtest.h>

#include "common/scenariocontrol/ScenarioSkip.h"
#include "tests/game/AdvPart/SceneObjectCommandsTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace scenecmd {
namespace {

constexpr INT32 kNone = -2;   // no object
constexpr INT32 kColour = -3; // a colour background

INT32 BackgroundOf(DWORD n) {
    CObject* object = g_AdvObjectManager.FindObject(n);
    if (object == nullptr) {
        return kNone;
    }
    return object->FindModule(kColorFilterSlot) != nullptr ? kColour : object->GetImageId();
}

TEST_F(SceneObjectCommandsTest, BackgroundCommandsSetPicturesColoursAndCgFlags) {
    struct SRow {
        const char* command;
        INT32 bg1, bg2, bg3;    // image id, kNone or kColour
        std::vector<DWORD> cgs; // the CGs marked
        const char16_t* message;
    };
    // Before each row: background 3 is a colour, background 1 picture 2.
    const SRow rows[] = {
        {"bg_show 0, 12, 0", 10000011, kNone, kNone, {11}, nullptr},
        {"bg_show 2, 30, 0", 10000029, 10000001, kNone, {29}, nullptr},
        {"bg_show 0, 0, 0", kNone, kNone, kNone, {}, nullptr},
        {"bg_show 0, 501, 0", kNone, kNone, kNone, {}, u"指定された画像 501 は存在していません。"},
        {"bg_set 11, 300, 0, 1, 0, 0", 10000001, kNone, kColour, {}, u"レイヤー番号が不正です。"},
        {"bg_set 1, 1, 0, 500, 1, 0", 10000499, kNone, kColour, {}, nullptr},
        {"bg_set 2, 1, 0, 7, 1, 0", 10000001, 10000006, kColour, {6}, nullptr},
        {"bg_set 1, 1, 0, 0, 0, 0", kNone, kNone, kColour, {}, nullptr},
        {"bg_color 0, 1, 0, 0xFF", kNone, kNone, kNone, {}, nullptr},
        {"bg_color 2, 1, 0, 0xFF", 10000001, kColour, kColour, {}, nullptr},
        {"bg_color 11, 1, 0, 0xFF", 10000001, kNone, kColour, {}, u" bg 番号が不正です。 "},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.command);
        TearDown();
        SetUp();
        testsupport::CCapturedLog log;
        Start(std::string("    bg_color 3, 1, 5, 0xFF00\n    bg_set 1, 1, 0, 2, 0, 0\n    ") +
              row.command + "\n    set $a, 1");
        EXPECT_EQ(1, MarkerFrame());
        EXPECT_EQ(row.bg1, BackgroundOf(1));
        EXPECT_EQ(row.bg2, BackgroundOf(2));
        EXPECT_EQ(row.bg3, BackgroundOf(3));
        for (DWORD cg = 0; cg < GLOBAL_CG_BYTES * 8; ++cg) {
            const bool wanted = std::find(row.cgs.begin(), row.cgs.end(), cg) != row.cgs.end();
            EXPECT_EQ(wanted, CgSeen(cg)) << cg;
        }
        if (row.message != nullptr) {
            EXPECT_TRUE(log.Contains(row.message));
        }
        // Without the no-wait flag the pictures are there before the next command.
        for (DWORD n : {1u, 2u}) {
            if (CObject* object = Object(n); object != nullptr) {
                EXPECT_FALSE(object->IsLoadPending()) << n;
                EXPECT_GT(object->GetPictureWidth(), 0u) << n;
            }
        }
    }
}

TEST_F(SceneObjectCommandsTest, TheShownBackgroundLiesInTheBackgroundLayerAtItsPriority) {
    Start("    bg_show 2, 30, 0\n    set $a, 1");
    EXPECT_EQ(1, MarkerFrame());
    ASSERT_NE(nullptr, Object(2));
    EXPECT_EQ(0u, Object(1)->GetLayerDrawPriority());
    EXPECT_EQ(1u, Object(2)->GetLayerDrawPriority());
}

// Each row: the script, the frame of the next command (-1: still waiting after 12 frames), the
// click's frame, and whether the animation's object is gone.
TEST_F(SceneObjectCommandsTest, AnimationWaitsEndWithTheAnimationOrASkip) {
    struct SRow {
        const char* script;
        int clickFrame;
        int markerFrame;
        bool gone;
    };
    const SRow rows[] = {
        // Three frames of 32 ms, once: the wait ends after the last frame was shown.
        {"animation_start 50, 0, 0, \"op_\", 1, 3, 32, 0\n    animation_wait 50, 0", 0, 8, true},
        // Looping: a skippable wait ends on the click, a plain one does not.
        {"animation_start 50, 0, 0, \"op_\", 1, 3, 32, 1\n    animation_wait 50, 1", 4, 4, true},
        {"animation_start 50, 0, 0, \"op_\", 1, 3, 32, 1\n    animation_wait 50, 0", 4, -1, false},
        // Nothing to wait for.
        {"animation_wait 50, 0", 0, 1, true},
        {"bg_color 1, 1, 0, 0xFF\n    animation_play 1\n    animation_stop 1", 0, 1, true},
        // Loaded in advance (the jobs of frame 1 end in frame 2), then started.
        {"animation_load 50, 0, 0, \"op_\", 1, 3, 32, 0\n    animation_play 50", 0, 3, false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.script);
        TearDown();
        SetUp();
        Start(std::string("    ") + row.script + "\n    set $a, 1");
        int marker = -1;
        for (int frame = 1; frame <= 12 && marker < 0; ++frame) {
            Frames(1, 0, frame == row.clickFrame ? scenarioaction::kLeftClick : 0);
            if (script->Marker() == 1) {
                marker = frame;
            }
        }
        EXPECT_EQ(row.markerFrame, marker);
        EXPECT_EQ(row.gone, Object(50) == nullptr);
        EXPECT_FALSE(script->Stopped());
    }
}

TEST_F(SceneObjectCommandsTest, AnAnimationWithoutFrameTimeStopsTheScenario) {
    testsupport::CExpectedErrors stops; // the load without a frame time stops the script
    Start("    animation_load 50, 0, 0, \"op_\", 1, 3, 0, 0\n    set $a, 1");
    EXPECT_EQ(-1, MarkerFrame(4));
    EXPECT_TRUE(script->Stopped());
    EXPECT_EQ(0x80040203u, script->stopCode);
}

} // namespace
} // namespace scenecmd
