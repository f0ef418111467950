// The floor grid and the party's surroundings: seen marking with the floor's explored share,
// the side walls, the turn, and the explored result offered to the wider game.
#include <gtest/gtest.h>

#include "game/datachar/DataChar.h"
#include "game/dungeon/DungeonWork.h"
#include "tests/game/datachar/TableFixture.h"
#include "tests/game/dungeon/FakeDungeonResults.h"

namespace {

using dungeontest::CFakeDungeonResults;

// Attaches the work to floor record 2 over a 64 by 64 grid of walls. Tests open cells, then check
// the grid, the saved floor record and the party's state side by side.
class CMazeTest : public CTableTest {
protected:
    void SetUp() override {
        CTableTest::SetUp();
        ASSERT_EQ(S_OK, m_Save.Reset());
        m_Work.AttachState(&m_Save, 2);
        ASSERT_EQ(S_OK, m_Work.m_Maze.Create(64, 64));
        m_Work.m_Maze.Clear();
    }
    void TearDown() override {
        // The result receiver and the trial list are global, so both are dropped here to keep one
        // test's data out of the next.
        SetDungeonResults(nullptr);
        GetTrialResultList()->Release();
        CTableTest::TearDown();
    }
    // Opens count cells row by row from (0, 0).
    void OpenCells(INT32 count) {
        for (INT32 i = 0; i < count; ++i) {
            // Column i % 64, row i / 64: a count of 100 opens row 0 completely and x 0..35 of row
            // 1.
            m_Work.m_Maze.SetWall(i % 64, i / 64, 0);
        }
    }

