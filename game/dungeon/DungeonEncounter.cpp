// Encounters: the step count, the battle's set-up, the cut-ins around the battle and the
// bookkeeping afterwards.
#include "game/dungeon/DungeonEncounter.h"

#include "common/ErrorReport.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/Utility.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleTask.h"
#include "game/datachar/EnemyAppList.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/dungeon/DungeonTalk.h"
#include "game/dungeon/DungeonTask.h"
#include "game/dungeon/DungeonVariables.h"
#include "game/dungeon/DungeonWork.h"
#include "game/dungeon/opencombat/OpenCombat.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace {

// Counts steps towards the next encounter, prepares the battle and leads the dungeon task through
// it and back to walking. CountStep calls StartEncounter when the count is met; from there each
// phase waits for its cut-in, fade or battle and then sets the next one as the task's move
// procedure. The phases share the work's battle parameters and its task slots, so the parameters
// must stay intact from StartEncounter until BattleReturn releases the enemies. The scene is
// released before the battle starts and restored after it, with drawing idle in between.
constexpr WCHAR kRandomGroups[] = u"EAppRndData001.bin";
constexpr WCHAR kBattleScript[] = u"BtlCom";
constexpr WCHAR kBattleScene[] = u"fb01_01";
constexpr DWORD kEncounterSe = 32;
constexpr DWORD kBattleFadeMs = 1;
constexpr DWORD kFadeAbove = 101;
constexpr INT32 kBattleMusic = 13;
constexpr INT32 kBattleMusicZone6 = 14;
constexpr DWORD kMusicZone = 6;

// While null, the StartBattle phase falls back to StartBattle.
DungeonBattleStarter s_BattleStarter = nullptr;

// The cut-in towards the battle, after the encounter's sound.
HRESULT StartBattleCutin(CTWork_Dungeon* work) {
    // The phase changes only once the cut-in task has started. On failure the task keeps its
    // current phase, and the caller has to act on the result.
    PlayStaticSe(kEncounterSe);
    const HRESULT hr = StartOpenCombat(work->m_pOwnTask, &work->m_pCutinTask, true);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    work->m_pOwnTask->SetMoveProc(DungeonPhase_BattleCutin, nullptr);
    return S_OK;
}

// Does nothing on an empty slot and leaves a stopped one null, so phases that run for several
// frames can call it each time.
void StopSlot(CTaskInfo** slot) {
    if (*slot != nullptr) {
        StopTaskAndClearSlot(*slot);
        *slot = nullptr;
    }
}

} // namespace

// Passing the returned value back in later restores the earlier starter.
DungeonBattleStarter SetDungeonBattleStarter(DungeonBattleStarter starter) {
    const DungeonBattleStarter previous = s_BattleStarter;
    s_BattleStarter = starter;
    return previous;
}

HRESULT CTWork_Dungeon::LoadEncounterTables(const WCHAR* enemyTable) {
    const HRESULT hr = LoadEnemyAppearLists(nullptr, enemyTable, kRandomGroups);
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : %s", enemyTable) : hr;
}

// Runs for a cell check by way of the mover's callback. The gather slots revive here too, ahead of
// the encounter count, so they go on reviving while encounters are still switched off.
HRESULT CTWork_Dungeon::CountStep(bool* started, bool mayEncounter) {
    *started = false;
    if (m_pLive == nullptr || m_pFloor == nullptr) {
        return S_OK;
    }
    if (GetDungeonVariable(u"nDungeonMaterialTutorial") == 0) {
        for (SDungeonGatherSlot& slot : m_pFloor->gatherSlots) {
            // A counter already at 0 revives the slot rather than wrapping around.
            if (slot.exhausted != 0 && (slot.revivalCounter == 0 || --slot.revivalCounter == 0)) {
                slot.exhausted = 0;
            }
        }
    }
    // Until this variable is set, steps don't count towards an encounter at all.
    if (GetDungeonVariable(u"nDungeonFirstRealBattle") == 0) {
        return S_OK;
    }
    SDungeonState& state = m_pLive->state;
    ++state.stepCounter;
    // A count that was passed (a count of 0, or a counter kept by an encounter that could not
    // start) is met at the next step rather than after the counter wraps.
    if (INT64(state.stepCounter) < INT64(state.nextEncounterCount)) {
        return S_OK;
    }
    if (mayEncounter) {
        *started = true;
        CloseDungeonTalk(m_pTalkTask);
        const HRESULT hr = StartEncounter(m_EncounterZone);
        // S_FALSE means there was no enemy group, and the count is drawn anew below. Other results
        // return with the counter as it is; after a battle, AfterBattle resets it.
        if (hr != S_FALSE) {
            return hr;
        }
        LogPrintf(SRCLOC, LogLevelInfo, u"no enemy group for zone %u", m_EncounterZone);
    }
    // Also reached when the cell allows no encounter: the one that was due is dropped, not saved
    // for the next cell.
    state.stepCounter = 0;
    state.nextEncounterCount = m_NextBattle.Choice(state.encounterTable);
    return S_OK;
}

