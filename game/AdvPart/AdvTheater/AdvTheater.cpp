/*
 * Runs the theater player as a node of the task tree. CreateAdvTheaterTask builds the task,
 * attaches the work that owns the player, installs the callbacks and adds the task to its parent;
 * InitAdvTheaterWork then prepares the shared VXO resources and creates the player. From then on
 * the move callback advances the player by the frame time, the draw callback draws it inside its
 * own scene, and the device callbacks pass on loss and reset. The callbacks reach the player
 * through CastAdvTheaterWork, which checks the type of the work.
 */
#include "game/AdvPart/AdvTheater/AdvTheater.h"

#include <new>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/scenariocontrol/StdCommands.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<CTWork_AdvTheater> s_AdvTheaterWorkAlloc;

// The theater's pictures come from its own archive, its VXO files from the pack "atcp".
constexpr const WCHAR* kTheaterVxoPack = u"atcp";

INT32 AdvTheaterTaskMessage(CTaskInfo* task, DWORD, TaskMsgParam) {
    CTWork_AdvTheater* work = nullptr;
    // The cast is made only for its checks, which log a missing or foreign work; no message
    // changes anything here.
    CastAdvTheaterWork(task, &work);
    return 0;
}

bool AdvTheaterDeviceLost(CTaskInfo* task) {
    CTWork_AdvTheater* work = nullptr;
    HRESULT hr = CastAdvTheaterWork(task, &work);
    // The task joins the tree before InitAdvTheaterWork creates the player, so a null player
    // counts as success.
    if (SUCCEEDED(hr) && work->player != nullptr) {
        hr = work->player->OnDeviceLost();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return false;
    }
    return true;
}

bool AdvTheaterDeviceReset(CTaskInfo* task) {
    CTWork_AdvTheater* work = nullptr;
    HRESULT hr = CastAdvTheaterWork(task, &work);
    if (SUCCEEDED(hr) && work->player != nullptr) {
        hr = work->player->OnDeviceReset();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return false;
    }
    return true;
}

} // namespace

CTWork_AdvTheater::~CTWork_AdvTheater() {
    delete player;
    player = nullptr;
    CTestVXOPlay::ReleaseAllShared();
}

// A null argument or a task without work leaves *out unwritten, so callers start with a null
// pointer. A work of another type sets *out to null and gives HR_BAD_WORK_TYPE.
HRESULT CastAdvTheaterWork(CTaskInfo* task, CTWork_AdvTheater** out) {
    if (task == nullptr || out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    ITaskWork* work = task->GetWork();
    if (work == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    *out = dynamic_cast<CTWork_AdvTheater*>(work);
    if (*out == nullptr) {
        LogTaskWorkBadCast(SRCLOC, work);
        return HR_BAD_WORK_TYPE;
    }
    return S_OK;
}

IAdvTheater* GetAdvTheaterPlayer(CTaskInfo* task) {
    CTWork_AdvTheater* work = nullptr;
    if (FAILED(CastAdvTheaterWork(task, &work))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    // This is also null, without a log line, while no player has been created. The work keeps
    // ownership and deletes the player in its destructor.
    return work->player;
}

HRESULT InitAdvTheaterWork(CTWork_AdvTheater* work, CTaskInfo* task) {
    if (work == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    work->task = task;
    {
        // Builds the shared pools and the texture cache on first use.
        auto* first = new (std::nothrow) CTestVXOPlay;
        if (first == nullptr) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        // The instance serves only to make this call. What it builds outlives the delete below and
        // is let go by ReleaseAllShared in the work's destructor.
        first->InitShared(true);
        delete first;
    }
    // The names are shared by the whole class, so they are set before a player exists that could
    // load by them.
    CTestVXOPlay::SetPackNames(kTheaterArchive, kTheaterVxoPack);
    // An existing player is kept, so a second call does not leak it.
    if (work->player == nullptr) {
        const HRESULT hr = CreateAdvTheaterPlayer(&work->player);
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
    }
    return S_OK;
}

HRESULT CreateAdvTheaterTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                             DWORD drawPriority) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work =
        task != nullptr
            ? static_cast<CTWork_AdvTheater*>(AttachTaskWork(
                  task, DeleteTaskWorkProc, &s_AdvTheaterWorkAlloc, &typeid(CTWork_AdvTheater)))
            : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        // The task is not in the tree yet and is deleted directly. Once AddTask has run, a failure
        // goes through Stop instead.
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->SetMoveProc(AdvTheaterTaskMove, nullptr);
    task->SetDrawProc(AdvTheaterTaskDraw, nullptr);
    task->SetMessageProc(AdvTheaterTaskMessage);
    task->SetDeviceLostProc(AdvTheaterDeviceLost);
    task->SetDeviceResetProc(AdvTheaterDeviceReset);
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    task->Show(); // move and draw flags, then the state messages
    AddTask(parent, task, 1);
    const HRESULT hr = InitAdvTheaterWork(work, task);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

CTaskResult AdvTheaterTaskMove(CTaskInfo* task) {
    CTWork_AdvTheater* work = nullptr;
    HRESULT hr = CastAdvTheaterWork(task, &work);
    if (SUCCEEDED(hr) && work->player != nullptr) {
        hr = work->player->Update(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

CTaskResult AdvTheaterTaskDraw(CTaskInfo* task) {
    CTWork_AdvTheater* work = nullptr;
    HRESULT hr = CastAdvTheaterWork(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // Without a scene nothing can be drawn. The frame is skipped and the task goes on, as the
    // cause may pass, for instance a lost device.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    // Viewport, states and transforms left over from earlier drawing would otherwise affect the
    // player's picture.
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetTransforms();
    if (work->player != nullptr) {
        hr = work->player->Draw();
    }
    // A begun scene must be ended even when Draw failed, so hr is examined only afterwards.
    g_Graphics.EndScene();
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}
