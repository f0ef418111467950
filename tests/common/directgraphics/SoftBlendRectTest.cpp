// Rectangle blends: the walks, the cases, the Normal fast path, the tables and the vector rows.
#include "SoftBlendTestUtil.h"

#include <cstring>

using namespace GsBlendFunc;
using namespace softblendtest;

namespace {

// Draws small seeded pictures through the scalar and the lane blend tables and compares the
// resulting bytes with worked numbers, with a second picture or with a per-pixel reference. A
// table is indexed by mode and then by bytes per pixel, so some tests inspect slots directly while
// others draw through BlendRect. For the vector rows, KernelWalk repeats a blend one kernel call
// per pixel and CompareWithKernels expects identical pictures. The two tables treat the fourth
// byte of a 32-bit pixel differently, so a reference has to come from the kernel family that
// belongs to the table under test.
const BlendModeTable<BlendRectFunc>* const kTables[] = {&g_BlendRectTable, &g_BlendRectTableMmx};

// Rows are fetched through At, so a top-down and a bottom-up picture can be compared. Bytes past
// the given count are ignored, and b must have at least as many rows as a.
bool RowsEqual(SPicture& a, SPicture& b, INT32 bytes) {
    for (INT32 y = 0; y < a.height; ++y) {
        if (std::memcmp(a.At(0, y), b.At(0, y), static_cast<size_t>(bytes)) != 0) {
            return false;
        }
    }
    return true;
}

TEST(SoftBlendRect, TheActiveTableIsTheScalarOne) {
    EXPECT_EQ(g_pBlendRectTable, &g_BlendRectTable);
}

TEST(SoftBlendRect, NormalOpaqueCopiesWholeRowsAndLeavesTheOutputAlpha) {
    for (const auto* table : kTables) {
        for (INT32 bpp : {2, 3, 4}) {
            SPicture src(7, 5, bpp, 1), dst(7, 5, bpp, 2), out(7, 5, bpp, 3);
            const std::vector<BYTE> alphaBefore = out.alpha;
            // Column 7 is one past the visible width, so this is the first byte after the row's
            // pixels. It must survive, which shows that the copy stops at 7 * bpp bytes and does
            // not run on through the row stride.
            const BYTE padding = out.At(7, 0)[0];
            // Destination and output alpha planes present: still the copy.
            BlendRect(*table, SoftBlendMode::Normal,
                      RectParam(src, dst, out, kFullOpacity, false, true, true));
            EXPECT_TRUE(RowsEqual(out, src, 7 * bpp)) << bpp;
            EXPECT_EQ(out.alpha, alphaBefore);
            EXPECT_EQ(out.At(7, 0)[0], padding);
        }
    }
}

TEST(SoftBlendRect, NormalBelowFullOpacityBlends) {
    SPicture src(3, 2, 4, 1), dst(3, 2, 4, 2), out(3, 2, 4, 3);
    for (INT32 y = 0; y < 2; ++y) {
        for (INT32 x = 0; x < 3; ++x) {
            std::memset(src.At(x, y), 255, 4);
            std::memset(dst.At(x, y), 0, 4);
        }
    }
    // Opacity 255 is one step below full, so it must take the blend and not the copy. With source
    // 255 over destination 0 the result is (255 * 255) >> 8 = 254, where a copy would leave 255.
    BlendRect(g_BlendRectTable, SoftBlendMode::Normal, RectParam(src, dst, out, 255));
    EXPECT_EQ(out.At(2, 1)[0], 254);
    EXPECT_EQ(out.At(0, 0)[2], 254);
}

TEST(SoftBlendRect, CopyTakesAlphaRowsOnlyWithBothPlanes) {
    for (INT32 bpp : {1, 2, 3, 4}) {
        for (int planes = 1; planes <= 3; ++planes) {
            // The bits of planes select the source plane (1) and the output plane (2), so 3 is the
            // one case in which alpha rows are copied. Opacity 17 below must have no effect on the
            // copied pixels.
            const bool srcAlpha = (planes & 1) != 0;
            const bool outAlpha = (planes & 2) != 0;
            SPicture src(5, 4, bpp, 1), dst(5, 4, bpp, 2), out(5, 4, bpp, 3);
            const SPicture before = out;
            BlendRect(g_BlendRectTable, SoftBlendMode::Copy,
                      RectParam(src, dst, out, 17, srcAlpha, false, outAlpha));
            EXPECT_TRUE(RowsEqual(out, src, 5 * bpp)) << bpp;
            for (INT32 y = 0; y < 4; ++y) {
                // Alpha rows of a picture 5 wide are 6 bytes apart, hence y * 6 into the saved
                // plane. Without both planes the output alpha must equal what it held before the
                // call.
                EXPECT_EQ(std::memcmp(out.AlphaAt(0, y),
                                      srcAlpha && outAlpha ? src.AlphaAt(0, y)
                                                           : before.alpha.data() + y * 6,
                                      5),
                          0)
                    << bpp << " planes " << planes;
            }
        }
    }
}

TEST(SoftBlendRect, PixelSizesZeroAndOneDrawOnlyCopy) {
    for (const auto* table : kTables) {
        for (SoftBlendMode mode : AllSlots()) {
            for (INT32 bpp : {0, 1}) {
                SPicture src(4, 3, 1, 1), dst(4, 3, 1, 2), out(4, 3, 1, 3);
                const std::vector<BYTE> before = out.pixels;
                auto p = RectParam(src, dst, out, 128, true, true, true);
                // The pictures are built with one byte per pixel and just the parameter is
                // changed, so the size 0 case still has valid buffers behind it. Size 0 must draw
                // nothing even for Copy.
                p.bytesPerPixel = bpp;
                BlendRect(*table, mode, p);
                if (mode == SoftBlendMode::Copy && bpp == 1) {
                    EXPECT_TRUE(RowsEqual(out, src, 4));
                } else {
                    EXPECT_EQ(out.pixels, before) << static_cast<int>(mode) << " size " << bpp;
                }
            }
        }
    }
}

TEST(SoftBlendRect, BorrowedSlotsHoldTheLendersFunctions) {
    const auto* normal = g_BlendRectTable[0];
    for (SoftBlendMode mode : AllSlots()) {
        if (kernel::BorrowsNormal(mode)) {
            // Borrowing is checked by pointer: a borrower's slot holds the scalar Normal group in
            // the lane table too. The lane table's own Normal is a different group, so in that
            // table a borrower and slot 0 do not match.
            EXPECT_EQ(g_BlendRectTable[static_cast<size_t>(mode)], normal);
            EXPECT_EQ(g_BlendRectTableMmx[static_cast<size_t>(mode)], normal);
        }
    }
    EXPECT_NE(g_BlendRectTableMmx[0], normal);
    for (const auto* table : kTables) {
        // VividLight shares a single entry with Lighten, the one for 16-bit pixels, while its
        // 32-bit entry is its own. The index into func is the number of bytes per pixel.
        const auto& vivid = (*table)[static_cast<size_t>(SoftBlendMode::VividLight)]->func;
        const auto& lighten = (*table)[static_cast<size_t>(SoftBlendMode::Lighten)]->func;
        EXPECT_EQ(vivid[2], lighten[2]);
        EXPECT_NE(vivid[4], lighten[4]);
    }
    // The same pictures through SoftLight and Normal, in every case.
    for (DWORD opacity : {256u, 200u}) {
        for (bool alpha : {false, true}) {
            // Both outputs start from seed 3, so bytes that the blend leaves alone, such as the
            // fourth one, also match in the full comparison.
            SPicture src(9, 3, 4, 1), dst(9, 3, 4, 2), a(9, 3, 4, 3), b(9, 3, 4, 3);
            BlendRect(g_BlendRectTable, SoftBlendMode::SoftLight,
                      RectParam(src, dst, a, opacity, alpha));
            BlendRect(g_BlendRectTable, SoftBlendMode::Normal,
                      RectParam(src, dst, b, opacity, alpha));
            EXPECT_EQ(a.pixels, b.pixels);
        }
    }
}

TEST(SoftBlendRect, OnlyNormalComposesTheOutputAlpha) {
    for (INT32 bpp : {2, 4}) {
        SPicture src(6, 2, bpp, 1), dst(6, 2, bpp, 2), out(6, 2, bpp, 3);
        BlendRect(g_BlendRectTable, SoftBlendMode::Normal,
                  RectParam(src, dst, out, 200, true, true, true));
        for (INT32 x = 0; x < 6; ++x) {
            // The source alpha is first scaled by the opacity and then laid over the destination
            // alpha. With 128 in both planes, a = (128 * 200) >> 8 = 100 and the result is ((156 *
            // 128) >> 8) + 100 = 178.
            const int a = (*src.AlphaAt(x, 1) * 200) >> 8;
            EXPECT_EQ(*out.AlphaAt(x, 1), (((256 - a) * *dst.AlphaAt(x, 1)) >> 8) + a);
        }
        // Another mode with all three planes, and Normal with only one of the two, keep it.
        for (int which = 0; which < 3; ++which) {
            SPicture o(6, 2, bpp, 3), ref(6, 2, bpp, 3);
            const std::vector<BYTE> before = o.alpha;
            // Case 0 is Add with all planes, case 1 is Normal without the destination plane and
            // case 2 is Normal without the output plane. The reference gets neither plane, so
            // equal pixels show that these planes do not influence the colours.
            const SoftBlendMode mode = which == 0 ? SoftBlendMode::Add : SoftBlendMode::Normal;
            BlendRect(g_BlendRectTable, mode,
                      RectParam(src, dst, o, 200, true, which != 1, which != 2));
            BlendRect(g_BlendRectTable, mode, RectParam(src, dst, ref, 200, true));
            EXPECT_EQ(o.alpha, before) << which;
            EXPECT_EQ(o.pixels, ref.pixels) << which;
        }
    }
}

TEST(SoftBlendRect, FourthByteKeptByByteBlittersWrittenByLaneBlitters) {
    for (SoftBlendMode mode : AllSlots()) {
        if (mode == SoftBlendMode::Copy) {
            continue;
        }
        for (DWORD opacity : {256u, 128u}) {
            SPicture src(5, 2, 4, 1), dst(5, 2, 4, 2), out(5, 2, 4, 3);
            SPicture before = out;
            // Keep Normal and its borrowers off their whole-row copy.
            const bool alpha = kernel::Own(mode, false) == SoftBlendMode::Normal;
            BlendRect(g_BlendRectTable, mode, RectParam(src, dst, out, opacity, alpha));
            for (INT32 x = 0; x < 5; ++x) {
                EXPECT_EQ(out.At(x, 1)[3], before.At(x, 1)[3]) << static_cast<int>(mode);
            }
        }
    }
    SPicture src(5, 2, 4, 1), dst(5, 2, 4, 2), out(5, 2, 4, 3);
    for (INT32 x = 0; x < 5; ++x) {
        src.At(x, 0)[3] = 200;
        dst.At(x, 0)[3] = 100;
    }
    BlendRect(g_BlendRectTableMmx, SoftBlendMode::Add, RectParam(src, dst, out, 128));
    // The fourth byte is blended like a colour here: 200 + 100 clamps to 255, and 100 + ((155 *
    // 128) >> 8) = 177. Normal then overwrites it with 100 + ((100 * 128) >> 8) = 150.
    EXPECT_EQ(out.At(4, 0)[3], 177);
    BlendRect(g_BlendRectTableMmx, SoftBlendMode::Normal, RectParam(src, dst, out, 128));
    EXPECT_EQ(out.At(4, 0)[3], 150);
}

TEST(SoftBlendRect, BottomUpPicturesKeepTheRowOrder) {
    for (INT32 bpp : {2, 3, 4}) {
        for (SoftBlendMode mode : {SoftBlendMode::Normal, SoftBlendMode::Multiply}) {
            SPicture src(6, 4, bpp, 1), dst(6, 4, bpp, 2), out(6, 4, bpp, 3);
            // The bottom-up copies are filled row by row through At, so both sets hold the same
            // logical picture in opposite memory order. The destination alpha is not copied
            // because neither call passes it.
            SPicture usrc(6, 4, bpp, 0, true), udst(6, 4, bpp, 0, true), uout(6, 4, bpp, 0, true);
            for (INT32 y = 0; y < 4; ++y) {
                std::memcpy(usrc.At(0, y), src.At(0, y), 6 * bpp);
                std::memcpy(udst.At(0, y), dst.At(0, y), 6 * bpp);
                std::memcpy(uout.At(0, y), out.At(0, y), 6 * bpp);
                std::memcpy(usrc.AlphaAt(0, y), src.AlphaAt(0, y), 6);
            }
            BlendRect(g_BlendRectTable, mode, RectParam(src, dst, out, 180, true));
            BlendRect(g_BlendRectTable, mode, RectParam(usrc, udst, uout, 180, true));
            EXPECT_TRUE(RowsEqual(out, uout, 6 * bpp)) << bpp;
        }
    }
}

// Every pixel as the kernel form of the case computes it, one call per pixel.
template <class K>
void KernelWalk(SPicture& src, SPicture& dst, SPicture& out, DWORD opacity, bool alpha) {
    for (INT32 y = 0; y < out.height; ++y) {
        for (INT32 x = 0; x < out.width; ++x) {
            // Source alpha takes precedence over opacity, so a full-opacity blend with alpha still
            // goes through the alpha kernel. Opacity 0 has no shortcut and runs through the
            // opacity kernel.
            if (alpha) {
                K::BlendPixelSrcAlpha(out.At(x, y), src.At(x, y), src.AlphaAt(x, y), dst.At(x, y),
                                      opacity);
            } else if (opacity != kFullOpacity) {
                K::BlendPixelOpacity(out.At(x, y), src.At(x, y), dst.At(x, y), opacity);
            } else {
                K::BlendPixelOpaque(out.At(x, y), src.At(x, y), dst.At(x, y));
            }
        }
    }
}

template <SoftBlendMode M> void CompareWithKernels() {
    for (bool lane : {false, true}) {
        // Odd widths leave at least one pixel over after groups of any even size, so the end of a
        // row is exercised as well as its body. The smallest widths may have no full group at all.
        for (INT32 width = 1; width <= 13; width += 2) {
            for (int c = 0; c < 6; ++c) {
                const bool alpha = c >= 4;
                // Cases 0 to 3 run without source alpha at opacities 256, 0, 77 and 255. Cases 4
                // and 5 add source alpha at 256 and 255.
                const DWORD opacity = (c == 0 || c == 4) ? kFullOpacity
                                      : c == 1           ? 0
                                      : c == 2           ? 77
                                                         : 255;
                if (M == SoftBlendMode::Normal && !alpha && opacity == kFullOpacity) {
                    continue; // the whole-row copy
                }
                for (bool inPlace : {false, true}) {
                    SPicture src(width, 3, 4, width * 7 + c), dst(width, 3, 4, width + 99);
                    SPicture out = inPlace ? dst : SPicture(width, 3, 4, 5);
                    // Both snapshots must be taken before BlendRect runs, since in place the
                    // output is also the destination. Starting ref from the same bytes as out lets
                    // the final comparison cover padding and kept bytes too.
                    SPicture ref = out;
                    SPicture refDst = dst;
                    auto p = RectParam(src, inPlace ? out : dst, out, opacity, alpha);
                    BlendRect(lane ? g_BlendRectTableMmx : g_BlendRectTable, M, p);
                    if (lane) {
                        KernelWalk<PixelMmx<M, 4>>(src, inPlace ? ref : refDst, ref, opacity,
                                                   alpha);
                    } else {
                        KernelWalk<Pixel24<M>>(src, inPlace ? ref : refDst, ref, opacity, alpha);
                    }
                    EXPECT_EQ(out.pixels, ref.pixels)
                        << static_cast<int>(M) << " lane " << lane << " width " << width << " case "
                        << c << " in place " << inPlace;
                }
            }
        }
    }
}

TEST(SoftBlendRect, VectorRowsGiveTheKernelsBytes) {
    CompareWithKernels<SoftBlendMode::Normal>();
    CompareWithKernels<SoftBlendMode::Add>();
    CompareWithKernels<SoftBlendMode::SignedAdd>();
}

} // namespace
