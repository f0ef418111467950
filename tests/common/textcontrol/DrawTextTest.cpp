/*
 * Checks glyph rasterizing from its parts upwards: the gamma table, the 2 x 2 averaging of
 * coverage, then RasterizeGlyph itself, which turns GDI outlines into one byte per pixel. The
 * real-glyph test fetches GDI's bitmap separately, converts it with the same table and averaging,
 * and compares pixel by pixel. The remaining glyph tests mostly use the synthetic box font, whose
 * solid boxes make size, position and coverage predictable. A font has to be selected into the
 * device context before a glyph is fetched, and the selection object lives to the end of each
 * test.
 */
#include "common/textcontrol/DrawText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/common/textcontrol/GlyphTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

using namespace glyphtest;

namespace {

TEST(GlyphGamma, TableEntries) {
    BYTE table[256];
    // The builder returns the buffer it was given, and its result has to equal the shared table
    // that the glyph comparison below relies on.
    ASSERT_EQ(BuildGlyphGammaTable(table), table);
    EXPECT_EQ(std::memcmp(table, g_GlyphGammaTable, sizeof table), 0);
    const std::pair<int, int> entries[] = {{0, 0},     {1, 17},    {2, 24},    {128, 198},
                                           {210, 254}, {211, 255}, {254, 255}, {255, 255}};
    for (const auto& [i, value] : entries) {
        EXPECT_EQ(table[i], value) << i;
    }
    // More coverage may never give a darker value; equal neighbours are allowed, as 254 and 255
    // both give 255.
    for (int i = 1; i < 256; ++i) {
        EXPECT_LE(table[i - 1], table[i]) << i;
    }
}

TEST(GlyphDownsample, OddAndEvenBlocksInPlace) {
    // 3 x 3 in rows of 4: the upper-left 2 x 2 averaged, the right column and bottom row from
    // their single texels halved, the corner quartered.
    BYTE odd[3 * 4] = {10, 20, 64, 99, 30, 40, 50, 99, 60, 7, 80, 99};
    // The results stay at the source pitch, so the second output row starts at index 4. The
    // expected values are 25 and 32 in the first row, 30 and 20 in the second.
    DownsampleCoverage2x2(odd, 4, 3, 3);
    EXPECT_EQ(odd[0], (10 + 20 + 30 + 40) >> 2);
    EXPECT_EQ(odd[1], 64 >> 1);
    EXPECT_EQ(odd[4], 60 >> 1);
    EXPECT_EQ(odd[5], 80 >> 2);
    EXPECT_EQ(odd[3], 99); // padding untouched

    // 4 x 2: two outputs, each from its own block (truncating).
    BYTE even[2 * 4] = {1, 2, 64, 64, 3, 4, 64, 63};
    DownsampleCoverage2x2(even, 4, 4, 2);
    EXPECT_EQ(even[0], (1 + 2 + 3 + 4) >> 2);
    // The sum is 255, which gives 63 when truncated where rounding would give 64.
    EXPECT_EQ(even[1], (64 + 64 + 64 + 63) >> 2);
}

// The raw GDI bitmap of a character, as RasterizeGlyph fetches it.
struct SRaw {
    GLYPHMETRICS gm = {};
    std::vector<BYTE> bits;
    DWORD size = 0;
};

// GDI is asked twice: without a buffer it returns the byte count and fills the metrics, then the
// second call fetches the bits. A glyph without a box has the size 0 and skips the second call.
SRaw FetchRaw(HDC dc, UINT code, UINT format, int scale) {
    MAT2 mat = {};
    // value is the whole part of a fixed-point number, so a scale of 2 doubles the outline on both
    // axes.
    mat.eM11.value = static_cast<SHORT>(scale);
    mat.eM22.value = static_cast<SHORT>(scale);
    SRaw raw;
    raw.size = GetGlyphOutlineW(dc, code, format, &raw.gm, 0, nullptr, &mat);
    raw.bits.resize(raw.size);
    if (raw.size != 0 && raw.size != GDI_ERROR) {
        GetGlyphOutlineW(dc, code, format, &raw.gm, raw.size, raw.bits.data(), &mat);
    }
    return raw;
}

// Each level's format, size and conversion, checked against GDI's own bitmap of a real glyph.
TEST(RasterizeGlyph, EveryLevelConvertsGdiCoverage) {
    auto font = GothicFont(24);
    CSelectedFont selected(font->Get());
    const UINT code = u'あ';
    const UINT formats[4] = {GGO_BITMAP, GGO_GRAY2_BITMAP, GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP};
    // GDI's grey formats run from 0 to 4, 16 and 64. Multiplying by 255 and shifting by 2, 4 or 6
    // maps the top value to 255, for example (64 * 255) >> 6. The first entry is not used for the
    // one-bit format.
    const int shifts[4] = {0, 2, 4, 6};
    for (UINT level = 0; level <= 6; ++level) {
        SCOPED_TRACE(level);
        // Levels 4 to 6 fetch the formats of levels 1 to 3 at double scale and halve the result.
        const bool twice = level >= 4;
        const UINT base = twice ? level - 3 : level;
        SRaw raw = FetchRaw(selected.Dc(), code, formats[base], twice ? 2 : 1);
        ASSERT_GT(raw.size, 0u);
        const DWORD w = raw.gm.gmBlackBoxX;
        const DWORD h = raw.gm.gmBlackBoxY;
        // An odd size rounds up, so 21 source columns give 11.
        const DWORD outW = twice ? (w + 1) >> 1 : w;
        const DWORD outH = twice ? (h + 1) >> 1 : h;

        SGlyphMetrics m;
        // Without a destination only the metrics are asked for, which is how a caller learns the
        // size before allocating.
        ASSERT_TRUE(RasterizeGlyph(nullptr, 0, nullptr, selected.Dc(), code, level, 0, &m));
        EXPECT_EQ(m.blackBoxX, outW);
        EXPECT_EQ(m.blackBoxY, outH);
        // The shift rounds a negative origin downwards: -3 becomes -2, not -1.
        EXPECT_EQ(m.originX, raw.gm.gmptGlyphOrigin.x >> (twice ? 1 : 0));
        EXPECT_EQ(m.originY, raw.gm.gmptGlyphOrigin.y >> (twice ? 1 : 0));
        EXPECT_EQ(m.cellIncX, raw.gm.gmCellIncX >> (twice ? 1 : 0));

        // The extra 5 bytes in each row keep their 0xEE filling unless a write runs past the box.
        const INT32 pitch = static_cast<INT32>(outW) + 5;
        std::vector<BYTE> out(static_cast<size_t>(pitch) * outH, 0xEE);
        ASSERT_TRUE(
            RasterizeGlyph(out.data(), pitch, nullptr, selected.Dc(), code, level, 0, nullptr));
        // GDI pads rows to four bytes: 33 one-bit pixels take 8 bytes, 21 grey pixels take 24.
        const INT32 rawPitch =
            base == 0 ? static_cast<INT32>((w + 31) / 32 * 4) : static_cast<INT32>((w + 3) & ~3u);
        if (twice) {
            // The averaging works on GDI's raw levels, before scaling and gamma; the other order
            // would give different values because the table is not linear.
            DownsampleCoverage2x2(raw.bits.data(), rawPitch, w, h);
        }
        int mismatches = 0;
        for (DWORD y = 0; y < outH; ++y) {
            for (DWORD x = 0; x < outW; ++x) {
                const BYTE* row = raw.bits.data() + static_cast<size_t>(y) * rawPitch;
                // One-bit rows hold the leftmost pixel in the highest bit: x = 10 is bit 5 of byte
                // 1.
                const int expected = base == 0 ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                               : g_GlyphGammaTable[(row[x] * 255) >> shifts[base]];
                mismatches += out[y * pitch + x] != expected;
            }
            mismatches += out[y * pitch + outW] != 0xEE; // nothing beyond the box
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(RasterizeGlyph, LevelsAboveSixAreSix) {
    auto font = GothicFont(24);
    CSelectedFont selected(font->Get());
    auto render = [&](UINT level, SGlyphMetrics* m) {
        std::vector<BYTE> out(64 * 64, 0);
        EXPECT_TRUE(RasterizeGlyph(out.data(), 64, nullptr, selected.Dc(), u'字', level, 0, m));
        return out;
    };
    SGlyphMetrics six, nine, three;
    const auto a = render(6, &six);
    const auto b = render(9, &nine);
    const auto c = render(3, &three);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::memcmp(&six, &nine, sizeof six), 0);
    // Level 3 must differ, or the equality above would also hold if the level were ignored.
    EXPECT_NE(a, c);
}

// Synthetic narrow box 'A' of em 24: 10 x 22 at (1, 17), advance 12. Turned, x' = y and
// y' = -x: 22 x 10 at (-5, -1), advancing downwards.
TEST(RasterizeGlyph, GlyphFlagOneTurnsTheGlyph) {
    // In the turned case the box spans x from 1 to 11 and y from 17 down to -5. After the turn x
    // runs from -5 to 17 and y from -1 down to -11, which gives the origin (-5, -1) and the size
    // 22 x 10.
    mirabu::CScopedSyntheticGlyphs synthetic;
    auto font = SyntheticFont();
    CSelectedFont selected(font->Get());
    struct SCase {
        UINT level;
        DWORD flags;
        DWORD w, h;
        INT32 ox, oy;
        INT16 incX, incY;
    } const cases[] = {
        {3, 0, 10, 22, 1, 17, 12, 0},
        {3, 1, 22, 10, -5, -1, 0, -12},
        {6, 1, 22, 10, -5, -1, 0, -12},
        {0, 1, 22, 10, -5, -1, 0, -12},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " flags " << c.flags);
        SGlyphMetrics m;
        std::vector<BYTE> out(32 * 32, 0);
        ASSERT_TRUE(
            RasterizeGlyph(out.data(), 32, nullptr, selected.Dc(), 'A', c.level, c.flags, &m));
        EXPECT_EQ(m.blackBoxX, c.w);
        EXPECT_EQ(m.blackBoxY, c.h);
        EXPECT_EQ(m.originX, c.ox);
        EXPECT_EQ(m.originY, c.oy);
        EXPECT_EQ(m.cellIncX, c.incX);
        EXPECT_EQ(m.cellIncY, c.incY);
        int covered = 0;
        for (BYTE v : out) {
            covered += v == 255;
        }
        // The box is solid, so exactly 10 * 22 = 220 bytes are full in either orientation. The
        // corner check then ties them to the expected width and height.
        EXPECT_EQ(covered, static_cast<int>(c.w * c.h));
        EXPECT_EQ(out[(c.h - 1) * 32 + c.w - 1], 255);
    }
}

TEST(RasterizeGlyph, ASpaceHasNoBoxAndWritesNothing) {
    mirabu::CScopedSyntheticGlyphs synthetic;
    auto font = SyntheticFont();
    CSelectedFont selected(font->Get());
    // One level each for the one-bit, the grey and the double-scale path.
    for (UINT level : {0u, 3u, 5u}) {
        SGlyphMetrics m;
        std::vector<BYTE> out(16, 0xEE);
        ASSERT_TRUE(RasterizeGlyph(out.data(), 4, nullptr, selected.Dc(), ' ', level, 0, &m));
        EXPECT_EQ(m.blackBoxX, 0u);
        EXPECT_EQ(m.blackBoxY, 0u);
        EXPECT_EQ(m.cellIncX, 12);
        EXPECT_EQ(out, std::vector<BYTE>(16, 0xEE));
    }
}

TEST(RasterizeGlyph, ClipWritesOnlyItsPartAtItsPlace) {
    mirabu::CScopedSyntheticGlyphs synthetic;
    auto font = SyntheticFont();
    CSelectedFont selected(font->Get());
    std::vector<BYTE> out(32 * 32, 0);
    // Right and bottom are exclusive. The bottom of 40 lies below the 22 rows of the glyph, so the
    // box ends the copy there. Pixel (2, 3) lands at 3 * 32 + 2, not at the start of the buffer.
    const RECT clip = {2, 3, 5, 40};
    ASSERT_TRUE(RasterizeGlyph(out.data(), 32, &clip, selected.Dc(), 'A', 3, 0, nullptr));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 3 && y < 22;
            EXPECT_EQ(out[y * 32 + x], inside ? 255 : 0) << x << "," << y;
        }
    }
    // The box is 10 wide, so a clip starting at 20 misses it; that counts as success with nothing
    // written.
    const RECT outside = {20, 0, 30, 5};
    std::fill(out.begin(), out.end(), 0);
    EXPECT_TRUE(RasterizeGlyph(out.data(), 32, &outside, selected.Dc(), 'A', 3, 0, nullptr));
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 32 * 32);
}

