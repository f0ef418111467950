/*
 * Exercises CBattleVXOCash, a chain of motion steps that advances in time, and CBattleVXO, the
 * player behind each step. The fixture writes one motion file into the test's data folder, and the
 * tests describe steps with Desc, which names that file. A typical run adds steps, marks their
 * players ready in place of loading pictures, starts or rewinds the slot, advances it and then
 * reads the current step, the flags or the object tree. Marking comes after adding, because
 * MarkReady walks the steps present at that moment.
 */
#include <gtest/gtest.h>

#include "game/battlepart/BattleVXO.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/game/battlepart/BattleVxoTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using battletest::Desc;
using battletest::MarkReady;

class BattleVxoTest : public CDataFolderTest {
protected:
    void SetUp() override {
        CDataFolderTest::SetUp();
        // Written after the base SetUp, and before a test adds its first step, since AddStep fails
        // for a file that is not there.
        WriteFile("besp/m.vxo", battletest::BuildVxo(battletest::kMotionText));
    }
    void TearDown() override {
        // Both releases are static calls on state shared by the players, so they are made per
        // test, while the fixture's data folder still stands.
        CTestVXOPlay::ReleaseTextureCache();
        CTestVXOPlay::ReleaseAllShared();
        CDataFolderTest::TearDown();
    }
};

} // namespace

TEST_F(BattleVxoTest, StepsShareThePlayerOfOneFileAndMotion) {
    CBattleVXOCash slot;
    // Without steps the slot is settled and advancing does nothing.
    EXPECT_EQ(slot.IsSettled(), 1);
    EXPECT_EQ(slot.Advance(100), S_OK);
    EXPECT_EQ(slot.GetCurrentStep(), nullptr);

    // The three steps below name a player four times: run, run, hit, and run again as the sub of
    // hit. These are two distinct pairs of file and motion, so the cache count is 2 and the run
    // pointers are equal, even between a main and a sub.
    SBattleVXODesc run = Desc(u"run"), hit = Desc(u"hit");
    ASSERT_EQ(slot.AddStep(&run, nullptr), S_OK);
    ASSERT_EQ(slot.AddStep(&run, nullptr), S_OK);
    ASSERT_EQ(slot.AddStep(&hit, &run), S_OK);
    EXPECT_EQ(slot.GetCacheCount(), 2u);
    CBattleVXOCash::SStep* first = slot.GetFirstStep();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slot.GetCurrentStep(), first);
    EXPECT_EQ(first->main, first->next->main);
    EXPECT_NE(first->next->next->main, first->main);
    EXPECT_EQ(first->next->next->sub, first->main);

    // A missing file or a null descriptor adds no step.
    SBattleVXODesc missing = Desc(u"run");
    missing.file = u"none.vxo";
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(slot.AddStep(&missing, nullptr), E_FAIL);
        EXPECT_EQ(slot.AddStep(nullptr, nullptr), E_INVALIDARG);
    }
    // The third step is still the last one, so neither refused call left a half-built step behind.
    EXPECT_EQ(first->next->next->next, nullptr);
}

TEST_F(BattleVxoTest, ALastStepHoldsOnlyWithItsStopFlag) {
    // The same single-step slot runs twice: with the stop flag it must wait on its last step,
    // without it the slot must run empty.
    for (DWORD stop : {1u, 0u}) {
        CBattleVXOCash slot;
        SBattleVXODesc hit = Desc(u"hit", stop);
        ASSERT_EQ(slot.AddStep(&hit, nullptr), S_OK);
        MarkReady(&slot);
        ASSERT_EQ(slot.Start(true), S_OK);
        EXPECT_EQ(slot.IsSettled(), 0) << stop; // playing, or a step that never holds
        const CBattleVXOCash::SStep* step = slot.GetCurrentStep();
        // The hit motion lasts 0.5 s, about five frames of 100 ms, and the bound of 7 leaves two
        // to spare. The helper returns 21 if nothing happens in its 20 frames, so a stuck slot
        // fails here too. It also ends when the slot settles, which is how the holding case
        // finishes without a change of step.
        const int frames = battletest::AdvanceUntilStepChanges(&slot, 100, 20);
        EXPECT_LE(frames, 7) << stop;
        if (stop != 0) {
            EXPECT_EQ(slot.GetCurrentStep(), step);
            EXPECT_TRUE(slot.IsHoldStep());
            EXPECT_EQ(slot.IsSettled(), 1);
            // A held step stays current until it is left. Leaving it here brings both cases to the
            // same end, no current step and a settled slot, so the checks after this block serve
            // both.
            ASSERT_EQ(slot.LeaveHoldStep(), S_OK);
        }
        EXPECT_EQ(slot.GetCurrentStep(), nullptr) << stop;
        EXPECT_EQ(slot.IsSettled(), 1);
    }
}

