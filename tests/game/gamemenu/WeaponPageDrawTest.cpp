// The weapon page under the mouse (drag, zoom) and what it draws, read back from the recording
// device and as golden pictures (each within 6 levels per channel on all but 400 pixels).
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "game/gamemenu/Weapon/WeaponTreeFile.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/game/gamemenu/WeaponPageTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"
#include "tools/rpgpack/RpgPack.h"

namespace {

using namespace weapontest;
using mirabu::CD3DRecorder;
using mirabu::ED3DCall;

constexpr DWORD kLeftClick = 0x1;
constexpr INT32 kFreeX = 465; // a column of the tree view without buttons

// A drawn quad: where on the screen, which texels of which picture, in which colour.
struct SQuad {
    float left, top, right, bottom;
    INT32 sx, sy, sw, sh;
    D3DCOLOR colour;
};

std::vector<SQuad> Quads(const CD3DRecorder& recorder) {
    std::vector<SQuad> quads;
    for (const mirabu::SD3DCall* draw : recorder.Find(ED3DCall::Draw)) {
        auto* texture =
            static_cast<IDirect3DTexture9*>(const_cast<void*>(draw->states->textures[0]));
        D3DSURFACE_DESC desc{};
        if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc))) {
            continue;
        }
        const auto vertices = draw->Vertices();
        const size_t step = draw->primitive == D3DPT_TRIANGLELIST ? 6 : 4;
        for (size_t q = 0; q + step <= vertices.size(); q += step) {
            SQuad quad{1e9f, 1e9f, -1e9f, -1e9f, 0, 0, 0, 0, vertices[q].diffuse};
            float u0 = 1e9f, v0 = 1e9f, u1 = -1e9f, v1 = -1e9f;
            for (size_t v = q; v < q + step; ++v) {
                quad.left = std::min(quad.left, vertices[v].x);
                quad.top = std::min(quad.top, vertices[v].y);
                quad.right = std::max(quad.right, vertices[v].x);
                quad.bottom = std::max(quad.bottom, vertices[v].y);
                u0 = std::min(u0, vertices[v].tex[0][0]);
                v0 = std::min(v0, vertices[v].tex[0][1]);
                u1 = std::max(u1, vertices[v].tex[0][0]);
                v1 = std::max(v1, vertices[v].tex[0][1]);
            }
            quad.sx = INT32(u0 * float(desc.Width) + 0.5f);
            quad.sy = INT32(v0 * float(desc.Height) + 0.5f);
            quad.sw = INT32((u1 - u0) * float(desc.Width) + 0.5f);
            quad.sh = INT32((v1 - v0) * float(desc.Height) + 0.5f);
            quads.push_back(quad);
        }
    }
    return quads;
}

std::vector<SQuad> FromSource(const std::vector<SQuad>& quads, INT32 sx, INT32 sy) {
    std::vector<SQuad> found;
    for (const SQuad& q : quads) {
        if (q.sx == sx && q.sy == sy) {
            found.push_back(q);
        }
    }
    return found;
}

class WeaponPageMouseTest : public weapontest::WeaponPageTest {
protected:
    // Kinds of materials for the first weapon: two of "ore", none in the second row, one "gem".
    std::string GrowthRows() override {
        return mirabu::Utf16ToUtf8(kFirst) + "\tore\t2\t\t0\tgem\t1\t\t0\t\t0\n" +
               GrowthRow(kSecond);
    }
    // One frame with the mouse at (x, y) and the left button pressed, held or released.
    void Mouse(INT32 x, INT32 y, DWORD pressed, DWORD held, DWORD released) {
        m_clock.Advance(menutest::kFrameMs);
        g_FrameElapsedMs = menutest::kFrameMs;
        g_Input.Update(false, false, menutest::kFrameMs, false, false);
        g_Input.MergeActions(held | pressed, 0, pressed, 0, pressed, 0, released, 0);
        g_Input.SetMousePos(static_cast<LPARAM>((DWORD(x) & 0xFFFF) | ((DWORD(y) & 0xFFFF) << 16)));
        g_Worker.WaitUntilIdle();
        ASSERT_TRUE(m_controller.Run()) << LogText();
        g_Worker.WaitUntilIdle();
        g_Input.EndFrame();
    }
    // Moves to (x, y0), presses, drags to (x, y1) and releases there.
    void Drag(INT32 x, INT32 y0, INT32 y1) {
        Mouse(x, y0, 0, 0, 0);
        Mouse(x, y0, kLeftClick, 0, 0);
        Mouse(x, y1, 0, kLeftClick, 0);
        Mouse(x, y1, 0, 0, kLeftClick);
    }
    void Click(INT32 x, INT32 y) {
        Mouse(x, y, 0, 0, 0);
        Mouse(x, y, kLeftClick, 0, 0);
        Mouse(x, y, 0, 0, kLeftClick);
    }
    std::vector<SQuad> RecordFrame() {
        CD3DRecorder recorder;
        mirabu::AttachRecorder(g_Graphics.GetDevice(), &recorder);
        Frame();
        mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
        return Quads(recorder);
    }
};

