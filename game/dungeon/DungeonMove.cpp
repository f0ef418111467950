/*
 * Moves the party through the maze, a frame at a time. Update runs one mode per call: a jump to
 * another place or floor, a scripted turn, a forced step, or the player's own walking, in that
 * order of priority. All of them share m_State and advance by adding milliseconds to its timers.
 * Cells entered, sounds and jump actions go out in the result for the caller to act on. CheckCell
 * then looks at a cell and may start a forced step or a warp, which later Update calls carry out.
 */
#include "game/dungeon/DungeonMove.h"

#include <algorithm>
#include <cstdlib>

#include "game/dungeon/KoteiMapData.h"
#include "game/dungeon/MoveInterface.h"
#include "lib/app/Logger.h"

namespace {

bool IsBlocked(const CMaze& maze, INT32 x, INT32 y) {
    return maze.GetWall(x, y) != 0;
}

bool IsValidDirection(INT32 direction) {
    return direction >= 1 && direction <= 4;
}

} // namespace

// Directions go clockwise from 1, which is y - 1, through 2, which is x + 1. Called with 0, 0 it
// gives the unit step for a direction, and an unknown direction gives no movement.
SMazePoint DungeonNeighbour(INT32 x, INT32 y, INT32 direction) {
    switch (direction) {
        case 1:
            return {x, y - 1};
        case 2:
            return {x + 1, y};
        case 3:
            return {x, y + 1};
        case 4:
            return {x - 1, y};
        default:
            return {x, y};
    }
}

INT32 DungeonTurned(INT32 direction, INT32 sense) {
    // Adding 4 keeps the remainder from going negative: direction 1 with sense -1 gives 3 % 4 + 1
    // = 4, and direction 4 with sense 1 gives 8 % 4 + 1 = 1.
    return (direction - 1 + sense + 4) % 4 + 1;
}

// Reads the cell without changing any state. With checkOnly it answers just one question, through
// reported: should a run stop here? The kind and the other details are then left at their
// defaults.
SDungeonCellEvent DungeonClassifyCell(const CMaze& maze, INT32 x, INT32 y, bool checkOnly,
                                      const SDungeonCellContext& context) {
    SDungeonCellEvent event;
    if (!maze.IsInside(x, y)) {
        return event;
    }
    const WORD code = maze.GetEventCode(x, y);
    // The top four bits choose the family of event and the low twelve carry its value. A top of
    // zero means the plain codes, which are told apart by range.
    const WORD top = code & 0xF000;
    if (top == 0) {
        if (code == 0) {
            return event; // a plain floor cell
        }
        if (checkOnly) {
            event.reported = true;
            return event;
        }
        // Each ladder direction owns a hundred codes. The whole range shares one label, and the
        // offset is the ladder's index: DungeonEventLadderUp + 7 gives index 7.
        if (code >= DungeonEventLadderUp && code < DungeonEventLadderUp + 100) {
            event.kind = DungeonCellLadderUp;
            event.label = DungeonEventLadderUp + 1;
            event.ladderIndex = code - DungeonEventLadderUp;
            event.clearsEncounter = true;
        } else if (code >= DungeonEventLadderDown && code < DungeonEventLadderDown + 100) {
            event.kind = DungeonCellLadderDown;
            event.label = DungeonEventLadderDown + 1;
            event.ladderIndex = code - DungeonEventLadderDown;
            event.clearsEncounter = true;
        } else if (code >= DungeonEventArrowNorth && code < DungeonEventArrowNorth + 4) {
            // Four codes in a row map to directions 1 to 4, so DungeonEventArrowNorth itself gives
            // 1.
            event.kind = DungeonCellArrow;
            event.arrowDirection = code - (DungeonEventArrowNorth - 1);
        } else if (code >= DungeonEventGather && code <= DungeonEventGather + 10) {
            // The range includes its upper end, so points run from 0 to 10. A point with no entry
            // in the table counts as not exhausted. In star mode, or once exhausted, the cell acts
            // like plain floor and does not hold off encounters.
            const INT32 point = code - DungeonEventGather;
            const bool exhausted = context.gatherExhausted != nullptr &&
                                   point < context.gatherSlots &&
                                   context.gatherExhausted[point] != 0;
            if (!context.starModeActive && !exhausted) {
                event.kind = DungeonCellGather;
                event.gatherPoint = point;
                event.clearsEncounter = true;
            }
        } else {
            // Any other plain code is its own label. This is the one kind that sets reported in a
            // full check, which makes CheckCell return true.
            event.kind = DungeonCellLabel;
            event.label = code;
            event.clearsEncounter = true;
            event.reported = true;
        }
        return event;
    }
    if (top == DungeonEventWarpIn) {
        if (checkOnly) {
            event.reported = true;
            return event;
        }
        INT32 toX = 0;
        INT32 toY = 0;
        // Entry and exit share their low twelve bits: an entry ending in 0x005 looks for the exit
        // ending in 0x005. Without a matching exit the cell does nothing.
        if (maze.FindEventCode(WORD(DungeonEventWarpOut | (code & 0x0FFF)), &toX, &toY)) {
            event.kind = DungeonCellWarp;
            event.warpTo = {toX, toY};
        }
        return event;
    }
    // All bits of the enemy mask must be set, and the low four pick a scene from 0 to 15. A
    // checkOnly pass does not report the cell, so it does not cut a run short.
    if ((code & DungeonEventEnemy) == DungeonEventEnemy && !checkOnly) {
        event.kind = DungeonCellStagedScene;
        event.stagedScene = code & 15;
    }
    return event;
}

