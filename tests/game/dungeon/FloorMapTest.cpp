// Floor layer files written by rpgpack and read into the floor grid: the cell codes of the four
// layers, the arrival ladder, map objects broken, reloaded and restored, and where the demo
// floors' arrows lead.
#include <gtest/gtest.h>

#include "game/dungeon/DungeonMove.h"
#include "game/dungeon/DungeonWork.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/game/dungeon/DungeonFixture.h"

namespace {

struct SCell {
    const char* a; // model layer
    const char* b; // event layer
    const char* c; // value layer
    const char* d; // enemy-field layer
    INT32 wall;
    WORD event;
    WORD mesh;
    WORD variant;
    INT32 value;
    INT32 field;
};

// One map row at y = 1, cell x = index.
const SCell kCells[] = {
    {"A", "M", "", "1", 0, 0, 0, 0, 0, 1},
    {"Cd", "MA", "S5", "2", 0, 10, 2, 3, 5, 2},
    {"C", "Ma", "KA", "3", 0, 10, 2, 0, 10, 3},
    {"CD", "M7", "X5", "9", 0, 7, 2, 0, 0, 9},
    {"1", "採3", "", "1", 0, 73, 43, 0, 0, 1},
    {"階上", "ボ", "", "1", 0, 90, 41, 0, 0, 1},
    {"階下", "F0", "", "1", 0, 0x8000, 42, 0, 0, 1},
    {"階x", "F1", "", "1", 0, 0x8001, 0, 23, 0, 1},
    {"", "F5", "", "1", 0, 0x8005, 0, 0, 0, 1},
    {"zz", "E2", "", "1", 0, 0x9002, 0, 25, 0, 1},
    {"A", "壊4", "", "1", 1, 0x3004, 0, 0, 0, 1},
    {"A", "始2", "", "1", 0, 802, 0, 0, 0, 1},
    {"A", "上3", "", "1", 0, 803, 0, 0, 0, 1},
    {"A", "終1", "", "1", 0, 901, 0, 0, 0, 1},
    {"A", "下4", "", "1", 0, 904, 0, 0, 0, 1},
    {"A", "↑", "", "1", 0, 101, 0, 0, 0, 1},
    {"A", "→", "", "1", 0, 102, 0, 0, 0, 1},
    {"A", "↓", "", "1", 0, 103, 0, 0, 0, 1},
    {"A", "←", "", "1", 0, 104, 0, 0, 0, 1},
    {"A", "ワA", "", "1", 0, 0x4000, 0, 0, 0, 1},
    {"A", "ワb", "", "1", 0, 0x5001, 0, 0, 0, 1},
    {"A", "ワ1", "", "1", 0, WORD(0x5000 + (u'1' - u'a')), 0, 0, 0, 1},
    {"A", "戻4", "", "1", 0, 0, 0, 0, 0, 1},
    {"A", "戻c", "", "1", 0, 0, 0, 0, 0, 1},
    {"A", "上2", "", "1", 0, 802, 0, 0, 0, 1},
    {"A", "1", "", "", 1, 0, 0, 0, 0, 0},
};
constexpr INT32 kRow = 1;
constexpr INT32 kLaterLadder = 24; // the second 上2 / 始2 cell

std::string FloorSource() {
    std::string legend;
    std::string row;
    for (size_t i = 0; i < std::size(kCells); ++i) {
        const char symbol = static_cast<char>('a' + i);
        const SCell& c = kCells[i];
        legend += std::string(1, symbol) + "\t" + c.a + "\t" + c.b + "\t" + c.c + "\t" + c.d + "\n";
        row += symbol;
    }
    return "name\tT1\noffset\t0\t1\nlegend\n" + legend + "map\n" + row + "\n";
}

class CFloorMapTest : public CDungeonDataTest {
protected:
    void SetUp() override {
        CDungeonDataTest::SetUp();
        ASSERT_EQ(S_OK, m_Save.Reset());
        m_Work.AttachState(&m_Save, 0);
    }

    // Loads the fixture floor, whose faulty cells each load reports (the first test checks
    // the reports).
    HRESULT LoadFixtureFloor() {
        testsupport::CExpectedErrors reported;
        return m_Work.LoadFloorMap(u"T1");
    }

