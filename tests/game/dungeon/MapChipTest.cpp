// The floor map's chips on a small fixture floor (every cell a wall unless carved), and the
// pictures of the cockpit over a plain background and of the demo floor's big map, compared
// with golden pictures (any channel may differ by 4, at most 0.1 % of the pixels by more).
#include <cmath>
#include <string>
#include <vector>

#include "tests/game/dungeon/CockpitFixture.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace {

using namespace cockpit;

constexpr int kTolerance = 4;
// Integer arithmetic: 480000 / 1000 allows 480 pixels beyond the tolerance.
constexpr size_t kMaxOff = 800 * 600 / 1000;

// Gives the tests a walled grid inside the cockpit's dungeon work. They carve and mark cells, call
// Refresh to turn the grid into chips, and then read back either the chip numbers by grid position
// or the sprites that show them.
class CMapChipTest : public CCockpitTest {
protected:
    void SetUp() override {
        CCockpitTest::SetUp();
        ASSERT_EQ(m_Work->m_Maze.Create(kDungeonMapSize, kDungeonMapSize), S_OK);
        m_Work->m_Maze.Clear();
    }
    CMaze& Grid() { return m_Work->m_Maze; }
    CMapChip& Chips() { return m_Work->m_MapChip; }
    void Carve(INT32 x, INT32 y, bool seen) {
        // The wall has to go first, because MarkSeen refuses a cell that is still a wall.
        Grid().SetWall(x, y, 0);
        if (seen) {
            Grid().MarkSeen(x, y, 255);
        }
    }
    // The chip a grid cell shows in a window centred on (cx, cy).
    INT32 FloorAt(INT32 cx, INT32 cy, INT32 x, INT32 y) {
        const INT32 h = Chips().GetViewSize() / 2;
        // The getter takes row before column, and the window's centre is slot (h, h). With h = 6
        // and a centre of (12, 12), cell (10, 10) is row 4, column 4.
        return Chips().GetShownFloor(y - cy + h, x - cx + h);
    }
    INT32 IconAt(INT32 cx, INT32 cy, INT32 x, INT32 y) {
        const INT32 h = Chips().GetViewSize() / 2;
        return Chips().GetShownIcon(y - cy + h, x - cx + h);
    }
    void ExpectFrame(const std::string& name) {
        std::vector<std::uint32_t> px = gfxtest::BackBufferRgb();
        vgstest::ExpectGolden(px, 800, 600, name, kTolerance, kMaxOff, "tests/game/dungeon",
                              "dungeon_cockpit");
    }
    void DrawFrame() {
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405868, 1.0f, 0), D3D_OK);
        ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
        EXPECT_EQ(m_Work->DrawInterface(), S_OK);
        g_Graphics.EndScene();
    }
    void LoadDemoFloor() {
        const std::string demo = std::string(MIRABU_SOURCE_DIR) + "/demo/DG/rpg/D1F1.txt";
        std::string source;
        ASSERT_TRUE(mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(demo), &source));
        // The packed floor must be written before LoadFloorMap can read it by name; the load then
        // replaces the walled grid from SetUp.
        WriteFloor(source);
        ASSERT_EQ(m_Work->LoadFloorMap(u"D1F1"), S_OK);
    }
};

