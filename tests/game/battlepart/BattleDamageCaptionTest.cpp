/*
 * Four battle displays run here as tasks: damage numbers, the finish blow caption, the chain total
 * and the fighters' parameter panels. A test starts a display into its battle slot, passes it
 * exact milliseconds with Frames and reads the tweens, flags and procedures from its work. Many
 * checks sit directly on the edge of a step, so the lengths of earlier frames add up and must be
 * changed together. A finished display switches to BattlePhase_End, and running that procedure
 * frees its slot. Tests that set the actor or chain values in the global g_BattleCtrl clear them
 * at the end.
 */
#include <gtest/gtest.h>

#include "game/battlepart/BattleCaption.h"
#include "game/battlepart/BattleChainDisplay.h"
#include "game/battlepart/BattleDamageNumbers.h"
#include "game/battlepart/BattlePhase.h"
#include "tests/game/battlepart/BattleDisplayTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using namespace battleui;
using battletest::HoldFastForward;

class BattleDamageNumberTest : public battletest::CBattleDisplayTest {
protected:
    CTaskInfo* Start(INT32 style, INT32 value, DWORD entry = 0) {
        // The slot is taken by reference. If a number is already running in it, the same task is
        // used again.
        CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotDamageFirst + entry);
        EXPECT_EQ(
            StartBattleDamageNumber(Root(), &slot, 5033, 5043, style, 400, 300, value, 0xFFFFFFu),
            S_OK);
        return slot;
    }
    static CWork_DrawDamage* Work(CTaskInfo* task) { return BattleWorkOf<CWork_DrawDamage>(task); }
};

TEST_F(BattleDamageNumberTest, DigitsAreLaidOutRightToLeft) {
    struct SCase {
        INT32 value, count;
    };
    // Zero still has one digit.
    for (const SCase& c : {SCase{0, 1}, SCase{7, 1}, SCase{1234, 4}, SCase{100000, 6}}) {
        CTaskInfo* task = Start(DamageStyleDamage, c.value);
        CWork_DrawDamage* w = Work(task);
        // Digit 0 is the least significant one. A digit is 28 wide and the number is centred on x
        // 400, so the digits of 1234 stand at 456, 428, 400 and 372, and the source column of the
        // first is 4.
        EXPECT_EQ(w->m_DigitCount, c.count) << c.value;
        // The least significant digit is the rightmost, centred on the given x.
        EXPECT_EQ(w->m_Digit[0].sprite.x, 400 + c.count * 28 / 2) << c.value;
        EXPECT_EQ(w->m_Digit[c.count - 1].sprite.x, 400 + c.count * 28 / 2 - 28 * (c.count - 1));
        EXPECT_EQ(w->m_Digit[0].sprite.source.top, kDamageDigitRowDamage);
        EXPECT_EQ(w->m_Digit[0].sprite.source.left, kDamageDigitStep * (c.value % 10));
        // The task is ended by hand so that the next value starts in an empty slot and not as a
        // restart of this one.
        task->SetMoveProc(BattlePhase_End, nullptr);
        task->RunMoveProc();
    }
}

// Each digit appears 60 ms after the one right of it; the fourth of 1234 180 ms after the first.
TEST_F(BattleDamageNumberTest, TheRevealRunsRightToLeft) {
    CTaskInfo* task = Start(DamageStyleDamage, 1234);
    CWork_DrawDamage* w = Work(task);
    // The frames add up to 10, 70, 179 and 180 ms, against reveal times of 0, 60, 120 and 180 ms.
    // The last two stand on both sides of the fourth digit's start.
    Frames(task, 1, 10);
    EXPECT_TRUE(w->m_Digit[0].drawn);
    EXPECT_FALSE(w->m_Digit[1].drawn);
    Frames(task, 1, 60); // 70 ms
    EXPECT_TRUE(w->m_Digit[1].drawn);
    EXPECT_FALSE(w->m_Digit[2].drawn);
    Frames(task, 1, 109); // 179 ms
    EXPECT_TRUE(w->m_Digit[2].drawn);
    EXPECT_FALSE(w->m_Digit[3].drawn);
    Frames(task, 1, 1); // 180 ms
    EXPECT_TRUE(w->m_Digit[3].drawn);
}

