/*
 * Hands the player over from the adventure script to battles, training, select screens, the
 * dungeon and the field map. The battle, training and select commands leave a wait work on the
 * thread, start or request their target and switch the thread to a continue handler, which answers
 * S_OK until the target is done and then ends the wait with the outcome in "rv". The dungeon
 * commands and the return to the field map instead park the thread on ReturnZero after their
 * request, while entering the field map simply ends its command. State shared between a command
 * and its continue handler sits in the adventure work: handOverPending, battleParam, the screens'
 * task slots and sceneKept.
 */
#include "game/AdvPart/ScriptHandlers/APS_HandOver.h"

#include <string>

#include "common/scenariocontrol/ScenarioTask.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/Utility.h"
#include "common/windowcontrol/SystemTray.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvHandOverParts.h"
#include "lib/app/Logger.h"

namespace {

// Types 0 to 2 are accepted.
constexpr INT32 kBattleTypeCount = 3;
// Used by the training scene and the training character select; the heroine select is given a draw
// priority only.
constexpr DWORD kScreenMovePriority = 1000;
constexpr DWORD kScreenDrawPriority = 2200;

// The adventure work after the modes are turned off, and the command's count parameters.
HRESULT BeginHandOver(CTaskInfo* machineTask, CScenarioThread* thread, DWORD count,
                      SAdvScriptAccess* access, CParamCtrl3* params) {
    // Comes before the access check, so auto and skip mode are off even when the command then
    // fails.
    AdvModesOff();
    const HRESULT hr = AdvAccess(machineTask, access);
    // With a count of 0, params is left untouched: the caller has no arguments, or sets them up
    // itself later, as StartBattleCommand and APS_EnterDungeon do.
    if (FAILED(hr) || count == 0) {
        return hr;
    }
    return AdvSetupParams(params, thread, count);
}

// The command goes on in handler from this frame.
HRESULT ContinueWith(CScenarioThread* thread, bool* keepRunning, ScriptCommandHandler handler) {
    // The wait work must already be on the thread, because the continue handler looks for it
    // through AdvContinueAccess and fails without one.
    thread->SetHandler(handler, nullptr);
    *keepRunning = true;
    return S_OK;
}

// Parks the thread. ReturnZero never moves the script on, so call this only after a request that
// leads to the thread being resumed; otherwise the script stands still.
HRESULT Idle(CScenarioThread* thread) {
    return ScenarioSetHandler(thread, ReturnZero, nullptr);
}

// Shared body of both battle commands. The arguments are enemy group, background, type, flag,
// companion and extra byte, at indexes 0 to 5; a count of 7 adds the extra word at index 6.
HRESULT StartBattleCommand(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                           DWORD count) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginHandOver(machineTask, thread, 0, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    CZuiWork_Battle* wait = nullptr;
    hr = LeaveWork(thread, &wait);
    if (FAILED(hr)) {
        return hr;
    }
    hr = AdvSetupParams(&params, thread, count);
    if (FAILED(hr)) {
        return hr;
    }
    const std::u16string party = ScriptParamOptionalText(&params, 0);
    const std::u16string background = ScriptParamOptionalText(&params, 1);
    // An unknown enemy group does not stop the script: it is reported, no battle is requested and
    // the thread moves on to the next command in this frame. "rv" is not set on this path.
    if (GetAdvHandOverParts()->FindEnemyGroup(party.c_str()) == nullptr) {
        ADV_REPORT(u"敵パーティ \"%s\" は存在していません。", party.c_str());
        hr = ScenarioTaskNext(machineTask, nullptr, 0);
        if (FAILED(hr)) {
            return AdvFail(SRCLOC, hr);
        }
        *keepRunning = true;
        return S_OK;
    }
    INT32 type = params.GetInt(2);
    // A type of 2 passes; 3 or -1 is reported and the battle goes ahead as type 0.
    if (type < 0 || type >= kBattleTypeCount) {
        ADV_REPORT(u"モード指定 %d は不正です。標準モードに設定します。", type);
        type = 0;
    }
    const bool flag = params.GetInt(3) != 0;
    const INT32 companion = params.GetInt(4);
    const BYTE extraByte = params.GetInt(5) != 0 ? 1 : 0;
    // Index 6 is set up only when count is 7; with 6 the word is 0 and the parameter is not read.
    const DWORD extraWord = count > 6 ? static_cast<DWORD>(params.GetInt(6)) : 0;
    hr = access.adventure->RequestBattle(party.c_str(), background.c_str(), type, flag, companion,
                                         extraByte, extraWord);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return ContinueWith(thread, keepRunning, APS_BattleContinue);
}

// Ends a screen's wait with "rv" = value.
HRESULT EndScreenWait(CScenarioThread* thread, INT32 value) {
    // A failed SetRv is logged but does not hold up the script: the wait ends either way.
    SetRv(value);
    return ScriptEndWaitingCommand(thread);
}

// Ends the running dungeon; the adventure resumes the script once it has gone.
template <typename Request>
HRESULT LeaveDungeonCommand(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                            Request request) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginHandOver(machineTask, thread, 0, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    if (!IsTaskActive(access.dungeonTask)) {
        // Nothing would ever resume an idle thread here.
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return AdvEndCommand(thread, keepRunning);
    }
    // The dungeon is ended before the caller's request is made, and the thread is parked only when
    // that request succeeds.
    GetAdvHandOverParts()->EndDungeon(access.dungeonTask);
    hr = request(access.adventure);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return Idle(thread);
}

} // namespace

