// The status page's task.
#pragma once

#include "game/gamemenu/Common/GameMenu_Page.h"

class CGameMenuResources;
class CStdPartyInfo;

// `slot` is the action-order slot of the member shown first; an empty slot shows the next
// member after it.
HRESULT StartStatusPage(CTaskInfo* parent, CTaskInfo** slot, DWORD mvPrio, DWORD drPrio,
                        GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                        CGameMenuResources* resources, CStdPartyInfo* party, DWORD memberSlot);
// The frame's start call.
HRESULT StartStatusPageFromMenu(const SGameMenuPageArgs& args);
bool IsStatusPageOpening(CTaskInfo* task);
// 1 while the fade still runs, 0 otherwise.
HRESULT ActivateStatusPage(CTaskInfo* task);
