#include "game/AdvPart/AdvAdventure.h"

#include <typeinfo>

#include "common/scenariocontrol/ScenarioTask.h"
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
    work->adventureTask = task;
    task->SetMoveProc(IdleTaskProc, nullptr);
    task->MvPrio() = priority;
    AddTask(parent, task, 0);
    return S_OK;
}
