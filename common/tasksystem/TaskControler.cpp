/*
 * Drives a tree of tasks frame by frame: Run feeds input to the router, moves the tasks, draws
 * them, deletes the stopped ones and then switches between trees. Top-level tasks sit in a ring
 * headed by m_pRoot, children hang below their parents, and a second ring headed by the root's
 * drawing part gives the drawing order. An interrupt task takes the root's place while the old
 * tree waits in m_Suspended, until the interrupt stops. Stopping only marks a task; the release
 * steps after the drawing delete it, so the move and draw walks do not delete what they stand on.
 */
#include "common/tasksystem/TaskControler.h"

#include "common/ErrorReport.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "lib/app/Logger.h"
#include "platform/base/Clock.h"

CTaskController* g_pTaskController = nullptr;

namespace {

constexpr UINT kMbIconWarning = 0x30; // MB_ICONWARNING: the logger's warning level

CTaskInfo* FirstTopLevel(CTaskInfo* root) {
    return root->NextIn(root);
}

// A top-level task is parentless and sits in the root's ring; anything else
// means the ring changed under the walk.
bool IsStillTopLevel(const CTaskInfo* task) {
    return task->GetParent() == nullptr && task->IsLinked();
}

// Visits parents before their children and leaves out the task it is given, so callers handle that
// one themselves. The next sibling is read first, so fn may relink the child, but it must not
// delete it: the walk goes down into the child afterwards.
template <typename Fn> void ForEachInSubtree(CTaskInfo* task, Fn&& fn) {
    for (CTaskInfo* child = task->FirstChild(); child != nullptr;) {
        CTaskInfo* next = child->NextIn(task->GetChildren());
        fn(child);
        ForEachInSubtree(child, fn);
        child = next;
    }
}

} // namespace

CTaskController::~CTaskController() {
    ReleaseAll();
}