// Returns S_FALSE before changing anything if the zone has no enemy group. Otherwise it fills the
// battle parameters and picks the phase that follows: the staged scene, the cut-in, or straight to
// the aftermath if there is nothing to fight.
HRESULT CTWork_Dungeon::StartEncounter(DWORD zone) {
    const SEnemyAppList* group = SelectEnemyGroup(1, INT32(zone), 0);
    if (group == nullptr) {
        return S_FALSE;
    }
    m_BattleParam.Reset();
    // A skipped battle reaches the AfterBattle phase without starting a task, so the pointer of an
    // earlier battle must not remain here.
    m_pBattleTask = nullptr;
    const DWORD mode = m_pLive != nullptr ? m_pLive->state.starMode : 0;
    m_EnemyClass = m_ModeChoice.ChoiceEnemy(mode);
    HRESULT hr = m_BattleParam.SetBattleType(INT32(m_EnemyClass), -1);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Classes 1 and 2 get a staged scene before the battle, which the EncounterScene phase plays
    // to its end.
    if (m_EnemyClass == 1 || m_EnemyClass == 2) {
        StartStagedScene(INT32(m_EnemyClass), true);
    }
    m_BattleParam.callerId = GetDungeonVariable(u"nNotTrialStarOnly") != 0 ? INT32(mode) : 1;
    const DWORD table = m_pLive != nullptr ? m_pLive->state.encounterTable : 0;
    m_BattleParam.resultsOption = m_TableChoice.ChoiceGetStar(table, m_EnemyClass) ? 1 : 0;
    for (DWORD slot = 0; slot < kDungeonPartySlots; ++slot) {
        if (CCharData* member = g_StdPartyInfo.GetMember(slot); member != nullptr) {
            m_BattleParam.SetChar(0, member->GetPosition(), slot, member);
        }
    }
    m_BattleParam.party = &g_StdPartyInfo;
    hr = SetupBattleEnemies(&m_BattleParam, group);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // A success code other than S_OK skips the fight. Counting it as a victory sends the
    // AfterBattle phase down its normal way back to walking, with the usual bookkeeping.
    if (hr != S_OK) {
        LogPrintf(SRCLOC, LogLevelWarning,
                  u" BattleStart : パーティが存在しません name = %s 戦闘をスルーします。",
                  group->name);
        m_BattleParam.result = BattleResultVictory;
        m_pOwnTask->SetMoveProc(DungeonPhase_AfterBattle, nullptr);
        return S_OK;
    }
    WCHAR scene[BattleParam::kSceneNameChars];
    mirabu::FormatW(scene, std::size(scene), u"%s.vgs", kBattleScene);
    // Each setter runs only if the one before it succeeded, so the single check below reports the
    // first failure.
    hr = m_BattleParam.SetScriptName(kBattleScript);
    if (SUCCEEDED(hr)) {
        hr = m_BattleParam.SetSubType(0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_BattleParam.SetBackground(-1, scene, nullptr);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_BattleParam.background.flags |= 1u;
    m_BattleParam.keepMusic = 0;
    m_BattleParam.music = zone == kMusicZone ? kBattleMusicZone6 : kBattleMusic;
    // The parent hears of the battle before the cut-in starts, and a negative answer from it ends
    // the encounter with an error.
    SendDungeonChildResult(m_pOwnTask, DungeonResultBattleStarts, 0, &hr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Class 0 has no staged scene to wait for and goes to the cut-in at once.
    if (m_EnemyClass == 0) {
        return StartBattleCutin(this);
    }
    m_pOwnTask->SetMoveProc(DungeonPhase_EncounterScene, nullptr);
    return S_OK;
}

// Uses m_EnemyClass and the star mode as the encounter left them, so it has to run before another
// encounter is prepared. The party is recorded even without live data.
void CTWork_Dungeon::AfterBattle() {
    RecordDungeonParty();
    if (m_pLive == nullptr) {
        return;
    }
    SDungeonState& state = m_pLive->state;
    const DWORD mode = state.starMode;
    if ((mode == DungeonStarModeA || mode == DungeonStarModeB) &&
        m_TableChoice.ChoiceUseStar(state.encounterTable, m_EnemyClass)) {
        // The modes serve as an index: mode 1 is counter and gauge 0, mode 2 is counter and gauge
        // 1.
        CDungeonStarCounter& counter = m_Stars[mode - 1];
        counter.Take(1);
        m_MoveInterface.SetStarGauges(m_Stars[0].Get(), m_Stars[1].Get());
        ShowStars();
        // Spending the last star ends the star mode. It is held in the live state and in the work,
        // and both are cleared together.
        if (counter.Get() == 0) {
            m_MoveInterface.SetGaugeBlink(INT32(mode) - 1, 0);
            m_MazeView.SetLightMode(0);
            state.starMode = DungeonStarModeNone;
            m_StarMode = DungeonStarModeNone;
        }
    }
    state.stepCounter = 0;
    ++state.tableChangeCounter;
    // The table switches between 0 and 1, and the switch to 1 also starts a staged scene.
    if (m_TableChange.CheckChange(state.encounterTable, INT32(state.tableChangeCounter))) {
        if (state.encounterTable == 0) {
            state.encounterTable = 1;
            StartStagedScene(0, false);
        } else {
            state.encounterTable = 0;
        }
    }
    // Drawn after the switch, so that the next count comes from the table now in force.
    state.nextEncounterCount = m_NextBattle.Choice(state.encounterTable);
    PlayDungeonBgm();
}

// ---- phases ----

CTaskResult DungeonPhase_EncounterScene(CTaskInfo* task) {
    return WithDungeonWork(task, [](CTWork_Dungeon* work) {
        work->StepStagedScene();
        // The scene must be idle before the cut-in starts; BattleCutin stops what is left of it.
        if (work->m_Staged.state != StagedIdle) {
            return CTaskResult::Continue;
        }
        return FAILED(StartBattleCutin(work)) ? CTaskResult::Error : CTaskResult::Continue;
    });
}

CTaskResult DungeonPhase_BattleCutin(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        if (IsOpenCombatActive(work->m_pCutinTask)) {
            return CTaskResult::Continue;
        }
        if (work->m_pVxo != nullptr) {
            work->StopStagedScene();
        }
        // Drawing goes idle here because the scene is released in the next phase.
        task->SetDrawProc(IdleTaskProc, nullptr);
        StopSlot(&work->m_pFadeTask);
        const HRESULT hr = StartFade(&work->m_pFadeTask, task, kBattleFadeMs, 0, 0, 0,
                                     task->MvPrio(), task->DrPrio() + kFadeAbove);
        // A fade that fails to start is logged and the battle still goes ahead.
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        task->SetMoveProc(DungeonPhase_BattleFade, nullptr);
        return CTaskResult::Continue;
    });
}

CTaskResult DungeonPhase_BattleFade(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        // The cut-in is removed only after the previous phase has tried to start the fade.
        StopSlot(&work->m_pCutinTask);
        if (work->m_pFadeTask != nullptr && IsFadeRunning(work->m_pFadeTask)) {
            return CTaskResult::Continue;
        }
        StopSlot(&work->m_pFadeTask);
        work->ReleaseScene();
        task->SetMoveProc(DungeonPhase_StartBattle, nullptr);
        return CTaskResult::Continue;
    });
}

