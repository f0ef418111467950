// The ADV part: the top task of the adventure side. The task that ran the initial work becomes
// it, creates the adventure task as its only child and idles until the adventure reports how it
// ended; then it turns into the next part (a load, a fresh ADV part or the title).
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTaskInfo;

// The end codes the adventure task reports to the ADV part (child result).
constexpr DWORD ADV_END_LOAD = 0;    // value: the slot to load (0 = new game)
constexpr DWORD ADV_END_RESTART = 1; // restart with the current save state
constexpr DWORD ADV_END_TITLE = 2;   // back to the title

// The adventure task's place under the ADV part.
constexpr DWORD ADV_ADVENTURE_PRIORITY = 100;
// The adventure's input item under the widget root.
constexpr WORD ADV_ADVENTURE_ITEM_ID = 900;

class CTWork_AdvPart : public ITaskWork {
public:
    ~CTWork_AdvPart() override;

    static CTaskResult Start(CTaskInfo* task);
    static INT32 OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param);
    static CTaskResult End(CTaskInfo* task);

    CTaskInfo* adventureTask = nullptr;
    TaskProc nextPartProc = nullptr;
};