bool CTaskController::Init(GsUIF::CControl* router, ITaskGraphics* graphics) {
    if (router == nullptr || graphics == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Must come before the assignments below, because ReleaseAll also clears the router, the
    // graphics and the message root.
    ReleaseAll();
    m_pRoot = new CTaskInfo;
    m_pRoot->SetName(u"DefaultRootTask");
    m_pMessageRoot = m_pRoot;
    if (m_Mosaic.Create(100, 800, 600) != MOSAIC_OK) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_pRoot->Activate();
    m_pRoot->MvPrio() = 0;
    m_pRoot->SetWorkReleaseProc(DetachTaskWorkProc);
    m_pRouter = router;
    m_pGraphics = graphics;
    m_QuitWhenEnded = 0;
    return true;
}

// One frame. False ends the run, and not only for errors: a move procedure may return Quit, a quit
// query may have ended with m_QuitWhenEnded set, or the base tree may have stopped.
bool CTaskController::Run() {
    if (m_pRoot == nullptr) {
        SetExitErrorHr(SRCLOC, HR_MISSING_OBJECT);
        return false;
    }
    // Comes before the move pass so that the tasks move with this frame's input.
    if (m_pRouter != nullptr) {
        m_pRouter->Update(m_Env.input, m_Env.wheelNotches,
                          m_Env.elapsedMs != nullptr ? *m_Env.elapsedMs : 0,
                          m_Env.isCursorAutoMoving != nullptr && m_Env.isCursorAutoMoving());
    }
    if (!MovePass()) {
        return false;
    }
    // The quit query factory receives the address of m_QuitWhenEnded. Once that is set, the run
    // ends as soon as the query task is gone or inactive, before anything more is drawn.
    if (m_QuitWhenEnded != 0 && !IsQuitQueryActive()) {
        return false;
    }
    // Surface captures cost an extra drawing of the whole chain in thumbnail mode. It goes first,
    // so the normal pass below draws over it and is what the back buffer holds at the end.
    if (!m_SurfaceCaptures.empty()) {
        const HRESULT hr = DrawPass(TASK_DRAWMODE_THUMBNAIL, nullptr, &m_SurfaceCaptures);
        // Cleared before the result is checked: a request is good for one pass, whether or not
        // that pass worked.
        m_SurfaceCaptures.clear();
        if (FAILED(hr)) {
            SetExitErrorHr(SRCLOC, hr);
            return false;
        }
    }
    {
        const HRESULT hr = DrawPass(TASK_DRAWMODE_NORMAL, &m_TextureCaptures, nullptr);
        m_TextureCaptures.clear();
        if (FAILED(hr)) {
            SetExitErrorHr(SRCLOC, hr);
            return false;
        }
    }
    if (m_pGraphics != nullptr && m_pGraphics->IsReleasePending()) {
        const HRESULT hr = m_pGraphics->ProcessPendingReleases();
        if (FAILED(hr)) {
            SetExitErrorHr(SRCLOC, hr);
            return false;
        }
    }
    if (!ReleasePass()) {
        SetExitErrorHr(SRCLOC, E_FAIL);
        return false;
    }
    // Pop goes before push. If one interrupt ends in the frame in which another is requested, the
    // older tree is restored first and the new interrupt is then laid over that tree, not over the
    // finished one.
    if (!PopInterrupt()) {
        return false;
    }
    if (m_pPendingInterrupt != nullptr) {
        PushInterrupt();
    }
    // With no factory to ask the user, the request itself ends the run. A query task created here
    // also loses its new flag below, so it moves from the next frame on.
    if (m_bQuitQueryRequested) {
        m_bQuitQueryRequested = false;
        if (m_QuitQueryFactory == nullptr) {
            return false;
        }
        const HRESULT hr = m_QuitQueryFactory(&m_pQuitQueryTask, &m_QuitWhenEnded);
        if (FAILED(hr)) {
            SetExitErrorHr(SRCLOC, hr);
            return false;
        }
    }
    // Everything in the tree now has lived through one frame.
    auto clearNew = [](CTaskInfo* t) { t->SetFlags(t->GetFlags() & ~TASKFLAG_NEW); };
    // The flag holds back only the move procedure. A task added during the move pass can therefore
    // be drawn in that same frame, before its first move.
    clearNew(m_pRoot);
    ForEachInSubtree(m_pRoot, clearNew);
    for (CTaskInfo* t = FirstTopLevel(m_pRoot); t != nullptr; t = t->NextIn(m_pRoot)) {
        clearNew(t);
        ForEachInSubtree(t, clearNew);
    }
    return true;
}

// ---- move pass ----

bool CTaskController::MovePass() {
    // The root and its children move first as index 0, then the top-level tasks from 1 on in ring
    // order. The index serves only the report about too many repeats.
    CTaskInfo* root = m_pRoot;
    if (!MoveStep(root, 0)) {
        return false;
    }
    DWORD index = 1;
    for (CTaskInfo* t = FirstTopLevel(root); t != nullptr; ++index) {
        // Read first: a task linked in right after this one waits (it is new).
        CTaskInfo* next = t->NextIn(root);
        if (!MoveStep(t, index)) {
            return false;
        }
        // The saved pointer no longer leads through this ring, so the top-level tasks not yet
        // reached wait for the next frame.
        if (next != nullptr && !IsStillTopLevel(next)) {
            break;
        }
        t = next;
    }
    return true;
}

bool CTaskController::MoveStep(CTaskInfo* task, DWORD topIndex) {
    // Returning here also skips the children, so the whole branch stands still while the query is
    // open. The query task itself is excepted, or it could not be answered.
    if (task->HasFlag(TASKFLAG_STOP_ON_QUERY) && task != m_pQuitQueryTask && IsQuitQueryActive()) {
        return true;
    }
    // A new or paused task misses only its own procedure; the loop at the end still walks its
    // children.
    if (task->IsActive() && !task->HasFlag(TASKFLAG_NEW | TASKFLAG_PAUSE)) {
        if (!RunMoveProcedure(task, topIndex)) {
            return false;
        }
    }
    // The root is left out because PopInterrupt finds it inactive later in the frame and takes
    // down the whole tree.
    if (!task->IsActive() && task != m_pRoot) {
        // Stopped: gone from the screen and from its creator at once; the
        // release pass deletes it at the end of the frame.
        task->GetDrawPart()->Remove();
        task->ClearOwnerSlot();
        // This stops just the direct children. The loop below then steps into each of them, finds
        // it inactive and stops its children in turn, so the stop travels down the branch within
        // one pass.
        for (CTaskInfo* child = task->FirstChild(); child != nullptr;) {
            CTaskInfo* next = child->NextIn(task->GetChildren());
            if (child->IsActive()) {
                child->Stop();
            }
            child = next;
        }
    }
    for (CTaskInfo* child = task->FirstChild(); child != nullptr;) {
        if (!MoveStep(child, topIndex)) {
            return false;
        }
        // The child's links now belong to another list, and following them would leave this one.
        // The siblings after it wait for the next frame.
        if (child->GetParent() != task) {
            break; // moved elsewhere by its own procedure
        }
        child = child->NextIn(task->GetChildren());
    }
    return true;
}

// Runs the procedure again within the frame for as long as it answers Repeat. False passes up
// through MoveStep and MovePass and ends Run; Quit does so without recording an exit error.
bool CTaskController::RunMoveProcedure(CTaskInfo* task, DWORD topIndex) {
    DWORD repeats = 0;
    for (;;) {
        const CTaskResult result = task->RunMoveProc();
        switch (result) {
            case CTaskResult::Continue:
                return true;
            case CTaskResult::Repeat:
                // Guards against a procedure that never stops repeating: the answer that brings
                // the count to TASK_REPEAT_LIMIT ends the run.
                if (++repeats >= TASK_REPEAT_LIMIT) {
                    LogPrintf(SRCLOC, LogLevelError,
                              u"過剰な繰り返し実行が発生しました。\nCount=%u\nName=\"%s\"\n"
                              u"Continue=%u\n",
                              topIndex, task->GetName(), repeats);
                    SetExitError(SRCLOC, EXIT_ERROR_GENERIC, EXIT_CODE_NONE, 0);
                    return false;
                }
                // A procedure may stop or pause its own task and still answer Repeat; it must not
                // run again then.
                if (!task->IsActive() || task->HasFlag(TASKFLAG_PAUSE)) {
                    return true;
                }
                break;
            case CTaskResult::Quit:
                return false;
            default:
                SetExitError(SRCLOC, EXIT_ERROR_TASK_RESULT, EXIT_CODE_NONE, 0);
                return false;
        }
    }
}

// ---- draw pass ----

HRESULT CTaskController::DrawPass(DWORD mode, const std::vector<STextureCapture>* textures,
                                  const std::vector<SSurfaceCapture>* surfaces) {
    if (mode >= TASK_DRAWMODE_COUNT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        LogHResultError(SRCLOC, E_INVALIDARG);
        return E_INVALIDARG;
    }
    // The mode is kept in the member while the draw procedures run, and each way out below puts
    // the old one back.
    const DWORD savedMode = m_DrawMode;
    m_DrawMode = mode;
    // ServeTextureCaptures and ServeSurfaceCaptures hand out copies of these areas, so every
    // drawing must start with an empty list, the repeated one after a recovery included.
    m_Mosaic.Clear();
    // Limits the loop to two drawings. If the device is lost after the first, it is recovered and
    // everything is drawn and captured again; after the second the function returns in any case.
    bool recoveryTried = false;
    for (;;) {
        if (!DrawTasks()) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            m_DrawMode = savedMode;
            return E_FAIL;
        }
        if (textures != nullptr) {
            ServeTextureCaptures(*textures);
        }
        if (surfaces != nullptr) {
            ServeSurfaceCaptures(*surfaces);
        }
        const HRESULT lost = m_pGraphics->CheckDeviceLost();
        if (SUCCEEDED(lost) || recoveryTried) {
            // Still lost after a whole series of attempts: give this frame up;
            // the frame step's own device check recovers it later.
            m_DrawMode = savedMode;
            return SUCCEEDED(lost) ? lost : S_OK;
        }
        recoveryTried = true;
        // A failure of this first attempt fails the pass and ends the run, while a failure in the
        // loop below only ends the attempts.
        HRESULT hr = m_pGraphics->RecoverLostDevice(true);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            m_DrawMode = savedMode;
            return hr;
        }
        DWORD attempts = 0;
        while (m_pGraphics->IsDeviceLost()) {
            // The attempt above counts too. With a limit of 3, this loop makes two more calls and
            // leaves on its third check, three calls in all.
            if (++attempts >= TASK_DEVICE_RECOVERY_ATTEMPTS) {
                LogPrintf(SRCLOC, LogLevelInfo, u"復旧の試行回数が規定値を超えました。");
                break;
            }
            hr = m_pGraphics->RecoverLostDevice(true);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                break;
            }
            Sleep(TASK_DEVICE_RECOVERY_INTERVAL_MS);
        }
        m_Mosaic.Clear();
        // S_OK although nothing was redrawn: a device that stays lost costs this frame, not the
        // run.
        if (m_pGraphics->IsDeviceLost()) {
            m_DrawMode = savedMode;
            return S_OK;
        }
        m_pGraphics->ClearResetDone();
    }
}

