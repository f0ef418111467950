// The adventure task: the only child of the ADV part task; it runs the scenario and reports the
// adventure's end to its parent as a child result {adventure task, code, value}.
#pragma once

#include "common/advobject/ImageBuffer.h"
#include "common/savecontrol/savedatawindow/SaveDataWindow.h"
#include "common/scenariocontrol/ScenarioThread.h"
#include "common/tasksystem/TaskUtility.h"
#include "game/AdvPart/AdvSaveData.h"
#include "game/battlepart/BattleParam.h"
#include "game/gamemenu/GameMenu.h"
#include "lib/dx/PadVibration.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "common/windowcontrol/AdvWindowWork.h"

class CLocalSceneParamList;
class CTaskInfo;
class CTWork_Scenario;
struct SWaitIconSkin;
struct TaskChildResult;
namespace GsUIF {
class CItem;
}

// The wait-icon kind beyond the skin's seven icons: none.
constexpr DWORD WaitIconHidden = 8;
// The wait-icon modes the text commands choose (0 and 2 show no icon of their own).
constexpr DWORD ADV_WAIT_ICON_MODES = 5;

// The system functions the tray offers.
enum : DWORD {
    TrayFunctionSave = 0x1,
    TrayFunctionLoad = 0x2,
    TrayFunctionQuickSave = 0x4,
    TrayFunctionQuickLoad = 0x8,
    TrayFunctionAll = 0xF,
};

// The flags of windowsHidden.
enum : DWORD {
    HiddenWindows = 0,
    HiddenMessageWindow = 1,
    HiddenTray = 2,
    HiddenWaitIcon = 3,
    HiddenChoiceWindow = 4,
    HiddenFlagCount = 5,
};

// The wait icon's kind for the modes in force.
DWORD ChooseWaitIconKind(bool autoMode, bool skipMode, bool fastHeld, DWORD waitIconMode,
                         bool clickWait, bool dungeonActive);

namespace AdvPart {

// Image pages of the scene objects while the story shows.
constexpr DWORD kScenePages = 5;

class CTWork_Adventure : public ITaskWork {
public:
    CTWork_Adventure() = default;
    ~CTWork_Adventure() override;
    CTWork_Adventure(const CTWork_Adventure&) = delete;
    CTWork_Adventure& operator=(const CTWork_Adventure&) = delete;

    // Binds the work to its task, creates the script machine and starts the scenario as the
    // save record's start kind says.
    HRESULT Start(CTaskInfo* task, GsUIF::CItem* parentItem, WORD itemId);
    // Sends the ADV part the end result and goes idle.
    HRESULT SendEndResult(DWORD code, DWORD value);
    void KillSubTasks();
    HRESULT PrepareSave();
    // Answers a child's result; false when the child is none of the adventure's.
    bool OnChildResult(TaskChildResult* payload, INT32* answer);
    // Ends every effect and clears the scene objects and their snapshot.
    void StopEffects();
    // StopEffects for a sub-screen that covers the scene (the field map, heroine select): the
    // scene stays in the save's object snapshot, where a save made meanwhile finds it and from
    // where BindImageBuffer shows it again when the sub-screen hands back. The scene kept is the
    // live one, or with fromSnapshot the one the snapshot holds already.
    HRESULT StopEffectsKeepingScene(bool fromSnapshot);
    // Starts again each endless effect the save record holds as running (a resumed game); one
    // that cannot start is logged and left out.
    void RestartSavedEffects();
    // Forgets the sub-parts, effects and sounds a save would resume; with keepSounds the save's
    // sound record stays for the opening to play again.
    void ResetResumeState(bool keepSounds = false);
    // Back to the running state after a system function or a sub-part.
    void ResumeScenario();
    HRESULT CreateSceneWindows(DWORD pages);
    void ReleaseSceneWindows();
    // A new image buffer of the pages for the scene; with showScene the scene of the save's
    // object snapshot comes back on it.
    HRESULT BindImageBuffer(DWORD pages, bool showScene = true);
    HRESULT SetPadVibration(DWORD pattern, DWORD motor, DWORD duration, DWORD strength);
    HRESULT SetTextDisplayMode(DWORD mode);
    DWORD GetTextDisplayMode() const { return saveData.textDisplayMode; }
    void RequestTrayShown() { trayShown = true; }
    void HideTray();
    // Creates the tray when it does not run, and shows it.
    HRESULT ShowSystemTray();

