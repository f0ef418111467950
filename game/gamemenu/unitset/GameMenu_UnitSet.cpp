/*
 * Creates the skill-set page as a task whose work object is a CTWork_UnitSet, and passes later
 * calls on to that object. A start runs in a fixed order: the task is created into the caller's
 * slot, the work is attached, the move and draw procs are set, the page is initialized, and the
 * task is linked under its parent last. The opening query and the activate call receive only the
 * task and look its work up again each time.
 */
#include "game/gamemenu/unitset/GameMenu_UnitSet.h"

#include <typeinfo>

#include "game/gamemenu/unitset/GameMenu_UnitSetWork.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kStoppedByQuitQuery = 0x20;

CTaskWorkAlloc<CTWork_UnitSet> s_UnitSetAlloc;

// Gives null for a null or inactive task as well as for a failed lookup, so callers need a single
// check.
CTWork_UnitSet* WorkOf(CTaskInfo* task) {
    CTWork_UnitSet* work = nullptr;
    if (task == nullptr || !task->IsActive() || FAILED(GetTaskWork(task, &work))) {
        return nullptr;
    }
    return work;
}

} // namespace

HRESULT StartSkillSetPage(CTaskInfo* parent, CTaskInfo** slot, DWORD mvPrio, DWORD drPrio,
                          GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                          CGameMenuResources* resources, CFormation* formation, DWORD memberSlot,
                          DWORD formationIndex) {
    // A filled slot counts as already started, so a repeated call succeeds without a second task,
    // even when parent is null.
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
    auto* work = static_cast<CTWork_UnitSet*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_UnitSetAlloc, &typeid(CTWork_UnitSet)));
    if (work == nullptr) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    task->SetFlags(kStoppedByQuitQuery);
    task->SetMessageProc(nullptr);
    task->MvPrio() = mvPrio;
    task->SetMoveProc(GameMenuPageMoveProc<CTWork_UnitSet>, nullptr);
    task->Show();
    task->DrPrio() = drPrio;
    task->SetDrawProc(GameMenuPageDrawProc<CTWork_UnitSet>, nullptr);
    const HRESULT hr = work->Initialize(task, control, parentItem, itemId, resources, formation,
                                        memberSlot, formationIndex);
    // Until AddTask succeeds the task has no parent, so every failure after CreateTask deletes it
    // before returning.
    if (FAILED(hr)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    if (!AddTask(parent, task, 1)) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The general argument field carries the formation slot of the member shown first.
HRESULT StartSkillSetPageFromMenu(const SGameMenuPageArgs& args) {
    return StartSkillSetPage(args.parent, args.slot, args.mvPrio, args.drPrio, args.control,
                             args.parentItem, args.itemId, args.resources, args.formation,
                             args.argument, args.formationIndex);
}

bool IsSkillSetPageOpening(CTaskInfo* task) {
    const CTWork_UnitSet* work = WorkOf(task);
    return work != nullptr && work->IsOpening();
}

// A task without work is an error here, whereas IsSkillSetPageOpening just answers false.
HRESULT ActivateSkillSetPage(CTaskInfo* task) {
    CTWork_UnitSet* work = WorkOf(task);
    if (work == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return work->Activate();
}