bool CTaskController::DrawTasks() {
    if (m_pGraphics == nullptr || !m_pGraphics->HasDevice()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    m_pGraphics->ResetViewport();
    m_pGraphics->RestoreDefaultStates();
    m_pGraphics->ResetTransforms();
    m_pGraphics->Clear();

    // A hidden or paused task counts as drawn and keeps its place in the chain. Any result other
    // than Continue fails the whole pass.
    auto drawOne = [](CTaskInfo* task) {
        if (!task->HasFlag(TASKFLAG_DRAW) || task->HasFlag(TASKFLAG_PAUSE)) {
            return true;
        }
        if (task->RunDrawProc() != CTaskResult::Continue) {
            SetExitError(SRCLOC, EXIT_ERROR_TASK_RESULT, EXIT_CODE_NONE, 0);
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        return true;
    };
    CBasicTask* head = m_pRoot->GetDrawPart();
    // With nothing linked to the head, the root is the only task left to draw.
    if (!head->IsLinked()) {
        return drawOne(m_pRoot);
    }
    for (CChain* part = head->Next(); part != head;) {
        if (!drawOne(CTaskInfo::FromDrawPart(part))) {
            return false;
        }
        CChain* next = part->Next();
        // A part outside a chain points to itself, so going on would draw it forever. The parts
        // behind it are left out of this drawing.
        if (next == part) {
            break; // its procedure took it out of the chain
        }
        part = next;
    }
    return true;
}

void CTaskController::ServeTextureCaptures(const std::vector<STextureCapture>& list) {
    for (const STextureCapture& entry : list) {
        // A failed copy is only logged and drops the remaining requests; the frame itself still
        // counts as drawn.
        const HRESULT hr = m_pGraphics->CopyFrameToTexture(entry.target);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return;
        }
        if (entry.areas != nullptr) {
            entry.areas->CopyFrom(&m_Mosaic, nullptr);
        }
    }
}

void CTaskController::ServeSurfaceCaptures(const std::vector<SSurfaceCapture>& list) {
    for (const SSurfaceCapture& entry : list) {
        // The multisampled picture has to be resolved before the back buffer can be copied to the
        // target.
        HRESULT hr = m_pGraphics->ResolveMultiSample();
        if (SUCCEEDED(hr)) {
            hr = m_pGraphics->CopyBackBufferToSurface(entry.target);
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return;
        }
        if (entry.areas != nullptr) {
            entry.areas->CopyFrom(&m_Mosaic, nullptr);
        }
    }
}

// ---- release ----

bool CTaskController::ReleasePass() {
    // An inactive root loses its children here but is not deleted, since PopInterrupt still needs
    // it to find the top-level tasks.
    ReleaseSubtree(m_pRoot, !m_pRoot->IsActive());
    for (CTaskInfo* t = FirstTopLevel(m_pRoot); t != nullptr;) {
        CTaskInfo* next = t->NextIn(m_pRoot);
        const bool inactive = !t->IsActive();
        ReleaseSubtree(t, inactive);
        if (inactive) {
            ReleaseTask(t);
        }
        t = next;
    }
    return true;
}

// Deletes from the bottom up, so a child is gone before its parent's work is released. The task
// passed in stays for the caller to delete. A released parent forces its children out as well: if
// A has stopped and its child B is still active, B is deleted with it.
void CTaskController::ReleaseSubtree(CTaskInfo* task, bool forced) {
    for (CTaskInfo* child = task->FirstChild(); child != nullptr;) {
        CTaskInfo* next = child->NextIn(task->GetChildren());
        const bool release = forced || !child->IsActive();
        ReleaseSubtree(child, release);
        if (release) {
            ReleaseTask(child);
        }
        child = next;
    }
}

void CTaskController::ReleaseTask(CTaskInfo* task) {
    // These two members would otherwise go on pointing at the deleted task.
    if (task == m_pMessageRoot) {
        m_pMessageRoot = nullptr;
    }
    if (task == m_pPendingInterrupt) {
        m_pPendingInterrupt = nullptr;
    }
    // The task leaves both chains before its work is released, so code run by that release no
    // longer meets it in a walk.
    task->Stop();
    task->GetDrawPart()->Remove();
    task->Unlink();
    task->ReleaseWork();
    // Work that is still attached brings only a warning; the task is deleted all the same.
    if (task->GetWork() != nullptr) {
        LogMessageBox(SRCLOC, nullptr, kMbIconWarning, u"CTaskController::InrTaskRelease()",
                      u"タスクワークが開放されていないようです。 : Addr=%08llx Name=\"%s\" "
                      u"Work=%08llx\n",
                      static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(task)),
                      task->GetName(),
                      static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(task->GetWork())));
    }
    delete task;
}

