// The party's movement on the floor grid as a plain state machine: each frame's walking command
// and elapsed time give the next state, the sounds to play and the cells entered. The dungeon
// task runs the events of the entered cells; the cell classification here tells it which.
#pragma once

#include <functional>
#include <vector>

#include "game/dungeon/Maze.h"

enum : INT32 {
    DungeonSoundBump = 4,
    DungeonSoundStep = 6,
};

enum : DWORD {
    DungeonFacingNorth = 1,
    DungeonFacingEast = 2,
    DungeonFacingSouth = 3,
    DungeonFacingWest = 4,
};

enum : DWORD {
    DungeonMoveIdle = 0,
    DungeonMoveForward = 1,
    DungeonMoveStepRight = 2,
    DungeonMoveBack = 3,
    DungeonMoveStepLeft = 4,
    DungeonMoveTurnRight = 5,
    DungeonMoveTurnLeft = 6,
};

constexpr DWORD kDungeonStepMs = 250;

constexpr float kDungeonCellUnits = 307.2f;
constexpr DWORD kDungeonBumpRepeatMs = 500;

// The neighbour of a cell in a direction (1 north, 2 east, 3 south, 4 west).
SMazePoint DungeonNeighbour(INT32 x, INT32 y, INT32 direction);
// The direction a quarter turn leads to: +1 right, -1 left.
INT32 DungeonTurned(INT32 direction, INT32 sense);

// What a cell does when it is entered or looked at.
enum : INT32 {
    DungeonCellNothing = 0,
    DungeonCellLabel,      // run "MES_%03d" of the floor's event script
    DungeonCellLadderUp,   // label 801, ladder index, up/down 1
    DungeonCellLadderDown, // label 901, ladder index, up/down 0
    DungeonCellArrow,      // forced step
    DungeonCellGather,     // start gathering at a point
    DungeonCellWarp,       // the party goes to the matching warp exit
    DungeonCellStagedScene,
};

struct SDungeonCellEvent {
    INT32 kind = DungeonCellNothing;
    INT32 label = 0;
    INT32 ladderIndex = 0;
    INT32 arrowDirection = 0;
    INT32 gatherPoint = 0;
    SMazePoint warpTo;
    INT32 stagedScene = 0;
    // An event was reported: a run stops here, no talk is drawn.
    bool reported = false;
    // The cell's event keeps this step from starting an encounter.
    bool clearsEncounter = false;
};

struct SDungeonCellContext {
    bool starModeActive = false;
    // Exhausted flags of the floor's gathering slots, indexed by point; null: none exhausted.
    const BYTE* gatherExhausted = nullptr;
    INT32 gatherSlots = 0;
};

// Check only: nothing would run, but ladders, arrows, gathering points, warp entrances and
// label cells still report an event so that a run stops on them.
SDungeonCellEvent DungeonClassifyCell(const CMaze& maze, INT32 x, INT32 y, bool checkOnly,
                                      const SDungeonCellContext& context);

// The two BGM channels' volumes on a cell: the first fades in toward the floor's first sound
// point and is alone from 15 cells on.
struct SDungeonBgmMix {
    INT32 first = 256;
    INT32 second = 0;
};
SDungeonBgmMix DungeonBgmMix(const CMaze& maze, INT32 x, INT32 y);

// Warps and floor changes: the screen is covered, the party arrives, the screen is uncovered.
enum : INT32 {
    DungeonJumpNone = 0,
    DungeonJumpWarp,
    DungeonJumpFloor,
};
enum : INT32 {
    DungeonJumpCovering = 0,
    DungeonJumpLoading, // the new floor's scenes are loading
    DungeonJumpUncovering,
};
// What the task does on a jump's frames.
enum : INT32 {
    DungeonJumpLoadFloor = 1, // load the floor in "nDungeonFloor", clear "nDungeonFloorChange"
    DungeonJumpArrived,       // mark the cells around seen, refresh the map and scene views
    DungeonJumpUncover,       // start the uncovering mask fade
    DungeonJumpEnded,         // stop the mask fade task
};
constexpr DWORD kDungeonJumpFadeMs = 500;

