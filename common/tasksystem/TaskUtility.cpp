/*
 * Creates tasks, attaches their works, passes tree and capture requests to the global controller,
 * and ends tasks. A task usually goes through CreateTask, AttachTaskWork and AddTask, and leaves
 * through KillTask or DeleteTask. Requests that change the controller first check for the main
 * thread and then for a controller, and fail without acting if either is missing. Helpers that
 * only change a task's state go straight to the task and mostly accept null. Ownership of a work
 * is decided by its release procedure, which has to clear the task's work pointer for the task to
 * count as released.
 */
#include "common/tasksystem/TaskUtility.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

#include "common/ErrorReport.h"
#include "common/main.h"

namespace {

DWORD s_TaskSystemMode = 0;

// The (M) rule: the task system belongs to the main thread.
bool CheckMainThread(const SSrcLocation* at) {
    if (IsMainThread()) {
        return true;
    }
    LogPrintf(at, LogLevelError, u"error");
    return false;
}

CTaskController* Controller(const SSrcLocation* at) {
    if (g_pTaskController == nullptr) {
        LogPrintf(at, LogLevelError, u"error");
    }
    return g_pTaskController;
}

} // namespace

// The work must not be null, since typeid looks at the object itself to find its real type. The
// demangled name is allocated with malloc, hence std::free; if demangling fails, the raw name is
// logged.
void LogTaskWorkBadCast(const SSrcLocation* at, const ITaskWork* work) {
    const char* raw = typeid(*work).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(raw, nullptr, nullptr, &status), &std::free);
    LogPrintf(at, LogLevelError, u"bad cast : from \"%hs\"",
              status == 0 && readable ? readable.get() : raw);
}

