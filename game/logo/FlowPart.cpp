/*
 * Holds the two endings: a part that hands its task to the next start proc, and a screen that
 * deletes its work before its task stops.
 */
#include "game/logo/FlowPart.h"

#include "lib/app/Logger.h"

CTaskResult EndFlowPart(CTaskInfo* task, TaskProc next) {
    if (next == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error : no next part");
        return CTaskResult::Error;
    }
    task->SetMoveProc(next, nullptr);
    if (!EndTask(task)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    SetTaskSystemMode(0);
    return CTaskResult::Continue;
}

CTaskResult DeleteWorkAndStop(CTaskInfo* task) {
    DeleteTaskWorkProc(task);
    StopTaskAndClearSlot(task);
    return CTaskResult::Continue;
}
