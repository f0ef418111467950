// The party's movement as scripted frames: commands and elapsed times in, positions, move states,
// sounds and entered cells out; and what each cell code does when entered or looked at.
#include <gtest/gtest.h>

#include <optional>

#include "game/dungeon/DungeonMove.h"
#include "game/dungeon/MoveInterface.h"
#include "tests/support/StrictRun.h"

namespace {

// Drives a CDungeonMover frame by frame through a small maze and checks its state and the results
// it hands back. SetUp builds the floor, Place puts the party on a cell, Frame feeds one command
// and an elapsed time to Update, and UntilIdle keeps feeding frames without a command until the
// step, turn or run is over. The table-driven tests of the mover call SetUp or make a new mover
// for each case, because move state, timers and pending jumps would otherwise carry over. The cell
// code and music mix tests call free functions on the same maze instead.
class CDungeonMoveTest : public ::testing::Test {
protected:
    // A 9 x 16 floor: walls on the border, open inside; the party at (4, 12) facing north.
    void SetUp() override {
        ASSERT_EQ(S_OK, m_Maze.Create(9, 16));
        m_Maze.Clear();
        m_Mover = CDungeonMover();
        m_Context = SDungeonCellContext();
        for (INT32 y = 1; y < 15; ++y) {
            for (INT32 x = 1; x < 8; ++x) {
                m_Maze.SetWall(x, y, 0);
            }
        }
        Place(4, 12, DungeonFacingNorth);
    }
    // Sets the target along with the position, so that no step looks pending. Move state and
    // timers are left alone, which is why it is used on a party at rest.
    void Place(INT32 x, INT32 y, INT32 direction) {
        SDungeonMoveState& s = m_Mover.State();
        s.x = s.targetX = x;
        s.y = s.targetY = y;
        s.direction = direction;
    }
    // Runs one Update with a fresh result, so what comes back belongs to this frame alone. The
    // input's last field, the floor-loaded flag that the jump test fills in, is left at its
    // default here.
    SDungeonMoveResult Frame(INT32 command, DWORD ms, bool dash = false, bool fast = false) {
        SDungeonMoveResult result;
        m_Mover.Update(m_Maze, {command, dash, fast, ms}, m_Context, &result);
        return result;
    }
    // Runs frames until the party is idle again, gathering the sounds and entered cells.
    SDungeonMoveResult UntilIdle(DWORD ms, bool dash = false, bool fast = false) {
        // Only sounds, entered cells and the step flag are gathered. A test that needs padPulse,
        // request or jumpActions has to look at the single frame's result.
        SDungeonMoveResult all;
        // The cap of 200 frames ends the loop even if the mover never comes to rest; the caller's
        // checks on the final state then fail instead of the test hanging.
        for (int i = 0; i < 200 && (m_Mover.State().moveState != DungeonMoveIdle ||
                                    m_Mover.State().turning || m_Mover.State().forced);
             ++i) {
            const SDungeonMoveResult r = Frame(0, ms, dash, fast);
            all.sounds.insert(all.sounds.end(), r.sounds.begin(), r.sounds.end());
            all.entered.insert(all.entered.end(), r.entered.begin(), r.entered.end());
            all.stepCompleted = all.stepCompleted || r.stepCompleted;
        }
        return all;
    }