// Three bounces of 120, 59 and 29 ms rising 50, 24 and 12 pixels; then the number holds for
// 800 ms, fades in 200 ms and ends.
TEST_F(BattleDamageNumberTest, ADamageDigitBouncesHoldsAndFades) {
    CTaskInfo* task = Start(DamageStyleDamage, 7);
    CWork_DrawDamage* w = Work(task);
    SDamageDigit& d = w->m_Digit[0];
    // The given time is that of the rise, and the fall takes as long again, so the three bounces
    // last 2 * (120 + 59 + 29) = 416 ms. A negative offset is upwards.
    for (const auto& [ms, height] : {std::pair{120, 50}, {59, 24}, {29, 12}}) {
        Frames(task, 1, static_cast<DWORD>(ms));
        EXPECT_EQ(d.offsetY, -height) << ms;
        Frames(task, 1, static_cast<DWORD>(ms));
        EXPECT_EQ(d.offsetY, 0) << ms;
    }
    EXPECT_EQ(d.proc, DamageDigitIdle);
    // The hold begins in the same frame in which the last bounce lands, so its 800 ms are counted
    // from here.
    EXPECT_TRUE(w->m_Holding);
    Frames(task, 1, 799);
    EXPECT_TRUE(w->m_Holding);
    Frames(task, 1, 1);
    EXPECT_FALSE(w->m_Holding);
    Frames(task, 1, 100);
    EXPECT_NEAR(d.sprite.alpha, 127, 1);
    EXPECT_NE(task->GetMoveProc(), BattlePhase_End);
    Frames(task, 1, 100);
    EXPECT_EQ(d.sprite.alpha, 0);
    EXPECT_EQ(task->GetMoveProc(), BattlePhase_End);
    // The slot is emptied when the end procedure runs, not when it is set.
    task->RunMoveProc();
    EXPECT_EQ(GetBattleSlotTask(BattleSlotDamageFirst), nullptr);
}

// Fast forward runs every step eight times as fast: a 15 ms frame is the whole first rise.
TEST_F(BattleDamageNumberTest, FastForwardRunsEightTimesFaster) {
    CTaskInfo* task = Start(DamageStyleDamage, 7);
    HoldFastForward(true);
    // Eight times 15 ms are the 120 ms of the first rise, so the digit is at its top, 50 pixels
    // up.
    Frames(task, 1, 15);
    EXPECT_EQ(Work(task)->m_Digit[0].offsetY, -50);
}

TEST_F(BattleDamageNumberTest, HealingZoomsInFromDoubleSize) {
    CTaskInfo* task = Start(DamageStyleHealing, 5);
    CWork_DrawDamage* w = Work(task);
    EXPECT_EQ(w->m_Digit[0].sprite.source.top, kDamageDigitRowHealing);
    // The zoom from 2 to 1 and the fade from 0 to 255 share 400 ms, so the half-way values are 1.5
    // and 127.
    Frames(task, 1, 200);
    EXPECT_FLOAT_EQ(w->m_Digit[0].sprite.scaleX, 1.5f);
    EXPECT_NEAR(w->m_Digit[0].sprite.alpha, 127, 1);
    Frames(task, 1, 200);
    EXPECT_FLOAT_EQ(w->m_Digit[0].sprite.scaleY, 1.0f);
    EXPECT_EQ(w->m_Digit[0].sprite.alpha, 255);
    EXPECT_EQ(w->m_Digit[0].proc, DamageDigitIdle);
}

// A number started into a running slot is laid out again; finished digits stay finished.
TEST_F(BattleDamageNumberTest, ARestartKeepsFinishedDigits) {
    CTaskInfo* task = Start(DamageStyleHealing, 5);
    Frames(task, 1, 400);
    ASSERT_EQ(Work(task)->m_Digit[0].proc, DamageDigitIdle);
    // Going from 5 to 35 keeps the units digit finished, although it is laid out again, and the
    // new tens digit gets a running procedure.
    EXPECT_EQ(Start(DamageStyleHealing, 35), task);
    CWork_DrawDamage* w = Work(task);
    EXPECT_EQ(w->m_DigitCount, 2);
    EXPECT_EQ(w->m_Digit[0].proc, DamageDigitIdle);
    EXPECT_NE(w->m_Digit[1].proc, nullptr);
    EXPECT_NE(w->m_Digit[1].proc, DamageDigitIdle);
    {
        testsupport::CExpectedErrors refused;
        // The style passed here is 2, and the call is refused even though the slot holds a running
        // number.
        EXPECT_EQ(StartBattleDamageNumber(Root(), GetBattleSlotRef(BattleSlotDamageFirst), 1, 1, 2, 0,
                                          0, 1, 0),
                  E_INVALIDARG);
    }
}

class BattleCaptionTest : public battletest::CBattleDisplayTest {
protected:
    CTaskInfo* StartCaption() {
        CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotFinishBlow);
        EXPECT_EQ(StartFinishBlowDisplay(Root(), &slot), S_OK);
        return slot;
    }
    static CWork_BattleDrawFinishBlow* Work(CTaskInfo* task) {
        return BattleWorkOf<CWork_BattleDrawFinishBlow>(task);
    }
};

