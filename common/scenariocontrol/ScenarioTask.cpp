/*
 * Runs script threads as a tree inside one task and rebuilds that tree from saved scene records.
 * CreateScenarioTask attaches a machine to a new task, binds it to the stores and the list, then
 * hands over commands and callback; ScenarioTaskFrame then walks the tree once per call. The root
 * is a member of the machine, while children are allocated in CreateThread and hang in their
 * parent's child map. ScenarioTaskStart and ScenarioTaskRestore rebind the root to a list, which
 * drops the old children, and then jump to a script position.
 */
#include "common/scenariocontrol/ScenarioTask.h"

#include <cstring>

#include "common/ErrorReport.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "lib/app/Logger.h"

namespace {

// Null when GetTaskWork fails, so callers can test one pointer instead of an HRESULT.
CTWork_Scenario* MachineOf(CTaskInfo* task) {
    CTWork_Scenario* machine = nullptr;
    return SUCCEEDED(GetTaskWork(task, &machine)) ? machine : nullptr;
}

// Depth first, parent before children; a visitor that returns false ends the whole walk, not just
// its subtree. The next child is looked up from the current one's id after the visit, so the
// visitor must not delete threads.
template <typename Visit> bool VisitThreads(CScenarioThread* thread, Visit&& visit) {
    if (!visit(thread)) {
        return false;
    }
    for (CScenarioThread* child = thread->NextChildAfter(-1); child != nullptr;
         child = thread->NextChildAfter(child->GetId())) {
        if (!VisitThreads(child, visit)) {
            return false;
        }
    }
    return true;
}

} // namespace

