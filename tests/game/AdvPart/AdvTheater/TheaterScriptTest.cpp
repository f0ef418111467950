// The theater script machine and its commands on the player, frame by frame: the end of a
// script, invalid and stepped-over opcodes, missing scripts, the waits with and without the
// skip flag, anchors, object commands on missing ids, the rolling swap and the draw order.
#include <optional>

#include "tests/game/AdvPart/AdvTheater/TheaterTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace theatertest {
namespace {

using ScriptTest = TheaterTest;

// Object 9 is the probe for script progress: it is created hidden, and kMarker, placed after the
// commands under test, shows it. The frame in which Visible(9) turns true is therefore the frame
// in which the script got past those commands.
const std::string kMarkerObject = "vxo_create 9, \"stage.vxo\", \"main\", \"\", 0, 0, 0\n";
const std::string kMarker = "vxo_visible 9, 1\n";

TEST_F(ScriptTest, ALastInstantCommandEndsTheRunInItsFrameForGood) {
    Run("vxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\nvxo_visible 1, 1\n");
    EXPECT_TRUE(player->IsStarted());
    EXPECT_FALSE(player->IsEnded());
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(player->IsEnded());
    EXPECT_TRUE(Visible(1));
    // Removing the object by hand makes a second run detectable, since a rerun of the script would
    // create object 1 again.
    ASSERT_EQ(player->DeleteVxo(1), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Object(1), nullptr); // the script does not run again
}

TEST_F(ScriptTest, OpcodesWithoutCommandEndTheRunAndParameterRecordsAreSteppedOver) {
    {
        LogCapture log;
        Run("#46\n");
        EXPECT_EQ(Frame(), E_FAIL);
        EXPECT_TRUE(log.Contains(u"ID=46"));
        EXPECT_TRUE(log.Contains(u"無効な、または利用禁止されているコマンドが使用されました。"));
    }
    LogCapture log;
    // Object 9 must exist after a single frame, so the stepped-over record neither fails the run
    // nor costs a frame of its own.
    Run("#5\n" + kMarkerObject);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_NE(Object(9), nullptr);
    EXPECT_TRUE(player->IsEnded());
}

TEST_F(ScriptTest, AMissingScriptLeavesThePlayerNotStarted) {
    LogCapture log;
    EXPECT_EQ(player->Start(u"nothing"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(log.Contains(u"シナリオファイル \"nothing\" が存在していません。"));
    EXPECT_FALSE(player->IsStarted());
    EXPECT_EQ(player->Start(nullptr), E_INVALIDARG);
    // Updating a player that has no running script is not an error.
    EXPECT_EQ(Frame(), S_OK);
}

TEST_F(ScriptTest, WaitsEndInTheirFrame) {
    const std::string one = "vxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\n";
    const std::string looping = "vxo_create 1, \"stage.vxo\", \"main\", \"\", 1, 0, 0\n";
    // Each row runs between the creation of object 9 and the marker. Time counts from the frame
    // that starts a wait, at 16 ms a frame: "wait 40" has 16, 32, then 48 ms and ends in frame 3.
    // The stage motion lasts 500 ms, so "animation" ends in frame 32, at 512 ms. "mark" still
    // holds after 40 frames, thus beyond the end of that motion. Rows that log a message go on in
    // frame 1 instead of blocking or failing the script.
    const struct {
        const char* name;
        std::string body;
        bool skip;
        int frame; // of the marker; 0: not within 40 frames
        // Null means that the row does not check the log.
        const char16_t* logged;
    } cases[] = {
        {"loop", looping + "vxo_play 1\nvxo_wait 1\n", false, 1, u"ループ再生になっている"},
        {"stopped", one + "vxo_wait 1\n", false, 1, u"停止中なので"},
        {"stopped mark", one + "vxo_wait_message 1\n", false, 1, u"停止中なので"},
        {"missing", "vxo_move 5, 1, 2, 3, 100\n", false, 1, u"id=5 の vxo は存在していません"},
        {"no camera", one + "camera_preset 1, 0, 1, 1, 100\n", false, 1,
         u"vxo 1 にインデックス 0 のカメラは存在していません"},
        {"wait 0", "wait 0\n", false, 1, nullptr},
        {"wait 40", "wait 40\n", false, 3, nullptr},
        {"wait skipped", "wait 100000\n", true, 1, nullptr},
        {"animation", one + "vxo_play 1\nvxo_wait 1\n", false, 32, nullptr},
        {"animation skipped", one + "vxo_play 1\nvxo_wait 1\n", true, 1, nullptr},
        {"mark", one + "vxo_play 1\nvxo_wait_message 1\n", false, 0, nullptr},
        {"mark skipped", one + "vxo_play 1\nvxo_wait_message 1\n", true, 1, nullptr},
        {"move of no time", one + "vxo_move 1, 1, 2, 3, 0\n", false, 1, nullptr},
        // The object lets the move go in the frame it ends; the wait sees that one frame later.
        {"move", one + "vxo_move 1, 1, 2, 3, 32\n", false, 3, nullptr},
        {"move skipped", one + "vxo_move 1, 1, 2, 3, 100000\n", true, 1, nullptr},
        {"swing", one + "vxo_swing 1, 1000, 500, 0, 0, 0, 0\n", false, 1, nullptr},
        {"random swing refused", one + "vxo_random_swing 1, 500, 100, 10, 20\n", false, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // All rows share one player. The leading create replaces the object 9 that the previous
        // row may have shown with a hidden one, so an old marker cannot count for this run.
        Run(kMarkerObject + c.body + kMarker);
        // Starting a script executes none of its commands, so a flag set here already applies to
        // the first frame.
        player->SetSkip(c.skip);
        const int frame = FrameWhen([&] { return Visible(9); }, 40);
        EXPECT_EQ(frame, c.frame == 0 ? -1 : c.frame);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
}

// One frame of 16 ms cannot finish a motion of 500 ms, so the ended state seen here comes from the
// skipped wait.
TEST_F(ScriptTest, SkippingAnAnimationWaitMarksItsEnd) {
    Run("vxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\nvxo_play 1\nvxo_wait 1\n");
    player->SetSkip(true);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Object(1)->IsEnded());
    EXPECT_FALSE(Object(1)->IsPlaying());
}

TEST_F(ScriptTest, SwingsRunOnUntilStoppedOrReplaced) {
    Run("vxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\n"
        "vxo_random_swing 1, 100, 500, 10, 20\nwait 48\nvxo_random_swing_stop 1\n"
        "vxo_swing 1, 1000, 400, 0, 0, 0, 0\nwait 48\nvxo_move 1, 0, 128, 0, 0\n");
    float angles[3] = {};
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_NE(Object(1)->GetMotion(), nullptr);
    // The first wait has had 16 ms in the opening frame and reaches its 48 ms in frame 3, where
    // the script stops the random swing and starts the plain one. The check after frame 4 thus
    // falls into the second wait.
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(Frame(), S_OK);
    }
    // The stop returned the random swing to its base; the swing has started.
    ASSERT_NE(dynamic_cast<CAdvTheaterVxoMotion_Swing*>(Object(1)->GetMotion()), nullptr);
    // Four more frames add 64 ms, enough to finish the second wait of 48 ms. The closing move
    // takes 0 ms and leaves no motion of its own, hence the null motion expected below.
    for (int f = 0; f < 4; ++f) {
        ASSERT_EQ(Frame(), S_OK);
    }
    // The move replaced the swing, which left the angles where they were.
    EXPECT_EQ(Object(1)->GetMotion(), nullptr);
    ASSERT_EQ(Object(1)->GetRotation(angles), S_OK);
    EXPECT_NE(angles[2], 0.0f);
    EXPECT_TRUE(player->IsEnded());
}

TEST_F(ScriptTest, AnAnchorHoldsUntilTheScenarioWaitsForIt) {
    Run(kMarkerObject + "anchor 5\n" + kMarker);
    // Neither the absence of a wait nor a wait for a different id releases anchor 5, and holding
    // at the anchor leaves the scenario's wait id as it was.
    for (const DWORD other : {kTheaterNoWait, 7u}) {
        player->SetWait(other);
        for (int f = 0; f < 5; ++f) {
            ASSERT_EQ(Frame(), S_OK);
        }
        EXPECT_FALSE(Visible(9));
        EXPECT_EQ(player->GetWaitId(), other);
    }
    player->SetWait(5);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Visible(9));
    // Passing the anchor uses up the wait.
    EXPECT_FALSE(player->IsWaiting());

    // A scenario waiting for any anchor releases the first one reached.
    Run(kMarkerObject + "anchor 3\n" + kMarker + "anchor 4\nvxo_visible 9, 0\n");
    player->SetWait(0);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Visible(9));
    EXPECT_FALSE(player->IsWaiting());
    // Anchor 3 has consumed the wait for any anchor, so nothing releases anchor 4. Passing it
    // would hide object 9 again.
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Visible(9)); // anchor 4 holds
}