TEST_F(WeaponPageMouseTest, ADragIsClampedAtBothEndsAndDoesNotZoom) {
    Place({0});
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    // The first tree is 715 high: it starts at the view's top and may rise by 715 - 310.
    EXPECT_EQ(page->GetGeometry().GetOffsetX(), (410 - 364) / 2);
    const struct {
        INT32 from, to, offset;
    } drags[] = {
        {350, 60, -290},  // up
        {350, 100, -405}, // further up: held at the bottom limit
        {60, 599, 0},     // down past the top: held at the top limit
        {300, 200, -100},
    };
    for (const auto& d : drags) {
        Drag(kFreeX, d.from, d.to);
        EXPECT_EQ(page->GetGeometry().GetOffsetY(), d.offset) << d.from << " to " << d.to;
        EXPECT_FALSE(page->GetGeometry().IsZoomedOut()) << d.from << " to " << d.to;
    }
    // The buttons follow the tree.
    EXPECT_EQ(page->GetItem()->FindChildById(0)->GetAbsY(), kWeaponTreeViewTop - 100);
    // A click that does not move zooms out; zoomed out the tree does not drag, and the drag's
    // click does not zoom back in.
    Click(kFreeX, 300);
    EXPECT_TRUE(page->GetGeometry().IsZoomedOut());
    const INT32 zoomedY = page->GetGeometry().GetOffsetY();
    Drag(kFreeX, 300, 100);
    EXPECT_EQ(page->GetGeometry().GetOffsetY(), zoomedY);
    EXPECT_TRUE(page->GetGeometry().IsZoomedOut());
}

TEST_F(WeaponPageMouseTest, ZoomedOutIconsShrinkAndTheTargetMarkKeepsItsSize) {
    ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetMade(u"C1", kFirst));
    ASSERT_EQ(S_OK, m_Chars[0].EquipWeapon(kFirst));
    Place({0});
    WPage* page = OpenWeapons(0x1 | kWeaponPageCrafting, {kSecond});
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->GetTree().GetNode(0).equipped);
    ASSERT_TRUE(page->GetTree().GetNode(5).target);
    const SWeaponRect icon = GetWeaponIconRect(0, page->GetTree().GetNode(0));
    for (const bool zoomedOut : {false, true}) {
        if (zoomedOut) {
            Click(kFreeX, 300);
            ASSERT_TRUE(page->GetGeometry().IsZoomedOut());
        }
        const float scale = zoomedOut ? kWeaponTreeZoomOut : 1.0f;
        const std::vector<SQuad> quads = RecordFrame();
        const struct {
            INT32 sx, sy, width;
            float scale;
        } pieces[] = {
            {icon.left, icon.top, icon.right - icon.left, scale}, // the made weapon's icon
            {847, 1, 44, scale},                                  // the equipped mark
            {930, 1, 45, 1.0f},                                   // the target mark
        };
        for (const auto& p : pieces) {
            const std::vector<SQuad> found = FromSource(quads, p.sx, p.sy);
            ASSERT_FALSE(found.empty()) << p.sx << " zoomed out " << zoomedOut;
            for (const SQuad& q : found) {
                EXPECT_EQ(q.sw, p.width) << p.sx;
                EXPECT_NEAR(q.right - q.left, float(p.width) * p.scale, 1.0f) << p.sx;
            }
        }
    }
}

TEST_F(WeaponPageMouseTest, MaterialRowsStandByIndexAndAnUnknownWeaponIsGreyed) {
    Place({0});
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetHighlight(), 0u);
    const std::vector<SQuad> quads = RecordFrame();
    // Rows of the first and third materials; the empty second one keeps its place.
    std::vector<INT32> rows;
    for (const SQuad& q : FromSource(quads, 428, 585)) {
        rows.push_back(INT32(q.top + 0.5f));
    }
    EXPECT_EQ(rows, (std::vector<INT32>{402, 456}));
    // Without its blueprint the second weapon shows the empty icon, greyed.
    const SWeaponNodeState& second = page->GetTree().GetNode(5);
    ASSERT_FALSE(second.known);
    const SWeaponRect empty = GetWeaponIconRect(5, second);
    const std::vector<SQuad> icons = FromSource(quads, empty.left, empty.top);
    ASSERT_FALSE(icons.empty());
    for (const SQuad& q : icons) {
        EXPECT_NE(q.colour & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST_F(WeaponPageMouseTest, AMadeWeaponHidesItsMaterialRows) {
    ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetMade(u"C1", kFirst));
    Place({0});
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetHighlight(), 0u);
    EXPECT_TRUE(FromSource(RecordFrame(), 428, 585).empty());
}

