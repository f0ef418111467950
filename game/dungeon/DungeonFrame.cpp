// The dungeon's frame: the texture wait after a load, walking with its cell events, the game
// menu over the dungeon, the big map, the first-visit talk and the progress results.
#include <cstdlib>
#include <set>
#include <string>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioThread.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/dungeon/DungeonTalk.h"
#include "game/dungeon/DungeonTask.h"
#include "game/dungeon/DungeonVariables.h"
#include "game/dungeon/DungeonWork.h"
#include "game/dungeon/MaskFade.h"
#include "game/gameresults/GameResultsPresents.h"
#include "lib/app/Logger.h"
#include "lib/dx/PadVibration.h"
#include "platform/base/Random.h"

namespace {

// Runs the dungeon task frame by frame. Step waits for the maze textures and then hands each frame
// to UpdateMovement, which feeds input to the mover, copies its state back into the work and acts
// on its results: sounds, entered cells, floor jumps and menu requests. Those results may replace
// the task's move procedure, which is how the game menu, the big map and scripts take over from
// walking, and the procedures below set DungeonTaskProc to give control back. Position is held in
// both the mover and the work, so code that changes one must bring the other into line.
constexpr DWORD kLoadFadeMs = 1000;
constexpr DWORD kFadeAbove = 101;
constexpr WORD kGameMenuItemId = 2000;
constexpr DWORD kGameMenuFlags = 0x103;
constexpr DWORD kGameMenuContext = 2;
constexpr INT32 kTalkChancePercent = 10;
constexpr DWORD kTalkMovePriority = 10002;
constexpr DWORD kTalkDrawAbove = 2;
constexpr INT32 kBigMapCells = 64;
constexpr INT32 kSmallMapCells = 13;
constexpr DWORD kJumpCoverPattern = 5;
constexpr DWORD kJumpUncoverPattern = 6;

// A task without its work gives Error; the body can rely on a work that isn't null.
template <class F> CTaskResult WithWork(CTaskInfo* task, F&& body) {
    CTWork_Dungeon* work = DungeonWorkOf(task);
    return work == nullptr ? CTaskResult::Error : body(work);
}

void PlayDungeonSystemSound() {
    PlayStaticSe(1);
}

// While null, the game's own menu is opened.
DungeonGameMenuOpener s_MenuOpener = nullptr;

HRESULT OpenGameMenuOverDungeon(CTaskInfo* task, GameMenuOpenParam* param) {
    return s_MenuOpener != nullptr ? s_MenuOpener(task, param) : OpenGameMenu(nullptr, task, param);
}

} // namespace

// Returns the opener set before, so that a caller can put it back.
DungeonGameMenuOpener SetDungeonGameMenuOpener(DungeonGameMenuOpener opener) {
    const DungeonGameMenuOpener previous = s_MenuOpener;
    s_MenuOpener = opener;
    return previous;
}

// The message carries the address of a local, so the parent must read it during the call and not
// keep it. A negative answer becomes E_FAIL, zero and above S_OK; hr may be null if the caller
// needs only the answer.
INT32 SendDungeonChildResult(CTaskInfo* task, DWORD code, DWORD value, HRESULT* hr) {
    TaskChildResult result{task, code, value};
    const INT32 answer =
        task->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&result));
    if (hr != nullptr) {
        *hr = answer < 0 ? E_FAIL : S_OK;
    }
    return answer;
}

// For results where the dungeon can't go on without its parent: a negative answer is recorded as
// the exit error.
void SendDungeonResultOrExit(CTaskInfo* task, DWORD code, DWORD value) {
    HRESULT hr = S_OK;
    SendDungeonChildResult(task, code, value, &hr);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
    }
}

// ---- variables ----

namespace {

// Names already reported as missing, so that a variable read each frame doesn't fill the log.
std::set<std::u16string>& MissingVariables() {
    static std::set<std::u16string> names;
    return names;
}

INT32* FindDungeonVariable(const WCHAR* name) {
    INT32* variable = GetScenarioVariablePtr(name);
    // insert gives true only for a name that is new to the set, so each missing name is logged
    // once until the set is cleared.
    if (variable == nullptr && MissingVariables().insert(name).second) {
        LogPrintf(SRCLOC, LogLevelError, u"scenario data : no variable %s", name);
    }
    return variable;
}

} // namespace

