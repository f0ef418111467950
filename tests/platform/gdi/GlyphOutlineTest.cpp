// Glyph outlines: metrics, bitmap formats, transforms, vertical forms, failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/Text.h"
#include "tests/platform/gdi/GdiTestUtil.h"

using namespace gditest;

namespace {

// The pixel (x, y) of a glyph bitmap in its format, as 0..levels.
int Pixel(const std::vector<BYTE>& bits, UINT format, const GLYPHMETRICS& gm, UINT x, UINT y) {
    // One-bit rows are padded to 32 bits and the leftmost pixel is the highest bit of its byte. A
    // box 33 wide has a pitch of (33 + 31) / 32 * 4 = 8 bytes, and x = 10 reads bit 5 of byte 1. x
    // is not checked against the box, which lets the padding test below read past its right edge.
    if (format == GGO_BITMAP) {
        const UINT pitch = (gm.gmBlackBoxX + 31) / 32 * 4;
        return (bits[y * pitch + x / 8] >> (7 - x % 8)) & 1;
    }
    // The gray formats take one byte a pixel, with rows rounded up to 4 bytes: a box 5 wide has a
    // pitch of 8.
    const UINT pitch = (gm.gmBlackBoxX + 3) & ~3u;
    return bits[y * pitch + x];
}

TEST(GdiGlyph, AbcWidthsAddUpToTheAdvance) {
    CFontDC gothic(u"ＭＳ ゴシック", 24);
    const TEXTMETRICW tm = gothic.Metrics();
    // The em is the cell height without the internal leading. The advances of a fixed-pitch face
    // are checked against it, not against the cell height asked for.
    const int em = tm.tmHeight - tm.tmInternalLeading;
    struct SCase {
        WCHAR ch;
        int advance; // fixed pitch: half or full em
    };
    const SCase cases[] = {{u'A', em / 2}, {u'g', em / 2}, {u'あ', em}, {u'漢', em}, {u'ー', em}};
    // Five records because the A to E range further down fills them all. The call takes no array
    // length, so a wider range needs a larger array. The loop uses the first record only.
    ABC abc[5]{};
    for (const SCase& c : cases) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(std::u16string(1, c.ch)));
        ASSERT_TRUE(GetCharABCWidthsW(gothic.dc(), c.ch, c.ch, abc));
        // abcA and abcC are signed and abcB is unsigned. The cast keeps the sum signed, so a
        // negative bearing would not wrap around.
        EXPECT_EQ(abc[0].abcA + static_cast<int>(abc[0].abcB) + abc[0].abcC, c.advance);
        EXPECT_GT(abc[0].abcB, 0u);
        // The ink may be at most one pixel wider than the advance.
        EXPECT_LT(static_cast<int>(abc[0].abcB), c.advance + 2);
        EXPECT_GE(abc[0].abcA, 0);
        SIZE extent{};
        // The same advance must come back from the text measuring call, whose height is the whole
        // cell of 24 and not the em.
        ASSERT_TRUE(GetTextExtentPoint32W(gothic.dc(), &c.ch, 1, &extent));
        EXPECT_EQ(extent.cx, c.advance);
        EXPECT_EQ(extent.cy, 24);
    }
    // A range fills one record per character.
    ASSERT_TRUE(GetCharABCWidthsW(gothic.dc(), u'A', u'E', abc));
    for (const ABC& a : abc) {
        EXPECT_EQ(a.abcA + static_cast<int>(a.abcB) + a.abcC, em / 2);
    }

    // Proportional: widths follow the letters.
    CFontDC proportional(u"ＭＳ Ｐゴシック", 24);
    ABC i{}, w{};
    ASSERT_TRUE(GetCharABCWidthsW(proportional.dc(), u'i', u'i', &i));
    ASSERT_TRUE(GetCharABCWidthsW(proportional.dc(), u'W', u'W', &w));
    // Only the order of the two advances is checked, so the test does not depend on the exact
    // widths in the font.
    EXPECT_LT(i.abcA + static_cast<int>(i.abcB) + i.abcC,
              w.abcA + static_cast<int>(w.abcB) + w.abcC);
    // A range whose last character lies before its first must be refused.
    EXPECT_FALSE(GetCharABCWidthsW(proportional.dc(), u'B', u'A', &i));
}

