// Encounters drawn from the step count and the hand-over to the battle and back.
#pragma once

#include "common/tasksystem/TaskInfo.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class BattleParam;

// The phases from the encounter to walking again.
CTaskResult DungeonPhase_EncounterScene(CTaskInfo* task);
CTaskResult DungeonPhase_BattleCutin(CTaskInfo* task);
CTaskResult DungeonPhase_BattleFade(CTaskInfo* task);
CTaskResult DungeonPhase_StartBattle(CTaskInfo* task);
CTaskResult DungeonPhase_AfterBattle(CTaskInfo* task);
CTaskResult DungeonPhase_BattleReturn(CTaskInfo* task);

// Starts the battle task in the slot; null (the default) is the game's own battle. Returns the
// one set before.
using DungeonBattleStarter = HRESULT (*)(CTaskInfo* parent, CTaskInfo** slot, BattleParam* param);
DungeonBattleStarter SetDungeonBattleStarter(DungeonBattleStarter starter);
