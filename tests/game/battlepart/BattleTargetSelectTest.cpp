#include "game/battlepart/BattleTargetSelect.h"

#include <gtest/gtest.h>

#include "game/battlepart/BattleDisplays.h"
#include "tests/game/battlepart/BattlePadBits.h"
#include "tests/game/battlepart/BattleSoundSupport.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"

namespace {

using battletest::kDecide;
using battletest::kDown;
using battletest::kLeft;
using battletest::kRight;
using battletest::kUp;

class BattleTargetSelectTest : public battletest::CBattleStageTest {
protected:
    void TearDown() override {
        g_Input.Update(false, false, 0, false, false);
        g_BattleCtrl.SetActor(nullptr);
        battletest::CBattleStageTest::TearDown();
    }
    // The selection started under the root, writing its decision to result; its work.
    CWork_BattleTargetSelect* StartSelect(CBattleChar** result) {
        CTaskInfo*& slot = *GetBattleSlotRef(BattleSlotTargetSelect);
        EXPECT_EQ(StartTargetSelect(Root(), &slot, result), S_OK);
        m_Select = slot;
        return slot != nullptr ? dynamic_cast<CWork_BattleTargetSelect*>(slot->GetWork()) : nullptr;
    }
    // One frame of the selection with the keys pressed; the mouse rests.
    void Frame(CTaskInfo* task, UINT64 keys) {
        StopStaticSe(STATIC_SE_ALL);
        m_Tasks->clock.Advance(16);
        g_Input.Update(false, false, 0, false, false);
        g_Input.UpdateIdleTime();
        g_Input.MergeActions(static_cast<DWORD>(keys), 0, static_cast<DWORD>(keys), 0,
                             static_cast<DWORD>(keys), 0, 0, 0);
        battletest::STaskSystem::Frame(task, 16);
    }

    CTaskInfo* m_Select = nullptr;
};

// Buttons 0-5 are the enemy slots, 6-11 the party's; empty positions are passed over.
TEST_F(BattleTargetSelectTest, DirectionsMoveOverThePresentPositions) {
    AddFighter(1, 1);
    AddFighter(1, 4);
    CBattleChar* actor = AddFighter(0, 0);
    g_BattleCtrl.SetActor(actor);
    CBattleChar* result = nullptr;
    CWork_BattleTargetSelect* w = StartSelect(&result);
    ASSERT_NE(w, nullptr);
    CTaskInfo* task = m_Select;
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
    CWork_BattleTargetSelect* w = StartSelect(&result);
    ASSERT_NE(w, nullptr);
    CTaskInfo* task = m_Select;
    Frame(task, kRight); // none: button 0, the enemy
    EXPECT_EQ(actor->GetCurrentSkill(), actor->GetChar()->GetAttackSkill(0));
    Frame(task, kRight); // 0's right: 6, the actor itself
    EXPECT_EQ(actor->GetCurrentSkill(), actor->GetChar()->GetSpecialSkill(0));
    Frame(task, kLeft);
    Frame(task, kDecide);
    EXPECT_EQ(result, enemy);
    // Mouse movement takes over from the keys.
    g_Input.Update(false, false, 0, false, false);
    g_Input.SetMousePos(5);
    battletest::STaskSystem::Frame(task, 16);
    EXPECT_TRUE(w->m_Buttons.IsMouseMode());
    Frame(task, kDown);
    EXPECT_FALSE(w->m_Buttons.IsMouseMode());
}

// The sounds of the selection: a move or a newly hovered position sounds once; deciding on a
// target whose skill has no uses left is refused and the selection goes on.
TEST_F(BattleTargetSelectTest, MovesSoundOnceAndASkillWithoutUsesIsRefused) {
    battletest::CStaticSounds sounds;
    ASSERT_TRUE(sounds.IsReady());
    CBattleChar* enemy = AddFighter(1, 0);
    CBattleChar* actor = AddFighter(0, 0);
    SSkillData record{};
    record.kind = SkillKindAttack;
    CSkillData attack;
    ASSERT_EQ(attack.SetRecord(&record), S_OK);
    ASSERT_EQ(actor->GetChar()->SetAttackSkill(&attack, 0), S_OK);
    g_BattleCtrl.SetActor(actor);
    CBattleChar* result = nullptr;
    CWork_BattleTargetSelect* w = StartSelect(&result);
    ASSERT_NE(w, nullptr);
    CTaskInfo* task = m_Select;
    const SBattleSprite* rect = w->m_Buttons.GetButton(0).GetCurrentRecord();
    ASSERT_NE(rect, nullptr);
    // The mouse frames keep the pointer's idle time at 0: the selection follows the mouse.
    const auto mouseFrame = [&] {
        StopStaticSe(STATIC_SE_ALL);
        g_Input.Update(false, false, 0, false, false);
        g_Input.SetMousePos(MAKELPARAM(rect->x + rect->width / 2, rect->y + rect->height / 2));
        battletest::STaskSystem::Frame(task, 16);
    };
    const struct {
        const char* what;
        bool mouse;
        UINT64 keys;
        DWORD sounds;
    } frames[] = {
        {"the mouse comes onto the enemy", true, 0, 1u << 0},
        {"and stays there", true, 0, 0},
        {"deciding without uses is refused", false, kDecide, 1u << 1 | 1u << 5},
        {"nothing pressed", false, 0, 0},
        {"down comes back to the only enemy", false, kDown, 1u << 0},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        if (f.mouse) {
            mouseFrame();
        } else {
            Frame(task, f.keys);
        }
        EXPECT_EQ(battletest::CStaticSounds::Playing(), f.sounds);
        EXPECT_EQ(w->m_Buttons.GetFocus(), 0);
        EXPECT_NE(task->GetMoveProc(), BattlePhase_End);
    }
    // With uses the same decision is taken.
    attack.SetUsesLeft(1);
    Frame(task, kDecide);
    EXPECT_EQ(battletest::CStaticSounds::Playing(), 1u << 1);
    EXPECT_EQ(task->GetMoveProc(), BattlePhase_End);
    EXPECT_EQ(result, enemy);
}

} // namespace
