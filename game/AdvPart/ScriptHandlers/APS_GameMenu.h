// Script commands of the game's common status (revive stock, the two star counts) and of the
// results, and the step the adventure resumes the script with after the game menu.
#pragma once

#include "game/AdvPart/ScriptHandlers/APS_Generic.h"

// Ids of the command table.
constexpr DWORD kAdvSetReviveStockId = 521;
constexpr DWORD kAdvUnlockResultId = 523;
constexpr DWORD kAdvSetStarCountAId = 525;
constexpr DWORD kAdvSetStarCountBId = 526;

// The result whose unlock is a completion check.
constexpr INT32 kAdvCompletionResultId = 30;

// The results the scenario unlocks, kept by the results screens.
class IAdvGameResults {
public:
    virtual ~IAdvGameResults() = default;
    // Sets the result's bit in the global save and shows its popup.
    virtual void UnlockResult(DWORD id) = 0;
    // Unlocks the completion result once all the others are.
    virtual void CheckAllResultsComplete() = 0;
};
// The previous one; null: result commands log "error" and go on.
IAdvGameResults* SetAdvGameResults(IAdvGameResults* results);

MIRABU_SCRIPT_HANDLER(APS_SetReviveStock);
MIRABU_SCRIPT_HANDLER(APS_SetStarCountA);
MIRABU_SCRIPT_HANDLER(APS_SetStarCountB);
MIRABU_SCRIPT_HANDLER(APS_UnlockResult);
// After the game menu: the next command in the next frame, unless the menu started an end or
// another hand-over.
MIRABU_SCRIPT_HANDLER(GameMenuResume);

void AddGameMenuScriptCommands(ScriptCommandHandler* table, DWORD count);
