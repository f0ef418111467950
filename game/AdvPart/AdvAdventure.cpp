#include "game/AdvPart/AdvAdventure.h"

#include <algorithm>
#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/Initial.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/screeneffect/Shake.h"
#include "common/effectcontrol/screeneffect/Smooth.h"
#include "common/effectcontrol/screeneffect/Vibrate.h"
#include "common/main.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/scenariocontrol/StdCommands.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/windowcontrol/AdvWindow.h"
#include "game/AdvPart/AdvPart.h"
#include "game/GameUtil.h"
#include "game/SaveData/PrivateSaveData.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

namespace {

CTaskWorkAlloc<AdvPart::CTWork_Adventure> s_AdventureAlloc;

// The machine's callback: nothing to report.
HRESULT ScenarioCallback(CTWork_Scenario*, void*) {
    return S_OK;
}

// The local variables of the scenario start at this index.
constexpr DWORD kLocalVariableBase = 32768;
// The restore point a changed script rolls back to.
constexpr DWORD kRestorePointSlot = 123;

AdvPart::CTWork_Adventure* FetchAdventureWork(CTaskInfo* task) {
    AdvPart::CTWork_Adventure* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return nullptr;
    }
    return work;
}

void SetPaused(CTaskInfo* task, bool paused) {
    if (task != nullptr) {
        task->SetFlags(paused ? task->GetFlags() | TASKFLAG_PAUSE
                              : task->GetFlags() & ~TASKFLAG_PAUSE);
    }
}

} // namespace