SDungeonBgmMix DungeonBgmMix(const CMaze& maze, INT32 x, INT32 y) {
    // Distance is counted in cells along both axes. At the sound point the mix is 0 and 256, at
    // distance 5 it is 85 and 171, and the two sum to 256. From 15 on the default mix stands.
    const SMazePoint point = maze.GetSoundPoint(0);
    const INT32 distance = std::abs(x - point.x) + std::abs(y - point.y);
    SDungeonBgmMix mix;
    if (distance < 15) {
        mix.first = distance * 256 / 15;
        mix.second = 256 - mix.first;
    }
    return mix;
}

// The factors do not multiply: a run goes at 8 whether or not fast forward is held.
DWORD CDungeonMover::SpeedFactor(const SDungeonMoveInput& input) const {
    if (m_State.running) {
        return 8;
    }
    return input.fastForward ? 4 : 1;
}

void CDungeonMover::Update(const CMaze& maze, const SDungeonMoveInput& input,
                           const SDungeonCellContext& context, SDungeonMoveResult* result) {
    *result = SDungeonMoveResult{};
    // While a jump runs, a turn or forced step in progress keeps its state and waits.
    if (m_State.jump != DungeonJumpNone) {
        UpdateJump(input, result);
        return;
    }
    // Tested before the forced step, because ForceStep may set both flags and the party must face
    // the right way before it moves.
    if (m_State.turning) {
        UpdateScriptedTurn(input.frameMs);
        return;
    }
    if (m_State.forced) {
        UpdateForcedStep(input.frameMs, result);
        return;
    }
    // Only the player's own moves are sped up; scripted turns and forced steps use the plain frame
    // time.
    const DWORD ms = input.frameMs * SpeedFactor(input);
    bool completed = false;
    if (m_State.moveState == DungeonMoveTurnRight || m_State.moveState == DungeonMoveTurnLeft) {
        AdvanceTurn(ms);
    } else if (m_State.moveState != DungeonMoveIdle) {
        completed = AdvanceStep(ms, result);
    }
    // After a finished step no input is read until the next call, so the caller can check the new
    // cell first. A finished turn leaves the state idle without setting completed, so the next
    // command is taken in the same frame.
    if (completed) {
        result->entered.push_back({m_State.x, m_State.y, true});
        result->stepCompleted = true;
    } else if (m_State.moveState == DungeonMoveIdle) {
        WalkInput(maze, input, context, result);
    }
}

// The facing changes only when the full time has passed, and time beyond it is dropped.
bool CDungeonMover::AdvanceTurn(DWORD ms) {
    m_State.stepTimer += ms;
    if (m_State.stepTimer < kDungeonStepMs) {
        return false;
    }
    m_State.direction = m_State.turnDirection;
    m_State.stepTimer = 0;
    m_State.moveState = DungeonMoveIdle;
    return true;
}

