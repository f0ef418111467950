// The adventure task: the only child of the ADV part task; it runs the scenario and reports the
// adventure's end to its parent as a child result {adventure task, code, value}.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/AdvPart/AdvSaveData.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTaskInfo;
class CTWork_Scenario;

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
    CTaskInfo* dungeonTask = nullptr;
    CTaskInfo* fieldMapTask = nullptr;
    bool handOverPending = false;
    CAdvSaveData saveData;
};

} // namespace AdvPart

// What a command handler reaches from the script machine's task: the machine's work, the
// adventure work (the machine's user object) and the dungeon's task.
struct SAdvScriptAccess {
    CTWork_Scenario* machine = nullptr;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    CTaskInfo* dungeonTask = nullptr;
};
HRESULT GetAdventureWork(CTaskInfo* machineTask, SAdvScriptAccess* out);

// The field-map handlers' view: the machine's work, then the adventure, dungeon and field-map
// tasks (the second word is left as it is).
struct SAdvPartScriptContext {
    CTWork_Scenario* machine = nullptr;
    void* reserved = nullptr;
    CTaskInfo* adventureTask = nullptr;
    CTaskInfo* dungeonTask = nullptr;
    CTaskInfo* fieldMapTask = nullptr;
};
HRESULT GetAdvPartScriptContext(CTaskInfo* machineTask, SAdvPartScriptContext* out);

// The adventure task in the slot under parent, with its work attached and added to the tree.
HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, DWORD priority);