    CMaze m_Maze;
    CDungeonMover m_Mover;
    SDungeonCellContext m_Context;
};

TEST_F(CDungeonMoveTest, StepCommandsPickTheTargetOrBump) {
    struct Case {
        INT32 facing;
        INT32 command;
        bool wall; // the cell the command leads to is a wall
        // The offset follows from facing and command together, with north as y - 1. Facing west, a
        // step to the right leads north, so (0, -1); facing south, a step to the left leads east,
        // so (1, 0).
        INT32 dx, dy;
        DWORD state;
        INT32 sound;
    };
    const Case cases[] = {
        {DungeonFacingNorth, DungeonCommandForward, false, 0, -1, DungeonMoveForward, 6},
        {DungeonFacingNorth, DungeonCommandBack, false, 0, 1, DungeonMoveBack, 6},
        {DungeonFacingNorth, DungeonCommandStepRight, false, 1, 0, DungeonMoveStepRight, 6},
        {DungeonFacingNorth, DungeonCommandStepLeft, false, -1, 0, DungeonMoveStepLeft, 6},
        {DungeonFacingEast, DungeonCommandForward, false, 1, 0, DungeonMoveForward, 6},
        {DungeonFacingEast, DungeonCommandStepRight, false, 0, 1, DungeonMoveStepRight, 6},
        {DungeonFacingSouth, DungeonCommandStepLeft, false, 1, 0, DungeonMoveStepLeft, 6},
        {DungeonFacingWest, DungeonCommandBack, false, 1, 0, DungeonMoveBack, 6},
        {DungeonFacingWest, DungeonCommandStepRight, false, 0, -1, DungeonMoveStepRight, 6},
        {DungeonFacingNorth, DungeonCommandForward, true, 0, -1, DungeonMoveIdle, 4},
        {DungeonFacingEast, DungeonCommandStepLeft, true, 0, -1, DungeonMoveIdle, 4},
        {DungeonFacingSouth, DungeonCommandBack, true, 0, -1, DungeonMoveIdle, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "facing " << c.facing << " command " << c.command);
        // Rebuilds the floor for each case, since a wall put in by one case would still stand in
        // the next.
        SetUp();
        Place(4, 12, c.facing);
        m_Maze.SetWall(4 + c.dx, 12 + c.dy, c.wall ? 1 : 0);
        const SDungeonMoveResult r = Frame(c.command, 16);
        EXPECT_EQ(r.sounds, std::vector<INT32>{c.sound});
        EXPECT_EQ(c.state, m_Mover.State().moveState);
        // A blocked command must leave the target on the party's own cell. For north with a wall,
        // dy * moved is -1 * 0, so targetY stays 12; without the wall it is 11.
        const INT32 moved = c.wall ? 0 : 1;
        EXPECT_EQ(4 + c.dx * moved, m_Mover.State().targetX);
        EXPECT_EQ(12 + c.dy * moved, m_Mover.State().targetY);
        EXPECT_EQ(c.wall, r.padPulse);
        if (!c.wall) {
            // The command frame only starts the step. Its time is not counted, so it takes five
            // more frames of 50 ms to reach 250 and enter the cell.
            const SDungeonMoveResult done = UntilIdle(50);
            ASSERT_EQ(1u, done.entered.size());
            EXPECT_EQ(4 + c.dx, done.entered[0].x);
            EXPECT_EQ(12 + c.dy, done.entered[0].y);
            EXPECT_TRUE(done.stepCompleted);
            EXPECT_EQ(4 + c.dx, m_Mover.State().x);
            EXPECT_EQ(12 + c.dy, m_Mover.State().y);
        }
    }
}

TEST_F(CDungeonMoveTest, StepShiftsTheCameraAlongItsAxisAndTakes250ScaledMs) {
    struct Case {
        INT32 facing;
        INT32 command;
        bool dash, fast;
        // The expected values fit about 1.225 units per scaled ms with the fraction dropped: 25
        // gives 30, 100 gives 122 and 200 gives 245. East and north are positive, west and south
        // negative.
        INT32 offsetX, offsetZ; // after 25 ms
        // Elapsed time after scaling: 25 ms stays 25 at normal speed, becomes 100 with fast (four
        // times) and 200 with dash (eight times).
        DWORD timer;
    };
    const Case cases[] = {
        {DungeonFacingNorth, DungeonCommandForward, false, false, 0, 30, 25},
        {DungeonFacingNorth, DungeonCommandBack, false, false, 0, -30, 25},
        {DungeonFacingEast, DungeonCommandForward, false, true, 122, 0, 100},
        {DungeonFacingNorth, DungeonCommandStepLeft, false, true, -122, 0, 100},
        {DungeonFacingSouth, DungeonCommandForward, true, false, 0, -245, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "facing " << c.facing << " command " << c.command);
        SetUp();
        Place(4, 5, c.facing);
        // This frame's 16 ms must not show up in the timer, which is expected to hold the second
        // frame's time alone.
        Frame(c.command, 16, c.dash, c.fast);
        Frame(0, 25, c.dash, c.fast);
        EXPECT_EQ(c.timer, m_Mover.State().stepTimer);
        EXPECT_EQ(c.offsetX, m_Mover.State().offsetX);
        EXPECT_EQ(c.offsetZ, m_Mover.State().offsetZ);
    }
    // The cell is reached on the frame that brings the scaled timer to 250.
    SetUp();
    Frame(DungeonCommandForward, 16);
    // At 249 the step is one ms short, so no cell is entered yet; the next frame of 1 ms completes
    // it, moves y from 12 to 11 and puts the camera offset back to 0.
    EXPECT_TRUE(Frame(0, 249).entered.empty());
    EXPECT_EQ(0, m_Mover.State().offsetX);
    const SDungeonMoveResult r = Frame(0, 1);
    EXPECT_TRUE(r.stepCompleted);
    EXPECT_EQ(0, m_Mover.State().offsetZ);
    EXPECT_EQ(11, m_Mover.State().y);
}

TEST_F(CDungeonMoveTest, BumpSoundsAtOnceThenEvery500Ms) {
    // Row 1 is the last open row, so the border wall at row 0 blocks every push north.
    Place(4, 1, DungeonFacingNorth);
    std::vector<int> bumps;
    for (int i = 0; i < 12; ++i) {
        const SDungeonMoveResult r = Frame(DungeonCommandForward, 100);
        EXPECT_EQ(r.padPulse, !r.sounds.empty());
        if (r.sounds == std::vector<INT32>{DungeonSoundBump}) {
            bumps.push_back(i);
        }
    }
    // At 100 ms a frame, 500 ms are five frames: the push at frame 0 bumps at once, then frames 5
    // and 10 do.
    EXPECT_EQ((std::vector<int>{0, 5, 10}), bumps);
    EXPECT_EQ(1, m_Mover.State().y);
    // Letting go and pushing again bumps at once.
    Frame(0, 100);
    // Only 300 ms have passed since the bump at frame 10, so this sound comes from the release
    // having reset the wait, not from the 500 ms running out.
    EXPECT_EQ(Frame(DungeonCommandForward, 100).sounds, std::vector<INT32>{DungeonSoundBump});
}

TEST_F(CDungeonMoveTest, TurnsTakeTheShorterSideAndHalfTurnsGoLeft) {
    struct Case {
        INT32 from, to;
        DWORD state;
        DWORD ms; // until done
    };
    const Case cases[] = {
        {DungeonFacingNorth, DungeonFacingEast, DungeonMoveTurnRight, 250},
        {DungeonFacingNorth, DungeonFacingWest, DungeonMoveTurnLeft, 250},
        {DungeonFacingNorth, DungeonFacingSouth, DungeonMoveTurnLeft, 500},
        {DungeonFacingEast, DungeonFacingWest, DungeonMoveTurnLeft, 500},
        {DungeonFacingWest, DungeonFacingNorth, DungeonMoveTurnRight, 250},
        {DungeonFacingEast, DungeonFacingNorth, DungeonMoveTurnLeft, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        SetUp();
        Place(4, 5, c.from);
        ASSERT_EQ(S_OK, m_Mover.TurnTo(c.to));
        EXPECT_EQ(c.state, m_Mover.State().moveState);
        DWORD spent = 0;
        // The limit of 2000 ms keeps a turn that never finishes from looping forever. At 50 ms a
        // frame a quarter turn takes five rounds and a half turn ten.
        while (!m_Mover.State().turnDone && spent < 2000) {
            Frame(DungeonCommandForward, 50); // walking input waits for the turn
            spent += 50;
        }
        EXPECT_EQ(c.ms, spent);
        EXPECT_EQ(c.to, m_Mover.State().direction);
        EXPECT_EQ(DungeonMoveIdle, m_Mover.State().moveState);
        // Forward was given on every frame, including the one that ended the turn, and still no
        // step began: the finishing frame leaves the party idle, and walking can start on the next
        // one at the earliest.
        EXPECT_EQ(5, m_Mover.State().y);
    }
    SetUp();
    // Turning to the direction already faced starts nothing and answers S_FALSE, yet turnDone is
    // set, so a caller that waits on that flag goes on at once.
    EXPECT_EQ(S_FALSE, m_Mover.TurnTo(DungeonFacingNorth));
    EXPECT_TRUE(m_Mover.State().turnDone);
    {
        // The guard sits in its own block so that it covers just the call that has to be refused;
        // 5 is not accepted as a direction.
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_FAIL, m_Mover.TurnTo(5));
    }
    EXPECT_EQ(DungeonMoveIdle, m_Mover.State().moveState);
}

TEST_F(CDungeonMoveTest, TurnCommandsMakeAQuarterTurn) {
    struct Case {
        INT32 from, command, to;
        DWORD state;
    };
    const Case cases[] = {
        {DungeonFacingNorth, DungeonCommandTurnRight, DungeonFacingEast, DungeonMoveTurnRight},
        {DungeonFacingWest, DungeonCommandTurnRight, DungeonFacingNorth, DungeonMoveTurnRight},
        {DungeonFacingNorth, DungeonCommandTurnLeft, DungeonFacingWest, DungeonMoveTurnLeft},
    };
    for (const Case& c : cases) {
        SetUp();
        Place(4, 5, c.from);
        EXPECT_TRUE(Frame(c.command, 16).sounds.empty());
        EXPECT_EQ(c.state, m_Mover.State().moveState);
        // Fast multiplies by four, so 62 ms fall just short of the quarter turn's 250 and the
        // direction must still be the old one. One more ms brings the total to 252 and completes
        // it.
        Frame(0, 62, false, true); // 248 scaled ms
        EXPECT_EQ(c.from, m_Mover.State().direction);
        Frame(0, 1, false, true);
        EXPECT_EQ(c.to, m_Mover.State().direction);
        EXPECT_EQ(DungeonMoveIdle, m_Mover.State().moveState);
    }
}

TEST_F(CDungeonMoveTest, RunsStopAtWallsAndEventCells) {
    // The party runs north from (4, 12); row 11 is the first cell ahead.
    struct Case {
        const char* name;
        INT32 wallRow;  // 0: none added
        INT32 eventRow; // 0: none
        WORD code;
        // The row where the run ends. A wall stops the party one row before it, while an event
        // code that stops runs does so on its own cell: a wall at row 10 gives 11, a label at row
        // 9 gives 9. Codes that are passed let the run go on to row 1, next to the border.
        INT32 endRow;
    };
    const Case cases[] = {
        {"wall after 0 cells", 11, 0, 0, 12},
        {"wall after 1 cell", 10, 0, 0, 11},
        {"wall after 2 cells", 9, 0, 0, 10},
        {"border", 0, 0, 0, 1},
        {"label", 0, 9, 5, 9},
        {"ladder up", 0, 9, 801, 9},
        {"ladder down", 0, 9, 903, 9},
        {"arrow", 0, 9, 102, 9},
        {"gathering", 0, 9, 73, 9},
        {"warp entrance", 0, 9, 0x4001, 9},
        {"label next to the party", 0, 11, 5, 11},
        {"sound point passed", 0, 9, 0x8001, 1},
        {"warp exit passed", 0, 9, 0x5001, 1},
        {"staged scene passed", 0, 9, 0x9002, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.wallRow != 0) {
            m_Maze.SetWall(4, c.wallRow, 1);
        }
        if (c.eventRow != 0) {
            m_Maze.SetEventCode(4, c.eventRow, c.code);
        }
        // Dash turns the single Forward into a run that carries on by itself, so the frames that
        // follow need no command.
        SDungeonMoveResult all = Frame(DungeonCommandForward, 16, true);
        const SDungeonMoveResult rest = UntilIdle(16, true);
        // The first footstep, or the bump, is reported by the frame that took the command, before
        // UntilIdle starts gathering, so the two lists have to be joined for the count to come out
        // right.
        all.sounds.insert(all.sounds.end(), rest.sounds.begin(), rest.sounds.end());
        EXPECT_EQ(c.endRow, m_Mover.State().y);
        EXPECT_EQ(4, m_Mover.State().x);
        EXPECT_FALSE(m_Mover.State().running);
        // Starting from row 12, the cells entered are the rows 11 down to endRow. The border case
        // ends at row 1 and so gives 11 cells.
        const size_t cells = size_t(12 - c.endRow);
        ASSERT_EQ(cells, rest.entered.size());
        for (size_t i = 0; i < cells; ++i) {
            EXPECT_EQ(INT32(11 - i), rest.entered[i].y);
        }
        // One footstep per cell, a bump when nothing moved.
        EXPECT_EQ(cells == 0 ? std::vector<INT32>{DungeonSoundBump}
                             : std::vector<INT32>(cells, DungeonSoundStep),
                  all.sounds);
        // No new run (nor step) until the direction is released.
        if (c.endRow != 1 && (c.eventRow != 0 || cells == 0)) {
            const INT32 y = m_Mover.State().y;
            // Takes the obstacle away so that only the missing release can hold the party back.
            // With an added wall, that row is opened; in the event cases this merely sets the
            // border wall at row 0 again, and the next line clears the code.
            m_Maze.SetWall(4, c.wallRow == 0 ? 0 : c.wallRow, c.wallRow == 0 ? 1 : 0);
            m_Maze.SetEventCode(4, c.eventRow, 0);
            // The frames without a command that UntilIdle ran during the run do not count as
            // letting go, so Forward is still ignored here. One idle frame without a command lifts
            // the block.
            Frame(DungeonCommandForward, 16, true);
            EXPECT_EQ(DungeonMoveIdle, m_Mover.State().moveState);
            Frame(0, 16);
            Frame(DungeonCommandForward, 16, true);
            EXPECT_EQ(DungeonMoveForward, m_Mover.State().moveState);
            EXPECT_EQ(y, m_Mover.State().y);
        }
    }
}

TEST_F(CDungeonMoveTest, RunsGoEightTimesFaster) {
    Frame(DungeonCommandForward, 16, true);
    ASSERT_TRUE(m_Mover.State().running);
    // Eleven rows lie open ahead and the step into the first is already under way, which leaves
    // 10.
    EXPECT_EQ(10, m_Mover.State().runCount); // rows 11 .. 1
    // 32 ms times eight is 256, enough for one cell. The 6 ms left over are dropped rather than
    // carried into the next step, so the timer reads 0.
    const SDungeonMoveResult r = Frame(0, 32, true);
    ASSERT_EQ(1u, r.entered.size());
    EXPECT_EQ(11, m_Mover.State().y);
    EXPECT_EQ(0u, m_Mover.State().stepTimer);
}

TEST_F(CDungeonMoveTest, ForcedStepTurnsFirstAndNeverEncounters) {
    // The party faces north, so the forced step is a quarter turn followed by a step. Two frames
    // of 125 ms finish the turn and the second of them already starts the walk; two more finish
    // the step, from x 4 to 5.
    ASSERT_EQ(S_OK, m_Mover.ForceStep(DungeonFacingEast));
    Frame(DungeonCommandBack, 125); // no walking input while forced
    EXPECT_EQ(DungeonMoveTurnRight, m_Mover.State().moveState);
    Frame(0, 125);
    EXPECT_EQ(DungeonFacingEast, m_Mover.State().direction);
    EXPECT_EQ(DungeonMoveForward, m_Mover.State().moveState);
    EXPECT_TRUE(Frame(0, 125).entered.empty());
    const SDungeonMoveResult r = Frame(0, 125, true, true); // fast forward does not speed it
    ASSERT_EQ(1u, r.entered.size());
    EXPECT_EQ(5, r.entered[0].x);
    EXPECT_FALSE(r.entered[0].mayEncounter);
    // The forced step reports its end through stepDone, as a turn does through turnDone.
    EXPECT_TRUE(m_Mover.State().stepDone);
    EXPECT_EQ(5, m_Mover.State().x);
    EXPECT_EQ(12, m_Mover.State().y);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_FAIL, m_Mover.ForceStep(0));
    }
}

