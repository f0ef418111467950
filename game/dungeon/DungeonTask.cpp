/*
 * Starts, runs down and releases the dungeon task, and builds its work. StartDungeon creates the
 * task, lets CTWork_Dungeon::Setup load the tables, floor, scene and interface, and only then adds
 * the task to its parent. Setup either begins a dungeon on the top floor of the current place or
 * takes up the one held in the live save data, and LoadFloor later swaps the floor under the same
 * work. Suspend and Resume form a pair around the scene's textures and the stored move proc, while
 * Leave passes through two phases before the result reaches the rest of the game.
 */
#include "game/dungeon/DungeonTask.h"

#include "common/ErrorReport.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/Utility.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/dungeon/DungeonVariables.h"
#include "game/dungeon/DungeonWork.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

namespace {

CTaskWorkAlloc<CTWork_Dungeon> s_DungeonWorkAlloc;

constexpr DWORD kDungeonBgmMain = 16;
constexpr DWORD kDungeonBgmNear = 6;
constexpr float kMazeFogStart = 1000.0f;
constexpr float kMazeFogEnd = 1600.0f;

// A table failure is logged at its line and returned.
template <class Table> HRESULT LoadTable(Table* table, const WCHAR* name, const SSrcLocation* at) {
    const HRESULT hr = table->Load(name);
    return FAILED(hr) ? LogPrintfHr(hr, at, LogLevelError, u"%s", name) : S_OK;
}

// A cleared inDungeon makes the next Setup treat the dungeon as fresh. Leave, the exit phase and
// the release all call this, and repeating it does no harm. The null check covers a work that has
// no live data attached.
void ClearLiveFlags(CTWork_Dungeon* work) {
    if (work->m_pLive != nullptr) {
        work->m_pLive->state.inDungeon = 0;
        work->m_pLive->state.scriptRunning = 0;
    }
}

} // namespace

// Copies the current party into g_DungeonParty, which StartDungeon then hands to Setup; it has to
// run before that call.
void RecordDungeonParty() {
    for (DWORD i = 0; i < kDungeonPartySlots; ++i) {
        // A slot without a member must not keep a member who left.
        g_DungeonParty[i] = g_StdPartyInfo.GetMember(i);
    }
}

// ---- start ----