HRESULT CTWork_Scenario::Bind(CScenarioVariable* global, CScenarioVariable* local, DWORD base,
                              CLocalSceneParamList* list) {
    m_Global = global;
    m_Local = local;
    m_LocalBase = base;
    m_List = list;
    // The fields are stored before this test, so a refused Bind leaves the machine with a null
    // list and its root not initialised.
    if (list == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return m_Root.Init(list, list->GetMainRecord(), global, local, base);
}

HRESULT CTWork_Scenario::BindRoot(CLocalSceneParamList* list) {
    // Old children must go first: one left behind would keep running, and its id would make
    // CreateThread refuse a restored thread with HR_OBJECT_EXISTS.
    m_Root.DeleteChildThreads();
    m_List = list;
    const HRESULT hr = m_Root.Init(list, list->GetMainRecord(), m_Global, m_Local, m_LocalBase);
    m_Root.SetCommandTable(m_Table, m_TableCount, m_Default);
    return hr;
}

// The table pointer is kept and handed to threads made later by CreateThread, so the table must
// outlive the machine. Only the root is updated here; existing children keep what they were given.
void CTWork_Scenario::SetCommandTable(const ScriptCommandHandler* table, DWORD count,
                                      ScriptCommandHandler defaultHandler) {
    m_Table = table;
    m_TableCount = count;
    m_Default = defaultHandler;
    m_Root.SetCommandTable(table, count, defaultHandler);
}

void CTWork_Scenario::SetCallback(ScenarioCallbackProc callback, void* user) {
    m_Callback = callback;
    m_User = user;
    m_Root.SetCallback(callback, user);
}

HRESULT CTWork_Scenario::RunThreadTree(CTaskInfo* machineTask, CScenarioThread* thread) {
    HRESULT hr = thread->Run(machineTask);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (thread->IsStopped()) {
        // A stopped child is deleted and its subtree is not run. The root is part of the machine
        // and cannot be deleted, so its stop flag is cleared and it runs again next frame; its
        // children miss this one.
        if (thread != &m_Root) {
            DeleteScenarioThread(thread);
        } else {
            thread->SetStop(false);
        }
        return S_OK;
    }
    // By id, so that a child deleted or started on the way does not break the walk.
    for (CScenarioThread* child = thread->NextChildAfter(-1); child != nullptr;) {
        // Read before the child runs, since RunThreadTree may delete it. With children 1, 3 and 5,
        // if 3 starts siblings 2 and 4, then 4 still runs in this frame and 2 waits for the next.
        const WORD id = child->GetId();
        hr = RunThreadTree(machineTask, child);
        if (FAILED(hr)) {
            return hr;
        }
        child = thread->NextChildAfter(id);
    }
    return S_OK;
}

HRESULT CTWork_Scenario::AddChildThread(CScenarioThread* parent, CScenarioThread* child) {
    if (parent == nullptr || child == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (child->m_Parent != nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    // emplace does not replace an entry, so a duplicate id leaves the tree as it was. m_Parent is
    // set only after the insertion succeeded, so on failure the child still belongs to the caller.
    if (!parent->m_Children.emplace(child->GetId(), child).second) {
        return LogPrintfHr(HR_OBJECT_EXISTS, SRCLOC, LogLevelError, u"error");
    }
    child->m_Parent = parent;
    return S_OK;
}

HRESULT CTWork_Scenario::CreateThread(CScenarioThread* parent, const WCHAR* name,
                                      CLocalSceneParam* record, CScenarioThread** out) {
    if (parent == nullptr || name == nullptr || record == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (parent->FindChild(record->GetThreadId()) != nullptr) {
        return LogPrintfHr(HR_OBJECT_EXISTS, SRCLOC, LogLevelError, u"error");
    }
    auto* thread = new (std::nothrow) CScenarioThread;
    if (thread == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = thread->Init(m_List, record, m_Global, m_Local, m_LocalBase);
    if (FAILED(hr)) {
        thread->m_Record = nullptr; // the record stays with its list
        delete thread;
        return hr;
    }
    thread->SetCommandTable(m_Table, m_TableCount, m_Default);
    thread->SetCallback(m_Callback, m_User);
    hr = AddChildThread(parent, thread);
    if (FAILED(hr)) {
        thread->m_Record = nullptr;
        delete thread;
        return hr;
    }
    if (out != nullptr) {
        *out = thread;
    }
    return S_OK;
}

HRESULT CTWork_Scenario::StartThread(const WORD* path, DWORD depth, const WCHAR* name,
                                     CLocalSceneParam* record, CScenarioThread** out) {
    if (path == nullptr || depth == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // path[0] stands for the root and is skipped without being compared. For {0, 4, 7} with depth
    // 3 the walk takes child 4 of the root, then child 7 of that; depth 1 gives the root itself.
    CScenarioThread* parent = FindThreadByPath(&m_Root, path + 1, depth - 1);
    if (parent == nullptr) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    return CreateThread(parent, name, record, out);
}

CScenarioThread* CTWork_Scenario::FindThread(CScenarioThread* parent, WORD id) {
    return parent != nullptr ? parent->FindChild(id) : nullptr;
}

CScenarioThread* CTWork_Scenario::FindThreadByPath(CScenarioThread* thread, const WORD* ids,
                                                   DWORD n) {
    // With n = 0 the starting thread is the result; a missing id ends the loop with null.
    for (DWORD i = 0; i < n && thread != nullptr; ++i) {
        thread = thread->FindChild(ids[i]);
    }
    return thread;
}

HRESULT CreateScenarioTask(CTaskInfo** out, CTaskInfo* parent, DWORD priority,
                           CLocalSceneParamList* list, CScenarioVariable* global,
                           CScenarioVariable* local, DWORD base, const ScriptCommandHandler* table,
                           DWORD count, ScriptCommandHandler defaultHandler,
                           ScenarioCallbackProc callback, void* user) {
    if (out == nullptr || list == nullptr || table == nullptr || count == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CTaskInfo* task = CreateTask(SRCLOC, out, u"");
    if (task == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    CTaskWorkAlloc<CTWork_Scenario> alloc;
    auto* machine = dynamic_cast<CTWork_Scenario*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &alloc, &typeid(CTWork_Scenario)));
    if (machine == nullptr) {
        *out = nullptr;
        delete task;
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    task->SetMoveProc(ScenarioTaskFrame, nullptr);
    task->MvPrio() = priority;
    // Until AddTask succeeds the task belongs to this function, which deletes it and clears the
    // slot on failure. Afterwards it is in the task system, so a later failure stops it instead.
    if (!AddTask(parent, task, 0)) {
        *out = nullptr;
        task->ReleaseWork();
        delete task;
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = machine->Bind(global, local, base, list);
    if (FAILED(hr)) {
        task->Stop();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    machine->SetCommandTable(table, count, defaultHandler);
    machine->SetCallback(callback, user);
    return S_OK;
}

CTaskResult ScenarioTaskFrame(CTaskInfo* task) {
    CTWork_Scenario* machine = nullptr;
    HRESULT hr = GetTaskWork(task, &machine);
    if (SUCCEEDED(hr)) {
        hr = machine->RunThreadTree(task, machine->GetRootThread());
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

CScenarioThread* ScenarioTaskGetRootThread(CTaskInfo* task) {
    CTWork_Scenario* machine = MachineOf(task);
    return machine != nullptr ? machine->GetRootThread() : nullptr;
}

HRESULT ScenarioTaskNext(CTaskInfo* task, bool* reachedEnd, DWORD extra) {
    return ScenarioNext(ScenarioTaskGetRootThread(task), reachedEnd, extra);
}

HRESULT ScenarioTaskRefetch(CTaskInfo* task) {
    CScenarioThread* root = ScenarioTaskGetRootThread(task);
    if (root == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return ScenarioRefetchTree(root);
}

HRESULT ScenarioTaskSetHandler(CTaskInfo* task, ScriptCommandHandler handler,
                               ScriptCommandHandler followUp) {
    return ScenarioSetHandler(ScenarioTaskGetRootThread(task), handler, followUp);
}

HRESULT ScenarioTaskStart(CTaskInfo* task, CLocalSceneParamList* list, const WCHAR* file,
                          const WCHAR* label, bool useTable3) {
    if (task == nullptr || list == nullptr || file == nullptr || label == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CTWork_Scenario* machine = nullptr;
    HRESULT hr = GetTaskWork(task, &machine);
    if (FAILED(hr)) {
        return hr;
    }
    // Rebinding comes before the jump, so the old children are gone even when the label is not
    // found.
    hr = machine->BindRoot(list);
    if (FAILED(hr)) {
        return hr;
    }
    return ScenarioJumpToLabel(machine->GetRootThread(), file, label, useTable3);
}

HRESULT ScenarioTaskRestore(CTaskInfo* task, CLocalSceneParamList* list) {
    if (task == nullptr || list == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CTWork_Scenario* machine = nullptr;
    HRESULT hr = GetTaskWork(task, &machine);
    if (FAILED(hr)) {
        return hr;
    }
    hr = machine->BindRoot(list);
    if (FAILED(hr)) {
        return hr;
    }
    CLocalSceneParam* main = list->GetMainRecord();
    hr = ScenarioJumpToOffset(machine->GetRootThread(), main->GetScenarioName(),
                              main->GetCodeOffset());
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Parents precede their children in the list.
    const DWORD count = list->GetThreadCount();
    for (DWORD i = 0; i < count; ++i) {
        CLocalSceneParam* record = list->GetThread(i);
        // A path holds at least the root's id and the thread's own. StartThread gets the length
        // less one, so that the path ends at the parent: length 2 gives depth 1, the root; length
        // 3 gives depth 2, a child of the root.
        if (record->GetThreadPathLength() < 2) {
            return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
        }
        CScenarioThread* thread = nullptr;
        hr = machine->StartThread(record->GetThreadPath(), record->GetThreadPathLength() - 1,
                                  u"<unknown>", record, &thread);
        if (SUCCEEDED(hr)) {
            hr = ScenarioJumpToOffset(thread, record->GetScenarioName(), record->GetCodeOffset());
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

bool ScenarioTaskHasChangedScript(CTaskInfo* task, DWORD* counter) {
    CScenarioThread* root = ScenarioTaskGetRootThread(task);
    // Without a machine the counter stays untouched; it is zeroed only after this test.
    if (root == nullptr) {
        return false;
    }
    if (counter != nullptr) {
        *counter = 0;
    }
    bool changed = false;
    VisitThreads(root, [&](CScenarioThread* thread) {
        const CLocalSceneParam* record = thread->GetRecord();
        // Returning true goes on with the walk: threads without a record or with an unchanged
        // script are passed over.
        if (record == nullptr || !ScenarioThreadScriptChanged(thread, record->GetScriptId())) {
            return true;
        }
        if (counter == nullptr) {
            changed = true;
            return false;
        }
        ++*counter;
        return true;
    });
    return changed;
}

// Overwrites the script id in each thread's record with the thread's digest, so that
// ScenarioTaskHasChangedScript later compares against the scripts in use now.
HRESULT ScenarioTaskStoreScriptIds(CTaskInfo* task) {
    CScenarioThread* root = ScenarioTaskGetRootThread(task);
    if (root == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    VisitThreads(root, [](CScenarioThread* thread) {
        if (thread->GetRecord() != nullptr) {
            thread->GetRecord()->SetScriptId(thread->GetDigest());
        }
        return true;
    });
    return S_OK;
}
