// The dungeon task's work: the floor grid with its layers and tables, the party's cell and
// facing, the live dungeon state and the local sprite pool.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/battlepart/BattleParam.h"
#include "game/datachar/dungeondata/CDTalkTable.h"
#include "game/dungeon/DungeonLocalObject.h"
#include "game/dungeon/DungeonMove.h"
#include "game/dungeon/DungeonSaveData.h"
#include "game/dungeon/DungeonSaisyu.h"
#include "game/dungeon/DungeonSkillPanel.h"
#include "game/dungeon/DungeonSound.h"
#include "game/dungeon/DungeonStar.h"
#include "game/dungeon/DungeonTables.h"
#include "game/dungeon/KoteiMapData.h"
#include "game/dungeon/MapChip.h"
#include "game/dungeon/Maze.h"
#include "game/dungeon/MazeScene.h"
#include "game/dungeon/MazeView.h"
#include "game/dungeon/MoveInterface.h"
#include "game/gamemenu/GameMenu.h"
#include "game/gamemenu/status/SZSprite.h"

class CCharData;
class CTestVXOPlay;
struct SCockpitInput;

// A staged scene's presentation: the banner slides in, the stages play, the banner slides out.
enum : INT32 { StagedIdle = 0, StagedBannerIn = 1, StagedPlaying = 2, StagedBannerOut = 3 };
struct SStagedScene {
    INT32 id = -1;
    bool playing = false;
    INT32 calls = 0;
    INT32 stage = 0;
    bool first = false;
    bool stageEnded = false;
    bool over = false;
    bool texturesLoaded = false;
    INT32 state = StagedIdle;
    INT32 frame = 0;
    bool wait = false;
};

// Results of the wider game that the dungeon offers progress to (the explored share).
class IDungeonResults {
public:
    virtual bool IsUnlocked(DWORD id) = 0;
    virtual HRESULT Unlock(DWORD id) = 0;

protected:
    ~IDungeonResults() = default;
};
// Null (the default) offers nothing. Returns the one set before.
IDungeonResults* SetDungeonResults(IDungeonResults* results);

constexpr DWORD kExploredResult = 28;
constexpr DWORD kDungeonEntryResult = 22;
constexpr DWORD kGatherResult = 23;
constexpr DWORD kGatherKind1Result = 24;
constexpr DWORD kDungeonPartySlots = 5;

// The party members recorded at dungeon start and after the game menu.
extern CCharData* g_DungeonParty[kDungeonPartySlots];

class CTWork_Dungeon;
// The dungeon task's work, or null.
CTWork_Dungeon* DungeonWorkOf(CTaskInfo* task);
// The body run on the dungeon task's work; Error without a work.
template <class F> CTaskResult WithDungeonWork(CTaskInfo* task, F&& body) {
    CTWork_Dungeon* work = DungeonWorkOf(task);
    return work == nullptr ? CTaskResult::Error : body(work);
}

// The staged-scene player's view of camera kind 1, 2 or 3 (other kinds only reset the player).
void SetupStagedSceneCamera(CTestVXOPlay* player, INT32 kind);

// The yaw from which the next turn animation starts.
void SetMazeTurnBaseYaw(float degrees);

class CTWork_Dungeon : public ITaskWork {
public:
    CTWork_Dungeon() { m_MapChip.Reset(); }
    ~CTWork_Dungeon() override = default;
    CTWork_Dungeon(const CTWork_Dungeon&) = delete;
    CTWork_Dungeon& operator=(const CTWork_Dungeon&) = delete;

    // Floor map and grid.
    HRESULT LoadFloorMap(const WCHAR* name);
    HRESULT BuildFloorGrid();
    HRESULT BreakMapObject(INT32 n);
    HRESULT RestoreMapObject(INT32 n);
    HRESULT ReapplyBrokenMapObjects();

    // The party's surroundings.
    HRESULT MarkSeenAround(INT32 x, INT32 y);
    void ComputeExplored();
    void UpdateSideWalls(bool all);
    HRESULT UpdateTurn(bool* done);
    // Replays the floor's saved seen map into the grid.
    void ReplaySeenMap();