// Returns true only when the whole move is over. A run returns false at each cell it passes
// through and keeps going.
bool CDungeonMover::AdvanceStep(DWORD ms, SDungeonMoveResult* result) {
    SDungeonMoveState& s = m_State;
    s.stepTimer += ms;
    // Stepping back moves against the facing, so its sign is negative. Side steps carry their own
    // direction and keep the positive sign.
    const INT32 sign = s.moveState == DungeonMoveBack ? -1 : 1;
    const bool side = s.moveState == DungeonMoveStepRight || s.moveState == DungeonMoveStepLeft;
    const INT32 axis = side ? s.sideDirection : s.direction;
    if (s.stepTimer < kDungeonStepMs) {
        // Halfway through the step time the offset is half a cell. A step towards y - 1 on the map
        // is towards positive z in the view, hence the signs for directions 1 and 3.
        const INT32 d =
            INT32(float(s.stepTimer) * kDungeonCellUnits / float(kDungeonStepMs)) * sign;
        s.offsetX = axis == 2 ? d : axis == 4 ? -d : 0;
        s.offsetZ = axis == 1 ? d : axis == 3 ? -d : 0;
        return false;
    }
    s.stepTimer = 0;
    s.offsetX = 0;
    s.offsetZ = 0;
    if (s.running) {
        // runCount holds the cells still to pass before the last one. With 1 it drops to 0 at the
        // first cell and the run goes on; at the second it becomes -1 and the run ends.
        --s.runCount;
        const SMazePoint next = DungeonNeighbour(0, 0, s.direction);
        s.x += next.x * sign;
        s.y += next.y * sign;
        if (s.runCount >= 0) {
            // Cells passed during a run are reported here with their own step sound. The last one
            // is reported by Update.
            result->entered.push_back({s.x, s.y, true});
            result->sounds.push_back(DungeonSoundStep);
            return false;
        }
        s.running = false;
    }
    s.x = s.targetX;
    s.y = s.targetY;
    s.moveState = DungeonMoveIdle;
    return true;
}

void CDungeonMover::StartQuarterTurn(INT32 sense) {
    m_State.turnDirection = DungeonTurned(m_State.direction, sense);
    m_State.moveState = sense > 0 ? DungeonMoveTurnRight : DungeonMoveTurnLeft;
    m_State.stepTimer = 0;
}

void CDungeonMover::WalkInput(const CMaze& maze, const SDungeonMoveInput& input,
                              const SDungeonCellContext& context, SDungeonMoveResult* result) {
    SDungeonMoveState& s = m_State;
    const INT32 command = input.command;
    // Menu-type commands are handed to the caller and start no movement.
    if (command >= DungeonCommandGameMenu && command <= DungeonCommandReturn) {
        result->request = command;
        return;
    }
    DWORD request = DungeonMoveIdle;
    switch (command) {
        case DungeonCommandStepRight:
            s.sideDirection = DungeonTurned(s.direction, 1);
            request = DungeonMoveStepRight;
            break;
        case DungeonCommandStepLeft:
            s.sideDirection = DungeonTurned(s.direction, -1);
            request = DungeonMoveStepLeft;
            break;
        case DungeonCommandTurnRight:
            StartQuarterTurn(1);
            return;
        case DungeonCommandTurnLeft:
            StartQuarterTurn(-1);
            return;
        case DungeonCommandBack:
            request = DungeonMoveBack;
            break;
        case DungeonCommandForward:
            request = DungeonMoveForward;
            break;
        default:
            // A frame without a walking command counts as letting go: the next bump sounds at
            // once, and forward or back works again after a run.
            s.bumpTimer = 0;
            s.runStop = false;
            return;
    }
    const bool side = request == DungeonMoveStepRight || request == DungeonMoveStepLeft;
    bool run = false;
    if (!side) {
        // Once a run has been planned or refused, holding the key does nothing more until it is
        // let go, so the party does not walk on from where the run ended.
        if (s.runStop) {
            return;
        }
        run = input.dash;
    }
    const INT32 sign = request == DungeonMoveBack ? -1 : 1;
    const SMazePoint unit = DungeonNeighbour(0, 0, side ? s.sideDirection : s.direction);
    s.targetX = s.x + unit.x * sign;
    s.targetY = s.y + unit.y * sign;
    s.runCount = 0;
    // Looks ahead cell by cell to find where the run ends. With two free cells and then a wall,
    // the target reaches the third cell and runCount 2; the wall takes them back to the second
    // cell and 1.
    while (run) {
        const SDungeonCellEvent look =
            DungeonClassifyCell(maze, s.targetX, s.targetY, true, context);
        if (IsBlocked(maze, s.targetX, s.targetY)) {
            if (!look.reported) {
                // If the very first cell is a wall the count is 0, so the target stays on the wall
                // and the test below turns the move into a bump.
                if (s.runCount-- > 0) {
                    s.targetX -= unit.x * sign;
                    s.targetY -= unit.y * sign;
                }
            }
            s.runStop = true;
            break;
        }
        // A cell with an event is a stopping place, so it stays as the target. If it is the first
        // cell, running was never set and the party takes a normal step.
        if (look.reported) {
            s.runStop = true;
            break;
        }
        ++s.runCount;
        s.running = true;
        s.targetX += unit.x * sign;
        s.targetY += unit.y * sign;
    }
    s.targetX = std::clamp(s.targetX, 0, maze.GetWidth() - 1);
    s.targetY = std::clamp(s.targetY, 0, maze.GetHeight() - 1);
    if (!IsBlocked(maze, s.targetX, s.targetY)) {
        s.bumpTimer = 0;
        result->sounds.push_back(DungeonSoundStep);
        s.stepTimer = 0;
        s.moveState = request;
        return;
    }
    // The target goes back to the party's own cell, so no trace of the refused move is left in the
    // state.
    s.targetX = s.x;
    s.targetY = s.y;
    s.running = false;
    // The bump sounds only while the timer is 0. As the key stays held the timer grows, then wraps
    // to 0 at kDungeonBumpRepeatMs, and the bump sounds again.
    if (s.bumpTimer == 0) {
        result->sounds.push_back(DungeonSoundBump);
        result->padPulse = true;
    }
    // At least 1 is added, since a frame of 0 ms would otherwise leave the timer at 0 and repeat
    // the sound in the next frame.
    s.bumpTimer += input.frameMs > 0 ? input.frameMs : 1;
    if (s.bumpTimer >= kDungeonBumpRepeatMs) {
        s.bumpTimer = 0;
    }
}