HRESULT StartDungeon(CTaskInfo* parent, CTaskInfo* scenarioTask, CTaskInfo** slot,
                     DWORD menuParentItem, WORD startItemId) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    // A null task skips the attach, so the single check below covers both a failed task and a
    // failed work.
    auto* work = task != nullptr
                     ? static_cast<CTWork_Dungeon*>(AttachTaskWork(
                           task, DungeonWorkRelease, &s_DungeonWorkAlloc, &typeid(CTWork_Dungeon)))
                     : nullptr;
    if (work == nullptr) {
        DeleteTask(task, __FILE__, __LINE__);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    RecordDungeonParty();
    HRESULT hr = work->Setup(scenarioTask, task, menuParentItem, startItemId, g_DungeonParty);
    if (FAILED(hr)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // The procs are set only after Setup has succeeded, so DungeonTaskProc does not run on a
    // half-built work.
    task->SetMoveProc(DungeonTaskProc, nullptr);
    task->SetDrawProc(IdleTaskProc, nullptr);
    task->SetFlags(TASKFLAG_MOVE | TASKFLAG_DRAW | TASKFLAG_STOP_ON_QUERY);
    task->MvPrio() = kDungeonMovePriority;
    task->DrPrio() = kDungeonDrawPriority;
    task->SendMessage(TASKMSG_DRAW_STATE, 1);
    task->SendMessageToChildren(TASKMSG_PARENT_STATE, 1);
    // The task is linked to its parent only by AddTask below, so the parent is messaged directly
    // here, not through SendMessageToParent.
    if (parent != nullptr) {
        parent->SendMessage(TASKMSG_CHILD_DRAW_STATE, reinterpret_cast<TaskMsgParam>(task));
    }
    AddTask(parent, task, 0);
    return hr;
}

// Builds the whole work in one pass. The order matters: the floor table gives the floor record,
// the record names the map, the scene and the other tables, and the saved or fresh state is
// applied once these are loaded. Most failures end the set-up at once with the error code.
HRESULT CTWork_Dungeon::Setup(CTaskInfo* scenarioTask, CTaskInfo* ownTask, DWORD menuParentItem,
                              WORD startItemId, CCharData* const* party) {
    m_pScenarioTask = scenarioTask;
    m_pOwnTask = ownTask;
    m_MenuParentItem = menuParentItem;
    m_StartItemId = startItemId;
    CDungeonSaveData* live = &GetLivePrivateData()->dungeon;
    // Marks the textures as still loading; RestoreScene further down sees this and leaves the
    // binding for later.
    m_Loading = 1;
    m_pFadeTask = nullptr;
    m_X = 3;
    m_Y = 3;
    m_Direction = DungeonFacingNorth;
    m_RunFlag = 0;
    m_RunCount = 0;
    m_StepTimer = 0;
    m_BumpTimer = 0;

    HRESULT hr = LoadTable(&m_FloorData, u"FLOOR_DATA.bin", SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    // The flag is cleared whenever a dungeon ends, so one still set means the live data stands
    // inside a dungeon, whose floor, position and counters are taken over below.
    const bool fresh = live->state.inDungeon == 0;
    INT32 floor = live->state.floor;
    if (fresh) {
        const INT32 place = GetDungeonVariable(u"nDungeonPlace");
        hr = m_FloorData.GetShouTopFloor(DWORD(place), &floor);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        live->state.floor = floor;
    }
    // A place without a floor (or a damaged save) names no floor record: a data error.
    m_pFloorDataRecord = floor >= 0 ? m_FloorData.GetRecord(DWORD(floor)) : nullptr;
    // The order of the tests keeps a negative floor away from both lookups: -1 leaves the record
    // null, and GetFloorRecord is then not called.
    if (m_pFloorDataRecord == nullptr || live->GetFloorRecord(floor) == nullptr) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTWork_Dungeon::Setup",
                      u"CTWork_Dungeon::Setup : フロアが範囲外です Floor = %d MAX = %u", floor,
                      m_FloorData.GetCount());
        return E_FAIL;
    }
    AttachState(live, floor);
    hr = LoadFloorMap(m_pFloorDataRecord->mapName);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // LoadFloor reads this variable back when it is called with -1.
    SetDungeonVariable(u"nDungeonFloor", floor);
    m_Sound.LoadAll();
    // The saved position replaces the defaults set at the top, and is put in place only after the
    // map has been loaded.
    if (!fresh) {
        m_X = live->state.x;
        m_Y = live->state.y;
        m_Direction = live->state.direction;
    }

    // These work on the floor just attached and loaded, so they follow LoadFloorMap; LoadFloor
    // keeps the same order.
    ReapplyBrokenMapObjects();
    ReplaySeenMap();
    ComputeExplored();
    hr = LoadEncounterTables(m_pFloorDataRecord->enemyTable);
    if (FAILED(hr)) {
        return hr;
    }
    m_MazeView.ResetCamera();
    m_MazeScenes.LoadAll(&m_MazeView, m_pFloorDataRecord->mazeScene);
    m_Fog.Reset();
    m_Fog.start = kMazeFogStart;
    m_Fog.end = kMazeFogEnd;
    // Black fog: the first colour bytes are zero and the fourth is set to 255.
    std::fill(std::begin(m_Fog.colour), std::end(m_Fog.colour), BYTE(0));
    m_Fog.colour[3] = 255;

    hr = m_LocalObjects.Allocate(CDungeonLocalObject::kDungeonSprites,
                                 CDungeonLocalObject::kDungeonTextures);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = SetupInterface(party);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    for (CDungeonStarCounter& counter : m_Stars) {
        counter.Init(CGameCommonStatusSaveData::kStarMax);
    }
    m_SkillPanel.SetupFromCockpit(m_MoveInterface.GetControl());
    // Loaded with the cockpit; without it the talks run undrawn.
    if (FAILED(m_TalkPicture.Load(kDungeonArchive, u"DungeonTalk.kav", 0, u"DungeonTalk", this))) {
        LogPrintf(SRCLOC, LogLevelWarning, u"DungeonTalk.kav : no balloon picture");
    }
    hr = CreateBanner();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }

    // The result is held in hr while the staged scene is prepared, and is first tested after that
    // block.
    hr = LoadTable(&m_StagedScenes, u"DUNGEON_ENSYUTU_FILENAME.bin", SRCLOC);
    // Creates m_pVxo, which SetupStagedSceneCamera needs three lines further on. As m_Loading is
    // still 1, no textures are bound here.
    RestoreScene();
    m_Staged = SStagedScene{};
    GetVxoSharedCamera().Reset(0);
    SetupStagedSceneCamera(m_pVxo, 1);
    // Each load runs only if those before it succeeded, so hr keeps the first failure and the
    // check after the chain reports it once.
    if (SUCCEEDED(hr)) {
        hr = LoadTable(&m_NextBattle, u"NEXT_BATTLE.bin", SRCLOC);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadTable(&m_GatherRevival, u"SAISHU_HUKKATU.bin", SRCLOC);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadTable(&m_TableChange, u"TABLE_CHANGE.bin", SRCLOC);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadTable(&m_TableChoice, u"TABLE_CHOICE.bin", SRCLOC);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadTable(&m_ModeChoice, u"MODE_CHOICE.bin", SRCLOC);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadTable(&m_GatherList, m_pFloorDataRecord->gatheringList, SRCLOC);
    }
    if (SUCCEEDED(hr)) {
        hr = m_TalkTable.Load(kDungeonArchive, m_pFloorDataRecord->talkTable);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    RefreshStars();

    // Only a fresh dungeon resets the counters and gathering slots. One taken up again keeps the
    // values in the live data, so a used gathering point stays used.
    if (fresh) {
        m_StarMode = 0;
        live->state.starMode = 0;
        live->state.encounterTable = 0;
        // The first encounter count comes from NEXT_BATTLE.bin, so this has to follow that table's
        // load.
        live->state.nextEncounterCount = m_NextBattle.Choice(0);
        live->state.stepCounter = 0;
        live->state.tableChangeCounter = 0;
        m_GatherPoint = 0;
        m_GatherBonus = 0;
        for (DWORD n = 0; n < kDungeonGatherSlots; ++n) {
            // Slot 0 and slots past the list's rows have no row: kind 0.
            WORD kind = 0;
            SDungeonGatherSlot& slot = m_pFloor->gatherSlots[n];
            slot.kind = m_GatherList.GetKind(INT32(n), &kind) == 0 ? kind : 0;
            slot.revivalCounter = 0;
            slot.exhausted = 0;
        }
    } else {
        m_EncounterZone = 1;
        m_GatherPoint = 0;
        m_GatherBonus = 0;
        SetStarMode(live->state.starMode);
        // The step timer is set to a full step with the mover idle, and one turn update runs at
        // once; its done result is not used.
        m_StepTimer = kDungeonStepMs;
        m_MoveState = DungeonMoveIdle;
        bool done = false;
        UpdateTurn(&done);
    }
    PlayDungeonBgm();
    PlaceMover();
    m_StarMenuResult = -1;
    RefreshViews();
    // Before the first real battle the cockpit shows no stars and offers no star menu.
    if (GetDungeonVariable(u"nDungeonFirstRealBattle") == 0) {
        m_MoveInterface.SetBattleDisplay(false);
    }
    LogPrintf(SRCLOC, LogLevelInfo, u"dungeon Init End.");
    return S_OK;
}