TEST_F(BattleVxoTest, OrientationMirrorsBySide) {
    // Facing is true when orientation and toggle differ. Mirrored follows from it: side 0 is
    // mirrored when not facing, side 1 when facing. For side 1, orientation 1, toggle 1, facing is
    // false and so is mirrored.
    const struct {
        INT32 side;
        DWORD orientation, toggle;
        bool mirrored, facing;
    } cases[] = {
        {0, 1, 0, false, true},  {1, 1, 0, true, true},  {0, 0, 0, true, false},
        {1, 0, 0, false, false}, {0, 1, 1, true, false}, {1, 1, 1, false, false},
        {0, 0, 1, false, true},  {1, 0, 1, true, true},
    };
    for (const auto& c : cases) {
        CBattleVXOCash slot;
        // The side is set before the step is added, because the flags are read right after
        // AddStep, with no start or advance between.
        slot.SetSide(c.side);
        SBattleVXODesc d = Desc(u"run");
        d.orientation = c.orientation;
        d.orientationToggle = c.toggle;
        ASSERT_EQ(slot.AddStep(&d, nullptr), S_OK);
        const DWORD flags = slot.GetFirstStep()->main->GetFlags();
        EXPECT_EQ((flags & BattleVxoMirrored) != 0, c.mirrored)
            << c.side << c.orientation << c.toggle;
        EXPECT_EQ((flags & BattleVxoFacing) != 0, c.facing) << c.side << c.orientation << c.toggle;
    }
}

TEST_F(BattleVxoTest, PreloadDepthIsClamped) {
    CBattleVXOCash slot;
    EXPECT_EQ(slot.GetPreloadDepth(), 2u);
    // Depths are kept within 2 to 10: 0 and 1 rise to 2, 5 passes unchanged and 50 falls to 10.
    for (auto [n, want] : {std::pair{0u, 2u}, {1u, 2u}, {5u, 5u}, {50u, 10u}}) {
        slot.SetPreloadDepth(n);
        EXPECT_EQ(slot.GetPreloadDepth(), want) << n;
    }
    // The depth stands at 10 here, so reading 2 afterwards shows that Clear restores the default.
    slot.Clear();
    EXPECT_EQ(slot.GetPreloadDepth(), 2u);
}

TEST_F(BattleVxoTest, AFixedSlotTakesPositionsOnlyAfterItsFirstAdvance) {
    CBattleVXOCash slot;
    SBattleVXODesc run = Desc(u"run");
    ASSERT_EQ(slot.AddStep(&run, nullptr), S_OK);
    MarkReady(&slot);
    slot.SetFlag(BattleVxoFixedOnScreen, true);
    // Starting from -1 lets the 0 below prove two things: GetPosition wrote its output, and the 10
    // set before the first advance was not taken.
    INT32 x = -1, y = -1, z = -1;
    slot.SetPosition(10, 20, 30, false);
    slot.GetPosition(&x, &y, &z, false);
    EXPECT_EQ(x, 0);
    ASSERT_EQ(slot.Start(true), S_OK);
    // An advance of 0 ms is enough to count as the first one; no time has to pass.
    ASSERT_EQ(slot.Advance(0), S_OK);
    slot.SetPosition(10, 20, 30, false);
    // The last argument picks one of two separate positions. The sums 10 + 20 + 30 = 60 and 1 + 2
    // + 3 = 6 show that this call did not overwrite the one before it.
    slot.SetPosition(1, 2, 3, true);
    slot.GetPosition(&x, &y, &z, false);
    EXPECT_EQ(x + y + z, 60);
    slot.GetPosition(&x, &y, &z, true);
    EXPECT_EQ(x + y + z, 6);
}