// A missing variable reads as 0, the same as a flag that isn't set. Callers that need to tell the
// two apart can't do it through this function.
INT32 GetDungeonVariable(const WCHAR* name) {
    const INT32* variable = FindDungeonVariable(name);
    return variable != nullptr ? *variable : 0;
}

// Writing to a missing variable has no effect beyond the one log entry.
void SetDungeonVariable(const WCHAR* name, INT32 value) {
    if (INT32* variable = FindDungeonVariable(name); variable != nullptr) {
        *variable = value;
    }
}

// After this, a name that is still missing is logged once more.
void ResetMissingDungeonVariables() {
    MissingVariables().clear();
}

// ---- results ----

DWORD CTWork_Dungeon::RaiseResultCounter(DWORD id) {
    const INT32 index = PresentsCounterIndex(id);
    // An id without a counter returns 0, a value that a counter raised here never gives: the first
    // raise returns 1.
    if (index < 0) {
        return 0;
    }
    DWORD& counter = g_GlobalSaveData.resultCounters[index];
    // Stops at the highest value instead of wrapping to 0, which would look like a result never
    // reached.
    if (counter != 0xFFFFFFFFu) {
        ++counter;
    }
    return counter;
}

// ---- movement ----

void CTWork_Dungeon::PlaceMover() {
    SDungeonMoveState& s = m_Mover.State();
    s.x = s.targetX = m_X;
    s.y = s.targetY = m_Y;
    s.direction = m_Direction;
    s.moveState = DungeonMoveIdle;
    s.stepTimer = 0;
    s.running = false;
    s.runCount = 0;
    s.bumpTimer = 0;
}

// Redraws the map and the maze from the work's position, so m_X, m_Y and m_Direction must be
// current before the call.
void CTWork_Dungeon::RefreshViews() {
    if (m_BigMapShown != 0) {
        // The big map is centred on the floor, not on the party; a floor 40 cells wide is centred
        // on column 20. The marker below still gets the party's own cell.
        m_MapChip.Refresh(m_Maze.GetWidth() / 2, m_Maze.GetHeight() / 2, m_Direction, &m_Maze);
    } else {
        m_MapChip.Refresh(m_X, m_Y, m_Direction, &m_Maze);
    }
    m_MapChip.SetPartyMarker(m_Direction, &m_Maze, m_BigMapShown != 0, m_X, m_Y);
    m_MapChip.SetPartyMarkerRotation(m_MapMarkerRotation);
    SMazeViewContext context;
    context.starMode = m_pLive != nullptr ? m_pLive->state.starMode : 0;
    context.gatherSlots = m_pFloor != nullptr ? m_pFloor->gatherSlots : nullptr;
    m_MazeView.Rebuild(m_X, m_Y, m_Direction, m_Maze, false, context);
}

HRESULT CTWork_Dungeon::TurnTo(INT32 direction) {
    return m_Mover.TurnTo(direction);
}

// If the mover refuses the change, its error is returned and no fade starts.
HRESULT CTWork_Dungeon::ChangeFloor(INT32 upDown) {
    const HRESULT hr = m_Mover.ChangeFloor(upDown);
    return FAILED(hr) ? hr : StartJumpFade(false);
}

// The jump's two fades share one slot, so the earlier one is stopped before its pointer is
// overwritten. Covering passes 0 after the pattern, uncovering passes 1.
HRESULT CTWork_Dungeon::StartJumpFade(bool uncover) {
    if (m_pMaskFadeTask != nullptr) {
        StopTaskAndClearSlot(m_pMaskFadeTask);
        m_pMaskFadeTask = nullptr;
    }
    const HRESULT hr =
        StartMaskFade(&m_pMaskFadeTask, m_pOwnTask, kDungeonJumpFadeMs, 0,
                      uncover ? kJumpUncoverPattern : kJumpCoverPattern, uncover ? 1 : 0,
                      m_pOwnTask->MvPrio(), m_pOwnTask->DrPrio() + kFadeAbove);
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : S_OK;
}