TEST_F(ScriptTest, CreateReplacesAndOnlyDeleteIsSilentAboutMissingIds) {
    // The capture has to stay alive through the frame, because the static Lines() below reads what
    // was logged meanwhile.
    LogCapture log;
    Run("vxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\nvxo_move_by 1, 5, 0, 0, 0\n"
        "vxo_create 1, \"long.vxo\", \"main\", \"\", 0, 0, 0\nvxo_delete 4\nvxo_play 4\n");
    ASSERT_EQ(Frame(), S_OK);
    // The vxo_move_by before the second create shifts x by 5 in no time; a reused object would
    // still show that 5.
    float position[3] = {};
    ASSERT_EQ(Object(1)->GetPosition(position), S_OK);
    EXPECT_EQ(position[0], 0.0f); // a fresh object
    // Two commands name the missing id 4, the delete and the play, but only one report may appear.
    int reports = 0;
    for (const auto& line : LogCapture::Lines()) {
        reports += line.find(u"id=4 の vxo は存在していません") != std::u16string::npos;
    }
    EXPECT_EQ(reports, 1);
}

TEST_F(ScriptTest, RollingSwapTurnsAUntilItIsEdgeOnThenShowsB) {
    // Script angles are hundredths of a degree: 3000 becomes the 30.0f checked at the end.
    const std::string setup = "vxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\n"
                              "vxo_create 2, \"long.vxo\", \"main\", \"\", 0, 0, 0\n"
                              "vxo_rotate 1, 0, 3000, 0, 0\nvxo_visible 1, 1\n"
                              "vxo_rolling_swap 1, 2, 1, 0, 1000\n" +
                              kMarkerObject + kMarker;
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        Run(setup);
        player->SetSkip(skip);
        // A turns from 30 degrees; facing away from the eye at first, it turns edge-on at
        // 90 degrees, 60 degrees into the half turn of 1000 ms: in the frame of 336 ms.
        const int swapped = FrameWhen([&] { return Visible(2); }, 80);
        // At 0.18 degrees per ms, 20 frames make 320 ms and 57.6 degrees, short of the 60 needed;
        // frame 21 reaches 60.48. With the skip flag the whole swap happens in frame 1.
        EXPECT_EQ(swapped, skip ? 1 : 21);
        EXPECT_FALSE(Visible(1));
        // The script has no vxo_play for object 2, so the swap itself must start it.
        EXPECT_TRUE(Object(2)->IsPlaying());
        // FrameWhen counts from 1 on each call, so the frames already run are added. When
        // skipping, the marker is visible already and no further frame may run. Otherwise the turn
        // of 1000 ms ends in frame 63, at 1008 ms.
        const int end = Visible(9) ? swapped : swapped + FrameWhen([&] { return Visible(9); }, 80);
        EXPECT_EQ(end, skip ? 1 : 63);
        // Object 1 is back at its starting angle, and object 2, which the script never rotated,
        // has taken over the same 30 degrees.
        for (const DWORD id : {1u, 2u}) {
            float angles[3] = {};
            ASSERT_EQ(Object(id)->GetRotation(angles), S_OK);
            EXPECT_FLOAT_EQ(angles[1], 30.0f);
        }
    }
}

