// The scenario's dungeon commands in the game's command table.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

// The numbers have gaps, so a new id must be checked against the whole command table, not just
// this list.
constexpr DWORD kDungeonSuspendId = 516;
constexpr DWORD kDungeonResumeId = 517;
constexpr DWORD kDungeonTurnId = 522;
constexpr DWORD kDungeonMinPartyLevelId = 524;
constexpr DWORD kDungeonBreakMapObjectId = 527;
constexpr DWORD kDungeonRestoreMapObjectId = 536;

MIRABU_SCRIPT_HANDLER(DungeonCmd_Suspend);
MIRABU_SCRIPT_HANDLER(DungeonCmd_Resume);
MIRABU_SCRIPT_HANDLER(DungeonCmd_Turn);
// Has no id: DungeonCmd_Turn sets it as the thread's handler, so a script cannot call it by
// number.
MIRABU_SCRIPT_HANDLER(DungeonCmd_TurnWait);
MIRABU_SCRIPT_HANDLER(DungeonCmd_GetMinPartyLevel);
MIRABU_SCRIPT_HANDLER(DungeonCmd_BreakMapObject);
MIRABU_SCRIPT_HANDLER(DungeonCmd_RestoreMapObject);

void AddDungeonScriptCommands(ScriptCommandHandler* table, DWORD count);