// Asks the mover what the cell holds and carries out the answer. With checkOnly it returns before
// events run or *mayEncounter changes, though the zone is updated even then.
bool CTWork_Dungeon::CheckCell(INT32 x, INT32 y, bool* mayEncounter, bool checkOnly) {
    // Must be set before the mover's check, since that can call CountStep, which starts an
    // encounter from this zone.
    m_EncounterZone = DWORD(m_MapLayers[3].GetEnemyFieldIndex(x, y));
    BYTE exhausted[kDungeonGatherSlots] = {};
    if (m_pFloor != nullptr) {
        for (DWORD n = 0; n < kDungeonGatherSlots; ++n) {
            exhausted[n] = m_pFloor->gatherSlots[n].exhausted != 0 ? 1 : 0;
        }
    }
    SDungeonCellContext context;
    context.starModeActive = m_pLive != nullptr && m_pLive->state.starMode != 0;
    // Points to the local array, so the context is good for this call only.
    context.gatherExhausted = exhausted;
    context.gatherSlots = INT32(kDungeonGatherSlots);
    SDungeonCellCheck check;
    const bool answer = m_Mover.CheckCell(
        m_Maze, x, y, *mayEncounter, checkOnly, context,
        [this](bool may, bool* started) { return CountStep(started, may); }, &check);
    // Past this point scripts, gathering, warps and sound volumes take effect, which a mere check
    // must not cause.
    if (checkOnly) {
        return answer;
    }
    *mayEncounter = check.mayEncounter;
    const SDungeonCellEvent& event = check.event;
    WCHAR label[kFormatStringChars];
    switch (event.kind) {
        case DungeonCellLadderUp:
        case DungeonCellLadderDown: {
            const bool up = event.kind == DungeonCellLadderUp;
            // The ladder's variables are written before the script starts, so that it can read
            // them from its first line.
            SetDungeonVariable(u"nDungeonLadderIndex", event.ladderIndex);
            SetDungeonVariable(u"nDungeonLadderUpDown", up ? 1 : 0);
            if (!up) {
                // The last floor has no next floor to compare with: its ladder is the end.
                const SFloorDataTable* next =
                    m_pLive != nullptr ? m_FloorData.GetRecord(DWORD(m_pLive->state.floor + 1))
                                       : nullptr;
                // The end flag is 1 if there is no next floor or if its chapter is still ahead.
                // With nChapter at 3, a next floor of chapter 4 gives 1 and one of chapter 3 gives
                // 0. Going up leaves the flag unchanged.
                SetDungeonVariable(
                    u"nDungeonFloorEnd",
                    next == nullptr || GetDungeonVariable(u"nChapter") < INT32(next->chapter) ? 1
                                                                                              : 0);
            }
            // The number is padded to three digits: label 7 becomes MES_007.
            FormatStringW(label, u"MES_%03d", event.label);
            RunScript(m_pFloorDataRecord->eventScript, label);
            break;
        }
        case DungeonCellLabel:
            FormatStringW(label, u"MES_%03d", event.label);
            RunScript(m_pFloorDataRecord->eventScript, label);
            break;
        case DungeonCellGather:
            StartSaisyu(event.gatherPoint);
            break;
        case DungeonCellWarp:
            // The mover's position is taken over here before the covering fade starts.
            m_X = m_Mover.State().x;
            m_Y = m_Mover.State().y;
            StartJumpFade(false);
            break;
        default:
            break;
    }
    if (event.kind == DungeonCellStagedScene) {
        StartStagedScene(event.stagedScene, false);
    }
    // Without a first track there is nothing to adjust. Otherwise both tracks get the volumes that
    // the check worked out.
    if (m_Bgm[0] != 0) {
        ControlBgm(SOUND_OP_VOLUME, INT32(m_Bgm[0]), true, 0, check.bgm.first);
        ControlBgm(SOUND_OP_VOLUME, INT32(m_Bgm[1]), true, 0, check.bgm.second);
    }
    return answer;
}