TEST(GdiGlyph, BitmapFormatsHaveTheirLevelsAndPadding) {
    CFontDC f(u"ＭＳ 明朝", 27);
    struct SCase {
        UINT format;
        int levels;
    };
    // levels is the highest pixel value, not the number of values: GGO_GRAY2_BITMAP gives 0..4,
    // which is five values.
    const SCase cases[] = {
        {GGO_BITMAP, 1}, {GGO_GRAY2_BITMAP, 4}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}};
    GLYPHMETRICS reference{};
    std::vector<BYTE> none;
    // A metrics request returns 1 instead of a byte count. Its box and origin are the reference
    // for each bitmap format below.
    ASSERT_EQ(f.Glyph(u'永', GGO_METRICS, Identity(), &reference, &none), 1u);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.format);
        GLYPHMETRICS gm{};
        std::vector<BYTE> bits;
        const DWORD size = f.Glyph(u'永', c.format, Identity(), &gm, &bits);
        // Every format has the same metrics.
        EXPECT_EQ(gm.gmBlackBoxX, reference.gmBlackBoxX);
        EXPECT_EQ(gm.gmBlackBoxY, reference.gmBlackBoxY);
        EXPECT_EQ(gm.gmptGlyphOrigin.x, reference.gmptGlyphOrigin.x);
        EXPECT_EQ(gm.gmptGlyphOrigin.y, reference.gmptGlyphOrigin.y);
        const UINT pitch =
            c.format == GGO_BITMAP ? (gm.gmBlackBoxX + 31) / 32 * 4 : (gm.gmBlackBoxX + 3) & ~3u;
        // This has to be an ASSERT: the loops below index the bits by this pitch and height, and a
        // smaller bitmap would be read past its end.
        ASSERT_EQ(size, pitch * gm.gmBlackBoxY);
        // top is the darkest value seen, partial counts the pixels between blank and full, and set
        // counts the pixels with any ink.
        int top = 0, partial = 0, set = 0;
        for (UINT y = 0; y < gm.gmBlackBoxY; ++y) {
            for (UINT x = 0; x < gm.gmBlackBoxX; ++x) {
                const int v = Pixel(bits, c.format, gm, x, y);
                ASSERT_LE(v, c.levels);
                top = std::max(top, v);
                partial += v > 0 && v < c.levels;
                set += v > 0;
            }
            // The padding of each row is cleared.
            if (c.format == GGO_BITMAP) {
                // One-bit padding is counted in pixels, eight to a byte. A box 27 wide has a pitch
                // of 4 bytes, so columns 27 to 31 must be 0.
                for (UINT x = gm.gmBlackBoxX; x < pitch * 8; ++x) {
                    ASSERT_EQ(Pixel(bits, c.format, gm, x, y), 0) << x << "," << y;
                }
            } else {
                for (UINT x = gm.gmBlackBoxX; x < pitch; ++x) {
                    ASSERT_EQ(bits[y * pitch + x], 0) << x << "," << y;
                }
            }
        }
        // Full ink must reach the top value exactly. A glyph scaled to one level less would pass
        // the range check above and fail here.
        EXPECT_EQ(top, c.levels);
        // One solid row would give exactly gmBlackBoxX set pixels, so the count has to be higher
        // than that.
        EXPECT_GT(set, static_cast<int>(gm.gmBlackBoxX)); // real ink, not a line
        if (c.levels > 1) {
            EXPECT_GT(partial, 0); // anti-aliased edges
        }
        // The ink touches every side of the black box.
        int left = 0, right = 0, first = 0, last = 0;
        for (UINT y = 0; y < gm.gmBlackBoxY; ++y) {
            left += Pixel(bits, c.format, gm, 0, y);
            right += Pixel(bits, c.format, gm, gm.gmBlackBoxX - 1, y);
        }
        for (UINT x = 0; x < gm.gmBlackBoxX; ++x) {
            first += Pixel(bits, c.format, gm, x, 0);
            last += Pixel(bits, c.format, gm, x, gm.gmBlackBoxY - 1);
        }
        // One-bit bitmaps are left out. They share the box of the gray formats, and an edge that
        // is only faintly covered there can come out blank when each pixel is either on or off.
        if (c.levels > 1) {
            EXPECT_GT(left * right * first * last, 0);
        }
    }
}

