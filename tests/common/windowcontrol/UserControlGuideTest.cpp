// The control guide: its picture loaded from wndkit's ControlGuide.png, its setters, items of
// its own picture and items copied in from other textures, and the drawing task's row for the
// save screen's and the field map's layouts, on the recording device and as a golden frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/directgraphics/GsCopy.h"
#include "common/utilitys/DataFile.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tools/wndkit/WndKit.h"

namespace {

using SItem = SUserControlGuideItem;

// The save screen's hints, with its picture atlas as their source (mode 0 at (796, 5)).
const SItem kSaveScreenItems[] = {
    {0x800, 0, 0, -13, 75, 376, 79, 75, 16, nullptr},
    {0x400, 0, 0, -13, 75, 376, 63, 75, 16, nullptr},
    {0x80, 0, 0, -13, 32, 376, 95, 32, 16, nullptr},
    {0x100, 0, 0, -13, 87, 376, 127, 87, 16, nullptr},
};
// The field map's (mode 1 at (770, 595)).
const SItem kFieldMapItems[] = {
    {0x100000, 0, 0, -14, 42, 332, 263, 42, 17, nullptr},
    {0x200000, 0, 0, -14, 36, 332, 283, 36, 17, nullptr},
    {0x200, 0, 0, -14, 48, 332, 243, 48, 17, nullptr},
    {0x80, 0, 0, -14, 31, 332, 203, 31, 17, nullptr},
};
// The atlas's colour of each picture (0xRRGGBB).
constexpr std::uint32_t kAtlasColours[] = {0xE04040, 0x40C040, 0x4060F0, 0xF0C020};

// Compared as a whole, so one expectation checks a full row of quads. The copy test also uses it
// for items, with width and height in the right and bottom fields.
struct SQuad {
    int left, top, right, bottom;
    bool operator==(const SQuad&) const = default;
};

// Each test loads the global guide from a generated picture in a temporary data folder of its own.
// The guide, g_DataFolder and the data source mode are process-wide, so SetUp saves the last two
// and TearDown puts them back.
class UserControlGuideTest : public transtest::EffectTest {
protected:
    void SetUp() override {
        transtest::EffectTest::SetUp();
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("guidetest-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder / "gd");
        std::string png;
        std::string error;
        ASSERT_TRUE(wndkit::BuildControlGuidePng(&png, &error)) << error;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((folder / "gd" / "ControlGuide.png").string()), png));
        mirabu::WStrCopy(savedDataFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(folder.string() + "/"));
        savedSourceMode = GetDataSourceMode();
        // Loose files come first, so that Load finds the picture just written to the folder. The
        // folder and the mode must both be set before the Load below.
        SetDataSourceMode(DataSourceLooseFirst);
        ASSERT_EQ(g_UserControlGuide.Load(), S_OK);
    }
    void TearDown() override {
        mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
        // The tasks go before the guide that the drawing task uses, and the base fixture, which
        // was set up first, is torn down last.
        controller.ReleaseAll();
        g_UserControlGuide.Release();
        atlas.Release();
        SetDataSourceMode(savedSourceMode);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, savedDataFolder);
        transtest::EffectTest::TearDown();
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(folder, ec);
    }

    // A picture atlas with each caller's hints in a colour of their own.
    void MakeAtlas(const SItem (&items)[4]) {
        ASSERT_EQ(atlas.Create(&g_Graphics, 512, 0), S_OK);
        // Texels outside the four hints stay transparent. The copy test counts on this when it
        // takes more rows than a hint has.
        ASSERT_EQ(atlas.FillColor(0, 0, 0, 0), S_OK);
        for (size_t i = 0; i < 4; ++i) {
            // The right and bottom edges are exclusive: the first save screen hint covers x 376 to
            // 450 and y 79 to 94, and the third one begins at y 95.
            const RECT rect{items[i].sourceX, items[i].sourceY, items[i].sourceX + items[i].width,
                            items[i].sourceY + items[i].height};
            ASSERT_EQ(
                FillTextureRect(&atlas, transtest::ToFillColour(kAtlasColours[i]), 255, &rect),
                S_OK);
        }
    }
    // The items in a null-terminated list.
    static std::vector<const SItem*> List(const SItem (&items)[4]) {
        std::vector<const SItem*> list;
        // The list holds pointers into the caller's array, so the array must outlive it. The item
        // tables here are constants of the file.
        for (const SItem& item : items) {
            list.push_back(&item);
        }
        list.push_back(nullptr);
        return list;
    }
    // The guide's picture as 0xAARRGGBB rows of its side.
    static std::vector<std::uint32_t> GuidePicture() {
        return TextureLevel(g_UserControlGuide.GetSTexture());
    }
    void StartGuideTask() {
        ASSERT_EQ(StartControlGuideTask(&NewSlot()), S_OK);
        Frame(16);
    }
    // The quads of the guide's draws in one frame, in screen pixels.
    std::vector<SQuad> DrawnQuads(WORD* alpha = nullptr) {
        // The recorder is a local, so it must be detached from the device before this method
        // returns. It is attached around a single frame and holds that frame's draws alone.
        mirabu::CD3DRecorder recorder;
        mirabu::AttachRecorder(g_Graphics.GetDevice(), &recorder);
        Frame(16);
        mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
        std::vector<SQuad> quads;
        for (const mirabu::SD3DCall* draw : recorder.Find(mirabu::ED3DCall::Draw)) {
            if (draw->states->textures[0] != g_UserControlGuide.GetVTexture()->GetTexture()) {
                continue; // the scene's fills
            }
            const auto v = draw->Vertices();
            // Six vertices make a quad of two triangles. Taking the smallest and largest
            // coordinates gives its rectangle whatever the order of the corners, and the loop
            // condition ignores an incomplete group at the end.
            for (size_t q = 0; q + 6 <= v.size(); q += 6) {
                float x0 = v[q].x, y0 = v[q].y, x1 = v[q].x, y1 = v[q].y;
                for (size_t k = q; k < q + 6; ++k) {
                    x0 = std::min(x0, v[k].x);
                    y0 = std::min(y0, v[k].y);
                    x1 = std::max(x1, v[k].x);
                    y1 = std::max(y1, v[k].y);
                }
                // Adding a half before truncating gives pixel 721 both for a vertex at 720.5, with
                // Direct3D 9's half-pixel shift, and for one at 721.0. This rounding holds for
                // coordinates that are not negative.
                quads.push_back({int(x0 + 0.5f), int(y0 + 0.5f), int(x1 + 0.5f), int(y1 + 0.5f)});
                // A later quad overwrites the value, so the caller gets the alpha of the last quad
                // drawn, and its variable is untouched when nothing is drawn.
                if (alpha != nullptr) {
                    *alpha = static_cast<WORD>(v[q].diffuse >> 24);
                }
            }
        }
        return quads;
    }

    std::filesystem::path folder;
    WCHAR savedDataFolder[MAX_PATH] = {};
    DWORD savedSourceMode = DataSourceLooseFirst;
    CSTexture atlas;
};

