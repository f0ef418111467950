/*
 * Connects the menu's first page to the task system. StartTopMenu creates the task with its work
 * object, the message handler passes on results of the page's system function, and the reset
 * handler refreshes the window mode button. Callers hold just the task, so each entry point looks
 * the work object up through GetTaskWork first. The service table is shared by the whole program,
 * and a replacement stays in force until the returned previous table is put back.
 */
#include "game/gamemenu/TopMenu/GameMenu_TopMenu.h"

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "game/gamemenu/TopMenu/GameMenu_TopMenu_Work.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<CTWork_GmTopMenu> s_TopMenuAlloc;
STopMenuServices s_Services = {StartQueryDialogVx, SaveFromMenu};

INT32 TopMenuMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT || param == 0) {
        return 0;
    }
    CTWork_GmTopMenu* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return 0;
    }
    const auto* result = reinterpret_cast<const TaskChildResult*>(param);
    // Results of other children are dropped here; the page's states poll the suspend question and
    // the fade themselves.
    if (result->child != nullptr && result->child == work->GetSystemFunctionTask()) {
        work->OnChildResult(result);
    }
    return 0;
}

bool TopMenuDeviceReset(CTaskInfo* task) {
    CTWork_GmTopMenu* work = nullptr;
    if (SUCCEEDED(GetTaskWork(task, &work))) {
        // The present parameters can differ after a reset, so the button's picture and help are
        // chosen again.
        work->SetWindowModeButton();
    }
    return true;
}

} // namespace

STopMenuServices SetTopMenuServices(const STopMenuServices& services) {
    const STopMenuServices previous = s_Services;
    s_Services = services;
    return previous;
}

const STopMenuServices& GetTopMenuServices() {
    return s_Services;
}

HRESULT StartTopMenu(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio, DWORD flags,
                     DWORD context, GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                     CGameMenuResources* resources, CStdPartyInfo* party) {
    if (resources == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return StartGameMenuPageTask(slot, parent, mvPrio, drPrio, &s_TopMenuAlloc, TopMenuMessageProc,
                                 TopMenuDeviceReset, [&](auto* work, CTaskInfo* task) {
                                     return work->Initialize(task, flags, context, control,
                                                             parentItem, itemId, resources, party);
                                 });
}

HRESULT StartTopMenuPage(const SGameMenuPageArgs& args) {
    return StartTopMenu(args.slot, args.parent, args.mvPrio, args.drPrio, args.flags, args.context,
                        args.control, args.parentItem, args.itemId, args.resources, args.party);
}

bool IsTopMenuOpening(CTaskInfo* task) {
    CTWork_GmTopMenu* work = nullptr;
    // A missing or ended task counts as not opening, so a caller polling this is not held up by
    // it.
    if (task == nullptr || !task->IsActive() || FAILED(GetTaskWork(task, &work))) {
        return false;
    }
    return work->IsOpening();
}

HRESULT ActivateTopMenu(CTaskInfo* task) {
    CTWork_GmTopMenu* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    return FAILED(hr) ? hr : work->Activate();
}