    CDungeonSaveData m_Save;
    CTWork_Dungeon m_Work;
};

TEST_F(CFloorMapTest, EveryCellCodeOfTheFourLayers) {
    WriteFloor(FloorSource());
    SetVariable(u"nDungeonMainSearch", 1);
    testsupport::CCapturedLog log;
    ASSERT_EQ(S_OK, m_Work.LoadFloorMap(u"T1"));
    const CMaze& maze = m_Work.m_Maze;
    for (INT32 x = 0; x < INT32(std::size(kCells)); ++x) {
        const SCell& c = kCells[x];
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(c.wall, maze.GetWall(x, kRow));
        EXPECT_EQ(c.event, maze.GetEventCode(x, kRow));
        EXPECT_EQ(c.mesh, maze.GetMeshKind(x, kRow));
        EXPECT_EQ(c.variant, maze.GetMeshVariant(x, kRow));
        EXPECT_EQ(c.value, maze.GetValue(x, kRow));
        EXPECT_EQ(c.field, m_Work.m_MapLayers[3].GetEnemyFieldIndex(x, kRow));
    }
    // Outside the drawn row every cell is a solid wall without an event.
    EXPECT_EQ(1, maze.GetWall(5, 0));
    EXPECT_EQ(DungeonMeshBlock, maze.GetMeshKind(5, 0));
    EXPECT_EQ(6, maze.GetSoundPoint(0).x);
    EXPECT_EQ(7, maze.GetSoundPoint(1).x);
    EXPECT_TRUE(log.Contains(u"ワープ指定にアルファベト以外が使われています"));
    EXPECT_TRUE(log.Contains(u"階段の２文字目の指定が異常です=x x=7 y=1"));
    EXPECT_TRUE(log.Contains(u"文字の指定が異常です= x=25 y=1"));

    // The main-search object is only there while the variable was set at load time.
    SetVariable(u"nDungeonMainSearch", 0);
    ASSERT_EQ(S_OK, m_Work.LoadFloorMap(u"T1"));
    EXPECT_EQ(0, maze.GetEventCode(5, kRow));
}

TEST_F(CFloorMapTest, TheLastMatchingLadderIsTheArrivalCell) {
    WriteFloor(FloorSource());
    struct {
        INT32 upDown;
        INT32 index;
        INT32 x;
        INT32 y;
    } const cases[] = {
        {0, 2, kLaterLadder, kRow}, // 始2 and, later, 上2
        {0, 3, 12, kRow},
        {1, 4, 14, kRow},
        {1, 2, 3, 3}, // no 終2 / 下2: the cell stays
        {0, 9, 3, 3},
    };
    for (const auto& c : cases) {
        SetVariable(u"nDungeonLadderUpDown", c.upDown);
        SetVariable(u"nDungeonLadderIndex", c.index);
        m_Work.m_X = 3;
        m_Work.m_Y = 3;
        ASSERT_EQ(S_OK, LoadFixtureFloor());
        EXPECT_EQ(c.x, m_Work.m_X) << c.upDown << " " << c.index;
        EXPECT_EQ(c.y, m_Work.m_Y) << c.upDown << " " << c.index;
    }
}

TEST_F(CFloorMapTest, MapObjectsBreakReloadAndRestore) {
    WriteFloor(FloorSource());
    ASSERT_EQ(S_OK, LoadFixtureFloor());
    CMaze& maze = m_Work.m_Maze;
    const SDungeonFloorRecord& floor = m_Save.state.floors[0];

    EXPECT_EQ(S_OK, m_Work.BreakMapObject(4));
    EXPECT_EQ(0, maze.GetWall(10, kRow));
    EXPECT_EQ(0, maze.GetEventCode(10, kRow));
    EXPECT_EQ(1, floor.removedObjects[4]);
    // A reload builds the wall again; the saved flag breaks it again.
    ASSERT_EQ(S_OK, LoadFixtureFloor());
    EXPECT_EQ(1, maze.GetWall(10, kRow));
    ASSERT_EQ(S_OK, m_Work.ReapplyBrokenMapObjects());
    EXPECT_EQ(0, maze.GetWall(10, kRow));

    // Restoring finds 壊4 before 戻4; 12 has only its 戻c cell.
    EXPECT_EQ(S_OK, m_Work.RestoreMapObject(4));
    EXPECT_EQ(1, maze.GetWall(10, kRow));
    EXPECT_EQ(0x3004, maze.GetEventCode(10, kRow));
    EXPECT_EQ(0, floor.removedObjects[4]);
    EXPECT_EQ(0, maze.GetWall(22, kRow));
    EXPECT_EQ(S_OK, m_Work.RestoreMapObject(12));
    EXPECT_EQ(1, maze.GetWall(23, kRow));
    EXPECT_EQ(0x300C, maze.GetEventCode(23, kRow));

    // Numbers outside 0..35 would name other events (4096 is warp A): refused.
    testsupport::CCapturedLog log;
    for (INT32 n : {-1, 36, 4096}) {
        EXPECT_EQ(S_OK, m_Work.BreakMapObject(n));
        EXPECT_EQ(S_OK, m_Work.RestoreMapObject(n));
    }
    EXPECT_TRUE(log.Contains(u"map object 4096 out of 0..35"));
    EXPECT_EQ(0x4000, maze.GetEventCode(19, kRow));
    EXPECT_EQ(0, maze.GetWall(19, kRow));
}

TEST_F(CFloorMapTest, ShortLayersAndLongCells) {
    rpgpack::SFloorFaults faults;
    faults.rows = 63;
    WriteFloor(FloorSource(), faults);
    CKoteiMapData layer;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(HR_RECORD_CHECK, layer.Open(u"T1_B.bin"));
        EXPECT_EQ(E_FAIL, LoadFixtureFloor());
        EXPECT_EQ(E_FAIL, m_Work.LoadFloorMap(u"MISSING"));
    }

