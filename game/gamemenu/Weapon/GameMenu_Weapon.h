// The weapon page task: one member's weapon tree, browsed, zoomed and scrolled; a made weapon is
// equipped and, in crafting mode, a weapon with its blueprint and materials is crafted.
#pragma once

#include "common/windowcontrol/QueryDialog.h"
#include "game/gamemenu/Common/GameMenu_Page.h"

class CGameMenuResources;
class CStdPartyInfo;

// Open flag of crafting mode.
inline constexpr DWORD kWeaponPageCrafting = 0x4;

HRESULT StartWeaponPage(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                        DWORD flags, GsUIF::CControl* control, GsUIF::CItem* parentItem,
                        WORD itemId, CGameMenuResources* resources, CStdPartyInfo* party,
                        DWORD member, const WCHAR* const* targets);
// The frame's start call.
HRESULT StartWeaponPageFromMenu(const SGameMenuPageArgs& args);
bool IsWeaponPageBusy(CTaskInfo* task);
HRESULT ActivateWeaponPage(CTaskInfo* task);

// The page's dialogs; tests put fakes in their place.
struct SWeaponPageServices {
    HRESULT(*startQuery)
    (CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio, DWORD* result,
     BYTE* ownerValue, SQueryRecord record);
    HRESULT (*startMessage)
    (CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio, BYTE* mouseCloseTarget,
     const WCHAR* message, DWORD kind, DWORD selector, DWORD flags);
};
// Returns the previous table.
SWeaponPageServices SetWeaponPageServices(const SWeaponPageServices& services);
const SWeaponPageServices& GetWeaponPageServices();
