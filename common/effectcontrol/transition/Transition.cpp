/*
 * Captures the old screen for the transitions and supplies their common start sequence and
 * helpers. A new task begins with the shared base procedures: the draw pass copies the back buffer
 * to a surface, and the move pass after it copies that surface into a texture owned by the work
 * and hands over to the kind's own procedures. The manager lends one ready surface through an
 * owner mark; a transition that finds it taken makes its own. A kind fills in its work between
 * BeginTransitionStart and FinishTransitionStart, before the task enters the tree.
 */
#include "common/effectcontrol/transition/Transition.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/systemoption/configmode/ConfigMode.h"
#include "lib/app/Logger.h"

CTransManager g_TransManager;

namespace {

// Used as both source and target of the copies, so the picture is neither scaled nor moved.
const RECT kScreenRect = {0, 0, TRANSITION_SCREEN_WIDTH, TRANSITION_SCREEN_HEIGHT};

// Records the error for the program's exit and gives the task procedure its return value in one
// step.
CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

// Fetches the transition work of a task procedure; a foreign work is the fatal exit error.
#define FETCH_TRANSITION_WORK(task, work)                                                          \
    CTWork_TransitionBase* work = nullptr;                                                         \
    if (const HRESULT fetchHr = GetTaskWork(task, &work); FAILED(fetchHr)) {                       \
        return Fatal(SRCLOC, fetchHr);                                                             \
    }                                                                                              \
    if (work->m_pManager == nullptr) {                                                             \
        LogPrintf(SRCLOC, LogLevelError, u"error");                                                \
        return CTaskResult::Error;                                                                 \
    }

} // namespace

// ---------------------------------------------------------------------------------------------
// Manager

CTransManager::~CTransManager() {
    Release();
}

