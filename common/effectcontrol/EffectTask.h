// What the effect tasks share: the task made in the caller's slot with a work of the effect's
// class, the work of a task procedure, and the screen-effect setting.
#pragma once

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/tasksystem/TaskUtility.h"
#include "lib/app/Logger.h"
#include "platform/base/WinError.h"
#include "platform/d3d/D3D9.h"

// A task with an empty name in the slot and a fresh work; a failure is logged at `at` and leaves
// nothing behind (E_FAIL).
template <typename Work>
HRESULT CreateEffectTask(const SSrcLocation* at, CTaskInfo** slot, CTaskInfo** outTask,
                         Work** outWork) {
    static CTaskWorkAlloc<Work> s_Factory;
    CTaskInfo* task = CreateTask(at, slot, u"");
    auto* work = task != nullptr ? static_cast<Work*>(AttachTaskWork(task, DeleteTaskWorkProc,
                                                                     &s_Factory, &typeid(Work)))
                                 : nullptr;
    if (work == nullptr) {
        LogPrintf(at, LogLevelError, u"error");
        DeleteTask(task, at->file, at->line);
        return E_FAIL;
    }
    *outTask = task;
    *outWork = work;
    return S_OK;
}

// The effect's work of a task procedure; a foreign work is recorded as the fatal exit error.
template <typename Work> Work* FetchEffectWork(const SSrcLocation* at, CTaskInfo* task) {
    Work* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        SetExitErrorHr(at, hr);
        return nullptr;
    }
    return work;
}

// Screen effects are switched on in the settings.
bool ScreenEffectsEnabled();

// Pre-transformed vertices drawn from memory: no vertex shader, the format, the texture on stage 0
// (none for a fill) with the Normal blend mode's states, clipping on and the rest off.
void SetNormalPrimitiveStates(IDirect3DDevice9* device, DWORD fvf, IDirect3DBaseTexture9* texture);