namespace AdvPart {

CTWork_Adventure::~CTWork_Adventure() {
    // The sub-tasks keep slots in this work.
    KillSubTasks();
}

HRESULT CTWork_Adventure::HideMessageWindow(bool animate) {
    CTaskInfo* window = GetMessageWindow(0);
    if (window == nullptr) {
        return S_OK;
    }
    const HRESULT hr = AdvWindow::Hide(window, animate);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

bool CTWork_Adventure::CheckMenuRequest(HRESULT* result, CScenarioThread*, DWORD,
                                        ScriptCommandHandler, ScriptCommandHandler) {
    if (result != nullptr) {
        *result = S_OK;
    }
    return false;
}

HRESULT CTWork_Adventure::Start(CTaskInfo* task) {
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    adventureTask = task;
    handOverPending = true;
    CLocalSavePrivateData* live = GetLivePrivateData();
    if (live == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    sceneParam = &live->sceneParams;
    task->SetMessageProc(OnMessage);
    HRESULT hr = CreateScenarioTask(&scenarioTask, task, ADV_ADVENTURE_PRIORITY, sceneParam,
                                    &g_GlobalVariables, &live->localVariables, kLocalVariableBase,
                                    GetScriptCommandTable(), GetScriptCommandCount(), ScriptAdvance,
                                    ScenarioCallback, this);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    SetPaused(scenarioTask, true);
    texturesReleased = false;
    scriptHalted = false;
    autoAdvanceBlocked = false;
    dungeonReentry = false;
    for (CPadVibration& pattern : padVibration) {
        if (pattern.GetManager() == nullptr) {
            if (const HRESULT added = g_PadVibManager.Add(&pattern); FAILED(added)) {
                LogHResultError(SRCLOC, added);
            }
        }
    }
    hr = saveData.CopyFrom(&live->advRecord);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    g_SessionHeader.headerFlags &= static_cast<BYTE>(~1u);
    advMode = 0;

    switch (saveData.startKind) {
        case AdvStartResume:
            hr = ScenarioTaskRestore(scenarioTask, sceneParam);
            break;
        case AdvStartNewGame:
            StopEffects();
            hr = g_LiveSaveData.SetupNewGame();
            if (SUCCEEDED(hr)) {
                hr = ScenarioTaskRestore(scenarioTask, sceneParam);
            }
            break;
        case AdvStartRepair:
            LogPrintf(SRCLOC, LogLevelInfo, u"repair : file=%u, name=\"%s\"", g_RestoreSlot,
                      sceneParam->GetRestoreLabel());
            ClearEffectFlags();
            hr = StartAtRestoreLabel();
            break;
        case AdvStartRestart:
            StopEffects();
            hr = StartAtRestoreLabel();
            break;
        case AdvStartChild:
            advMode = 3;
            StopEffects();
            hr = StartAtRestoreLabel();
            break;
        default:
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_FAIL;
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }

    if (saveData.startKind == AdvStartResume && sceneParam->GetRestoreLabel()[0] != 0 &&
        ScenarioTaskHasChangedScript(scenarioTask, nullptr)) {
        MsgBox(g_hMainWnd, MB_ICONINFORMATION, nullptr,
               u"シナリオファイルが更新されています。\n\n修正内容を適用する為、セーブデータを復旧点"
               u"まで戻します。");
        StopTaskAndClearSlot(scenarioTask);
        scenarioTask = nullptr;
        task->SetMoveProc(RestartFromRestorePoint, nullptr);
        return S_OK;
    }
    hr = ScenarioTaskStoreScriptIds(scenarioTask);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    saveData.startKind = AdvStartResume;
    hr = ScenarioTaskRefetch(scenarioTask);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    trayShown = true;
    task->SetMoveProc(Opening, nullptr);
    return S_OK;
}

HRESULT CTWork_Adventure::StartAtRestoreLabel() {
    const WCHAR* label = sceneParam->GetRestoreLabel();
    HRESULT hr = S_OK;
    if (label[0] != 0) {
        hr = ScenarioTaskStart(scenarioTask, sceneParam, sceneParam->GetScenarioName(), label,
                               false);
    } else {
        // No label: the main record's file from its beginning.
        sceneParam->SetCodeOffset(0);
        hr = ScenarioTaskRestore(scenarioTask, sceneParam);
    }
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"ファイル開くの失敗 : %s(%s)",
                  sceneParam->GetScenarioName(), sceneParam->GetRestoreLabel());
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

void CTWork_Adventure::KillSubTasks() {
    for (CTaskInfo* slot : {vxoAnimationTask, fadeTask, surpriseTask, transitionTask, flashTask,
                            shakeTask, vibrateTask, focusLineTask, smoothTask, scenarioTask}) {
        KillTask(slot);
    }
    scenarioTask = nullptr;
}

void CTWork_Adventure::ClearEffectFlags() {
    saveData.vibrateActive = 0;
    saveData.shakeActive = 0;
    saveData.focusLineActive = 0;
    saveData.smoothActive = 0;
}

void CTWork_Adventure::StopEffects() {
    for (CTaskInfo* slot : {vxoAnimationTask, fadeTask, surpriseTask, transitionTask, flashTask,
                            shakeTask, vibrateTask, focusLineTask, smoothTask}) {
        KillTask(slot);
    }
    ClearEffectFlags();
    AdvObject::g_AdvObjectManager.DeleteAllObjects();
    padVibration[0].Reset();
    padVibration[1].Reset();
}

HRESULT CTWork_Adventure::RestartSavedEffects() {
    // The recorded runs are endless: each starts from its state at its recorded draw priority.
    // One that fails is logged and left out; the others still start.
    HRESULT first = S_OK;
    auto keep = [&first](HRESULT hr) {
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            if (SUCCEEDED(first)) {
                first = hr;
            }
        }
    };
    if (saveData.vibrateActive != 0) {
        keep(StartScreenVibrate(&vibrateTask, adventureTask, &saveData.vibrateState, 10,
                                saveData.vibrateValue, 1));
    }
    if (saveData.shakeActive != 0) {
        keep(StartScreenShake(&shakeTask, adventureTask, &saveData.shakeState, 10,
                              saveData.shakeValue, 1));
    }
    if (saveData.focusLineActive != 0) {
        keep(StartFocusLine(&focusLineTask, adventureTask, 0, &saveData.focusLineState, 10,
                            saveData.focusLineValue, 1));
    }
    if (saveData.smoothActive != 0) {
        keep(StartScreenSmooth(&smoothTask, adventureTask, 10, saveData.smoothValue,
                               &saveData.smoothState));
    }
    return first;
}

HRESULT CTWork_Adventure::SetPadVibration(DWORD pattern, DWORD motor, DWORD duration,
                                          DWORD strength) {
    if (pattern > 1) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return padVibration[pattern].SetMotor(
        motor, static_cast<WORD>(std::min<DWORD>(strength, 65535)), duration);
}

INT32 CTWork_Adventure::OnMessage(CTaskInfo*, DWORD, TaskMsgParam) {
    return 0;
}

CTaskResult CTWork_Adventure::Opening(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // A saved effect that cannot start is logged; the scenario goes on without it.
    work->RestartSavedEffects();
    SetPaused(work->scenarioTask, false);
    work->handOverPending = false;
    task->SetMoveProc(Running, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CTWork_Adventure::Running(CTaskInfo* task) {
    return FetchAdventureWork(task) != nullptr ? CTaskResult::Continue : CTaskResult::Error;
}

CTaskResult CTWork_Adventure::RestartFromRestorePoint(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    work->KillSubTasks();
    const HRESULT hr = g_pGame != nullptr ? g_pGame->LoadLocalSave(kRestorePointSlot) : E_FAIL;
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    work->RequestEnd(ADV_END_RESTART, 0);
    return CTaskResult::Continue;
}

HRESULT CTWork_Adventure::RequestEnd(DWORD code, DWORD value) {
    if (adventureTask == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    handOverPending = true;
    TaskChildResult result{adventureTask, code, value};
    adventureTask->SendMessageToParent(TASKMSG_CHILD_RESULT,
                                       reinterpret_cast<TaskMsgParam>(&result));
    adventureTask->SetMoveProc(IdleTaskProc, nullptr);
    return S_OK;
}

} // namespace AdvPart

namespace {

HRESULT FetchScriptUser(CTaskInfo* machineTask, CTWork_Scenario** machine,
                        AdvPart::CTWork_Adventure** adventure) {
    if (machineTask == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_POINTER;
    }
    HRESULT hr = GetTaskWork(machineTask, machine);
    if (FAILED(hr)) {
        return hr;
    }
    *adventure = static_cast<AdvPart::CTWork_Adventure*>((*machine)->GetUserValue());
    if (*adventure == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT GetAdventureWork(CTaskInfo* machineTask, SAdvScriptAccess* out) {
    CTWork_Scenario* machine = nullptr;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = FetchScriptUser(machineTask, &machine, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    out->machine = machine;
    out->adventure = adventure;
    out->dungeonTask = adventure->dungeonTask;
    return S_OK;
}

HRESULT GetAdvPartScriptContext(CTaskInfo* machineTask, SAdvPartScriptContext* out) {
    CTWork_Scenario* machine = nullptr;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = FetchScriptUser(machineTask, &machine, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    out->machine = machine;
    out->adventureTask = adventure->adventureTask;
    out->dungeonTask = adventure->dungeonTask;
    out->fieldMapTask = adventure->fieldMapTask;
    return S_OK;
}

HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, DWORD priority) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"Adventure");
    auto* work = task != nullptr ? static_cast<AdvPart::CTWork_Adventure*>(
                                       AttachTaskWork(task, DeleteTaskWorkProc, &s_AdventureAlloc,
                                                      &typeid(AdvPart::CTWork_Adventure)))
                                 : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        if (task != nullptr) {
            const SSrcLocation* at = SRCLOC;
            DeleteTask(task, at->file, at->line);
        }
        return E_FAIL;
    }
    task->SetMoveProc(IdleTaskProc, nullptr);
    task->MvPrio() = priority;
    task->DrPrio() = 0;
    AddTask(parent, task, 0);
    const HRESULT hr = work->Start(task);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        StopTaskAndClearSlot(task);
        return hr;
    }
    return S_OK;
}
