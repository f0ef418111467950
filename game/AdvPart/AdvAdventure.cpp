/*
 * Runs the story part of the game as a task: it owns the scenario machine, the windows, the
 * effects and the sub-screens, and rebuilds them all from the live save data. CreateAdventureTask
 * attaches the work and calls Start, which loads the script but keeps it paused. A chain of move
 * procs, one installing the next, then brings back tray, sounds, windows and scene; EndOpening
 * lets the script run and Running takes over. Script commands reach the work through the user
 * value of the machine's task. The working record saveData goes back to the live data only in
 * PrepareSave, when the save message arrives.
 */
#include "game/AdvPart/AdvAdventure.h"

#include <algorithm>
#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/screeneffect/Shake.h"
#include "common/effectcontrol/screeneffect/Smooth.h"
#include "common/effectcontrol/screeneffect/Vibrate.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/tasks/WaitScreen.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/Utility.h"
#include "common/windowcontrol/AdvWindow.h"
#include "common/windowcontrol/SystemTray.h"
#include "lib/app/InputPlus.h"
#include "common/Initial.h"
#include "common/main.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioTask.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/scenariocontrol/StdCommands.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/windowcontrol/AdvWindow.h"
#include "game/AdvPart/AdvPart.h"
#include "game/AdvPart/AdvPartWedObject.h"
#include "game/GameUtil.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/fieldmap/FieldMapDefData.h"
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
// The scene's fade-in after a resume.
constexpr DWORD kFadeInMs = 400;
// Minus sixteen carried in an unsigned argument, so the value handed to StartFade is 0xFFFFFFF0.
constexpr DWORD kFadeDrPrio = static_cast<DWORD>(-16);
// Image pages of the scene objects: cells of 512 pixels, two a side.
constexpr DWORD kImageCellSize = 512;
// Two cells of 512 make a page 1024 pixels on a side, holding four cells.
constexpr DWORD kImageCellsPerSide = 2;
// Running effects restart below the windows.
constexpr DWORD kEffectMvPrio = 10;
// The fast-forward input action.
constexpr UINT64 kFastForwardAction = 0x1000;
// The largest value a WORD holds; SetPadVibration clamps to it before it narrows the strength.
constexpr WORD kMaxPadStrength = 0xFFFF;

} // namespace

namespace AdvPart {

// For the move procs: a failure is already recorded as the exit error when null comes back, so the
// caller only has to return CTaskResult::Error. OnMessage calls GetTaskWork itself because a
// message without a work is no reason to end the program.
CTWork_Adventure* FetchAdventureWork(CTaskInfo* task) {
    CTWork_Adventure* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return nullptr;
    }
    return work;
}

// Changes the pause bit alone and leaves the task's other flags as they were. A null task is
// ignored, so callers may pass a slot that is empty.
void SetTaskPaused(CTaskInfo* task, bool paused) {
    if (task != nullptr) {
        task->SetFlags(paused ? task->GetFlags() | TASKFLAG_PAUSE
                              : task->GetFlags() & ~TASKFLAG_PAUSE);
    }
}

CTWork_Adventure::~CTWork_Adventure() {
    // The sub-tasks keep slots in this work.
    KillSubTasks();
    // The object manager is global but may draw into imageBuffer, a member of this work. It has to
    // be detached here, before the member is destroyed. The window slots were already emptied by
    // KillSubTasks.
    ReleaseSceneWindows();
    g_SoundManager.DeleteAllPresets();
    g_SoundManager.DeleteAllObjects();
    for (CPadVibration& pattern : padVibration) {
        // The patterns are members too, and Start gave their addresses to g_PadVibManager, so each
        // leaves the manager before its memory goes.
        pattern.Unregister();
    }
    if (inputItem != nullptr) {
        GsUIF::g_UIControl.DestroyItem(inputItem);
        inputItem = nullptr;
    }
}

