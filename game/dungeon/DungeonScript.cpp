// The dungeon and the scenario: labels the dungeon runs on the adventure part's scenario thread
// (map events, talks, the return button) with their wait, and the scenario's dungeon commands.
#include "game/dungeon/DungeonScript.h"

#include <algorithm>
#include <functional>

#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioThread.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/tasksystem/TaskUtility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/ScriptHandlers/APS_Generic.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/dungeon/DungeonTalk.h"
#include "game/dungeon/DungeonTask.h"
#include "game/dungeon/DungeonVariables.h"
#include "game/dungeon/DungeonWork.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/Logger.h"

namespace {

// Used both when the music stops for a label and when it starts again afterwards.
constexpr DWORD kLabelBgmFadeMs = 100;
// Event codes below this (and the boss code) are one-shot: cleared after their label.
constexpr WORD kOneShotBelow = 70;
// Lies above the one-shot range, so WaitScript tests for it separately.
constexpr WORD kBossCode = 90;

} // namespace

HRESULT DungeonAdv_RunScript(CTaskInfo* dungeon, const WCHAR* file, const WCHAR* label) {
    CTWork_Dungeon* work = DungeonWorkOf(dungeon);
    if (work == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return work->RunScript(file, label);
}

// Starts a label and returns at once; the label itself runs on the scenario task. From the next
// move call DungeonPhase_WaitScript takes the place of the dungeon's normal proc until the label
// has ended.
HRESULT CTWork_Dungeon::RunScript(const WCHAR* file, const WCHAR* label) {
    CScenarioThread* root =
        m_pScenarioTask != nullptr ? ScenarioTaskGetRootThread(m_pScenarioTask) : nullptr;
    if (root == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no scenario thread");
    }
    // Zeroed before every label, so a nonzero value seen at the end was set after this start.
    // WaitScript then leaves the cell's event in place.
    SetDungeonVariable(u"nDungeonMessagePass", 0);
    // A paused scenario task would not get to run the label.
    m_pScenarioTask->SetFlags(m_pScenarioTask->GetFlags() & ~TASKFLAG_PAUSE);
    HRESULT hr = ScenarioJumpFileLabel(root, root->GetRecord(), file, label);
    if (SUCCEEDED(hr)) {
        hr = ScenarioRefetch(root);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : %s %s", file, label);
    }
    // A failure to announce the start is only logged: the jump has already been made, so the
    // dungeon still has to wait for the label.
    HRESULT sent = S_OK;
    SendDungeonChildResult(m_pOwnTask, DungeonResultLabelStarted, 0, &sent);
    if (FAILED(sent)) {
        LogPrintfHr(sent, SRCLOC, LogLevelError, u"error");
    }
    // Tells the first waiting call that the view and the sound still have to be made ready for the
    // label; that call sets it back to 0.
    m_ScriptRunning = 1;
    m_pOwnTask->SetMoveProc(DungeonPhase_WaitScript, nullptr);
    return S_OK;
}

// Steps the mover only while a turn, a forced move or a jump is under way, so a party standing
// still is not updated during a label.
void CTWork_Dungeon::UpdateScriptMotion() {
    const SDungeonMoveState& s = m_Mover.State();
    if (s.turning || s.forced || s.jump != DungeonJumpNone) {
        UpdateMovement(false);
    }
}

// Polls for the end of the label on each call. While the answer is 0, the first call clears the
// screen for the talk and later ones only keep motion going. A nonzero answer brings back the
// scene, the controls and the music, and hands the task back to DungeonTaskProc.
CTaskResult DungeonPhase_WaitScript(CTaskInfo* task) {
    CTWork_Dungeon* work = DungeonWorkOf(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // A scripted turn goes on while the label waits for it.
    work->UpdateScriptMotion();
    HRESULT hr = S_OK;
    const INT32 ended = SendDungeonChildResult(task, DungeonResultLabelQuestion, 0, &hr);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (ended != 0) {
        LogPrintf(SRCLOC, LogLevelInfo, u"dungeon Adv End. ");
        if (work->m_pLive != nullptr) {
            work->m_pLive->state.scriptRunning = 0;
        }
        // Looks at the cell the party stands on when the label ends. Code 69 is cleared, 70 to 89
        // stay and can fire again, 90 is cleared and 91 stays, provided nDungeonMessagePass is 0.
        const WORD code = work->m_Maze.GetEventCode(work->m_X, work->m_Y);
        if ((code < kOneShotBelow || code == kBossCode) &&
            GetDungeonVariable(u"nDungeonMessagePass") == 0) {
            work->m_Maze.SetEventCode(work->m_X, work->m_Y, 0);
        }
        SendDungeonChildResult(task, DungeonResultLabelEnded, 0, &hr);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (task->HasFlag(TASKFLAG_DRAW)) {
            work->RestoreScene();
        } else {
            // Still suspended by the load that came back into this label: the maze shows
            // again, as it does after a label that was never saved and loaded.
            work->Resume();
        }
        work->m_MoveInterface.SetShown(true);
        // Other music is stopped first, so only the dungeon's own track is left playing after the
        // label.
        StopBgmExcept(INT32(work->m_Bgm[0]), kLabelBgmFadeMs);
        ControlBgm(SOUND_OP_PLAY, INT32(work->m_Bgm[0]), true, kLabelBgmFadeMs, 256);
        if (GetDungeonVariable(u"nDungeonFirstRealBattle") != 0) {
            work->m_MoveInterface.SetBattleDisplay(true);
        }
        // The normal proc is back in place before a floor change the label asked for is carried
        // out, which makes that change the last step of the ending.
        task->SetMoveProc(DungeonTaskProc, nullptr);
        if (GetDungeonVariable(u"nDungeonFloorChange") != 0) {
            work->ChangeFloor(GetDungeonVariable(u"nDungeonLadderUpDown"));
        }
        return CTaskResult::Continue;
    }
    // Runs once per label, since the flag is cleared inside. The staged scene has to be stopped
    // before its player is deleted, because StopStagedScene still calls the player.
    if (work->m_ScriptRunning != 0) {
        work->StopStagedScene();
        // The maze stays drawn behind the label's talk; only the staged scenes' player goes.
        delete work->m_pVxo;
        // PlayStage and StopStagedScene test this pointer, so it must not keep the deleted
        // player's address.
        work->m_pVxo = nullptr;
        work->m_MoveInterface.SetShown(false);
        ControlBgm(SOUND_OP_STOP, INT32(work->m_Bgm[0]), false, kLabelBgmFadeMs, 0);
        work->m_ScriptRunning = 0;
        CloseDungeonTalk(work->m_pTalkTask);
        if (work->m_pLive != nullptr) {
            work->m_pLive->state.scriptRunning = 1;
        }
    }
    return CTaskResult::Continue;
}

// ---- commands ----

namespace {

// The adventure's dungeon task, after the modes are turned off.
CTaskInfo* BeginDungeonCommand(CTaskInfo* machineTask) {
    // The modes go off even when there turns out to be no dungeon task.
    AdvModesOff();
    SAdvScriptAccess access;
    return SUCCEEDED(AdvAccess(machineTask, &access)) ? access.dungeonTask : nullptr;
}

HRESULT SuspendOrResume(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                        INT32 (*entry)(CTaskInfo*)) {
    CTaskInfo* dungeon = BeginDungeonCommand(machineTask);
    // A dungeon task without the move flag is left alone, and the entry's result is not used. The
    // command ends in either case, so the scenario goes on.
    if (dungeon != nullptr && dungeon->HasFlag(TASKFLAG_MOVE)) {
        entry(dungeon);
    }
    return ScriptEndCommand(thread, keepRunning);
}

// A command with one int on the dungeon's work: the call's failure is logged and returned.
HRESULT WorkCommand(CTaskInfo* machineTask, CScenarioThread* thread,
                    const std::function<HRESULT(CTWork_Dungeon*, INT32)>& call) {
    // Does not end the command itself: DungeonCmd_Turn has to keep it open until the turn is over,
    // while the map-object commands end it on their own. Callers must return a failure without
    // ending the command.
    CTWork_Dungeon* work = DungeonWorkOf(BeginDungeonCommand(machineTask));
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = AdvSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    if (work == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no dungeon");
    }
    hr = call(work, params.GetInt(0));
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : S_OK;
}

// Runs a map-object change on the dungeon with the command's object number.
HRESULT MapObjectCommand(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                         HRESULT (CTWork_Dungeon::*change)(INT32), bool markSeen) {
    const HRESULT hr = WorkCommand(machineTask, thread, [&](CTWork_Dungeon* work, INT32 n) {
        const HRESULT changed = (work->*change)(n);
        if (SUCCEEDED(changed)) {
            // Cells are marked around the party's position, not the object's, and before the
            // refresh, so the redrawn views already include them. A failed change skips both
            // steps.
            if (markSeen) {
                work->MarkSeenAround(work->m_X, work->m_Y);
            }
            work->RefreshViews();
        }
        return changed;
    });
    return FAILED(hr) ? hr : ScriptEndCommand(thread, keepRunning);
}

} // namespace

APS_HANDLER(DungeonCmd_Suspend) {
    return SuspendOrResume(machineTask, thread, keepRunning, SuspendDungeon);
}

APS_HANDLER(DungeonCmd_Resume) {
    return SuspendOrResume(machineTask, thread, keepRunning, ResumeDungeon);
}

APS_HANDLER(DungeonCmd_Turn) {
    const HRESULT hr = WorkCommand(machineTask, thread, [](CTWork_Dungeon* work, INT32 direction) {
        return work->TurnTo(direction);
    });
    if (FAILED(hr)) {
        return hr;
    }
    // Installed before the direct call, so if the turn is not over yet the thread comes back to
    // the waiting handler and does not start the turn again. A turn that is already done ends
    // within this call.
    thread->SetHandler(DungeonCmd_TurnWait, nullptr);
    return DungeonCmd_TurnWait(machineTask, machine, thread, keepRunning);
}

APS_HANDLER(DungeonCmd_TurnWait) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CTWork_Dungeon* work = DungeonWorkOf(access.dungeonTask);
    if (work == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no dungeon");
    }
    // Returns without moving to the next command, so the thread stays here. While a label runs,
    // UpdateScriptMotion is what brings the turn forward.
    if (!work->m_Mover.State().turnDone) {
        return S_OK;
    }
    hr = ScenarioTaskNext(machineTask, nullptr, 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *keepRunning = true;
    return S_OK;
}

// Reads the standard party directly and needs no dungeon task. Levels 12, 7 and 9 give 7; empty
// slots are skipped, and a party without members gives 0.
APS_HANDLER(DungeonCmd_GetMinPartyLevel) {
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = ScriptBeginCommand(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    // The result goes straight into the script's variable, so the command's parameter has to be
    // one.
    INT32* out = params.GetRef(0);
    if (out == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no variable");
    }
    bool any = false;
    INT32 lowest = 0;
    for (DWORD slot = 0; slot < kDungeonPartySlots; ++slot) {
        const CCharData* member = g_StdPartyInfo.GetMember(slot);
        if (member == nullptr) {
            continue;
        }
        const INT32 level = member->GetLevel();
        // The first member found sets the value; comparing with the initial 0 would make every
        // result 0.
        lowest = any ? std::min(lowest, level) : level;
        any = true;
    }
    *out = lowest;
    return ScriptEndCommand(thread, keepRunning);
}

// Breaking an object also marks the surroundings as seen; restoring one does not take such marks
// back.
APS_HANDLER(DungeonCmd_BreakMapObject) {
    return MapObjectCommand(machineTask, thread, keepRunning, &CTWork_Dungeon::BreakMapObject,
                            true);
}

APS_HANDLER(DungeonCmd_RestoreMapObject) {
    return MapObjectCommand(machineTask, thread, keepRunning, &CTWork_Dungeon::RestoreMapObject,
                            false);
}

// Adds entries to a table the caller owns, at the ids from the header. A new command needs both an
// id there and a line here.
void AddDungeonScriptCommands(ScriptCommandHandler* table, DWORD count) {
    static const SScriptCommandEntry kEntries[] = {
        {kDungeonSuspendId, DungeonCmd_Suspend},
        {kDungeonResumeId, DungeonCmd_Resume},
        {kDungeonTurnId, DungeonCmd_Turn},
        {kDungeonMinPartyLevelId, DungeonCmd_GetMinPartyLevel},
        {kDungeonBreakMapObjectId, DungeonCmd_BreakMapObject},
        {kDungeonRestoreMapObjectId, DungeonCmd_RestoreMapObject},
    };
    PlaceScriptCommands(table, count, kEntries);
}
