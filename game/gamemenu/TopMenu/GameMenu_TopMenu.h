// The task of the menu's first page.
#pragma once

#include "common/windowcontrol/QueryDialog.h"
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

// The suspend question and the suspend save; tests put fakes in their place.
struct STopMenuServices {
    HRESULT (*startQuery)
    (CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio, DWORD* result,
     BYTE* ownerValue, SQueryRecord record);
    HRESULT (*save)(const WCHAR* title, const WCHAR* comment, DWORD slot);
};
// Returns the previous table.
STopMenuServices SetTopMenuServices(const STopMenuServices& services);
const STopMenuServices& GetTopMenuServices();
