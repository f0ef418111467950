/*
 * Runs the status page as a task. The start call creates the task, attaches the page's work
 * object, hooks up the move and draw procedures and only then initializes the page. From there the
 * move procedure feeds elapsed time to the work and the draw procedure wraps its drawing in a
 * scene. The remaining functions let the menu ask a running page about its opening fade and
 * activate it.
 */
#include "game/gamemenu/status/Status.h"

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "game/gamemenu/status/StatusWork.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kStoppedByQuitQuery = 0x20;

CTaskWorkAlloc<CTWork_Status> s_StatusAlloc;

// A failed update is not local to the page: it is recorded as the exit error and the task reports
// Error.
CTaskResult StatusMoveProc(CTaskInfo* task) {
    CTWork_Status* work = nullptr;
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

CTaskResult StatusDrawProc(CTaskInfo* task) {
    CTWork_Status* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        g_Graphics.RestoreDefaultStates();
        g_Graphics.ResetViewport();
        // A scene that cannot begin only costs this frame's picture; the task goes on and tries
        // again next time.
        if (FAILED(g_Graphics.BeginScene())) {
            return CTaskResult::Continue;
        }
        hr = work->Draw();
        // The scene is ended even when the page failed to draw, or it would stay open. The page's
        // error takes precedence over that of EndScene.
        const HRESULT end = g_Graphics.EndScene();
        hr = FAILED(hr) ? hr : end;
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

} // namespace

HRESULT StartStatusPage(CTaskInfo* parent, CTaskInfo** slot, DWORD mvPrio, DWORD drPrio,
                        GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                        CGameMenuResources* resources, CStdPartyInfo* party, DWORD memberSlot) {
    // A filled slot means the page already exists, so a second start request succeeds without
    // creating another.
    if (slot != nullptr && *slot != nullptr) {
        return S_OK;
    }
    if (parent == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    if (task == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    auto* work = static_cast<CTWork_Status*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_StatusAlloc, &typeid(CTWork_Status)));
    // Until AddTask succeeds the task belongs to this function, so each failure up to there has to
    // delete it.
    if (work == nullptr) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    task->SetFlags(kStoppedByQuitQuery);
    task->SetMessageProc(nullptr);
    task->MvPrio() = mvPrio;
    task->SetMoveProc(StatusMoveProc, nullptr);
    task->Show();
    task->DrPrio() = drPrio;
    task->SetDrawProc(StatusDrawProc, nullptr);
    if (!AddTask(parent, task, 1)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr =
        work->Initialize(task, control, parentItem, itemId, resources, party, memberSlot);
    // The task is in the tree by now, so it is stopped and not deleted directly as in the earlier
    // failures.
    if (FAILED(hr)) {
        task->Stop();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// The general argument of the menu's page call carries the member slot here.
HRESULT StartStatusPageFromMenu(const SGameMenuPageArgs& args) {
    return StartStatusPage(args.parent, args.slot, args.mvPrio, args.drPrio, args.control,
                           args.parentItem, args.itemId, args.resources, args.party, args.argument);
}

bool IsStatusPageOpening(CTaskInfo* task) {
    CTWork_Status* work = nullptr;
    // The tests run from left to right, so the task is touched only once it is known to be
    // non-null. A missing or inactive page counts as not opening.
    if (task == nullptr || !task->IsActive() || FAILED(GetTaskWork(task, &work))) {
        return false;
    }
    return work->IsOpening();
}

HRESULT ActivateStatusPage(CTaskInfo* task) {
    CTWork_Status* work = nullptr;
    if (task == nullptr || !task->IsActive() || FAILED(GetTaskWork(task, &work))) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The result can be 1, which SUCCEEDED also accepts, so a caller has to compare the value to
    // tell a running fade from a finished one.
    return work->Activate();
}
