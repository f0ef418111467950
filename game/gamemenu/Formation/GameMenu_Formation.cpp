/*
 * Connects the formation page's work object to the task system, so that callers handle it through
 * a plain task pointer. The start function creates the task with its message procedure and
 * initializes the work; the other two look the work up again from the task.
 */
#include "game/gamemenu/Formation/GameMenu_Formation.h"

#include <typeinfo>

#include "game/gamemenu/Formation/GameMenu_Formation_Work.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<CTWork_GmFormation> s_FormationAlloc;

// Passes a child page's result on when its code is 0; other messages and codes end here. The
// answer is 0 in all cases.
INT32 FormationMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT || param == 0) {
        return 0;
    }
    CTWork_GmFormation* work = nullptr;
    const auto* result = reinterpret_cast<const TaskChildResult*>(param);
    if (SUCCEEDED(GetTaskWork(task, &work)) && result->code == 0) {
        work->OnChildResult(result);
    }
    return 0;
}

// Gives null for a null task, an inactive one or one whose work can't be fetched, so callers need
// a single check.
CTWork_GmFormation* WorkOf(CTaskInfo* task) {
    CTWork_GmFormation* work = nullptr;
    if (task == nullptr || !task->IsActive() || FAILED(GetTaskWork(task, &work))) {
        return nullptr;
    }
    return work;
}

} // namespace

HRESULT StartFormationEditPage(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                               DWORD openFlags, GsUIF::CControl* control, GsUIF::CItem* parentItem,
                               WORD itemId, CGameMenuResources* resources, CStdPartyInfo* party) {
    if (resources == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return StartGameMenuPageTask(slot, parent, mvPrio, drPrio, &s_FormationAlloc,
                                 FormationMessageProc, nullptr, [&](auto* work, CTaskInfo* task) {
                                     return work->Initialize(task, openFlags, control, parentItem,
                                                             itemId, resources, party);
                                 });
}

// A task without reachable work counts as not busy.
bool IsFormationEditPageBusy(CTaskInfo* task) {
    const CTWork_GmFormation* work = WorkOf(task);
    return work != nullptr && work->IsBusy();
}

HRESULT ActivateFormationEditPage(CTaskInfo* task) {
    CTWork_GmFormation* work = WorkOf(task);
    if (work == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return work->Activate();
}
