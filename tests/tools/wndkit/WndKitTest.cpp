// wndkit: the demo skin description written as a skin file and read back by the game's loader,
// and its placeholder art.
#include "tools/wndkit/WndKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using AdvWindow::CWindowSkinInfo;

// A record's bytes: every record compared here is padding-free, so equal bytes are equal fields.
template <class T> std::string Bytes(const T& record) {
    // Also rejects records with floating-point members, for which equal values need not have equal
    // bytes.
    static_assert(std::has_unique_object_representations_v<T>);
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Lays the style out as a list in a fixed order, so gtest can print both sides and the position of
// a difference tells which field it is.
std::vector<INT32> Fields(const SSkinTextStyle& s) {
    return {s.areaMargin[0],   s.areaMargin[1], s.areaMargin[2],    s.areaMargin[3],
            INT32(s.fontFace), s.textFontSize,  s.textFontWeight,   s.rubyFontSize,
            s.rubyFontWeight,  s.lineSpace,     s.lineHeight,       s.charSpace,
            s.charAline,       s.charFeedTime,  s.pageFeedTimeBase, s.pageFeedTimePerChar};
}

// The style a Text block leaves: the window's style before it, the block's own defaults
// (weights 600, Mincho, the user's speeds), then the statements it writes.
SSkinTextStyle ExpectedStyle(SSkinTextStyle before, const wndkit::STextBlock& block) {
    SSkinTextStyle e = before;
    // These six fields are reset whatever the window had before. Margins, font sizes, line and
    // character spacing and alignment keep the earlier value unless the block writes them.
    e.textFontWeight = 600;
    e.rubyFontWeight = 600;
    e.fontFace = 2;
    e.charFeedTime = -1;
    e.pageFeedTimeBase = -1;
    e.pageFeedTimePerChar = -1;
    const SSkinTextStyle& w = block.style;
    // Written statements are told by their bit and not by their value, so a field that was
    // explicitly written as 0 still replaces the earlier one.
    const auto has = [&](DWORD bit) { return (block.written & bit) != 0; };
    if (has(wndkit::TextAreaMargin)) {
        std::memcpy(e.areaMargin, w.areaMargin, sizeof e.areaMargin);
    }
    if (has(wndkit::TextFontFace)) {
        e.fontFace = w.fontFace;
    }
    if (has(wndkit::TextFontSize)) {
        e.textFontSize = w.textFontSize;
    }
    if (has(wndkit::TextFontWeight)) {
        e.textFontWeight = w.textFontWeight;
    }
    if (has(wndkit::TextRubyFontSize)) {
        e.rubyFontSize = w.rubyFontSize;
    }
    if (has(wndkit::TextRubyFontWeight)) {
        e.rubyFontWeight = w.rubyFontWeight;
    }
    if (has(wndkit::TextLineSpace)) {
        e.lineSpace = w.lineSpace;
    }
    if (has(wndkit::TextLineHeight)) {
        e.lineHeight = w.lineHeight;
    }
    if (has(wndkit::TextCharSpace)) {
        e.charSpace = w.charSpace;
    }
    if (has(wndkit::TextCharAline)) {
        e.charAline = w.charAline;
    }
    if (has(wndkit::TextCharFeedTime)) {
        e.charFeedTime = w.charFeedTime;
    }
    // One statement sets both page feed values, so they share a bit and change together.
    if (has(wndkit::TextPageFeedTime)) {
        e.pageFeedTimeBase = w.pageFeedTimeBase;
        e.pageFeedTimePerChar = w.pageFeedTimePerChar;
    }
    return e;
}

// Compares a loaded window with its description. Sizes and text style are optional and compared
// only where the description has them; the layers are compared in any case. An ASSERT that fails
// here leaves this helper only, and the calling test goes on.
void ExpectWindow(const CWindowSkinInfo& got, const wndkit::SWindow& want) {
    if (want.minSize) {
        EXPECT_EQ(got.GetMinSize().cx, want.minSize->cx);
        EXPECT_EQ(got.GetMinSize().cy, want.minSize->cy);
    }
    if (want.maxSize) {
        EXPECT_EQ(got.GetMaxSize().cx, want.maxSize->cx);
        EXPECT_EQ(got.GetMaxSize().cy, want.maxSize->cy);
    }
    if (want.defaultSize) {
        SIZE size = {};
        ASSERT_EQ(got.GetDefaultSize(&size), S_OK);
        EXPECT_EQ(size.cx, want.defaultSize->cx);
        EXPECT_EQ(size.cy, want.defaultSize->cy);
    }
    if (want.text) {
        // The expected style starts from a default-constructed one, as for a window whose Text
        // block is the first thing to touch its style.
        EXPECT_EQ(Fields(got.TextStyle()), Fields(ExpectedStyle(SSkinTextStyle{}, *want.text)));
    }
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(got.GetLayerCount(), want.layers.size());
    for (DWORD i = 0; i < got.GetLayerCount(); ++i) {
        SCOPED_TRACE(i);
        const SSkinLayer* layer = got.GetLayer(i);
        if (const auto* v = std::get_if<SSkinVariableLayer>(&want.layers[i])) {
            // The type tag is asserted before the downcast, because static_cast does not check
            // that the layer really is of that kind.
            ASSERT_EQ(layer->type, SkinLayerVariable);
            EXPECT_EQ(Bytes(*static_cast<const SSkinVariableLayer*>(layer)), Bytes(*v));
        } else {
            ASSERT_EQ(layer->type, SkinLayerFixed);
            EXPECT_EQ(Bytes(*static_cast<const SSkinFixedLayer*>(layer)),
                      Bytes(std::get<SSkinFixedLayer>(want.layers[i])));
        }
    }
}

class WndKitTest : public CDataFolderTest {
protected:
    // The skin database is global, so it is emptied here, before the base class tears down;
    // otherwise the next test would start with this one's skins.
    void TearDown() override {
        ReleaseSkinDatabase();
        CDataFolderTest::TearDown();
    }
    // As a member it is in place before the test body runs and outlives it, so messages logged
    // during loading can be checked afterwards.
    testsupport::CCapturedLog m_Log;
};

TEST_F(WndKitTest, DemoSkinRoundTripsThroughTheLoader) {
    wndkit::SSkinFile file = wndkit::DemoSkin();
    ASSERT_EQ(file.skins.size(), 3u);
    // A second Push block replaces the first.
    wndkit::SSkin& compact = file.skins[1];
    // The copy is moved down by 24 and given frame 3, so the comparison below can tell which of
    // the two blocks the loader kept.
    wndkit::SWaitIcon again = compact.waitIcons[0];
    again.icon.srcY += 24;
    again.icon.frame = 3;
    compact.waitIcons.push_back(again);

    std::string bytes;
    std::string error;
    ASSERT_TRUE(wndkit::WriteSkinBytes(file, &bytes, &error)) << error;
    // LoadWindowSkin takes no path; it finds the file under this name in the fixture's data
    // folder.
    WriteFile("skin.dtax", bytes);
    ASSERT_EQ(LoadWindowSkin(), S_OK);
    ASSERT_EQ(g_SkinDatabase.GetSkinCount(), 3u);
    // "msgwnd.kav" and "MsgWnd.kav" are one image set.
    EXPECT_EQ(g_SkinDatabase.GetImageSetCount(), 1u);
    EXPECT_EQ(g_SkinDatabase.FindImageSetIndex(u"MsgWnd.kav"), 0);

    // Walks the description that was written, including the added icon, so that icon is part of
    // what is expected.
    for (const wndkit::SSkin& want : file.skins) {
        SCOPED_TRACE(want.name);
        const auto* skin = FindSkinData(mirabu::Utf8ToUtf16(want.name).c_str());
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->GetOption(), want.option);
        EXPECT_EQ(mirabu::Utf16ToUtf8(skin->GetImageSetName()), want.imageSet);
        if (want.defaultPosition) {
            EXPECT_EQ(skin->GetDefaultPosition().x, want.defaultPosition->x);
            EXPECT_EQ(skin->GetDefaultPosition().y, want.defaultPosition->y);
        }
        // The message window and name window are dereferenced unchecked, so each demo skin has to
        // have both. The face window is optional and tested for first.
        ExpectWindow(skin->MessageWindow(), *want.messageWindow);

        const SNameWindowSkin* name = skin->GetNameWindowSkin();
        EXPECT_EQ(Bytes(name->position[0]), Bytes(want.nameWindow->position[0]));
        EXPECT_EQ(Bytes(name->position[1]), Bytes(want.nameWindow->position[1]));
        // A name plate without Size keeps the size of the previous one in the file.
        const std::vector<INT32>& size =
            want.nameWindow->size ? *want.nameWindow->size : *file.skins[0].nameWindow->size;
        // Size lists left margin, right margin, least width, greatest width and height. The
        // fallback goes back to the first skin, which therefore must have a Size of its own.
        EXPECT_EQ(name->leftMargin, size[0]);
        EXPECT_EQ(name->rightMargin, size[1]);
        EXPECT_EQ(name->widthMin, size[2]);
        EXPECT_EQ(name->widthMax, size[3]);
        EXPECT_EQ(name->height, size[4]);
        ExpectWindow(skin->NameWindow(), want.nameWindow->window);

        if (want.faceWindow) {
            const SFaceWindowSkin* face = skin->GetFaceWindowSkin();
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(Bytes(face->position[i]), Bytes(want.faceWindow->position[i]));
                EXPECT_EQ(Bytes(face->origin[i]), Bytes(want.faceWindow->origin[i]));
            }
            ExpectWindow(skin->FaceWindow(), want.faceWindow->window);
        }

        // The last block of each kind is the icon.
        for (const wndkit::SWaitIcon& icon : want.waitIcons) {
            // An icon is identified by plain and kind together. In the changed skin both the first
            // icon and the added one end up with the added one as last, so the loader's answer is
            // compared with it twice.
            const wndkit::SWaitIcon* last = &icon;
            for (const wndkit::SWaitIcon& other : want.waitIcons) {
                if (other.plain == icon.plain && other.kind == icon.kind) {
                    last = &other;
                }
            }
            SWaitIconSkin got;
            ASSERT_EQ(skin->GetWaitIcon(icon.plain, icon.kind, &got), S_OK);
            EXPECT_EQ(Bytes(got), Bytes(last->icon)) << icon.plain << " " << icon.kind;
        }
    }
    EXPECT_EQ(file.skins[0].waitIcons.size(), 14u); // every kind, plain and hidden
    // The repeated block does not make loading fail; it only leaves this message in the log.
    EXPECT_TRUE(m_Log.Contains(u"WaitIcon : Push は既に定義されています。"));
}

