#include "game/battlepart/BattleTargetSelect.h"

#include <gtest/gtest.h>

#include "game/battlepart/BattleDisplays.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"

namespace {

constexpr UINT64 kUp = 0x8, kDown = 0x10, kLeft = 0x20, kRight = 0x40, kDecide = 0x80;

class BattleTargetSelectTest : public battletest::CBattleStageTest {
protected:
    void TearDown() override {
        g_Input.Update(false, false, 0, false, false);
        g_BattleCtrl.SetActor(nullptr);
        battletest::CBattleStageTest::TearDown();
    }
    // One frame of the selection with the keys pressed; the mouse rests.
    void Frame(CTaskInfo* task, UINT64 keys) {
        m_Tasks->clock.Advance(16);
        g_Input.Update(false, false, 0, false, false);
        g_Input.UpdateIdleTime();
        g_Input.MergeActions(static_cast<DWORD>(keys), 0, static_cast<DWORD>(keys), 0,
                             static_cast<DWORD>(keys), 0, 0, 0);
        battletest::STaskSystem::Frame(task, 16);
    }
};

// Buttons 0-5 are the enemy slots, 6-11 the party's; empty positions are passed over.
TEST_F(BattleTargetSelectTest, DirectionsMoveOverThePresentPositions) {
    AddFighter(1, 1);
    AddFighter(1, 4);
    CBattleChar* actor = AddFighter(0, 0);
    g_BattleCtrl.SetActor(actor);
    CBattleChar* result = nullptr;
    CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotTargetSelect);
    ASSERT_EQ(StartTargetSelect(Root(), &slot, &result), S_OK);
    CTaskInfo* task = slot;
    auto* w = dynamic_cast<CWork_BattleTargetSelect*>(task->GetWork());
    Frame(task, 0);
    EXPECT_EQ(w->m_Buttons.GetFocus(), -1);
    const struct {
        UINT64 key;
        INT32 focus;
    } steps[] = {
        {kDown, 1},                           // no focus: button 0, empty, so on down to 1
        {kDown, 1},                           // 2 and 0 are empty: back to itself
        {kLeft, 4}, {kRight, 1}, {kRight, 4}, // 7 and 10 are empty
        {kUp, 4},                             // 3 and 5 are empty
        {kLeft, 1},                           // 10 and 7 are empty
    };
    for (const auto& s : steps) {
        Frame(task, s.key);
        EXPECT_EQ(w->m_Buttons.GetFocus(), s.focus) << s.key;
    }
    EXPECT_EQ(result, nullptr);
}

TEST_F(BattleTargetSelectTest, TheSkillFollowsTheTarget) {
    CBattleChar* enemy = AddFighter(1, 0);
    CBattleChar* actor = AddFighter(0, 0);
    g_BattleCtrl.SetActor(actor);
    EXPECT_EQ(GetSkillForTarget(actor, enemy), actor->GetChar()->GetAttackSkill(0));
    EXPECT_EQ(GetSkillForTarget(actor, actor), actor->GetChar()->GetSpecialSkill(0));
    EXPECT_EQ(GetSkillForTarget(actor, nullptr), nullptr);
    CBattleChar* result = nullptr;
    CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotTargetSelect);
    ASSERT_EQ(StartTargetSelect(Root(), &slot, &result), S_OK);
    CTaskInfo* task = slot;
    Frame(task, kRight); // none: button 0, the enemy
    EXPECT_EQ(actor->GetCurrentSkill(), actor->GetChar()->GetAttackSkill(0));
    Frame(task, kRight); // 0's right: 6, the actor itself
    EXPECT_EQ(actor->GetCurrentSkill(), actor->GetChar()->GetSpecialSkill(0));
    Frame(task, kLeft);
    Frame(task, kDecide);
    EXPECT_EQ(result, enemy);
    // Mouse movement takes over from the keys.
    auto* w = dynamic_cast<CWork_BattleTargetSelect*>(task->GetWork());
    g_Input.Update(false, false, 0, false, false);
    g_Input.SetMousePos(5);
    battletest::STaskSystem::Frame(task, 16);
    EXPECT_TRUE(w->m_Buttons.IsMouseMode());
    Frame(task, kDown);
    EXPECT_FALSE(w->m_Buttons.IsMouseMode());
}

} // namespace
