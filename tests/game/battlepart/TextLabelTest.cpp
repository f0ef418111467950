/*
 * Tests the battle text label on a real device: how much text it keeps, when it lays its field out
 * again, how it treats alpha, and what Release leaves of a cache it does not own. The label must
 * be created before text is set or drawn; until then both calls fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/battlepart/TextLabel.h"
#include "tests/common/textcontrol/TextFieldTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

class TextLabelTest : public fieldtest::FieldFixture {
protected:
    void TearDown() override {
        // The label goes before the base fixture tears down the graphics and cache it draws on.
        label.Release();
        FieldFixture::TearDown();
    }
    CTextLabel label;
};

} // namespace

TEST_F(TextLabelTest, CapacityFollowsTheGlyphTextureAndFontSize) {
    EXPECT_EQ(label.SetText(u"x"), E_FAIL);
    EXPECT_EQ(label.Draw(0, 0, u"x", 255, 0), E_FAIL);

    const UINT sizes[] = {128, 128};
    ASSERT_EQ(label.Create(&gfx, 1, sizes), S_OK);
    label.GetFormat()->size = 16;
    const std::u16string longText(100, u'A');
    ASSERT_EQ(label.SetText(longText.c_str()), S_OK);
    // 128 / 16 gives 8 glyphs each way, 64 in all, and the text is cut to one less.
    EXPECT_EQ(std::u16string(label.GetText()).size(), 63u);

    // Font size 0 takes the whole buffer (more than the glyph texture then holds).
    label.GetFormat()->size = 0;
    const std::u16string huge(600, u'B');
    {
        testsupport::CExpectedErrors overflow; // the glyph texture runs out
        label.SetText(huge.c_str());
    }
    EXPECT_EQ(std::u16string(label.GetText()).size(), 511u);
}

TEST_F(TextLabelTest, DrawRelaysOutOnlyOnAChangeAndClampsAlpha) {
    const UINT sizes[] = {256, 256};
    ASSERT_EQ(label.Create(&gfx, 1, sizes), S_OK);
    label.GetFormat()->size = 16;
    const DWORD white = label.GetFormat()->style.faceColor;
    ASSERT_EQ(label.SetText(u"AB"), S_OK);
    ASSERT_EQ(label.GetField()->GetCharCount(), 2u);
    EXPECT_EQ(label.GetField()->GetChar(0)->size, 16);

    ASSERT_EQ(gfx.GetDevice()->BeginScene(), D3D_OK);
    // Same text and colour: only moved and drawn, the field keeps its layout.
    label.GetFormat()->size = 20;
    // The changed font size alone does not trigger a layout, so the character still has size 16.
    ASSERT_EQ(label.Draw(30, 40, u"AB", 255, white), 0);
    EXPECT_EQ(label.GetField()->GetChar(0)->size, 16);
    EXPECT_EQ(label.GetField()->GetX(), 30);
    // A new colour without a text lays the same text out again.
    ASSERT_EQ(label.Draw(30, 40, nullptr, 255, 0x00FF00), 0);
    EXPECT_EQ(label.GetField()->GetChar(0)->size, 20);
    EXPECT_EQ(std::u16string(label.GetText()), u"AB");

    mirabu::CD3DRecorder rec;
    mirabu::AttachRecorder(gfx.GetDevice(), &rec, false);
    const auto drawnAlpha = [&](INT32 alpha) {
        // Emptied each time, so the first draw found belongs to this call. The result is -1 when
        // nothing was drawn, otherwise the top byte of the vertex colour.
        rec.Clear();
        EXPECT_EQ(label.Draw(0, 0, nullptr, alpha, 0x00FF00), 0);
        const auto draws = rec.Find(mirabu::ED3DCall::Draw);
        return draws.empty() ? -1 : static_cast<INT32>(draws[0]->Vertices()[0].diffuse >> 24);
    };
    EXPECT_EQ(drawnAlpha(300), drawnAlpha(255));
    EXPECT_NE(drawnAlpha(255), drawnAlpha(128));
    const INT32 none = drawnAlpha(-5);
    // A negative alpha may either skip the draw or draw as 0 does.
    EXPECT_TRUE(none == -1 || none == drawnAlpha(0));
    // The recorder is a local, so it has to be detached before it goes out of scope.
    mirabu::AttachRecorder(gfx.GetDevice(), nullptr);
    gfx.GetDevice()->EndScene();
}

TEST_F(TextLabelTest, AnExternalCacheSurvivesRelease) {
    Bind(256);
    ASSERT_EQ(label.CreateEx(&gfx, &cache, 0, nullptr), S_OK);
    ASSERT_EQ(label.SetText(u"A"), S_OK);
    label.Release();
    label.Release(); // safe twice
    EXPECT_FALSE(label.IsCreated());
    EXPECT_TRUE(cache.IsCreated());
    EXPECT_EQ(cache.GetFields().size(), 1u); // only the fixture's own field

    // Without any cache the label is not created.
    EXPECT_EQ(label.CreateEx(&gfx, nullptr, 0, nullptr), E_FAIL);
    EXPECT_FALSE(label.IsCreated());
}