TEST(GdiGlyph, EmptyGlyphsReturnNoBitsButTheirAdvance) {
    CFontDC f(u"ＭＳ ゴシック", 24);
    const TEXTMETRICW tm = f.Metrics();
    const int em = tm.tmHeight - tm.tmInternalLeading;
    // The blanks are the half-width space and the ideographic space, U+3000, so both advances of
    // the fixed-pitch face are covered.
    const struct {
        WCHAR ch;
        int advance;
    } cases[] = {{u' ', em / 2}, {0x3000, em}};
    for (const auto& c : cases) {
        for (UINT format : {GGO_BITMAP, GGO_GRAY2_BITMAP, GGO_GRAY8_BITMAP}) {
            GLYPHMETRICS gm{};
            BYTE buffer[16];
            const MAT2 id = Identity();
            // Zero here means that there is no bitmap, which a caller must tell apart from
            // GDI_ERROR. Asking for the size and passing a real buffer give the same answer.
            EXPECT_EQ(GetGlyphOutlineW(f.dc(), c.ch, format, &gm, 0, nullptr, &id), 0u);
            EXPECT_EQ(GetGlyphOutlineW(f.dc(), c.ch, format, &gm, sizeof(buffer), buffer, &id), 0u);
            // The box is 1 by 1 although no bits exist, so a buffer size worked out from the box
            // would not match the returned 0.
            EXPECT_EQ(gm.gmBlackBoxX, 1u);
            EXPECT_EQ(gm.gmBlackBoxY, 1u);
            EXPECT_EQ(gm.gmCellIncX, c.advance);
            EXPECT_EQ(gm.gmCellIncY, 0);
            // The matrix applies to the advance even without a bitmap: an advance of 12 to the
            // right becomes -12 in y, which is down the page.
            const MAT2 rot = Rotation();
            EXPECT_EQ(GetGlyphOutlineW(f.dc(), c.ch, format, &gm, 0, nullptr, &rot), 0u);
            EXPECT_EQ(gm.gmCellIncX, 0);
            EXPECT_EQ(gm.gmCellIncY, -c.advance);
        }
        ABC abc{};
        ASSERT_TRUE(GetCharABCWidthsW(f.dc(), c.ch, c.ch, &abc));
        EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, c.advance);
    }
}

