/*
 * Drives the root task through start-up and through a game restart as two chains of procedures,
 * each doing one step and then installing its successor with SetMoveProc. During start-up a
 * CTWork_Initial attached to the task carries the pending job's id and the start time from step to
 * step; the restart chain refuses an attached work and is steered by g_RestoreSlot instead. Slow
 * loading goes to the worker as a job, which InitialProc_WaitJob polls. Failing steps record an
 * exit error or log, then return CTaskResult::Error. Hooks on g_pGame are skipped when there is no
 * game object.
 */
#include "common/Initial.h"

#include <new>

#include "common/AppSubsystems.h"
#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/main.h"
#include "common/tasks/WaitScreen.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

CVTexture* g_ScreenTexture = nullptr;
DWORD g_RestoreSlot = 0;

namespace {

CTaskWorkAlloc<CTWork_Initial> s_InitialWorkAlloc;

// Keeps the low 32 bits of the unclamped total. Differences taken as DWORD stay right across a
// wrap: from 0xFFFFFF00 to 0x00000300 is 0x400, or 1024 ms.
DWORD FrameClockNow() {
    return static_cast<DWORD>(g_FrameClock.totalRaw);
}

CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

CTaskResult FatalSaveData(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHrSaveData(at, hr);
    return CTaskResult::Error;
}

// Installs the next procedure; a missing one (a part not built) leaves the root idle.
void InstallNext(CTaskInfo* task, TaskProc next) {
    task->SetMoveProc(next != nullptr ? next : IdleTaskProc, nullptr);
}

// Declares the work pointer in the caller's own scope and returns from the caller on failure, so
// it fits only functions that return CTaskResult, and it cannot be wrapped in a block of its own.
#define FETCH_INITIAL_WORK(task, work)                                                             \
    CTWork_Initial* work = nullptr;                                                                \
    if (const HRESULT fetchHr = GetTaskWork(task, &work); FAILED(fetchHr)) {                       \
        return Fatal(SRCLOC, fetchHr);                                                             \
    }

bool JobCancelled(IThreadJobHandlerInterface* handler) {
    if (handler->IsCancelled()) {
        LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
        return true;
    }
    return false;
}

// The code stored here is what InitialProc_WaitJob later receives as resultCode and reports as the
// exit error.
DWORD FailJob(IThreadJobHandlerInterface* handler, const SSrcLocation* at, HRESULT hr) {
    LogHResultError(at, hr);
    handler->SetResultCode(static_cast<DWORD>(hr));
    return THREADJOB_FAILED;
}

} // namespace

bool RefuseAttachedWork(CTaskInfo* task) {
    if (task->GetWork() == nullptr) {
        return false;
    }
    LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, nullptr, u"タスクのワークが設定されたままです。");
    return true;
}

// InitialProc_WaitJob zeroes m_JobId once it has taken a job's result, so any other id here
// belongs to a job whose end was not collected. Cancelling it keeps it from outliving the start-up
// that asked for it.
CTWork_Initial::~CTWork_Initial() {
    g_Worker.CancelJob(m_JobId);
    g_Worker.Resume();
}