// Starts both tracks together. The two play calls differ only in the track and the last argument,
// 256 for the main track and 0 for the near one.
void CTWork_Dungeon::PlayDungeonBgm() {
    m_Bgm[0] = kDungeonBgmMain;
    m_Bgm[1] = kDungeonBgmNear;
    StopBgmExcept(INT32(kDungeonBgmMain), 0);
    ControlBgm(SOUND_OP_PLAY, INT32(kDungeonBgmMain), true, 0, 256);
    ControlBgm(SOUND_OP_PLAY, INT32(kDungeonBgmNear), true, 0, 0);
}

// Moves the existing work to another floor, with -1 standing for the floor in nDungeonFloor: after
// a Setup on floor 4 and no change to the variable, LoadFloor(-1) loads floor 4 again. The floor
// is checked before anything changes, so one out of range leaves the current floor as it was. The
// cockpit, sounds and staged scenes are not reloaded.
HRESULT CTWork_Dungeon::LoadFloor(INT32 floor) {
    if (floor == -1) {
        floor = GetDungeonVariable(u"nDungeonFloor");
    }
    const SFloorDataTable* record = floor >= 0 ? m_FloorData.GetRecord(DWORD(floor)) : nullptr;
    if (record == nullptr || m_pLive == nullptr || m_pLive->GetFloorRecord(floor) == nullptr) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTWork_Dungeon::LoadFloor",
                      u"CTWork_Dungeon::LoadFloor : フロアが範囲外です Floor = %d MAX = %u", floor,
                      m_FloorData.GetCount());
        return E_FAIL;
    }
    AttachState(m_pLive, floor);
    // Compared before m_pFloorDataRecord is replaced, and by content, since two records can hold
    // equal names at different addresses. Floors that share a scene keep their walls and do not go
    // back into loading.
    const bool otherScene = m_pFloorDataRecord == nullptr ||
                            std::u16string_view(m_pFloorDataRecord->mazeScene) != record->mazeScene;
    m_pFloorDataRecord = record;
    m_pLive->state.floor = floor;
    m_MazeView.ResetCamera();
    if (otherScene) {
        m_MazeScenes.LoadWalls(&m_MazeView, record->mazeScene);
        m_Loading = 1;
    }
    HRESULT hr = LoadFloorMap(record->mapName);
    if (SUCCEEDED(hr)) {
        hr = LoadEncounterTables(record->enemyTable);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadTable(&m_GatherList, record->gatheringList, SRCLOC);
    }
    if (SUCCEEDED(hr)) {
        hr = m_TalkTable.Load(kDungeonArchive, record->talkTable);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    ReapplyBrokenMapObjects();
    ReplaySeenMap();
    ComputeExplored();
    // Uses m_X and m_Y as they stand after the map load.
    MarkSeenAround(m_X, m_Y);
    return S_OK;
}