TEST(RasterizeGlyph, Refusals) {
    mirabu::CScopedSyntheticGlyphs synthetic;
    auto font = SyntheticFont();
    CSelectedFont selected(font->Get());
    testsupport::CCapturedLog log;
    // With neither a destination nor metrics there is nothing to deliver, so the call is refused
    // and logged.
    EXPECT_FALSE(RasterizeGlyph(nullptr, 0, nullptr, selected.Dc(), 'A', 3, 0, nullptr));
    EXPECT_TRUE(log.Contains(u"error"));
    BYTE out[4];
    EXPECT_FALSE(RasterizeGlyph(out, 4, nullptr, nullptr, 'A', 3, 0, nullptr)); // no DC
}

TEST(FontTextMetrics, ThroughTheMainWindowContext) {
    mirabu::CScopedSyntheticGlyphs synthetic;
    auto font = SyntheticFont();
    TEXTMETRICW tm = {};
    ASSERT_EQ(GetFontTextMetrics(&tm, font->Get()), S_OK);
    EXPECT_EQ(tm.tmHeight, kEm);
    EXPECT_EQ(tm.tmAscent, kAscent);
    testsupport::CCapturedLog log;
    // Both the font and the destination are required; either one missing gives the same error
    // code.
    EXPECT_EQ(GetFontTextMetrics(&tm, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetFontTextMetrics(nullptr, font->Get()), E_INVALIDARG);
}

} // namespace