TEST(GdiGlyph, TransformsTurnAndScaleTheGlyph) {
    CFontDC f(u"ＭＳ Ｐ明朝", 24);
    for (WCHAR ch : std::u16string(u"Ag永（")) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(std::u16string(1, ch)));
        GLYPHMETRICS id{}, rot{}, id2{}, rot2{};
        // The doubled glyphs are compared by their metrics alone, so their bitmaps share one
        // scratch buffer.
        std::vector<BYTE> idBits, rotBits, scratch;
        ASSERT_NE(f.Glyph(ch, GGO_GRAY8_BITMAP, Identity(), &id, &idBits), GDI_ERROR);
        ASSERT_NE(f.Glyph(ch, GGO_GRAY8_BITMAP, Rotation(), &rot, &rotBits), GDI_ERROR);
        ASSERT_NE(f.Glyph(ch, GGO_GRAY8_BITMAP, Identity(2), &id2, &scratch), GDI_ERROR);
        ASSERT_NE(f.Glyph(ch, GGO_GRAY8_BITMAP, Rotation(2), &rot2, &scratch), GDI_ERROR);

        // The quarter turn: x' = y, y' = -x; the advance runs down the page.
        EXPECT_EQ(rot.gmCellIncX, 0);
        EXPECT_EQ(rot.gmCellIncY, -id.gmCellIncX);
        EXPECT_EQ(rot.gmBlackBoxX, id.gmBlackBoxY);
        EXPECT_EQ(rot.gmBlackBoxY, id.gmBlackBoxX);
        // The upright box spans y from origin.y - height to origin.y. As x' = y, its lowest y
        // becomes the left edge: an origin of 18 and a height of 20 give -2.
        EXPECT_EQ(rot.gmptGlyphOrigin.x, id.gmptGlyphOrigin.y - static_cast<LONG>(id.gmBlackBoxY));
        // As y' = -x, the top of the turned box comes from the smallest upright x, which is the
        // old left edge.
        EXPECT_EQ(rot.gmptGlyphOrigin.y, -id.gmptGlyphOrigin.x);
        // The turned bitmap is the upright one turned: rotated pixel (x', y') comes from
        // upright pixel (y', h - 1 - x').
        int worst = 0;
        for (UINT y = 0; y < rot.gmBlackBoxY; ++y) {
            for (UINT x = 0; x < rot.gmBlackBoxX; ++x) {
                const int a = Pixel(rotBits, GGO_GRAY8_BITMAP, rot, x, y);
                // With an upright box 20 high, turned column 0 reads upright row 19 and column 19
                // reads row 0, so the foot of the glyph ends up on the left.
                const int b = Pixel(idBits, GGO_GRAY8_BITMAP, id, y, id.gmBlackBoxY - 1 - x);
                worst = std::max(worst, std::abs(a - b));
            }
        }
        // One gray level of difference is allowed for rounding when the turned outline is
        // rasterised on its own.
        EXPECT_LE(worst, 1);

        // Twice the size: twice the advance, about twice the box.
        EXPECT_EQ(id2.gmCellIncX, 2 * id.gmCellIncX);
        EXPECT_EQ(id2.gmCellIncY, 0);
        // The box is in whole pixels around the ink, so doubling is not exact: ink that needs 10.2
        // pixels has a box of 11, and twice that ink needs 21, not 22.
        EXPECT_NEAR(id2.gmBlackBoxX, 2.0 * id.gmBlackBoxX, 2.0);
        EXPECT_NEAR(id2.gmBlackBoxY, 2.0 * id.gmBlackBoxY, 2.0);
        EXPECT_EQ(rot2.gmCellIncX, 0);
        EXPECT_EQ(rot2.gmCellIncY, -2 * id.gmCellIncX);
        // Both boxes here come from doubled glyphs, so the sides must swap exactly and no
        // tolerance is needed.
        EXPECT_EQ(rot2.gmBlackBoxX, id2.gmBlackBoxY);
        EXPECT_EQ(rot2.gmBlackBoxY, id2.gmBlackBoxX);
    }
}

// The size of the ink in the display after the writer's quarter turn.
struct SInk {
    UINT wide, tall;
};
// Gives the size of the black box under the matrix. With Rotation() that is the glyph as it
// appears in a vertical column. The check is an EXPECT because the ASSERT macros can only be used
// in functions that return void.
SInk InkAsWritten(const CFontDC& f, WCHAR ch, const MAT2& mat) {
    GLYPHMETRICS gm{};
    std::vector<BYTE> bits;
    EXPECT_NE(f.Glyph(ch, GGO_GRAY8_BITMAP, mat, &gm, &bits), GDI_ERROR);
    return {gm.gmBlackBoxX, gm.gmBlackBoxY};
}