TEST_F(UserControlGuideTest, TheLoadedGuideAndItsSetters) {
    CUserControlGuide& guide = g_UserControlGuide;
    ASSERT_NE(guide.GetVTexture(), nullptr);
    EXPECT_EQ(guide.GetVTexture()->GetSize(), wndkit::kControlGuideSide);
    EXPECT_FALSE(guide.IsChanged());
    EXPECT_EQ(guide.GetOpacity(), 255);
    EXPECT_EQ(guide.GetAlign(), 0u);
    // wndkit's first hint, where the guide reads its own pictures.
    const auto picture = GuidePicture();
    // The picture is stored row by row, so the index is the row 334 times the side, plus the
    // column.
    EXPECT_EQ(picture[size_t(334) * wndkit::kControlGuideSide + 248 + wndkit::kControlGuideHintX],
              wndkit::ArtColour(0));

    // The setters return 0 when they change the value and 1 when it is already the one asked for.
    // A caller that only tests for success sees no difference.
    EXPECT_EQ(guide.SetPosition(796, 5), 0);
    EXPECT_TRUE(guide.IsChanged());
    EXPECT_EQ(guide.SetPosition(796, 5), 1);
    EXPECT_EQ(guide.SetOpacity(10), 0);
    // 300 is clamped to 255, which differs from the 10 before it, so this still counts as a
    // change. Setting 255 afterwards does not.
    EXPECT_EQ(guide.SetOpacity(300), 0);
    EXPECT_EQ(guide.GetOpacity(), 255);
    EXPECT_EQ(guide.SetOpacity(255), 1);
    {
        transtest::LogLines log;
        EXPECT_EQ(guide.SetAlign(3), E_INVALIDARG);
    }
    // The result 0 also shows that the refused call above did not store a value of 1.
    EXPECT_EQ(guide.SetAlign(1), 0);
    EXPECT_EQ(guide.SetAlign(1), 1);
}