APS_HANDLER(APS_Battle) {
    return StartBattleCommand(machineTask, thread, keepRunning, 6);
}

APS_HANDLER(APS_BattleEx) {
    return StartBattleCommand(machineTask, thread, keepRunning, 7);
}

APS_HANDLER(APS_BattleContinue) {
    SAdvScriptAccess access;
    CZuiWork_Battle* wait = nullptr;
    // The wait work carries nothing this handler reads; fetching it checks that the thread really
    // is in a battle wait.
    const HRESULT hr = AdvContinueAccess(machineTask, thread, &access, &wait);
    if (FAILED(hr)) {
        return hr;
    }
    // Neither the handler nor keepRunning is changed, so the thread stays on this handler. The
    // result is read only once the hand-over is no longer pending.
    if (access.adventure->handOverPending) {
        return S_OK;
    }
    return EndScreenWait(thread, access.adventure->battleParam.result);
}

APS_HANDLER(APS_Training) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginHandOver(machineTask, thread, 1, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 partner = params.GetInt(0);
    // A partner of 0 or less means no training. Leaving here, before the wait work is made and the
    // message window hidden, means there is nothing to undo.
    if (partner <= 0) {
        return AdvEndCommand(thread, keepRunning);
    }
    CZuiWork_Training* wait = nullptr;
    hr = LeaveWork(thread, &wait);
    if (FAILED(hr)) {
        return hr;
    }
    access.adventure->HideMessageWindow(true);
    // The scene's task goes into trainingTask, the slot APS_TrainingContinue watches to learn when
    // training is over.
    hr = GetAdvHandOverParts()->StartTrainingScene(machineTask, &access.adventure->trainingTask,
                                                   kScreenMovePriority, &GsUIF::g_UIControl,
                                                   kScreenDrawPriority, partner);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return ContinueWith(thread, keepRunning, APS_TrainingContinue);
}

APS_HANDLER(APS_TrainingContinue) {
    SAdvScriptAccess access;
    CZuiWork_Training* wait = nullptr;
    HRESULT hr = AdvContinueAccess(machineTask, thread, &access, &wait);
    if (FAILED(hr)) {
        return hr;
    }
    if (IsTaskActive(access.adventure->trainingTask)) {
        return S_OK;
    }
    // Training has no outcome to report, so "rv" is 0 whenever it ends.
    return EndScreenWait(thread, 0);
}

APS_HANDLER(APS_SelectScreen) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginHandOver(machineTask, thread, 1, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    const bool heroine = params.GetInt(0) != 0;
    CZuiWork_Training* wait = nullptr;
    // Both screens are given the address of wait->result, so the work has to exist before they
    // start and stay on the thread while they run.
    hr = LeaveWork(thread, &wait);
    if (FAILED(hr)) {
        return hr;
    }
    AdvPart::CTWork_Adventure* adventure = access.adventure;
    CAdvHandOverParts* parts = GetAdvHandOverParts();
    if (heroine) {
        // The heroine select takes the whole screen.
        adventure->HideMessageWindow(false);
        for (CTaskInfo** slot : {&adventure->messageWindowTask[0], &adventure->waitIconTask,
                                 &adventure->systemTrayTask}) {
            // The slots are cleared as well as killed, since APS_SelectScreenContinue tests the
            // same three to decide what to create again.
            KillTask(*slot);
            *slot = nullptr;
        }
        adventure->currentWindow = -1;
        hr = adventure->StopEffectsKeepingScene(false);
        // Set whether or not the effects stopped cleanly; the textures, however, are released only
        // after a successful stop.
        adventure->sceneKept = true;
        if (SUCCEEDED(hr)) {
            hr = adventure->ReleaseSceneTextures(true);
        }
        if (FAILED(hr)) {
            return AdvFail(SRCLOC, hr);
        }
        hr = parts->StartHeroineSelect(adventure->adventureTask, &adventure->selectScreenTask,
                                       &GsUIF::g_UIControl, kScreenDrawPriority, &wait->result);
    } else {
        // This screen leaves the windows, the tray and the scene in place and does not set
        // sceneKept, so its end skips the rebinding and finds no task to recreate if they are
        // still active.
        hr = parts->StartTrainingCharSelect(adventure->adventureTask, &adventure->selectScreenTask,
                                            kScreenMovePriority, &GsUIF::g_UIControl,
                                            kScreenDrawPriority, &wait->result);
    }
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return ContinueWith(thread, keepRunning, APS_SelectScreenContinue);
}