// Takes everything down: the running tree, an interrupt not yet started, then the suspended trees
// from the newest to the oldest. Both Init and the destructor come through here, so each part
// copes with being empty.
void CTaskController::ReleaseAll() {
    if (m_pRoot != nullptr) {
        for (CTaskInfo* t = FirstTopLevel(m_pRoot); t != nullptr;) {
            CTaskInfo* next = t->NextIn(m_pRoot);
            ReleaseSubtree(t, true);
            ReleaseTask(t);
            t = next;
        }
    }
    if (m_pPendingInterrupt != nullptr) {
        CTaskInfo* pending = m_pPendingInterrupt;
        ReleaseSubtree(pending, true);
        ReleaseTask(pending);
    }
    if (m_pRoot != nullptr) {
        CTaskInfo* root = m_pRoot;
        // Cleared before the root is released: AddTask and BroadcastMessage test this member, so
        // calls made during the release are turned away.
        m_pRoot = nullptr;
        ReleaseSubtree(root, true);
        ReleaseTask(root);
    }
    for (auto it = m_Suspended.rbegin(); it != m_Suspended.rend(); ++it) {
        if (*it != nullptr) {
            ReleaseSubtree(*it, true);
            ReleaseTask(*it);
        }
    }
    m_Suspended.clear();
    m_SuspendedCount = 0;
    m_pPendingInterrupt = nullptr;
    m_pMessageRoot = nullptr;
    m_TextureCaptures.clear();
    m_SurfaceCaptures.clear();
    m_Mosaic.Destroy();
    m_pRouter = nullptr;
    m_pGraphics = nullptr;
    m_QuitWhenEnded = 0;
}