// Prepares everything that must exist before the first frame, then leaves the rest to the move
// proc it installs. On failure it returns with whatever was made so far still in the slots;
// CreateAdventureTask stops the task, and the destructor clears up.
HRESULT CTWork_Adventure::Start(CTaskInfo* task, GsUIF::CItem* parentItem, WORD itemId) {
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    adventureTask = task;
    handOverPending = true;
    HRESULT hr =
        GsUIF::CreatePlainItem(&inputItem, &GsUIF::g_UIControl, parentItem, itemId, 0, 0,
                               GsUIF::DefaultItemProc, reinterpret_cast<UINT_PTR>(this), 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The item takes no input while the scene is being rebuilt; EndOpening enables it.
    inputItem->Enable(false);
    CLocalSavePrivateData* live = GetLivePrivateData();
    if (live == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // The machine works directly on the live save data: the scene parameters and local variables
    // passed below are pointers into it, not copies. The live data must therefore outlast the
    // scenario task.
    sceneParam = &live->sceneParams;
    task->SetMessageProc(OnMessage);
    hr = CreateScenarioTask(&scenarioTask, task, ADV_ADVENTURE_PRIORITY, sceneParam,
                            &g_GlobalVariables, &live->localVariables, kLocalVariableBase,
                            GetScriptCommandTable(), GetScriptCommandCount(), ScriptAdvance,
                            ScenarioCallback, this);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Held until EndOpening, since commands run earlier would meet windows and an image buffer
    // that are not there yet.
    SetTaskPaused(scenarioTask, true);
    texturesReleased = false;
    scriptHalted = false;
    autoAdvanceBlocked = false;
    dungeonReentry = false;
    for (CPadVibration& pattern : padVibration) {
        // A pattern that already has a manager is not added a second time. A failed add is only
        // logged, because the story can go on without vibration.
        if (pattern.GetManager() == nullptr) {
            if (const HRESULT added = g_PadVibManager.Add(&pattern); FAILED(added)) {
                LogHResultError(SRCLOC, added);
            }
        }
    }
    // From here the work changes its own copy of the record. Changes to saveData reach the live
    // record only when PrepareSave copies them back.
    hr = saveData.CopyFrom(&live->advRecord);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Clears bit 0 of the header flags and keeps the other seven.
    g_SessionHeader.headerFlags &= static_cast<BYTE>(~1u);
    advMode = 0;

    // The kinds differ in what they keep. A resume leaves all the saved flags, so effects, dungeon
    // or field map come back later in the opening. A new game, a repair and a restart clear them
    // through ResetResumeState. A child start only stops the effects, so its dungeon and field map
    // flags stay as the record had them.
    switch (saveData.startKind) {
        case AdvStartResume:
            hr = ScenarioTaskRestore(scenarioTask, sceneParam);
            break;
        case AdvStartNewGame:
            hr = g_LiveSaveData.SetupNewGame();
            if (SUCCEEDED(hr)) {
                StopEffects();
                ResetResumeState();
                hr = ScenarioTaskRestore(scenarioTask, sceneParam);
            }
            break;
        case AdvStartRepair:
            LogPrintf(SRCLOC, LogLevelInfo, u"repair : file=%u, name=\"%s\"", g_RestoreSlot,
                      sceneParam->GetRestoreLabel());
            // The music the restore point recorded plays on in the story it restarts.
            ResetResumeState(true);
            hr = StartAtRestoreLabel();
            break;
        case AdvStartRestart:
            StopEffects();
            ResetResumeState();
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

    // Worked out now because startKind is overwritten further down, before the fade is made.
    const bool fadeIn =
        saveData.startKind == AdvStartResume || saveData.startKind == AdvStartRepair;
    // Only a resume goes on from a saved position inside the script, so only there does a changed
    // script matter. The other label starts look the label up anew. Without a restore label no
    // rollback is tried.
    if (saveData.startKind == AdvStartResume && sceneParam->GetRestoreLabel()[0] != 0 &&
        ScenarioTaskHasChangedScript(scenarioTask, nullptr)) {
        MsgBox(g_hMainWnd, MB_ICONINFORMATION, nullptr,
               u"シナリオファイルが更新されています。\n\n修正内容を適用する為、セーブデータを復旧点"
               u"まで戻します。");
        // The machine is dropped before the rollback and its slot cleared, so KillSubTasks does
        // not meet it again. S_OK is returned because the task must live on:
        // RestartFromRestorePoint runs as its next move proc.
        StopTaskAndClearSlot(scenarioTask);
        scenarioTask = nullptr;
        task->SetMoveProc(RestartFromRestorePoint, nullptr);
        return S_OK;
    }
    // Stored only after the check for a changed script; the rollback path returns before reaching
    // this.
    hr = ScenarioTaskStoreScriptIds(scenarioTask);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Whatever way this run began, a save made from now on must continue from its own position.
    // PrepareSave copies this field out, so the next load takes the AdvStartResume case.
    saveData.startKind = AdvStartResume;
    hr = ScenarioTaskRefetch(scenarioTask);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    trayShown = true;
    task->SetMoveProc(Opening, nullptr);
    if (fadeIn) {
        // The opening runs the fade once the scene is back.
        hr = StartFade(&fadeTask, task, kFadeInMs, 0, 1, 0, 0, kFadeDrPrio);
        if (SUCCEEDED(hr)) {
            // Held at once, or the 400 ms would pass while the opening is still rebuilding the
            // scene over several frames. FinishRestore releases it.
            hr = PauseFade(fadeTask, 1);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Begins the script at its restore label, or at the start of the file when the label is empty. A
// failure is logged here with file and label, which Start does not report, and then returned so
// that Start fails as well.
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

// Ends every task whose slot lies in this work, with the scenario machine last. Each slot is
// emptied after its task is killed: the destructor calls this again after RestartFromRestorePoint
// has done so, and must not find pointers to dead tasks.
void CTWork_Adventure::KillSubTasks() {
    CTaskInfo** const slots[] = {
        &vxoAnimationTask, &fadeTask,     &choiceWindowTask, &surpriseTask,
        &transitionTask,   &flashTask,    &shakeTask,        &vibrateTask,
        &focusLineTask,    &smoothTask,   &wedObjectTask,    &theaterTask,
        &dungeonTask,      &fieldMapTask, &battleTask,       &selectScreenTask,
        &trainingTask,     &waitIconTask, &systemTrayTask,   &messageWindowTask[0]};
    for (CTaskInfo** slot : slots) {
        KillTask(*slot);
        *slot = nullptr;
    }
    StopTaskAndClearSlot(coverFadeTask);
    coverFadeTask = nullptr;
    KillTask(scenarioTask);
    scenarioTask = nullptr;
}

// Clears more than the running effects: it also deletes the scene's objects and empties the saved
// object snapshot. A caller that still needs the scene must take it out first, as
// StopEffectsKeepingScene does. Resetting the active flags along with the tasks keeps
// RestartSavedEffects from starting them again.
void CTWork_Adventure::StopEffects() {
    CTaskInfo** const slots[] = {&vxoAnimationTask, &fadeTask,  &choiceWindowTask, &surpriseTask,
                                 &transitionTask,   &flashTask, &shakeTask,        &vibrateTask,
                                 &focusLineTask,    &smoothTask};
    for (CTaskInfo** slot : slots) {
        KillTask(*slot);
        *slot = nullptr;
    }
    saveData.vibrateActive = 0;
    saveData.shakeActive = 0;
    saveData.focusLineActive = 0;
    saveData.smoothActive = 0;
    // A failure here is only logged, so that the objects, the snapshot and the vibration below are
    // still cleared.
    if (const HRESULT hr = RedisplayWindowText(); FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    StopTaskAndClearSlot(wedObjectTask);
    wedObjectTask = nullptr;
    saveData.wedObjectActive = 0;
    saveData.wedObjectVisible = 0;
    AdvObject::g_AdvObjectManager.DeleteAllObjects();
    if (CLocalSavePrivateData* live = GetLivePrivateData(); live != nullptr) {
        live->objectSnapshot.ClearSnapshot();
    }
    for (CPadVibration& pattern : padVibration) {
        pattern.Reset();
    }
}

// Stops the effects but carries the scene across as bytes. With fromSnapshot the bytes come from
// the saved snapshot, otherwise from the objects on screen. Afterwards the scene exists only in
// the snapshot, and BindImageBuffer with showScene puts it back on screen.
HRESULT CTWork_Adventure::StopEffectsKeepingScene(bool fromSnapshot) {
    CLocalSavePrivateData* live = GetLivePrivateData();
    if (live == nullptr) {
        StopEffects();
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    std::vector<BYTE> scene;
    HRESULT hr = fromSnapshot ? live->objectSnapshot.SaveState(&scene)
                              : AdvObject::g_AdvObjectManager.SaveState(&scene);
    // Must come between saving and loading, because it empties both places the scene could be read
    // from. It runs even when saving failed, so the effects are stopped in any case.
    StopEffects();
    if (SUCCEEDED(hr)) {
        hr = live->objectSnapshot.LoadState(&scene);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Makes the record describe a scene with nothing running, so that the opening takes its plain
// path. The sounds in memory and g_SoundStack are cleared either way; keepSounds spares only the
// saved snapshot and stack. RestoreSounds later reads that snapshot, which is how music survives a
// repair.
void CTWork_Adventure::ResetResumeState(bool keepSounds) {
    saveData.dungeonActive = 0;
    saveData.fieldMapActive = 0;
    saveData.dungeonSaveAllowed = 0;
    saveData.vibrateActive = 0;
    saveData.shakeActive = 0;
    saveData.focusLineActive = 0;
    saveData.smoothActive = 0;
    saveData.wedObjectActive = 0;
    saveData.textDisplayMode = 0;
    saveData.reopenGameMenu = 0;
    saveData.trayButtonMask = 0xFFFFFFFF;
    g_SoundManager.DeleteAllObjects();
    g_SoundStack.Clear();
    if (CLocalSavePrivateData* live = GetLivePrivateData(); live != nullptr) {
        live->objectSnapshot.ClearSnapshot();
        if (!keepSounds) {
            live->soundSnapshot.ClearSnapshot();
            live->soundStack.Clear();
        }
    }
}

HRESULT CTWork_Adventure::SetPadVibration(DWORD pattern, DWORD motor, DWORD duration,
                                          DWORD strength) {
    if (pattern >= std::size(padVibration)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // Clamped before the cast, which would otherwise wrap: a strength of 70000 becomes 65535,
    // where the bare cast would give 4464.
    const WORD clamped = static_cast<WORD>(std::min<DWORD>(strength, kMaxPadStrength));
    return padVibration[pattern].SetMotor(motor, clamped, duration);
}

HRESULT CTWork_Adventure::SetTextDisplayMode(DWORD mode) {
    // Modes 0 and 1 are accepted; a refused mode leaves the current one in place.
    if (mode >= 2) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    saveData.textDisplayMode = static_cast<BYTE>(mode);
    return S_OK;
}

void CTWork_Adventure::HideTray() {
    // The flag is kept apart from the task's own state, so a tray hidden before the opening ends
    // is not shown again by EndOpening.
    trayShown = false;
    HideTask(systemTrayTask);
}

// Replaces the image buffer the scene objects use; the old one is released first, so a failed Init
// leaves none. With showScene the saved snapshot is copied into the manager and its objects
// restored. Without it the manager is only bound to the new buffer.
HRESULT CTWork_Adventure::BindImageBuffer(DWORD pages, bool showScene) {
    imageBuffer.Release();
    HRESULT hr = imageBuffer.Init(&g_Graphics, kImageCellSize, kImageCellsPerSide, pages);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Bound before the objects come back below, so that they are restored with the new buffer in
    // place.
    AdvObject::g_AdvObjectManager.SetImageBuffer(&imageBuffer);
    if (!showScene) {
        return S_OK;
    }
    CLocalSavePrivateData* live = GetLivePrivateData();
    hr = live != nullptr ? AdvObject::g_AdvObjectManager.CopyStateFrom(&live->objectSnapshot)
                         : E_FAIL;
    if (SUCCEEDED(hr)) {
        hr = AdvObject::g_AdvObjectManager.RestoreAllObjects();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// RestoreScene calls this once the image buffer is bound. The active flags decide what starts: a
// resume brings them from the save, while ResetResumeState has cleared them for a new game or a
// restart.
void CTWork_Adventure::RestartSavedEffects() {
    // The recorded runs are endless: each starts from its state at its recorded draw priority.
    // One that fails is logged and left out; the others still start and the scenario goes on.
    auto keep = [](HRESULT hr) {
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    };
    if (saveData.vibrateActive != 0) {
        keep(StartScreenVibrate(&vibrateTask, adventureTask, &saveData.vibrateState, kEffectMvPrio,
                                saveData.vibrateValue, 1));
    }
    if (saveData.shakeActive != 0) {
        keep(StartScreenShake(&shakeTask, adventureTask, &saveData.shakeState, kEffectMvPrio,
                              saveData.shakeValue, 1));
    }
    if (saveData.focusLineActive != 0) {
        keep(StartFocusLine(&focusLineTask, adventureTask, 0, &saveData.focusLineState,
                            kEffectMvPrio, saveData.focusLineValue, 1));
    }
    if (saveData.smoothActive != 0) {
        keep(StartScreenSmooth(&smoothTask, adventureTask, kEffectMvPrio, saveData.smoothValue,
                               &saveData.smoothState));
    }
    keep(RestartWedObject());
}

// Builds in one call what the opening spreads over several frames, stopping at the first step that
// fails. In a dungeon the system tray is left out.
HRESULT CTWork_Adventure::CreateSceneWindows(DWORD pages) {
    HRESULT hr = S_OK;
    if (saveData.dungeonActive == 0) {
        hr = CreateSystemTray();
    }
    if (SUCCEEDED(hr)) {
        hr = CreateWaitIcon();
    }
    if (SUCCEEDED(hr)) {
        hr = CreateMessageWindow();
    }
    if (SUCCEEDED(hr)) {
        hr = BindImageBuffer(pages);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

void CTWork_Adventure::ReleaseSceneWindows() {
    saveData.wedSubAnimName[0] = 0;
    CTaskInfo** const slots[] = {&waitIconTask, &choiceWindowTask, &systemTrayTask,
                                 &messageWindowTask[0]};
    for (CTaskInfo** slot : slots) {
        KillTask(*slot);
        *slot = nullptr;
    }
    currentWindow = -1;
    AdvObject::g_AdvObjectManager.DeleteAllObjects();
    AdvObject::g_AdvObjectManager.DeleteAllPresets();
    // Detached only when the manager still uses this work's buffer; one set by another owner
    // stays. It must happen before the release below, or the manager would keep a buffer that has
    // been emptied.
    if (AdvObject::g_AdvObjectManager.GetImageBuffer() == &imageBuffer) {
        AdvObject::g_AdvObjectManager.SetImageBuffer(nullptr);
    }
    imageBuffer.Release();
}

// Brings the live save data up to date from the running scene: record, objects, sounds, sound
// stack. The first failure stops the rest, so after an error the live data may be partly new.
HRESULT CTWork_Adventure::PrepareSave() {
    CLocalSavePrivateData* live = GetLivePrivateData();
    if (live == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    HRESULT hr = S_OK;
    // Read into saveData before the record is copied out, or the save would hold the object's
    // earlier settings.
    if (saveData.wedObjectActive != 0 && IsTaskActive(wedObjectTask)) {
        hr = AdvWedObjectGetSettings(wedObjectTask, &saveData.wedObjectState);
    }
    if (SUCCEEDED(hr)) {
        hr = live->advRecord.CopyFrom(&saveData);
    }
    // While a sub-screen covers the scene the snapshot holds the scene it hands back to.
    if (SUCCEEDED(hr) && saveData.fieldMapActive == 0 && !sceneKept) {
        hr = live->objectSnapshot.CopyStateFrom(&AdvObject::g_AdvObjectManager);
    }
    if (SUCCEEDED(hr)) {
        hr = live->soundSnapshot.CopyStateFrom(&g_SoundManager, nullptr, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = live->soundStack.CopyFrom(&g_SoundStack);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Finds the sender by comparing its task with the slots. True means the result was dealt with and
// answer holds the reply for the sender; for an unknown child it returns false with answer at 0.
bool CTWork_Adventure::OnChildResult(TaskChildResult* payload, INT32* answer) {
    *answer = 0;
    // Refused first, since a null child would equal any slot that is empty and be handled as that
    // task's result.
    if (payload->child == nullptr) {
        return false;
    }
    if (payload->child == systemTrayTask) {
        *answer = OnTrayResult(payload);
        return true;
    }
    if (payload->child == dungeonTask) {
        *answer = OnDungeonRequest(payload);
        return true;
    }
    if (payload->child == fieldMapTask) {
        *answer = OnFieldMapRequest(payload);
        return true;
    }
    if (payload->child == selectScreenTask) {
        *answer = OnSelectScreenRequest(payload);
        return true;
    }
    if (payload->child == choiceWindowTask) {
        // A message with code 0 and a nonzero value must carry the larger TaskChildReply, because
        // the cast below writes its reply field. The mask is true when either of its two bits is
        // set: 0x40 gives true, 0x20 gives false. If the tray is missing or inactive the reply
        // stays untouched.
        if (payload->code == 0 && payload->value != 0 && systemTrayTask != nullptr &&
            systemTrayTask->IsActive()) {
            // The focus leaves the choices for the tray.
            static_cast<TaskChildReply*>(payload)->reply =
                GetSystemTrayFocusButton(systemTrayTask, (payload->value & 0x50) != 0);
        }
        return true;
    }
    return false;
}

// Gives control back to the script after a sub-screen. The handler is placed on the root thread
// before the pause is lifted, so the machine finds it on its first step. resumeHandler is cleared
// last, so each one is handed over once.
void CTWork_Adventure::ResumeScenario() {
    if (CScenarioThread* root = ScenarioTaskGetRootThread(scenarioTask); root != nullptr) {
        root->SetHandler(ScenarioResumeHandler, resumeHandler);
    }
    SetTaskPaused(scenarioTask, false);
    if (systemTrayTask != nullptr) {
        EnableSystemTray(systemTrayTask, true);
    }
    adventureTask->SetMoveProc(AdvanceTaskProc, Running);
    resumeHandler = nullptr;
}

INT32 CTWork_Adventure::OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    // Other messages leave before the work is looked up.
    if (message != TASKMSG_PREPARE_SAVE && message != TASKMSG_SETTINGS_CHANGED &&
        message != TASKMSG_CHILD_RESULT) {
        return 0;
    }
    CTWork_Adventure* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return 0;
    }
    switch (message) {
        case TASKMSG_PREPARE_SAVE:
            // The HRESULT goes back as the message's answer: 0 on success, a negative number on
            // failure.
            return work->PrepareSave();
        case TASKMSG_SETTINGS_CHANGED:
            work->RelayoutWindowText();
            return 0;
        default: {
            auto* payload = reinterpret_cast<TaskChildResult*>(param);
            if (payload == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                return 0;
            }
            INT32 answer = 0;
            return work->OnChildResult(payload, &answer) ? answer : 0;
        }
    }
}

CTaskResult CTWork_Adventure::Opening(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // Stays set until EndOpening, through all the steps of the chain.
    work->handOverPending = true;
    HRESULT hr = LoadSystemTrayImage();
    if (SUCCEEDED(hr) && work->saveData.dungeonActive == 0) {
        hr = work->CreateSystemTray();
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    task->SetMoveProc(RestoreSounds, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CTWork_Adventure::RestoreSounds(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    CLocalSavePrivateData* live = GetLivePrivateData();
    if (work == nullptr || live == nullptr) {
        return CTaskResult::Error;
    }
    // Only the state is copied here. The sounds themselves are restored by RestoreAll in
    // FinishRestore, once the scene is back.
    const HRESULT hr = g_SoundManager.CopyStateFrom(&live->soundSnapshot, nullptr, nullptr);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    task->SetMoveProc(CreateWindows, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CTWork_Adventure::CreateWindows(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    if (work->saveData.dungeonActive == 0) {
        HRESULT hr = work->CreateWaitIcon();
        if (SUCCEEDED(hr)) {
            hr = work->CreateMessageWindow();
        }
        if (SUCCEEDED(hr) && work->systemTrayTask != nullptr) {
            hr = RestartSystemTrayDelay(work->systemTrayTask);
        }
        if (FAILED(hr)) {
            SetExitErrorHr(SRCLOC, hr);
            return CTaskResult::Error;
        }
    }
    // The save may name a map that was set before it was made and is entered only later: the
    // definition in memory belongs to another game or to none (a fresh start). A map that is
    // missing is reported as the command that set it reports it; the story goes on. The field
    // map's own resume reads it and needs it.
    if (work->saveData.fieldMapActive == 0) {
        if (const HRESULT hr = ReloadFieldMapDefinition(); FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    // The field map and the dungeon resume with their own parts.
    if (work->saveData.fieldMapActive != 0) {
        // Tested before the dungeon, so a save with both flags set resumes in the field map.
        task->SetMoveProc(ResumeFieldMap, nullptr);
    } else if (work->saveData.dungeonActive != 0) {
        task->SetMoveProc(ResumeDungeon, nullptr);
    } else {
        task->SetMoveProc(RestoreScene, nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult CTWork_Adventure::RestoreScene(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    HRESULT hr = S_OK;
    CTaskInfo* window = work->messageWindowTask[0];
    CAdvTextInfoPack* page = g_ScenarioTextInfo;
    if (window != nullptr && page != nullptr) {
        // The faces are replayed even when the page has no text. Text is shown only if the page
        // has records; an empty page leaves the window as it was created.
        hr = AdvWindow::ReplayFaceCommands(window, &page->m_Face);
        if (SUCCEEDED(hr) && page->m_Text.GetRecordCount() != 0) {
            // The page shows again whole, as it stood when the save was made.
            hr = AdvWindow::RedisplayText(window);
            if (SUCCEEDED(hr)) {
                hr = AdvWindow::CompleteTextFeed(window);
            }
            if (SUCCEEDED(hr)) {
                hr = AdvWindow::Show(window, true);
            }
            if (SUCCEEDED(hr)) {
                hr = AdvWindow::UpdateFaceVisibility(window);
            }
        }
    }
    if (SUCCEEDED(hr)) {
        hr = work->BindImageBuffer(kScenePages);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // Comes after the image buffer is bound, and cannot fail the restore.
    work->RestartSavedEffects();
    task->SetMoveProc(FinishRestore, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CTWork_Adventure::FinishRestore(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // The result is looked at only after the wait screen is told to hide and the fade is released,
    // so a sound error does not leave the screen covered.
    const HRESULT hr = g_SoundManager.RestoreAll();
    // No wait screen (a restart) is nothing to hide.
    HideWaitScreen(false);
    if (work->saveData.reopenGameMenu == 0) {
        PauseFade(work->fadeTask, 0);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    task->SetMoveProc(EndOpening, nullptr);
    return CTaskResult::Continue;
}

// Waits by returning Continue without changing the move proc, so it runs again next frame until
// the wait screen is gone and the fade is over.
CTaskResult CTWork_Adventure::EndOpening(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    if (IsWaitScreenShown()) {
        return CTaskResult::Continue;
    }
    const bool menu = work->saveData.reopenGameMenu != 0;
    // When the game menu is to reopen, FinishRestore left the fade held. Waiting for it here would
    // never end, so it is neither awaited nor stopped, and the tray stays disabled below.
    if (!menu) {
        if (IsFadeRunning(work->fadeTask)) {
            return CTaskResult::Continue;
        }
        StopTaskAndClearSlot(work->fadeTask);
        work->fadeTask = nullptr;
    }
    // Lifts the pause set in Start; the tray, the windows and the scene all exist by now.
    SetTaskPaused(work->scenarioTask, false);
    if (work->systemTrayTask != nullptr) {
        if (!menu) {
            EnableSystemTray(work->systemTrayTask, true);
        }
        if (work->trayShown) {
            ShowTask(work->systemTrayTask);
        }
    }
    work->handOverPending = false;
    if (work->inputItem != nullptr) {
        work->inputItem->Enable(true);
    }
    task->SetMoveProc(Running, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CTWork_Adventure::Running(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    HRESULT hr = S_OK;
    // Textures given up earlier are brought back on the first frame on which nothing holds the
    // release.
    if (work->texturesReleased && !work->releaseHeld) {
        hr = work->RestoreSceneTextures(false);
    }
    if (SUCCEEDED(hr)) {
        const bool fast = (g_Input.GetHeldActions() & kFastForwardAction) != 0;
        hr = work->UpdateWaitIcon(g_AutoMode != 0, g_SkipMode != 0, fast);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

CTaskResult CTWork_Adventure::RestartFromRestorePoint(CTaskInfo* task) {
    CTWork_Adventure* work = FetchAdventureWork(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // Done before the load, because the sub-tasks work on the live save data that the restore
    // point is about to replace.
    work->KillSubTasks();
    const HRESULT hr = g_pGame != nullptr ? g_pGame->LoadLocalSave(kRestorePointSlot) : E_FAIL;
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    work->SendEndResult(ADV_END_RESTART, 0);
    return CTaskResult::Continue;
}

// Tells the parent how the part ended and goes idle. The result lies on this function's stack, so
// the parent may use it only during the call. The idle proc is set after the parent has handled
// the message and replaces any move proc set meanwhile.
HRESULT CTWork_Adventure::SendEndResult(DWORD code, DWORD value) {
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

// Goes from the machine's task to its work and from there to the user value, which Start set to
// the adventure. The cast is valid only for machines created that way. The machine may already be
// filled in when the adventure turns out to be missing, so callers should use neither on failure.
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

// Fills out only on success. dungeonTask is copied as it stands and is null when no dungeon runs.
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

HRESULT GetScriptAdventure(CTaskInfo* machineTask, AdvPart::CTWork_Adventure** out) {
    SAdvScriptAccess access;
    const HRESULT hr = GetAdventureWork(machineTask, &access);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *out = access.adventure;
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

// Creates the task, attaches its work and starts it. A failure before the task is added deletes it
// directly; after that it is stopped through StopTaskAndClearSlot.
HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, DWORD priority,
                            GsUIF::CItem* parentItem, WORD itemId) {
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
    // Added before Start, which creates the scenario machine and the fade as children of this
    // task. The idle proc above stands in until Start installs the real one.
    AddTask(parent, task, 0);
    const HRESULT hr = work->Start(task, parentItem, itemId);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        StopTaskAndClearSlot(task);
        return hr;
    }
    return S_OK;
}
