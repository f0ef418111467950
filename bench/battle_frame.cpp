// One battle frame in steady state on the software device: the demo battle started from its data
// (the party of two against the forest group, the background with its repeat and bloom, the
// fighters' motions and the effect players) waiting in the target selection with the cursor on
// an enemy, so that the whole HUD is up: cockpit, character parameters, information window,
// planes and buttons. Every frame runs the task controller's move and draw procs as the program
// does. Target: a frame within the 16 ms budget.
// Needs the demo data of the build (Data/DC.arc, the battle's archives).
//
// Measured (Release, taskset -c 1, three runs of 3 s while tests ran on the other cores; five
// fighters, no skill effect playing in this wait): 8.9-12.3 ms per frame, within the budget.
#include <benchmark/benchmark.h>

#include "bench/FrameBench.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleTargetSelect.h"
#include "game/battlepart/BattleTask.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/EnemyAppList.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "platform/base/Random.h"

namespace {

constexpr UINT64 kDown = 0x10;

class CBattleFrame : public CFrameBench {
public:
    CBattleFrame() : CFrameBench(u"BattleFrameBench") {
        failed = "the battle could not be started";
        ok = Build();
    }
    ~CBattleFrame() {
        StopTasks();
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        g_ScenarioVariables = nullptr;
    }

    void Frame(UINT64 pressed = 0) { RunFrame(pressed); }

    // The fighters set up on both sides.
    int Fighters() {
        int n = 0;
        for (INT32 side = 0; side < 2; ++side) {
            for (DWORD slot = 0; slot < 6; ++slot) {
                const CBattleChar* c = g_BattleCtrl.GetCharQuiet(side, slot);
                n += c != nullptr && c->IsSetUp() ? 1 : 0;
            }
        }
        return n;
    }

private:
    bool Build() {
        if (!StartGlobals(false) || FAILED(m_locals.Create(16, &g_LocalVariableNames))) {
            return false;
        }
        g_ScenarioVariables = &m_locals;
        LoadGlobalTables(u"DC.arc");
        if (!StartTasks(false)) {
            return false;
        }
        // Every result counts as unlocked: no popup comes up over the battle.
        for (DWORD& word : g_GlobalSaveData.unlockedResults) {
            word = 0xFFFFFFFFu;
        }
        CTaskInfo* root = m_controller.GetRootTask();
        root->SetDrawProc(IdleTaskProc, nullptr);
        if (!FillRecord()) {
            failed = "the demo party, its attack or the enemies could not be loaded (data built?)";
            return false;
        }
        mirabu::CrtSrand(7);
        if (FAILED(StartBattle(root, &m_battle, &m_param))) {
            return false;
        }
        // The start-up, the first actor and the cursor moved onto an enemy; then the pictures,
        // glyphs and motions settle.
        for (int i = 0; i < 3000 && Focus() < 0; ++i) {
            Frame(TargetSelect() != nullptr ? kDown : 0);
        }
        if (Focus() < 0) {
            failed = "the battle never asked for a target";
            return false;
        }
        for (int i = 0; i < 120; ++i) {
            Frame();
        }
        if (IsBattleTaskRunning(m_battle) == 0 || Focus() < 0) {
            failed = "the battle did not stay in the target selection";
            return false;
        }
        return true;
    }

    // Each member fights with its plain attack; a member without a usable skill would end the
    // battle as lost at once, so a skill the tables do not name fails the set-up.
    bool FillRecord() {
        const WCHAR* const names[2] = {u"Rein", u"Mira"};
        for (DWORD slot = 0; slot < 2; ++slot) {
            CCharData* c = nullptr;
            CSkillData* attack = nullptr;
            if (FAILED(LoadCharacterByName(false, names[slot], &c)) ||
                c->MakeSkillUsable(u"素早く斬りつける", &attack) != S_OK ||
                FAILED(c->SetAttackSkill(attack, 0)) ||
                FAILED(m_param.SetChar(0, static_cast<INT32>(slot), slot, c))) {
                return false;
            }
        }
        const SEnemyAppList* group = FindAdvEnemyAppList(u"Forest");
        return group != nullptr && SUCCEEDED(m_param.SetBattleType(0, 0)) &&
               SUCCEEDED(SetupBattleEnemies(&m_param, group)) &&
               SUCCEEDED(m_param.SetBackground(-1, u"fb01_01.vgs", nullptr));
    }

    static CWork_BattleTargetSelect* TargetSelect() {
        CTaskInfo* select = GetBattleSlotTask(BattleSlotTargetSelect);
        return select != nullptr ? dynamic_cast<CWork_BattleTargetSelect*>(select->GetWork())
                                 : nullptr;
    }
    static INT32 Focus() {
        CWork_BattleTargetSelect* w = TargetSelect();
        return w != nullptr ? w->m_Buttons.GetFocus() : -1;
    }

    CScenarioVariable m_locals;
    BattleParam m_param;
    CTaskInfo* m_battle = nullptr;
};

void BM_BattleFrame(benchmark::State& state) {
    TimeScreenFrames<CBattleFrame>(state, "battle", [&](CBattleFrame& frame) {
        state.counters["fighters"] = frame.Fighters();
    });
}

} // namespace

BENCHMARK(BM_BattleFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
