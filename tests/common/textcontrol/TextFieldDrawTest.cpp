// Text fields drawn on the software device: the demo picture in IPA Gothic, and the same layout
// in synthetic box glyphs checked at chosen pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/Random.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/textcontrol/TextFieldTestSupport.h"

namespace {

constexpr COLORREF kFieldBackground = 0x402818;
constexpr DWORD kRed = 0x3030FF; // 0x00BBGGRR

class FieldDraw : public fieldtest::FieldFixture {
protected:
    void TearDown() override {
        vertical.Uninitialize();
        shaking.Uninitialize();
        FieldFixture::TearDown();
    }

    // Two rows with ruby over kanji and a coloured range, a vertical column and a vibrating
    // line, all bound to one cache of two 512 textures.
    void Build() {
        const UINT sizes[] = {512, 512};
        ASSERT_EQ(cache.Create(&gfx, 2, sizes), S_OK);
        ASSERT_EQ(vertical.Initialize(&gfx, nullptr, nullptr, 2), S_OK);
        ASSERT_EQ(shaking.Initialize(&gfx, nullptr, nullptr, 3), S_OK);

        field.SetPosition(40, 60);
        field.SetSize(600, 120);
        field.SetLineSpace(12);
        ASSERT_EQ(Append(u"今日は晴れた空の下で\n友達と一緒に歩いた。"), S_OK);
        AddRuby(&field, 0, 0, 2, u"きょう");
        AddRuby(&field, 1, 0, 2, u"ともだち");
        STextStyleRange range{};
        range.column = 3;
        range.count = 2;
        range.style.faceColor = kRed;
        range.mask = TEXT_STYLE_FACE_COLOR;
        ASSERT_EQ(field.ApplyStyle(&range), S_OK);

        vertical.SetLayoutFlags(TEXT_LAYOUT_VERTICAL);
        vertical.SetPosition(700, 60);
        vertical.SetSize(60, 400);
        STextFormat column = Format(u"縦書きの一行です");
        column.style.effectFlags |= CHAR_GLYPH_ROTATE;
        ASSERT_EQ(vertical.AppendText(&column), S_OK);

        shaking.SetPosition(40, 300);
        shaking.SetSize(600, 40);
        const STextFormat line = Format(u"揺れる文字の行");
        ASSERT_EQ(shaking.AppendText(&line), S_OK);
        auto vibration = std::make_unique<CTextFieldCharaEffect_Vibration>();
        vibration->SetParams(2, 2, 30);
        ASSERT_EQ(shaking.SetCharEffect(std::move(vibration)), S_OK);

        for (CTextField* f : {&field, &vertical, &shaking}) {
            ASSERT_EQ(cache.Attach(f), S_OK);
        }
    }
    static void AddRuby(CTextField* f, WORD line, WORD column, WORD count, const WCHAR* text) {
        STextRubyRecord r{};
        r.line = line;
        r.column = column;
        r.count = count;
        r.flags = 3 | RUBY_BASE_STYLE;
        r.text = text;
        r.size = 12;
        InitCharStyle(&r.style, 0);
        ASSERT_EQ(f->AddRuby(&r), S_OK);
    }
    std::vector<uint32_t> Frame() {
        gfx.SetClearColor(kFieldBackground);
        EXPECT_EQ(gfx.BeginScene(), S_OK);
        EXPECT_EQ(gfx.Clear(), S_OK);
        for (CTextField* f : {&field, &vertical, &shaking}) {
            EXPECT_EQ(f->Draw(255), S_OK);
        }
        gfx.EndScene();
        std::vector<uint32_t> frame = BackBuffer();
        for (uint32_t& px : frame) {
            px &= 0xFFFFFF;
        }
        return frame;
    }
    static std::filesystem::path DemoFolder() {
        const auto folder = std::filesystem::path(MIRABU_BUILD_DIR) / "text-field-demo";
        std::filesystem::create_directories(folder);
        return folder;
    }

    CTextField vertical;
    CTextField shaking;
};

TEST_F(FieldDraw, DemoPicture) {
    fieldtest::UseIpaGothicAsFace0();
    ASSERT_FALSE(HasFatalFailure());
    mirabu::CrtSrand(1);
    Build();
    for (int frame = 0; frame < 4; ++frame) {
        const auto pixels = Frame();
        const auto path = DemoFolder() / ("text-field-" + std::to_string(frame) + ".png");
        ASSERT_TRUE(mirabu::WritePng(path.string(), pixels.data(), 800, 600, 800 * 4));
        shaking.UpdateCharEffects(10);
    }
    EXPECT_GT(field.GetRowCount(), 1);
}

// The same layout in box glyphs: a box's face is its cell less a 1-pixel margin.
TEST_F(FieldDraw, BoxGlyphsAtChosenPixels) {
    mirabu::CrtSrand(1);
    Build();
    const auto frame = Frame();
    auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * 800 + x]; };
    // Rows of 24 with ruby of 12 above: row 0 at y 0, row 1 at 24 + 12.
    EXPECT_EQ(field.GetRowCount(), 2);
    EXPECT_EQ(at(40 + 12, 60 + 12), 0xFFFFFFu);          // 今
    EXPECT_EQ(at(40 + 3 * 24 + 12, 60 + 12), 0xFF3030u); // 晴, red
    EXPECT_EQ(at(40 + 5 * 24 + 12, 60 + 12), 0xFFFFFFu); // た
    EXPECT_EQ(at(40 + 12, 60 + 36 + 12), 0xFFFFFFu);     // 友
    EXPECT_EQ(at(40 + 6, 60 + 12), 0xFFFFFFu);
    // Ruby: three characters of 12 spread over 48, half a gap first, 12 above the base.
    EXPECT_EQ(Ruby(0).y, -12);
    EXPECT_EQ(Ruby(0).x, 2);
    EXPECT_EQ(at(40 + 2 + 6, 60 - 12 + 6), 0xFFFFFFu);
    EXPECT_EQ(at(40 + 1, 60 - 40), 0x182840u); // nothing above the ruby
    // The vertical column: turned glyphs one under another, drawn left of the field's x by
    // their rotation offset (-1 - 24).
    EXPECT_EQ(Char(0).x, 0);
    EXPECT_EQ(vertical.GetChar(1)->y, 24);
    EXPECT_EQ(at(700 - 12, 60 + 24 + 12), 0xFFFFFFu);
    EXPECT_EQ(at(700 + 12, 60 + 24 + 12), 0x182840u);
    // The vibrating line stays within its amplitude of 2.
    EXPECT_EQ(at(40 + 12, 300 + 12), 0xFFFFFFu);
}

} // namespace
