// The adventure's hand-overs: the dungeon, the field map, battles, the theater, child
// adventures (tutorials started from the game menu) and the restarts from a restore point. Each
// request switches the adventure task into the states of its hand-over; the dungeon, the field
// map and the select screens talk back through child results.
#include <string>

#include "common/AppFolders.h"
#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/main.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/StdCommands.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/tasks/WaitScreen.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/Utility.h"
#include "common/windowcontrol/AdvWindow.h"
#include "common/windowcontrol/SystemTray.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvHandOverParts.h"
#include "game/AdvPart/AdvPart.h"
#include "game/AdvPart/AdvTheater/AdvTheater.h"
#include "game/AdvPart/ScriptHandlers/APS_Generic.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/EnemyAppList.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"

namespace AdvPart {

namespace {

constexpr WORD kDungeonItemId = 2300;
constexpr DWORD kFieldMapPages = 1;
constexpr DWORD kTheaterDrawPriority = 0x4000000;
constexpr DWORD kSaveTitleChars = 36;
constexpr DWORD kPartySlots = 5;
constexpr INT32 kNormalMusic = 13;
constexpr INT32 kBossMusic = 14;
constexpr WCHAR kBattleScript[] = u"BtlCom";
constexpr HRESULT kNoFieldMap = MakeHr(0x8000000Au);

// One state of the adventure task: a failure of the step is the run's exit error.
template <class Step> CTaskResult HandOverState(CTaskInfo* task, Step step) {
    // The record is looked up anew on every run. Without it the state ends in Error and leaves the
    // exit error unset, unlike a failed step.
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // Only failure codes end the task: a step that returns S_FALSE goes on like S_OK. A step that
    // returns success without calling SetMoveProc leaves its own state in place, which is how the
    // waiting states poll.
    const HRESULT hr = step(work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

// Copies text (empty for null) into a record field of ADV_PATH_CHARS.
void StoreText(WCHAR (&field)[ADV_PATH_CHARS], const WCHAR* text) {
    // Null is accepted so that callers can hand over an optional label as it came. The array
    // reference ties the field to ADV_PATH_CHARS at compile time.
    mirabu::WStrCopy(field, ADV_PATH_CHARS, text != nullptr ? text : u"");
}

// Callers run this before they bind the image buffer or create the scene windows again, so the
// rebuilt scene starts with neither live objects nor presets.
void DeleteSceneObjects() {
    AdvObject::g_AdvObjectManager.DeleteAllObjects();
    AdvObject::g_AdvObjectManager.DeleteAllPresets();
}

// A state that waits for the sub-part in child to end and then runs step.
template <class Step>
CTaskResult AfterChildState(CTaskInfo* task, CTaskInfo* CTWork_Adventure::*child, Step step) {
    // The slot is passed as a pointer to member and read on every run, so a task stored in it
    // later is still seen. While it is active the state repeats. With no active task in the slot,
    // step runs at once, which a skipped battle relies on.
    return HandOverState(task, [&](CTWork_Adventure* work) {
        return IsTaskActive(work->*child) ? S_OK : step(work);
    });
}

// The last step of a hand-over: the tray back and the adventure running again.
void FinishHandOver(CTaskInfo* task, CTWork_Adventure* work, TaskProc next, TaskProc then) {
    ShowTask(work->systemTrayTask);
    EnableSystemTray(work->systemTrayTask, true);
    work->handOverPending = false;
    task->SetMoveProc(next, then);
}

// A save made inside a sub-part resumes it: sounds back, the wait screen away and the cover
// fade going, then wait.
CTaskResult ResumeSubPart(CTaskInfo* task, HRESULT loaded, TaskProc wait) {
    return HandOverState(task, [&](CTWork_Adventure* work) {
        // A failed load skips the sounds, yet the wait screen and the fade are still dealt with
        // below before the failure is returned and ends the task.
        const HRESULT hr = SUCCEEDED(loaded) ? g_SoundManager.RestoreAll() : loaded;
        HideWaitScreen(false);
        PauseFade(work->fadeTask, 0);
        task->SetMoveProc(wait, nullptr);
        return hr;
    });
}

// Once the wait screen and the fade are gone the sub-part is entered again.
CTaskResult ResumeSubPartWait(CTaskInfo* task, TaskProc enter) {
    return HandOverState(task, [&](CTWork_Adventure* work) {
        // Both have to be over. If the wait screen is gone but the fade still runs, the state
        // returns S_OK and tries again on its next run.
        if (IsWaitScreenShown() || IsFadeRunning(work->fadeTask)) {
            return S_OK;
        }
        StopTaskAndClearSlot(work->fadeTask);
        work->fadeTask = nullptr;
        // Input comes back only now, with the cover gone, and only if there is an input item.
        if (work->inputItem != nullptr) {
            work->inputItem->Enable(true);
        }
        work->handOverPending = false;
        task->SetMoveProc(enter, nullptr);
        return S_OK;
    });
}

} // namespace

// ---- dungeon

HRESULT CTWork_Adventure::RequestDungeon(const WCHAR* scenario, const WCHAR* label) {
    // An empty or null scenario name stands for the running one. WaitDungeon uses the stored name
    // and label to place the script when the dungeon ends.
    StoreText(saveData.dungeonScenario,
              scenario != nullptr && scenario[0] != 0 ? scenario : sceneParam->GetScenarioName());
    StoreText(saveData.dungeonLabel, label);
    // The depth is taken now, before any dungeon script can add calls of its own. WaitDungeon
    // unwinds back to it.
    saveData.dungeonCallDepth = sceneParam->GetCallDepth();
    saveData.dungeonActive = 1;
    // A flag left set from before would make WaitDungeon enter the dungeon again instead of going
    // back to the script.
    dungeonReentry = false;
    adventureTask->SetMoveProc(EnterDungeon, nullptr);
    return S_OK;
}

// Nothing here stops the dungeon task. The adventure is only put into WaitDungeon, which takes
// over once that task has ended. With no active dungeon the answer is S_FALSE, which FAILED does
// not count as an error.
HRESULT CTWork_Adventure::RequestDungeonReturn() {
    if (saveData.dungeonActive == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return S_FALSE;
    }
    adventureTask->SetMoveProc(WaitDungeon, nullptr);
    return S_OK;
}

// Uses the ordinary return path with the flag raised first: when the dungeon task ends,
// WaitDungeon sees the flag and goes to EnterDungeon. The stored scenario, label and call depth
// stay as they are for the later real return.
HRESULT CTWork_Adventure::RequestDungeonReenter() {
    dungeonReentry = true;
    return RequestDungeonReturn();
}

// Reached from a new request, from a re-entry and from a resumed save, so it relies only on what
// is stored in the work record. The tray is killed outright and its slot cleared, since
// WaitDungeon creates a new one; the message window is only hidden.
CTaskResult CTWork_Adventure::EnterDungeon(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        KillTask(work->systemTrayTask);
        work->systemTrayTask = nullptr;
        work->UpdateWaitIcon(false, false, false);
        if (CTaskInfo* window = work->GetMessageWindow(0); window != nullptr) {
            AdvWindow::Hide(window, true);
        }
        AdvModesOff();
        HRESULT hr = work->BindImageBuffer(kScenePages);
        if (FAILED(hr)) {
            return hr;
        }
        LogProcessMemory(SRCLOC);
        hr = GetAdvHandOverParts()->StartDungeon(task, work->scenarioTask, &work->dungeonTask,
                                                 kDungeonItemId);
        if (FAILED(hr)) {
            return hr;
        }
        // Lowered only once the dungeon has started, so its next end counts as a return unless
        // another re-entry is asked for.
        work->dungeonReentry = false;
        task->SetMoveProc(DungeonStartDelay1, nullptr);
        return S_OK;
    });
}

// This state and the next do no work. They pass two runs of the adventure task before WaitDungeon
// first checks whether the dungeon task is active.
CTaskResult CTWork_Adventure::DungeonStartDelay1(CTaskInfo* task) {
    task->SetMoveProc(DungeonStartDelay2, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CTWork_Adventure::DungeonStartDelay2(CTaskInfo* task) {
    task->SetMoveProc(WaitDungeon, nullptr);
    return CTaskResult::Continue;
}

// Waits for the dungeon task, then rebuilds the adventure's windows, places the script and lets it
// run again. The first failure on the way ends the adventure with that error.
CTaskResult CTWork_Adventure::WaitDungeon(CTaskInfo* task) {
    return AfterChildState(task, &CTWork_Adventure::dungeonTask, [task](CTWork_Adventure* work) {
        // Tested before the save fields are cleared: on a re-entry the dungeon still counts as
        // active and its return point must survive.
        if (work->dungeonReentry) {
            task->SetMoveProc(EnterDungeon, nullptr);
            return S_OK;
        }
        work->saveData.dungeonActive = 0;
        work->saveData.dungeonSaveAllowed = 0;
        // EnterDungeon killed the tray, and DungeonRequestKillWindows may have removed the message
        // window and the wait icon as well, so all three are created again here. The tray image is
        // loaded before the tray.
        HRESULT hr = LoadSystemTrayImage();
        if (SUCCEEDED(hr)) {
            hr = work->CreateSystemTray();
        }
        if (SUCCEEDED(hr)) {
            hr = work->CreateMessageWindow();
        }
        if (SUCCEEDED(hr)) {
            hr = work->CreateWaitIcon();
        }
        if (FAILED(hr)) {
            return hr;
        }
        DeleteSceneObjects();
        hr = work->BindImageBuffer(kScenePages);
        if (FAILED(hr)) {
            return hr;
        }
        CScenarioThread* root = ScenarioTaskGetRootThread(work->scenarioTask);
        if (root == nullptr) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        CLocalSceneParam* record = root->GetRecord();
        // With a label the script jumps, and the refetch has to follow so that it goes on from the
        // new place. An empty stored scenario is passed as a null file name.
        if (work->saveData.dungeonLabel[0] != 0) {
            const WCHAR* file =
                work->saveData.dungeonScenario[0] != 0 ? work->saveData.dungeonScenario : nullptr;
            hr = ScenarioJumpFileLabel(root, record, file, work->saveData.dungeonLabel);
            if (SUCCEEDED(hr)) {
                hr = ScenarioRefetch(root);
            }
        } else {
            // No label: the script goes on after the command that entered the dungeon.
            hr = ScenarioNext(root, nullptr, 0);
        }
        if (FAILED(hr)) {
            return hr;
        }
        // Calls made inside the dungeon's scripts are left behind.
        const DWORD saved = work->saveData.dungeonCallDepth;
        // Frames are popped into a scratch copy that is thrown away. With a saved depth of 1 and a
        // current depth of 3, two frames go and the loop stops at 1. A saved depth of 0 skips the
        // loop and leaves the stack alone.
        if (record != nullptr && saved != 0) {
            while (SUCCEEDED(hr) && record->GetCallDepth() > saved) {
                SCallFrame frame;
                hr = record->PopCallFrame(&frame);
            }
            if (FAILED(hr)) {
                return hr;
            }
        }
        // Released only after the position and the call stack are set; earlier, the script could
        // run on from the place it had before the return.
        SetTaskPaused(work->scenarioTask, false);
        FinishHandOver(task, work, Running, nullptr);
        return S_OK;
    });
}

// No definition has to be loaded for the dungeon, so S_OK goes in and the sounds are restored
// straight away.
CTaskResult CTWork_Adventure::ResumeDungeon(CTaskInfo* task) {
    return ResumeSubPart(task, S_OK, ResumeDungeonWait);
}

CTaskResult CTWork_Adventure::ResumeDungeonWait(CTaskInfo* task) {
    return ResumeSubPartWait(task, EnterDungeon);
}

// Answers the dungeon's child results. The meaning of the return value depends on the code: an
// HRESULT for the scene and load requests, 1 or 0 for the halt question, and 0 for a code that is
// not handled.
INT32 CTWork_Adventure::OnDungeonRequest(const TaskChildResult* payload) {
    HRESULT hr = S_OK;
    switch (payload->code) {
        case DungeonRequestCreateWindows: {
            // Failures of the message window and the wait icon are logged and passed over; the
            // tray's result alone goes back to the dungeon.
            ScriptLogFailure(SRCLOC, CreateMessageWindow());
            ScriptLogFailure(SRCLOC, CreateWaitIcon());
            hr = ScriptLogFailure(SRCLOC, CreateSystemTray());
            if (CTaskInfo* window = GetMessageWindow(0); window != nullptr) {
                AdvWindow::Show(window, false);
            }
            return hr;
        }
        case DungeonRequestKillWindows:
            if (CTaskInfo* window = GetMessageWindow(0); window != nullptr) {
                AdvWindow::Hide(window, false);
            }
            // The loop walks the addresses of the members, so that the slots themselves are
            // cleared and no later code finds a killed task in them. The tray goes here too, and
            // DungeonRequestCreateWindows brings all three back.
            for (CTaskInfo** slot : {&messageWindowTask[0], &waitIconTask, &systemTrayTask}) {
                KillTask(*slot);
                *slot = nullptr;
            }
            // The killed window must not stay selected.
            currentWindow = -1;
            return 0;
        case DungeonRequestClearText:
            if (CTaskInfo* window = GetMessageWindow(0); window != nullptr) {
                AdvWindow::ClearText(window);
                AdvWindow::StopTextVoices(window);
                AdvWindow::ClearFace(window);
            }
            return 0;
        case DungeonRequestIsHalted:
            return scriptHalted ? 1 : 0;
        case DungeonRequestResume:
            scriptHalted = false;
            return 0;
        case DungeonRequestReleaseScene:
            // Effects stop first, then the windows go, then the textures.
            // DungeonRequestRestoreScene builds up in the opposite order, windows before textures.
            StopEffects();
            ReleaseSceneWindows();
            return ReleaseSceneTextures(false);
        case DungeonRequestRestoreScene:
            DeleteSceneObjects();
            ScriptLogFailure(SRCLOC, CreateSceneWindows(kScenePages));
            return RestoreSceneTextures(false);
        case DungeonRequestBlockAutoAdvance:
            autoAdvanceBlocked = true;
            return 0;
        case DungeonRequestEnd:
            RequestEndFromSubPart();
            return S_OK;
        case DungeonRequestLoadSlot:
            return RequestLoadSlot(payload->value);
        case DungeonRequestReturn:
            // Unlike RequestDungeonReturn this does not look at dungeonActive, since the request
            // comes from the dungeon itself.
            adventureTask->SetMoveProc(WaitDungeon, nullptr);
            return 0;
        case DungeonRequestReleaseTextures:
            return ReleaseSceneTextures(false);
        case DungeonRequestRestoreTextures:
            return RestoreSceneTextures(false);
        default:
            return 0;
    }
}

// ---- field map

HRESULT CTWork_Adventure::RequestFieldMap() {
    // The scene behind the map waits in the save's object snapshot until the map hands back.
    CLocalSavePrivateData* live = GetLivePrivateData();
    // Copied before the state changes, because EnterFieldMap takes the scene down. If the copy
    // fails, fieldMapActive stays as it was and no map is opened.
    HRESULT hr = live != nullptr ? live->objectSnapshot.CopyStateFrom(&AdvObject::g_AdvObjectManager)
                                 : E_FAIL;
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    saveData.fieldMapActive = 1;
    adventureTask->SetMoveProc(EnterFieldMap, nullptr);
    return S_OK;
}

// Stores where the script is to go on and then shows the map. It is accepted only while the map is
// both marked active in the save data and running as a task; otherwise kNoFieldMap is returned and
// nothing is stored.
HRESULT CTWork_Adventure::SetFieldMapContinuation(const WCHAR* scenario, const WCHAR* label) {
    if (saveData.fieldMapActive == 0 || !IsTaskActive(fieldMapTask)) {
        return LogPrintfHr(kNoFieldMap, SRCLOC, LogLevelError, u"error");
    }
    StoreText(saveData.fieldMapScenario,
              scenario != nullptr && scenario[0] != 0 ? scenario : sceneParam->GetScenarioName());
    StoreText(saveData.fieldMapLabel, label);
    return ScriptLogFailure(SRCLOC, GetAdvHandOverParts()->ShowFieldMap(fieldMapTask, true));
}

// Entered from RequestFieldMap and from a resumed save. The tray is only hidden and comes back in
// FinishHandOver, while the wait icon and the message window are killed and have to be created
// again by WaitFieldMap.
CTaskResult CTWork_Adventure::EnterFieldMap(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        EnableSystemTray(work->systemTrayTask, false);
        HideTask(work->systemTrayTask);
        work->UpdateWaitIcon(false, false, false);
        for (CTaskInfo** slot : {&work->waitIconTask, &work->messageWindowTask[0]}) {
            KillTask(*slot);
            *slot = nullptr;
        }
        work->currentWindow = -1;
        AdvModesOff();
        // The script stands still while the scene is taken down and the map starts. FieldMapShown
        // lets it go again.
        SetTaskPaused(work->scenarioTask, true);
        // The snapshot holds the scene (kept when the map was asked for, or loaded with a save
        // made on the map); the map's one page shows none of it.
        HRESULT hr = work->StopEffectsKeepingScene(true);
        if (SUCCEEDED(hr)) {
            hr = work->BindImageBuffer(kFieldMapPages, false);
        }
        if (SUCCEEDED(hr)) {
            hr = GetAdvHandOverParts()->StartFieldMap(&work->fieldMapTask, task,
                                                      &work->openedByMouse, 0);
        }
        if (FAILED(hr)) {
            return hr;
        }
        task->SetMoveProc(FieldMapStarting, nullptr);
        return S_OK;
    });
}

// Polls until the map reports its thumbnail ready; until then the scenario stays paused.
CTaskResult CTWork_Adventure::FieldMapStarting(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        if (GetAdvHandOverParts()->IsFieldMapThumbnailReady(work->fieldMapTask)) {
            task->SetMoveProc(FieldMapShown, nullptr);
        }
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::FieldMapShown(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        // The scenario registers the map's places while the map shows.
        SetTaskPaused(work->scenarioTask, false);
        task->SetMoveProc(WaitFieldMap, nullptr);
        return S_OK;
    });
}

