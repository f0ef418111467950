// The script variables the dungeon shares with the scenario, read and written by name. A name the
// scenario does not define reads 0 and is not written; it is logged once.
#pragma once

#include "platform/base/WinTypes.h"

INT32 GetDungeonVariable(const WCHAR* name);
void SetDungeonVariable(const WCHAR* name, INT32 value);
// Forgets which missing names were logged.
void ResetMissingDungeonVariables();