TEST_F(BattleCaptionTest, LettersFlyInOneAfterAnother) {
    CTaskInfo* task = StartCaption();
    // A second start while the caption runs leaves the task in its slot.
    EXPECT_EQ(StartFinishBlowDisplay(Root(), GetBattleSlotRef(BattleSlotFinishBlow)), 0);
    EXPECT_EQ(GetBattleSlotTask(BattleSlotFinishBlow), task);
    CWork_BattleDrawFinishBlow* w = Work(task);
    // Setting up takes a frame of its own: the first frame starts the bands, 150 ms bring them to
    // full alpha, and the next frame starts the letters at six times their size.
    Frames(task, 1, 10); // bands in
    Frames(task, 1, 150);
    EXPECT_FLOAT_EQ(w->m_BandAlpha[0].GetValue(), 255);
    Frames(task, 1, 10); // letters set up
    ASSERT_FLOAT_EQ(w->m_Scale[0].GetValue(), 6.0f);
    // Letter i moves from the first frame at or after 22.5 * i ms (frames of 7 ms).
    std::vector<INT32> started(9, -1);
    // A letter counts as started in the first frame that finds its scale below 6. The last one is
    // due at 180 ms and is seen at 182, so 210 ms cover all nine.
    for (INT32 t = 7; t <= 210; t += 7) {
        Frames(task, 1, 7);
        for (INT32 i = 0; i < 9; ++i) {
            if (started[size_t(i)] < 0 && w->m_Scale[i].GetValue() < 6.0f) {
                started[size_t(i)] = t;
            }
        }
    }
    for (INT32 i = 0; i < 9; ++i) {
        // This rounds the due time up to a whole frame: letter 1 is due at 22.5 ms and seen at 28,
        // letter 4 at 90 and seen at 91. Letter 0 is due at once but cannot be seen before the
        // first frame, at 7 ms.
        const auto first = static_cast<INT32>(std::ceil(22.5 * i / 7) * 7);
        EXPECT_EQ(started[size_t(i)], std::max(first, 7)) << i;
    }
    // Letter 4 drops straight down; 0-3 come from the left, 5-8 from the right.
    for (INT32 i = 0; i < 9; ++i) {
        const POINT a = GetCaptionLetterStart(i);
        const POINT b = GetCaptionLetterEnd(i);
        EXPECT_EQ(a.x < b.x, i < 4) << i;
        EXPECT_EQ(a.x == b.x, i == 4) << i;
        EXPECT_LT(a.y, b.y);
    }
}

// The hold after the letters: 1000 ms, 1800 for the character with definition id 2.
class BattleCaptionHoldTest : public BattleCaptionTest, public ::testing::WithParamInterface<int> {
protected:
    // The parameter becomes the definition id of the fighters that the fixture adds.
    int FighterId() const override { return GetParam(); }
};

TEST_P(BattleCaptionHoldTest, TheHoldDependsOnTheActor) {
    // The actor is set before the caption starts, because the length of the hold depends on it.
    g_BattleCtrl.SetActor(AddFighter(0, 0));
    CTaskInfo* task = StartCaption();
    CWork_BattleDrawFinishBlow* w = Work(task);
    // The frames before the hold are not counted, and the loop stops as soon as the wait begins,
    // so the timer still has its full time. The cap is 200 frames of 50 ms, or 10 s.
    for (int i = 0; i < 200 && task->GetMoveProc() != BattlePhase_WaitTimer; ++i) {
        Frames(task, 1, 50);
    }
    ASSERT_EQ(task->GetMoveProc(), BattlePhase_WaitTimer);
    EXPECT_EQ(w->m_WaitTimer.GetRemaining(), GetParam() == 2 ? 1800 : 1000);
    // 2000 ms are more than either hold, so one frame ends both cases.
    Frames(task, 1, 2000); // the hold ends
    Frames(task, 1, 10);   // out: the whole caption zooms away
    EXPECT_EQ(w->m_Out, 1);
    // The way out reverses the letters' way in, from normal size to six times.
    EXPECT_FLOAT_EQ(w->m_Scale[0].GetStartValue(), 1.0f);
    EXPECT_FLOAT_EQ(w->m_Scale[0].GetEndValue(), 6.0f);
    Frames(task, 1, 200);
    EXPECT_EQ(task->GetMoveProc(), BattlePhase_End);
    g_BattleCtrl.SetActor(nullptr);
}

// Id 2 has the long hold, and 7 stands for the characters with the usual one.
INSTANTIATE_TEST_SUITE_P(ByCharacter, BattleCaptionHoldTest, ::testing::Values(2, 7));