// ---- tree ----

bool CTaskController::AddTask(CTaskInfo* parent, CTaskInfo* task, DWORD) {
    // The root cannot be added to its own tree.
    if (task == nullptr || m_pRoot == nullptr || task == m_pRoot) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Leaving the old places first makes adding a task a second time a move, not a double entry.
    task->GetDrawPart()->Remove();
    task->Unlink();
    task->Activate();
    task->SetFlags(task->GetFlags() | TASKFLAG_NEW);
    // Without a parent the task becomes top-level, placed by its move priority. If AddChild
    // refuses it, the task is in neither chain and the release steps will not find it.
    if (parent != nullptr) {
        if (!parent->AddChild(task)) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
    } else {
        m_pRoot->InsertByPriority(task);
    }
    // Tested only at this moment: a draw procedure set later does not bring the task into the
    // drawing chain by itself.
    if (task->GetDrawProc() != nullptr) {
        m_pRoot->GetDrawPart()->InsertByPriority(task->GetDrawPart());
    }
    return true;
}

bool CTaskController::SetDrawPriority(CTaskInfo* task, DWORD priority) {
    if (task == nullptr || !task->IsActive() || !task->GetDrawPart()->IsLinked() ||
        m_pRoot == nullptr) {
        return false;
    }
    // The chain is put in order on insertion, so a new number has no effect until the part is
    // inserted again.
    task->DrPrio() = priority;
    m_pRoot->GetDrawPart()->InsertByPriority(task->GetDrawPart());
    return true;
}