TEST_F(CMapChipTest, ChipsOfAFixtureFloor) {
    {
        // The inner scope limits the tolerated error to this one call, so an error logged later in
        // the test is still noticed.
        testsupport::CExpectedErrors refused;
        ASSERT_EQ(Chips().Init(nullptr), E_FAIL);
    }
    ASSERT_EQ(Chips().Init(m_Work.get()), S_OK);
    // (10, 10) walled in; (20, 20) open on four sides with a gathering point; (14, 10) carved
    // but unseen; the map object (30, 30) has its neighbour (31, 30) seen only later.
    Carve(10, 10, true);
    // The four neighbours stay unseen on purpose: the chip's open sides come from the walls,
    // whether or not the party has seen what lies beyond.
    Carve(20, 20, true);
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        Carve(20 + dx, 20 + dy, false);
    }
    Grid().SetEventCode(20, 20, 72);
    Carve(14, 10, false);
    // The object's own cell stays a wall, so it can't be marked seen itself; its icon depends on a
    // seen neighbour, and its floor chip stays empty throughout.
    Grid().SetEventCode(30, 30, WORD(DungeonEventMapObject + 2));
    Carve(31, 30, false);

    // The three cells checked next lie within six cells of this centre, so an empty chip there
    // comes from the cell's state and not from the window's edge.
    Chips().Refresh(12, 12, 1, &Grid());
    EXPECT_EQ(FloorAt(12, 12, 10, 10), CMapChip::ChipClosed);
    EXPECT_EQ(FloorAt(12, 12, 14, 10), CMapChip::ChipNone); // unseen
    EXPECT_EQ(FloorAt(12, 12, 11, 10), CMapChip::ChipNone); // wall
    Chips().Refresh(20, 20, 1, &Grid());
    EXPECT_EQ(FloorAt(20, 20, 20, 20), 1);
    EXPECT_EQ(IconAt(20, 20, 20, 20), CMapChip::ChipGather);

    Chips().Refresh(30, 30, 1, &Grid());
    EXPECT_EQ(IconAt(30, 30, 30, 30), CMapChip::ChipNone);
    Grid().MarkSeen(31, 30, 255);
    Chips().Refresh(30, 30, 1, &Grid());
    EXPECT_EQ(IconAt(30, 30, 30, 30), CMapChip::ChipMapObject);
    EXPECT_EQ(FloorAt(30, 30, 30, 30), CMapChip::ChipNone);

    // Gathering icons go in star mode and come back at the next refresh after it.
    m_Work->m_StarMode = 1;
    Chips().Refresh(20, 20, 1, &Grid());
    EXPECT_EQ(IconAt(20, 20, 20, 20), CMapChip::ChipNone);
    m_Work->m_StarMode = 0;
    // The mode is read during Refresh; the getter reports what the last refresh stored, so the
    // icon is still missing here.
    EXPECT_EQ(IconAt(20, 20, 20, 20), CMapChip::ChipNone);
    Chips().Refresh(20, 20, 1, &Grid());
    EXPECT_EQ(IconAt(20, 20, 20, 20), CMapChip::ChipGather);

    // The window's slots hold the chip pictures' rectangles at whole pixels.
    SDungeonLocalSprite* chip = m_Work->LocalGetObjectPointer(Chips().GetFloorChip(6 * 64 + 6));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->source.left, 64);
    EXPECT_EQ(chip->source.top, 0);
    EXPECT_EQ(chip->x, 24 + 6 * 16);
    // Scale and origin move the slots without a refresh. Half scale turns the 16-pixel pitch into
    // 8, so row 1, column 3 lands at 161 + 3 * 8 = 185 and 17 + 8 = 25.
    Chips().SetScale(0.5f, 0.5f);
    Chips().SetOrigin(161, 17);
    EXPECT_EQ(m_Work->LocalGetObjectPointer(Chips().GetFloorChip(64 + 3))->x, 161 + 24);
    EXPECT_EQ(m_Work->LocalGetObjectPointer(Chips().GetFloorChip(64 + 3))->y, 17 + 8);
}