// One frame of movement. The order matters: input, the mover's update, the copy back into the
// work, then the results, because the event code reads the work's position. With allowEvents
// false, entered cells are still marked as seen but start no event.
void CTWork_Dungeon::UpdateMovement(bool allowEvents) {
    // A reference into the mover, so reads after Update see the new state, while idle below is
    // fixed before it.
    const SDungeonMoveState& s = m_Mover.State();
    const INT32 before[3] = {m_X, m_Y, m_Direction};
    const bool idle =
        s.moveState == DungeonMoveIdle && !s.turning && !s.forced && s.jump == DungeonJumpNone;
    const SCockpitInput in = CurrentCockpitInput();
    SDungeonMoveInput input;
    // Commands are read only while the mover stands still. During a step, turn or jump the command
    // keeps its default, but dash and fast forward are still passed on.
    if (idle) {
        m_MoveInterface.UpdateInput(g_FrameElapsedMs, in);
        input.command = m_MoveInterface.GetCommand();
    }
    input.dash = in.Held(CockpitActionDash);
    input.fastForward = in.Held(CockpitActionFastForward);
    input.frameMs = g_FrameElapsedMs;
    input.scenesLoaded = m_Loading == 0;

    SDungeonCellContext context;
    context.starModeActive = m_pLive != nullptr && m_pLive->state.starMode != 0;
    SDungeonMoveResult result;
    m_Mover.Update(m_Maze, input, context, &result);
    // Follow the core: position, facing, the turn's yaw and the step's state.
    m_X = s.x;
    m_Y = s.y;
    m_MoveState = s.moveState;
    m_StepTimer = s.stepTimer;
    m_RunFlag = s.running ? 1 : 0;
    m_RunCount = s.runCount;
    m_BumpTimer = s.bumpTimer;
    m_Direction = s.direction;
    if (s.moveState == DungeonMoveTurnRight || s.moveState == DungeonMoveTurnLeft) {
        // Each quarter turn starts from the yaw of the direction it leaves.
        SetMazeTurnBaseYaw(float(90 - m_Direction * 90));
        // During a turn UpdateTurn takes care of the angles; otherwise they follow directly from
        // the direction. Direction 0 gives a yaw of 90 and a marker rotation of -90, direction 2
        // gives -90 and 90.
        UpdateTurn(nullptr);
    } else {
        m_MazeYawOffset = float(90 - m_Direction * 90);
        m_MapMarkerRotation = float(m_Direction * 90 - 90);
    }
    if (s.offsetX != 0 || s.offsetZ != 0) {
        // Just the sign of each offset is passed on, as -1, 0 or 1, with the second axis flipped:
        // an offsetZ of 0.5 scrolls by -1.
        m_MoveInterface.GetControl()->ScrollMap((s.offsetX > 0) - (s.offsetX < 0),
                                                -((s.offsetZ > 0) - (s.offsetZ < 0)));
    }

    for (const INT32 sound : result.sounds) {
        PlayDungeonSound(sound);
    }
    if (result.padPulse) {
        PulsePadVibration();
    }
    for (const SDungeonEnteredCell& cell : result.entered) {
        // The cell is marked as seen before the views are rebuilt, so that the rebuilt map
        // includes it.
        MarkSeenAround(cell.x, cell.y);
        RefreshViews();
        if (!allowEvents) {
            continue;
        }
        // A copy, since CheckCell may change it; the talk below depends on the changed value.
        bool may = cell.mayEncounter;
        const bool started = CheckCell(cell.x, cell.y, &may, false);
        // A talk needs a completed step, no encounter from this cell, a cell that still allows
        // one, and no talk already running.
        if (result.stepCompleted && !started && may && m_pTalkTask == nullptr) {
            // A talk balloon is drawn one time in ten.
            const INT32 r = mirabu::CrtRand() % 100;
            // One draw serves both choices: r from 0 to 9 starts a talk and r + 1 passes 1 to 10
            // to it. Changing the chance therefore also changes the range of that argument.
            if (r < kTalkChancePercent) {
                StartDungeonTalk(m_pOwnTask, &m_pTalkTask, kTalkMovePriority,
                                 m_pOwnTask->DrPrio() + kTalkDrawAbove, &m_TalkPicture,
                                 &m_TalkTable, r + 1);
            }
        }
    }
    for (const INT32 action : result.jumpActions) {
        switch (action) {
            case DungeonJumpLoadFloor:
                // -1 is passed instead of a floor number. The variable is cleared and the mover
                // placed only after a successful load; on failure both stay as they were.
                if (SUCCEEDED(LoadFloor(-1))) {
                    SetDungeonVariable(u"nDungeonFloorChange", 0);
                    PlaceMover();
                }
                break;
            case DungeonJumpArrived:
                MarkSeenAround(m_X, m_Y);
                RefreshViews();
                break;
            case DungeonJumpUncover:
                StartJumpFade(true);
                break;
            case DungeonJumpEnded:
                // The finished fade is removed and its slot emptied, so no stale pointer is left
                // for StartJumpFade to stop.
                if (m_pMaskFadeTask != nullptr) {
                    StopTaskAndClearSlot(m_pMaskFadeTask);
                    m_pMaskFadeTask = nullptr;
                }
                break;
            default:
                break;
        }
    }
    switch (result.request) {
        case DungeonCommandGameMenu:
            // The menu opens from a phase of its own, not in the middle of this movement update.
            m_pOwnTask->SetMoveProc(DungeonPhase_RequestGameMenu, nullptr);
            break;
        case DungeonCommandStarMenu:
            PlayDungeonSystemSound();
            OpenStarMenu();
            break;
        case DungeonCommandReturn:
            // The script for returning runs only while this variable is 0; otherwise the command
            // is dropped without a sound.
            if (GetDungeonVariable(u"nDungeonMainSearch") == 0) {
                PlayDungeonSystemSound();
                RunScript(u"dungeon", u"地上に戻るボタン");
            }
            break;
        case DungeonCommandBigMap:
            PlayDungeonSystemSound();
            EnterBigMap();
            break;
        default:
            break;
    }
    // Compares with the values from the start of the call, so changes made by a warp or a floor
    // load count as well as an ordinary step.
    if (before[0] != m_X || before[1] != m_Y || before[2] != m_Direction) {
        RefreshViews();
    }
    // The side walls are worked out only at rest; during a step or turn the interface below keeps
    // getting the last ones found.
    if (m_Mover.State().moveState == DungeonMoveIdle) {
        UpdateSideWalls(false);
    }
    m_MoveInterface.SetMoveState(m_SideWalls);
}

