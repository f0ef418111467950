// Stretch blits: the position walk (identity, quarter turn, doubling, mirroring, the edges of
// the source), the cases and the two tables.
#include "SoftBlendTestUtil.h"

#include <cstring>
#include <iterator>

using namespace GsBlendFunc;
using namespace softblendtest;

namespace {

// Exercises blits that walk the source with 16.16 fixed-point positions, where 65536 is one whole
// source pixel. StretchParam describes the pictures, and Stretch picks the function by mode and
// pixel size and passes it the area, the start position and four steps. The start belongs to the
// top-left pixel of the area; steps 0 and 2 move source x and y per output column, steps 1 and 3
// per output row. Output pixels whose position falls off the source stay as they were. Expected
// values come from direct pixel lookups, worked numbers or, for scaled runs, one kernel call per
// drawn pixel.
constexpr INT64 kOne = 65536;

// The pixel size is taken from the output, so all three pictures must share it. The source size is
// passed as well because the walk needs it to tell which positions lie off the source. Destination
// and output alpha planes are left out, and 16-bit pixels use the 565 masks.
SBlendStretchParam StretchParam(SPicture& src, SPicture& dst, SPicture& out, DWORD opacity,
                                bool srcAlpha = false) {
    SBlendStretchParam p{};
    p.bytesPerPixel = out.bpp;
    p.srcWidth = src.width;
    p.srcHeight = src.height;
    SetOperands(p, src, dst, out, opacity, srcAlpha, false, false, k565);
    return p;
}

// The area is handed on without clipping, so the caller must keep it inside the output; its right
// and bottom edges are exclusive. The steps must hold four values, and the list stays alive until
// the call returns.
void Stretch(const BlendModeTable<BlendStretchFunc>& table, SoftBlendMode mode,
             const SBlendStretchParam& p, RECT area, INT64 startX, INT64 startY,
             std::initializer_list<INT32> steps) {
    table[static_cast<size_t>(mode)]->func[p.bytesPerPixel](&p, &area, startX, startY,
                                                            std::data(steps));
}

// For 32-bit pixels callers pass 3 bytes, which leaves the fourth byte out of the comparison.
bool SamePixel(SPicture& a, INT32 ax, INT32 ay, SPicture& b, INT32 bx, INT32 by, INT32 bytes) {
    return std::memcmp(a.At(ax, ay), b.At(bx, by), static_cast<size_t>(bytes)) == 0;
}

TEST(SoftBlendStretch, TheActiveTableIsTheScalarOne) {
    EXPECT_EQ(g_pBlendStretchTable, &g_BlendStretchTable);
}

TEST(SoftBlendStretch, IdentityCopiesTheOverlapAndLeavesTheRest) {
    for (INT32 bpp : {1, 2, 3, 4}) {
        SPicture src(4, 3, bpp, 1), dst(7, 5, bpp, 2), out(7, 5, bpp, 3);
        const SPicture before = out;
        Stretch(g_BlendStretchTable, SoftBlendMode::Copy, StretchParam(src, dst, out, 9),
                {0, 0, 7, 5}, 0, 0, {65536, 0, 0, 65536});
        // Unlike the rectangle copy, the stretch copy writes three bytes of a 32-bit pixel and
        // leaves the fourth alone.
        const INT32 copied = bpp == 4 ? 3 : bpp;
        for (INT32 y = 0; y < 5; ++y) {
            for (INT32 x = 0; x < 7; ++x) {
                const bool inside = x < 4 && y < 3;
                if (inside) {
                    EXPECT_TRUE(SamePixel(out, x, y, src, x, y, copied)) << bpp;
                }
                // This is the number of trailing bytes that must be unchanged. Inside the overlap
                // it is 1 for 32-bit pixels and 0 for the other sizes, where the comparison covers
                // nothing; outside the 4 by 3 source it is the whole pixel.
                const INT32 kept = inside ? bpp - copied : bpp;
                EXPECT_EQ(
                    std::memcmp(out.At(x, y) + bpp - kept,
                                before.pixels.data() + y * out.rowBytes + x * bpp + bpp - kept,
                                static_cast<size_t>(kept)),
                    0)
                    << bpp << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(out.alpha, before.alpha);
    }
}

TEST(SoftBlendStretch, QuarterTurn) {
    SPicture src(4, 3, 4, 1), dst(3, 4, 4, 2), out(3, 4, 4, 3);
    // The steps make source x = 3 - y and source y = x. Output pixel (2, 1), for example, reads
    // source pixel (2, 2).
    Stretch(g_BlendStretchTable, SoftBlendMode::Copy, StretchParam(src, dst, out, 256),
            {0, 0, 3, 4}, 3 * kOne, 0, {0, -65536, 65536, 0});
    for (INT32 y = 0; y < 4; ++y) {
        for (INT32 x = 0; x < 3; ++x) {
            EXPECT_TRUE(SamePixel(out, x, y, src, 3 - y, x, 3)) << x << "," << y;
        }
    }
}

TEST(SoftBlendStretch, DoublingAndMirroring) {
    SPicture src(4, 2, 2, 1), dst(8, 2, 2, 2), out(8, 2, 2, 3);
    // A step of 32768 is half a source pixel, so each column is drawn twice. Output x = 5 lands on
    // 163840, which floors to source column 2, the same as 5 / 2.
    Stretch(g_BlendStretchTable, SoftBlendMode::Copy, StretchParam(src, dst, out, 256),
            {0, 0, 8, 2}, 0, 0, {32768, 0, 0, 65536});
    for (INT32 x = 0; x < 8; ++x) {
        EXPECT_EQ(out.Word(x, 1), src.Word(x / 2, 1)) << x;
    }
    SPicture mirrored(4, 2, 2, 4), dst4(4, 2, 2, 5);
    // Mirroring starts on the last source column and steps backwards, so x = 1 reads column 2.
    // Starting at 4 * kOne would put the first pixel off the source.
    Stretch(g_BlendStretchTable, SoftBlendMode::Copy, StretchParam(src, dst4, mirrored, 256),
            {0, 0, 4, 2}, 3 * kOne, 0, {-65536, 0, 0, 65536});
    for (INT32 x = 0; x < 4; ++x) {
        EXPECT_EQ(mirrored.Word(x, 0), src.Word(3 - x, 0)) << x;
    }
}

TEST(SoftBlendStretch, PositionsOffTheSourceAreNotDrawn) {
    // One output row whose positions start just left of the source and step a whole pixel.
    SPicture src(3, 1, 4, 1), dst(5, 1, 4, 2), out(5, 1, 4, 3);
    const SPicture before = out;
    // A start of -1 is 1/65536 of a pixel left of the source. Rounding toward zero would turn it
    // into column 0 and draw the first pixel, so the walk has to floor.
    Stretch(g_BlendStretchTable, SoftBlendMode::Copy, StretchParam(src, dst, out, 256),
            {0, 0, 5, 1}, -1, 0, {65536, 0, 0, 65536});
    // x floors to -1, 0, 1, 2 and 3: the first and the last lie off the source.
    EXPECT_EQ(std::memcmp(out.At(0, 0), before.pixels.data(), 4), 0);
    EXPECT_TRUE(SamePixel(out, 1, 0, src, 0, 0, 3));
    EXPECT_TRUE(SamePixel(out, 3, 0, src, 2, 0, 3));
    EXPECT_EQ(std::memcmp(out.At(4, 0), before.pixels.data() + 16, 4), 0);
    SPicture edge(1, 1, 4, 5);
    const SPicture edgeBefore = edge;
    // Position 3 equals the source width, which makes it the first column past the right edge.
    Stretch(g_BlendStretchTable, SoftBlendMode::Copy, StretchParam(src, dst, edge, 256),
            {0, 0, 1, 1}, 3 * kOne, 0, {65536, 0, 0, 65536});
    EXPECT_EQ(edge.pixels, edgeBefore.pixels);
    // Far positions stay off the source: they never wrap back into it.
    Stretch(g_BlendStretchTable, SoftBlendMode::Copy, StretchParam(src, dst, edge, 256),
            {0, 0, 1, 1}, INT64{1} << 32, 0, {65536, 0, 0, 65536});
    EXPECT_EQ(edge.pixels, edgeBefore.pixels);
}

TEST(SoftBlendStretch, NormalCopiesOnlyWhenOpaqueWithoutSourceAlpha) {
    for (const auto* table : {&g_BlendStretchTable, &g_BlendStretchTableMmx}) {
        SPicture src(6, 2, 4, 1), dst(6, 2, 4, 2), out(6, 2, 4, 3);
        const SPicture before = out;
        Stretch(*table, SoftBlendMode::Normal, StretchParam(src, dst, out, 256), {0, 0, 6, 2}, 0, 0,
                {65536, 0, 0, 65536});
        for (INT32 x = 0; x < 6; ++x) {
            EXPECT_TRUE(SamePixel(out, x, 1, src, x, 1, 3));
            EXPECT_EQ(out.At(x, 1)[3], before.pixels[out.rowBytes + x * 4 + 3]);
        }
        SPicture blended(6, 2, 4, 3);
        Stretch(*table, SoftBlendMode::Normal, StretchParam(src, dst, blended, 256, true),
                {0, 0, 6, 2}, 0, 0, {65536, 0, 0, 65536});
        for (INT32 x = 0; x < 6; ++x) {
            const int a = *src.AlphaAt(x, 0);
            const int s = src.At(x, 0)[1], d = dst.At(x, 0)[1];
            // A plane value of 255 is still below full weight: source 255 over destination 0 gives
            // (255 * 255) >> 8 = 254. For s below d the product is negative and the shift rounds
            // down, so s = 100, d = 200, a = 1 gives 199.
            EXPECT_EQ(blended.At(x, 0)[1], d + (((s - d) * a) >> 8)) << x;
        }
    }
}

TEST(SoftBlendStretch, OpacityZeroGivesTheDestinationInEveryModeButCopy) {
    for (const auto* table : {&g_BlendStretchTable, &g_BlendStretchTableMmx}) {
        for (SoftBlendMode mode : AllSlots()) {
            if (mode == SoftBlendMode::Copy) {
                continue;
            }
            for (INT32 bpp : {2, 3, 4}) {
                // The output has a different seed from the destination, so a blit that skipped
                // drawing at opacity 0 would fail here.
                SPicture src(5, 2, bpp, 1), dst(5, 2, bpp, 2), out(5, 2, bpp, 3);
                Stretch(*table, mode, StretchParam(src, dst, out, 0), {0, 0, 5, 2}, 0, 0,
                        {65536, 0, 0, 65536});
                for (INT32 x = 0; x < 5; ++x) {
                    if (bpp == 2) {
                        // The expected 16-bit value keeps just the bits under the three channel
                        // masks.
                        DWORD masked = 0;
                        for (DWORD m : k565) {
                            masked |= dst.Word(x, 1) & m;
                        }
                        EXPECT_EQ(out.Word(x, 1), masked) << static_cast<int>(mode);
                    } else {
                        EXPECT_TRUE(SamePixel(out, x, 1, dst, x, 1, 3)) << static_cast<int>(mode);
                    }
                }
            }
        }
    }
}

TEST(SoftBlendStretch, TablesAndBorrowedSlots) {
    for (const auto* table : {&g_BlendStretchTable, &g_BlendStretchTableMmx}) {
        for (SoftBlendMode mode : AllSlots()) {
            const auto* group = (*table)[static_cast<size_t>(mode)];
            if (kernel::BorrowsNormal(mode)) {
                // Both tables are held to the scalar Normal group, so borrowers in the lane table
                // do not use that table's own Normal.
                EXPECT_EQ(group, g_BlendStretchTable[0]);
            }
            EXPECT_EQ(group->func[0], static_cast<BlendStretchFunc>(BlendNoOp));
            EXPECT_EQ(group->func[1], mode == SoftBlendMode::Copy
                                          ? BlendStretchCopy8
                                          : static_cast<BlendStretchFunc>(BlendNoOp));
        }
        const auto& vivid = (*table)[static_cast<size_t>(SoftBlendMode::VividLight)]->func;
        EXPECT_EQ(vivid[2], (*table)[static_cast<size_t>(SoftBlendMode::Lighten)]->func[2]);
        // VividLight on 16-bit pixels draws Lighten's numbers.
        SPicture src(4, 2, 2, 1), dst(4, 2, 2, 2), a(4, 2, 2, 3), b(4, 2, 2, 3);
        Stretch(*table, SoftBlendMode::VividLight, StretchParam(src, dst, a, 150, true),
                {0, 0, 4, 2}, 0, 0, {65536, 0, 0, 65536});
        const SBlendStretchParam pb = StretchParam(src, dst, b, 150, true);
        // The direct call gets the same area, start and steps as the table call above. Both
        // outputs start from seed 3, so the whole pictures can be compared.
        const RECT area = {0, 0, 4, 2};
        const INT32 steps[4] = {65536, 0, 0, 65536};
        BlendStretchLighten16(&pb, &area, 0, 0, steps);
        EXPECT_EQ(a.pixels, b.pixels);
    }
    // In the scalar table the 4-byte slot of Normal holds the 24-bit entry, while the lane table
    // has a 32-bit one of its own.
    EXPECT_EQ(g_BlendStretchTableMmx[0]->func[4], BlendStretchEntryNormal32Mmx);
    EXPECT_EQ(g_BlendStretchTable[0]->func[4], BlendStretchEntryNormal24);
}

// The lane table's SignedAdd weighs before it clamps; the scalar one clamps first.
TEST(SoftBlendStretch, SignedAddThroughBothTables) {
    for (INT32 bpp : {3, 4}) {
        SPicture src(9, 1, bpp, 1), dst(9, 1, bpp, 2), scalar(9, 1, bpp, 3), lane(9, 1, bpp, 3);
        for (INT32 x = 0; x < 9; ++x) {
            std::memset(src.At(x, 0), 255, bpp);
            std::memset(dst.At(x, 0), 200, bpp);
        }
        Stretch(g_BlendStretchTable, SoftBlendMode::SignedAdd, StretchParam(src, dst, scalar, 128),
                {0, 0, 9, 1}, 0, 0, {65536, 0, 0, 65536});
        Stretch(g_BlendStretchTableMmx, SoftBlendMode::SignedAdd, StretchParam(src, dst, lane, 128),
                {0, 0, 9, 1}, 0, 0, {65536, 0, 0, 65536});
        for (INT32 x = 0; x < 9; ++x) {
            // The scalar sum clamps to 255 first, and half of the remaining distance is added: 200
            // + ((55 * 128) >> 8) = 227. In the lane table the unclamped sum is weighed, which
            // already carries 200 past 255 before the clamp.
            EXPECT_EQ(scalar.At(x, 0)[0], 227);
            EXPECT_EQ(lane.At(x, 0)[0], 255);
        }
    }
}

// Scaled runs through the gathered vector rows against one kernel call per drawn pixel.
template <class K>
void CompareWithKernels(const BlendModeTable<BlendStretchFunc>& table, SoftBlendMode mode) {
    for (int c = 0; c < 3; ++c) {
        // Case 0 uses source alpha at full opacity, case 1 opacity 99 without alpha, and case 2 is
        // plain opaque.
        const bool alpha = c == 0;
        const DWORD opacity = c == 1 ? 99 : kFullOpacity;
        if (mode == SoftBlendMode::Normal && c == 2) {
            continue; // the copy
        }
        SPicture src(37, 9, 4, 11), dst(150, 20, 4, 12), out(150, 20, 4, 13);
        SPicture ref = out;
        // Shrinks by 0.3 and shears: some runs leave the source and come back.
        const INT32 steps[4] = {19661, 3000, 2000, 30000};
        // The walk begins three columns left of and half a row above the source, so it has to skip
        // before it draws. In the first row source y reaches 0 at the 18th pixel: -32768 + 17 *
        // 2000 = 1232. Source x is then (-196608 + 17 * 19661) >> 16 = 2, so output (19, 1) reads
        // source (2, 0).
        const INT64 startX = -3 * kOne, startY = -kOne / 2;
        // The area stops short of the output's edges, so the full comparison at the end also
        // catches writes outside it.
        const RECT area = {2, 1, 149, 19};
        Stretch(table, mode, StretchParam(src, dst, out, opacity, alpha), area, startX, startY,
                {steps[0], steps[1], steps[2], steps[3]});
        for (INT32 y = area.top; y < area.bottom; ++y) {
            for (INT32 x = area.left; x < area.right; ++x) {
                // Offsets are counted from the area's corner, not from the output's origin. Each
                // position is computed afresh from the start, giving a reference that does not
                // depend on how the blitter advances.
                const INT64 px =
                    startX + (x - area.left) * INT64{steps[0]} + (y - area.top) * INT64{steps[1]};
                const INT64 py =
                    startY + (x - area.left) * INT64{steps[2]} + (y - area.top) * INT64{steps[3]};
                // The shift floors negative positions, so half a row above the source becomes -1
                // and is skipped. The limits 37 and 9 repeat the size of src above and must change
                // with it.
                const INT64 sx = px >> 16, sy = py >> 16;
                if (sx < 0 || sx >= 37 || sy < 0 || sy >= 9) {
                    continue;
                }
                const auto ix = static_cast<INT32>(sx), iy = static_cast<INT32>(sy);
                if (alpha) {
                    K::BlendPixelSrcAlpha(ref.At(x, y), src.At(ix, iy), src.AlphaAt(ix, iy),
                                          dst.At(x, y), opacity);
                } else if (opacity != kFullOpacity) {
                    K::BlendPixelOpacity(ref.At(x, y), src.At(ix, iy), dst.At(x, y), opacity);
                } else {
                    K::BlendPixelOpaque(ref.At(x, y), src.At(ix, iy), dst.At(x, y));
                }
            }
        }
        EXPECT_EQ(out.pixels, ref.pixels) << static_cast<int>(mode) << " case " << c;
    }
}

TEST(SoftBlendStretch, GatheredRunsGiveTheKernelsBytes) {
    CompareWithKernels<Pixel24<SoftBlendMode::Normal>>(g_BlendStretchTable, SoftBlendMode::Normal);
    CompareWithKernels<Pixel24<SoftBlendMode::Add>>(g_BlendStretchTable, SoftBlendMode::Add);
    CompareWithKernels<Pixel24<SoftBlendMode::SignedAdd>>(g_BlendStretchTable,
                                                          SoftBlendMode::SignedAdd);
    // The lane table is paired with the lane kernels. Scalar kernels would not do as its
    // reference, since SignedAdd clamps at a different point there.
    CompareWithKernels<PixelMmx<SoftBlendMode::Normal, 4>>(g_BlendStretchTableMmx,
                                                           SoftBlendMode::Normal);
    CompareWithKernels<PixelMmx<SoftBlendMode::Add, 4>>(g_BlendStretchTableMmx, SoftBlendMode::Add);
    CompareWithKernels<PixelMmx<SoftBlendMode::SignedAdd, 4>>(g_BlendStretchTableMmx,
                                                              SoftBlendMode::SignedAdd);
    CompareWithKernels<Pixel24<SoftBlendMode::Overlay>>(g_BlendStretchTable,
                                                        SoftBlendMode::Overlay);
}

} // namespace
