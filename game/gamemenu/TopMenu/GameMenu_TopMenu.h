// The task of the menu's first page.
#pragma once

#include "game/gamemenu/Common/GameMenu_Page.h"

class CGameMenuResources;
class CStdPartyInfo;

HRESULT StartTopMenu(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio, DWORD flags,
                     DWORD context, GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId,
                     CGameMenuResources* resources, CStdPartyInfo* party);
// The frame's start call.
HRESULT StartTopMenuPage(const SGameMenuPageArgs& args);
bool IsTopMenuOpening(CTaskInfo* task);
HRESULT ActivateTopMenu(CTaskInfo* task);
