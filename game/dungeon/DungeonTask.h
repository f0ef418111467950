// The dungeon task: started by the adventure part's dungeon command, it owns the screen until
// it leaves and reports to the adventure part with task child results.
#pragma once

#include "common/tasksystem/TaskInfo.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Child-result codes the dungeon sends the adventure part.
enum : DWORD {
    DungeonResultLabelEnded = 1,
    DungeonResultLabelQuestion = 3,
    DungeonResultLabelStarted = 4,
    DungeonResultBattleStarts = 5,
    DungeonResultBattleEnded = 6,
    DungeonResultMenuClosed3 = 8,
    DungeonResultMenuClosed1 = 9,
    DungeonResultEnd = 10,
    DungeonResultMenuOpened = 11,
    DungeonResultMenuClosed = 12,
};

constexpr DWORD kDungeonMovePriority = 10000;
constexpr DWORD kDungeonDrawPriority = 10010;

HRESULT StartDungeon(CTaskInfo* parent, CTaskInfo* scenarioTask, CTaskInfo** slot,
                     DWORD menuParentItem, WORD startItemId);

// The script side's entries on the dungeon task; all answer 0.
INT32 EndDungeon(CTaskInfo* dungeon);
INT32 SuspendDungeon(CTaskInfo* dungeon);
INT32 ResumeDungeon(CTaskInfo* dungeon);
INT32 ReleaseDungeonScene(CTaskInfo* dungeon);
INT32 RestoreDungeonScene(CTaskInfo* dungeon);

// The phases (move procs) built here.
CTaskResult DungeonTaskProc(CTaskInfo* task);
CTaskResult DungeonPhase_ExitDelay(CTaskInfo* task);
CTaskResult DungeonPhase_Exit(CTaskInfo* task);
CTaskResult DungeonWorkRelease(CTaskInfo* task);
CTaskResult DungeonPhase_Start(CTaskInfo* task);
CTaskResult DungeonPhase_WaitScript(CTaskInfo* task);
CTaskResult DungeonPhase_BigMap(CTaskInfo* task);
CTaskResult DungeonPhase_RequestGameMenu(CTaskInfo* task);
CTaskResult DungeonPhase_OpenGameMenu(CTaskInfo* task);
CTaskResult DungeonPhase_AfterGameMenu(CTaskInfo* task);
CTaskResult DungeonPhase_SaisyuCount(CTaskInfo* task);

struct GameMenuOpenParam;
// Opens the game menu over the dungeon; null (the default) is the game's own menu. Returns the
// one set before.
using DungeonGameMenuOpener = HRESULT (*)(CTaskInfo* dungeon, GameMenuOpenParam* param);
DungeonGameMenuOpener SetDungeonGameMenuOpener(DungeonGameMenuOpener opener);

// Runs a label of a script on the adventure part's scenario thread over the dungeon.
HRESULT DungeonAdv_RunScript(CTaskInfo* dungeon, const WCHAR* file, const WCHAR* label);
// The child result to the adventure part; the answer of its message procedure.
INT32 SendDungeonChildResult(CTaskInfo* task, DWORD code, DWORD value, HRESULT* hr);
// The same for codes whose send failure ends the game.
void SendDungeonResultOrExit(CTaskInfo* task, DWORD code, DWORD value);
// Draws the cockpit and the floor map when the device scene can begin.
CTaskResult DungeonDrawProc(CTaskInfo* task);

// Records the current formation's members in g_DungeonParty; empty slots become null.
void RecordDungeonParty();