    // A three-character cell is cut to the two a cell holds.
    faults = {};
    faults.cells.push_back({1, 0, kRow, u"M12"});
    WriteFloor(FloorSource(), faults);
    ASSERT_EQ(S_OK, LoadFixtureFloor());
    EXPECT_EQ(1, m_Work.m_Maze.GetEventCode(0, kRow));
    INT32 x = -1;
    INT32 y = -1;
    EXPECT_EQ(0, m_Work.m_MapLayers[1].FindCell(u"M1", &x, &y));
    EXPECT_EQ(0, x);
    EXPECT_EQ(1, m_Work.m_MapLayers[1].FindCell(u"M9", &x, &y));
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(E_FAIL, m_Work.m_MapLayers[1].FindCell(nullptr, &x, &y));
}

// An arrow pushes the party one cell on whatever lies there: every arrow of the demo floors must
// point at an open cell of its map, with an enemy field.
TEST_F(CFloorMapTest, TheDemoFloorsArrowsPointAtOpenCells) {
    const std::string demo = std::string(MIRABU_SOURCE_DIR) + "/demo/DG/rpg/";
    for (const char* floor : {"D1F1", "D1F2"}) {
        SCOPED_TRACE(floor);
        std::string source;
        ASSERT_TRUE(mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(demo + floor + ".txt"), &source));
        WriteFloor(source);
        ASSERT_EQ(S_OK, m_Work.LoadFloorMap(mirabu::Utf8ToUtf16(floor).c_str()));
        const CMaze& maze = m_Work.m_Maze;
        int arrows = 0;
        for (INT32 y = 0; y < maze.GetHeight(); ++y) {
            for (INT32 x = 0; x < maze.GetWidth(); ++x) {
                const WORD code = maze.GetEventCode(x, y);
                if (code < DungeonEventArrowNorth || code >= DungeonEventArrowNorth + 4) {
                    continue;
                }
                ++arrows;
                const SMazePoint to =
                    DungeonNeighbour(x, y, INT32(code) - (DungeonEventArrowNorth - 1));
                SCOPED_TRACE(testing::Message() << "arrow at " << x << "," << y);
                EXPECT_EQ(0, maze.GetWall(to.x, to.y));
                EXPECT_NE(0, m_Work.m_MapLayers[3].GetEnemyFieldIndex(to.x, to.y));
            }
        }
        if (std::string(floor) == "D1F1") {
            EXPECT_EQ(3, arrows);
        }
    }
}

} // namespace