// Compares each glyph of the plain face, drawn upright, with the same character of the "@" face
// after the quarter turn. The turn undoes the sideways position of full-width glyphs in the "@"
// face, so what is left shows whether an alternate was used.
TEST(GdiGlyph, VerticalFaceStandsFullWidthUpWithItsAlternates) {
    CFontDC horizontal(u"ＭＳ ゴシック", 32);
    CFontDC vertical(u"@ＭＳ ゴシック", 32);
    // The name reported is that of the font actually chosen, with the "@" of the request kept in
    // front.
    EXPECT_EQ(vertical.Face(), u"@IPAゴシック");
    EXPECT_EQ(vertical.Metrics().tmHeight, 32);

    // The long-vowel mark is a horizontal bar in a row and a vertical bar in a column; the
    // bracket opens to the right in a row and downwards in a column.
    const SInk bar = InkAsWritten(horizontal, u'ー', Identity());
    const SInk barDown = InkAsWritten(vertical, u'ー', Rotation());
    // The factor of two leaves room for other stroke weights, while a bar or bracket with the
    // wrong orientation still fails.
    EXPECT_GT(bar.wide, 2 * bar.tall);
    EXPECT_GT(barDown.tall, 2 * barDown.wide);
    const SInk paren = InkAsWritten(horizontal, u'（', Identity());
    const SInk parenDown = InkAsWritten(vertical, u'（', Rotation());
    EXPECT_GT(paren.tall, 2 * paren.wide);
    EXPECT_GT(parenDown.wide, 2 * parenDown.tall);

    // Small kana and the ideographic comma move to the upper right of their cell.
    for (WCHAR ch : std::u16string(u"ぁ、")) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(std::u16string(1, ch)));
        GLYPHMETRICS h{}, v{};
        std::vector<BYTE> hb, vb;
        ASSERT_NE(horizontal.Glyph(ch, GGO_GRAY8_BITMAP, Identity(), &h, &hb), GDI_ERROR);
        ASSERT_NE(vertical.Glyph(ch, GGO_GRAY8_BITMAP, Rotation(), &v, &vb), GDI_ERROR);
        // A glyph without an alternate gives equal bitmaps, as the loop below shows for あ and 漢,
        // so a difference here means that another shape was drawn.
        EXPECT_NE(hb, vb);
        // The step down the column is as long as the step along the row.
        EXPECT_EQ(v.gmCellIncY, -h.gmCellIncX);
    }

    // Without an alternate a full-width glyph stands as in a row; a half-width one is turned.
    for (WCHAR ch : std::u16string(u"あ漢A")) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(std::u16string(1, ch)));
        const SInk row = InkAsWritten(horizontal, ch, Identity());
        const SInk column = InkAsWritten(vertical, ch, Rotation());
        // The Latin letter lies on its side in the column, so its width and height change places.
        if (ch == u'A') {
            EXPECT_EQ(column.wide, row.tall);
            EXPECT_EQ(column.tall, row.wide);
        } else {
            EXPECT_EQ(column.wide, row.wide);
            EXPECT_EQ(column.tall, row.tall);
            GLYPHMETRICS h{}, v{};
            std::vector<BYTE> hb, vb;
            // The one-bit bitmaps must match byte for byte, padding included. Equal box sizes
            // alone would not show that the shape is the same.
            horizontal.Glyph(ch, GGO_BITMAP, Identity(), &h, &hb);
            vertical.Glyph(ch, GGO_BITMAP, Rotation(), &v, &vb);
            EXPECT_EQ(hb, vb);
        }
    }
}

TEST(GdiGlyph, FailuresReturnGdiError) {
    CFontDC f(u"ＭＳ ゴシック", 24);
    GLYPHMETRICS gm{};
    const MAT2 id = Identity();
    BYTE small[4];
    // The matrix is required, even when only the size is asked for.
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), u'A', GGO_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
    // Outlines as curves are refused; this and the next line cover a known format that is not
    // served and a number that is no format.
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), u'A', GGO_NATIVE, &gm, 0, nullptr, &id), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), u'A', 7, &gm, 0, nullptr, &id), GDI_ERROR);
    // Four bytes cannot hold the gray bitmap of this letter, so the call has to fail instead of
    // filling in a part.
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), u'A', GGO_GRAY8_BITMAP, &gm, sizeof(small), small, &id),
              GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(nullptr, u'A', GGO_METRICS, &gm, 0, nullptr, &id), GDI_ERROR);
    // With GGO_GLYPH_INDEX the number names a glyph in the font, not a character, and an index the
    // font does not have is an error.
    EXPECT_EQ(
        GetGlyphOutlineW(f.dc(), 0xFFFFu, GGO_METRICS | GGO_GLYPH_INDEX, &gm, 0, nullptr, &id),
        GDI_ERROR);
    // A glyph index is taken as it is.
    EXPECT_EQ(GetGlyphOutlineW(f.dc(), 0, GGO_METRICS | GGO_GLYPH_INDEX, &gm, 0, nullptr, &id), 1u);
}

} // namespace