    // Local sprite pool.
    INT32 LocalGetNewObject() { return m_LocalObjects.GetNewObject(); }
    SDungeonLocalSprite* LocalGetObjectPointer(INT32 i) {
        return m_LocalObjects.GetObjectPointer(i);
    }
    INT32 LocalGetNewTexture() { return m_LocalObjects.GetNewTexture(); }
    CVGSKVTexture* LocalGetTexturePointer(INT32 i) { return m_LocalObjects.GetTexturePointer(i); }
    HRESULT Draw(INT32 i) { return m_LocalObjects.Draw(i); }
    SDungeonLocalSprite* SetDrawFlag(INT32 i, bool shown) {
        return m_LocalObjects.SetDrawFlag(i, shown);
    }

    // Points the work at a live state and its current floor.
    void AttachState(CDungeonSaveData* live, INT32 floor);

    // The task: set-up, floor change, leaving, suspend and resume (DungeonTask.cpp).
    HRESULT Setup(CTaskInfo* scenarioTask, CTaskInfo* ownTask, DWORD menuParentItem,
                  WORD startItemId, CCharData* const* party);
    // -1: the floor in "nDungeonFloor".
    HRESULT LoadFloor(INT32 floor);
    HRESULT Leave();
    HRESULT Suspend();
    HRESULT Resume();
    HRESULT ReleaseScene();
    HRESULT RestoreScene();

    // The frame (DungeonFrame.cpp): the per-frame step, movement with its cell events, the big
    // map and the progress results.
    HRESULT Step();
    void UpdateMovement(bool allowEvents);
    // Runs the cell's event; answers whether an event or an encounter started.
    bool CheckCell(INT32 x, INT32 y, bool* mayEncounter, bool checkOnly);
    HRESULT CountStep(bool* started, bool mayEncounter);
    HRESULT TurnTo(INT32 direction);
    HRESULT ChangeFloor(INT32 upDown);
    // The mask fade of warps and floor changes.
    HRESULT StartJumpFade(bool uncover);
    void OfferResult(DWORD id, DWORD count);
    void PlayDungeonSound(INT32 index) { m_Sound.Play(index); }
    // The result's progress counter plus one, saturating; answers the new count.
    DWORD RaiseResultCounter(DWORD id);
    HRESULT EnterBigMap();
    HRESULT LeaveBigMap();
    void ShowBigMap(bool on);
    // The party's cell and facing into the movement core, after a load or a floor change.
    void PlaceMover();
    // The map chips around the party (the maze centre while the big map shows) and its marker,
    // and the maze view rebuilt around the party.
    void RefreshViews();
    // Runs a label on the adventure part's scenario thread and waits in DungeonPhase_WaitScript.
    HRESULT RunScript(const WCHAR* file, const WCHAR* label);
    // While a label waits: a scripted turn, a forced step or a jump goes on.
    void UpdateScriptMotion();

    // Staged scenes and their banner (DungeonStaged.cpp).
    HRESULT CreateBanner();
    void SetBanner(INT32 a, INT32 b);
    void StartStagedScene(INT32 id, bool wait);
    // Stops the player; the banner goes out of view.
    void StopStagedScene();
    HRESULT StepStagedScene();

    // Encounters and the battle hand-over (DungeonEncounter.cpp).
    HRESULT LoadEncounterTables(const WCHAR* enemyTable);
    // S_FALSE when the zone has no enemy group.
    HRESULT StartEncounter(DWORD zone);
    void AfterBattle();
    // The two dungeon BGM channels, the near one silent.
    void PlayDungeonBgm();

    // Stars and the star mode (DungeonStar.cpp). The answers of 1 are failures of the data.
    INT32 SetStarCount(INT32 kind, INT32 value);
    void ShowStars();
    INT32 RefreshStars();
    void SetStarMode(DWORD mode);
    // The star menu over the walking dungeon (DungeonStarMenu.cpp).
    void OpenStarMenu();
    // Gathering at point 1 to 10 of the floor's list (DungeonSaisyu.cpp).
    void StartSaisyu(INT32 point);
    void SaisyuBegin();
    void SaisyuEnd();