// S_FALSE means the party already faces that way: turnDone is set at once and no turn runs. S_OK
// means that Update will carry the turn out.
HRESULT CDungeonMover::TurnTo(INT32 direction) {
    if (!IsValidDirection(direction)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"bad direction %d", direction);
    }
    if (direction == m_State.direction) {
        m_State.turnDone = true;
        return S_FALSE;
    }
    m_State.turnTarget = direction;
    // The difference is brought into 0 to 3. From 4 to 1 it is 1, a single turn to the right. A
    // difference of 3 is one turn to the left, and 2 is a half turn made of two left quarters.
    StartQuarterTurn(((direction - m_State.direction) % 4 + 4) % 4 == 1 ? 1 : -1);
    m_State.turnDone = false;
    m_State.turning = true;
    return S_OK;
}

void CDungeonMover::UpdateScriptedTurn(DWORD ms) {
    m_State.turnDone = false;
    // Read before AdvanceTurn, which sets the state to idle when a quarter ends. Read afterwards,
    // a left half turn from 1 to 3 would reach 4 and then swing back to 1.
    const INT32 sense = m_State.moveState == DungeonMoveTurnLeft ? -1 : 1;
    if (!AdvanceTurn(ms)) {
        return;
    }
    if (m_State.direction == m_State.turnTarget) {
        m_State.turning = false;
        m_State.turnDone = true;
        if (m_State.forced) {
            m_State.moveState = DungeonMoveForward; // the step follows the turn
        }
        return;
    }
    StartQuarterTurn(sense);
}

// The target is simply the next cell, with no test for walls, so the direction must lead somewhere
// the party may stand. If the party faces another way, a scripted turn runs first and starts the
// step when it ends.
HRESULT CDungeonMover::ForceStep(INT32 direction) {
    if (!IsValidDirection(direction)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"bad direction %d", direction);
    }
    m_State.forcedDirection = direction;
    m_State.stepTimer = 0;
    m_State.stepDone = false;
    m_State.forced = true;
    const SMazePoint target = DungeonNeighbour(m_State.x, m_State.y, direction);
    m_State.targetX = target.x;
    m_State.targetY = target.y;
    if (m_State.direction != direction) {
        m_State.moveState = DungeonMoveIdle;
        TurnTo(direction);
    } else {
        m_State.moveState = DungeonMoveForward;
    }
    return S_OK;
}

