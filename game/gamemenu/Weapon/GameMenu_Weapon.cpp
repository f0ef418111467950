/*
 * Starts the weapon page as a task and lets the rest of the menu query or activate it through the
 * task pointer. StartWeaponPage has a CTWork_GmWeapon set up from its arguments, and the later
 * calls fetch that object back from the task before using it. The dialog starters sit in one table
 * shared by the whole program, which can be swapped at run time.
 */
#include "game/gamemenu/Weapon/GameMenu_Weapon.h"

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/windowcontrol/MessageDialog.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon_Work.h"
#include "lib/app/Logger.h"

namespace {

CTaskWorkAlloc<CTWork_GmWeapon> s_WeaponAlloc;
SWeaponPageServices s_Services = {StartQueryDialogVx, StartMessageDialogVx};

// Only checks that the task's work can be fetched; a failure is recorded as the exit error, yet
// the return value is 0 either way.
INT32 WeaponMessageProc(CTaskInfo* task, DWORD, TaskMsgParam) {
    CTWork_GmWeapon* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
    }
    return 0;
}

} // namespace

SWeaponPageServices SetWeaponPageServices(const SWeaponPageServices& services) {
    // Copied before the overwrite, so the caller can put the old table back afterwards.
    const SWeaponPageServices previous = s_Services;
    s_Services = services;
    return previous;
}

const SWeaponPageServices& GetWeaponPageServices() {
    return s_Services;
}

HRESULT StartWeaponPage(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                        DWORD flags, GsUIF::CControl* control, GsUIF::CItem* parentItem,
                        WORD itemId, CGameMenuResources* resources, CStdPartyInfo* party,
                        DWORD member, const WCHAR* const* targets) {
    if (resources == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The lambda captures the arguments by reference, so it must not be kept beyond this call.
    return StartGameMenuPageTask(slot, parent, mvPrio, drPrio, &s_WeaponAlloc, WeaponMessageProc,
                                 nullptr, [&](auto* work, CTaskInfo* task) {
                                     return work->Initialize(task, flags, control, parentItem,
                                                             itemId, resources, party, member,
                                                             targets);
                                 });
}

HRESULT StartWeaponPageFromMenu(const SGameMenuPageArgs& args) {
    return StartWeaponPage(args.slot, args.parent, args.mvPrio, args.drPrio, args.flags,
                           args.control, args.parentItem, args.itemId, args.resources, args.party,
                           0, args.texts);
}

bool IsWeaponPageBusy(CTaskInfo* task) {
    CTWork_GmWeapon* work = nullptr;
    // The null test has to come first, since the later tests use the pointer. A null, inactive or
    // unreadable task counts as not busy.
    if (task == nullptr || !task->IsActive() || FAILED(GetTaskWork(task, &work))) {
        return false;
    }
    return work->IsBusy();
}

HRESULT ActivateWeaponPage(CTaskInfo* task) {
    CTWork_GmWeapon* work = nullptr;
    // Having no active page to activate is success, whereas a failed work fetch is returned to the
    // caller.
    if (task == nullptr || !task->IsActive()) {
        return S_OK;
    }
    const HRESULT hr = GetTaskWork(task, &work);
    return FAILED(hr) ? hr : work->Activate();
}