TEST_F(WndKitTest, ArtPaintsEveryNamedRectangleInItsOwnColour) {
    const wndkit::SSkinFile file = wndkit::DemoSkin();
    // The set's name is matched without regard to case: this call, the skin file and PaintArt
    // below spell it differently.
    const std::vector<wndkit::SArtRect> rects = wndkit::ArtRects(file, u"MSGWND.KAV");
    // Three frames of nine parts, the tab, 14 icons of 4 cells and the Compact icon's 2 cells.
    ASSERT_EQ(rects.size(), 27u + 1u + 56u + 2u);
    EXPECT_TRUE(wndkit::ArtRects(file, u"other.kav").empty());
    std::vector<std::uint32_t> argb;
    std::string error;
    ASSERT_TRUE(wndkit::PaintArt(file, u"msgwnd.kav", 0, 1024, &argb, &error)) << error;
    std::set<std::uint32_t> colours;
    for (size_t n = 0; n < rects.size(); ++n) {
        const wndkit::SArtRect& r = rects[n];
        // The colour depends on the rectangle's index alone, so the order of ArtRects ties a
        // painted area to its part. The set shows at the end that no two indices share a colour.
        colours.insert(wndkit::ArtColour(n));
        // Takes the top left and bottom right pixels, both inside: a rectangle at x 10 with width
        // 4 ends at 13, hence the - 1.
        for (const auto& [x, y] : {std::pair{r.x, r.y}, std::pair{r.x + r.w - 1, r.y + r.h - 1}}) {
            EXPECT_EQ(argb[size_t(y) * 1024 + size_t(x)], wndkit::ArtColour(n)) << n;
        }
        // Just outside the rectangle is another part or nothing.
        if (r.x + r.w < 1024) {
            // Left out for a rectangle that reaches the right edge, where column 1024 would really
            // be column 0 of the next row.
            EXPECT_NE(argb[size_t(r.y) * 1024 + size_t(r.x + r.w)], wndkit::ArtColour(n));
        }
    }
    EXPECT_EQ(colours.size(), rects.size());
    EXPECT_EQ(argb[1023 * 1024 + 1023], 0u); // transparent elsewhere
    // The same art on a side of 256 is refused with an error instead of being cut off.
    EXPECT_FALSE(wndkit::PaintArt(file, u"msgwnd.kav", 0, 256, &argb, &error)); // icons below 256
    EXPECT_NE(error.find("outside"), std::string::npos);
}