// Only notes the task; Run makes it the root at the end of the frame. A second call before then
// replaces the first task and returns it, and null withdraws the request.
CTaskInfo* CTaskController::SetInterruptTask(CTaskInfo* task) {
    CTaskInfo* previous = m_pPendingInterrupt;
    m_pPendingInterrupt = task;
    return previous;
}

// A tree that comes back (or comes along) brings its drawing parts into the
// current chain, parents before children, as AddTask would have put them.
void CTaskController::InsertSubtreeDrawParts(CTaskInfo* task) {
    CBasicTask* head = m_pRoot->GetDrawPart();
    // The task itself is not visited: it is either the root, whose part is the head, or a
    // top-level task that AddTask has just inserted.
    ForEachInSubtree(task, [head](CTaskInfo* t) {
        if (t->GetDrawProc() != nullptr) {
            head->InsertByPriority(t->GetDrawPart());
        }
    });
}

void CTaskController::AddHeldTasks(CChain* holding) {
    // AddTask unlinks each task from the holding ring, which is what ends this loop. m_pRoot must
    // already be the new root, because the tasks are linked into its ring.
    while (holding->Next() != holding) {
        CTaskInfo* t = static_cast<CTaskInfo*>(holding->Next());
        AddTask(nullptr, t, 0);
        InsertSubtreeDrawParts(t);
    }
}

void CTaskController::SkipFrameTime() {
    if (m_Env.skipFrameTime != nullptr) {
        m_Env.skipFrameTime();
    }
}

void CTaskController::PushInterrupt() {
    CTaskInfo* next = m_pPendingInterrupt;
    next->MvPrio() = 0;
    next->DrPrio() = 0;
    next->GetDrawPart()->Remove();
    next->Unlink();

    // The null marks where this tree begins on the stack. For a root R with tasks A and B and a
    // resident S, the stack gains null, A, B, R, while S moves to the holding ring. PopInterrupt
    // takes R first, then B and A, and stops at the null.
    m_Suspended.push_back(nullptr);
    CChain holding;
    for (CTaskInfo* t = FirstTopLevel(m_pRoot); t != nullptr;) {
        CTaskInfo* following = t->NextIn(m_pRoot);
        t->Unlink();
        t->GetDrawPart()->Remove();
        if (t->HasFlag(TASKFLAG_RESIDENT)) {
            holding.InsertByPriority(t);
        } else {
            m_Suspended.push_back(t);
        }
        t = following;
    }
    m_Suspended.push_back(m_pRoot);
    // Without its head the old drawing chain can't be reached, so parts of child tasks still
    // linked in it are not drawn. InsertSubtreeDrawParts brings them into the current chain when
    // their tree returns.
    m_pRoot->GetDrawPart()->Remove();
    m_pRoot->Unlink();

    m_pRoot = next;
    m_pPendingInterrupt = nullptr;
    m_pRoot->Activate();
    InsertSubtreeDrawParts(m_pRoot);
    AddHeldTasks(&holding);

    // Counts trees, while m_Suspended also holds their tasks and the markers. PopInterrupt lowers
    // it again and takes back the input level pushed here.
    ++m_SuspendedCount;
    if (m_pRouter != nullptr) {
        m_pRouter->PushInputLevel(nullptr);
    }
    SkipFrameTime();
}