// ---- leaving, suspend and resume ----

HRESULT CTWork_Dungeon::Leave() {
    // Hides the task at once but keeps TASKFLAG_MOVE, because the exit phases still have to run.
    // The next move call only switches to DungeonPhase_Exit, and the one after it sends the
    // result.
    ClearLiveFlags(this);
    m_pOwnTask->SetFlags(m_pOwnTask->GetFlags() & ~TASKFLAG_DRAW);
    m_pOwnTask->SendMessage(TASKMSG_DRAW_STATE, 0);
    m_pOwnTask->SendMessageToParent(TASKMSG_CHILD_DRAW_STATE,
                                    reinterpret_cast<TaskMsgParam>(m_pOwnTask));
    m_pOwnTask->SetMoveProc(DungeonPhase_ExitDelay, nullptr);
    return S_OK;
}

// Gives up the scene first; if that fails, the task goes on drawing and moving as before.
HRESULT CTWork_Dungeon::Suspend() {
    HRESULT hr = ReleaseScene();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_pOwnTask->SetFlags(m_pOwnTask->GetFlags() & ~TASKFLAG_DRAW);
    m_pOwnTask->SendMessage(TASKMSG_DRAW_STATE, 0);
    m_pOwnTask->SendMessageToParent(TASKMSG_CHILD_DRAW_STATE,
                                    reinterpret_cast<TaskMsgParam>(m_pOwnTask));
    // Read before IdleTaskProc takes its place, or Resume would bring back the idle proc.
    m_RememberedProc = m_pOwnTask->GetMoveProc();
    m_pOwnTask->SetMoveProc(IdleTaskProc, nullptr);
    return S_OK;
}

// Needs an earlier Suspend, which stores the proc. The scene is restored before the draw flag is
// set again, so no frame is drawn with the textures given up.
HRESULT CTWork_Dungeon::Resume() {
    if (m_RememberedProc == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"no proc to resume");
    }
    HRESULT hr = RestoreScene();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_pOwnTask->SetFlags(m_pOwnTask->GetFlags() | TASKFLAG_MOVE | TASKFLAG_DRAW);
    m_pOwnTask->SendMessage(TASKMSG_DRAW_STATE, 1);
    m_pOwnTask->SendMessageToChildren(TASKMSG_PARENT_STATE, 1);
    m_pOwnTask->SendMessageToParent(TASKMSG_CHILD_DRAW_STATE,
                                    reinterpret_cast<TaskMsgParam>(m_pOwnTask));
    m_pOwnTask->SetMoveProc(m_RememberedProc, nullptr);
    return S_OK;
}

// The sprite pool keeps the map chips' textures; the cockpit's are given up for now.
HRESULT CTWork_Dungeon::ReleaseScene() {
    m_MazeScenes.ReleaseTextures();
    const HRESULT hr = m_MoveInterface.TempRelease();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The pointer is nulled because RestoreScene creates a new object only when it finds null. A
    // second release in a row deletes null, which does nothing.
    delete m_pVxo;
    m_pVxo = nullptr;
    return S_OK;
}

