// The battle stage tests: the fighter "Fighter" (waits at half speed, battle script "FtrBtl")
// beside the data-table tests' characters, its motions in "besp/m.vxo", the battle controller
// reset afterwards, and a task controller whose tasks the tests step by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/FrameStep.h"
#include "common/tasksystem/TaskControler.h"
#include "lib/app/InputPlus.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleScriptCommands.h"
#include "game/battlepart/BattleTask.h"
#include "game/datachar/DataChar.h"
#include "tests/common/tasksystem/TaskTestSupport.h"
#include "tests/game/battlepart/BattleTestSupport.h"
#include "tests/game/battlepart/BattleVxoTestSupport.h"

namespace battletest {

// Slot 0 loops "run"; 1 holds; 3 runs, then holds; 4 plays "hit" with "run" as its companion;
// 7 (the cut-in) holds. There is no "DeadVXO".
inline const char* const kFighterScript = R"(WaitVXO:
    play_motion "m.vxo", "run", 1, 0, 0, 0
    stop
CommandWaitVXO:
    play_motion "m.vxo", "hold", 0, 1, 0, 0
    stop
DefenceSkillVXO:
    play_motion "m.vxo", "run", 0, 0, 0, 0, "m.vxo", "hold", 0, 1, 0, 0
    stop
DamageVXO:
    play_motion_pair "m.vxo", "hit", 0, 0, 1, 3, "m.vxo", "run", 0, 0, 0, 0
    stop
CutinVXO:
    play_motion "m.vxo", "hold", 0, 1, 0, 0
    stop
Preload1:
    set_preload_steps 1
    stop
Preload50:
    set_preload_steps 50
    stop
ActiveSkillEffectVXO:
    play_effect "m.vxo", "hit"
    stop
)";

// Holds (or lets go of) the fast-forward input.
inline void HoldFastForward(bool on) {
    const auto low = static_cast<DWORD>(kActionFastForward);
    const auto high = static_cast<DWORD>(kActionFastForward >> 32);
    if (on) {
        g_Input.MergeActions(low, high, 0, 0, 0, 0, 0, 0);
    } else {
        g_Input.Update(false, false, 0, false, false);
    }
    ASSERT_EQ(g_Input.IsActionDown(low, high), on);
}

// A task controller for tasks the tests step by hand, and the battle slots emptied afterwards.
struct STaskSystem {
    STaskSystem() {
        g_MainThreadId = GetCurrentThreadId();
        // The pointer rests on the top edge, away from every button, wherever an earlier test
        // left it.
        g_Input.SetMousePos(MAKELPARAM(400, 0));
        EXPECT_TRUE(controller.Init(&router, &graphics));
        g_pTaskController = &controller;
    }
    ~STaskSystem() {
        controller.ReleaseAll();
        g_pTaskController = nullptr;
        for (DWORD i = 0; i < kBattleSlotCount; ++i) {
            *GetBattleSlotRef(i) = nullptr;
        }
    }
    STaskSystem(const STaskSystem&) = delete;
    STaskSystem& operator=(const STaskSystem&) = delete;

    // One frame of a task's move proc with the frame time.
    static CTaskResult Frame(CTaskInfo* task, DWORD ms) {
        g_FrameElapsedMs = ms;
        TaskProc proc = task->GetMoveProc();
        return proc != nullptr ? proc(task) : CTaskResult::Continue;
    }

    mirabu::VirtualClock clock;
    mirabu::ScopedClock scopedClock{clock};
    GsUIF::CControl router;
    tasktest::FakeGraphics graphics;
    CTaskController controller;
};

class CBattleStageTest : public CBattleTest {
protected:
    void SetUp() override {
        CBattleTest::SetUp();
        chartest::WriteHeroTables([this](const std::string& member, const std::string& source) {
            std::string text = source;
            if (member == "CharDefine.bin") {
                std::string row = chartest::DefineRow(
                    FighterId(), "Fighter", 1, {{3, "H_Grow"}, {7, "H_GrowE"}, {13, "FtrBtl"}});
                const std::string speed = "\t100\t120\t5\t100\t";
                row.replace(row.find(speed), speed.size(), "\t100\t120\t5\t50\t");
                text += row + ExtraDefineRows();
            }
            WriteTable(member, text);
        });
        ReleaseGlobalTables();
        LoadGlobalTables(kDataCharArchive);
        WriteFile("besp/m.vxo", BuildVxo(kMotionText));
        // The shared pictures every effect player loads.
        for (const char* shared : {"besg/丸影.png", "besg/!.png"}) {
            imgsynth::SPngSpec spec;
            spec.width = spec.height = 16;
            spec.colourType = 6;
            WriteFile(shared, imgsynth::MakePng(spec));
        }
        WriteScript("FtrBtl", kFighterScript);
        m_Tasks = std::make_unique<STaskSystem>();
        ASSERT_EQ(m_Work.SetParam(&m_Param), S_OK); // resets the controller
        ASSERT_EQ(g_BattleCtrl.Init(), S_OK);
    }
    void TearDown() override {
        m_Tasks.reset();
        SetBattleEffectPlayer(nullptr);
        ResetBattleState(&m_Work);
        CTestVXOPlay::ReleaseTextureCache();
        CTestVXOPlay::ReleaseAllShared();
        CBattleTest::TearDown();
    }

    // The character id of "Fighter".
    virtual int FighterId() const { return 7; }
    // More characters of the test's own.
    virtual std::string ExtraDefineRows() const { return {}; }

    // "Fighter" (or "Hero") set up by the controller on that side and slot.
    CBattleChar* AddFighter(DWORD side, DWORD slot, const WCHAR* name = u"Fighter") {
        CCharData* c = nullptr;
        EXPECT_EQ(LoadCharacterByName(side == 1, name, &c), S_OK);
        EXPECT_EQ(m_Param.SetChar(side, static_cast<INT32>(slot), slot, c), S_OK);
        EXPECT_EQ(g_BattleCtrl.SetupChar(&m_Work, side, slot, c, 0), S_OK);
        CBattleChar* fighter = g_BattleCtrl.GetChar(side, slot);
        for (INT32 n = 0; fighter != nullptr && n < BattleMotionSlotCount; ++n) {
            MarkReady(fighter->GetSlot(n));
        }
        return fighter;
    }

    static CTaskResult Frame(CTaskInfo* task, DWORD ms) { return STaskSystem::Frame(task, ms); }
    CTaskInfo* Root() { return m_Tasks->controller.GetRootTask(); }

    std::unique_ptr<STaskSystem> m_Tasks;
    BattleParam m_Param;
    CWork_Battle m_Work;
};

} // namespace battletest