// ---- frame ----

HRESULT CTWork_Dungeon::Step() {
    if (m_Loading != 0) {
        HRESULT hr = S_OK;
        // 0 with a success code means the textures are still loading, so try again next frame. 0
        // with a failure is logged and treated as finished.
        if (m_MazeScenes.PollTextures(&hr) == 0) {
            if (SUCCEEDED(hr)) {
                return S_OK;
            }
            // A scene whose pictures fail draws without them; walking goes on.
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : maze textures");
        }
        // Cleared before the UpdateMovement call below, which tells the mover from it whether the
        // scenes are loaded.
        m_Loading = 0;
        m_MazeScenes.BindTextures();
        hr = StartFade(&m_pFadeTask, m_pOwnTask, kLoadFadeMs, 0, 1, 0, m_pOwnTask->MvPrio(),
                       m_pOwnTask->DrPrio() + kFadeAbove);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        m_pOwnTask->SetDrawProc(DungeonDrawProc, nullptr);
        if (m_pLive != nullptr && m_pLive->state.scriptRunning != 0) {
            // A save made during a dungeon script: back into the script's wait, which a
            // resume during the label must come back to as well.
            Suspend();
            m_RememberedProc = DungeonPhase_WaitScript;
            m_pOwnTask->SetMoveProc(DungeonPhase_WaitScript, nullptr);
            // The pause flag is taken off after Suspend so that the waiting script can go on
            // running.
            if (m_pScenarioTask != nullptr) {
                m_pScenarioTask->SetFlags(m_pScenarioTask->GetFlags() & ~TASKFLAG_PAUSE);
            }
            return S_OK;
        }
        // Set before UpdateMovement, because an event or request in there may choose another
        // phase, which setting this afterwards would overwrite.
        m_pOwnTask->SetMoveProc(DungeonPhase_Start, nullptr);
        PlaceMover();
        UpdateMovement(true);
        RefreshViews();
        if (m_pLive != nullptr) {
            m_pLive->state.x = m_X;
            m_pLive->state.y = m_Y;
            m_pLive->state.direction = m_Direction;
            // The entry is counted while inDungeon is still 0. The first walking frame sets it to
            // 1, so a later load with the flag set is not counted again.
            if (m_pLive->state.inDungeon == 0) {
                OfferResult(kDungeonEntryResult, RaiseResultCounter(kDungeonEntryResult));
            }
        }
        return S_OK;
    }
    // Set on the first walking frame, after DungeonPhase_Start has used the old value to decide on
    // the opening talk.
    if (m_pLive != nullptr) {
        m_pLive->state.inDungeon = 1;
    }
    UpdateMovement(true);
    if (m_pLive != nullptr) {
        m_pLive->state.x = m_X;
        m_pLive->state.y = m_Y;
        m_pLive->state.direction = m_Direction;
    }
    return StepStagedScene();
}

