// What every battle subtask shares: its creation into a slot of the battle's slot table, the
// standard work release, and showing or hiding its draw part.
#pragma once

#include <typeinfo>

#include "game/battlepart/BattleTask.h"

struct SBattleSubtaskDesc {
    const WCHAR* name;
    ITaskWorkAlloc* alloc;
    const std::type_info* type;
    TaskProc releaseProc; // null: BattleSubtaskReleaseProc
    DWORD mvPrio;
    TaskProc moveProc;
    DWORD drPrio;
    TaskProc drawProc; // null: IdleTaskProc
};

// Creates the task in the slot (when empty) and adds it under the parent, draw part hidden.
// Answers the slot's task, or null after reporting "NewTask Don't Created.".
CTaskInfo* CreateBattleSubtask(const WCHAR* title, CTaskInfo* parent, CTaskInfo** slotRef,
                               const SBattleSubtaskDesc& desc);
// A failing step of a subtask's state: reported with the message, answered Error.
CTaskResult FailBattleStep(const SSrcLocation* at, HRESULT hr, const WCHAR* title,
                           const WCHAR* message);
// Deletes the work, stops the task and clears its slot.
CTaskResult BattleSubtaskReleaseProc(CTaskInfo* task);
// Move and draw flags on, then the draw-state messages to the task, its children and parent.
void ShowBattleSubtask(CTaskInfo* task);
// Draw flag off, then the draw-state messages to the task and its parent.
void HideBattleSubtask(CTaskInfo* task);