TEST_F(ScriptTest, WaitIdsAndTheBackgroundSwitch) {
    const struct {
        DWORD wait;
        bool for0, for1, for5;
    } cases[] = {
        {kTheaterNoWait, false, false, false}, {0, true, true, true}, {5, false, false, true}};
    // A wait id of 0 matches whichever anchor is asked for, but the wildcard works from the
    // waiting side only: a wait for 5 does not match anchor 0.
    for (const auto& c : cases) {
        player->SetWait(c.wait);
        EXPECT_EQ(player->IsWaitFor(0), c.for0);
        EXPECT_EQ(player->IsWaitFor(1), c.for1);
        EXPECT_EQ(player->IsWaitFor(5), c.for5);
    }
    // No background is loaded here, so the request to show one leaves it invisible.
    player->ShowBackground(true);
    EXPECT_FALSE(player->IsBackgroundVisible());
}

TEST_F(ScriptTest, ABackgroundStartsHiddenAndShowsOnceLoaded) {
    const std::vector<BYTE> scene = vgsbuild::BuildScene(vgstest::BoxScene());
    WriteFile("btf/room.vgs", std::string(scene.begin(), scene.end()));
    CHeadlessDevice device;
    player->ShowBackground(true); // nothing loaded: no effect
    // The first bg_show comes before the load and is not remembered, so the picture is loaded but
    // hidden while the script holds at anchor 2. Releasing anchor 2 shows it, and releasing anchor
    // 1 unloads it.
    Run("bg_show 1\nbg_load \"room\", 1\nanchor 2\nbg_wait\nbg_show 1\nanchor 1\nbg_release\n");
    const struct {
        DWORD release;
        bool loaded, shown;
    } frames[] = {{kTheaterNoWait, true, false}, {2, true, true}, {1, false, false}};
    for (const auto& f : frames) {
        player->SetWait(f.release);
        // Without the worker the picture loads at once; the refused post is logged.
        std::optional<testsupport::CExpectedErrors> atOnce;
        if (f.release == kTheaterNoWait) {
            atOnce.emplace();
        }
        ASSERT_EQ(Frame(), S_OK);
        EXPECT_EQ(player->IsBackgroundLoaded(), f.loaded);
        EXPECT_EQ(player->IsBackgroundVisible(), f.shown);
    }
}

