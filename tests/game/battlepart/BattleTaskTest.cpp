/*
 * Follows a battle task from its start through a second start to its end, then checks the table of
 * battle slots that subtasks and fighters share. The caller's slot pointer, the global slot table
 * and the current record have to agree at each stage. The table is global, so a test that fills
 * entries by hand must empty them again.
 */
#include <gtest/gtest.h>

#include "game/battlepart/BattleChar.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleTask.h"
#include "tests/common/tasksystem/TaskTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

class BattleTaskTest : public tasktest::TaskSystemTest {};

} // namespace

TEST_F(BattleTaskTest, ASecondStartHandsTheRecordToTheRunningBattle) {
    BattleParam first;
    BattleParam second;
    CTaskInfo* slot = nullptr;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StartBattle(nullptr, &slot, &first), E_INVALIDARG);
    }
    ASSERT_EQ(StartBattle(Root(), &slot, &first), S_OK);
    ASSERT_NE(slot, nullptr);
    // A copy is kept because the end of the battle sets slot to null, while the later calls still
    // need the task.
    CTaskInfo* battle = slot;
    EXPECT_EQ(GetBattleSlotTask(0), battle);
    EXPECT_EQ(battle->MvPrio(), kBattleMvPrio);
    EXPECT_EQ(battle->DrPrio(), kBattleDrPrio);
    EXPECT_NE(battle->GetFlags() & TASKFLAG_STOP_ON_QUERY, 0u);
    EXPECT_EQ(GetBattleParam(), &first);

    // Index 3 differs from the reset value -1, so the check below can tell that the second start
    // really reset the first record.
    first.SetBackground(3, u"scene", nullptr);
    ASSERT_EQ(StartBattle(Root(), &slot, &second), S_OK);
    EXPECT_EQ(slot, battle); // no new task
    EXPECT_EQ(GetBattleParam(), &second);
    EXPECT_EQ(first.background.index, -1); // the battle state was reset

    // The end of the battle resets the record but keeps its result and drops.
    second.SetScriptName(u"Other");
    second.result = BattleResultVictory;
    second.dropCount = 2;
    CloseBattleInfomation(battle);
    EXPECT_EQ(battle->GetMoveProc(), BattlePhase_End);
    // Closing only switches the move proc; the clean-up happens when that proc runs, so the test
    // calls it by hand.
    EXPECT_EQ(BattlePhase_End(battle), CTaskResult::Continue);
    EXPECT_EQ(IsBattleTaskRunning(battle), 0u);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(GetBattleSlotTask(0), nullptr);
    EXPECT_EQ(GetBattleParam(), nullptr);
    EXPECT_EQ(std::u16string(second.scriptName), u"BtlCom");
    EXPECT_EQ(second.result, BattleResultVictory);
    EXPECT_EQ(second.dropCount, 2u);
    EXPECT_EQ(IsBattleTaskRunning(nullptr), 0u);
}

TEST_F(BattleTaskTest, SlotsAndMotionSlots) {
    EXPECT_TRUE(IsAllBattleSubtasksEnded());
    EXPECT_EQ(GetBattleSlotRef(56), nullptr);
    EXPECT_EQ(GetBattleSlotTask(56), nullptr);
    // This answer is an offset from battle slot 5: with 5 and 6 taken the offset is 2, giving the
    // fighter 5 + 2 = 7.
    EXPECT_EQ(FindFreeMotionSlot(), 0);

    // Motion slots 5 and 6 taken: the next character gets slot 7.
    *GetBattleSlotRef(5) = Root();
    *GetBattleSlotRef(6) = Root();
    EXPECT_FALSE(IsAllBattleSubtasksEnded());
    CBattleChar fighter;
    ASSERT_EQ(AssignMotionSlot(&fighter), S_OK);
    EXPECT_EQ(fighter.GetMotionSlot(), 7);
    EXPECT_EQ(fighter.GetMotionMvPrio(), 5008u);
    EXPECT_EQ(fighter.GetMotionDrPrio(), 5018u);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(AssignMotionSlot(nullptr), E_INVALIDARG);
    }
    *GetBattleSlotRef(5) = nullptr;
    *GetBattleSlotRef(6) = nullptr;
}