CTaskResult DeleteTaskWorkProc(CTaskInfo* task) {
    ITaskWork* work = nullptr;
    // Fails here only for a null task. A task without a work succeeds, and deleting null does
    // nothing.
    const HRESULT hr = GetTaskWorkRaw(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    delete work;
    task->SetWork(nullptr);
    return CTaskResult::Continue;
}

// Forgets the work without deleting it, so whoever else holds the work has to free it.
CTaskResult DetachTaskWorkProc(CTaskInfo* task) {
    if (task != nullptr) {
        task->SetWork(nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult IdleTaskProc(CTaskInfo*) {
    return CTaskResult::Continue;
}

// Used as a current move procedure, it makes the queued one current for the next run. With nothing
// queued, the task is left without a move procedure.
CTaskResult AdvanceTaskProc(CTaskInfo* task) {
    if (task != nullptr) {
        task->SetMoveProc(nullptr, nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult TaskProc_Deactivate(CTaskInfo* task) {
    if (task != nullptr) {
        task->Stop();
    }
    return CTaskResult::Continue;
}

CTaskInfo* CreateTaskInSlot(const SSrcLocation*, CTaskInfo** slots, DWORD index,
                            const WCHAR* name) {
    if (!CheckMainThread(SRCLOC)) {
        return nullptr;
    }
    // An occupied slot gives back its existing task, renamed but otherwise unchanged, so callers
    // may get one that already has a work and flags.
    if (slots != nullptr && slots[index] != nullptr) {
        slots[index]->SetName(name);
        return slots[index];
    }
    CTaskInfo* task = new (std::nothrow) CTaskInfo;
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    if (slots != nullptr) {
        slots[index] = task;
        // The task keeps the slot's address to null it later, so the array must not move while the
        // task holds it.
        task->SetOwnerSlot(&slots[index], index);
    } else {
        task->SetOwnerSlot(nullptr, index);
    }
    task->SetName(name);
    return task;
}

CTaskInfo* CreateTask(const SSrcLocation* at, CTaskInfo** slot, const WCHAR* name) {
    return CreateTaskInSlot(at, slot, 0, name);
}

ITaskWork* AttachTaskWork(CTaskInfo* task, TaskProc releaseProc, ITaskWorkAlloc* factory,
                          const std::type_info*) {
    if (task == nullptr || factory == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    if (ITaskWork* existing = task->GetWork(); existing != nullptr) {
        // A work of the same or a derived type is reused, and releaseProc is then ignored: the
        // release procedure set earlier stays.
        if (factory->IsKindOf(existing)) {
            return existing;
        }
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    ITaskWork* work = factory->Create(__FILE__, __LINE__);
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    task->SetWork(work);
    task->SetWorkReleaseProc(releaseProc);
    return work;
}

bool AddTask(CTaskInfo* parent, CTaskInfo* task, DWORD flag) {
    if (!CheckMainThread(SRCLOC) || task == nullptr) {
        return false;
    }
    CTaskController* controller = Controller(SRCLOC);
    return controller != nullptr && controller->AddTask(parent, task, flag);
}

bool SetTaskDrawPriority(CTaskInfo* task, DWORD priority) {
    if (!CheckMainThread(SRCLOC)) {
        return false;
    }
    CTaskController* controller = Controller(SRCLOC);
    return controller != nullptr && controller->SetDrawPriority(task, priority);
}

// Null means either that the request was refused or that no interrupt task was pending before.
CTaskInfo* SetInterruptTask(CTaskInfo* task) {
    if (!CheckMainThread(SRCLOC)) {
        return nullptr;
    }
    CTaskController* controller = Controller(SRCLOC);
    return controller != nullptr ? controller->SetInterruptTask(task) : nullptr;
}

void StopTask(CTaskInfo* task) {
    if (task != nullptr) {
        task->Stop();
    }
}

// With the slot emptied, its owner can create a new task there while the stopped one still exists.
void StopTaskAndClearSlot(CTaskInfo* task) {
    if (task != nullptr) {
        task->Stop();
        task->ClearOwnerSlot();
    }
}

// Makes the task inert but does not delete it. Stop comes first so that the task's own message
// handler still hears of it before being replaced.
void KillTask(CTaskInfo* task) {
    if (task == nullptr) {
        return;
    }
    task->Stop();
    task->ClearOwnerSlot();
    task->ReleaseWork(); // the parent hears of it while the task is still linked
    // ReleaseWork used up the old procedure. This one keeps a later release from logging a null
    // pointer and from deleting a work.
    task->SetWorkReleaseProc(DetachTaskWorkProc);
    task->SetMessageProc(nullptr);
    task->SetMoveProc(IdleTaskProc, nullptr);
}

void ShowTask(CTaskInfo* task) {
    if (task != nullptr) {
        task->Show();
    }
}

void HideTask(CTaskInfo* task) {
    if (task != nullptr) {
        task->Hide();
    }
}

void SetTaskActive(CTaskInfo* task, bool on) {
    if (task != nullptr) {
        // Off clears all flags, not just the move bit, so switching a shown task off and on goes
        // 0x3, 0, 0x1 and leaves it undrawn.
        on ? task->Activate() : task->Stop();
    }
}

void SetTaskVisible(CTaskInfo* task, bool on) {
    if (task != nullptr) {
        on ? task->Show() : task->Hide();
    }
}

bool IsTaskActive(const CTaskInfo* task) {
    return task != nullptr && task->IsActive();
}

// Releases the work but leaves the task linked, with its flags, slot and other procedures
// unchanged. False means the release procedure did not clear the work pointer.
bool EndTask(CTaskInfo* task) {
    if (task == nullptr) {
        return true;
    }
    task->ReleaseWork();
    task->SetWorkReleaseProc(IdleTaskProc);
    if (task->GetWork() != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

void DeleteTask(CTaskInfo* task, const char* file, DWORD line) {
    if (!CheckMainThread(SRCLOC) || task == nullptr) {
        return;
    }
    // Any one of these links means that other lists may still lead to the task, so it cannot be
    // deleted on the spot.
    if (task->IsLinked() || task->GetDrawPart()->IsLinked() || task->GetParent() != nullptr) {
        KillTask(task); // in the tree: the release pass deletes it
        return;
    }
    task->ReleaseWork();
    if (task->GetWork() != nullptr) {
        const SSrcLocation at = {file, line};
        // Logged with the caller's file and line, which point to where the deletion was requested.
        LogPrintf(&at, LogLevelError, u"ワークメモリが開放されていないようです。");
    }
    delete task;
}

// A task without a work is a success with null in out, whereas GetTaskWork reports
// HR_MISSING_OBJECT for it. On failure out is not written.
HRESULT GetTaskWorkRaw(const CTaskInfo* task, ITaskWork** out) {
    if (task == nullptr || out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    *out = task->GetWork();
    return S_OK;
}

HRESULT AddScreenCaptureTarget(CSTexture* target) {
    if (!CheckMainThread(SRCLOC)) {
        return HR_WRONG_THREAD;
    }
    CTaskController* controller = Controller(SRCLOC);
    return controller != nullptr ? controller->AddCaptureTarget(target, nullptr)
                                 : HR_MISSING_OBJECT;
}

HRESULT RemoveScreenCaptureTarget(CSTexture* target) {
    if (!CheckMainThread(SRCLOC)) {
        return HR_WRONG_THREAD;
    }
    CTaskController* controller = Controller(SRCLOC);
    return controller != nullptr ? controller->RemoveCaptureTarget(target) : HR_MISSING_OBJECT;
}

// Points into the controller itself, so the caller must not delete it or keep it beyond the
// controller's life.
CVxMosaicArea* GetTaskDirtyArea() {
    if (!CheckMainThread(SRCLOC)) {
        return nullptr;
    }
    CTaskController* controller = Controller(SRCLOC);
    return controller != nullptr ? controller->GetMosaicArea() : nullptr;
}

bool IsQuitQueryActive() {
    return g_pTaskController != nullptr && g_pTaskController->IsQuitQueryActive();
}

// Without a controller the result equals TASK_DRAWMODE_NORMAL.
DWORD GetDrawMode() {
    return g_pTaskController != nullptr ? g_pTaskController->GetDrawMode() : 0;
}

bool SetTaskSystemMode(DWORD mode) {
    // Modes 0 to 7 are accepted; 8 is refused and the previous mode stays.
    if (mode > 7) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    s_TaskSystemMode = mode;
    return true;
}

DWORD GetTaskSystemMode() {
    return s_TaskSystemMode;
}
