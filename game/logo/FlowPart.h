// What the flow screens (logo, title, result popup, presents) share: the end step of a part on
// the root task, and the start, move and draw procs of a screen task whose work updates with the
// frame's time and draws itself.
#pragma once

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/tasksystem/TaskUtility.h"
#include "lib/app/Logger.h"

// The end of a screen's work-release proc: the work goes, the task stops and its slot is cleared.
CTaskResult DeleteWorkAndStop(CTaskInfo* task);

// The root task takes the next part's start proc and gives its part work up, so the next part
// begins on the same task in the next frame.
CTaskResult EndFlowPart(CTaskInfo* task, TaskProc next);

// A screen task under the parent: idle procs, the priorities, added (moving, not drawing), then
// the work's Setup installs its own procs; a failed set-up stops the task.
template <typename Work>
HRESULT StartFlowScreen(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                        DWORD drawPriority) {
    static CTaskWorkAlloc<Work> alloc;
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work =
        task != nullptr
            ? static_cast<Work*>(AttachTaskWork(task, DeleteTaskWorkProc, &alloc, &typeid(Work)))
            : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->SetMoveProc(IdleTaskProc, nullptr);
    task->SetDrawProc(IdleTaskProc, nullptr);
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    AddTask(parent, task, 1);
    const HRESULT hr = work->Setup(task);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

// Update with the frame's time; a failure ends the game with its report.
template <typename Work> CTaskResult FlowScreenMove(CTaskInfo* task) {
    Work* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Update(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

// The work's drawing inside one scene with the default states; nothing without a device.
template <typename Work, HRESULT (Work::*Render)()> CTaskResult FlowScreenDraw(CTaskInfo* task) {
    Work* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    hr = (work->*Render)();
    g_Graphics.EndScene();
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}