// No jump is made here, unlike in WaitDungeon: FieldMapRequestContinue has already moved the
// script while the map was still up, and what remains is to rebuild the windows and unpause.
CTaskResult CTWork_Adventure::WaitFieldMap(CTaskInfo* task) {
    return AfterChildState(task, &CTWork_Adventure::fieldMapTask, [task](CTWork_Adventure* work) {
        // Cleared only when the map task has ended, so until then the save data names the map as
        // active.
        work->saveData.fieldMapActive = 0;
        DeleteSceneObjects();
        HRESULT hr = work->BindImageBuffer(kScenePages);
        if (SUCCEEDED(hr)) {
            hr = work->CreateWaitIcon();
        }
        if (SUCCEEDED(hr)) {
            hr = work->CreateMessageWindow();
        }
        if (FAILED(hr)) {
            return hr;
        }
        SetTaskPaused(work->scenarioTask, false);
        FinishHandOver(task, work, Running, nullptr);
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::ResumeFieldMap(CTaskInfo* task) {
    // The definition is loaded before ResumeSubPart begins, and its result goes in as an argument:
    // a failure there keeps the sounds from being restored and ends the task.
    return ResumeSubPart(task, GetAdvHandOverParts()->LoadFieldMapDefinition(), ResumeFieldMapWait);
}

CTaskResult CTWork_Adventure::ResumeFieldMapWait(CTaskInfo* task) {
    return ResumeSubPartWait(task, EnterFieldMap);
}

INT32 CTWork_Adventure::OnFieldMapRequest(const TaskChildResult* payload) {
    switch (payload->code) {
        case FieldMapRequestContinue: {
            const auto* texts = static_cast<const TaskChildTextResult*>(payload);
            // In this request text is the save title, reply the scenario file and extra the label.
            // A null title or label becomes empty, and an empty file name becomes null. The title
            // is set first, and if that fails the script is not moved.
            HRESULT hr = sceneParam->SetSaveTitle(texts->text != nullptr ? texts->text : u"",
                                                  kSaveTitleChars);
            CScenarioThread* root = ScenarioTaskGetRootThread(scenarioTask);
            if (SUCCEEDED(hr) && root == nullptr) {
                hr = LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
            }
            if (SUCCEEDED(hr)) {
                const WCHAR* file =
                    texts->reply != nullptr && texts->reply[0] != 0 ? texts->reply : nullptr;
                hr = ScenarioJumpFileLabel(root, root->GetRecord(), file,
                                           texts->extra != nullptr ? texts->extra : u"");
            }
            if (SUCCEEDED(hr)) {
                hr = ScenarioRefetch(root);
            }
            // Paused whether or not the jump worked. The script waits at its new place until
            // WaitFieldMap sees the map task end and releases it.
            SetTaskPaused(scenarioTask, true);
            return ScriptLogFailure(SRCLOC, hr);
        }
        case FieldMapRequestLoadSlot:
            return RequestLoadSlot(payload->value);
        case FieldMapRequestEnd:
            RequestEndFromSubPart();
            return S_OK;
        case FieldMapRequestChildAdventure: {
            const auto* texts = static_cast<const TaskChildTextResult*>(payload);
            // Here text is the scenario and reply the label, whereas FieldMapRequestContinue takes
            // the file from reply.
            return StartChildAdventure(texts->text, texts->reply);
        }
        case FieldMapRequestReleaseTextures:
            return ReleaseSceneTextures(false);
        case FieldMapRequestRestoreTextures:
            return RestoreSceneTextures(false);
        default:
            return 0;
    }
}

// The select screens can only ask to load a slot or to end; any other code is answered with 0 and
// has no effect.
INT32 CTWork_Adventure::OnSelectScreenRequest(const TaskChildResult* payload) {
    switch (payload->code) {
        case SelectScreenRequestLoadSlot:
            return RequestLoadSlot(payload->value);
        case SelectScreenRequestEnd:
            RequestEndFromSubPart();
            return S_OK;
        default:
            return 0;
    }
}

// ---- battle

HRESULT CTWork_Adventure::RequestBattle(const WCHAR* party, const WCHAR* background, INT32 type,
                                        bool flag, INT32 companion, BYTE extraByte,
                                        DWORD extraWord) {
    if (party == nullptr || background == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CAdvHandOverParts* parts = GetAdvHandOverParts();
    const SEnemyAppList* group = parts->FindEnemyGroup(party);
    if (group == nullptr) {
        return S_FALSE;
    }
    battleParam.Reset();
    // Set as a win in advance; the path that skips the battle keeps this result.
    battleParam.result = BattleResultVictory;
    // Empty slots are passed over but the rest keep their numbers: members in slots 0 and 2 are
    // entered as 0 and 2, not moved up to 0 and 1.
    for (DWORD slot = 0; slot < kPartySlots; ++slot) {
        if (CCharData* member = g_StdPartyInfo.GetMember(slot); member != nullptr) {
            battleParam.SetChar(0, static_cast<INT32>(slot), slot, member);
        }
    }
    battleParam.party = &g_StdPartyInfo;
    HRESULT hr = battleParam.SetBattleType(type, companion);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    battleParam.callerId = static_cast<INT32>(extraWord);
    hr = parts->SetupEnemies(&battleParam, group);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // A success code other than S_OK means there is no enemy party to fight. After a debug message
    // the adventure goes straight to AfterBattle, where no battle task is active, so the cleanup
    // runs and the script continues as after a victory.
    if (hr != S_OK) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"",
                    u"敵パーティが存在しません name = %s 戦闘をスルーします。", party);
        battleParam.result = BattleResultVictory;
        handOverPending = true;
        adventureTask->SetMoveProc(AfterBattle, nullptr);
        return S_OK;
    }
    WCHAR scene[BattleParam::kSceneNameChars];
    // A background named "field" gives the scene name "field.vgs".
    mirabu::FormatW(scene, std::size(scene), u"%s.vgs", background);
    hr = battleParam.SetScriptName(kBattleScript);
    if (SUCCEEDED(hr)) {
        hr = battleParam.SetSubType(0);
    }
    if (SUCCEEDED(hr)) {
        hr = battleParam.SetBackground(-1, scene, nullptr);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Only the lowest bit follows flag: flags of 6 become 7 with it set, and 7 becomes 6 with it
    // clear.
    battleParam.background.flags =
        flag ? battleParam.background.flags | 1u : battleParam.background.flags & ~1u;
    battleParam.keepMusic = 0;
    battleParam.resultsOption = extraByte;
    // The group name picks the music. "BOSS" anywhere in it is enough and case counts: "MIDBOSS2"
    // gets 14, "Boss2" gets 13.
    battleParam.music = std::u16string_view(party).find(u"BOSS") != std::u16string_view::npos
                            ? kBossMusic
                            : kNormalMusic;
    // Stays set through all the battle states until FinishHandOver clears it.
    handOverPending = true;
    adventureTask->SetMoveProc(PrepareBattle, nullptr);
    return S_OK;
}

// Clears the screen for the fight: the scenario pauses, then effects and scene windows go. A
// battle can also start inside the dungeon, in which case the dungeon's scene is released too and
// AfterBattle restores it.
CTaskResult CTWork_Adventure::PrepareBattle(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        SkipFrameTime();
        SetTaskPaused(work->scenarioTask, true);
        EnableSystemTray(work->systemTrayTask, false);
        AdvModesOff();
        work->UpdateWaitIcon(false, false, false);
        work->StopEffects();
        work->ReleaseSceneWindows();
        if (IsTaskActive(work->dungeonTask)) {
            GetAdvHandOverParts()->ReleaseDungeonScene(work->dungeonTask);
        }
        task->SetMoveProc(StartBattleTask, nullptr);
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::StartBattleTask(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        SkipFrameTime();
        // The parameters are handed over by address. They live in the work record, not on the
        // stack, and AfterBattle still needs them to release the enemies.
        const HRESULT hr =
            GetAdvHandOverParts()->StartBattle(task, &work->battleTask, &work->battleParam);
        if (FAILED(hr)) {
            return hr;
        }
        task->SetMoveProc(AfterBattle, nullptr);
        return S_OK;
    });
}

// Undoes PrepareBattle once the battle task is over, or at once if the battle was skipped.
CTaskResult CTWork_Adventure::AfterBattle(CTaskInfo* task) {
    return AfterChildState(task, &CTWork_Adventure::battleTask, [task](CTWork_Adventure* work) {
        SkipFrameTime();
        // The enemies set up in RequestBattle are let go only here, when no battle task is active
        // any more.
        GetAdvHandOverParts()->ReleaseEnemies(&work->battleParam);
        // Selects the formation that is already current once more. A failure is logged and does
        // not stop the return to the script.
        HRESULT hr = g_StdPartyInfo.SelectFormation(g_StdPartyInfo.GetCurrentFormationIndex());
        ScriptLogFailure(SRCLOC, hr);
        SetTaskPaused(work->scenarioTask, false);
        EnableSystemTray(work->systemTrayTask, true);
        DeleteSceneObjects();
        hr = work->CreateSceneWindows(kScenePages);
        if (FAILED(hr)) {
            return hr;
        }
        // Follows the new scene windows, and applies only when the battle was fought with the
        // dungeon task still active.
        if (IsTaskActive(work->dungeonTask)) {
            GetAdvHandOverParts()->RestoreDungeonScene(work->dungeonTask);
        }
        FinishHandOver(task, work, AdvanceTaskProc, Running);
        return S_OK;
    });
}

// ---- theater

HRESULT CTWork_Adventure::StartTheater() {
    // A second start while the theater runs succeeds without creating another task.
    if (theaterTask != nullptr && IsTaskActive(theaterTask)) {
        return S_OK;
    }
    DeleteSceneObjects();
    if (CLocalSavePrivateData* live = GetLivePrivateData(); live != nullptr) {
        // The snapshot is emptied along with the live objects, so the scene from before the
        // theater is kept in neither.
        live->objectSnapshot.ClearSnapshot();
    }
    HRESULT hr = BindImageBuffer(kScenePages);
    if (SUCCEEDED(hr)) {
        hr = CreateAdvTheaterTask(&theaterTask, adventureTask, 0, kTheaterDrawPriority);
    }
    return ScriptLogFailure(SRCLOC, hr);
}

// Stopping when no theater runs is a success. Otherwise the task is stopped before its objects are
// deleted, and the scene pages are bound afresh; the scene that stood before the theater is not
// put back here.
HRESULT CTWork_Adventure::StopTheater() {
    if (theaterTask == nullptr || !IsTaskActive(theaterTask)) {
        return S_OK;
    }
    StopTaskAndClearSlot(theaterTask);
    theaterTask = nullptr;
    DeleteSceneObjects();
    return ScriptLogFailure(SRCLOC, BindImageBuffer(kScenePages));
}

// ---- child adventure

HRESULT CTWork_Adventure::StartChildAdventure(const WCHAR* scenario, const WCHAR* label) {
    if (scenario == nullptr || label == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The texts may live in what the reset below empties.
    const std::u16string childScenario(scenario);
    const std::u16string childLabel(label);
    CLocalSavePrivateData* live = GetLivePrivateData();
    if (live == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    SetTaskPaused(scenarioTask, true);
    EnableSystemTray(systemTrayTask, false);
    saveData.reopenGameMenu = 1;
    HRESULT hr = g_ChildAdventureBackup.Create();
    if (SUCCEEDED(hr) && g_pTaskController != nullptr) {
        // Sent before the live data is copied, so that whatever the tasks write in answer is part
        // of the backup.
        hr = g_pTaskController->NotifySavePrepare();
    }
    // The tutorial starts from a fresh state: the parent's dungeon and weapons are kept aside
    // with the rest and come back whole.
    if (SUCCEEDED(hr)) {
        hr = g_ChildAdventureBackup.CopyFrom(live);
    }
    if (SUCCEEDED(hr)) {
        hr = g_ChildAdventureBackup.CopyDungeonAndWeaponsFrom(live);
    }
    if (SUCCEEDED(hr)) {
        // Has to follow the copies, as CopyFrom could otherwise fill this text record again.
        hr = g_ChildAdventureBackup.textInfo[0].Reset();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    ReleaseSceneWindows();
    // The live data is wiped only when the whole backup has succeeded; every failure above returns
    // with it still in place.
    hr = live->Reset();
    if (SUCCEEDED(hr)) {
        live->advRecord.startKind = AdvStartChild;
        hr = live->sceneParams.SetScenarioName(childScenario.c_str());
    }
    if (SUCCEEDED(hr)) {
        // Offset 0 together with the restore label makes the label, not a position left from the
        // parent, the child's starting point.
        live->sceneParams.SetCodeOffset(0);
        hr = live->sceneParams.SetRestoreLabel(childLabel.c_str());
    }
    if (SUCCEEDED(hr)) {
        // The reset emptied the local variables, so they are fetched back from the backup and the
        // child starts with the parent's values.
        hr = live->localVariables.CopyFrom(&g_ChildAdventureBackup.localVariables);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    adventureTask->SetMoveProc(EnterChildAdventure, nullptr);
    return S_OK;
}

// Effects stop before the sounds and their presets are deleted. The scenario task is still there
// and paused; the next state stops it.
CTaskResult CTWork_Adventure::EnterChildAdventure(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        work->StopEffects();
        g_SoundManager.DeleteAllPresets();
        g_SoundManager.DeleteAllObjects();
        g_SoundStack.Clear();
        task->SetMoveProc(StopScenarioForChild, nullptr);
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::StopScenarioForChild(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        StopTaskAndClearSlot(work->scenarioTask);
        // Cleared so that nothing reaches the stopped scenario through the record.
        work->scenarioTask = nullptr;
        task->SetMoveProc(ReportRestart, nullptr);
        return S_OK;
    });
}

// The counterpart of StartChildAdventure: the backup goes back into the live data in the same two
// parts, with dungeon and weapons as a copy of their own. Leaving out the second call would leave
// the parent without them.
HRESULT CTWork_Adventure::EndChildAdventure() {
    CLocalSavePrivateData* live = GetLivePrivateData();
    if (live == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    SetTaskPaused(scenarioTask, true);
    EnableSystemTray(systemTrayTask, false);
    ReleaseSceneWindows();
    g_SoundManager.DeleteAllObjects();
    g_SoundStack.Clear();
    HRESULT hr = live->CopyFrom(&g_ChildAdventureBackup);
    if (SUCCEEDED(hr)) {
        hr = live->CopyDungeonAndWeaponsFrom(&g_ChildAdventureBackup);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    adventureTask->SetMoveProc(LeaveChildAdventure, nullptr);
    return S_OK;
}

// Passes one run of the task before the child's scenario is stopped.
CTaskResult CTWork_Adventure::LeaveChildAdventure(CTaskInfo* task) {
    task->SetMoveProc(StopScenarioForParent, nullptr);
    return CTaskResult::Continue;
}

// Shares the child's stop, including its move to ReportRestart, so leaving a child ends in the
// same restart as entering one.
CTaskResult CTWork_Adventure::StopScenarioForParent(CTaskInfo* task) {
    return StopScenarioForChild(task);
}

// The common end of the child adventure's start and end and of both restarts. The state before it
// must already have left the live data as the next start is to find it.
CTaskResult CTWork_Adventure::ReportRestart(CTaskInfo* task) {
    return HandOverState(
        task, [](CTWork_Adventure* work) { return work->SendEndResult(ADV_END_RESTART, 0); });
}

// ---- restarts from a restore point

// The restarts are asked for by a command of the running scenario: the scenario stops only in
// the adventure's own state, after the command has returned.
HRESULT CTWork_Adventure::RequestRestartFromSlot125() {
    SetTaskPaused(scenarioTask, true);
    adventureTask->SetMoveProc(RestartFromSlot125, nullptr);
    return S_OK;
}

HRESULT CTWork_Adventure::RollBackToRestorePoint() {
    SetTaskPaused(scenarioTask, true);
    adventureTask->SetMoveProc(RollBackTo124, nullptr);
    return S_OK;
}

// Stops the sub-tasks and then loads the save through g_pGame; a missing game object counts as a
// failure. RollBackTo124 instead picks single parts out of its file.
CTaskResult CTWork_Adventure::RestartFromSlot125(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        work->KillSubTasks();
        const HRESULT hr =
            g_pGame != nullptr ? g_pGame->LoadLocalSave(PRIVATE_DATA_RESTORE_125) : E_FAIL;
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        task->SetMoveProc(ReportRestart, nullptr);
        return S_OK;
    });
}

CTaskResult CTWork_Adventure::RollBackTo124(CTaskInfo* task) {
    return HandOverState(task, [task](CTWork_Adventure* work) {
        CLocalSavePrivateData* live = GetLivePrivateData();
        if (live == nullptr) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        // Goes out while the sub-tasks still exist, since KillSubTasks comes after it. Having no
        // task controller counts as success.
        HRESULT hr = g_pTaskController != nullptr ? g_pTaskController->NotifySavePrepare() : S_OK;
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        work->KillSubTasks();
        // The file is loaded into a temporary record and only chosen parts are copied: scene
        // parameters, first text record, objects, sounds, sound stack and adventure record. No
        // step here copies the local variables or the dungeon and weapons.
        CLocalSavePrivateData point;
        hr = point.Create();
        if (SUCCEEDED(hr)) {
            hr = LoadPrivateDataFile(PRIVATE_DATA_RESTORE_124, &point, true);
        }
        if (SUCCEEDED(hr)) {
            // The current threads are dropped before the saved ones are copied in.
            live->sceneParams.ClearThreads();
            hr = live->sceneParams.CopyFrom(point.sceneParams);
        }
        if (SUCCEEDED(hr)) {
            hr = live->textInfo[0].CopyFrom(&point.textInfo[0]);
        }
        if (SUCCEEDED(hr)) {
            hr = live->objectSnapshot.CopyStateFrom(&point.objectSnapshot);
        }
        if (SUCCEEDED(hr)) {
            hr = live->soundSnapshot.CopyStateFrom(&point.soundSnapshot, nullptr, nullptr);
        }
        if (SUCCEEDED(hr)) {
            hr = live->soundStack.CopyFrom(&point.soundStack);
        }
        if (SUCCEEDED(hr)) {
            hr = live->advRecord.CopyFrom(&point.advRecord);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // Set after the adventure record is copied, which would otherwise overwrite it with the
        // saved start kind. The work's own copy gets the same value so that the two agree.
        live->advRecord.startKind = AdvStartRepair;
        work->saveData.startKind = AdvStartRepair;
        task->SetMoveProc(ReportRestart, nullptr);
        return S_OK;
    });
}

} // namespace AdvPart