HRESULT CTWork_Dungeon::RestoreScene() {
    // While the set-up's textures still load, the frame binds them when they are done.
    if (m_Loading == 0) {
        const HRESULT hr = m_MazeScenes.BindTextures();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    const HRESULT hr = m_MoveInterface.TempRestore();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (m_pVxo == nullptr) {
        // The nothrow form turns a failed allocation into null, and so into an HRESULT instead of
        // an exception.
        m_pVxo = new (std::nothrow) CTestVXOPlay;
        if (m_pVxo == nullptr) {
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// ---- script side ----

INT32 EndDungeon(CTaskInfo* dungeon) {
    if (CTWork_Dungeon* work = DungeonWorkOf(dungeon); work != nullptr) {
        work->Leave();
    }
    return 0;
}

INT32 SuspendDungeon(CTaskInfo* dungeon) {
    if (CTWork_Dungeon* work = DungeonWorkOf(dungeon); work != nullptr) {
        work->Suspend();
    }
    return 0;
}

INT32 ResumeDungeon(CTaskInfo* dungeon) {
    if (CTWork_Dungeon* work = DungeonWorkOf(dungeon); work != nullptr) {
        work->Resume();
    }
    return 0;
}

// Frees only the scene. Unlike SuspendDungeon it leaves the move proc and the draw flag alone, so
// the dungeon task keeps running.
INT32 ReleaseDungeonScene(CTaskInfo* dungeon) {
    if (CTWork_Dungeon* work = DungeonWorkOf(dungeon); work != nullptr) {
        work->ReleaseScene();
    }
    return 0;
}

INT32 RestoreDungeonScene(CTaskInfo* dungeon) {
    if (CTWork_Dungeon* work = DungeonWorkOf(dungeon); work != nullptr) {
        work->RestoreScene();
    }
    return 0;
}

// ---- phases ----

CTaskResult DungeonPhase_ExitDelay(CTaskInfo* task) {
    task->SetMoveProc(DungeonPhase_Exit, nullptr);
    return CTaskResult::Continue;
}

// Sends the menu result on and puts the task to rest. The task is not deleted here; its work stays
// until DungeonWorkRelease.
CTaskResult DungeonPhase_Exit(CTaskInfo* task) {
    CTWork_Dungeon* work = DungeonWorkOf(task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    ClearLiveFlags(work);
    HRESULT hr = S_OK;
    SendDungeonChildResult(task, DungeonResultEnd, DWORD(work->m_MenuResult.value), &hr);
    // A failed report is recorded as the exit error, but the task is still shut down below.
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
    }
    // Drops every flag, TASKFLAG_MOVE included, so the idle proc set below is just a resting
    // value.
    task->SetFlags(0);
    task->SendMessage(TASKMSG_MOVE_STATE, 0);
    task->SendMessageToChildren(TASKMSG_PARENT_STATE, 0);
    task->SendMessageToParent(TASKMSG_CHILD_MOVE_STATE, reinterpret_cast<TaskMsgParam>(task));
    task->SetMoveProc(IdleTaskProc, nullptr);
    return CTaskResult::Continue;
}

// Frees what the work holds, then the work itself. A task without a work skips the first part but
// is still deleted and stopped in the same way.
CTaskResult DungeonWorkRelease(CTaskInfo* task) {
    CTWork_Dungeon* work = DungeonWorkOf(task);
    if (work != nullptr) {
        ClearLiveFlags(work);
        work->ReleaseScene();
        // The fades and overlays are children that may outlive the work: they must not write
        // into it.
        for (CTaskInfo** slot : {&work->m_pFadeTask, &work->m_pMaskFadeTask, &work->m_pCutinTask,
                                 &work->m_pCreateKitTask, &work->m_pTalkTask, &work->m_pBattleTask,
                                 &work->m_pStarAwardTask}) {
            if (*slot != nullptr) {
                (*slot)->SetOwnerSlot(nullptr, 0);
                *slot = nullptr;
            }
        }
        // ReleaseScene gave up only the maze scenes' textures; the sprite pool, the sounds and the
        // rest of the scenes go here.
        work->m_LocalObjects.Release();
        work->m_Sound.Release();
        work->m_MazeScenes.Release();
    }
    // Has to come after all uses of work, which is not touched from here on.
    const CTaskResult result = DeleteTaskWorkProc(task);
    StopTask(task);
    return result;
}
