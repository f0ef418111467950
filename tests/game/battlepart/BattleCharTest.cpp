/*
 * Tests a battle character on the stage fixture, from set-up to script commands. Set-up fills its
 * numbered motion slots, SetMotion picks the current one, and an overlay slot can play on top.
 * Position, speed and alpha are set on the character, and the tests look at the slots to see what
 * arrived there. A slot number that does not exist is no error: it leaves the character without a
 * current or overlay slot.
 */
#include <gtest/gtest.h>

#include "game/battlepart/BattleChar.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

class BattleCharTest : public battletest::CBattleStageTest {};

// An empty slot gives 0, which looks the same as a cleared flag. The test below therefore first
// makes sure that the slots it asks about are filled.
DWORD MainFlags(CBattleVXOCash* slot) {
    return slot->GetFirstStep() != nullptr ? slot->GetFirstStep()->main->GetFlags() : 0;
}

} // namespace

TEST_F(BattleCharTest, SetUpFillsTheLabelledSlots) {
    CBattleChar* c = AddFighter(0, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsSetUp());
    // The script slot is 9 after set-up, yet it holds no step, as the second loop shows.
    EXPECT_EQ(c->GetScriptSlotIndex(), 9);
    EXPECT_TRUE(c->GetPicture()->IsLoaded());
    for (INT32 n : {0, 1, 3, 4, 7}) {
        EXPECT_NE(c->GetSlot(n)->GetFirstStep(), nullptr) << n;
    }
    for (INT32 n : {2, 5, 6, 8, 9}) {
        EXPECT_EQ(c->GetSlot(n)->GetFirstStep(), nullptr) << n;
    }
    // The label table's switches: the cut-in is fixed on screen and not drawn in front.
    EXPECT_NE(MainFlags(c->GetSlot(0)) & BattleVxoDrawFront, 0u);
    EXPECT_EQ(MainFlags(c->GetSlot(7)) & BattleVxoDrawFront, 0u);
    EXPECT_NE(c->GetSlot(7)->GetFlags() & BattleVxoFixedOnScreen, 0u);
    EXPECT_EQ(c->GetSlot(0)->GetFlags() & BattleVxoFixedOnScreen, 0u);
    EXPECT_NE(MainFlags(c->GetSlot(0)) & BattleVxoLoop, 0u);
    EXPECT_NE(MainFlags(c->GetSlot(1)) & BattleVxoHold, 0u);

    // The pair command: the main motion and its companion, the start id by character and slot.
    CBattleVXOCash::SStep* damage = c->GetSlot(4)->GetFirstStep();
    ASSERT_NE(damage->sub, nullptr);
    EXPECT_EQ(std::u16string(damage->main->GetMotion()), u"hit");
    EXPECT_EQ(std::u16string(damage->sub->GetMotion()), u"run");
    // The character part sits in the upper 16 bits and the slot in the lower: 7 * 65536 + 4 =
    // 458756.
    EXPECT_EQ(damage->main->GetStartId(), (7u << 16) + 4);
    // Comparing both bits with one of them checks two things: facing is set and mirrored is not.
    EXPECT_EQ(damage->main->GetFlags() & (BattleVxoMirrored | BattleVxoFacing), BattleVxoFacing);

    // The missing "DeadVXO" slot plays nothing and counts as settled.
    ASSERT_EQ(c->SetMotion(BattleMotionDead, true), S_OK);
    EXPECT_EQ(c->IsSettled(false), 1);
    // There is no slot 14. The call still succeeds, but the character has no current slot
    // afterwards, and Update answers 1 instead of S_OK.
    ASSERT_EQ(c->SetMotion(14, true), S_OK);
    EXPECT_EQ(c->GetCurrentSlotIndex(), -1);
    EXPECT_EQ(c->GetCurrentSlot(), nullptr);
    EXPECT_EQ(c->Update(16), 1);
}

