// Script commands that shape the save list's title of the running thread and its title stack,
// set restore points 123 to 125 with a restore label, and take a variable back from restore
// point 124.
#pragma once

#include "game/AdvPart/ScriptHandlers/APS_Generic.h"

// Ids of the command table.
constexpr DWORD kAdvSetSaveTitleId = 55;
constexpr DWORD kAdvPushSaveTitleId = 56;
constexpr DWORD kAdvPopSaveTitleId = 57;
constexpr DWORD kAdvClearSaveTitleStackId = 58;
constexpr DWORD kAdvSetRestorePoint123Id = 314;
constexpr DWORD kAdvSetRestorePoint124Id = 415;
constexpr DWORD kAdvLoadRestorePoint124Id = 416;
constexpr DWORD kAdvNotImplemented418Id = 418;
constexpr DWORD kAdvNotImplemented419Id = 419;
constexpr DWORD kAdvNoOperation420Id = 420;
constexpr DWORD kAdvCopyRestorePointVariableId = 421;
constexpr DWORD kAdvSetRestorePoint125Id = 442;
constexpr DWORD kAdvReturnToRestorePoint124Id = 417;
constexpr DWORD kAdvReturnToRestorePoint125Id = 443;

// A restore label of this many bytes in code page 932 or more is reported.
constexpr DWORD kAdvRestoreLabelMaxBytes = 128;

MIRABU_SCRIPT_HANDLER(APS_SetSaveTitle);
MIRABU_SCRIPT_HANDLER(APS_PushSaveTitle);
MIRABU_SCRIPT_HANDLER(APS_PopSaveTitle);
MIRABU_SCRIPT_HANDLER(APS_ClearSaveTitleStack);
MIRABU_SCRIPT_HANDLER(APS_SetRestorePoint123);
MIRABU_SCRIPT_HANDLER(APS_SetRestorePoint124);
MIRABU_SCRIPT_HANDLER(APS_SetRestorePoint125);
MIRABU_SCRIPT_HANDLER(APS_LoadRestorePoint124);
MIRABU_SCRIPT_HANDLER(APS_CopyRestorePointVariable);
MIRABU_SCRIPT_HANDLER(APS_NotImplemented418);
MIRABU_SCRIPT_HANDLER(APS_NotImplemented419);
MIRABU_SCRIPT_HANDLER(APS_NoOperation420);
// The adventure restarts from restore point 124 (its scene only) or 125 (whole); the thread
// does not move on.
MIRABU_SCRIPT_HANDLER(APS_ReturnToRestorePoint124);
MIRABU_SCRIPT_HANDLER(APS_ReturnToRestorePoint125);

void AddSaveDataScriptCommands(ScriptCommandHandler* table, DWORD count);
