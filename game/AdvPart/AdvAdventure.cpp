#include "game/AdvPart/AdvAdventure.h"

#include <typeinfo>

#include "common/tasksystem/TaskInfo.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<AdvPart::CTWork_Adventure> s_AdventureAlloc;

} // namespace

namespace AdvPart {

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
    work->adventureTask = task;
    task->SetMoveProc(IdleTaskProc, nullptr);
    task->MvPrio() = priority;
    AddTask(parent, task, 0);
    return S_OK;
}