    CDungeonSaveData m_Save;
    CTWork_Dungeon m_Work;
};

TEST_F(CMazeTest, CellsOutsideAnswerTheirSentinels) {
    CMaze& maze = m_Work.m_Maze;
    testsupport::CCapturedLog log;
    for (const auto& [x, y] :
         {std::pair{-1, 0}, std::pair{64, 0}, std::pair{0, -1}, std::pair{0, 64}}) {
        EXPECT_EQ(-1, maze.GetWall(x, y));
        EXPECT_EQ(-1, maze.GetSeen(x, y));
        EXPECT_EQ(0xFFFF, maze.GetEventCode(x, y));
        EXPECT_EQ(-1, maze.GetValue(x, y));
        EXPECT_EQ(0xFFFF, maze.GetMeshKind(x, y));
        EXPECT_EQ(0xFFFF, maze.GetMeshVariant(x, y));
        EXPECT_EQ(E_FAIL, maze.SetWall(x, y, 0));
        EXPECT_FALSE(maze.MarkSeen(x, y, 255));
        maze.SetEventCode(x, y, 5);
    }
    INT32 x = 0;
    INT32 y = 0;
    // Proves that the four writes of code 5 outside the grid were dropped. A failed search also
    // overwrites the outputs, as x started at 0.
    EXPECT_FALSE(maze.FindEventCode(5, &x, &y));
    EXPECT_EQ(-1, x);
    maze.SetMeshKind(1, 1, 7);
    maze.SetMeshVariant(1, 1, 2);
    // Variants accumulate where the mesh kind is simply stored: 2 followed by 1 reads back as 3.
    maze.SetMeshVariant(1, 1, 1);
    EXPECT_EQ(7, maze.GetMeshKind(1, 1));
    EXPECT_EQ(3, maze.GetMeshVariant(1, 1));
    maze.SetSoundPoint(2, 4, 4);
    EXPECT_EQ(0, maze.GetSoundPoint(2).x);
}

TEST_F(CMazeTest, SeenMarkingWritesTheFloorsSeenMap) {
    CMaze& maze = m_Work.m_Maze;
    SDungeonFloorRecord& floor = m_Save.state.floors[2];
    maze.SetWall(5, 6, 0);
    EXPECT_FALSE(maze.MarkSeen(5, 7, 255)); // a wall
    EXPECT_EQ(0, floor.seenMap[5 * 64 + 7]);
    EXPECT_TRUE(maze.MarkSeen(5, 6, 3));
    // A lower level outranks a higher one. Over level 3, marking with 255 returns false and leaves
    // the grid alone, while marking with 1 below replaces it.
    EXPECT_FALSE(maze.MarkSeen(5, 6, 255)); // already seen at a lower level
    EXPECT_EQ(3, maze.GetSeen(5, 6));
    EXPECT_EQ(255, floor.seenMap[5 * 64 + 6]); // still written, at x * 64 + y
    EXPECT_TRUE(maze.MarkSeen(5, 6, 1));
    EXPECT_EQ(1, maze.GetSeen(5, 6));
}

TEST_F(CMazeTest, ExploredShareAndTheExploredResult) {
    WriteTable("TR.bin", "TrialResult\n28\tExplorer\t35\tmessage\ttitle\t0\t0\t0\t0\n");
    ASSERT_EQ(S_OK, GetTrialResultList()->Load(u"DC.arc", u"TR.bin"));
    CFakeDungeonResults results;
    SetDungeonResults(&results);
    // 100 walkable cells, 30 of them (row 1, x 0..29) seen.
    OpenCells(100);
    for (INT32 x = 0; x < 30; ++x) {
        m_Work.m_Maze.MarkSeen(x, 1, 255);
    }
    m_Work.ComputeExplored();
    const SDungeonFloorRecord& floor = m_Save.state.floors[2];
    // ComputeExplored keeps 100 - 13 = 87 as the count for later steps, but its own share is over
    // the full 100 cells: 30 * 1000 / 100 = 300.
    EXPECT_EQ(87, m_Work.m_WalkableCount);
    EXPECT_EQ(30u, floor.seenCount);
    EXPECT_EQ(300u, floor.exploredShare);
    // (0, 1) and its neighbours: only (0, 0) is new.
    ASSERT_EQ(S_OK, m_Work.MarkSeenAround(0, 1));
    EXPECT_EQ(31u, floor.seenCount);
    // MarkSeenAround divides by the reduced count: 31 * 1000 / 87 = 356. That passes the table
    // row's 35 per cent, which 300 had not.
    EXPECT_EQ(356u, floor.exploredShare);
    EXPECT_EQ(1, results.unlocks); // 35 per cent reached
    ASSERT_EQ(S_OK, m_Work.MarkSeenAround(40, 0));
    EXPECT_EQ(1, results.unlocks); // once only

    // A floor of 13 walkable cells or fewer still gives a share of at most 1000.
    m_Work.m_Maze.Clear();
    OpenCells(10);
    m_Work.ComputeExplored();
    // 10 - 13 would be negative, so three seen cells out of ten must still end at the cap of 1000.
    ASSERT_EQ(S_OK, m_Work.MarkSeenAround(4, 0));
    EXPECT_EQ(1000u, floor.exploredShare);
}

TEST_F(CMazeTest, SideWallsFollowTheFacing) {
    CMaze& maze = m_Work.m_Maze;
    maze.SetWall(10, 10, 0);
    maze.SetWall(11, 10, 0); // east of the party is open
    m_Work.m_X = 10;
    m_Work.m_Y = 10;
    struct {
        INT32 facing;
        BYTE walls[4]; // front, right, back, left
    } const cases[] = {
        {DungeonFacingNorth, {1, 0, 1, 1}},
        {DungeonFacingEast, {0, 1, 1, 1}},
        {DungeonFacingSouth, {1, 1, 1, 0}},
        {DungeonFacingWest, {1, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        m_Work.m_Direction = c.facing;
        m_Work.UpdateSideWalls(false);
        EXPECT_EQ(0, std::memcmp(c.walls, m_Work.m_SideWalls, 4)) << c.facing;
    }
    // Passing true closes the four sides regardless of the grid; the open east side would
    // otherwise show up behind the west-facing party.
    m_Work.UpdateSideWalls(true);
    EXPECT_EQ(0, std::memcmp("\1\1\1\1", m_Work.m_SideWalls, 4));
    // A cell outside the grid counts as open.
    m_Work.m_X = 0;
    m_Work.m_Y = 0;
    // The cell ahead is (0, -1), where GetWall answers -1. Here that reads as open, while the
    // small map's chips draw the same edge closed.
    m_Work.m_Direction = DungeonFacingNorth;
    m_Work.UpdateSideWalls(false);
    EXPECT_EQ(0, m_Work.m_SideWalls[0]);
}

TEST_F(CMazeTest, TurnsEndAfterAQuarterSecond) {
    struct {
        INT32 facing;
        DWORD state;
        INT32 endFacing;
        float endYaw;
    } const cases[] = {
        {4, DungeonMoveTurnRight, 1, 0.0f},
        {1, DungeonMoveTurnLeft, 4, -270.0f},
        {2, DungeonMoveTurnRight, 3, -180.0f},
    };
    for (const auto& c : cases) {
        m_Work.m_Direction = c.facing;
        m_Work.m_MoveState = c.state;
        // An odd base separates the two phases: halfway, the yaw is 10 plus or minus 45 degrees,
        // but the finished turn ignores the base and takes 90 - 90 * facing.
        SetMazeTurnBaseYaw(10.0f);
        m_Work.m_StepTimer = 125;
        bool done = false;
        ASSERT_EQ(S_OK, m_Work.UpdateTurn(&done));
        EXPECT_FALSE(done);
        EXPECT_FLOAT_EQ(c.state == DungeonMoveTurnLeft ? 55.0f : -35.0f, m_Work.m_MazeYawOffset);
        // 260 is past the 250 ms limit; the timer goes back to 0 and the extra 10 ms are not
        // carried over.
        m_Work.m_StepTimer = 260;
        ASSERT_EQ(S_OK, m_Work.UpdateTurn(&done));
        EXPECT_TRUE(done);
        EXPECT_EQ(c.endFacing, m_Work.m_Direction);
        EXPECT_FLOAT_EQ(c.endYaw, m_Work.m_MazeYawOffset);
        EXPECT_EQ(0u, m_Work.m_StepTimer);
        EXPECT_EQ(DungeonMoveIdle, m_Work.m_MoveState);
        // The map marker turns opposite to the maze's yaw: facing 4 gives 270 here against -270
        // there.
        EXPECT_FLOAT_EQ(float(c.endFacing * 90 - 90), m_Work.m_MapMarkerRotation);
    }
}

} // namespace
