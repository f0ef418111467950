// The star menu's phases: the menu itself, the chosen entry's effect, and the character menu
// that spends a star on one member.
#pragma once

#include "common/tasksystem/TaskInfo.h"
#include "platform/base/WinTypes.h"

// What an entry of the star menu costs in stars A and B, given the live star mode.
struct SStarCost {
    INT32 a;
    INT32 b;
};
SStarCost GetStarMenuCost(INT32 entry, DWORD mode);

CTaskResult DungeonPhase_StarMenu(CTaskInfo* task);
CTaskResult DungeonPhase_StarMenuResult(CTaskInfo* task);
CTaskResult DungeonPhase_CharaMenu(CTaskInfo* task);
CTaskResult DungeonPhase_StarUsed(CTaskInfo* task);
CTaskResult DungeonPhase_CloseStarMenu(CTaskInfo* task);
