/*
 * Turns a running task into the top of the adventure side and later into whatever follows it.
 * Start attaches the work and creates the adventure child, then leaves the task idling. When the
 * child reports its end code, OnMessage stores the next part's proc in the work and schedules End.
 * End kills the child, brings the game state in line with that choice and lets the same task go on
 * as the next part, which for a restart is Start again.
 */
#include "game/AdvPart/AdvPart.h"

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/backlogcontrol/BackLog.h"
#include "common/main.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/title/TitlePart.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

namespace {

CTaskWorkAlloc<CTWork_AdvPart> s_AdvPartAlloc;

// Gives null both for a missing task and for a work of another type, but logs only the second
// case.
CTWork_AdvPart* FetchAdvPartWork(CTaskInfo* task) {
    CTWork_AdvPart* work = nullptr;
    const HRESULT hr = TaskWorkCast(&work, task != nullptr ? task->GetWork() : nullptr);
    if (hr != S_OK) {
        if (task != nullptr) {
            LogTaskWorkBadCast(SRCLOC, task->GetWork());
        }
        return nullptr;
    }
    return work;
}

} // namespace

CTWork_AdvPart::~CTWork_AdvPart() {
    ReleaseBackLogResources();
    // Covers the part being destroyed while the adventure still runs; after End the slot is
    // already null.
    StopTaskAndClearSlot(adventureTask);
}

CTaskResult CTWork_AdvPart::Start(CTaskInfo* task) {
    // A restart sends the same task through here again, so its former work has to be gone by then.
    if (task->GetWork() != nullptr) {
        LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, nullptr,
                      u"タスクのワークが設定されたままです。");
        return CTaskResult::Error;
    }
    auto* work = static_cast<CTWork_AdvPart*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_AdvPartAlloc, &typeid(CTWork_AdvPart)));
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    task->SetMessageProc(OnMessage);
    const HRESULT hr = CreateAdventureTask(&work->adventureTask, task, ADV_ADVENTURE_PRIORITY,
                                           nullptr, ADV_ADVENTURE_ITEM_ID);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    g_CountPlayTime = true;
    task->SetMoveProc(IdleTaskProc, nullptr);
    return CTaskResult::Continue;
}

INT32 CTWork_AdvPart::OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT) {
        return 0;
    }
    CTWork_AdvPart* work = FetchAdvPartWork(task);
    const auto* result = reinterpret_cast<const TaskChildResult*>(param);
    // Only the current adventure child may end the part; results from any other task are ignored.
    if (work == nullptr || result == nullptr || result->child == nullptr ||
        result->child != work->adventureTask) {
        return 0;
    }
    TaskProc next = nullptr;
    switch (result->code) {
        case ADV_END_LOAD:
            // A load result with value 3 puts 3 into g_RestoreSlot before the reset proc takes
            // over.
            g_RestoreSlot = result->value;
            next = Initial_ResetGameProc;
            break;
        case ADV_END_RESTART:
            g_RestoreSlot = 0;
            next = Start;
            break;
        case ADV_END_TITLE:
            next = StartTitlePart;
            break;
        default:
            // An unknown code leaves the part idling with its child untouched.
            return 0;
    }
    work->nextPartProc = next;
    // The sender is killed later in End, not while its own message is being handled.
    task->SetMoveProc(End, nullptr);
    return 0;
}

CTaskResult CTWork_AdvPart::End(CTaskInfo* task) {
    CTWork_AdvPart* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    const TaskProc next = work->nextPartProc;
    if (next == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    g_CountPlayTime = false;
    KillTask(work->adventureTask);
    // Cleared so that the work's destructor does not stop the killed task a second time.
    work->adventureTask = nullptr;
    if (next == Start) {
        // A restart keeps the save data: the game takes it up as freshly loaded.
        hr = g_pGame != nullptr ? g_pGame->OnSaveDataLoaded(0) : S_OK;
        // The adventure is entered only if taking up the save data succeeded; without a game
        // object hr stays S_OK and the restart goes on.
        if (SUCCEEDED(hr) && g_pGame != nullptr) {
            hr = g_pGame->OnEnterAdventure();
        }
        if (FAILED(hr)) {
            SetExitErrorHr(SRCLOC, hr);
            return CTaskResult::Error;
        }
    } else {
        // Loading and returning to the title both drop the current save data and party state.
        ReleaseLocalSaveData();
        if (g_pGame != nullptr) {
            g_pGame->ResetPartyInfo();
        }
    }
    task->SetMoveProc(next, nullptr);
    if (!EndTask(task)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}