// The mover does not act on these commands itself: it returns them in request and stays idle,
// leaving the caller to open the menu or map.
TEST_F(CDungeonMoveTest, MenuCommandsAreHandedOver) {
    for (INT32 command : {DungeonCommandGameMenu, DungeonCommandStarMenu, DungeonCommandBigMap,
                          DungeonCommandReturn}) {
        const SDungeonMoveResult r = Frame(command, 16);
        EXPECT_EQ(command, r.request);
        EXPECT_EQ(DungeonMoveIdle, m_Mover.State().moveState);
    }
}

TEST_F(CDungeonMoveTest, CellCodesGiveTheirEvents) {
    BYTE exhausted[11] = {};
    // Marks gathering point 4 as used up. Code 74 (70 + 4) therefore gives nothing in the table,
    // while 72 still gives point 2.
    exhausted[4] = 1;
    struct Case {
        WORD code;
        bool checkOnly;
        bool starMode;
        INT32 kind;
        INT32 value; // label, ladder index, arrow direction, gathering point or scene
        // When only checking, kind stays DungeonCellNothing and this flag alone tells of a label,
        // ladder or warp entrance. On a real entry only the labels in this table set it.
        bool reported;
        bool clearsEncounter;
    };
    const Case cases[] = {
        {0, false, false, DungeonCellNothing, 0, false, false},
        {0, true, false, DungeonCellNothing, 0, false, false},
        {12, false, false, DungeonCellLabel, 12, true, true},
        {90, false, false, DungeonCellLabel, 90, true, true},
        {12, true, false, DungeonCellNothing, 0, true, false},
        {805, false, false, DungeonCellLadderUp, 5, false, true},
        {902, false, false, DungeonCellLadderDown, 2, false, true},
        {902, true, false, DungeonCellNothing, 0, true, false},
        {103, false, false, DungeonCellArrow, 3, false, false},
        {72, false, false, DungeonCellGather, 2, false, true},
        {72, false, true, DungeonCellNothing, 0, false, false},
        {74, false, false, DungeonCellNothing, 0, false, false},
        {0x4007, true, false, DungeonCellNothing, 0, true, false},
        {0x4008, false, false, DungeonCellNothing, 0, false, false}, // no matching exit
        {0x5007, false, false, DungeonCellNothing, 0, false, false},
        {0x8003, false, false, DungeonCellNothing, 0, false, false},
        {0x9003, false, false, DungeonCellStagedScene, 3, false, false},
        {0x9003, true, false, DungeonCellNothing, 0, false, false},
    };
    // The context keeps a pointer to the local array, so the array has to outlive the calls below,
    // and gatherSlots has to match its length.
    m_Context.gatherExhausted = exhausted;
    m_Context.gatherSlots = 11;
    // The exit for entrance 0x4007: the two codes share their low digits. 0x4008 has no such
    // partner on the floor and so does nothing.
    m_Maze.SetEventCode(6, 2, 0x5007);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " check " << c.checkOnly);
        m_Context.starModeActive = c.starMode;
        m_Maze.SetEventCode(2, 3, c.code);
        const SDungeonCellEvent e = DungeonClassifyCell(m_Maze, 2, 3, c.checkOnly, m_Context);
        EXPECT_EQ(c.kind, e.kind);
        // Indexed by the kind, so the entries must stay in the order of the kinds' values, and a
        // new kind needs its own slot. The two zeros belong to kinds without a number to compare;
        // the warp is checked after the loop through its target cell.
        const INT32 values[] = {
            0, e.label,      e.ladderIndex, e.ladderIndex, e.arrowDirection, e.gatherPoint,
            0, e.stagedScene};
        EXPECT_EQ(c.value, values[e.kind]);
        EXPECT_EQ(c.reported, e.reported);
        EXPECT_EQ(c.clearsEncounter, e.clearsEncounter);
    }
    m_Maze.SetEventCode(2, 3, 0x4007);
    const SDungeonCellEvent warp = DungeonClassifyCell(m_Maze, 2, 3, false, m_Context);
    EXPECT_EQ(DungeonCellWarp, warp.kind);
    EXPECT_EQ(6, warp.warpTo.x);
    EXPECT_EQ(2, warp.warpTo.y);
    const SDungeonCellEvent up = DungeonClassifyCell(m_Maze, 4, 4, false, m_Context);
    EXPECT_EQ(0, up.label);
    m_Maze.SetEventCode(4, 4, 805);
    // An up ladder also carries a label, and it is not the cell's code: 805 gives ladder index 5
    // but label 801.
    EXPECT_EQ(801, DungeonClassifyCell(m_Maze, 4, 4, false, m_Context).label);
    // A position off the map gives no event rather than an error.
    EXPECT_EQ(DungeonCellNothing, DungeonClassifyCell(m_Maze, -1, 4, false, m_Context).kind);
}