class BattleChainTest2 : public battletest::CBattleDisplayTest {};

TEST_F(BattleChainTest2, TheTotalShowsAtOnceThenRolls) {
    // The count and the damage are set before the start, so that the first total appears without
    // rolling.
    g_BattleCtrl.SetChainCount(2);
    g_BattleCtrl.SetChainDamage(500);
    CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotChain);
    ASSERT_EQ(StartChainDisplay(Root(), &slot), S_OK);
    CTaskInfo* task = slot;
    auto* w = BattleWorkOf<CWork_BattleDrawCommbo>(task);
    EXPECT_EQ(w->m_Total.GetValue(), 500);
    Frames(task, 1, 250);
    const float x = w->m_PlateX.GetValue();
    // Starting again must not restart the plate's slide: its x, taken in the middle of the slide,
    // stays the same.
    EXPECT_EQ(StartChainDisplay(Root(), &slot), 0);
    EXPECT_FLOAT_EQ(w->m_PlateX.GetValue(), x);
    g_BattleCtrl.SetChainCount(3);
    g_BattleCtrl.SetChainDamage(800);
    ASSERT_EQ(UpdateChainDisplay(task, true), S_OK);
    // The shown total and count name the target at once, while m_Total rolls from 500 to 800 in
    // 500 ms and stands at 650 half way.
    EXPECT_EQ(w->m_ShownTotal, 800);
    EXPECT_EQ(w->m_ShownCount, 3);
    Frames(task, 1, 250);
    EXPECT_NEAR(w->m_Total.GetValue(), 650, 1);
    Frames(task, 1, 250);
    EXPECT_EQ(w->m_Total.GetValue(), 800);
    EXPECT_FLOAT_EQ(w->m_PlateX.GetValue(), 6);
    EXPECT_EQ(Count(Drawn(task), kChainPlate), 1u);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(UpdateChainDisplay(nullptr, true), E_INVALIDARG);
    }
    // The chain values are global and are cleared for the tests that follow.
    g_BattleCtrl.SetChainCount(0);
    g_BattleCtrl.SetChainDamage(0);
}

// Focus on an enemy while a party member acts: the party stays bright, the other enemies dim;
// no focus brightens everybody; a fighter at 0 HP has no panel.
TEST_F(BattleChainTest2, TheParametersDimWhoIsNotInvolved) {
    CBattleChar* actor = AddFighter(0, 0);
    AddFighter(0, 1);
    AddFighter(1, 0);
    AddFighter(1, 1);
    CBattleChar* fallen = AddFighter(1, 2);
    // At 0 HP the fighter keeps its place on side 1 but is left out of the drawn frames.
    fallen->GetChar()->SetHp(0);
    g_BattleCtrl.SetActor(actor);
    CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotCharParams);
    ASSERT_EQ(StartCharParamsDisplay(Root(), &slot), S_OK);
    CTaskInfo* task = slot;
    auto* w = BattleWorkOf<CWork_BattleDrawCharParams>(task);
    // The arrays hold side 0 at 0 to 5 and side 1 at 6 to 11, so index 6 is the first enemy.
    EXPECT_TRUE(w->m_Names[6].IsCreated());
    ASSERT_EQ(SetCharParamsFocus(task, 1, 1), S_OK);
    Frames(task, 1, 400);
    // The focus is side 1, position 1, which is index 7. The other places of side 1 go down to 64,
    // whether they are empty, fallen or alive.
    const INT32 want[12] = {255, 255, 255, 255, 255, 255, 64, 255, 64, 64, 64, 64};
    for (INT32 i = 0; i < 12; ++i) {
        EXPECT_EQ(w->m_Fade[i].GetValue(), want[i]) << i;
    }
    // The pair -1, -1 stands for no focus.
    ASSERT_EQ(SetCharParamsFocus(task, -1, -1), S_OK);
    Frames(task, 1, 400);
    for (INT32 i = 0; i < 12; ++i) {
        EXPECT_EQ(w->m_Fade[i].GetValue(), 255) << i;
    }
    {
        testsupport::CExpectedErrors refused;
        // Side 2 does not exist, and the call is refused.
        EXPECT_EQ(w->SetFade(2, 0, true), E_INVALIDARG);
    }
    // Four living fighters, four gauge frames; the enemies carry name plates.
    const auto drawn = Drawn(task);
    // Two members and two living enemies make four frames, and the two enemies make the two name
    // plates.
    EXPECT_EQ(Count(drawn, kParamFrame), 4u);
    EXPECT_EQ(Count(drawn, kParamNamePlate), 2u);
    g_BattleCtrl.SetActor(nullptr);
}

} // namespace
