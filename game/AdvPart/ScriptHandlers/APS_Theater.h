// The scenario's side of the theater: starting and resetting a theater script and waiting for
// the theater at an anchor. The scenario and the theater script run side by side and meet only
// at anchors.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

constexpr DWORD kApsOpenTheaterId = 333;
constexpr DWORD kApsCloseTheaterId = 334;
constexpr DWORD kApsStartTheaterScriptId = 335;
constexpr DWORD kApsResetTheaterId = 336;
constexpr DWORD kApsWaitTheaterAnchorId = 337;

MIRABU_SCRIPT_HANDLER(APS_OpenTheater);
MIRABU_SCRIPT_HANDLER(APS_CloseTheater);
// The wait after opening or closing the theater: until the adventure's hand-over is done.
MIRABU_SCRIPT_HANDLER(APS_TheaterSwitchContinue);
MIRABU_SCRIPT_HANDLER(APS_StartTheaterScript);
MIRABU_SCRIPT_HANDLER(APS_ResetTheater);
MIRABU_SCRIPT_HANDLER(APS_WaitTheaterAnchor);

// Places the theater commands at their ids of a table of count entries.
void AddTheaterScriptCommands(ScriptCommandHandler* table, DWORD count);