APS_HANDLER(APS_SelectScreenContinue) {
    SAdvScriptAccess access;
    CZuiWork_Training* wait = nullptr;
    HRESULT hr = AdvContinueAccess(machineTask, thread, &access, &wait);
    if (FAILED(hr)) {
        return hr;
    }
    AdvPart::CTWork_Adventure* adventure = access.adventure;
    if (IsTaskActive(adventure->selectScreenTask)) {
        return S_OK;
    }
    // Stored before anything is restored, so the choice reaches "rv" even if bringing the scene
    // back fails.
    SetRv(static_cast<INT32>(wait->result));
    hr = adventure->RestoreSceneTextures(true);
    // The scene heroine select covered comes back.
    if (SUCCEEDED(hr) && adventure->sceneKept) {
        // Cleared here so that the end of a later training character select does not bind the
        // scene again.
        adventure->sceneKept = false;
        hr = adventure->BindImageBuffer(AdvPart::kScenePages);
    }
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    // What the heroine select took away comes back; what stayed is left as it is.
    if (!IsTaskActive(adventure->waitIconTask)) {
        // Failures from here on are logged only; the script continues without the missing part.
        ScriptLogFailure(SRCLOC, adventure->CreateWaitIcon());
    }
    if (!IsTaskActive(adventure->messageWindowTask[0])) {
        ScriptLogFailure(SRCLOC, adventure->CreateMessageWindow());
    }
    // The tray is enabled only when it was created just now; one that stayed active keeps its
    // current state.
    if (!IsTaskActive(adventure->systemTrayTask) &&
        SUCCEEDED(ScriptLogFailure(SRCLOC, adventure->CreateSystemTray()))) {
        EnableSystemTray(adventure->systemTrayTask, true);
    }
    return ScriptEndWaitingCommand(thread);
}

APS_HANDLER(APS_EnterDungeon) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginHandOver(machineTask, thread, 0, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    access.adventure->UpdateWaitIcon(false, false, false);
    hr = AdvSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string label;
    // A label that cannot be read is passed on as null, which keeps it distinct from an empty
    // text.
    const bool hasLabel = params.GetWideString(0, &label);
    // A second dungeon is never requested over a running one. The command ends with a null
    // keepRunning, so the next command does not run in this frame.
    if (IsTaskActive(access.dungeonTask)) {
        ADV_REPORT(u"ダンジョンは既に起動しています。");
        return AdvEndCommand(thread, nullptr);
    }
    // Comes after the check above, so a refused entry leaves the effects running.
    access.adventure->StopEffects();
    hr = access.adventure->RequestDungeon(nullptr, hasLabel ? label.c_str() : nullptr);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return Idle(thread);
}

APS_HANDLER(APS_LeaveDungeon) {
    return LeaveDungeonCommand(
        machineTask, thread, keepRunning,
        [](AdvPart::CTWork_Adventure* adventure) { return adventure->RequestDungeonReturn(); });
}

// Takes the same path as APS_LeaveDungeon, including the early end when no dungeon is active; only
// the request differs.
APS_HANDLER(APS_ReenterDungeon) {
    return LeaveDungeonCommand(
        machineTask, thread, keepRunning,
        [](AdvPart::CTWork_Adventure* adventure) { return adventure->RequestDungeonReenter(); });
}

APS_HANDLER(APS_EnterFieldMap) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginHandOver(machineTask, thread, 0, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    access.adventure->UpdateWaitIcon(false, false, false);
    hr = access.adventure->RequestFieldMap();
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    // Unlike entering the dungeon, this does not park the thread: it advances to the next command,
    // though not within this frame.
    return AdvEndCommand(thread, nullptr);
}

APS_HANDLER(APS_ReturnToFieldMap) {
    SAdvScriptAccess access;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginHandOver(machineTask, thread, 1, &access, &params);
    if (FAILED(hr)) {
        return hr;
    }
    const std::u16string label = ScriptParamOptionalText(&params, 0);
    // The label pointer is never null here, unlike the one APS_EnterDungeon passes.
    hr = access.adventure->SetFieldMapContinuation(nullptr, label.c_str());
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    *keepRunning = true;
    return Idle(thread);
}

// The continue handlers are left out of the table on purpose of their use: they rely on the wait
// work a starting command leaves, so they are reached only through ContinueWith.
void AddHandOverScriptCommands(ScriptCommandHandler* table, DWORD count) {
    static const SScriptCommandEntry entries[] = {
        {kApsBattleId, APS_Battle},
        {kApsBattleExId, APS_BattleEx},
        {kApsTrainingId, APS_Training},
        {kApsSelectScreenId, APS_SelectScreen},
        {kApsEnterDungeonId, APS_EnterDungeon},
        {kApsLeaveDungeonId, APS_LeaveDungeon},
        {kApsReenterDungeonId, APS_ReenterDungeon},
        {kApsEnterFieldMapId, APS_EnterFieldMap},
        {kApsReturnToFieldMapId, APS_ReturnToFieldMap},
    };
    PlaceScriptCommands(table, count, entries);
}