// Runs on the worker thread. Cancellation is polled between the steps, so a step already begun
// runs to its end before the job stops. g_DataFolder must be set before the job is posted, and the
// sound manager must exist before the default sounds are registered.
DWORD CThreadJob_Initial::Run(IThreadJobHandlerInterface* handler) {
    IAppSubsystems& subsystems = GetAppSubsystems();
    if (JobCancelled(handler) || JobCancelled(handler)) {
        return THREADJOB_CANCELLED;
    }
    if (!subsystems.CreateSpriteVertexBuffer()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        // The call reports only true or false, so a general failure code is stored for the waiting
        // task.
        handler->SetResultCode(static_cast<DWORD>(E_FAIL));
        return THREADJOB_FAILED;
    }
    if (JobCancelled(handler)) {
        return THREADJOB_CANCELLED;
    }
    HRESULT hr = subsystems.InitializeMessageDialogResources(g_DataFolder);
    if (FAILED(hr)) {
        return FailJob(handler, SRCLOC, hr);
    }
    if (JobCancelled(handler)) {
        return THREADJOB_CANCELLED;
    }
    hr = subsystems.InitializeQueryDialogResources(g_DataFolder);
    if (FAILED(hr)) {
        return FailJob(handler, SRCLOC, hr);
    }
    if (JobCancelled(handler)) {
        return THREADJOB_CANCELLED;
    }
    hr = subsystems.InitSoundManager();
    if (FAILED(hr)) {
        return FailJob(handler, SRCLOC, hr);
    }
    if (!subsystems.RegisterDefaultSounds()) {
        return FailJob(handler, SRCLOC, E_FAIL);
    }
    if (JobCancelled(handler)) {
        return THREADJOB_CANCELLED;
    }
    hr = g_pGame != nullptr ? g_pGame->LoadOnWorkerThread(handler) : S_OK;
    // Tested before FAILED, so that a cancelled load ends as cancelled and not as an error. The
    // game object gets the handler so that it can notice the cancellation during its own loading.
    if (hr == HR_CANCELLED) {
        LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
        return THREADJOB_CANCELLED;
    }
    if (FAILED(hr)) {
        return FailJob(handler, SRCLOC, hr);
    }
    return THREADJOB_DONE;
}

// Does the steps that need no worker job. The refusal check comes before the new work is attached,
// and the wait screen is set up before its picture is loaded.
CTaskResult InitialProc_Start(CTaskInfo* task) {
    IAppSubsystems& subsystems = GetAppSubsystems();
    SetTaskSystemMode(TASK_SYSTEM_MODE_SETUP);
    if (RefuseAttachedWork(task)) {
        return CTaskResult::Error;
    }
    g_Worker.Resume();
    auto* work = static_cast<CTWork_Initial*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_InitialWorkAlloc, &typeid(CTWork_Initial)));
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    HRESULT hr = subsystems.CreateScreenTexture(&g_ScreenTexture);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    hr = subsystems.InitWaitScreen();
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    hr = subsystems.LoadWaitScreenPicture(0);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    hr = subsystems.InitTransManager();
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    if (g_pGame != nullptr) {
        hr = g_pGame->CreateDeviceResources();
        if (FAILED(hr)) {
            return Fatal(SRCLOC, hr);
        }
    }
    // The clock's total moves only when a frame begins, so the time spent in this procedure is
    // added on the next frame and counts towards the minimum wait.
    work->m_StartTime = FrameClockNow();
    task->SetMoveProc(InitialProc_StartSound, nullptr);
    return CTaskResult::Continue;
}

// The fetched work is not used further; fetching it only confirms that it is still attached.
CTaskResult InitialProc_StartSound(CTaskInfo* task) {
    FETCH_INITIAL_WORK(task, work);
    const HRESULT hr = GetAppSubsystems().InitSoundStack();
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    task->SetMoveProc(InitialProc_StartSkinLoad, nullptr);
    return CTaskResult::Continue;
}

// The id goes into the work so that the shared wait procedure can find the job. The second
// argument of SetMoveProc names the step that follows the wait.
CTaskResult InitialProc_StartSkinLoad(CTaskInfo* task) {
    FETCH_INITIAL_WORK(task, work);
    const HRESULT hr = GetAppSubsystems().StartWindowSkinInit(&work->m_JobId);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    task->SetMoveProc(InitialProc_WaitJob, InitialProc_StartBootJob);
    return CTaskResult::Continue;
}

