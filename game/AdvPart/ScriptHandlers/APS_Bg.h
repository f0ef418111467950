// The adventure's background commands: up to ten background planes, each a picture of the
// background banks or a solid colour.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

constexpr DWORD kApsShowBgId = 97;
constexpr DWORD kApsSetBgId = 98;
constexpr DWORD kApsSetColorBgId = 99;

MIRABU_SCRIPT_HANDLER(APS_ShowBg);
MIRABU_SCRIPT_HANDLER(APS_SetBg);
MIRABU_SCRIPT_HANDLER(APS_SetColorBg);

// Background n as picture number (from 1) in the layer type and priority, or deleted (picture
// 0; n 0 deletes all ten); a shown CG picture is marked as seen when cgFlag is set.
HRESULT SetBackground(DWORD n, BYTE layer, DWORD priority, DWORD picture, bool cgFlag);

// Places the background commands at their ids of a table of count entries.
void AddBgScriptCommands(ScriptCommandHandler* table, DWORD count);