void CDungeonMover::UpdateForcedStep(DWORD ms, SDungeonMoveResult* result) {
    m_State.stepDone = false;
    if (!AdvanceStep(ms, result)) {
        return;
    }
    m_State.forced = false;
    m_State.stepDone = true;
    // A forced step counts but never starts an encounter.
    result->entered.push_back({m_State.x, m_State.y, false});
    result->stepCompleted = true;
}

// Only arms the jump; the Update calls that follow play it. The caller sets the new position
// itself.
HRESULT CDungeonMover::StartWarp() {
    m_State.jump = DungeonJumpWarp;
    m_State.jumpPhase = DungeonJumpCovering;
    m_State.jumpTimer = 0;
    return S_OK;
}

HRESULT CDungeonMover::ChangeFloor(INT32 upDown) {
    if (upDown < 0 || upDown >= 2) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"bad up/down %d", upDown);
    }
    m_State.floorUpDown = upDown;
    m_State.jump = DungeonJumpFloor;
    m_State.jumpPhase = DungeonJumpCovering;
    m_State.jumpTimer = 0;
    return S_OK;
}

// A floor change goes through covering, loading and uncovering. A warp has nothing to load and
// goes from covering straight to uncovering.
void CDungeonMover::UpdateJump(const SDungeonMoveInput& input, SDungeonMoveResult* result) {
    SDungeonMoveState& s = m_State;
    s.jumpTimer += input.frameMs;
    switch (s.jumpPhase) {
        case DungeonJumpCovering:
            if (s.jumpTimer < kDungeonJumpFadeMs) {
                return;
            }
            if (s.jump == DungeonJumpFloor) {
                result->jumpActions.push_back(DungeonJumpLoadFloor);
                s.jumpPhase = DungeonJumpLoading;
                return;
            }
            break;
        case DungeonJumpLoading:
            // This phase waits for the caller's flag rather than for a set time, so the screen
            // stays covered however long loading takes.
            if (!input.scenesLoaded) {
                return;
            }
            // The new floor starts idle with the facing completed.
            s.stepTimer = kDungeonStepMs;
            s.moveState = DungeonMoveIdle;
            s.running = false;
            // Drops any target left from the old floor, where the same coordinates meant another
            // cell.
            s.targetX = s.x;
            s.targetY = s.y;
            break;
        default:
            if (s.jumpTimer >= kDungeonJumpFadeMs) {
                result->jumpActions.push_back(DungeonJumpEnded);
                s.jump = DungeonJumpNone;
            }
            return;
    }
    // Arrival is listed before the uncovering, so a caller working through the list in order can
    // place the party while the screen is still covered. The timer restarts to give the uncovering
    // its full time.
    result->jumpActions.push_back(DungeonJumpArrived);
    result->jumpActions.push_back(DungeonJumpUncover);
    s.jumpPhase = DungeonJumpUncovering;
    s.jumpTimer = 0;
}

// Returns true when walking should stop at this cell. With checkOnly it leaves the mover's state
// alone and counts no step.
bool CDungeonMover::CheckCell(const CMaze& maze, INT32 x, INT32 y, bool mayEncounter,
                              bool checkOnly, const SDungeonCellContext& context,
                              const DungeonCountStep& countStep, SDungeonCellCheck* check) {
    *check = SDungeonCellCheck{};
    check->event = DungeonClassifyCell(maze, x, y, checkOnly, context);
    const SDungeonCellEvent& event = check->event;
    if (checkOnly) {
        return event.reported;
    }
    // An encounter needs both the caller's leave and a cell that does not rule it out, as ladders,
    // usable gather points and labels do.
    check->mayEncounter = mayEncounter && !event.clearsEncounter;
    if (event.kind == DungeonCellArrow) {
        ForceStep(event.arrowDirection);
    } else if (event.kind == DungeonCellWarp) {
        // Position and target change together, so nothing later can pull the party back to the
        // entry cell.
        m_State.x = m_State.targetX = event.warpTo.x;
        m_State.y = m_State.targetY = event.warpTo.y;
        StartWarp();
    }
    check->bgm = DungeonBgmMix(maze, x, y);
    bool started = false;
    // An unset countStep is skipped and started stays false, so only a reported event can then
    // stop the walk.
    if (countStep && FAILED(countStep(check->mayEncounter, &started))) {
        LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"step count failed");
        return true; // as if an encounter had started: no more walking this frame
    }
    return started || event.reported;
}