// Returns S_OK when the present texture is large enough and S_FALSE after making new resources;
// both count as success for SUCCEEDED and FAILED.
HRESULT CTransManager::Initialize(CGraphics* graphics) {
    if (graphics == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    const D3DPRESENT_PARAMETERS& params = graphics->GetPresentParameters();
    const UINT pw = RoundUpToPowerOfTwo(params.BackBufferWidth);
    const UINT ph = RoundUpToPowerOfTwo(params.BackBufferHeight);
    if (pw == 0 || ph == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // The texture is square, with the larger rounded side: 800x600 rounds to 1024 and 1024,
    // 1280x720 to 2048 and 1024, which gives 2048.
    const UINT side = pw > ph ? pw : ph;
    if (m_pCaptureTexture != nullptr && m_pCaptureTexture->GetSize() >= side) {
        return S_OK;
    }
    Release();
    HRESULT hr = graphics->CreateVTexture(&m_pCaptureTexture, side, 1, -1, false, u"");
    if (FAILED(hr)) {
        m_pCaptureTexture = nullptr;
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = graphics->CreateVSurface(&m_pCaptureSurface, params.BackBufferWidth,
                                  params.BackBufferHeight, -1, true, true, u"");
    if (FAILED(hr)) {
        // Release does nothing until m_pGraphics is set, so the texture made above has to be
        // deleted here.
        graphics->DeleteVTexture(m_pCaptureTexture);
        m_pCaptureTexture = nullptr;
        m_pCaptureSurface = nullptr;
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Set only once both resources exist; Release takes it as the sign that there is something to
    // free.
    m_pGraphics = graphics;
    m_pOwner = nullptr;
    return S_FALSE;
}

// Clearing the pointers makes a repeated call harmless, as when ReleaseTransManager is followed by
// the destructor.
void CTransManager::Release() {
    if (m_pGraphics == nullptr) {
        return;
    }
    if (m_pCaptureTexture != nullptr) {
        m_pGraphics->DeleteVTexture(m_pCaptureTexture);
    }
    if (m_pCaptureSurface != nullptr) {
        m_pGraphics->DeleteVSurface(m_pCaptureSurface);
    }
    m_pCaptureTexture = nullptr;
    m_pCaptureSurface = nullptr;
    m_pGraphics = nullptr;
}

HRESULT InitTransManager() {
    const HRESULT hr = g_TransManager.Initialize(&g_Graphics);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

void ReleaseTransManager() {
    g_TransManager.Release();
}

// ---------------------------------------------------------------------------------------------
// Base work

CTWork_TransitionBase::~CTWork_TransitionBase() {
    if (m_pManager != nullptr) {
        m_pManager->SetOwner(nullptr);
        m_pManager = nullptr;
    }
    // This pointer is borrowed from the manager's surface or from the own one, so it is cleared
    // without a release.
    m_pCapturedSurface = nullptr;
    // Still set when the work goes before TransitionBaseMoveProc has finished its copy, or when
    // that procedure could not make the texture.
    if (m_pOwnSurface != nullptr) {
        g_Graphics.DeleteVSurface(m_pOwnSurface);
        m_pOwnSurface = nullptr;
    }
    if (m_pCapturedTexture != nullptr) {
        g_Graphics.DeleteVTexture(m_pCapturedTexture);
        m_pCapturedTexture = nullptr;
    }
}

HRESULT CTWork_TransitionBase::Setup(CTaskInfo* task, const WCHAR* name, TaskProc ownMove,
                                     TaskProc ownDraw) {
    CTWork_TransitionBase* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    work->m_Name = name != nullptr ? name : u"";
    // The manager pointer marks the work as set up: the base procedures and GetCapturedTexture
    // refuse a work without it.
    work->m_pManager = &g_TransManager;
    work->m_pCapturedSurface = nullptr;
    task->MvPrio() = TRANSITION_MOVE_PRIORITY;
    // The base pair is installed along with the kind's own pair and steps aside at the end of the
    // capture, in TransitionBaseMoveProc.
    task->SetMoveProc(TransitionBaseMoveProc, ownMove);
    task->SetDrawProc(TransitionBaseDrawProc, ownDraw);
    // Losing the device ends the transition, so no reset procedure is needed to rebuild anything.
    task->SetDeviceLostProc(OnTransitionDeviceLost);
    task->SetDeviceResetProc(nullptr);
    return S_OK;
}

// The work keeps ownership of the texture. The result is also null before the base move pass and
// after a failed texture creation, so the draw procedures have to check it.
CVTexture* CTWork_TransitionBase::GetCapturedTexture() {
    if (m_pManager == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return m_pCapturedTexture;
}

// Decides whether a slot can take a new transition. An empty slot passes, a task with foreign work
// is refused and left as it is, and a running transition is not replaced but reported as
// HR_TRANSITION_RUNNING.
HRESULT PrepareTransitionSlot(CTaskInfo** slot, DWORD /*unused*/) {
    if (slot == nullptr || *slot == nullptr) {
        return S_OK;
    }
    CTaskInfo* task = *slot;
    CTWork_TransitionBase* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    if (task->IsActive()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_TRANSITION_RUNNING;
    }
    // Stopped but not yet released: its captured texture goes now.
    task->ReleaseWork();
    return S_OK;
}

// A task whose work is not a transition's is left running.
void EndTransition(CTaskInfo* task) {
    if (task != nullptr) {
        CTWork_TransitionBase* work = nullptr;
        if (FAILED(GetTaskWork(task, &work))) {
            return;
        }
    }
    StopTask(task);
}

bool OnTransitionDeviceLost(CTaskInfo* task) {
    EndTransition(task);
    return true;
}

// Takes the picture of the old screen. A failure here does not stop the task: the captured surface
// stays null, and the move pass logs that and goes on.
CTaskResult TransitionBaseDrawProc(CTaskInfo* task) {
    FETCH_TRANSITION_WORK(task, work);
    // The capture and the copy take no time from any timed task.
    SkipFrameTime();
    const DWORD mode = GetDrawMode();
    if (mode != 0 && mode != 1) {
        return CTaskResult::Continue;
    }
    HRESULT hr = g_Graphics.BeginScene();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return CTaskResult::Continue;
    }
    CTransManager* manager = work->m_pManager;
    CVSurface* target = nullptr;
    const CTWork_TransitionBase* owner = manager->GetOwner();
    // The manager's surface goes to the first transition that asks and stays with it until the
    // mark is cleared. If two start together, the second finds a foreign owner and takes the
    // branch with its own surface.
    if ((owner == nullptr || owner == work) && manager->GetCaptureSurface() != nullptr) {
        manager->SetOwner(work);
        target = manager->GetCaptureSurface();
    } else {
        if (owner == nullptr || owner == work) {
            manager->SetOwner(work);
        }
        // Made once and kept, so a further draw pass before the move pass reuses it.
        if (work->m_pOwnSurface == nullptr) {
            const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
            hr = g_Graphics.CreateVSurface(&work->m_pOwnSurface, params.BackBufferWidth,
                                           params.BackBufferHeight, -1, true, false, u"");
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                work->m_pOwnSurface = nullptr;
            }
        }
        target = work->m_pOwnSurface;
    }
    // Cleared first so that a capture without a usable target leaves null and not the pointer of
    // an earlier pass.
    work->m_pCapturedSurface = nullptr;
    if (target != nullptr && target->GetSurface() != nullptr) {
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        IDirect3DSurface9* renderTarget = nullptr;
        hr = device->GetRenderTarget(0, &renderTarget);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        } else {
            hr = device->StretchRect(renderTarget, &kScreenRect, target->GetSurface(), &kScreenRect,
                                     D3DTEXF_POINT);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
            }
            // GetRenderTarget adds a reference, which has to be given back whether or not the copy
            // succeeded.
            renderTarget->Release();
        }
        work->m_pCapturedSurface = target->GetSurface();
    }
    // Each path after a successful BeginScene comes through here, which keeps the pair balanced.
    g_Graphics.EndScene();
    // Nothing drawn: the frame shows the old scene as it was.
    return CTaskResult::Continue;
}

// Expects a draw pass to have run before it. Without a captured surface it logs an error and the
// texture stays unfilled, but the kind takes over all the same.
CTaskResult TransitionBaseMoveProc(CTaskInfo* task) {
    FETCH_TRANSITION_WORK(task, work);
    // From this frame's draw pass on, the kind runs.
    task->SetMoveProc(nullptr, nullptr);
    task->SetDrawProc(nullptr, nullptr);
    CTransManager* manager = work->m_pManager;
    // The work's texture gets the side of the manager's one, which InitTransManager has sized to
    // hold the back buffer.
    const UINT side =
        manager->GetCaptureTexture() != nullptr ? manager->GetCaptureTexture()->GetSize() : 0;
    HRESULT hr = g_Graphics.CreateVTexture(&work->m_pCapturedTexture, side, 1, -1, true, u"");
    if (FAILED(hr)) {
        // The own surface and the owner mark stay until the work goes.
        LogHResultError(SRCLOC, hr);
        // The base procedures are already removed, so there is no second try: the kind runs
        // without an old screen and its draw procedures get null.
        work->m_pCapturedTexture = nullptr;
        SkipFrameTime();
        return CTaskResult::Continue;
    }
    IDirect3DSurface9* level = nullptr;
    hr = work->m_pCapturedTexture->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        level = nullptr;
    } else if (work->m_pCapturedSurface == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    } else {
        // The picture lands at the top left of the larger square texture, texel for pixel, which
        // is why the kinds can use screen coordinates as texture positions.
        hr = g_Graphics.GetDevice()->StretchRect(work->m_pCapturedSurface, &kScreenRect, level,
                                                 &kScreenRect, D3DTEXF_POINT);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    // From here on the kinds draw from the texture alone, so the surface has served its purpose.
    if (work->m_pOwnSurface != nullptr) {
        g_Graphics.DeleteVSurface(work->m_pOwnSurface);
        work->m_pOwnSurface = nullptr;
    }
    manager->SetOwner(nullptr);
    work->m_pCapturedSurface = nullptr;
    if (level != nullptr) {
        // GetSurfaceLevel added a reference to the level; the texture itself stays with the work.
        level->Release();
    }
    // The time spent on the copy is not charged to the transition's clock, which would otherwise
    // jump on its first step.
    SkipFrameTime();
    return CTaskResult::Continue;
}

// ---------------------------------------------------------------------------------------------
// Start sequence

HRESULT BeginTransitionStart(const SSrcLocation* at, CTaskInfo** slot, ITaskWorkAlloc* factory,
                             const std::type_info* type, const WCHAR* name, TaskProc ownMove,
                             TaskProc ownDraw, DWORD drPrio, CTaskInfo** outTask) {
    if (slot == nullptr || outTask == nullptr) {
        LogPrintf(at, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    HRESULT hr = PrepareTransitionSlot(slot, 0);
    if (FAILED(hr)) {
        LogHResultError(at, hr);
        return hr;
    }
    // A task or work that could not be made fails the set-up's work check.
    CTaskInfo* task = CreateTask(at, slot, u"");
    AttachTaskWork(task, DeleteTaskWorkProc, factory, type);
    hr = CTWork_TransitionBase::Setup(task, name, ownMove, ownDraw);
    if (FAILED(hr)) {
        LogHResultError(at, hr);
        // The task is not in the tree yet, so it has to be deleted here.
        DeleteTask(task, at->file, at->line);
        return hr;
    }
    task->Show();
    task->DrPrio() = drPrio;
    *outTask = task;
    return S_OK;
}

// Second half of a start, to be called once the kind has filled in its work, because a task in the
// tree can be run. On failure the task is deleted and the caller must not use it again.
HRESULT FinishTransitionStart(const SSrcLocation* at, CTaskInfo* parent, CTaskInfo* task) {
    // A task left out of the tree would never run nor leave the slot.
    if (!AddTask(parent, task, 0)) {
        LogPrintf(at, LogLevelError, u"error");
        DeleteTask(task, at->file, at->line);
        return E_FAIL;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Helpers of the kinds

DWORD ClampTransitionDuration(DWORD duration, DWORD minimum) {
    if (duration < minimum) {
        return minimum;
    }
    return duration > TRANSITION_MAX_DURATION_MS ? TRANSITION_MAX_DURATION_MS : duration;
}

DWORD AdvanceTransitionClock(CTaskInfo* task, DWORD elapsed, DWORD duration, DWORD frameMs) {
    // Comparing with the time left avoids an overflow of elapsed + frameMs, but needs elapsed <=
    // duration, as the unsigned difference would wrap. With duration 1000 and elapsed 990, a frame
    // of 16 ms stops the task and returns 1000, while 5 ms gives 995.
    if (frameMs >= duration - elapsed) {
        StopTask(task);
        // Returning the full duration lets the kind compute its exact end state in the step that
        // stops it.
        return duration;
    }
    return elapsed + frameMs;
}

// The origin is 0, so callers can read right and bottom as width and height.
RECT BackBufferRect() {
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    return {0, 0, static_cast<LONG>(params.BackBufferWidth),
            static_cast<LONG>(params.BackBufferHeight)};
}

HRESULT DrawScreenPicture(CTexture* texture, WORD opacity, DWORD blendMode) {
    // The texture can be larger than the screen, so only the part that holds the picture is drawn,
    // unscaled.
    const RECT source = BackBufferRect();
    return DrawTexture(&g_Graphics, nullptr, 0, 0, texture, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                       0xFFFFFF, opacity, blendMode);
}