CTaskResult InitialProc_StartBootJob(CTaskInfo* task) {
    FETCH_INITIAL_WORK(task, work);
    auto* job = new (std::nothrow) CThreadJob_Initial();
    // The worker owns the job from here on, also when posting fails.
    const DWORD code = g_Worker.PostJob(&work->m_JobId, job, INITIAL_JOB_THRESHOLD_MS);
    if (code != TWR_OK) {
        return Fatal(SRCLOC, WorkerResultToHResult(code));
    }
    task->SetMoveProc(InitialProc_WaitJob, InitialProc_Ready);
    return CTaskResult::Continue;
}

// Shared by the skin load and the boot job. While the job is running it returns without changing
// the procedure, so it is called again and the frames go on.
CTaskResult InitialProc_WaitJob(CTaskInfo* task) {
    FETCH_INITIAL_WORK(task, work);
    // With no job this preset value is what the switch sees, so the shortcut depends on
    // THREADJOB_DONE being 0.
    DWORD result = 0;
    DWORD resultCode = 0;
    // No job (the skin was loaded already) counts as done.
    if (work->m_JobId != 0) {
        const DWORD code = g_Worker.GetJobResult(work->m_JobId, &result, &resultCode);
        if (code != TWR_OK) {
            return Fatal(SRCLOC, WorkerResultToHResult(code));
        }
    }
    switch (result) {
        case THREADJOB_RUNNING:
            return CTaskResult::Continue;
        case THREADJOB_DONE:
            work->m_JobId = 0;
            // The null arguments hand over to the follow-up named when the wait was installed:
            // InitialProc_StartBootJob the first time, InitialProc_Ready the second.
            task->SetMoveProc(nullptr, nullptr);
            return CTaskResult::Continue;
        case THREADJOB_FAILED:
            work->m_JobId = 0;
            // A job that failed without leaving its code still ends the start with a report.
            return Fatal(SRCLOC, FAILED(static_cast<HRESULT>(resultCode))
                                     ? static_cast<HRESULT>(resultCode)
                                     : E_FAIL);
        // Any other result, such as THREADJOB_CANCELLED, also ends the start-up with an error.
        default:
            work->m_JobId = 0;
            return Fatal(SRCLOC, WorkerResultToHResult(result));
    }
}

// Must follow the boot job: the message dialog texture is reloaded only after the job has
// initialized that dialog's resources, and the quit query is offered only once the query dialog
// has its own.
CTaskResult InitialProc_Ready(CTaskInfo* task) {
    FETCH_INITIAL_WORK(task, work);
    IAppSubsystems& subsystems = GetAppSubsystems();
    // Not in the job: the scene-object manager's dirty-area sets are main-thread only.
    HRESULT hr = subsystems.InitSceneObjectManager();
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    hr = subsystems.ReloadMessageDialogTexture();
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    hr = subsystems.LoadControlGuide();
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    if (g_pTaskController != nullptr) {
        g_pTaskController->SetQuitQueryFactory(subsystems.GetQuitQueryFactory());
    }
    task->SetMoveProc(InitialProc_NewGame, nullptr);
    return CTaskResult::Continue;
}

CTaskResult InitialProc_NewGame(CTaskInfo* task) {
    FETCH_INITIAL_WORK(task, work);
    if (g_pGame != nullptr) {
        const HRESULT hr = g_pGame->ResetForNewGame();
        if (FAILED(hr)) {
            return Fatal(SRCLOC, hr);
        }
    }
    task->SetMoveProc(InitialProc_WaitScreen, nullptr);
    return CTaskResult::Continue;
}

CTaskResult InitialProc_WaitScreen(CTaskInfo* task) {
    FETCH_INITIAL_WORK(task, work);
    task->SetMoveProc(InitialProc_Finish, nullptr);
    return CTaskResult::Continue;
}

