// The adventure task: the only child of the ADV part task; it runs the scenario and reports the
// adventure's end to its parent as a child result {adventure task, code, value}.
#pragma once

#include "common/scenariocontrol/ScenarioThread.h"
#include "common/tasksystem/TaskUtility.h"
#include "game/AdvPart/AdvSaveData.h"
#include "lib/dx/PadVibration.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CLocalSceneParamList;
class CTaskInfo;
class CTWork_Scenario;

namespace AdvPart {

class CTWork_Adventure : public ITaskWork {
public:
    CTWork_Adventure() = default;
    ~CTWork_Adventure() override;
    CTWork_Adventure(const CTWork_Adventure&) = delete;
    CTWork_Adventure& operator=(const CTWork_Adventure&) = delete;

    // Binds the work to its task, creates the script machine and starts the scenario as the
    // save record's start kind says.
    HRESULT Start(CTaskInfo* task);
    // Sends the ADV part the end result and goes idle.
    HRESULT RequestEnd(DWORD code, DWORD value);
    void KillSubTasks();
    // Pattern 0 or 1 (E_INVALIDARG otherwise); the strength is clamped to 65535.
    HRESULT SetPadVibration(DWORD pattern, DWORD motor, DWORD durationMs, DWORD strength);

    // Called every frame by a waiting command: polls the tray and the keys and starts a system
    // function (save, load, backlog, settings, menus) when one was asked for. True means the
    // adventure took the frame: the caller returns *result; the function resumes the thread
    // later through fnMenuAfter. Until the system functions exist nothing is ever asked for.
    bool CheckMenuRequest(HRESULT* result, CScenarioThread* thread, DWORD flag,
                          ScriptCommandHandler fnMenuAfter, ScriptCommandHandler fnMenuAfter2);

    static INT32 OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param);
    // The states of the adventure task.
    static CTaskResult Opening(CTaskInfo* task);
    static CTaskResult Running(CTaskInfo* task);
    static CTaskResult RestartFromRestorePoint(CTaskInfo* task);

    CTaskInfo* adventureTask = nullptr;
    CTaskInfo* scenarioTask = nullptr;
    CTaskInfo* dungeonTask = nullptr;
    CTaskInfo* fieldMapTask = nullptr;
    CTaskInfo* systemTrayTask = nullptr;
    bool handOverPending = false;
    bool trayShown = false;
    bool texturesReleased = false;
    bool scriptHalted = false;
    bool autoAdvanceBlocked = false;
    bool dungeonReentry = false;
    BYTE advMode = 0;
    // The last system function was asked for by a tray button: the mouse-mode byte of the
    // screens and dialogs it opens.
    BYTE openedByMouse = 0;
    // The scenario's two vibration patterns, registered with the pad manager while the
    // adventure runs.
    CPadVibration padVibration[2];
    CAdvSaveData saveData;
    CLocalSceneParamList* sceneParam = nullptr;

private:
    HRESULT StartAtRestoreLabel();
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
    CTaskInfo* systemTrayTask = nullptr;
};
HRESULT GetAdvPartScriptContext(CTaskInfo* machineTask, SAdvPartScriptContext* out);

// The adventure task in the slot under parent, with its work attached and added to the tree.
HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, DWORD priority);