    // Called every frame by a waiting command: polls the tray and the keys and starts a system
    // function (save, load, backlog, settings, menus) when one was asked for. True means the
    // adventure took the frame: the caller returns *result; the function resumes the thread
    // later through fnMenuAfter.
    bool CheckMenuRequest(HRESULT* result, CScenarioThread* thread, DWORD flag,
                          ScriptCommandHandler fnMenuAfter, ScriptCommandHandler fnMenuAfter2);
    // Opens the game menu with the two words; the thread goes on with handler afterwards.
    void RequestSuspend(DWORD menuFlags, DWORD menuValue, ScriptCommandHandler handler);
    // Fades out and goes back to the title.
    void RequestEnd();
    void RequestEndFromSubPart();
    // Ends the adventure so that the ADV part loads the slot (0: a new game).
    HRESULT RequestLoadSlot(DWORD slot);

    static INT32 OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param);
    // The states of the adventure task.
    static CTaskResult Opening(CTaskInfo* task);
    static CTaskResult RestoreSounds(CTaskInfo* task);
    static CTaskResult CreateWindows(CTaskInfo* task);
    static CTaskResult RestoreScene(CTaskInfo* task);
    static CTaskResult FinishRestore(CTaskInfo* task);
    static CTaskResult EndOpening(CTaskInfo* task);
    static CTaskResult Running(CTaskInfo* task);
    static CTaskResult RestartFromRestorePoint(CTaskInfo* task);
    // The system functions' states and the ends.
    static CTaskResult OpenSaveScreen(CTaskInfo* task);
    static CTaskResult OpenLoadScreen(CTaskInfo* task);
    static CTaskResult CaptureForSaveScreen(CTaskInfo* task);
    static CTaskResult ShowSaveScreen(CTaskInfo* task);
    static CTaskResult AfterSaveScreen(CTaskInfo* task);
    static CTaskResult CheckSaveScreenResult(CTaskInfo* task);
    static CTaskResult ApplySaveScreenResult(CTaskInfo* task);
    static CTaskResult QuickSaveCapture(CTaskInfo* task);
    static CTaskResult QuickSave(CTaskInfo* task);
    static CTaskResult QuickLoadQuery(CTaskInfo* task);
    static CTaskResult QuickLoadDecision(CTaskInfo* task);
    static CTaskResult OpenBacklogPrepare(CTaskInfo* task);
    static CTaskResult OpenBacklog(CTaskInfo* task);
    static CTaskResult AfterBacklog(CTaskInfo* task);
    static CTaskResult OpenSettingsPrepare(CTaskInfo* task);
    static CTaskResult OpenSettings(CTaskInfo* task);
    static CTaskResult AfterSettings(CTaskInfo* task);
    static CTaskResult HideWindowsStart(CTaskInfo* task);
    static CTaskResult WindowsHidden(CTaskInfo* task);
    static CTaskResult OpenGameMenuPrepare(CTaskInfo* task);
    static CTaskResult OpenGameMenu(CTaskInfo* task);
    static CTaskResult AfterGameMenu(CTaskInfo* task);
    // Back to the running scenario after quick save, quick load, backlog or hidden windows.
    static CTaskResult ResumeAfterFunction(CTaskInfo* task);
    static CTaskResult EndAdventure(CTaskInfo* task);
    static CTaskResult EndFadeOut(CTaskInfo* task);
    static CTaskResult ReportEnd(CTaskInfo* task);
    static CTaskResult EndForLoad(CTaskInfo* task);

