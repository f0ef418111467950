// The maze view on a fake scene that answers mesh names, lights and blooms: the view cells per
// facing, the walls, joints and pillars a cell shows, what lies outside the grid, the object
// scenes and the light modes.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>

#include "game/dungeon/MazeView.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

class CFakeMazeScene : public IMazeScene {
public:
    // Every name asked for is "found" when it is in the scene: the mesh is the name itself.
    const void* FindMeshContaining(const WCHAR* text) override {
        const auto it = meshes.find(text);
        return it != meshes.end() ? &*it : nullptr;
    }
    bool GetLightColour(const WCHAR* name, BYTE* r, BYTE* g, BYTE* b) override {
        const auto it = lights.find(name);
        if (it == lights.end()) {
            return false;
        }
        *r = it->second[0];
        *g = it->second[1];
        *b = it->second[2];
        return true;
    }
    HRESULT SelectBloom(const WCHAR* name) override {
        bloom = name;
        return S_OK;
    }
    const void* Mesh(const std::u16string& name) const { return &*meshes.find(name); }

    std::set<std::u16string> meshes;
    std::map<std::u16string, std::array<BYTE, 3>> lights;
    std::u16string bloom;
};

// Parts 0..17 shown, as a string of 0 and 1.
std::string Shown(const CMazeMesh& mesh) {
    std::string s;
    for (bool on : mesh.shown) {
        s += on ? '1' : '0';
    }
    return s;
}

class CMazeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, m_Maze.Create(7, 7));
        for (INT32 y = 0; y < 7; ++y) {
            for (INT32 x = 0; x < 7; ++x) {
                m_Maze.SetMeshKind(x, y, 0);
            }
        }
        for (int n = 0; n < 13; ++n) {
            m_Scene.meshes.insert(u":床_A" + Two(n));
        }
        for (int n = 0; n < 5; ++n) {
            m_Scene.meshes.insert(u":床_A" + Two(n) + u"a");
        }
        m_View.SetScene(CMazeView::SceneMaze, &m_Scene);
        m_View.SetScene(CMazeView::SceneGather, &m_Gather);
        m_View.BuildPartTables();
    }
    static std::u16string Two(int n) {
        return std::u16string(1, char16_t(u'0' + n / 10)) + char16_t(u'0' + n % 10);
    }
    void Rebuild(INT32 x, INT32 y, INT32 facing, const SMazeViewContext& context = {}) {
        m_View.Rebuild(x, y, facing, m_Maze, false, context);
    }

    CMaze m_Maze;
    CFakeMazeScene m_Scene;
    CFakeMazeScene m_Gather;
    CMazeView m_View;
};

TEST_F(CMazeViewTest, ViewCellsPerFacing) {
    struct SCase {
        INT32 facing;
        INT32 i;
        INT32 x;
        INT32 y;
    };
    for (const SCase& c : {SCase{1, 0, 8, 11}, SCase{1, 39, 14, 6}, SCase{1, 10, 7, 9},
                           SCase{2, 0, 9, 8}, SCase{2, 39, 14, 14}, SCase{3, 0, 12, 9},
                           SCase{3, 39, 6, 14}, SCase{4, 0, 11, 12}, SCase{4, 39, 6, 6}}) {
        const SMazePoint p = CMazeView::ViewCell(c.i, 10, 10, c.facing);
        EXPECT_EQ(c.x, p.x) << c.facing << " " << c.i;
        EXPECT_EQ(c.y, p.y) << c.facing << " " << c.i;
    }
    EXPECT_EQ(kMazeCentreSlot, CMazeView::SlotOf(10, 10, 10, 10));
    // Grid north is world +z: the cell ahead lies one row up the slots.
    EXPECT_EQ(kMazeCentreSlot + 11, CMazeView::SlotOf(10, 9, 10, 10));
}