TEST_F(WeaponPageMouseTest, TheDetailViewColoursOnlyTheChangedStat) {
    Place({0});
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    Decide(page, 0);
    ASSERT_TRUE(RunUntil([&] { return page->GetState() == WPage::StateDetail; }));
    // The "after" digits by row: right-aligned at 583 in the upper group, 568 in the lower.
    std::map<INT32, std::set<D3DCOLOR>> after;
    for (const SQuad& q : RecordFrame()) {
        const INT32 y = INT32(q.top + 0.5f);
        const INT32 right = y < 340 ? 585 : 570;
        if (q.sw == 11 && q.sh == 18 && q.right <= float(right) && q.left >= float(right - 40) &&
            y >= 230 && y < 430) {
            after[y].insert(q.colour & 0xFFFFFF);
        }
    }
    // The weapon adds 7 to the second stat only; the rest stay white.
    const std::map<INT32, std::set<D3DCOLOR>> expected = {
        {234, {0xFFFFFF}}, {254, {0x80FF80}}, {277, {0xFFFFFF}}, {298, {0xFFFFFF}},
        {362, {0xFFFFFF}}, {383, {0xFFFFFF}}, {403, {0xFFFFFF}}, {424, {0xFFFFFF}},
    };
    EXPECT_EQ(after, expected);
}

// The first demo tree with its first weapon made and worn, beside a second member.
class WeaponPageGoldenTest : public WeaponPageMouseTest {
protected:
    static std::string TreeSource() {
        std::ifstream in(std::filesystem::path(MIRABU_SOURCE_DIR) / "demo/gd/WeaponTree001.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The tree's weapons beyond the first two.
    static std::vector<std::u16string> OtherIds() {
        std::vector<std::u16string> ids;
        std::istringstream lines(TreeSource());
        std::string line;
        while (std::getline(lines, line)) {
            const std::u16string id = mirabu::Utf8ToUtf16(line.substr(0, line.find('\t')));
            if (!line.empty() && line[0] != '#' && id != kFirst && id != kSecond) {
                ids.push_back(id);
            }
        }
        return ids;
    }
    // A weapon and a recipe for every node of the tree.
    std::string WeaponRows() override {
        std::string rows = WeaponPageMouseTest::WeaponRows();
        for (const std::u16string& id : OtherIds()) {
            rows += WeaponRow("剣" + mirabu::Utf16ToUtf8(id.substr(6)), id.c_str());
        }
        return rows;
    }
    std::string GrowthRows() override {
        std::string rows = WeaponPageMouseTest::GrowthRows();
        for (const std::u16string& id : OtherIds()) {
            rows += GrowthRow(id.c_str());
        }
        return rows;
    }
    void SetUp() override {
        WeaponPageMouseTest::SetUp();
        tablec::STable table;
        std::string error;
        ASSERT_TRUE(rpgpack::ParseWeaponTreeSource(TreeSource(), &table, &error)) << error;
        ASSERT_TRUE(tablec::WriteTableFile(PathOf("gd/WeaponTree001.bin"), table, {}, &error))
            << error;
        LoadWeaponTrees(u"gd.arc");
        ASSERT_EQ(GetWeaponMakeInfoList(1)->GetCount(), size_t(kWeaponNodeCount));
        ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetMade(u"C1", kFirst));
        ASSERT_EQ(S_OK, m_Chars[0].EquipWeapon(kFirst));
        ASSERT_EQ(S_OK, CheckWeaponBlueprints(&m_Chars[0], nullptr));
        Place({0, 1});
    }
    void Expect(const char* name) {
        Frames(40);
        vgstest::ExpectGolden(gfxtest::BackBufferRgb(), 800, 600, name, 6, 400,
                              "tests/game/gamemenu", "game_menu");
    }
};

TEST_F(WeaponPageGoldenTest, TreeZoomedInAtItsFoot) {
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    Drag(kFreeX, 350, 60);
    Drag(kFreeX, 350, 60);
    ASSERT_EQ(page->GetGeometry().GetOffsetY(), -405);
    Expect("golden_weapon_tree.png");
}

TEST_F(WeaponPageGoldenTest, TreeZoomedOutWithATarget) {
    WPage* page = OpenWeapons(0x1 | kWeaponPageCrafting, {kSecond});
    ASSERT_NE(page, nullptr);
    Click(kFreeX, 300);
    ASSERT_TRUE(page->GetGeometry().IsZoomedOut());
    Expect("golden_weapon_tree_out.png");
}

TEST_F(WeaponPageGoldenTest, DetailView) {
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    Decide(page, 0);
    ASSERT_TRUE(RunUntil([&] { return page->GetState() == WPage::StateDetail; }));
    Expect("golden_weapon_detail.png");
}

TEST_F(WeaponPageGoldenTest, Preview) {
    std::string kav, error;
    ASSERT_TRUE(wndkit::BuildGameMenuSet(wndkit::GameMenuSet::WeaponPreview, &kav, &error))
        << error;
    std::ofstream(m_Root / "gd" / "WeaponPreviewPicture.kav", std::ios::binary)
        .write(kav.data(), std::streamsize(kav.size()));
    WPage* page = OpenWeapons(0x1);
    ASSERT_NE(page, nullptr);
    Decide(page, WPage::IdPreview);
    ASSERT_TRUE(RunUntil([&] { return page->GetPreviewAlpha() == 255; })) << LogText();
    Expect("golden_weapon_preview.png");
}

} // namespace
