// Characters drawn through the glyph cache and the renderer on the software device: exact pixels
// with box glyphs, and a picture of Japanese text at every quality level for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/textcontrol/TextFieldCharRender.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/common/textcontrol/GlyphTestSupport.h"

using namespace glyphtest;

namespace {

// The rasteriser's rounding of an 8-bit product.
int Mul255(int a, int b) {
    const int x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}

// rgb (0xRRGGBB) laid over dst with alpha a, as the normal blend mode does.
uint32_t Over(uint32_t dst, uint32_t rgb, int a) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int s = static_cast<int>((rgb >> shift) & 0xFF);
        const int d = static_cast<int>((dst >> shift) & 0xFF);
        out |= static_cast<uint32_t>(Mul255(s, a) + Mul255(d, 255 - a)) << shift;
    }
    return out;
}

class GlyphDraw : public gfxtest::GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        ASSERT_EQ(Create(), S_OK);
        ASSERT_EQ(render.Initialize(1024, 30), S_OK);
    }
    void TearDown() override {
        cache.Release();
        GraphicsFixture::TearDown();
    }

    struct SPlaced {
        CGlyphRow* row;
        float x, y;
        bool vertical;
    };
    // Draws each row from its position, advancing by the cells, onto a cleared frame; the frame
    // as 0xRRGGBB.
    std::vector<uint32_t> DrawFrame(COLORREF background, const std::vector<SPlaced>& rows,
                                    DWORD opacity = 255) {
        EXPECT_TRUE(SUCCEEDED(cache.Update()));
        gfx.SetClearColor(background);
        EXPECT_EQ(gfx.BeginScene(), S_OK);
        EXPECT_EQ(gfx.Clear(), S_OK);
        render.Begin();
        for (const SPlaced& p : rows) {
            float x = p.x, y = p.y;
            for (const CGlyphRow::SChar& c : p.row->chars) {
                const CTextCharaImage& image = *c.image;
                EXPECT_EQ(render.DrawChar(x, y, image.GetCellWidth() / 2.0f,
                                          image.GetCellHeight() / 2.0f, 1, 1, 0, &image, &c.record,
                                          cache.GetTexture(c.texture), c.position.x, c.position.y,
                                          opacity),
                          S_OK);
                (p.vertical ? y : x) += p.vertical ? image.GetCellHeight() : image.GetCellWidth();
            }
        }
        EXPECT_EQ(render.Flush(&gfx, nullptr), S_OK);
        gfx.EndScene();
        std::vector<uint32_t> frame = BackBuffer();
        for (uint32_t& px : frame) {
            px &= 0xFFFFFF;
        }
        return frame;
    }

    CTextFieldCharTextureBuffer cache;
    CTextFieldCharRender render;
};

// 'あ' (default style, red shadow) at (100, 100): face 22 x 22 from (101, 101), edge 24 x 24
// from (100, 100), shadow of the edge from (101, 101). 'A' with a green face shadow moved by
// (3, 2) at (200, 100): face 10 x 22 from (201, 101), shadow from (204, 103).
TEST_F(GlyphDraw, FaceEdgeAndShadowPixels) {
    mirabu::CScopedSyntheticGlyphs synthetic;
    auto font = SyntheticFont();
    const UINT sizes[] = {128};
    ASSERT_EQ(cache.Create(&gfx, 1, sizes), S_OK);
    CGlyphRow first, second;
    STextCharStyle edged = DefaultStyle();
    edged.shadowColor = 0x0000FF;
    ASSERT_TRUE(first.Add(font->Get(), u"あ", edged));
    STextCharStyle shadowed = Style(CHAR_EFFECT_SHADOW, 1, 3, 2);
    shadowed.shadowColor = 0x00FF00;
    ASSERT_TRUE(second.Add(font->Get(), u"A", shadowed));
    ASSERT_EQ(cache.Attach(&first), S_OK);
    ASSERT_EQ(cache.Attach(&second), S_OK);
    // Positions are the characters' own, whatever the cells: draw them one by one.
    const auto frame = DrawFrame(0, {{&first, 100, 100, false}, {&second, 200, 100, false}});
    auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * 800 + x]; };

    const uint32_t edge = 0x3E3799; // 0x99373E as 0xRRGGBB
    const uint32_t red = 0xFF0000;
    const struct {
        int x, y;
        uint32_t rgb;
        const char* what;
    } expected[] = {
        {110, 110, 0xFFFFFF, "face"},
        {100, 100, Over(0, edge, 85), "edge corner: one third"},
        {101, 100, Over(0, edge, 170), "edge top: two thirds"},
        {124, 124, Over(0, red, 85), "shadow corner beyond the edge"},
        {123, 123, Over(Over(0, red, 255), edge, 85), "edge corner over the shadow"},
        {125, 125, 0, "nothing"},
        {205, 110, 0xFFFFFF, "face of A"},
        {212, 110, 0x00FF00, "its shadow"},
        {209, 123, 0x00FF00, "its shadow below"},
        {211, 102, 0, "above its shadow"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(at(e.x, e.y), e.rgb) << e.what << " at " << e.x << "," << e.y;
    }
}