    // The scene's windows, tray and wait icon.
    HRESULT CreateMessageWindow();
    HRESULT CreateWaitIcon();
    HRESULT CreateSystemTray();
    HRESULT UpdateWaitIcon(bool autoMode, bool skipMode, bool fastHeld);
    HRESULT ShowWaitIcon(INT32 window, DWORD kind, bool show);
    HRESULT SetWaitIconPlacement(POINT* out, CTaskInfo* window, const SWaitIconSkin* icon) const;
    HRESULT SetWaitIconMode(DWORD mode);
    void SetTextWaitState(bool waiting) { clickWaitActive = waiting; }
    INT32 GetCurrentWindow() const { return currentWindow; }
    CTaskInfo* GetMessageWindow(INT32 index) const;
    HRESULT SetCurrentWindow(INT32 index);
    CTaskInfo* GetCurrentWindowTask() const { return GetMessageWindow(currentWindow); }
    // Window 0: shown or hidden (nothing without a window), its fade, its text and style.
    HRESULT ShowMessageWindow(bool animate);
    HRESULT HideMessageWindow(bool animate);
    bool IsWindowMotionPlaying() const;
    void FinishWindowMotion();
    void ClearWindowText(INT32 index);
    // The plain style while skipping only when the settings ask for simple text.
    void SetPlainTextStyle(bool on);
    HRESULT HideWindows(bool restore);
    HRESULT RedisplayWindowText();
    void RelayoutWindowText();
    // The hand-overs to the other parts. The dungeon and the field map take the screen until
    // they hand it back; the script then goes on at the recorded continuation.
    HRESULT RequestDungeon(const WCHAR* scenario, const WCHAR* label);
    // 1 (after "error") when no dungeon was requested.
    HRESULT RequestDungeonReturn();
    HRESULT RequestDungeonReenter();
    HRESULT RequestFieldMap();
    // 0x8000000A without a running field map.
    HRESULT SetFieldMapContinuation(const WCHAR* scenario, const WCHAR* label);
    // 1 when no enemy group has the name.
    HRESULT RequestBattle(const WCHAR* party, const WCHAR* background, INT32 type, bool flag,
                          INT32 companion, BYTE extraByte, DWORD extraWord);
    HRESULT StartTheater();
    HRESULT StopTheater();
    // A tutorial as an adventure of its own; its end puts the parent back.
    HRESULT StartChildAdventure(const WCHAR* scenario, const WCHAR* label);
    HRESULT EndChildAdventure();
    HRESULT RequestRestartFromSlot125();
    HRESULT RollBackToRestorePoint();
    // The requests of the sub-parts (child results); the answer goes back to the sender.
    INT32 OnDungeonRequest(const TaskChildResult* payload);
    INT32 OnFieldMapRequest(const TaskChildResult* payload);
    INT32 OnSelectScreenRequest(const TaskChildResult* payload);

    static CTaskResult EnterDungeon(CTaskInfo* task);
    static CTaskResult DungeonStartDelay1(CTaskInfo* task);
    static CTaskResult DungeonStartDelay2(CTaskInfo* task);
    static CTaskResult WaitDungeon(CTaskInfo* task);
    static CTaskResult ResumeDungeon(CTaskInfo* task);
    static CTaskResult ResumeDungeonWait(CTaskInfo* task);
    static CTaskResult EnterFieldMap(CTaskInfo* task);
    static CTaskResult FieldMapStarting(CTaskInfo* task);
    static CTaskResult FieldMapShown(CTaskInfo* task);
    static CTaskResult WaitFieldMap(CTaskInfo* task);
    static CTaskResult ResumeFieldMap(CTaskInfo* task);
    static CTaskResult ResumeFieldMapWait(CTaskInfo* task);
    static CTaskResult PrepareBattle(CTaskInfo* task);
    static CTaskResult StartBattleTask(CTaskInfo* task);
    static CTaskResult AfterBattle(CTaskInfo* task);
    static CTaskResult EnterChildAdventure(CTaskInfo* task);
    static CTaskResult StopScenarioForChild(CTaskInfo* task);
    static CTaskResult LeaveChildAdventure(CTaskInfo* task);
    static CTaskResult StopScenarioForParent(CTaskInfo* task);
    static CTaskResult ReportRestart(CTaskInfo* task);
    static CTaskResult RestartFromSlot125(CTaskInfo* task);
    static CTaskResult RollBackTo124(CTaskInfo* task);

    // The scene's 3D object and its sub-animation, recorded in the save record.
    HRESULT StartWedObject(DWORD value, const WCHAR* name);
    void StopWedObject();
    HRESULT StartWedSubAnimation(const WCHAR* name, bool looping);
    void ClearWedSubAnimation();
    // The object of a restored scene, shown as the record says.
    HRESULT RestartWedObject();

    HRESULT ReleaseSceneTextures(bool hold);
    HRESULT RestoreSceneTextures(bool force);
    DWORD GetTrayButtonMask() const;
    bool CanOpenGameMenu() const;
    HRESULT SetTrayButtonEnabled(DWORD button, bool on);
    HRESULT PollTray(DWORD* button, bool flag);
    HRESULT PollTrayPressed(bool* pressed);
    HRESULT SetTrayClientFunctions(DWORD flags);
    DWORD GetTextCounter() const;
    DWORD GetAutoWaitTime() const;
    HRESULT UpdateTrayAutoWait();
    INT32 OnTrayResult(TaskChildResult* payload);