TEST_F(ScriptTest, ObjectsAreLinkedFromTheNearestToTheFarthest) {
    // The distances from the eye are 750, 1250 and 250 for ids 1, 2 and 3, which gives the order
    // 3, 1, 2. It differs from the order of creation, so an unsorted list would fail.
    const float z[] = {0.0f, 500.0f, -500.0f}; // the eye stands at (0, 0, -750)
    CHeadlessDevice device;
    for (DWORD id = 1; id <= 3; ++id) {
        CAdvTheaterVxo* o = MakeObject(id);
        const float position[3] = {0.0f, 0.0f, z[id - 1]};
        ASSERT_EQ(o->SetPosition(position), S_OK);
    }
    ASSERT_EQ(player->Draw(), S_OK);
    std::vector<DWORD> order;
    // The links under the pool's object 0 are read after Draw. They carry only owner pointers, so
    // each one is matched against the objects' root objects to get its id back.
    for (CTreeObjectLink* link = GetVxoPoolObject(0)->m_firstChild; link != nullptr;
         link = link->m_next) {
        for (const auto& [id, object] : player->GetObjects()) {
            if (object->vxo.GetRootObject() == link->m_owner) {
                order.push_back(id);
            }
        }
    }
    EXPECT_EQ(order, (std::vector<DWORD>{3, 1, 2}));
}

} // namespace
} // namespace theatertest