std::filesystem::path DemoFolder() {
    const auto folder = std::filesystem::path(MIRABU_BUILD_DIR) / "glyph-demo";
    std::filesystem::create_directories(folder);
    return folder;
}

// One line of Japanese text in IPA Gothic 24 at levels 0 to 6 (rows on the left, turned
// columns on the right), each with the default edge and shadow, and two larger lines below.
TEST_F(GlyphDraw, JapaneseTextAtEveryLevelPicture) {
    mirabu::CScopedSyntheticGlyphs realGlyphs(false);
    const UINT sizes[] = {512, 512};
    ASSERT_EQ(cache.Create(&gfx, 2, sizes), S_OK);
    auto upright = GothicFont(24);
    CFont vertical(24, u"@ＭＳ ゴシック");
    auto large = GothicFont(44);
    const std::u16string text = u"吾輩は猫である。名前はまだ無い。Ag";

    std::vector<std::unique_ptr<CGlyphRow>> rows;
    std::vector<SPlaced> placed;
    auto add = [&](HFONT font, const std::u16string& line, const STextCharStyle& style, float x,
                   float y, bool turned) {
        rows.push_back(std::make_unique<CGlyphRow>());
        ASSERT_TRUE(rows.back()->Add(font, line, style));
        ASSERT_EQ(cache.Attach(rows.back().get()), S_OK);
        placed.push_back({rows.back().get(), x, y, turned});
    };
    for (BYTE level = 0; level <= 6; ++level) {
        STextCharStyle style = DefaultStyle();
        style.quality = level;
        add(upright->Get(), text, style, 12, 16 + level * 36.0f, false);
        style.effectFlags |= CHAR_GLYPH_ROTATE;
        add(vertical.Get(), text, style, 480 + level * 46.0f, 16, true);
    }
    STextCharStyle bold = DefaultStyle();
    bold.quality = 6;
    bold.edgeX = bold.edgeY = 2;
    bold.shadowX = bold.shadowY = 3;
    add(large->Get(), u"縁と影の文字", bold, 12, 300, false);
    STextCharStyle hollow = Style(CHAR_EFFECT_SHADOW | CHAR_EFFECT_EDGE | CHAR_EFFECT_EDGE_HOLLOW |
                                      CHAR_EFFECT_SHADOW_HOLLOW,
                                  2, 3, 3, 6);
    hollow.edgeColor = 0x20E0FF;
    add(large->Get(), u"袋文字の影", hollow, 12, 370, false);

    const COLORREF background = 0xA89070;
    const auto frame = DrawFrame(background, placed);
    // Unscaled glyph quads take the rasteriser's fast path; it draws what the general one does.
    mirabu::SetRasterFastPaths(false);
    const auto general = DrawFrame(background, placed);
    mirabu::SetRasterFastPaths(true);
    EXPECT_TRUE(frame == general);
    const auto path = DemoFolder() / "glyph-levels.png";
    ASSERT_TRUE(mirabu::WritePng(path.string(), frame.data(), 800, 600, 800 * 4));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);

    // Every line left ink on the frame.
    const uint32_t plain = 0x7090A8;
    for (const SPlaced& p : placed) {
        RECT ink = {};
        p.row->chars[0].image->GetInkBox(&ink);
        int changed = 0;
        for (LONG y = ink.top; y < ink.bottom; ++y) {
            for (LONG x = ink.left; x < ink.right; ++x) {
                changed +=
                    frame[static_cast<size_t>(p.y + y) * 800 + static_cast<size_t>(p.x + x)] !=
                    plain;
            }
        }
        EXPECT_GT(changed, 20) << p.x << "," << p.y;
    }
}

} // namespace