TEST_F(CMazeViewTest, TheShapesOfCells) {
    // Party at (3, 3) facing north; (3, 2) ahead has solid corners north-east and north-west.
    m_Maze.SetMeshKind(4, 1, kMazeSolidKind);
    m_Maze.SetMeshKind(2, 1, kMazeSolidKind);
    // (1, 3) to the left has a map object west of it and solid (1, 2) north of it.
    m_Maze.SetEventCode(0, 3, 0x3000);
    m_Maze.SetMeshKind(1, 2, kMazeSolidKind);
    m_Maze.SetMeshVariant(3, 3, 0);
    Rebuild(3, 3, 1);
    struct SCase {
        INT32 x;
        INT32 y;
        const char* shown; // floor, N E S W, joints NE ES SW WN, pillars NE SE SW NW, decorations
    };
    for (const SCase& c : {
             SCase{3, 2, "100000000100110000"},  // pillars 9 and 12 only
             SCase{3, 3, "100000000000010000"},  // open on all sides
             SCase{1, 3, "110010001000011001"},  // north and west walls with their joint
             SCase{1, 2, "100000000000010000"},  // solid: the bare floor
             SCase{3, -1, "100000000000010000"}, // outside the grid: kind 43
             SCase{3, 0, "110000000011011000"},  // the grid's edge closed; solid corners
         }) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(c.shown, Shown(m_View.Mesh(CMazeView::SlotOf(c.x, c.y, 3, 3))));
    }
    // Parts bind to the kind's meshes by name.
    const CMazeMesh& ahead = m_View.Mesh(CMazeView::SlotOf(3, 2, 3, 3));
    EXPECT_EQ(m_Scene.Mesh(u":床_A09"), ahead.part[9]);
    EXPECT_EQ(m_Scene.Mesh(u":床_A00a"), ahead.part[13]);
    EXPECT_EQ(nullptr, m_View.Tables().base[kMazeBaseParts]); // no "B" meshes
    // A slot outside the view keeps the bare floor.
    EXPECT_EQ("100000000000010000", Shown(m_View.Mesh(0)));
}

TEST_F(CMazeViewTest, ObjectsAndTheStarMode) {
    m_Maze.SetEventCode(3, 1, 72);
    m_Maze.SetEventCode(4, 2, 90);
    m_Maze.SetMeshKind(2, 2, kMazeStairsUpKind);
    m_Gather.lights[u"採掘"] = {10, 20, 30};
    SDungeonGatherSlot slots[kMazeGatherMeshes] = {};
    slots[2].kind = 1;
    for (const DWORD star : {0u, 1u}) {
        SCOPED_TRACE(star);
        SMazeViewContext context;
        context.starMode = star;
        context.gatherSlots = slots;
        Rebuild(3, 3, 1, context);
        EXPECT_EQ(star == 0, m_View.Gathering(2).visible);
        EXPECT_TRUE(m_View.Object(CMazeView::SceneBoss).visible);
        EXPECT_EQ(CMazeView::SlotOf(4, 2, 3, 3), m_View.Object(CMazeView::SceneBoss).slot);
        EXPECT_TRUE(m_View.Object(CMazeView::SceneStairsUp).visible);
        EXPECT_FALSE(m_View.Object(CMazeView::SceneStairsDown).visible);
    }
    EXPECT_EQ(CMazeView::SlotOf(3, 1, 3, 3), m_View.Gathering(2).slot);
    EXPECT_TRUE(m_View.Gathering(2).lit);
    EXPECT_EQ(1, m_View.Gathering(2).lightKind);
    // An exhausted point is not drawn.
    slots[2].exhausted = 1;
    SMazeViewContext context;
    context.gatherSlots = slots;
    Rebuild(3, 3, 1, context);
    EXPECT_FALSE(m_View.Gathering(2).visible);
}

TEST_F(CMazeViewTest, LightModes) {
    m_Scene.lights[u"マテリアル"] = {200, 100, 50};
    m_Scene.lights[u"マテリアル_床"] = {20, 10, 5};
    m_Scene.lights[u"Light"] = {1, 2, 3};
    ASSERT_EQ(S_OK, m_View.SetLightMode(1));
    EXPECT_TRUE(m_View.IsMazeLit());
    EXPECT_TRUE(m_View.Mesh(5).lit);
    EXPECT_EQ(200, m_View.Mesh(5).light[0][0]);
    EXPECT_EQ(20, m_View.Mesh(5).light[1][0]);
    EXPECT_EQ(u"マテリアル", m_Scene.bloom);
    // Mode 0 brings every light back to white.
    ASSERT_EQ(S_OK, m_View.SetLightMode(0));
    EXPECT_FALSE(m_View.IsMazeLit());
    EXPECT_FALSE(m_View.Mesh(5).lit);
    EXPECT_EQ(255, m_View.Mesh(5).light[0][0]);
    EXPECT_EQ(255, m_View.Mesh(5).light[1][2]);
    EXPECT_EQ(u"通常", m_Scene.bloom);
    // A missing light is logged and ends the change.
    testsupport::CCapturedLog log;
    m_Scene.bloom.clear();
    ASSERT_EQ(S_OK, m_View.SetLightMode(2));
    EXPECT_TRUE(log.Contains(u"ライトがありません : name=トライアル"));
    EXPECT_TRUE(m_Scene.bloom.empty());
}

} // namespace