TEST_F(BattleVxoTest, APlayerWithoutItsImagesIgnoresUpdates) {
    // MarkReady is left out on purpose here: the player is started but lacks the ready flag, so
    // the calls below must succeed without moving its step counter from 0.
    CBattleVXO player;
    ASSERT_EQ(player.Start(1, u"m.vxo", u"run", nullptr, nullptr), S_OK);
    EXPECT_EQ(player.GetFlags() & BattleVxoStarted, BattleVxoStarted);
    EXPECT_EQ(player.Update(500), 0);
    player.Restart(true);
    player.Stop();
    player.LinkToWorld();
    EXPECT_EQ(player.GetPlayer()->GetStepCounter(), 0u);
    HRESULT hr = S_OK;
    EXPECT_EQ(player.PollTextures(&hr), 0); // no job started
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(player.Start(1, nullptr, u"run", nullptr, nullptr), E_INVALIDARG);
    }
}

TEST_F(BattleVxoTest, TheSubPlayerHangsOnTheStateObjectByItsCanvasHeight) {
    const struct {
        const WCHAR* sub;
        bool throughTracked;
    } cases[] = {{u"c256", false}, {u"c400", true}, {u"c600", false}};
    // Only the sub's canvas height varies. At 256 and 600 its root hangs directly on the state
    // object, while at 400 the tracked position is put between them, giving the chain root,
    // tracked position, state object.
    for (const auto& c : cases) {
        CBattleVXOCash slot;
        slot.SetSide(0);
        SBattleVXODesc hold = Desc(u"hold", 1), sub = Desc(c.sub);
        ASSERT_EQ(slot.AddStep(&hold, &sub), S_OK);
        MarkReady(&slot);
        // The slot is taken straight to its hold step, so the test needs no frames before hanging
        // the sub.
        ASSERT_EQ(slot.RewindToHoldStep(), S_OK);
        ASSERT_EQ(slot.HangOwnSub(0), 0);
        CBattleVXOCash::SStep* step = slot.GetCurrentStep();
        CTestVXOPlay* main = step->main->GetPlayer();
        CTest3DObject* state = GetVxoPoolObject(main->GetStateObject(0));
        ASSERT_NE(state, nullptr);
        CTest3DObject* root = step->sub->GetPlayer()->GetRootObject();
        ASSERT_NE(root, nullptr);
        EXPECT_NE(step->sub->GetFlags() & BattleVxoHung, 0u);
        if (c.throughTracked) {
            ASSERT_EQ(root->Parent(), main->m_trackedPosition);
            EXPECT_EQ(main->m_trackedPosition->Parent(), state);
            EXPECT_FLOAT_EQ(main->m_trackedPosition->m_matrix.m_position.y, 72.0f);
        } else {
            EXPECT_EQ(root->Parent(), state);
        }
    }
    // A main player without that state object answers 1.
    CBattleVXOCash slot;
    // The run motion shows an object but has no state object, unlike hold, so there is nothing to
    // hang the sub on. The answer 1 is distinct from the 0 of a sub that was hung.
    SBattleVXODesc run = Desc(u"run"), sub = Desc(u"c256");
    ASSERT_EQ(slot.AddStep(&run, &sub), S_OK);
    MarkReady(&slot);
    ASSERT_EQ(slot.RewindToHoldStep(), S_OK);
    EXPECT_EQ(slot.HangOwnSub(0), 1);
}