// Does nothing while the root is active. Otherwise it deletes the finished tree, brings back the
// newest suspended one and carries the resident tasks over into it.
bool CTaskController::PopInterrupt() {
    if (m_pRoot->IsActive()) {
        return true;
    }
    if (m_SuspendedCount == 0 || m_Suspended.empty()) {
        return false; // the base tree ended: so does the application
    }
    if (m_pRouter != nullptr) {
        m_pRouter->PopInputLevel(nullptr);
    }
    CChain holding;
    CTaskInfo* finished = m_pRoot;
    for (CTaskInfo* t = FirstTopLevel(finished); t != nullptr;) {
        CTaskInfo* following = t->NextIn(finished);
        if (t->HasFlag(TASKFLAG_RESIDENT)) {
            t->Unlink();
            t->GetDrawPart()->Remove();
            holding.InsertByPriority(t);
        } else {
            // Forced: a task of the finished interrupt goes even if it is still active.
            ReleaseSubtree(t, true);
            ReleaseTask(t);
        }
        t = following;
    }
    ReleaseSubtree(finished, true);
    ReleaseTask(finished);

    // The root was pushed last, so it is on top. It must be in place before the loop below, as
    // AddTask links into its ring.
    m_pRoot = m_Suspended.back();
    m_Suspended.pop_back();
    InsertSubtreeDrawParts(m_pRoot);
    while (!m_Suspended.empty()) {
        CTaskInfo* t = m_Suspended.back();
        m_Suspended.pop_back();
        if (t == nullptr) {
            break;
        }
        // Messages reach suspended tasks, so one may have been stopped meanwhile. AddTask would
        // activate it again; it is deleted instead.
        if (t->IsActive()) {
            AddTask(nullptr, t, 0);
            InsertSubtreeDrawParts(t);
        } else {
            ReleaseSubtree(t, true);
            ReleaseTask(t);
        }
    }
    AddHeldTasks(&holding);
    --m_SuspendedCount;
    SkipFrameTime();
    return true;
}

// ---- quit query ----

bool CTaskController::IsQuitQueryActive() const {
    return m_pQuitQueryTask != nullptr && m_pQuitQueryTask->IsActive();
}

void CTaskController::RequestQuitQuery() {
    // A request made while the query is already open is dropped.
    if (!IsQuitQueryActive()) {
        m_bQuitQueryRequested = true;
    }
}

// ---- messages ----

INT32 CTaskController::BroadcastMessage(DWORD message, TaskMsgParam param) {
    if (m_pRoot == nullptr) {
        return 1;
    }
    // The first negative result ends the round, and the tasks after it hear nothing. Results of
    // the SendMessage calls are not looked at.
    INT32 result = m_pRoot->BroadcastMessage(message, param);
    if (result < 0) {
        return result;
    }
    m_pRoot->SendMessage(message, param);
    for (CTaskInfo* t = FirstTopLevel(m_pRoot); t != nullptr;) {
        CTaskInfo* next = t->NextIn(m_pRoot);
        result = t->BroadcastMessage(message, param);
        if (result < 0) {
            return result;
        }
        t->SendMessage(message, param);
        t = next;
    }
    // Suspended trees get the message too; the null entries are only markers between them.
    for (size_t i = 0; i < m_Suspended.size(); ++i) {
        CTaskInfo* t = m_Suspended[i];
        if (t == nullptr) {
            continue;
        }
        result = t->BroadcastMessage(message, param);
        if (result < 0) {
            return result;
        }
        t->SendMessage(message, param);
    }
    return 0;
}

