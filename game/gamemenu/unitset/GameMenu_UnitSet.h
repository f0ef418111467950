// The skill-set page's task.
#pragma once

#include "game/gamemenu/Common/GameMenu_Page.h"

class CFormation;
class CGameMenuResources;

// memberSlot is the formation slot of the member shown first; an empty slot shows the next
// member after it.
HRESULT StartSkillSetPage(CTaskInfo* parent, CTaskInfo** slot, DWORD mvPrio, DWORD drPrio,
                          GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                          CGameMenuResources* resources, CFormation* formation, DWORD memberSlot,
                          DWORD formationIndex);
// The frame's start call.
HRESULT StartSkillSetPageFromMenu(const SGameMenuPageArgs& args);
bool IsSkillSetPageOpening(CTaskInfo* task);
// 1 while the fade still runs, 0 otherwise.
HRESULT ActivateSkillSetPage(CTaskInfo* task);
