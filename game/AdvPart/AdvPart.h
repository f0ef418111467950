// What the game object needs of the adventure part: its work and the mark that a clear-data
// save follows.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTaskInfo;

class CTWork_AdvPart : public ITaskWork {
public:
    // Set when the script asked for a clear-data save; its save screen follows.
    BYTE m_ClearSaveFollows = 0;
};

// The adventure work of the script machine's task; E_FAIL without one.
HRESULT GetAdventureWork(CTaskInfo* scriptTask, CTWork_AdvPart** out);
