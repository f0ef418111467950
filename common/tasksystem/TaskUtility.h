// The task functions every subsystem uses: create a task into a slot, attach
// a typed work, add it to the tree, change its state, end it, and cast its
// work back with a check. The ones that touch the controller run on the main
// thread only and refuse anywhere else.
#pragma once

#include <new>
#include <typeinfo>

#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskInfo.h"
#include "lib/app/DebugHierarchy.h"
#include "lib/app/Logger.h"

// Base of every task work.
class ITaskWork : public virtual CDebugHierarchy {
public:
    virtual ~ITaskWork() = default;
};

// Factory of one work type.
class ITaskWorkAlloc {
public:
    // A new default-constructed work, or null when memory runs out.
    virtual ITaskWork* Create(const char* file, DWORD line) = 0;
    // The work is of the factory's type or derives from it.
    virtual bool IsKindOf(ITaskWork* work) = 0;

protected:
    ~ITaskWorkAlloc() = default;
};

// Logs a failed dynamic type check of a work.
void LogTaskWorkBadCast(const SSrcLocation* at, const ITaskWork* work);

template <typename T> HRESULT TaskWorkCast(T** out, ITaskWork* work) {
    if (work == nullptr) {
        return S_FALSE;
    }
    *out = dynamic_cast<T*>(work);
    return *out != nullptr ? S_OK : HR_BAD_WORK_TYPE;
}

template <typename T> class CTaskWorkAlloc final : public ITaskWorkAlloc {
public:
    ITaskWork* Create(const char*, DWORD) override { return new (std::nothrow) T(); }
    bool IsKindOf(ITaskWork* work) override {
        HRESULT hr = E_POINTER;
        if (work == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
        } else {
            T* typed = nullptr;
            hr = TaskWorkCast<T>(&typed, work);
            if (hr == S_OK) {
                return true;
            }
        }
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", static_cast<DWORD>(hr));
        return false;
    }
};

// Work-release and move procedures of the task system.
CTaskResult DeleteTaskWorkProc(CTaskInfo* task);
CTaskResult DetachTaskWorkProc(CTaskInfo* task);
CTaskResult IdleTaskProc(CTaskInfo* task);
CTaskResult AdvanceTaskProc(CTaskInfo* task);
// The last procedure of a modal task: stops it (flags cleared, its parent and children told).
CTaskResult TaskProc_Deactivate(CTaskInfo* task);

// Creation and tree.
CTaskInfo* CreateTaskInSlot(const SSrcLocation* at, CTaskInfo** slots, DWORD index,
                            const WCHAR* name);
CTaskInfo* CreateTask(const SSrcLocation* at, CTaskInfo** slot, const WCHAR* name);
ITaskWork* AttachTaskWork(CTaskInfo* task, TaskProc releaseProc, ITaskWorkAlloc* factory,
                          const std::type_info* type);
bool AddTask(CTaskInfo* parent, CTaskInfo* task, DWORD flag);
bool SetTaskDrawPriority(CTaskInfo* task, DWORD priority);
CTaskInfo* SetInterruptTask(CTaskInfo* task);

// State.
void StopTask(CTaskInfo* task);
void StopTaskAndClearSlot(CTaskInfo* task);
void KillTask(CTaskInfo* task);
void ShowTask(CTaskInfo* task);
void HideTask(CTaskInfo* task);
void SetTaskActive(CTaskInfo* task, bool on);
void SetTaskVisible(CTaskInfo* task, bool on);
bool IsTaskActive(const CTaskInfo* task);

// Ending.
bool EndTask(CTaskInfo* task);
void DeleteTask(CTaskInfo* task, const char* file, DWORD line);

// Works.
HRESULT GetTaskWorkRaw(const CTaskInfo* task, ITaskWork** out);
template <typename T> HRESULT GetTaskWork(const CTaskInfo* task, T** out) {
    if (task == nullptr || out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    ITaskWork* work = task->GetWork();
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_MISSING_OBJECT;
    }
    *out = dynamic_cast<T*>(work);
    if (*out == nullptr) {
        LogTaskWorkBadCast(SRCLOC, work);
        return HR_BAD_WORK_TYPE;
    }
    return S_OK;
}

// Controller services.
HRESULT AddScreenCaptureTarget(CSTexture* target);
HRESULT RemoveScreenCaptureTarget(CSTexture* target);
CVxMosaicArea* GetTaskDirtyArea();
bool IsQuitQueryActive();
DWORD GetDrawMode();
bool SetTaskSystemMode(DWORD mode);
DWORD GetTaskSystemMode();