HRESULT CTaskController::NotifySavePrepare() {
    // m_pMessageRoot is set in Init alone, so the message goes to the base tree even while an
    // interrupt is running. It becomes null once that root has been deleted.
    if (m_pMessageRoot == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_WRONG_THREAD;
    }
    INT32 result = m_pMessageRoot->BroadcastMessage(TASKMSG_PREPARE_SAVE, 0);
    // A negative INT32 is also a failing HRESULT, so the task's answer can be returned as it is.
    if (result < 0) {
        return result;
    }
    result = m_pMessageRoot->SendMessage(TASKMSG_PREPARE_SAVE, 0);
    if (result < 0) {
        LogHResultError(SRCLOC, result);
        return result;
    }
    return S_OK;
}

// ---- captures ----

HRESULT CTaskController::AddCaptureTarget(CSTexture* target, CVxMosaicArea* areas) {
    if (target == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // One entry per target. A repeated request succeeds but keeps the areas pointer given first.
    for (const STextureCapture& entry : m_TextureCaptures) {
        if (entry.target == target) {
            return S_OK;
        }
    }
    // Only the pointers are stored, so both objects must live until the normal draw pass of Run
    // has served and cleared the list.
    m_TextureCaptures.push_back({target, areas});
    return S_OK;
}

HRESULT CTaskController::AddCaptureTarget2(CSSurface* target, CVxMosaicArea* areas) {
    if (target == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    for (const SSurfaceCapture& entry : m_SurfaceCaptures) {
        if (entry.target == target) {
            return S_OK;
        }
    }
    // Served by the thumbnail pass, unlike the texture targets, which take the normal picture.
    m_SurfaceCaptures.push_back({target, areas});
    return S_OK;
}

HRESULT CTaskController::RemoveCaptureTarget(CSTexture* target) {
    // S_FALSE means that nothing was waiting for this target, null included. Returning right after
    // the erase avoids using the invalid iterator, and AddCaptureTarget allows no second match.
    for (auto it = m_TextureCaptures.begin(); it != m_TextureCaptures.end(); ++it) {
        if (target != nullptr && it->target == target) {
            m_TextureCaptures.erase(it);
            return S_OK;
        }
    }
    return S_FALSE;
}

// ---- device events ----

bool CTaskController::CallDeviceProcs(bool lost) {
    // Works as a latch: after the first failing procedure the walk may go on, but no further
    // procedure is called.
    bool ok = true;
    auto call = [&ok, lost](CTaskInfo* t) {
        if (ok) {
            ok = lost ? t->CallDeviceLostProc() : t->CallDeviceResetProc();
        }
    };
    auto tree = [&](CTaskInfo* t) {
        call(t);
        ForEachInSubtree(t, call);
    };
    if (m_pRoot != nullptr) {
        tree(m_pRoot);
        for (CTaskInfo* t = FirstTopLevel(m_pRoot); t != nullptr && ok; t = t->NextIn(m_pRoot)) {
            tree(t);
        }
    }
    if (m_pPendingInterrupt != nullptr) {
        call(m_pPendingInterrupt);
    }
    // Suspended tasks are told as well, since they come back later and must have followed the
    // state of the device.
    for (CTaskInfo* t : m_Suspended) {
        if (t != nullptr && ok) {
            tree(t);
        }
    }
    if (!ok) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return ok;
}

bool CTaskController::OnDeviceLost() {
    return CallDeviceProcs(true);
}

bool CTaskController::OnDeviceReset() {
    return CallDeviceProcs(false);
}
