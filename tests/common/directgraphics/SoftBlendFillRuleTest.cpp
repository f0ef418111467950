// Solid-colour fills (with and without a coverage plane) and rule-table blends.
#include "SoftBlendTestUtil.h"

#include <cstring>
#include <tuple>

using namespace GsBlendFunc;
using namespace softblendtest;

namespace {

// Width, height and pixel size come from the output picture, so dst has to match it. An alpha
// plane is handed over only when its flag is set; its pitch is set regardless. The result holds
// raw pointers into both pictures and the coverage array, which must therefore outlive it.
SBlendFillParam FillParam(SPicture& dst, SPicture& out, DWORD color, DWORD opacity,
                          const BYTE* coverage = nullptr, INT32 coveragePitch = 0,
                          bool dstAlpha = false, bool outAlpha = false, const DWORD* masks = k565) {
    SBlendFillParam p{};
    p.width = out.width;
    p.height = out.height;
    p.bytesPerPixel = out.bpp;
    p.outPixels = out.Pixels();
    p.outPitch = out.Pitch();
    p.outAlpha = outAlpha ? out.Alpha() : nullptr;
    p.outAlphaPitch = out.AlphaPitch();
    p.dstPixels = dst.Pixels();
    p.dstPitch = dst.Pitch();
    p.dstAlpha = dstAlpha ? dst.Alpha() : nullptr;
    p.dstAlphaPitch = dst.AlphaPitch();
    p.color = color;
    p.coverage = coverage;
    p.coveragePitch = coveragePitch;
    p.opacity = opacity;
    for (int i = 0; i < 3; ++i) {
        p.channelMask[i] = masks[i];
    }
    return p;
}

// Two lookups: the mode picks a group, the pixel size indexes its routines. The size must be 0 to
// 4, since it is used as an index directly.
void Fill(SoftBlendMode mode, const SBlendFillParam& p) {
    g_BlendFillTable[static_cast<size_t>(mode)]->func[p.bytesPerPixel](&p);
}

// Drops bits outside the three channel masks. Kernels that rebuild a 16-bit pixel channel by
// channel lose such bits, so expected values go through the same cut.
DWORD Masked565(DWORD v) {
    return v & (k565[0] | k565[1] | k565[2]);
}

TEST(SoftBlendFill, NormalOpaqueWritesTheColour) {
    SPicture dst(5, 3, 2, 1), out(5, 3, 2, 2);
    // 5-5-5 masks: bit 15 lies outside them and is written all the same.
    Fill(SoftBlendMode::Normal,
         FillParam(dst, out, 0xABCD8123, 256, nullptr, 0, false, false, k555));
    for (INT32 y = 0; y < 3; ++y) {
        for (INT32 x = 0; x < 5; ++x) {
            // The colour's low 16 bits are the pixel; the upper half, 0xABCD, is ignored.
            EXPECT_EQ(out.Word(x, y), 0x8123u);
        }
    }
    SPicture dst4(5, 3, 4, 1), out4(5, 3, 4, 2);
    // Copied before the fill, because the fourth byte is expected to keep its old value: the 0x77
    // at the top of the colour must not reach it.
    const SPicture before = out4;
    Fill(SoftBlendMode::Normal, FillParam(dst4, out4, 0x77332211, 256));
    for (INT32 x = 0; x < 5; ++x) {
        const BYTE* px = out4.At(x, 2);
        EXPECT_EQ(px[0], 0x11);
        EXPECT_EQ(px[1], 0x22);
        EXPECT_EQ(px[2], 0x33);
        EXPECT_EQ(px[3], before.pixels[2 * out4.rowBytes + x * 4 + 3]);
    }
}

TEST(SoftBlendFill, NormalHalfOpacity) {
    SPicture dst(2, 1, 3, 1), out(2, 1, 3, 2);
    std::memset(dst.pixels.data(), 0, dst.pixels.size());
    Fill(SoftBlendMode::Normal, FillParam(dst, out, 0x00FFFFFF, 128));
    // White over black at 128: (255 x 128) >> 8 = 127, rounded down. The last byte of the second
    // pixel is read, so a wrong step for 3-byte pixels would show.
    EXPECT_EQ(out.At(1, 0)[2], 127);
}

// Opacity 0 has to return the destination for every slot, Copy included, because the fill table
// gives Copy the same group as Normal. Row 1 is compared, which also exercises the pitches.
TEST(SoftBlendFill, OpacityZeroGivesTheDestinationInEveryMode) {
    for (SoftBlendMode mode : AllSlots()) {
        for (INT32 bpp : {2, 3, 4}) {
            SPicture dst(4, 2, bpp, 1), out(4, 2, bpp, 2);
            Fill(mode, FillParam(dst, out, 0x00C3A7F0, 0));
            for (INT32 x = 0; x < 4; ++x) {
                if (bpp == 2) {
                    EXPECT_EQ(out.Word(x, 1), Masked565(dst.Word(x, 1))) << static_cast<int>(mode);
                } else {
                    // Three bytes are compared even for 4-byte pixels, as the fourth belongs to no
                    // colour channel and is not taken from the destination.
                    EXPECT_EQ(std::memcmp(out.At(x, 1), dst.At(x, 1), 3), 0)
                        << static_cast<int>(mode);
                }
            }
        }
    }
}

TEST(SoftBlendFill, CoveragePlaneWeighsEveryPixel) {
    // A coverage plane with its own pitch: 0, 128 and 255 over black.
    const BYTE coverage[2][4] = {{0, 128, 255, 99}, {255, 0, 128, 99}};
    // Three pixels wide against a coverage pitch of 4: the 99 at each row's end is padding.
    // Stepping by width instead would read it as the first weight of row 1.
    SPicture dst(3, 2, 4, 1), out(3, 2, 4, 2);
    for (INT32 y = 0; y < 2; ++y) {
        for (INT32 x = 0; x < 3; ++x) {
            // Clears the colour bytes and leaves the fourth alone.
            std::memset(dst.At(x, y), 0, 3);
        }
    }
    Fill(SoftBlendMode::Normal, FillParam(dst, out, 0x00FFFFFF, 256, &coverage[0][0], 4));
    // Weight 255 is not full weight, because the division is by 256: (255 x 255) >> 8 = 254.
    // Weight 128 gives 127.
    const int expected[2][3] = {{0, 127, 254}, {254, 0, 127}};
    for (INT32 y = 0; y < 2; ++y) {
        for (INT32 x = 0; x < 3; ++x) {
            EXPECT_EQ(out.At(x, y)[1], expected[y][x]) << x << "," << y;
        }
    }
    // At opacity 128 the coverage is halved first: a = (255 x 128) >> 8 = 127.
    Fill(SoftBlendMode::Normal, FillParam(dst, out, 0x00FFFFFF, 128, &coverage[0][0], 4));
    // With the weight at 127 the result is (255 x 127) >> 8 = 126.
    EXPECT_EQ(out.At(2, 0)[0], 126);
}

TEST(SoftBlendFill, AlphaPlanesOnlyWithCoverage) {
    for (INT32 bpp : {2, 4}) {
        // Two rows at pitch 5 need 10 bytes; the spare ones are never reached. A constant weight
        // of 200 keeps the expected alpha simple.
        const std::vector<BYTE> coverage(20, 200);
        SPicture dst(4, 2, bpp, 1);
        // Both planes and coverage: Normal composes the output alpha.
        SPicture out(4, 2, bpp, 2);
        Fill(SoftBlendMode::Normal,
             FillParam(dst, out, 0x1234, 256, coverage.data(), 5, true, true));
        for (INT32 x = 0; x < 4; ++x) {
            // The destination alpha is scaled by what the weight leaves, then the weight is added.
            // For a destination alpha of 255 that is (56 x 255) >> 8 = 55, plus 200 = 255; for 0
            // it is 200. The sum cannot pass 255.
            EXPECT_EQ(*out.AlphaAt(x, 1), (((256 - 200) * *dst.AlphaAt(x, 1)) >> 8) + 200);
        }
        // One plane only, another mode with both, or no coverage: the alpha planes stay as they
        // were and the pixels are those of the plain cases.
        for (int which = 0; which < 4; ++which) {
            SPicture o(4, 2, bpp, 2), ref(4, 2, bpp, 2);
            const std::vector<BYTE> before = o.alpha;
            // Case 0 passes no destination plane and case 1 no output plane. Case 2 passes both
            // but uses Screen, and case 3 passes both without coverage.
            const SoftBlendMode mode = which == 2 ? SoftBlendMode::Screen : SoftBlendMode::Normal;
            const BYTE* cov = which == 3 ? nullptr : coverage.data();
            Fill(mode, FillParam(dst, o, 0x1234, 200, cov, 5, which != 0, which != 1));
            // The reference run gets no alpha planes at all. Whole buffers are compared, including
            // bytes the fill leaves alone, so o and ref must be built with identical arguments.
            Fill(mode, FillParam(dst, ref, 0x1234, 200, cov, 5));
            EXPECT_EQ(o.alpha, before) << which;
            EXPECT_EQ(o.pixels, ref.pixels) << which;
        }
    }
}

TEST(SoftBlendFill, TableSlots) {
    const auto* normal = g_BlendFillTable[0];
    for (SoftBlendMode mode : AllSlots()) {
        const auto* group = g_BlendFillTable[static_cast<size_t>(mode)];
        if (mode == SoftBlendMode::Copy || kernel::BorrowsNormal(mode)) {
            // Compares group pointers: a slot that borrows Normal shares its group and does not
            // hold a copy of it.
            EXPECT_EQ(group, normal) << static_cast<int>(mode);
        }
        // One routine serves 3-byte and 4-byte pixels, so it has to take the step between pixels
        // from the parameters.
        EXPECT_EQ(group->func[3], group->func[4]);
        // Pixel sizes 0 and 1 do nothing.
        for (INT32 bpp : {0, 1}) {
            SPicture dst(3, 2, 1, 1), out(3, 2, 1, 2);
            const std::vector<BYTE> before = out.pixels;
            auto p = FillParam(dst, out, 0xFFFFFFFF, 256);
            // Overrides the picture's own size of 1. Entries 0 and 1 must be callable here, unlike
            // in the rule table, where they are null.
            p.bytesPerPixel = bpp;
            Fill(mode, p);
            EXPECT_EQ(out.pixels, before);
        }
    }
    EXPECT_EQ(normal->func[2], BlendFillNormal16);
    EXPECT_EQ(normal->func[3], BlendFillNormal24);
    // The entries reach the named routines: VividLight takes Lighten's 16-bit arithmetic.
    const std::tuple<SoftBlendMode, INT32, BlendFillFunc> routes[] = {
        {SoftBlendMode::VividLight, 2, BlendFillLighten16},
        {SoftBlendMode::VividLight, 4, BlendFillVividLight24},
        {SoftBlendMode::dissolve, 2, BlendFillDissolve16},
        {SoftBlendMode::Exclusion, 3, BlendFillExclusion24},
    };
    for (const auto& [mode, bpp, routine] : routes) {
        const std::vector<BYTE> coverage(12, 170);
        SPicture dst(4, 3, bpp, 1), a(4, 3, bpp, 2), b(4, 3, bpp, 2);
        Fill(mode, FillParam(dst, a, 0x00A5C3E1, 230, coverage.data(), 4));
        const auto p = FillParam(dst, b, 0x00A5C3E1, 230, coverage.data(), 4);
        // The results are compared, not the pointers, so this holds whether the slot stores the
        // named routine or another one that does the same work.
        routine(&p);
        EXPECT_EQ(a.pixels, b.pixels) << static_cast<int>(mode) << " size " << bpp;
    }
}

// ---- Rule tables

SBlendRectParam RuleParam(SPicture& src, SPicture& rule, SPicture& dst, SPicture& out,
                          DWORD opacity, const DWORD* masks = k565) {
    // The rule picture travels as the source alpha plane, so its pixels play no part; only its
    // alpha bytes do. The three false flags ask RectParam for no alpha planes of its own.
    SBlendRectParam p = RectParam(src, dst, out, opacity, false, false, false, masks);
    p.srcAlpha = rule.Alpha();
    p.srcAlphaPitch = rule.AlphaPitch();
    return p;
}

void Rule(SoftBlendMode mode, const SBlendRectParam& p, const BYTE* table) {
    // Each rule byte is looked up in the 256-entry table to give that pixel's weight, which the
    // opacity then scales. Pixel sizes 0 and 1 must not be passed, as their entries are null.
    g_BlendRuleTable[static_cast<size_t>(mode)]->func[p.bytesPerPixel](&p, table);
}

// The modes whose rule groups are exercised here. A mode added to this list needs a group in
// g_BlendRuleTable, since the tests dereference the entry.
constexpr SoftBlendMode kRuleModes[] = {SoftBlendMode::Normal, SoftBlendMode::Add,
                                        SoftBlendMode::Multiply, SoftBlendMode::Screen};

TEST(SoftBlendRule, TheTable) {
    for (int i = 0; i < 256; ++i) {
        // Entry i equals i, so passing this table makes the rule byte itself the weight.
        EXPECT_EQ(g_BlendIdentityTable[static_cast<size_t>(i)], i);
    }
    for (SoftBlendMode mode : kRuleModes) {
        const auto& f = g_BlendRuleTable[static_cast<size_t>(mode)]->func;
        EXPECT_EQ(f[0], nullptr);
        EXPECT_EQ(f[1], nullptr);
        EXPECT_EQ(f[3], f[4]);
    }
    EXPECT_EQ(g_BlendRuleTable[0]->func[2], BlendRuleNormal16);
    EXPECT_EQ(g_BlendRuleTable[3]->func[3], BlendRuleScreen24);
}

TEST(SoftBlendRule, WeightZeroGivesTheDestination) {
    BYTE zeros[256] = {};
    for (SoftBlendMode mode : kRuleModes) {
        for (INT32 bpp : {2, 3, 4}) {
            for (int way = 0; way < 2; ++way) {
                SPicture src(4, 3, bpp, 1), rule(4, 3, 1, 2), dst(4, 3, bpp, 3), out(4, 3, bpp, 4);
                const SPicture before = out;
                // A table of zeros, or opacity 0.
                Rule(mode, RuleParam(src, rule, dst, out, way == 0 ? 256 : 0),
                     way == 0 ? zeros : g_BlendIdentityTable.data());
                for (INT32 x = 0; x < 4; ++x) {
                    if (bpp == 2) {
                        const DWORD d = dst.Word(x, 2);
                        // At weight 0 Normal hands on the destination word whole, while the other
                        // modes rebuild it from the masked channels.
                        EXPECT_EQ(out.Word(x, 2), mode == SoftBlendMode::Normal ? d : Masked565(d))
                            << static_cast<int>(mode);
                    } else {
                        EXPECT_EQ(std::memcmp(out.At(x, 2), dst.At(x, 2), 3), 0);
                    }
                    if (bpp == 4) {
                        // The fourth byte is neither blended nor copied, so it still holds what
                        // the output had before.
                        EXPECT_EQ(out.At(x, 2)[3], before.pixels[2 * out.rowBytes + x * 4 + 3]);
                    }
                }
            }
        }
    }
}

TEST(SoftBlendRule, FullWeight) {
    BYTE full[256];
    std::memset(full, 255, sizeof full);
    // Normal copies the source pixel whole, bits outside the masks included.
    SPicture src(3, 1, 2, 1), rule(3, 1, 1, 2), dst(3, 1, 2, 3), out(3, 1, 2, 4);
    // 0x8421 sets bit 15, which the 5-5-5 masks do not cover, so only a whole-word copy can keep
    // it.
    kernel::Store16(src.At(0, 0), 0x8421);
    Rule(SoftBlendMode::Normal, RuleParam(src, rule, dst, out, 256, k555), full);
    EXPECT_EQ(out.Word(0, 0), 0x8421u);
    // Multiply gives M itself; Screen on bytes lands one below K where K is above D.
    struct SCase {
        SoftBlendMode mode;
        int s, d, expected;
    };
    // Screen: K = 255 - ((55 x 155) >> 8) = 222, and 100 + ((122 x 255) >> 8) = 221. Add weighs
    // the source before it sums: (255 x 255) >> 8 = 254, and 254 + 10 caps at 255, where a lerp
    // toward the capped sum would stop at 254. Normal reaches 200 itself; a plain lerp at weight
    // 255 would give 199.
    const SCase cases[] = {
        {SoftBlendMode::Multiply, 200, 100, 78}, {SoftBlendMode::Screen, 200, 100, 221},
        {SoftBlendMode::Screen, 255, 255, 255},  {SoftBlendMode::Add, 255, 0, 254},
        {SoftBlendMode::Add, 255, 10, 255},      {SoftBlendMode::Normal, 200, 100, 200},
    };
    for (const SCase& c : cases) {
        SPicture s3(2, 1, 3, 1), r3(2, 1, 1, 2), d3(2, 1, 3, 3), o3(2, 1, 3, 4);
        // Two 3-byte pixels make 6 bytes. All are alike, so the check on the second pixel also
        // covers the step from one to the next.
        std::memset(s3.pixels.data(), c.s, 6);
        std::memset(d3.pixels.data(), c.d, 6);
        Rule(c.mode, RuleParam(s3, r3, d3, o3, 256), full);
        EXPECT_EQ(o3.At(1, 0)[2], c.expected) << static_cast<int>(c.mode) << " " << c.s;
    }
    // 16-bit Multiply at a = 255 is M exactly.
    SPicture m(1, 1, 2, 1), mr(1, 1, 1, 2), md(1, 1, 2, 3), mo(1, 1, 2, 4);
    kernel::Store16(m.At(0, 0), 0xFFFF);
    kernel::Store16(md.At(0, 0), 0xFFFF);
    Rule(SoftBlendMode::Multiply, RuleParam(m, mr, md, mo, 256), full);
    // Full channels lose one step in the product: (31 x 31) >> 5 = 30 and (63 x 63) >> 6 = 62.
    // Packed as 30, 62, 30 that is 0xF7DE.
    EXPECT_EQ(mo.Word(0, 0), 0xF7DEu);
}

TEST(SoftBlendRule, SixteenBitAddSaturatesPerChannel) {
    BYTE full[256];
    std::memset(full, 255, sizeof full);
    SPicture src(1, 1, 2, 1), rule(1, 1, 1, 2), dst(1, 1, 2, 3), out(1, 1, 2, 4);
    kernel::Store16(src.At(0, 0), 0x07FF);
    // Added as plain words, 0x07FF + 0x07E1 would be 0x0FE0: blue wraps to 0 and a bit spills into
    // red. Capping each channel by itself prevents both.
    kernel::Store16(dst.At(0, 0), 0x07E1);
    Rule(SoftBlendMode::Add, RuleParam(src, rule, dst, out, 256), full);
    // Green and blue saturate inside their masks; red stays 0.
    EXPECT_EQ(out.Word(0, 0), 0x07FFu);
}

TEST(SoftBlendRule, TheRulePictureSelectsTheWeightThroughTheTable) {
    // An inverted table swaps which pixels show the source.
    BYTE inverted[256];
    for (int i = 0; i < 256; ++i) {
        inverted[i] = static_cast<BYTE>(255 - i);
    }
    SPicture src(4, 1, 4, 1), rule(4, 1, 1, 2), dst(4, 1, 4, 3), a(4, 1, 4, 4), b(4, 1, 4, 4);
    // Just the two ends of the range, so each pixel must come out as one picture or the other with
    // no mixing.
    const BYTE ruleBytes[4] = {0, 255, 0, 255};
    std::memcpy(rule.Alpha(), ruleBytes, 4);
    Rule(SoftBlendMode::Normal, RuleParam(src, rule, dst, a, 256), g_BlendIdentityTable.data());
    Rule(SoftBlendMode::Normal, RuleParam(src, rule, dst, b, 256), inverted);
    for (INT32 x = 0; x < 4; ++x) {
        const bool shows = ruleBytes[x] == 255;
        // The comparison is exact, so a looked-up weight of 255 has to copy the source; a lerp
        // that lands one step short would fail for some bytes.
        EXPECT_EQ(std::memcmp(a.At(x, 0), (shows ? src : dst).At(x, 0), 3), 0) << x;
        EXPECT_EQ(std::memcmp(b.At(x, 0), (shows ? dst : src).At(x, 0), 3), 0) << x;
    }
    // A partial weight: S + (((D - S) x t) >> 8) with t = 256 - 100.
    BYTE hundred[256];
    std::memset(hundred, 100, sizeof hundred);
    SPicture s(1, 1, 3, 1), d(1, 1, 3, 3), o(1, 1, 3, 4);
    std::memset(s.pixels.data(), 10, 3);
    std::memset(d.pixels.data(), 250, 3);
    // Every entry is 100, so the rule bytes do not matter and the 4-pixel rule picture can serve
    // this single pixel. (240 x 156) >> 8 = 146, which gives 156.
    Rule(SoftBlendMode::Normal, RuleParam(s, rule, d, o, 256), hundred);
    EXPECT_EQ(o.At(0, 0)[0], 10 + ((240 * 156) >> 8));
}

} // namespace