// The result of Step is not passed on: a failed frame doesn't end the dungeon task.
CTaskResult DungeonTaskProc(CTaskInfo* task) {
    return WithWork(task, [](CTWork_Dungeon* work) {
        work->Step();
        return CTaskResult::Continue;
    });
}

CTaskResult DungeonPhase_Start(CTaskInfo* task) {
    return WithWork(task, [task](CTWork_Dungeon* work) {
        if (work->m_pFadeTask != nullptr && IsFadeRunning(work->m_pFadeTask)) {
            return CTaskResult::Continue;
        }
        // Set ahead of RunScript, so that a phase chosen for the script is not overwritten by
        // walking.
        task->SetMoveProc(DungeonTaskProc, nullptr);
        if (work->m_pLive == nullptr || work->m_pLive->state.inDungeon != 0) {
            return CTaskResult::Continue;
        }
        const WCHAR* label = nullptr;
        // The first match wins. If nDungeonMainSearch, nDungeonHontansakuFirst and
        // nDungeonFirstAttack are all 1, the first two tests fail and MES_100 runs. With
        // nDungeonFirstAttack at 0 and nDungeonSaitansakuFirst set, the label can stay null and no
        // talk runs.
        if (GetDungeonVariable(u"nDungeonMainSearch") != 0 &&
            GetDungeonVariable(u"nDungeonHontansakuFirst") == 0) {
            label = u"MES_102";
        } else if (GetDungeonVariable(u"nDungeonFirstAttack") == 0 &&
                   GetDungeonVariable(u"nDungeonSaitansakuFirst") == 0) {
            label = u"MES_101";
        } else if (GetDungeonVariable(u"nDungeonFirstAttack") != 0) {
            label = u"MES_100";
        }
        if (label != nullptr) {
            work->RunScript(u"dungeon_talk_01", label);
        }
        return CTaskResult::Continue;
    });
}

// Raises the counter for the gathering just done, with a separate result id for kind 1, and
// returns to walking after a single call.
CTaskResult DungeonPhase_SaisyuCount(CTaskInfo* task) {
    return WithWork(task, [task](CTWork_Dungeon* work) {
        const DWORD id = work->m_GatherKind != 1 ? kGatherResult : kGatherKind1Result;
        work->OfferResult(id, work->RaiseResultCounter(id));
        task->SetMoveProc(DungeonTaskProc, nullptr);
        return CTaskResult::Continue;
    });
}

// ---- game menu ----

CTaskResult DungeonPhase_RequestGameMenu(CTaskInfo* task) {
    SkipFrameTime();
    task->SetMoveProc(DungeonPhase_OpenGameMenu, nullptr);
    return CTaskResult::Continue;
}

CTaskResult DungeonPhase_OpenGameMenu(CTaskInfo* task) {
    return WithWork(task, [task](CTWork_Dungeon* work) {
        SkipFrameTime();
        // Cleared for each opening, so that DungeonPhase_AfterGameMenu can't act on the answer of
        // an earlier menu.
        work->m_MenuResult = GameMenuResult{};
        GameMenuOpenParam param;
        // The parameter block is a local, but the flag and the result it points to belong to the
        // work and outlive this call.
        param.mouseFlag = &work->m_MenuMouseFlag;
        param.result = &work->m_MenuResult;
        param.control = &GsUIF::g_UIControl;
        param.parentItem = nullptr; // the adventure part hands over no widget item
        param.itemId = kGameMenuItemId;
        param.menuValue = 0;
        param.functions = kGameMenuFlags;
        param.mode = kGameMenuContext;
        param.party = &g_StdPartyInfo;
        // The staged scene stops before the scene is released. RestoreScene brings the scene back
        // when the menu closes normally.
        work->StopStagedScene();
        work->ReleaseScene();
        const HRESULT hr = OpenGameMenuOverDungeon(task, &param);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return CTaskResult::Error;
        }
        SendDungeonResultOrExit(task, DungeonResultMenuOpened, 0);
        // With the scene released, the dungeon must not draw until RestoreScene has run.
        task->SetDrawProc(IdleTaskProc, nullptr);
        task->SetMoveProc(DungeonPhase_AfterGameMenu, nullptr);
        return CTaskResult::Continue;
    });
}