    CTaskInfo* adventureTask = nullptr;
    CTaskInfo* scenarioTask = nullptr;
    CTaskInfo* systemTrayTask = nullptr;
    AdvObject::CImageBuffer imageBuffer;
    GsUIF::CItem* inputItem = nullptr;
    CTaskInfo* messageWindowTask[1] = {};
    INT32 currentWindow = -1;
    CTaskInfo* waitIconTask = nullptr;
    INT32 waitIconWindow = -1;
    DWORD waitIconKind = WaitIconHidden;
    DWORD waitIconMode = 0;
    bool releaseHeld = false;
    bool clickWaitActive = false;
    bool windowsHidden[HiddenFlagCount] = {};
    CTaskInfo* choiceWindowTask = nullptr;
    CTaskInfo* theaterTask = nullptr;
    // The message window's text settings, taken from the scenario's main record.
    SSceneTextSettings textSettings;
    CTaskInfo* coverFadeTask = nullptr;
    ScriptCommandHandler resumeHandler = nullptr;
    DWORD queryResult = 0;
    SaveDataWindowRequest saveWindowRequest;
    CPadVibration padVibration[2];
    GameMenuResult gameMenuRequest;
    DWORD gameMenuArg1 = 0;
    DWORD gameMenuArg2 = 0;
    CTaskInfo* vibrateTask = nullptr;
    CTaskInfo* flashTask = nullptr;
    CTaskInfo* surpriseTask = nullptr;
    CTaskInfo* shakeTask = nullptr;
    CTaskInfo* focusLineTask = nullptr;
    CTaskInfo* smoothTask = nullptr;
    CTaskInfo* transitionTask = nullptr;
    CTaskInfo* fadeTask = nullptr;
    CTaskInfo* vxoAnimationTask = nullptr;
    CTaskInfo* wedObjectTask = nullptr;
    CTaskInfo* battleTask = nullptr;
    CTaskInfo* selectScreenTask = nullptr;
    CTaskInfo* trainingTask = nullptr;
    // The last system function was asked for by a tray button: the mouse-mode byte of the
    // screens and dialogs it opens.
    BYTE openedByMouse = 0;
    CTaskInfo* dungeonTask = nullptr;
    CTaskInfo* fieldMapTask = nullptr;
    bool handOverPending = false;
    bool trayShown = false;
    bool texturesReleased = false;
    bool scriptHalted = false;
    bool autoAdvanceBlocked = false;
    bool dungeonReentry = false;
    // Heroine select covers the scene, which waits in the save's object snapshot.
    bool sceneKept = false;
    BYTE advMode = 0;
    CAdvSaveData saveData;
    BattleParam battleParam;
    CLocalSceneParamList* sceneParam = nullptr;
    WCHAR gameMenuTexts[GAMEMENU_TEXT_COUNT][GAMEMENU_TEXT_CHARS] = {};
    // The quick save's screen capture succeeded (else its thumbnail is cleared).
    bool thumbnailCaptured = false;

private:
    HRESULT StartAtRestoreLabel();
    // Pauses the scenario and enters the function's first state; the thread goes on with
    // handler when the function is over.
    void EnterFunction(TaskProc first, ScriptCommandHandler handler);
    // The black fade before an end (at once without interface animation or under fast forward).
    HRESULT StartEndFade();
    void EnableChoice(bool enable);
};

// The adventure work of its task; a failed cast records the exit error.
CTWork_Adventure* FetchAdventureWork(CTaskInfo* task);
void SetTaskPaused(CTaskInfo* task, bool paused);

} // namespace AdvPart

// What a command handler reaches from the script machine's task: the machine's work, the
// adventure work (the machine's user object) and the dungeon's task.
struct SAdvScriptAccess {
    CTWork_Scenario* machine = nullptr;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    CTaskInfo* dungeonTask = nullptr;
};
HRESULT GetAdventureWork(CTaskInfo* machineTask, SAdvScriptAccess* out);
// The adventure work alone; a failure is logged.
HRESULT GetScriptAdventure(CTaskInfo* machineTask, AdvPart::CTWork_Adventure** out);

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
HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, DWORD priority,
                            GsUIF::CItem* parentItem, WORD itemId);
