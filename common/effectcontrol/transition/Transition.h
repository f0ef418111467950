// What every transition shares: the capture manager with its shared capture texture and
// surface, the base work that captures the old screen in the start frame's draw pass and copies
// it into its own texture in the next frame's move pass, the slot protocol that refuses a second
// transition in a running slot, and the start sequence of the kinds.
#pragma once

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/tasksystem/TaskUtility.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CTWork_TransitionBase;

// A new transition refused while the one in the same slot still runs.
constexpr HRESULT HR_TRANSITION_RUNNING = HR_OWN_BASE;
// The move priority of every transition task.
constexpr DWORD TRANSITION_MOVE_PRIORITY = 10010;
constexpr DWORD TRANSITION_MAX_DURATION_MS = 30000;
// The screen part that is captured and copied, whatever the back-buffer size.
constexpr LONG TRANSITION_SCREEN_WIDTH = 800;
constexpr LONG TRANSITION_SCREEN_HEIGHT = 600;

class CTransManager : public virtual CDebugHierarchy {
public:
    CTransManager() = default;
    virtual ~CTransManager();
    CTransManager(const CTransManager&) = delete;
    CTransManager& operator=(const CTransManager&) = delete;

    // S_OK when the present resources suffice, 1 when they were (re)created.
    HRESULT Initialize(CGraphics* graphics);
    void Release();

    CVTexture* GetCaptureTexture() const { return m_pCaptureTexture; }
    CVSurface* GetCaptureSurface() const { return m_pCaptureSurface; }
    CGraphics* GetGraphics() const { return m_pGraphics; }
    CTWork_TransitionBase* GetOwner() const { return m_pOwner; }
    void SetOwner(CTWork_TransitionBase* owner) { m_pOwner = owner; }

private:
    CVTexture* m_pCaptureTexture = nullptr; // square; its side is every captured texture's
    CVSurface* m_pCaptureSurface = nullptr; // the back buffer's size: the first copy
    CGraphics* m_pGraphics = nullptr;
    CTWork_TransitionBase* m_pOwner = nullptr; // holds the surface from capture to copy
};

extern CTransManager g_TransManager;

HRESULT InitTransManager();
void ReleaseTransManager();

class CTWork_TransitionBase : public ITaskWork {
public:
    CTWork_TransitionBase() = default;
    ~CTWork_TransitionBase() override;

    // The common task set-up; the task's work must be a transition.
    static HRESULT Setup(CTaskInfo* task, const WCHAR* name, TaskProc ownMove, TaskProc ownDraw);
    // The old screen; null (logged) when the work was never set up.
    CVTexture* GetCapturedTexture();

    const WCHAR* m_Name = nullptr;
    CTransManager* m_pManager = nullptr;
    CVSurface* m_pOwnSurface = nullptr;              // only while another holds the shared one
    IDirect3DSurface9* m_pCapturedSurface = nullptr; // between the capture and the copy
    CVTexture* m_pCapturedTexture = nullptr;
};

// A stopped transition still in the slot is released; a running one refuses.
HRESULT PrepareTransitionSlot(CTaskInfo** slot, DWORD unused);
void EndTransition(CTaskInfo* task);
bool OnTransitionDeviceLost(CTaskInfo* task);

CTaskResult TransitionBaseMoveProc(CTaskInfo* task);
CTaskResult TransitionBaseDrawProc(CTaskInfo* task);

// The start sequence up to the kind's own parameters: the slot checked, the task made in it with
// a work of the factory's class, set up, shown at the draw priority. Failures are logged at `at`
// and leave nothing behind.
HRESULT BeginTransitionStart(const SSrcLocation* at, CTaskInfo** slot, ITaskWorkAlloc* factory,
                             const std::type_info* type, const WCHAR* name, TaskProc ownMove,
                             TaskProc ownDraw, DWORD drPrio, CTaskInfo** outTask);
// The last step: the task joins the tree under the parent.
HRESULT FinishTransitionStart(const SSrcLocation* at, CTaskInfo* parent, CTaskInfo* task);

// The whole start of one kind; setParams(Work*) clamps and stores the kind's parameters.
template <typename Work, typename SetParams>
HRESULT StartTransition(const SSrcLocation* at, CTaskInfo** slot, CTaskInfo* parent,
                        const WCHAR* name, TaskProc ownMove, TaskProc ownDraw, DWORD drPrio,
                        SetParams&& setParams) {
    static CTaskWorkAlloc<Work> s_Factory;
    CTaskInfo* task = nullptr;
    HRESULT hr = BeginTransitionStart(at, slot, &s_Factory, &typeid(Work), name, ownMove, ownDraw,
                                      drPrio, &task);
    if (FAILED(hr)) {
        return hr;
    }
    Work* work = nullptr;
    hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        LogHResultError(at, hr);
        DeleteTask(task, at->file, at->line);
        return hr;
    }
    setParams(work);
    return FinishTransitionStart(at, parent, task);
}

// ---- helpers of the kinds

// The duration raised to the minimum and clamped at 30000 ms.
DWORD ClampTransitionDuration(DWORD duration, DWORD minimum);
// elapsed + frame time; reaching the duration stops the task and gives the duration.
DWORD AdvanceTransitionClock(CTaskInfo* task, DWORD elapsed, DWORD duration, DWORD frameMs);
// (0, 0)-(W, H) of the back buffer.
RECT BackBufferRect();
// The back buffer's part of a screen picture at (0, 0), unscaled, white; a null texture is
// refused with a log.
HRESULT DrawScreenPicture(CTexture* texture, WORD opacity, DWORD blendMode);

// The kind's work of a task procedure; a foreign work is recorded as the fatal exit error.
template <typename Work> Work* FetchTransitionWork(const SSrcLocation* at, CTaskInfo* task) {
    return FetchEffectWork<Work>(at, task);
}

// A kind's move procedure: step(work) with the kind's work.
template <typename Work, typename Step>
CTaskResult MoveTransition(const SSrcLocation* at, CTaskInfo* task, Step&& step) {
    Work* work = FetchTransitionWork<Work>(at, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    step(work);
    return CTaskResult::Continue;
}

// A kind's draw procedure: draw(work) between the scene's begin and end; a scene that cannot
// begin draws nothing.
template <typename Work, typename Draw>
CTaskResult DrawTransitionScene(const SSrcLocation* at, CTaskInfo* task, Draw&& draw) {
    Work* work = FetchTransitionWork<Work>(at, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    draw(work);
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
