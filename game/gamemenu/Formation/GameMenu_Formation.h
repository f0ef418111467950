// The formation edit page's task.
#pragma once

#include "game/gamemenu/Common/GameMenu_Page.h"

class CGameMenuResources;
class CStdPartyInfo;

// Edits the party's current formation.
HRESULT StartFormationEditPage(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                               DWORD openFlags, GsUIF::CControl* control, GsUIF::CItem* parentItem,
                               WORD itemId, CGameMenuResources* resources, CStdPartyInfo* party);
// False also for a null or inactive task, so false alone doesn't prove that the page is open.
bool IsFormationEditPageBusy(CTaskInfo* task);
// Fails with E_INVALIDARG if the task is null or no longer active.
HRESULT ActivateFormationEditPage(CTaskInfo* task);