TEST_F(CDungeonMoveTest, CheckCellCountsTheStepAndAnswersEventsAndEncounters) {
    m_Maze.SetEventCode(6, 2, 0x5001);
    struct Case {
        WORD code;
        bool mayEncounter;
        bool checkOnly;
        HRESULT countHr;
        bool started;
        // True when the cell holds a label, when the count started an encounter, or when the count
        // failed. Entering a ladder, arrow or warp answers false; the last two show in the mover's
        // state instead.
        bool answer;
        int counted;       // times the step was counted
        // A label or ladder turns the caller's mayEncounter off before the step is counted, while
        // an arrow or warp entrance leaves it on.
        bool countMay;     // the may-encounter byte the count saw
        bool forced, warp; // the party moves on
    };
    const Case cases[] = {
        {0, true, false, S_OK, false, false, 1, true, false, false},
        {0, true, false, S_OK, true, true, 1, true, false, false},
        {0, false, false, S_OK, false, false, 1, false, false, false},
        {0, true, false, E_FAIL, false, true, 1, true, false, false},
        {12, true, false, S_OK, false, true, 1, false, false, false},
        {12, true, true, S_OK, true, true, 0, false, false, false},
        {0x8001, true, true, S_OK, true, false, 0, false, false, false},
        {801, true, false, S_OK, false, false, 1, false, false, false},
        {104, true, false, S_OK, false, false, 1, true, true, false},
        {0x4001, true, false, S_OK, false, false, 1, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        // A forced step or a warp left over from one case would make the next one's checks on
        // forced and jump wrong.
        m_Mover = CDungeonMover();
        Place(4, 12, DungeonFacingNorth);
        m_Maze.SetEventCode(4, 12, c.code);
        int counted = 0;
        bool countMay = false;
        // Stands in for the step counter: it records how often it was called and with which flag,
        // then answers as the case asks. In the check-only cases started is true, so a call that
        // should not happen could also change the answer.
        const DungeonCountStep count = [&](bool may, bool* started) {
            ++counted;
            countMay = may;
            *started = c.started;
            return c.countHr;
        };
        SDungeonCellCheck check;
        // Optional because errors are expected only where the count fails; the guard has to exist
        // before CheckCell runs.
        std::optional<testsupport::CExpectedErrors> failedCount;
        if (FAILED(c.countHr)) {
            failedCount.emplace();
        }
        EXPECT_EQ(c.answer, m_Mover.CheckCell(m_Maze, 4, 12, c.mayEncounter, c.checkOnly, m_Context,
                                              count, &check));
        EXPECT_EQ(c.counted, counted);
        if (counted != 0) {
            EXPECT_EQ(c.countMay, countMay);
        }
        EXPECT_EQ(c.forced, m_Mover.State().forced);
        EXPECT_EQ(c.warp, m_Mover.State().jump == DungeonJumpWarp);
        // The warp puts the party on the exit's cell (6, 2) within CheckCell itself, while the
        // jump that covers and uncovers the view is still to run.
        EXPECT_EQ(c.warp ? 6 : 4, m_Mover.State().x);
    }
}

TEST_F(CDungeonMoveTest, BgmMixFollowsTheDistanceToTheFirstSoundPoint) {
    m_Maze.SetSoundPoint(0, 2, 3);
    struct Case {
        INT32 x, y, first, second;
    };
    // The values fit 256 * d / 15 with the fraction dropped, where d is the horizontal plus the
    // vertical distance to (2, 3). For (6, 6), d is 4 + 3 = 7, giving 119 and 256 - 119 = 137; (8,
    // 14) has d = 17 and is held at 256.
    const Case cases[] = {
        {2, 3, 0, 256}, {3, 3, 17, 239}, {6, 6, 119, 137}, {7, 13, 256, 0}, {8, 14, 256, 0},
    };
    for (const Case& c : cases) {
        const SDungeonBgmMix mix = DungeonBgmMix(m_Maze, c.x, c.y);
        EXPECT_EQ(c.first, mix.first) << c.x << "," << c.y;
        EXPECT_EQ(c.second, mix.second) << c.x << "," << c.y;
    }
}

TEST_F(CDungeonMoveTest, WarpsAndFloorChangesCoverArriveAndUncover) {
    struct Tick {
        DWORD ms;
        // Whether the new floor is ready. A floor change stays covered until this is true: with
        // the cover done after 300 + 300 ms, the first 16 ms frame still waits and the second
        // arrives. Covering and uncovering take 500 ms each.
        bool loaded;
        std::vector<INT32> actions;
    };
    struct Case {
        const char* name;
        bool floor;
        std::vector<Tick> frames;
    };
    const std::vector<INT32> none;
    const std::vector<INT32> arrive{DungeonJumpArrived, DungeonJumpUncover};
    const std::vector<INT32> ended{DungeonJumpEnded};
    const Case cases[] = {
        {"warp",
         false,
         {{499, true, none}, {1, true, arrive}, {499, true, none}, {1, true, ended}}},
        {"floor change",
         true,
         {{300, true, none},
          {300, false, {DungeonJumpLoadFloor}},
          {16, false, none},
          {16, true, arrive},
          {250, true, none},
          {250, true, ended}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(S_OK, c.floor ? m_Mover.ChangeFloor(1) : m_Mover.StartWarp());
        for (const Tick& f : c.frames) {
            SDungeonMoveResult r;
            m_Mover.Update(m_Maze, {DungeonCommandForward, false, false, f.ms, f.loaded}, m_Context,
                           &r);
            EXPECT_EQ(f.actions, r.jumpActions);
            EXPECT_EQ(DungeonMoveIdle, m_Mover.State().moveState); // no walking meanwhile
        }
        EXPECT_EQ(DungeonJumpNone, m_Mover.State().jump);
        // Forward was given all through the jump, and the first frame after its end starts a step
        // without a release in between.
        Frame(DungeonCommandForward, 16);
        EXPECT_EQ(DungeonMoveForward, m_Mover.State().moveState);
    }
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_FAIL, m_Mover.ChangeFloor(2));
    }
    // The refused floor change must not leave a jump half started, since a pending jump keeps the
    // party from walking.
    EXPECT_EQ(DungeonJumpNone, m_Mover.State().jump);
}

} // namespace
