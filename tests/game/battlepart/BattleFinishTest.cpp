#include <gtest/gtest.h>

#include "game/battlepart/BattlePhase.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"

namespace {

// The fighter is character 1, whose finishing blow repeats by its skill's chance.
class BattleFinishTest : public battletest::CBattleStageTest {
protected:
    int FighterId() const override { return 1; }
};

// A chance of 100 from the data would repeat the blow for ever: it stops after eight repeats.
TEST_F(BattleFinishTest, ASureRepeatStopsAfterEightInARow) {
    CBattleChar* actor = AddFighter(0, 0);
    CBattleChar* target = AddFighter(1, 0);
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(target, nullptr);
    SSkillDefine define{};
    define.value24 = 100;
    SSkillData record{};
    record.kind = SkillKindAttack;
    record.skill.define = &define;
    record.skill.uses = 5;
    CSkillData skill;
    ASSERT_EQ(skill.SetRecord(&record), S_OK);
    actor->SetCurrentSkill(&skill);
    g_BattleCtrl.SetActor(actor);
    g_BattleCtrl.SetTarget(target);
    g_BattleCtrl.SetActingSide(0);
    // A fresh action: Execute starts the count again.
    CTaskInfo task;
    ASSERT_EQ(BattlePhase_Execute(&task), CTaskResult::Continue);
    actor->AddFlags(BattleCharFinishing);
    int repeats = 0;
    for (int i = 0; i < 20; ++i) {
        g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() | BattleCtrlHitApplied);
        ASSERT_EQ(BattlePhase_HitResolve(&task), CTaskResult::Continue);
        if (task.m_NextProc != BattlePhase_FinishStart) {
            break;
        }
        ++repeats;
    }
    EXPECT_EQ(repeats, kFinishRepeatLimit);
    EXPECT_EQ(task.m_NextProc, BattlePhase_CounterCheck);
    g_BattleCtrl.SetActor(nullptr);
    g_BattleCtrl.SetTarget(nullptr);
}

} // namespace
