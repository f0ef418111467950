// A whole battle run headless on the demo data: the task controller's frames on the virtual
// clock, the worker's jobs done before and after the tasks, and a parent task that fills the
// battle record on its first frame, starts the battle and waits for its end. A trace of what the
// battle did (its log lines and every change of the fighters' HP, actor and target) makes runs
// comparable.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/textcontrol/FontTable.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattlePhase.h"
#include "game/battlepart/BattleTargetSelect.h"
#include "game/battlepart/BattleTask.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/EnemyAppList.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"
#include "tests/game/battlepart/BattlePadBits.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace battletest {

class CBattleRun {
public:
    static constexpr DWORD kFrameMs = 33;

    CBattleRun() {
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
        EXPECT_EQ(m_Locals.Create(16, &g_LocalVariableNames), S_OK);
        m_SavedLocals = g_ScenarioVariables;
        g_ScenarioVariables = &m_Locals;
        m_Device = std::make_unique<CHeadlessDevice>();
        EXPECT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        LoadGlobalTables(u"DC.arc");
        // The battle's texts lay out with face 0.
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        EXPECT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
        // Every result counts as unlocked already: no popup comes up over the battle.
        std::copy(std::begin(g_GlobalSaveData.unlockedResults),
                  std::end(g_GlobalSaveData.unlockedResults), std::begin(m_SavedResults));
        std::fill(std::begin(g_GlobalSaveData.unlockedResults),
                  std::end(g_GlobalSaveData.unlockedResults), 0xFFFFFFFFu);
        m_Tasks = std::make_unique<STaskSystem>();
        STaskFrameEnv env;
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        m_Tasks->controller.SetFrameEnv(env);
        s_Current = this;
    }
    ~CBattleRun() {
        // A battle cut off at the frame limit goes through its own shutdown, as the program
        // would end it, so that nothing of it stays behind for later tests.
        if (battle != nullptr && IsBattleTaskRunning(battle) != 0) {
            battle->SetMoveProc(BattlePhase_Shutdown, nullptr);
            keys = nullptr;
            stop = nullptr;
            Run(1, frames + 300);
        }
        s_Current = nullptr;
        m_Tasks.reset();
        g_Worker.Stop();
        SetBattleEffectPlayer(nullptr);
        CTestVXOPlay::ReleaseTextureCache();
        CTestVXOPlay::ReleaseAllShared();
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        g_FontTable.RemoveAll();
        std::copy(std::begin(m_SavedResults), std::end(m_SavedResults),
                  std::begin(g_GlobalSaveData.unlockedResults));
        m_Device.reset();
        g_ScenarioVariables = m_SavedLocals;
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        g_Input.Update(false, false, 0, false, false);
    }
    CBattleRun(const CBattleRun&) = delete;
    CBattleRun& operator=(const CBattleRun&) = delete;

    // The demo party (Rein, Mira), each with its attack, against an enemy group of the demo tables.
    void FillFromDemo(const WCHAR* group) {
        for (DWORD slot = 0; slot < 2; ++slot) {
            CCharData* c = nullptr;
            ASSERT_EQ(LoadCharacterByName(false, slot == 0 ? u"Rein" : u"Mira", &c), S_OK);
            ASSERT_NE(c, nullptr) << "the demo tables have no such member";
            // Each member fights with its plain attack.
            CSkillData* attack = nullptr;
            ASSERT_EQ(c->MakeSkillUsable(u"素早く斬りつける", &attack), S_OK);
            ASSERT_EQ(c->SetAttackSkill(attack, 0), S_OK);
            ASSERT_EQ(param.SetChar(0, static_cast<INT32>(slot), slot, c), S_OK);
        }
        ASSERT_EQ(param.SetBattleType(0, 0), S_OK);
        ASSERT_EQ(SetupBattleEnemies(&param, FindAdvEnemyAppList(group)), S_OK);
        ASSERT_EQ(param.SetBackground(-1, u"fb01_01.vgs", nullptr), S_OK);
        param.music = 0;
    }

