// The script machine: one task whose work runs a tree of script threads each frame, the root
// first and then every child with its subtree in ascending id order.
#pragma once

#include "common/scenariocontrol/ScenarioThread.h"
#include "common/tasksystem/TaskUtility.h"

class CTWork_Scenario : public ITaskWork {
public:
    CTWork_Scenario() = default;
    ~CTWork_Scenario() override = default;
    CTWork_Scenario(const CTWork_Scenario&) = delete;
    CTWork_Scenario& operator=(const CTWork_Scenario&) = delete;

    HRESULT Bind(CScenarioVariable* global, CScenarioVariable* local, DWORD base,
                 CLocalSceneParamList* list);
    void SetCommandTable(const ScriptCommandHandler* table, DWORD count,
                         ScriptCommandHandler defaultHandler);
    void SetCallback(ScenarioCallbackProc callback, void* user);

    // Runs the thread, then (unless it stopped) each child with its subtree.
    HRESULT RunThreadTree(CTaskInfo* machineTask, CScenarioThread* thread);

    // A child of parent for the record, whose path ends with the new id.
    HRESULT CreateThread(CScenarioThread* parent, const WCHAR* name, CLocalSceneParam* record,
                         CScenarioThread** out);
    // The same under the thread that the first depth ids of path lead to from the root.
    HRESULT StartThread(const WORD* path, DWORD depth, const WCHAR* name, CLocalSceneParam* record,
                        CScenarioThread** out);
    HRESULT AddChildThread(CScenarioThread* parent, CScenarioThread* child);
    static CScenarioThread* FindThread(CScenarioThread* parent, WORD id);
    // Follows the ids from thread down.
    static CScenarioThread* FindThreadByPath(CScenarioThread* thread, const WORD* ids, DWORD n);
    void DeleteChildThreads() { m_Root.DeleteChildThreads(); }

    CScenarioThread* GetRootThread() { return &m_Root; }
    CScenarioVariable* GetGlobalStore() const { return m_Global; }
    CScenarioVariable* GetLocalStore() const { return m_Local; }
    DWORD GetLocalBase() const { return m_LocalBase; }
    CLocalSceneParamList* GetSceneList() const { return m_List; }
    void* GetUserValue() const { return m_User; }

private:
    friend HRESULT ScenarioTaskStart(CTaskInfo*, CLocalSceneParamList*, const WCHAR*, const WCHAR*,
                                     bool);
    friend HRESULT ScenarioTaskRestore(CTaskInfo*, CLocalSceneParamList*);
    HRESULT BindRoot(CLocalSceneParamList* list);

    CScenarioVariable* m_Global = nullptr;
    CScenarioVariable* m_Local = nullptr;
    DWORD m_LocalBase = 0;
    CLocalSceneParamList* m_List = nullptr;
    ScenarioCallbackProc m_Callback = nullptr;
    void* m_User = nullptr;
    const ScriptCommandHandler* m_Table = nullptr;
    DWORD m_TableCount = 0;
    ScriptCommandHandler m_Default = nullptr;
    CScenarioThread m_Root;
};

// Creates the machine task under parent (the root chain when null). The list must outlive
// the task. `out` becomes the task's owner slot: it must hold null when called (a task already
// in it would be taken over) and must stay valid as long as the task lives, since the task
// system writes null into it when the task stops or is released.
HRESULT CreateScenarioTask(CTaskInfo** out, CTaskInfo* parent, DWORD priority,
                           CLocalSceneParamList* list, CScenarioVariable* global,
                           CScenarioVariable* local, DWORD base, const ScriptCommandHandler* table,
                           DWORD count, ScriptCommandHandler defaultHandler,
                           ScenarioCallbackProc callback, void* user);
// The task's move procedure: one frame of the thread tree; a failure ends the application.
CTaskResult ScenarioTaskFrame(CTaskInfo* task);

CScenarioThread* ScenarioTaskGetRootThread(CTaskInfo* task);
HRESULT ScenarioTaskNext(CTaskInfo* task, bool* reachedEnd, DWORD extra);
HRESULT ScenarioTaskRefetch(CTaskInfo* task);
HRESULT ScenarioTaskSetHandler(CTaskInfo* task, ScriptCommandHandler handler,
                               ScriptCommandHandler followUp);

// Starts the root thread at a label (of the return labels when useTable3) of the file.
HRESULT ScenarioTaskStart(CTaskInfo* task, CLocalSceneParamList* list, const WCHAR* file,
                          const WCHAR* label, bool useTable3);
// Rebuilds the thread tree from the list's records, each thread at its saved command. The
// root's argument stack is emptied; a saved one is read into it afterwards.
HRESULT ScenarioTaskRestore(CTaskInfo* task, CLocalSceneParamList* list);
// Without a counter: true at the first thread whose script differs from its record's; with
// one: counts them and answers false.
bool ScenarioTaskHasChangedScript(CTaskInfo* task, DWORD* counter);
HRESULT ScenarioTaskStoreScriptIds(CTaskInfo* task);