TEST_F(UserControlGuideTest, ItemsBeforeTheLoadArePending) {
    g_UserControlGuide.Release();
    transtest::LogLines log;
    const SItem item{0x80, 0, 0, -13, 32, 0, 0, 32, 16, nullptr};
    EXPECT_EQ(g_UserControlGuide.AddItem(&item), E_PENDING);
    const SItem* list[] = {&item, nullptr};
    EXPECT_EQ(g_UserControlGuide.SetItems(list, nullptr), E_PENDING);
    EXPECT_EQ(g_UserControlGuide.GetItemCount(), 0u);
    // A null argument is reported as invalid even while no picture is loaded, so the argument
    // check comes before the pending check.
    EXPECT_EQ(g_UserControlGuide.AddItem(nullptr), E_INVALIDARG);
    EXPECT_EQ(g_UserControlGuide.SetItems(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(UserControlGuideTest, ASeventhItemIsRefusedAndTheSixStay) {
    const SItem item{0x80, 0, 0, -13, 32, 160, 16, 96, 16, nullptr};
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(g_UserControlGuide.AddItem(&item), S_OK);
    }
    transtest::LogLines log;
    // This is the Win32 error ERROR_NO_MORE_ITEMS as an HRESULT. The count below shows that the
    // refused item was not stored.
    EXPECT_EQ(g_UserControlGuide.AddItem(&item), static_cast<HRESULT>(0x80070103));
    EXPECT_EQ(g_UserControlGuide.GetItemCount(), 6u);
    // The guide's own pictures are measured from (248, 334).
    EXPECT_EQ(g_UserControlGuide.GetItem(5).sourceX, 248 + 160);
    EXPECT_EQ(g_UserControlGuide.GetItem(5).sourceY, 334 + 16);
}

// Pictures of other textures stack downward from (248, 334) in the guide's own picture.
TEST_F(UserControlGuideTest, CopiedPicturesStackFromTheCopyOrigin) {
    MakeAtlas(kSaveScreenItems);
    SItem first = kSaveScreenItems[0];
    // A texture set on the item makes AddItem copy its picture into the guide's own. The items are
    // local copies because the shared tables are constant.
    first.texture = &atlas;
    SItem second = kSaveScreenItems[3];
    second.texture = &atlas;
    second.height = 20; // with four rows of the atlas's empty texels below the picture
    ASSERT_EQ(g_UserControlGuide.AddItem(&first), S_OK);
    ASSERT_EQ(g_UserControlGuide.AddItem(&second), S_OK);
    // 16 rows of the first picture and 20 of the second. The height asked for counts, not the rows
    // that hold colour.
    EXPECT_EQ(g_UserControlGuide.GetCopiedHeight(), 36u);
    const SItem& a = g_UserControlGuide.GetItem(0);
    const SItem& b = g_UserControlGuide.GetItem(1);
    EXPECT_EQ((SQuad{a.sourceX, a.sourceY, a.width, a.height}), (SQuad{248, 334, 75, 16}));
    // The second picture begins where the first ends: 334 + 16 = 350. Both start at column 248,
    // since pictures stack downward and not side by side.
    EXPECT_EQ((SQuad{b.sourceX, b.sourceY, b.width, b.height}), (SQuad{248, 350, 87, 20}));
    // After the copy the item reads from the guide's own picture, so it no longer refers to the
    // atlas.
    EXPECT_EQ(a.texture, nullptr);

    const auto picture = GuidePicture();
    auto at = [&](int x, int y) {
        return picture[size_t(y) * wndkit::kControlGuideSide + size_t(x)] & 0xFFFFFF;
    };
    EXPECT_EQ(at(248, 334), kAtlasColours[0]);
    // The last texel of the first picture: 248 + 75 - 1 across and 334 + 16 - 1 down.
    EXPECT_EQ(at(248 + 74, 349), kAtlasColours[0]);
    EXPECT_EQ(at(248, 350), kAtlasColours[3]);
    EXPECT_EQ(at(248 + 86, 365), kAtlasColours[3]);
    // Row 366 is the first of the four empty rows, 350 + 16. Its alpha is 0, so transparent texels
    // are copied too and not skipped.
    EXPECT_EQ(picture[size_t(366) * wndkit::kControlGuideSide + 248] >> 24, 0u);

    // Clearing the items also returns the copy position to the top, so the third picture lands at
    // row 334 over the first one.
    g_UserControlGuide.ClearItems();
    SItem third = kSaveScreenItems[2];
    third.texture = &atlas;
    ASSERT_EQ(g_UserControlGuide.AddItem(&third), S_OK);
    EXPECT_EQ(g_UserControlGuide.GetItem(0).sourceY, 334);
    EXPECT_EQ(at(248, 334), kAtlasColours[0]); // read before the copy
    EXPECT_EQ(GuidePicture()[size_t(334) * wndkit::kControlGuideSide + 248] & 0xFFFFFF,
              kAtlasColours[2]);
}

// Both callers' rows: the save screen's leftward from x hanging below y, the field map's
// leftward standing on y; the guide's opacity on every quad; nothing without items or opacity.
TEST_F(UserControlGuideTest, TheCallersRowsLieOnScreen) {
    CUserControlGuide& guide = g_UserControlGuide;
    StartGuideTask();
    EXPECT_TRUE(DrawnQuads().empty());

    MakeAtlas(kSaveScreenItems);
    // The loaded guide is already in mode 0, so the setter reports no change.
    ASSERT_EQ(guide.SetAlign(0), 1);
    guide.SetPosition(796, 5);
    ASSERT_EQ(guide.SetItems(List(kSaveScreenItems).data(), &atlas), S_OK);
    guide.SetOpacity(128);
    WORD alpha = 0;
    // The first hint ends at x 796 and the others follow to its left: 796 - 75 = 721, then 646,
    // 614 and 527. The top is 5 + 16 - 13 = 8 and the bottom 16 lower.
    EXPECT_EQ(DrawnQuads(&alpha),
              (std::vector<SQuad>{
                  {721, 8, 796, 24}, {646, 8, 721, 24}, {614, 8, 646, 24}, {527, 8, 614, 24}}));
    EXPECT_EQ(alpha, 128);
    // The frame drawn by the task has taken up the changes and cleared the flag.
    EXPECT_FALSE(guide.IsChanged());

    atlas.Release();
    MakeAtlas(kFieldMapItems);
    guide.SetOpacity(255);
    guide.SetAlign(1);
    guide.SetPosition(770, 595);
    // The new list replaces the old one. Four more items on top of the first four would pass the
    // limit of six.
    ASSERT_EQ(guide.SetItems(List(kFieldMapItems).data(), &atlas), S_OK);
    // Leftward again: 770 - 42 = 728, then 692, 644 and 613. In this mode the top is 595 - 14 =
    // 581, without the height, and the bottom is 581 + 17 = 598.
    EXPECT_EQ(DrawnQuads(), (std::vector<SQuad>{{728, 581, 770, 598},
                                                {692, 581, 728, 598},
                                                {644, 581, 692, 598},
                                                {613, 581, 644, 598}}));
    // Mode 2 runs rightward from x.
    guide.SetAlign(2);
    // The widths now add up from 770: 812, 848, 896 and 927. The row runs past the 800-pixel
    // screen and its quads keep their full size.
    EXPECT_EQ(DrawnQuads(), (std::vector<SQuad>{{770, 581, 812, 598},
                                                {812, 581, 848, 598},
                                                {848, 581, 896, 598},
                                                {896, 581, 927, 598}}));

    guide.SetOpacity(0);
    EXPECT_TRUE(DrawnQuads().empty());
    // Opacity is restored first, so the empty frame below can only come from the cleared items.
    guide.SetOpacity(255);
    guide.ClearItems();
    EXPECT_TRUE(DrawnQuads().empty());
}

// The save screen's guide over the grid, against the golden frame; the frame lands in the build
// folder.
TEST_F(UserControlGuideTest, TheSaveScreensGuideMatchesItsGoldenFrame) {
    transtest::Scene().scene = transtest::EScene::Grid;
    StartGuideTask();
    MakeAtlas(kSaveScreenItems);
    g_UserControlGuide.SetPosition(796, 5);
    ASSERT_EQ(g_UserControlGuide.SetItems(List(kSaveScreenItems).data(), &atlas), S_OK);
    Frame(16);
    const std::vector<std::uint32_t> px = BackBuffer();
    // The frame is written before the comparison, so there is a picture to look at when the golden
    // frame does not match.
    EXPECT_TRUE(WritePicture(OutputFolder("control-guide") / "save-screen-guide.png", px));

    std::vector<std::uint32_t> golden;
    DWORD w = 0;
    DWORD h = 0;
    ASSERT_TRUE(goldentest::ReadPngArgb(std::filesystem::path(MIRABU_SOURCE_DIR) / "tests" /
                                            "common" / "windowcontrol" / "golden_control_guide.png",
                                        &golden, &w, &h));
    // The sizes are checked first because the pixels are compared one by one.
    ASSERT_EQ(w, 800u);
    ASSERT_EQ(h, 600u);
    EXPECT_EQ(goldentest::CountOffPixels(px, golden, 2), 0u);
    // The hints' colours where the row puts them.
    EXPECT_EQ(Pixel(758, 16), kAtlasColours[0]);
    // The samples lie near the middle of their quads, here between 646 and 721, and row 16 is
    // halfway between 8 and 24.
    EXPECT_EQ(Pixel(683, 16), kAtlasColours[1]);
    EXPECT_EQ(Pixel(630, 16), kAtlasColours[2]);
    EXPECT_EQ(Pixel(570, 16), kAtlasColours[3]);
}

} // namespace