    // Runs frames until the battle has ended (true) or the frame limit (false).
    bool Run(unsigned seed, int frameLimit) {
        mirabu::CrtSrand(seed);
        if (m_Parent == nullptr) {
            CTaskInfo* parent = CreateTask(SRCLOC, &m_Parent, u"");
            if (parent == nullptr) {
                return false;
            }
            parent->SetMoveProc(ParentProc, nullptr);
            parent->SetDrawProc(IdleTaskProc, nullptr);
            CTaskInfo* root = m_Tasks->controller.GetRootTask();
            root->SetMoveProc(IdleTaskProc, nullptr);
            root->SetDrawProc(IdleTaskProc, nullptr);
            AddTask(root, parent, 0);
        }
        for (; frames < frameLimit && !ended; ++frames) {
            g_Worker.WaitUntilIdle();
            g_Input.Update(false, false, 0, false, false);
            const UINT64 k = keys ? keys(*this) : 0;
            const auto low = static_cast<DWORD>(k);
            const auto high = static_cast<DWORD>(k >> 32);
            g_Input.MergeActions(low, high, low, high, low, high, 0, 0);
            m_Tasks->clock.Advance(kFrameMs);
            g_Input.UpdateIdleTime();
            g_FrameElapsedMs = kFrameMs;
            if (!m_Tasks->controller.Run()) {
                break;
            }
            g_Worker.WaitUntilIdle();
            Trace();
            if (stop && stop(*this)) {
                break;
            }
        }
        return ended;
    }

    // What the player presses this frame.
    std::function<UINT64(CBattleRun&)> keys;
    // Asked after every frame whether the run stops here.
    std::function<bool(CBattleRun&)> stop;
    // Called once the battle has started (the record is filled).
    std::function<void(CBattleRun&)> onStart;
    BattleParam param;
    std::vector<std::string> trace;
    CTaskInfo* battle = nullptr;
    int frames = 0;
    bool ended = false;
    testsupport::CCapturedLog log;

private:
    static CTaskResult ParentProc(CTaskInfo* task) {
        CBattleRun* self = s_Current;
        if (!self->m_Started) {
            self->m_Started = true;
            if (self->param.GetChar(0, 0) == nullptr) {
                self->FillFromDemo(u"Tutorial");
            }
            if (StartBattle(task, &self->battle, &self->param) != S_OK) {
                return CTaskResult::Error;
            }
            if (self->onStart) {
                self->onStart(*self);
            }
            return CTaskResult::Continue;
        }
        // The battle's task clears its reference when it ends.
        if (self->battle == nullptr || IsBattleTaskRunning(self->battle) == 0) {
            self->ended = true;
        }
        return CTaskResult::Continue;
    }

    void Trace() {
        std::string line;
        for (DWORD side = 0; side < 2; ++side) {
            for (DWORD slot = 0; slot < 6; ++slot) {
                const CBattleChar* c = g_BattleCtrl.GetCharQuiet(static_cast<INT32>(side), slot);
                line += c != nullptr && c->IsSetUp() ? std::to_string(c->GetHp()) : "-";
                line += ' ';
            }
        }
        const auto where = [](const CBattleChar* c) {
            return c != nullptr
                       ? std::to_string(c->GetSide()) + ":" + std::to_string(c->GetPosition())
                       : std::string("none");
        };
        line += "actor " + where(g_BattleCtrl.GetActor()) + " target " +
                where(g_BattleCtrl.GetTarget());
        if (trace.empty() || trace.back() != line) {
            trace.push_back(line);
        }
    }

    static inline CBattleRun* s_Current = nullptr;
    WCHAR m_SavedFolder[MAX_PATH] = {};
    CScenarioVariable m_Locals;
    CScenarioVariable* m_SavedLocals = nullptr;
    DWORD m_SavedResults[CGlobalSaveData::kResultWords] = {};
    std::unique_ptr<CHeadlessDevice> m_Device;
    std::unique_ptr<STaskSystem> m_Tasks;
    CTaskInfo* m_Parent = nullptr;
    bool m_Started = false;
};

// The player points at the first enemy and decides whenever a target is asked for.
inline UINT64 FirstEnemyKeys() {
    CTaskInfo* select = GetBattleSlotTask(BattleSlotTargetSelect);
    auto* w =
        select != nullptr ? dynamic_cast<CWork_BattleTargetSelect*>(select->GetWork()) : nullptr;
    if (w == nullptr || select->GetMoveProc() == BattlePhase_End) {
        return 0;
    }
    return w->m_Buttons.GetFocus() < 0 ? kDown : kDecide;
}
inline UINT64 PickFirstEnemy(CBattleRun&) {
    return FirstEnemyKeys();
}

// The log lines of a run, in order, without the thread ids that differ between runs.
inline std::vector<std::u16string> LogTexts(testsupport::CCapturedLog& log) {
    std::vector<std::u16string> out;
    for (const auto& line : log.Lines()) {
        std::u16string text = line.text;
        const auto open = text.find(u"[0x");
        const auto close = open != std::u16string::npos ? text.find(u']', open) : open;
        if (close != std::u16string::npos) {
            text.erase(open, close - open + 1);
        }
        if (const auto id = text.find(u"ThreadID="); id != std::u16string::npos) {
            text.erase(id);
        }
        out.push_back(text);
    }
    return out;
}

} // namespace battletest
