/*
 * Runs two battle phase procs directly, without playing a battle: the judgement that decides
 * whether the fight goes on, and the step after the result that heals and revives the party. Each
 * test walks a table of cases, sets hit points, skill uses or the revive stock, calls the proc
 * once, and reads the outcome from the task's next move proc and the battle parameter.
 */
#include <gtest/gtest.h>

#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattlePhase.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"

namespace {

class BattlePhaseTest : public battletest::CBattleStageTest {
protected:
    void TearDown() override {
        // The stock lives in the common save status, outside the fixture, so a value left here
        // would carry over into later tests.
        GetGameCommonStatus()->SetReviveStock(0);
        battletest::CBattleStageTest::TearDown();
    }
    // Equips an attack skill with uses.
    void Arm(CBattleChar* c) {
        // Record and skill are fixture members because their addresses are handed on, and the
        // fighter's skill is still consulted after Arm returns.
        m_Record.kind = SkillKindAttack;
        m_Record.skill.uses = 3;
        ASSERT_EQ(m_Skill.SetRecord(&m_Record), S_OK);
        ASSERT_EQ(c->GetChar()->SetAttackSkill(&m_Skill, 0), S_OK);
    }
    SSkillData m_Record{};
    CSkillData m_Skill;
};

// The judgement: both sides with fighters and a member with uses goes on; a party that lives
// but has no uses left has lost.
TEST_F(BattlePhaseTest, TheJudgementEndsTheBattle) {
    CBattleChar* member = AddFighter(0, 0);
    CBattleChar* enemy = AddFighter(1, 0);
    Arm(member);
    ASSERT_TRUE(member->GetChar()->HasUsableSkill());
    CTaskInfo task;
    const struct {
        bool memberAlive, enemyAlive, uses;
        TaskProc next;
    } cases[] = {
        {true, true, true, BattlePhase_NextActor}, {true, false, true, BattlePhase_Victory},
        {false, true, true, BattlePhase_Defeat},   {true, true, false, BattlePhase_Defeat},
        {false, false, true, BattlePhase_Defeat},
    };
    // One pair of fighters serves all cases, so hit points and uses are both set anew each time.
    // The last case has both sides down and still expects a defeat: a fallen party outweighs
    // fallen enemies.
    for (const auto& c : cases) {
        member->GetChar()->SetHp(c.memberAlive ? member->GetChar()->GetMaxHp() : 0);
        enemy->GetChar()->SetHp(c.enemyAlive ? enemy->GetChar()->GetMaxHp() : 0);
        m_Skill.SetUsesLeft(c.uses ? 3 : 0);
        // The judgement replaces the move proc, so it is put back before each case.
        task.SetMoveProc(BattlePhase_Judge, BattlePhase_NextActor);
        BattlePhase_Judge(&task);
        EXPECT_EQ(task.GetMoveProc(), c.next) << c.memberAlive << c.enemyAlive << c.uses;
    }
}

// Every end heals the party; fallen members take kits from the stock, and a stock too small turns
// any outcome into a defeat.
TEST_F(BattlePhaseTest, TheEndRevivesFromTheStock) {
    // One kit for two fallen uses up the stock and turns the victory into a defeat; three kits for
    // one fallen leave 3 - 1 = 2.
    const struct {
        INT32 stock, fallen, result;
        DWORD stockAfter;
    } cases[] = {
        {1, 2, BattleResultDefeat, 0},
        {2, 2, BattleResultVictory, 0},
        {3, 1, BattleResultVictory, 2},
        {0, 0, BattleResultVictory, 0},
    };
    for (const auto& c : cases) {
        CBattleChar* members[3] = {AddFighter(0, 0), AddFighter(0, 1), AddFighter(0, 2)};
        for (INT32 i = 0; i < 3; ++i) {
            CCharData* source = members[i]->GetSource();
            // The living start at 1 hit point, so finding them full afterwards proves that they
            // were healed too.
            source->SetHp(i < c.fallen ? 0 : 1);
        }
        GetGameCommonStatus()->SetReviveStock(c.stock);
        // Starting from a victory means a defeat can only come from the stock being too small.
        m_Param.result = BattleResultVictory;
        m_Param.keepMusic = 1;
        CTaskInfo task;
        ASSERT_EQ(BattlePhase_AfterResult(&task), CTaskResult::Continue);
        EXPECT_EQ(m_Param.result, c.result) << c.stock << " " << c.fallen;
        EXPECT_EQ(GetGameCommonStatus()->GetReviveStock(), c.stockAfter) << c.stock;
        for (CBattleChar* m : members) {
            // Holds in the defeat case as well, including the member for whom no kit was left.
            EXPECT_EQ(m->GetSource()->GetHp(), m->GetSource()->GetMaxHp());
        }
        EXPECT_EQ(task.GetMoveProc(), BattlePhase_PlaneWait);
    }
}

} // namespace