CTaskResult InitialProc_Finish(CTaskInfo* task) {
    FETCH_INITIAL_WORK(task, work);
    // The wait must exceed the minimum: at 1000 ms the procedure stays installed and is called
    // again, at 1001 it goes on. Long loading counts in full, so a slow start adds no further
    // wait.
    if (static_cast<DWORD>(FrameClockNow() - work->m_StartTime) <= INITIAL_MIN_WAIT_MS) {
        return CTaskResult::Continue;
    }
    InstallNext(task, GetAppSubsystems().GetLogoPartStart());
    if (!EndTask(task)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    // Game mode is set only after the task has ended properly; a failed EndTask leaves set-up mode
    // in place.
    SetTaskSystemMode(TASK_SYSTEM_MODE_GAME);
    return CTaskResult::Continue;
}

// Save data is initialized and the auto and skip modes are cleared before the game object resets
// itself, so nothing from the previous game carries over into those steps.
CTaskResult Initial_ResetGameProc(CTaskInfo* task) {
    SetTaskSystemMode(TASK_SYSTEM_MODE_SETUP);
    if (RefuseAttachedWork(task)) {
        return CTaskResult::Error;
    }
    HRESULT hr = g_pGame != nullptr ? g_pGame->InitSaveData() : S_OK;
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    ClearAutoAndSkipModes();
    SetForcedSkip(false);
    GetAppSubsystems().ResetAdventureState();
    hr = g_pGame != nullptr ? g_pGame->ResetForNewGame() : S_OK;
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    // Slot 0 leads to a new game; any other value, say 5, loads that slot.
    task->SetMoveProc(g_RestoreSlot != 0 ? Initial_RestoreSaveProc : Initial_NewSaveProc, nullptr);
    return CTaskResult::Continue;
}

CTaskResult Initial_RestoreSaveProc(CTaskInfo* task) {
    HRESULT hr = GetAppSubsystems().RestoreLocalSaveSlot(g_RestoreSlot);
    if (FAILED(hr)) {
        return FatalSaveData(SRCLOC, hr);
    }
    // The game object is told only after the slot has been restored, so it can work from the
    // loaded data.
    hr = g_pGame != nullptr ? g_pGame->OnSaveDataLoaded(g_RestoreSlot) : S_OK;
    if (FAILED(hr)) {
        return FatalSaveData(SRCLOC, hr);
    }
    // One frame more before the game is entered.
    task->SetMoveProc(AdvanceTaskProc, Initial_EnterGameProc);
    return CTaskResult::Continue;
}

// Reached with g_RestoreSlot at 0, so the game object gets the same call as after a load, with 0
// marking a new game.
CTaskResult Initial_NewSaveProc(CTaskInfo* task) {
    GetAppSubsystems().ClearDebugModeVariable();
    HRESULT hr = g_pGame != nullptr ? g_pGame->OnSaveDataLoaded(g_RestoreSlot) : S_OK;
    if (FAILED(hr)) {
        return FatalSaveData(SRCLOC, hr);
    }
    // Both ends are included, so slots 122, 123, 124 and 125 are written. The first failure stops
    // the loop and ends the program with an error; without a game object nothing is written.
    for (DWORD slot = NEW_GAME_FIRST_PRIVATE_SLOT;
         g_pGame != nullptr && slot <= NEW_GAME_LAST_PRIVATE_SLOT; ++slot) {
        hr = g_pGame->WriteLocalSave(slot);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : slot=%u", slot);
            return Fatal(SRCLOC, hr);
        }
    }
    task->SetMoveProc(Initial_EnterGameProc, nullptr);
    return CTaskResult::Continue;
}

// Game mode is already set when OnEnterAdventure runs, and the adventure part is installed only if
// that call succeeds.
CTaskResult Initial_EnterGameProc(CTaskInfo* task) {
    SetTaskSystemMode(TASK_SYSTEM_MODE_GAME);
    const HRESULT hr = g_pGame != nullptr ? g_pGame->OnEnterAdventure() : S_OK;
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    InstallNext(task, GetAppSubsystems().GetAdventurePartStart());
    return CTaskResult::Continue;
}