CTaskResult DungeonPhase_StartBattle(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        StopSlot(&work->m_pFadeTask);
        const HRESULT hr = s_BattleStarter != nullptr
                               ? s_BattleStarter(task, &work->m_pBattleTask, &work->m_BattleParam)
                               : StartBattle(task, &work->m_pBattleTask, &work->m_BattleParam);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return CTaskResult::Error;
        }
        task->SetMoveProc(DungeonPhase_AfterBattle, nullptr);
        return CTaskResult::Continue;
    });
}

CTaskResult DungeonPhase_AfterBattle(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        if (IsBattleTaskRunning(work->m_pBattleTask) != 0) {
            return CTaskResult::Continue;
        }
        SendDungeonResultOrExit(task, DungeonResultBattleEnded, 0);
        work->AfterBattle();
        // The bookkeeping above has already run, whatever the result. A defeat leaves the dungeon
        // without restoring the scene; other results play the cut-in back.
        switch (work->m_BattleParam.result) {
            case BattleResultVictory:
            case BattleResultEscaped:
                SetDungeonVariable(u"nDungeonExitResult", 0);
                break;
            case BattleResultDefeat:
                SetDungeonVariable(u"nDungeonExitResult", 2);
                work->Leave();
                return CTaskResult::Continue;
            default:
                break;
        }
        const HRESULT hr = StartOpenCombat(task, &work->m_pCutinTask, false);
        if (FAILED(hr)) {
            SetExitErrorHr(SRCLOC, hr);
            return CTaskResult::Error;
        }
        work->RestoreScene();
        if (GetDungeonVariable(u"nDungeonFirstRealBattle") != 0) {
            work->m_MoveInterface.SetBattleDisplay(true);
        }
        work->RefreshStars();
        work->m_MoveInterface.SetParty(g_DungeonParty);
        task->SetMoveProc(DungeonPhase_BattleReturn, nullptr);
        // Drawing resumes only after RestoreScene has brought back what the phases released.
        task->SetDrawProc(DungeonDrawProc, nullptr);
        return CTaskResult::Continue;
    });
}

CTaskResult DungeonPhase_BattleReturn(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        if (IsOpenCombatActive(work->m_pCutinTask)) {
            return CTaskResult::Continue;
        }
        StopSlot(&work->m_pCutinTask);
        // The enemies set up for the battle stay until the returning cut-in has finished.
        ReleaseBattleEnemies(&work->m_BattleParam);
        task->SetMoveProc(DungeonTaskProc, nullptr);
        return CTaskResult::Continue;
    });
}