// The wait screen's atlases: track A's cells and track B's strips, each in a colour no other
// cell of any picture has, the rest transparent.
TEST_F(WndKitTest, WaitScreenArtHasTheTracksCellsInColoursOfTheirOwn) {
    // Two squares of 256 lie side by side from y 256, and four strips of 64 are stacked above the
    // left one: the last runs from 192 to 256, where the squares begin.
    const struct {
        INT32 x, y, w, h;
    } cells[] = {{0, 256, 256, 256}, {256, 256, 256, 256}, {0, 0, 256, 64},
                 {0, 64, 256, 64},   {0, 128, 256, 64},    {0, 192, 256, 64}};
    std::set<std::uint32_t> colours;
    std::string error;
    // Pictures are numbered from 1, cells from 0. The colour set is kept outside the loop, so a
    // colour reused in another picture is noticed as well.
    for (DWORD n = 1; n <= wndkit::kWaitScreenArtCount; ++n) {
        std::vector<std::uint32_t> argb;
        ASSERT_TRUE(wndkit::PaintWaitScreenArt(n, &argb, &error)) << error;
        ASSERT_EQ(argb.size(), size_t(1024) * 1024);
        for (DWORD c = 0; c < std::size(cells); ++c) {
            const std::uint32_t colour = wndkit::WaitScreenCellColour(n, c);
            colours.insert(colour);
            const auto& r = cells[c];
            // The corners carry the cell's colour (the digits stay inside).
            for (const auto& [x, y] :
                 {std::pair{r.x, r.y}, std::pair{r.x + r.w - 1, r.y + r.h - 1}}) {
                EXPECT_EQ(argb[size_t(y) * 1024 + size_t(x)], colour) << n << " " << c;
            }
        }
        // Two samples outside the cells: x 700, y 300 is right of the second square, which ends at
        // 511, and x 300, y 100 is right of the strips and above that square.
        EXPECT_EQ(argb[300 * 1024 + 700], 0u);
        EXPECT_EQ(argb[100 * 1024 + 300], 0u);
    }
    // Five pictures of six cells make 30 different colours.
    EXPECT_EQ(colours.size(), wndkit::kWaitScreenArtCount * std::size(cells));
    std::vector<std::uint32_t> argb;
    // Both ends of the range are refused: 0 because numbering starts at 1, and 6 as the number
    // after the last picture.
    EXPECT_FALSE(wndkit::PaintWaitScreenArt(0, &argb, &error));
    EXPECT_FALSE(wndkit::PaintWaitScreenArt(6, &argb, &error));
}

