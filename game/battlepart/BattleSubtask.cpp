/*
 * Builds, shows, hides and ends the tasks that make up a battle. CreateBattleSubtask fills a slot
 * with a task and its work and leaves it hidden until ShowBattleSubtask or the task's own Show is
 * called. The release proc later deletes the work and clears the slot, which frees it for the next
 * creation.
 */
#include "game/battlepart/BattleSubtask.h"

#include "game/battlepart/BattleReport.h"

CTaskInfo* CreateBattleSubtask(const WCHAR* title, CTaskInfo* parent, CTaskInfo** slotRef,
                               const SBattleSubtaskDesc& desc) {
    // A filled slot wins: desc is not applied again, so the running task keeps its procs and
    // priorities.
    if (*slotRef != nullptr) {
        return *slotRef;
    }
    CTaskInfo* task = CreateTask(SRCLOC, slotRef, desc.name != nullptr ? desc.name : u"");
    TaskProc release = desc.releaseProc != nullptr ? desc.releaseProc : BattleSubtaskReleaseProc;
    ITaskWork* work =
        task != nullptr ? AttachTaskWork(task, release, desc.alloc, desc.type) : nullptr;
    // Reached with no task or with a task that got no work; the latter is deleted before the error
    // is reported.
    if (work == nullptr) {
        if (task != nullptr) {
            DeleteTask(task, __FILE__, __LINE__);
        }
        BattleReport(SRCLOC, LogLevelError, E_FAIL, title, u"NewTask Don't Created.");
        return nullptr;
    }
    task->SetFlags(task->GetFlags() | TASKFLAG_STOP_ON_QUERY);
    task->SetMessageProc([](CTaskInfo*, DWORD, TaskMsgParam) -> INT32 { return 0; });
    task->SetDeviceLostProc(BattleDeviceLostProc);
    task->SetDeviceResetProc(BattleDeviceResetProc);
    task->MvPrio() = desc.mvPrio;
    task->SetMoveProc(desc.moveProc, nullptr);
    task->Hide();
    task->DrPrio() = desc.drPrio;
    task->SetDrawProc(desc.drawProc != nullptr ? desc.drawProc : IdleTaskProc, nullptr);
    AddTask(parent, task, 0);
    return task;
}

CTaskResult FailBattleStep(const SSrcLocation* at, HRESULT hr, const WCHAR* title,
                           const WCHAR* message) {
    BattleReport(at, LogLevelError, hr, title, message);
    return CTaskResult::Error;
}

CTaskResult BattleSubtaskReleaseProc(CTaskInfo* task) {
    if (ITaskWork* work = task->GetWork(); work != nullptr) {
        delete work;
        // Without this the task would keep a pointer to the deleted work.
        task->SetWork(nullptr);
    }
    StopTaskAndClearSlot(task);
    return CTaskResult::Continue;
}

void ShowBattleSubtask(CTaskInfo* task) {
    task->SetFlags(task->GetFlags() | TASKFLAG_MOVE | TASKFLAG_DRAW);
    task->SendMessage(TASKMSG_DRAW_STATE, 1);
    task->SendMessageToChildren(TASKMSG_PARENT_STATE, 1);
    task->SendMessageToParent(TASKMSG_CHILD_DRAW_STATE, reinterpret_cast<TaskMsgParam>(task));
}

void HideBattleSubtask(CTaskInfo* task) {
    task->SetFlags(task->GetFlags() & ~TASKFLAG_DRAW);
    task->SendMessage(TASKMSG_DRAW_STATE, 0);
    task->SendMessageToParent(TASKMSG_CHILD_DRAW_STATE, reinterpret_cast<TaskMsgParam>(task));
}