TEST_F(BattleCharTest, ANewSlotStartsWhereThePreviousOneStood) {
    CBattleChar* c = AddFighter(0, 0);
    ASSERT_EQ(c->SetMotion(BattleMotionWait, true), S_OK);
    ASSERT_EQ(c->SetPosition(100, 5, 50, nullptr), S_OK);
    // While this flag is set, SetPosition writes the sub coordinates. The main position of 100, 5,
    // 50 must survive the second call.
    c->AddFlags(BattleCharSubCoordinates);
    ASSERT_EQ(c->SetPosition(7, 8, 9, nullptr), S_OK);
    c->ClearFlags(BattleCharSubCoordinates);
    ASSERT_EQ(c->SetMotion(BattleMotionStepBack, true), S_OK);
    INT32 p[3] = {};
    // The last argument selects the set: false reads the main coordinates and true the sub ones.
    // Both must have moved to the new slot.
    c->GetCurrentSlot()->GetPosition(&p[0], &p[1], &p[2], false);
    EXPECT_EQ((std::array{p[0], p[1], p[2]}), (std::array{100, 5, 50}));
    c->GetCurrentSlot()->GetPosition(&p[0], &p[1], &p[2], true);
    EXPECT_EQ((std::array{p[0], p[1], p[2]}), (std::array{7, 8, 9}));
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(c->GetPosition(&x, &y, &z), S_OK);
    EXPECT_EQ(x, 100.0f);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(c->GetPosition(nullptr, &y, &z), E_INVALIDARG);
    }
}

TEST_F(BattleCharTest, OnlyWaitMotionsRunAtTheSpeedPercentage) {
    // "Fighter" waits at 50 %: a wait slot advanced by 1000 ms steps as far as another slot
    // advanced by 500 ms.
    CBattleChar* c = AddFighter(0, 0);
    // Starts the slot, advances it once and returns how far its player has stepped.
    auto steps = [c](INT32 slot, DWORD ms) {
        EXPECT_EQ(c->SetMotion(slot, true), S_OK);
        EXPECT_EQ(c->Update(ms), S_OK);
        return c->GetCurrentSlot()->GetCurrentStep()->main->GetPlayer()->GetStepCounter();
    };
    const DWORD wait = steps(BattleMotionWait, 1000);
    EXPECT_EQ(wait, steps(BattleMotionStepBack, 500));
    // Shows that the counter does depend on the time; otherwise the equality above would prove
    // nothing.
    EXPECT_LT(steps(BattleMotionStepBack, 100), wait);
}

TEST_F(BattleCharTest, AlphaLeavesTheCutinOverlayAlone) {
    CBattleChar* c = AddFighter(0, 0);
    ASSERT_EQ(c->SetMotion(BattleMotionWait, true), S_OK);
    // With the cut-in as overlay, SetAlpha reaches the current slot alone. Once the damage motion
    // replaces it, the overlay follows too. 0.5 and 0.25 are exact in binary, so comparing floats
    // with EXPECT_EQ works here.
    ASSERT_EQ(c->SetOverlayMotion(BattleMotionCutin, true, true), S_OK);
    c->SetAlpha(0.5f);
    EXPECT_EQ(c->GetCurrentSlot()->GetAlpha(), 0.5f);
    EXPECT_EQ(c->GetOverlaySlot()->GetAlpha(), 1.0f);
    ASSERT_EQ(c->SetOverlayMotion(BattleMotionDamage, true, true), S_OK);
    c->SetAlpha(0.25f);
    EXPECT_EQ(c->GetOverlaySlot()->GetAlpha(), 0.25f);
    ASSERT_EQ(c->SetOverlayMotion(14, false, false), S_OK);
    EXPECT_EQ(c->GetOverlaySlotIndex(), -1);
}

TEST_F(BattleCharTest, ScriptStepsNeedAScriptSlot) {
    CBattleChar* c = AddFighter(0, 0);
    SBattleVXODesc d = battletest::Desc(u"run");
    // With -1 there is no script slot: a step is dropped with S_OK, and the slots checked below
    // stay empty. A null description is still an error.
    c->SetScriptSlot(-1);
    EXPECT_EQ(c->AddScriptStep(&d, nullptr), S_OK);
    for (INT32 n : {2, 10, 13}) {
        EXPECT_EQ(c->GetSlot(n)->GetFirstStep(), nullptr);
    }
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(c->AddScriptStep(nullptr, nullptr), E_INVALIDARG);
    }

    // The preload command clamps to 2..10 on the script slot.
    c->SetScriptSlot(10);
    CTaskInfo task;
    // Both ends of the clamp: 50 is cut to 10, and 1 is raised to 2.
    for (auto [label, depth] : {std::pair{u"Preload50", 10u}, {u"Preload1", 2u}}) {
        ASSERT_EQ(c->RunScriptLabel(&task, &m_Work, label), S_OK);
        EXPECT_EQ(c->GetScriptSlot()->GetPreloadDepth(), depth);
    }
    // A label the script lacks is skipped.
    EXPECT_EQ(c->RunScriptLabel(&task, &m_Work, u"NoSuchLabel"), S_OK);
    // No character may stay marked as running a script once the call has returned.
    EXPECT_EQ(GetScriptRunningChar(), nullptr);
}