TEST_F(CMapChipTest, TheSmallMapAtTheCornerAndItsFade) {
    ASSERT_EQ(Chips().Init(m_Work.get()), S_OK);
    Carve(0, 0, true);
    Carve(1, 0, true);
    Chips().Refresh(0, 0, 1, &Grid());
    for (INT32 r = 0; r < CMapChip::kSmallView; ++r) {
        for (INT32 c = 0; c < CMapChip::kSmallView; ++c) {
            // With the party at (0, 0) in slot (6, 6), these slots stand for negative coordinates;
            // besides having no chip, their sprites must be hidden.
            if (r < 6 || c < 6) {
                EXPECT_EQ(Chips().GetShownFloor(r, c), CMapChip::ChipNone) << r << "," << c;
                EXPECT_FALSE(
                    m_Work->LocalGetObjectPointer(Chips().GetFloorChip(r * 64 + c))->shown);
            }
        }
    }
    // A floor chip is 1 plus its closed sides: north 1, east 2, south 4, west 8. Cell (0, 0) is
    // open to the east alone, giving 14, and the sides at the grid's edge count as closed.
    EXPECT_EQ(Chips().GetShownFloor(6, 6), 1 + 1 + 4 + 8);
    EXPECT_EQ(Chips().GetShownFloor(6, 7), 1 + 1 + 2 + 4);

    const auto alpha = [&](INT32 r, INT32 c) {
        return m_Work->LocalGetObjectPointer(Chips().GetFloorChip(r * 64 + c))->alpha;
    };
    Chips().SetFade(true);
    // Slot (0, 0) is sqrt(72) = 8.49 cells from the centre, so its factor is 0.25 - 1.49 * 0.05 =
    // 0.176. Times the base 0.75 and 255 that is 33.6, cut to 33.
    const float corner = 0.75f * (0.25f - (std::sqrt(72.0f) - 7.0f) * 0.05f);
    EXPECT_NEAR(corner, 0.75f * 0.1755f, 0.001f);
    EXPECT_EQ(alpha(0, 0), DWORD(INT32(corner * 255.0f)));
    EXPECT_EQ(alpha(6, 6), DWORD(INT32(0.75f * 255.0f)));
    // Six cells out the factor is 0.5: 0.75 * 0.5 * 255 = 95.6, cut to 95.
    EXPECT_EQ(alpha(6, 0), DWORD(INT32(0.75f * 0.5f * 255.0f)));
    Chips().SetFade(false);
    EXPECT_EQ(alpha(0, 0), DWORD(INT32(0.75f * 255.0f)));

    // The front marker hides in front of a wall and blinks between 0.3 and 1 of 0.8.
    EXPECT_EQ(Chips().SetPartyMarker(DungeonFacingEast, &Grid(), false, 0, 0), 0);
    EXPECT_TRUE(m_Work->LocalGetObjectPointer(Chips().GetFrontMarker())->shown);
    EXPECT_EQ(m_Work->LocalGetObjectPointer(Chips().GetFrontMarker())->x, 24 + 7 * 16);
    EXPECT_EQ(Chips().SetPartyMarker(DungeonFacingSouth, &Grid(), false, 0, 0), 1);
    EXPECT_FALSE(m_Work->LocalGetObjectPointer(Chips().GetFrontMarker())->shown);
    // Two equal steps reach the two ends of the blink: 0.8 * 255 = 204 first, then 0.8 * 0.3 * 255
    // = 61.
    Chips().UpdateFrontMarkerBlink(1000);
    EXPECT_EQ(m_Work->LocalGetObjectPointer(Chips().GetFrontMarker())->alpha,
              DWORD(INT32(0.8f * 255.0f)));
    Chips().UpdateFrontMarkerBlink(1000);
    EXPECT_EQ(m_Work->LocalGetObjectPointer(Chips().GetFrontMarker())->alpha,
              DWORD(INT32(0.8f * 0.3f * 255.0f)));
}

TEST_F(CMapChipTest, CockpitWithTheSmallMap) {
    LoadDemoFloor();
    CCharData* party[5] = {};
    ASSERT_EQ(m_Work->SetupInterface(party), S_OK);
    for (INT32 dy = -2; dy <= 2; ++dy) {
        for (INT32 dx = -3; dx <= 3; ++dx) {
            Grid().MarkSeen(m_Work->m_X + dx, m_Work->m_Y + dy, 255);
        }
    }
    // Marking cells doesn't touch the chips, so the 7 by 5 patch around the party would stay off
    // the map without this refresh.
    Chips().Refresh(m_Work->m_X, m_Work->m_Y, m_Work->m_Direction, &Grid());
    for (INT32 slot = 0; slot < 3; ++slot) {
        ASSERT_EQ(Control().SetMemberInfo(slot, slot + 1, 120 - 30 * slot, 150), S_OK);
    }
    Interface().SetStarGauges(3, 5);
    Control().GetBase()->SetNumber(kReviveNumber, 2);
    // The minimap's background scrolled across its picture's right edge.
    Control().ScrollMap(200, 40);
    DrawFrame();
    ExpectFrame("golden_cockpit_small_map.png");
}

TEST_F(CMapChipTest, TheBigMapOfTheDemoFloorHalfExplored) {
    LoadDemoFloor();
    CCharData* party[5] = {};
    ASSERT_EQ(m_Work->SetupInterface(party), S_OK);
    for (INT32 y = 0; y < kDungeonMapSize; ++y) {
        for (INT32 x = 0; x < 5; ++x) {
            Grid().MarkSeen(x, y, 255);
        }
    }
    // The dungeon's big-map layout.
    Chips().SetScale(0.5f, 0.5f);
    Chips().SetOrigin(160, 16);
    // The window is centred on (32, 32) instead of the party. This call takes centre, facing and
    // grid as Refresh does, and no separate refresh follows it.
    Chips().SetViewSize(CMapChip::kBigView, 32, 32, m_Work->m_Direction, &Grid());
    Interface().SetArrowsShown(false);
    Interface().RefreshArrows();
    Chips().SetFade(false);
    Interface().ShowMap(false);
    // Since the window no longer follows the party, the marker is given the party's own cell.
    Chips().SetPartyMarker(m_Work->m_Direction, &Grid(), true, m_Work->m_X, m_Work->m_Y);
    Interface().SetBattleDisplay(false);
    Control().SetBigMapMode(true);
    DrawFrame();
    ExpectFrame("golden_big_map.png");
}

} // namespace