// Calls RunCommand directly with the program name as first argument, as main would receive it. The
// result is 0 for success, 1 for a well-formed command that cannot be carried out and 2 for wrong
// arguments.
TEST_F(WndKitTest, CommandLine) {
    const std::string skin = (m_Root / "skin.dtax").string();
    const std::string png = (m_Root / "art.png").string();
    std::string message;
    const char* skinArgs[] = {"wndkit", "skin", skin.c_str()};
    ASSERT_EQ(wndkit::RunCommand(3, skinArgs, &message), 0) << message;
    // Loads the file the command has just written, so that step is checked by its content and not
    // merely by its return value.
    ASSERT_EQ(LoadWindowSkin(), S_OK);
    EXPECT_EQ(g_SkinDatabase.GetSkinCount(), 3u);
    const char* artArgs[] = {"wndkit", "art", "msgwnd.kav", png.c_str(), "--side", "1024"};
    ASSERT_EQ(wndkit::RunCommand(6, artArgs, &message), 0) << message;
    EXPECT_TRUE(std::filesystem::exists(png));
    const std::string wait = (m_Root / "WaitScreen05.png").string();
    const char* waitArgs[] = {"wndkit", "waitscreen", "5", wait.c_str()};
    ASSERT_EQ(wndkit::RunCommand(4, waitArgs, &message), 0) << message;
    EXPECT_TRUE(std::filesystem::exists(wait));
    // The arguments are in order but no skin uses this image set, hence 1 and not 2.
    const char* unknownSet[] = {"wndkit", "art", "none.kav", png.c_str()};
    EXPECT_EQ(wndkit::RunCommand(4, unknownSet, &message), 1);
    // One mistake per row: no command, an unknown command, an extra argument, an option without
    // its value, a side of 0, an unknown option, a picture number past the last and a missing
    // output file.
    const struct {
        std::vector<const char*> args;
    } kWrong[] = {{{"wndkit"}},
                  {{"wndkit", "paint", "x"}},
                  {{"wndkit", "skin", "a", "b"}},
                  {{"wndkit", "art", "msgwnd.kav", "x.png", "--side"}},
                  {{"wndkit", "art", "msgwnd.kav", "x.png", "--side", "0"}},
                  {{"wndkit", "art", "msgwnd.kav", "x.png", "--depth", "2"}},
                  {{"wndkit", "waitscreen", "6", "x.png"}},
                  {{"wndkit", "waitscreen", "1"}}};
    for (const auto& row : kWrong) {
        // The count is taken from the row itself, so "--side" without a value really is the last
        // argument the parser can see.
        EXPECT_EQ(wndkit::RunCommand(int(row.args.size()), row.args.data(), &message), 2)
            << row.args.size();
    }
}

} // namespace
