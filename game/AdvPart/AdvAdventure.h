// The adventure task: the only child of the ADV part task; it runs the scenario and reports the
// adventure's end to its parent as a child result {adventure task, code, value}.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTaskInfo;

namespace AdvPart {

class CTWork_Adventure : public ITaskWork {
public:
    CTWork_Adventure() = default;
    ~CTWork_Adventure() override = default;
    CTWork_Adventure(const CTWork_Adventure&) = delete;
    CTWork_Adventure& operator=(const CTWork_Adventure&) = delete;

    // Sends the ADV part the end result and goes idle.
    HRESULT RequestEnd(DWORD code, DWORD value);

    CTaskInfo* adventureTask = nullptr;
    bool handOverPending = false;
};

} // namespace AdvPart

// The adventure task in the slot under parent, with its work attached and added to the tree.
HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, DWORD priority);
