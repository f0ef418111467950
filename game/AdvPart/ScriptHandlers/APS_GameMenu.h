// Script commands of the game's common status (revive stock, the two star counts) and of the
// results, and the step the adventure resumes the script with after the game menu.
#pragma once

#include "game/AdvPart/ScriptHandlers/APS_Generic.h"

// Ids of the command table.
constexpr DWORD kAdvOpenGameMenuId = 520;
constexpr DWORD kAdvOpenGameMenuWithTextsId = 537;
constexpr DWORD kAdvSetReviveStockId = 521;
constexpr DWORD kAdvUnlockResultId = 523;
constexpr DWORD kAdvSetStarCountAId = 525;
constexpr DWORD kAdvSetStarCountBId = 526;

// The result whose unlock is a completion check.
constexpr INT32 kAdvCompletionResultId = 30;

class CCharData;

// What the adventure's commands need of the game menu and the results screens: the results the
// scenario unlocks and the weapon checks after a party change.
class IAdvGameMenuServices {
public:
    virtual ~IAdvGameMenuServices() = default;
    // Sets the result's bit in the global save and shows its popup.
    virtual void UnlockResult(DWORD id) = 0;
    // Unlocks the completion result once all the others are.
    virtual void CheckAllResultsComplete() = 0;
    // Adds every weapon whose blueprint conditions are now met to the weapon-making records.
    virtual HRESULT CheckWeaponBlueprints(CCharData* character) = 0;
    // Equips the weapon and re-checks the character's skill slots in all formations.
    virtual HRESULT ResyncFormationSkills(CCharData* character, const WCHAR* weapon) = 0;
};
// The previous one. Without one the commands that need it log "error" and go on.
IAdvGameMenuServices* SetAdvGameMenuServices(IAdvGameMenuServices* services);
IAdvGameMenuServices* GetAdvGameMenuServices();

MIRABU_SCRIPT_HANDLER(APS_OpenGameMenu);
MIRABU_SCRIPT_HANDLER(APS_OpenGameMenuWithTexts);
MIRABU_SCRIPT_HANDLER(APS_SetReviveStock);
MIRABU_SCRIPT_HANDLER(APS_SetStarCountA);
MIRABU_SCRIPT_HANDLER(APS_SetStarCountB);
MIRABU_SCRIPT_HANDLER(APS_UnlockResult);
// After the game menu: the next command in the next frame, unless the menu started an end or
// another hand-over.
MIRABU_SCRIPT_HANDLER(GameMenuResume);

void AddGameMenuScriptCommands(ScriptCommandHandler* table, DWORD count);
