// The face commands: each appends one face-window command to the page's list, which the next
// text of the page plays.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

void AddFaceScriptCommands(ScriptCommandHandler* table, DWORD count);