struct SDungeonMoveState {
    INT32 x = 3;
    INT32 y = 3;
    INT32 direction = 1;
    INT32 sideDirection = 1;
    INT32 targetX = 3;
    INT32 targetY = 3;
    DWORD moveState = 0;
    INT32 turnDirection = 1;
    DWORD stepTimer = 0;
    bool running = false;
    INT32 runCount = 0;
    DWORD bumpTimer = 0;
    // Blocks new runs until the directional input is released.
    bool runStop = false;
    // A scripted turn toward turnTarget is under way; turnDone tells it has ended.
    bool turning = false;
    INT32 turnTarget = 1;
    bool turnDone = false;
    // A forced step in forcedDirection is under way (turning first when needed).
    bool forced = false;
    INT32 forcedDirection = 1;
    bool stepDone = false;
    INT32 jump = DungeonJumpNone;
    INT32 jumpPhase = DungeonJumpCovering;
    DWORD jumpTimer = 0;
    INT32 floorUpDown = 0;
    // The step's camera offset in units (x east, z north).
    INT32 offsetX = 0;
    INT32 offsetZ = 0;
};

struct SDungeonMoveInput {
    INT32 command = 0; // the move interface's walking command
    bool dash = false;
    bool fastForward = false;
    DWORD frameMs = 0;
    // The five maze scenes have their textures (a floor change waits for them).
    bool scenesLoaded = true;
};

struct SDungeonEnteredCell {
    INT32 x = 0;
    INT32 y = 0;
    bool mayEncounter = true;
};

struct SDungeonMoveResult {
    std::vector<INT32> sounds;
    bool padPulse = false;
    // Cells entered this frame, in order; the task checks each with events allowed.
    std::vector<SDungeonEnteredCell> entered;
    // The last entered cell ends a step: the task may draw a talk after its check.
    bool stepCompleted = false;
    // Commands 7 to 10, handed to the task (game menu, star menu, big map, return).
    INT32 request = 0;
    std::vector<INT32> jumpActions;
};

// What checking an entered cell gave: the event the task runs (labels, ladders, gathering,
// staged scenes), the BGM mix, and whether the step may still start an encounter.
struct SDungeonCellCheck {
    SDungeonCellEvent event;
    SDungeonBgmMix bgm;
    bool mayEncounter = true;
};

// Counts a step (gathering revival, encounters); started tells an encounter began.
using DungeonCountStep = std::function<HRESULT(bool mayEncounter, bool* started)>;

class CDungeonMover {
public:
    SDungeonMoveState& State() { return m_State; }
    const SDungeonMoveState& State() const { return m_State; }

    void Update(const CMaze& maze, const SDungeonMoveInput& input,
                const SDungeonCellContext& context, SDungeonMoveResult* result);
    // S_FALSE when the direction is already faced.
    HRESULT TurnTo(INT32 direction);
    HRESULT ForceStep(INT32 direction);
    // Runs the movement side of a cell's event (an arrow's forced step, a warp) and counts the
    // step; answers whether an event or an encounter started (check only: whether an event was
    // reported, nothing counted or moved).
    bool CheckCell(const CMaze& maze, INT32 x, INT32 y, bool mayEncounter, bool checkOnly,
                   const SDungeonCellContext& context, const DungeonCountStep& countStep,
                   SDungeonCellCheck* check);
    // The party already stands on the destination; the task starts the covering fade.
    HRESULT StartWarp();
    // up/down: 1 up, 0 down; the task starts the covering fade.
    HRESULT ChangeFloor(INT32 upDown);

private:
    DWORD SpeedFactor(const SDungeonMoveInput& input) const;
    bool AdvanceStep(DWORD ms, SDungeonMoveResult* result);
    bool AdvanceTurn(DWORD ms);
    void UpdateScriptedTurn(DWORD ms);
    void UpdateForcedStep(DWORD ms, SDungeonMoveResult* result);
    void WalkInput(const CMaze& maze, const SDungeonMoveInput& input,
                   const SDungeonCellContext& context, SDungeonMoveResult* result);
    void StartQuarterTurn(INT32 sense);
    void UpdateJump(const SDungeonMoveInput& input, SDungeonMoveResult* result);

    SDungeonMoveState m_State;
};