// Reads the menu's answer on its first call without waiting, so the result must be filled in by
// the time this phase runs.
CTaskResult DungeonPhase_AfterGameMenu(CTaskInfo* task) {
    return WithWork(task, [task](CTWork_Dungeon* work) {
        SkipFrameTime();
        const DWORD code = work->m_MenuResult.code;
        if (code == GAMEMENU_LOAD_SLOT || code == GAMEMENU_TITLE) {
            const HRESULT hr = StartFade(&work->m_pFadeTask, task, 1, 0, 0, 0, task->MvPrio(),
                                         task->DrPrio() + kFadeAbove);
            if (FAILED(hr)) {
                SetExitErrorHr(SRCLOC, hr);
            }
            // Both procedures go idle before the parent is told, so the dungeon neither moves nor
            // draws while its parent takes over. The scene is not restored on this path.
            task->SetDrawProc(IdleTaskProc, nullptr);
            task->SetMoveProc(IdleTaskProc, nullptr);
            if (code == GAMEMENU_LOAD_SLOT) {
                SendDungeonResultOrExit(task, DungeonResultMenuClosed1,
                                        DWORD(work->m_MenuResult.value));
            } else {
                SendDungeonResultOrExit(task, DungeonResultMenuClosed3, 0);
            }
            return CTaskResult::Continue;
        }
        // Any other answer (the menu never gives 2) closes the menu as usual.
        SendDungeonResultOrExit(task, DungeonResultMenuClosed, 0);
        work->RestoreScene();
        task->SetDrawProc(DungeonDrawProc, nullptr);
        // The party is recorded anew before the interface takes it from g_DungeonParty; in the
        // other order the display would show the state from before the menu.
        RecordDungeonParty();
        work->m_MoveInterface.SetParty(g_DungeonParty);
        task->SetMoveProc(DungeonTaskProc, nullptr);
        return CTaskResult::Continue;
    });
}

// ---- big map ----

HRESULT CTWork_Dungeon::EnterBigMap() {
    CloseDungeonTalk(m_pTalkTask);
    ShowBigMap(true);
    m_pOwnTask->SetMoveProc(DungeonPhase_BigMap, nullptr);
    m_MoveInterface.GetControl()->SetBigMapMode(true);
    return S_OK;
}

HRESULT CTWork_Dungeon::LeaveBigMap() {
    ShowBigMap(false);
    m_MoveInterface.GetControl()->SetBigMapMode(false);
    m_pOwnTask->SetMoveProc(DungeonTaskProc, nullptr);
    return S_OK;
}

// The big map: half scale over the whole floor without the arrows, the minimap frame, the
// distance fading and the battle display.
void CTWork_Dungeon::ShowBigMap(bool on) {
    // Set first because RefreshViews below reads it to choose the map's centre.
    m_BigMapShown = on ? 1 : 0;
    m_MapChip.SetScale(on ? 0.5f : 1.0f, on ? 0.5f : 1.0f);
    m_MapChip.SetOrigin(on ? 160 : 24, on ? 16 : 24);
    // The view grows from 13 cells to 64 while the scale is halved, and leaving puts both back.
    m_MapChip.SetViewSize(on ? kBigMapCells : kSmallMapCells, m_X, m_Y, m_Direction, &m_Maze);
    m_MoveInterface.SetArrowsShown(!on);
    m_MoveInterface.RefreshArrows();
    m_MapChip.SetFade(!on);
    m_MoveInterface.ShowMap(!on);
    RefreshViews();
    if (on) {
        m_MoveInterface.SetBattleDisplay(false);
    } else if (GetDungeonVariable(u"nDungeonFirstRealBattle") != 0) {
        m_MoveInterface.SetBattleDisplay(true);
        RefreshStars();
    }
}

CTaskResult DungeonPhase_BigMap(CTaskInfo* task) {
    return WithWork(task, [](CTWork_Dungeon* work) {
        work->m_MapChip.UpdateFrontMarkerBlink(g_FrameElapsedMs);
        const SCockpitInput in = CurrentCockpitInput();
        constexpr UINT64 kLeave =
            CockpitActionLeftClick | CockpitActionRightClick | CockpitActionCancel;
        // One press of a click, cancel or the map key is enough to leave. Holding a key doesn't
        // matter here, as presses are what is tested.
        if (in.Pressed(kLeave) || in.Pressed(CockpitActionMapToggle)) {
            work->LeaveBigMap();
        }
        return CTaskResult::Continue;
    });
}