    // The map chips and the move interface with its cockpit, set up around the party.
    HRESULT SetupInterface(CCharData* const* party);
    // The cockpit's back layer, the map chips, the cockpit's front layer.
    HRESULT DrawInterface();
    // The maze view through its camera and fog, then the interface.
    HRESULT DrawScene();
    // The maze camera follows the party's step offset and turn.
    void UpdateMazeCamera();

    CMaze m_Maze;
    CKoteiMapData m_MapLayers[4]; // model, event, value, enemy field
    CFloorDataTable m_FloorData;
    const SFloorDataTable* m_pFloorDataRecord = nullptr;
    CHosuuTable m_NextBattle;
    CHosuuTable m_GatherRevival;
    CHosuuTable m_TableChange;
    COtherChoiseTable m_TableChoice;
    COtherChoiseTable m_ModeChoice;
    CSaisyuItemList m_GatherList;
    CDTalkTable m_TalkTable;
    CEnsyutuFileList m_StagedScenes;
    CDungeonLocalObject m_LocalObjects;
    CMapChip m_MapChip;
    CMazeView m_MazeView;
    SMazeScenes m_MazeScenes;
    CVGSFog m_Fog;
    CDungeonMoveInterface m_MoveInterface;

private:
    bool PlayStage(INT32 scene, INT32 stage);
    void StartNextStage();
    void AdvanceStagedScene(const SCockpitInput& in);

public:
    CTaskInfo* m_pScenarioTask = nullptr;
    CTaskInfo* m_pFadeTask = nullptr;
    CTaskInfo* m_pMaskFadeTask = nullptr;
    CTaskInfo* m_pOwnTask = nullptr;
    DWORD m_MenuParentItem = 0;
    WORD m_StartItemId = 0;
    BYTE m_Loading = 0;
    // The game menu's result record.
    GameMenuResult m_MenuResult;
    BYTE m_MenuMouseFlag = 0;
    CDungeonMover m_Mover;
    BYTE m_ScriptRunning = 0;
    DWORD m_GatherKind = 0;
    CDungeonSound m_Sound;
    SStagedScene m_Staged;
    INT32 m_Banner[2] = {};
    INT32 m_BannerObject = -1;
    CTestVXOPlay* m_pVxo = nullptr;
    TaskProc m_RememberedProc = nullptr;
    DWORD m_Bgm[2] = {};
    DWORD m_EncounterZone = 0;
    DWORD m_StarMode = 0;
    INT32 m_StarMenuResult = -1;
    DWORD m_GatherPoint = 0;
    DWORD m_GatherBonus = 0;
    DWORD m_RunFlag = 0;
    INT32 m_RunCount = 0;
    DWORD m_BumpTimer = 0;
    // Encounters, the battle and the stars.
    BattleParam m_BattleParam;
    CTaskInfo* m_pBattleTask = nullptr;
    CTaskInfo* m_pCutinTask = nullptr;
    CTaskInfo* m_pCreateKitTask = nullptr;
    DWORD m_EnemyClass = 0;
    CDungeonStarCounter m_Stars[2]; // A, B
    INT32 m_StarCharacter = -1;
    CSaisyuEffectPlayer m_Effect;
    CSaisyuView m_Saisyu;
    INT32 m_GatherIndex = 0;
    INT32 m_GatherExtensions = 0;
    CTaskInfo* m_pStarAwardTask = nullptr;
    CDungeonSkillPanel m_SkillPanel;
    // The talk balloons and their picture (none drawn without it).
    CTaskInfo* m_pTalkTask = nullptr;
    CSZTexture m_TalkPicture;

    CDungeonSaveData* m_pLive = nullptr;
    SDungeonFloorRecord* m_pFloor = nullptr;
    INT32 m_WalkableCount = 0;
    INT32 m_Direction = DungeonFacingNorth;
    INT32 m_X = 3;
    INT32 m_Y = 3;
    DWORD m_MoveState = DungeonMoveIdle;
    DWORD m_StepTimer = 0;
    BYTE m_SideWalls[4] = {}; // front, right, back, left
    BYTE m_BigMapShown = 0;
    float m_MazeYawOffset = 0;     // the maze camera's yaw offset in degrees
    float m_MapMarkerRotation = 0; // the map chips' party marker, degrees
};
