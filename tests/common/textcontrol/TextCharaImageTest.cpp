/*
 * Renders characters into CTextCharaImage and compares the layers it builds (face, edge, hollow
 * edge), their boxes and the draw record with values worked out by hand. The fixture switches on
 * synthetic box glyphs, so sizes and coverage are exact numbers; tests that need real outlines
 * switch them off for their own scope. An image gets its code first, then Render with a font and a
 * style, and its boxes, Restyle and BuildDrawRecord are used after that. The record points at
 * surfaces held by the image, which has to outlive it.
 */
#include "common/textcontrol/TextCharaImage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/textcontrol/DrawText.h"
#include "tests/common/textcontrol/GlyphTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

using namespace glyphtest;

namespace {

// Single effect bits, combined with | in the cases. SE makes the shadow follow the edge layer and
// SH the hollow one; with neither, or with SE but no edge, the shadow is a copy of the face.
constexpr DWORD S = CHAR_EFFECT_SHADOW;
constexpr DWORD E = CHAR_EFFECT_EDGE;
constexpr DWORD H = CHAR_EFFECT_EDGE_HOLLOW;
constexpr DWORD SE = CHAR_EFFECT_SHADOW_EDGE;
constexpr DWORD SH = CHAR_EFFECT_SHADOW_HOLLOW;

bool SamePlacement(const SGlyphLayerPlacement& a, const SGlyphLayerPlacement& b) {
    return a.dx == b.dx && a.dy == b.dy && a.sourceX == b.sourceX && a.sourceY == b.sourceY &&
           a.width == b.width && a.height == b.height;
}

bool EqualRect(const RECT* a, const RECT* b) {
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

std::string Show(const SGlyphLayerPlacement& p) {
    return "{" + std::to_string(p.dx) + "," + std::to_string(p.dy) + "," +
           std::to_string(p.sourceX) + "," + std::to_string(p.sourceY) + "," +
           std::to_string(p.width) + "," + std::to_string(p.height) + "}";
}

class CharaImage : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the synthetic glyphs are on
    // before the font is created and stay on until it is deleted.
    mirabu::CScopedSyntheticGlyphs synthetic;
    std::unique_ptr<CFont> font = SyntheticFont();

    void Render(CTextCharaImage* image, UINT code, const STextCharStyle& style) {
        image->SetCode(code);
        ASSERT_TRUE(image->Render(font->Get(), nullptr, &style));
    }
};

// The wide box 'あ': face 22 x 22 with its upper-left texel at (1, 1) of the cell (origin
// (1, 17), ascent 18). fx, fy below are the face's place from the character position.
TEST_F(CharaImage, LayersExtensionsAndPlacementsOfEffectSets) {
    constexpr INT32 w = 22, h = 22;
    // The face sits at (1, 1); an edge of size n starts n texels further up and left and is 2n
    // larger each way. With the default style the edge covers 0 to 24 and its shadow, moved by 1,
    // covers 1 to 25, which gives a composite of 25, or w + 3.
    struct SCase {
        const char* name;
        STextCharStyle style;
        INT32 left, top, width, height; // extensions and composite
        SIZE edge, hollow;
        // In a placement the first pair is the target offset, the second the source in the packed
        // block, the third the size. Layers lie side by side: for edge 1 the face starts at 0, the
        // edge at 22 and the hollow at 22 + 24 = 46. An empty placement means the layer is not
        // drawn even if its surface exists, as with the face in the hollow edge case.
        SGlyphLayerPlacement face, shadow, edge_;
    } const cases[] = {
        {"default",
         DefaultStyle(),
         1,
         1,
         w + 3,
         h + 3,
         {w + 2, h + 2},
         {0, 0},
         {1, 1, 0, 0, w, h},
         {1, 1, w, 0, w + 2, h + 2},
         {0, 0, w, 0, w + 2, h + 2}},
        {"hollow edge only",
         Style(E | H, 1, 1, 1),
         1,
         1,
         w + 2,
         h + 2,
         {w + 2, h + 2},
         {w + 2, h + 2},
         {},
         {},
         {0, 0, w + (w + 2), 0, w + 2, h + 2}},
        {"shadow of the hollow edge",
         Style(S | E | SH, 1, 2, 3),
         1,
         1,
         w + 4,
         h + 5,
         {w + 2, h + 2},
         {w + 2, h + 2},
         {1, 1, 0, 0, w, h},
         {2, 3, w + (w + 2), 0, w + 2, h + 2},
         {0, 0, w, 0, w + 2, h + 2}},
        {"edge 0",
         Style(S | E | SE, 0, 1, 1),
         0,
         0,
         w + 1,
         h + 1,
         {w, h},
         {0, 0},
         {1, 1, 0, 0, w, h},
         {2, 2, w, 0, w, h},
         {1, 1, w, 0, w, h}},
        {"edge 2",
         Style(E, 2, 1, 1),
         2,
         2,
         w + 4,
         h + 4,
         {w + 4, h + 4},
         {0, 0},
         {1, 1, 0, 0, w, h},
         {},
         {-1, -1, w, 0, w + 4, h + 4}},
        {"shadow up and left of the face",
         Style(S, 1, -2, 3),
         2,
         0,
         w + 2,
         h + 3,
         {0, 0},
         {0, 0},
         {1, 1, 0, 0, w, h},
         {-1, 4, 0, 0, w, h},
         {}},
        {"shadow from the edge flag without an edge",
         Style(S | SE, 1, 1, 1),
         0,
         0,
         w + 1,
         h + 1,
         {0, 0},
         {0, 0},
         {1, 1, 0, 0, w, h},
         {2, 2, 0, 0, w, h},
         {}},
        {"face only", Style(0, 1, 1, 1), 0, 0, w, h, {0, 0}, {0, 0}, {1, 1, 0, 0, w, h}, {}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTextCharaImage image;
        Render(&image, u'あ', c.style);
        EXPECT_EQ(image.GetExtensionLeft(), c.left);
        EXPECT_EQ(image.GetExtensionTop(), c.top);
        RECT ink;
        ASSERT_TRUE(image.GetInkBox(&ink));
        // The extension is how far the effects reach beyond the face on the left: for edge 2 the
        // box starts at 1 - 2 = -1, and a shadow offset of -2 does the same.
        EXPECT_EQ(ink.left, 1 - c.left);
        EXPECT_EQ(ink.top, 1 - c.top);
        EXPECT_EQ(ink.right - ink.left, c.width);
        EXPECT_EQ(ink.bottom - ink.top, c.height);
        EXPECT_EQ(image.GetFace().width, static_cast<DWORD>(w));
        EXPECT_EQ(image.GetEdge().width, static_cast<DWORD>(c.edge.cx));
        EXPECT_EQ(image.GetEdge().height, static_cast<DWORD>(c.edge.cy));
        EXPECT_EQ(image.GetHollow().width, static_cast<DWORD>(c.hollow.cx));
        EXPECT_EQ(image.GetHollow().height, static_cast<DWORD>(c.hollow.cy));

        SGlyphDrawRecord record;
        ASSERT_TRUE(image.BuildDrawRecord(&record));
        // The surfaces share one row of the block, so widths add up and the tallest sets the
        // height: edge 1 with a hollow layer takes 22 + 24 + 24 = 70 by 24.
        EXPECT_EQ(record.blockWidth, static_cast<DWORD>(w + c.edge.cx + c.hollow.cx));
        EXPECT_EQ(record.blockHeight,
                  static_cast<DWORD>(std::max({h, INT32{c.edge.cy}, INT32{c.hollow.cy}})));
        EXPECT_EQ(record.surfaceCount, 1u + (c.edge.cx > 0) + (c.hollow.cx > 0));
        EXPECT_EQ(record.surfaces[0], &image.GetFace());
        EXPECT_TRUE(SamePlacement(record.face, c.face)) << Show(record.face);
        EXPECT_TRUE(SamePlacement(record.shadow, c.shadow)) << Show(record.shadow);
        EXPECT_TRUE(SamePlacement(record.edge, c.edge_)) << Show(record.edge);
    }
}

// Each face texel adds a third of itself (rounded down) to the square around it, saturating.
TEST_F(CharaImage, EdgeSumsThirdsAndHollowCutsTheFace) {
    CTextCharaImage image;
    Render(&image, u'あ', Style(E | H, 1, 1, 1));
    const auto edge = Rows(image.GetEdge());
    const auto hollow = Rows(image.GetHollow());
    EXPECT_EQ(edge[0][0], 85);   // one face texel reaches the corner
    EXPECT_EQ(edge[0][1], 170);  // two along the top
    EXPECT_EQ(edge[0][12], 255); // three: 255
    EXPECT_EQ(edge[1][1], 255);
    EXPECT_EQ(hollow[0][1], 170);
    EXPECT_EQ(hollow[1][1], 0); // under the face
    EXPECT_EQ(hollow[12][12], 0);

    // A real glyph with partial coverage and an uneven edge size, against the rule.
    mirabu::CScopedSyntheticGlyphs realGlyphs(false);
    auto gothic = GothicFont(24);
    STextCharStyle style = Style(E | H, 1, 0, 0);
    style.edgeY = -2; // the sign does not matter for the surface
    image.SetCode(u'永');
    ASSERT_TRUE(image.Render(gothic->Get(), nullptr, &style));
    const auto face = Rows(image.GetFace());
    const auto real = Rows(image.GetEdge());
    const auto cut = Rows(image.GetHollow());
    const int fw = static_cast<int>(image.GetFace().width);
    const int fh = static_cast<int>(image.GetFace().height);
    ASSERT_EQ(real.size(), static_cast<size_t>(fh + 4));
    ASSERT_EQ(real[0].size(), static_cast<size_t>(fw + 2));
    int mismatches = 0;
    for (int y = 0; y < fh + 4; ++y) {
        for (int x = 0; x < fw + 2; ++x) {
            int sum = 0;
            for (int oy = -2; oy <= 2; ++oy) {
                for (int ox = -1; ox <= 1; ++ox) {
                    // Maps the edge texel back to the face: the margins of 1 and 2 come off before
                    // the neighbour offset. Edge texel (0, 0) reaches only face texel (0, 0),
                    // through ox = -1 and oy = -2.
                    const int fx = x - 1 - ox;
                    const int fy = y - 2 - oy;
                    if (fx >= 0 && fx < fw && fy >= 0 && fy < fh) {
                        // The division comes before the sum, so each texel loses its own
                        // remainder: three of 100 give 33 * 3 = 99, not 100.
                        sum += face[fy][fx] / 3;
                    }
                }
            }
            const int expected = std::min(sum, 255);
            mismatches += real[y][x] != expected;
            const int under = x >= 1 && x < fw + 1 && y >= 2 && y < fh + 2 ? face[y - 2][x - 1] : 0;
            // The hollow is the capped edge minus the face beneath it, held at 0 where the face is
            // stronger: an edge of 120 over a face of 200 leaves 0, over a face of 50 it leaves
            // 70.
            mismatches += cut[y][x] != std::max(expected - under, 0);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(CharaImage, RestyleOfColoursKeepsLayersAndBoxes) {
    CTextCharaImage image;
    Render(&image, u'あ', DefaultStyle());
    RECT before;
    image.GetInkBox(&before);
    const BYTE* edgeBits = image.GetEdge().bits;

    STextCharStyle colours = DefaultStyle();
    colours.faceColor = 0x0000FF;
    colours.edgeColor = 0x00FF00;
    colours.shadowAlpha = 100;
    colours.quality = 0;        // stays the rendered one
    colours.effectFlags |= 0x1; // glyph flags stay too
    colours.fixedHeight = 99;
    // Starts at the opposite value, so the check below fails if Restyle leaves it unwritten.
    bool rebuilt = true;
    ASSERT_TRUE(image.Restyle(&colours, &rebuilt));
    EXPECT_FALSE(rebuilt);
    RECT after;
    image.GetInkBox(&after);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_EQ(image.GetEdge().bits, edgeBits);
    EXPECT_EQ(image.GetStyle().faceColor, 0x0000FFu);
    EXPECT_EQ(image.GetStyle().shadowAlpha, 100);
    EXPECT_EQ(image.GetStyle().quality, 5);
    EXPECT_EQ(image.GetStyle().effectFlags, DefaultStyle().effectFlags);
    EXPECT_EQ(image.GetStyle().fixedHeight, 0);

    // A new edge size or new effect flags rebuild the layers and place the image again.
    STextCharStyle wider = DefaultStyle();
    wider.edgeX = 3;
    // Only edgeX differs from the default, and it counts twice in the width: 22 + 2 * 3 = 28. The
    // left extension grows to 3 with it.
    ASSERT_TRUE(image.Restyle(&wider, &rebuilt));
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(image.GetEdge().width, 22u + 6u);
    EXPECT_EQ(image.GetExtensionLeft(), 3);
    STextCharStyle hollow = wider;
    hollow.effectFlags |= H;
    ASSERT_TRUE(image.Restyle(&hollow, nullptr));
    EXPECT_EQ(image.GetHollow().width, 22u + 6u);

    testsupport::CCapturedLog log;
    EXPECT_FALSE(image.Restyle(nullptr, &rebuilt));
    EXPECT_TRUE(log.Contains(u"error"));
}

// Turned narrow 'A' (default style): box 22 x 10 at (-5, -1), tmHeight 24, advance 12.
TEST_F(CharaImage, TurnedPlacement) {
    CTextCharaImage image;
    STextCharStyle style = DefaultStyle();
    style.effectFlags |= CHAR_GLYPH_ROTATE;
    Render(&image, 'A', style);
    EXPECT_EQ(image.GetRotationOffsetX(), -1 - kEm);
    EXPECT_EQ(image.GetRotationOffsetY(), 0);
    // Turning swaps the roles of the cell: its width is the text height 24 and its height the
    // advance 12, so a column steps down by 12.
    EXPECT_EQ(image.GetCellWidth(), kEm);
    EXPECT_EQ(image.GetCellHeight(), 12);
    EXPECT_EQ(image.GetGlyphAdvance(), 12);
    EXPECT_EQ(image.GetCellIncY(), -12);
    RECT ink;
    image.GetInkBox(&ink);
    // The face starts at -5 - 18 - 1 = -24, and the edge goes one texel further left, to -25. The
    // box of edge and shadow is 25 wide and so ends at 0.
    EXPECT_EQ(ink.left, -5 - 0 - kAscent - 1 - 1);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.right - ink.left, 22 + 3);
    EXPECT_EQ(ink.bottom - ink.top, 10 + 3);
    RECT layout;
    image.GetLayoutBox(&layout);
    const RECT expected = {1 - 1 - kEm, 1, 1 - 1 - kEm + kEm, 1 + 12};
    EXPECT_TRUE(EqualRect(&layout, &expected));
    SGlyphDrawRecord record;
    image.BuildDrawRecord(&record);
    EXPECT_EQ(record.face.dx, -5 - kAscent - 1);
    EXPECT_EQ(record.face.dy, 1);
    EXPECT_EQ(record.face.width, 22);
    EXPECT_EQ(record.face.height, 10);
}

TEST_F(CharaImage, UprightPlacementWithInternalLeading) {
    mirabu::CScopedSyntheticGlyphs realGlyphs(false);
    auto gothic = GothicFont(30);
    TEXTMETRICW tm;
    ASSERT_EQ(GetFontTextMetrics(&tm, gothic->Get()), S_OK);
    // With a leading of 0 the term in the expected top would vanish, and the test could not tell
    // whether it is applied.
    ASSERT_GT(tm.tmInternalLeading, 0);
    SGlyphMetrics gm;
    {
        CSelectedFont selected(gothic->Get());
        ASSERT_TRUE(RasterizeGlyph(nullptr, 0, nullptr, selected.Dc(), u'の', 5, 0, &gm));
    }
    CTextCharaImage image;
    image.SetCode(u'の');
    const STextCharStyle style = DefaultStyle();
    ASSERT_TRUE(image.Render(gothic->Get(), &tm, &style));
    RECT ink;
    image.GetInkBox(&ink);
    EXPECT_EQ(ink.left, gm.originX - 1);
    // The leading is added to the ascent before the glyph origin and the edge of 1 are taken off:
    // leading 4, ascent 26 and origin 22 would give 4 - 22 + 26 - 1 = 7.
    EXPECT_EQ(ink.top, tm.tmInternalLeading - gm.originY + tm.tmAscent - 1);
    EXPECT_EQ(image.GetCellWidth(), image.GetGlyphAdvance());
    EXPECT_EQ(image.GetCellHeight(), tm.tmHeight);
    EXPECT_EQ(image.GetAscent(), tm.tmAscent);
}

TEST_F(CharaImage, SpaceHasAdvanceAndCellsButNoSurfaces) {
    CTextCharaImage image;
    Render(&image, ' ', DefaultStyle());
    EXPECT_EQ(image.GetFace().bits, nullptr);
    EXPECT_EQ(image.GetEdge().bits, nullptr);
    EXPECT_EQ(image.GetAbcA() + image.GetAbcB() + image.GetAbcC(), 12);
    EXPECT_EQ(image.GetGlyphAdvance(), 12);
    EXPECT_EQ(image.GetCellWidth(), 12);
    EXPECT_EQ(image.GetCellHeight(), kEm);
    // With no face there is nothing for the default edge and shadow to grow from, so they add no
    // extension either.
    EXPECT_EQ(image.GetExtensionLeft(), 0);
    EXPECT_EQ(image.GetInkWidth(), 0);
    SGlyphDrawRecord record;
    // A blank glyph is not a failure: the record is filled in with zero surfaces, so a caller can
    // treat it like other characters.
    ASSERT_TRUE(image.BuildDrawRecord(&record));
    EXPECT_EQ(record.surfaceCount, 0u);
    EXPECT_EQ(record.blockWidth, 0u);
    EXPECT_EQ(record.face.width, 0);
    EXPECT_EQ(record.shadow.width, 0);
    EXPECT_EQ(record.edge.width, 0);

    // A glyph drawn over an old one drops the old surfaces.
    Render(&image, u'あ', DefaultStyle());
    Render(&image, ' ', DefaultStyle());
    EXPECT_EQ(image.GetFace().bits, nullptr);
    EXPECT_EQ(image.GetEdge().bits, nullptr);
}

TEST_F(CharaImage, CodeZeroFixedHeightAndRefusals) {
    CTextCharaImage image;
    Render(&image, u'あ', DefaultStyle());
    // Code 0 drops the earlier glyph as a space does, but it also has no advance: 0 instead of 12.
    Render(&image, 0, DefaultStyle());
    EXPECT_EQ(image.GetFace().bits, nullptr);
    EXPECT_EQ(image.GetGlyphAdvance(), 0);
    EXPECT_EQ(image.GetInkWidth(), 0);

    STextCharStyle fixed = DefaultStyle();
    fixed.effectFlags |= CHAR_EFFECT_FIXED_HEIGHT;
    fixed.fixedHeight = 40;
    Render(&image, u'あ', fixed);
    EXPECT_EQ(image.GetGlyphHeight(), 40);
    EXPECT_EQ(image.GetCellHeight(), 40);

    testsupport::CCapturedLog log;
    EXPECT_FALSE(image.Render(font->Get(), nullptr, nullptr));
    EXPECT_FALSE(image.BuildDrawRecord(nullptr));
    EXPECT_FALSE(image.GetInkBox(nullptr));
    EXPECT_FALSE(image.GetLayoutBox(nullptr));
    image.SetCode(u'あ');
    EXPECT_FALSE(image.Render(nullptr, nullptr, &fixed)); // no font to select
}

TEST(CharStyle, Defaults) {
    STextCharStyle style;
    ASSERT_EQ(InitCharStyle(&style, 0), S_OK);
    EXPECT_EQ(style.faceColor, 0xFFFFFFu);
    // Three effect bits are on, 0x1, 0x2 and 0x8 shifted left by 16, and the low word is clear.
    EXPECT_EQ(style.effectFlags, 0x000B0000u);
    EXPECT_EQ(style.quality, 5);
    EXPECT_EQ(style.shadowX, 1);
    EXPECT_EQ(style.shadowY, 1);
    // A COLORREF keeps red in the low byte, so this is red 0x3E, green 0x37 and blue 0x99.
    EXPECT_EQ(style.shadowColor, 0x99373Eu);
    EXPECT_EQ(style.shadowAlpha, 255);
    EXPECT_EQ(style.edgeX, 1);
    EXPECT_EQ(style.edgeY, 1);
    EXPECT_EQ(style.edgeColor, 0x99373Eu);
    EXPECT_EQ(style.edgeAlpha, 255);
    EXPECT_EQ(style.fixedHeight, 0);
    testsupport::CCapturedLog log;
    EXPECT_EQ(InitCharStyle(&style, 1), E_INVALIDARG);
    EXPECT_EQ(InitCharStyle(nullptr, 0), E_INVALIDARG);
}

} // namespace
