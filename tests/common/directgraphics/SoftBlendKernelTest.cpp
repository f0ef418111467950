// The pixel kernels on their stated numbers, every mode slot of both pixel families through the
// rectangle tables, and the byte and lane forms side by side.
#include "SoftBlendTestUtil.h"

#include <tuple>

using namespace GsBlendFunc;
using namespace softblendtest;

namespace {

// Byte kernels on a pixel whose three channels hold the same value; byte 3 is watched too.
struct SBytes {
    // The fourth bytes differ on purpose: 0x11 in the output means copied from the source, 0x22
    // from the destination, and 0x5A left alone.
    BYTE s[4], d[4], o[4];
    SBytes(int sv, int dv)
        : s{BYTE(sv), BYTE(sv), BYTE(sv), 0x11}, d{BYTE(dv), BYTE(dv), BYTE(dv), 0x22}, o{0, 0, 0,
                                                                                          0x5A} {}
};
template <class K> int Opaque8(int s, int d) {
    SBytes p(s, d);
    // K is a kernel type with static functions. All three colour bytes are equal, so returning
    // byte 0 is enough for a per-channel result.
    K::BlendPixelOpaque(p.o, p.s, p.d);
    return p.o[0];
}
template <class K> int Opacity8(int s, int d, DWORD opacity) {
    SBytes p(s, d);
    K::BlendPixelOpacity(p.o, p.s, p.d, opacity);
    return p.o[0];
}
template <class K> int SrcAlpha8(int s, int d, BYTE a, DWORD opacity) {
    SBytes p(s, d);
    K::BlendPixelSrcAlpha(p.o, p.s, &a, p.d, opacity);
    return p.o[0];
}
// Output byte 0 in the low byte, the output alpha byte above it.
template <class K> int Composite8(int s, int d, BYTE a, BYTE da, DWORD opacity) {
    SBytes p(s, d);
    // Starts at 0x77, so an expected alpha of 0 proves the byte was written. The colour bytes
    // start at 0, so a colour result of 0 does not tell a write from no write.
    BYTE oa = 0x77;
    K::BlendPixelComposite(p.o, &oa, p.s, &a, p.d, &da, opacity);
    return p.o[0] | oa << 8;
}

// The 5-6-5 masks with their tops, the bit position just above each channel. Shifting a product of
// two masked values right by the top brings it back into the channel's place.
constexpr WORD m0 = 0xF800, m1 = 0x07E0, m2 = 0x001F;
constexpr BYTE t0 = 16, t1 = 11, t2 = 5;
template <class K> DWORD Opaque16(WORD s, WORD d) {
    // A start value other than the expected results, so a kernel that writes nothing is caught.
    WORD o = 0x1234;
    K::BlendPixelOpaque(reinterpret_cast<BYTE*>(&o), reinterpret_cast<const BYTE*>(&s),
                        reinterpret_cast<const BYTE*>(&d), m0, m1, m2, t0, t1, t2);
    return o;
}
template <class K> DWORD Opacity16(WORD s, WORD d, DWORD opacity) {
    WORD o = 0x1234;
    K::BlendPixelOpacity(reinterpret_cast<BYTE*>(&o), reinterpret_cast<const BYTE*>(&s),
                         reinterpret_cast<const BYTE*>(&d), m0, m1, m2, t0, t1, t2, opacity);
    return o;
}
template <class K>
DWORD SrcAlpha16(WORD s, WORD d, BYTE a, DWORD opacity, const DWORD* masks = k565) {
    WORD o = 0x1234;
    const SChannels16 ch = MakeChannels16(masks);
    K::BlendPixelSrcAlpha(reinterpret_cast<BYTE*>(&o), reinterpret_cast<const BYTE*>(&s), &a,
                          reinterpret_cast<const BYTE*>(&d), ch.mask[0], ch.mask[1], ch.mask[2],
                          ch.top[0], ch.top[1], ch.top[2], opacity);
    return o;
}
template <class K> DWORD Composite16(WORD s, WORD d, BYTE a, BYTE da, DWORD opacity) {
    WORD o = 0x1234;
    BYTE oa = 0x77;
    K::BlendPixelComposite(reinterpret_cast<BYTE*>(&o), &oa, reinterpret_cast<const BYTE*>(&s), &a,
                           reinterpret_cast<const BYTE*>(&d), &da, m0, m1, m2, t0, t1, t2, opacity);
    // The alpha goes above the 16-bit pixel, so one comparison covers both outputs.
    return o | static_cast<DWORD>(oa) << 16;
}

using N24 = Pixel24<SoftBlendMode::Normal>;
using N16 = Pixel16<SoftBlendMode::Normal>;
template <SoftBlendMode M> using P24 = Pixel24<M>;
template <SoftBlendMode M> using P16 = Pixel16<M>;
template <SoftBlendMode M> using Lane4 = PixelMmx<M, 4>;

TEST(SoftBlendKernel, ChannelTops) {
    // For the 5-bit and 6-bit channels the top is the highest set bit plus one. 0x3FF0 breaks that
    // pattern: its highest bit is 13, yet the expected top is 10 and not 14, so do not replace the
    // function with a plain highest-bit search.
    const std::tuple<WORD, int> cases[] = {{0xF800, 16}, {0x07E0, 11}, {0x001F, 5}, {0x7C00, 15},
                                           {0x03E0, 10}, {0x3FF0, 10}, {0x0001, 1}};
    for (const auto& [mask, top] : cases) {
        EXPECT_EQ(ChannelTop(mask), top) << std::hex << mask;
    }
}

// Composition first makes the output alpha c, then moves the colour by a / c. For a = 128 over
// 255, c = 128 + ((255 x 128) >> 8) = 255 and the colour is 100 + 12800 / 255 = 150. For 0 over
// 100 with both alphas 128, c = 192 and -12800 / 192 truncates to -66, giving 34; an arithmetic
// shift style of rounding would give 33. Overlay doubles the product below 128: (2 x 100 x 200) >>
// 8 = 156. Plain dissolve at 128 adds the weighted source, 100 + 100 = 200.
TEST(SoftBlendKernel, StatedResults) {
    // In the 16-bit carry row blue moves by (-31 x 128) >> 8 = -16. The step is masked before it
    // is added, and -16 & 0x1F is 16, so 0x1F + 0x10 = 0x2F spills into green. At opacity 255 an
    // alpha of 255 becomes (255 x 255) >> 8 = 254, below the copying threshold; red is then
    // (0x7C00 x 254) >> 8, masked to 0x7800, and bit 15 is gone. Screen of two blacks leaves 1 in
    // each channel, 31 - 30 and 63 - 62, hence 0x0821.
    const std::tuple<const char*, DWORD, DWORD> cases[] = {
        // Normal's composition over a destination alpha.
        {"composite 200 over 100, alpha 128 over 255", Composite8<N24>(200, 100, 128, 255, 256),
         150 | 255 << 8},
        {"composite over alpha 0 gives the source", Composite8<N24>(200, 100, 90, 0, 256),
         200 | 90 << 8},
        {"composite of a = 0 over alpha 0 writes nothing", Composite8<N24>(200, 100, 0, 0, 256),
         0 | 0 << 8},
        {"composite at opacity 0 over alpha 0", Composite8<N24>(200, 100, 255, 0, 0), 0 | 0 << 8},
        {"composite divides toward zero", Composite8<N24>(0, 100, 128, 128, 256),
         (100 - (100 * 128) / 192) | 192 << 8},
        {"16-bit composite over alpha 0 copies every bit",
         Composite16<N16>(0x8421, 0x1234, 90, 0, 256), 0x8421 | 90 << 16},
        {"16-bit composite, signed truncating division",
         Composite16<N16>(0x0000, 0x001F, 128, 128, 256), 0x000B | 192 << 16},
        // 16-bit carries and thresholds.
        {"16-bit Normal at 128 carries into the next channel", Opacity16<N16>(0x0020, 0x001F, 128),
         0x002F},
        {"16-bit Normal, a = 255 copies all 16 bits",
         SrcAlpha16<N16>(0x8000 | 0x7C00, 0x0000, 255, 256, k555), 0xFC00},
        {"16-bit Normal, a = 254 blends", SrcAlpha16<N16>(0x8000 | 0x7C00, 0x0000, 255, 255, k555),
         0x7800},
        {"16-bit Multiply at weight 255 writes R",
         Opacity16<P16<SoftBlendMode::Multiply>>(0xFFFF, 0xFFFF, 255), 0xF7DE},
        {"16-bit Screen at weight 255 writes R",
         SrcAlpha16<P16<SoftBlendMode::Screen>>(0, 0, 255, 256), 0x0821},
        {"16-bit Multiply opaque", Opaque16<P16<SoftBlendMode::Multiply>>(0xFFFF, 0xFFFF), 0xF7DE},
        {"16-bit Screen opaque", Opaque16<P16<SoftBlendMode::Screen>>(0, 0), 0x0821},
        {"16-bit Add saturates per channel", Opaque16<P16<SoftBlendMode::Add>>(0xF81F, 0x0801),
         0xF81F},
        {"16-bit SignedAdd clamps at the mask",
         Opaque16<P16<SoftBlendMode::SignedAdd>>(0xF800, 0x8000), 0xF800},
        // Byte kernels.
        {"Add 255 over 0 at weight 255", Opacity8<P24<SoftBlendMode::Add>>(255, 0, 255), 254},
        {"Multiply 255 x 255", Opaque8<P24<SoftBlendMode::Multiply>>(255, 255), 254},
        {"Screen 0 over 0", Opaque8<P24<SoftBlendMode::Screen>>(0, 0), 1},
        {"SignedAdd 127 keeps D", Opaque8<P24<SoftBlendMode::SignedAdd>>(127, 93), 93},
        {"SignedAdd 255 over 200", Opaque8<P24<SoftBlendMode::SignedAdd>>(255, 200), 255},
        {"SignedAdd 0 over 200", Opaque8<P24<SoftBlendMode::SignedAdd>>(0, 200), 0},
        {"Exclusion 0, 0", Opaque8<P24<SoftBlendMode::Exclusion>>(0, 0), 1},
        {"Exclusion 255, 255", Opaque8<P24<SoftBlendMode::Exclusion>>(255, 255), 1},
        {"Exclusion 255, 0", Opaque8<P24<SoftBlendMode::Exclusion>>(255, 0), 254},
        {"VividLight 128 over 100", Opaque8<P24<SoftBlendMode::VividLight>>(128, 100), 100},
        {"VividLight 60 over 200 burns", Opaque8<P24<SoftBlendMode::VividLight>>(60, 200), 138},
        {"VividLight 60 over 100 is 0", Opaque8<P24<SoftBlendMode::VividLight>>(60, 100), 0},
        {"VividLight 200 over 120 dodges to the cap",
         Opaque8<P24<SoftBlendMode::VividLight>>(200, 120), 255},
        {"Subtract with S above D", Opaque8<P24<SoftBlendMode::Subtract>>(200, 100), 0},
        {"Difference 200, 100", Opaque8<P24<SoftBlendMode::Difference>>(200, 100), 100},
        {"Difference 100, 200", Opaque8<P24<SoftBlendMode::Difference>>(100, 200), 100},
        {"dissolve at opacity 0", Opacity8<P24<SoftBlendMode::dissolve>>(200, 100, 0), 100},
        {"dissolve at opacity 128 adds the weighted source",
         Opacity8<P24<SoftBlendMode::dissolve>>(200, 100, 128), 200},
        {"dissolve opaque", Opaque8<P24<SoftBlendMode::dissolve>>(200, 100), 255},
        {"Normal byte lerp has no threshold at 255", SrcAlpha8<N24>(200, 100, 255, 256), 199},
        {"Overlay below 128", Opaque8<P24<SoftBlendMode::Overlay>>(200, 100), 156},
        {"HardLight from 128", Opaque8<P24<SoftBlendMode::HardLight>>(200, 100), 189},
    };
    // All results were computed while the array was built, so the text is the only clue to which
    // kernel a failing row used.
    for (const auto& [what, got, expected] : cases) {
        EXPECT_EQ(got, expected) << what;
    }
}

TEST(SoftBlendKernel, VividLightEnds) {
    // Colour burn and dodge divide by a term that reaches 0 at these two source values, so the
    // ends need fixed results. They must hold for every destination, including 255 under source 0
    // and 0 under source 255.
    for (int d = 0; d < 256; ++d) {
        EXPECT_EQ(VividLightChannel(0, d), 0) << d;
        EXPECT_EQ(VividLightChannel(255, d), 255) << d;
    }
}

TEST(SoftBlendKernel, ByteKernelsKeepTheFourthByteLaneFormsWriteIt) {
    SBytes p(200, 100);
    // The byte form works on three channels and must leave the fourth byte at its start value.
    Pixel24<SoftBlendMode::Add>::BlendPixelOpacity(p.o, p.s, p.d, 128);
    EXPECT_EQ(p.o[3], 0x5A);
    SBytes q(200, 100);
    Lane4<SoftBlendMode::Add>::BlendPixelOpacity(q.o, q.s, q.d, 128);
    // The sum is capped first and then weighed: 300 caps at 255, and 100 + ((155 x 128) >> 8) =
    // 177. The fourth byte goes through the same steps: 0x22 + ((0x11 x 128) >> 8) = 0x2A.
    EXPECT_EQ(q.o[0], 177);
    EXPECT_EQ(q.o[3], 0x2A); // toward 0x11 + 0x22 from 0x22 at 128
    SBytes r(200, 100);
    // With a pixel size of 3 the lane form has to hold back its fourth lane, since that byte would
    // belong to the next pixel.
    PixelMmx<SoftBlendMode::Normal, 3>::BlendPixelOpaque(r.o, r.s, r.d);
    EXPECT_EQ(r.o[3], 0x5A);
    // Reuses r, whose fourth byte was just shown to be 0x5A still, so 0x11 can only come from this
    // call.
    PixelMmx<SoftBlendMode::Normal, 4>::BlendPixelOpaque(r.o, r.s, r.d);
    EXPECT_EQ(r.o[3], 0x11);
}

// The byte kernels and the lane forms on the same numbers: equal except where the lane forms
// weight before they clamp, and in the reciprocal of the lane composite.
TEST(SoftBlendKernel, ByteAndLaneFormsSideBySide) {
    enum EForm { kOpaque, kOpacity, kSrcAlpha, kComposite };
    // Not every field counts in every row: a is read by the source-alpha and composite forms and
    // da by the composite alone. The opaque form takes no opacity, so its 256 is just a filler.
    struct SRow {
        const char* what;
        SoftBlendMode mode;
        EForm form;
        int s, d, a, da;
        DWORD opacity;
        int scalar, lane;
    };
    // SignedAdd 255 over 200 at 128 shows the order of steps. The byte form caps at 255 first and
    // then moves halfway, 200 + ((55 x 128) >> 8) = 227; the lane form halves the step of 256
    // first, and 200 + 128 caps at 255. For 0 over 100 the same difference gives 50 against 0. Add
    // with alpha 200 at opacity 200 has weight (200 x 200) >> 8 = 156, so 30 + ((90 x 156) >> 8) =
    // 84 in both. The a = c = 3 row pins the lane result at 0 where the byte form gives 85.
    const SRow rows[] = {
        {"Normal at 128", SoftBlendMode::Normal, kOpacity, 200, 100, 0, 0, 128, 150, 150},
        {"Normal, alpha 255", SoftBlendMode::Normal, kSrcAlpha, 200, 100, 255, 0, 256, 199, 199},
        {"Normal composite", SoftBlendMode::Normal, kComposite, 200, 100, 128, 255, 256, 150, 150},
        {"Normal composite, a = c = 3", SoftBlendMode::Normal, kComposite, 85, 0, 3, 0, 256, 85, 0},
        {"Normal composite, c = 2", SoftBlendMode::Normal, kComposite, 85, 0, 2, 0, 256, 85, 85},
        {"Add opaque", SoftBlendMode::Add, kOpaque, 200, 100, 0, 0, 256, 255, 255},
        {"Add at 128", SoftBlendMode::Add, kOpacity, 200, 100, 0, 0, 128, 177, 177},
        {"Add, alpha 200 at 200", SoftBlendMode::Add, kSrcAlpha, 90, 30, 200, 0, 200, 84, 84},
        {"SignedAdd opaque", SoftBlendMode::SignedAdd, kOpaque, 255, 200, 0, 0, 256, 255, 255},
        {"SignedAdd 255 over 200 at 128", SoftBlendMode::SignedAdd, kOpacity, 255, 200, 0, 0, 128,
         227, 255},
        {"SignedAdd 0 over 100 at 128", SoftBlendMode::SignedAdd, kOpacity, 0, 100, 0, 0, 128, 50,
         0},
        {"SignedAdd 127 at 128", SoftBlendMode::SignedAdd, kSrcAlpha, 127, 100, 128, 0, 256, 100,
         100},
        {"SignedAdd composite weighs as source alpha", SoftBlendMode::SignedAdd, kComposite, 255,
         200, 128, 9, 256, 227, 255},
    };
    for (const SRow& r : rows) {
        // The argument only carries a type: decltype recovers the kernel and its static functions
        // are called. That lets one body serve the byte form and both lane sizes.
        const auto run = [&r](auto kernel) {
            using K = decltype(kernel);
            SBytes p(r.s, r.d);
            const BYTE a = static_cast<BYTE>(r.a);
            const BYTE da = static_cast<BYTE>(r.da);
            // The composite form needs somewhere to put its output alpha; the value is not
            // compared here.
            BYTE oa = 0;
            switch (r.form) {
                case kOpaque:
                    K::BlendPixelOpaque(p.o, p.s, p.d);
                    break;
                case kOpacity:
                    K::BlendPixelOpacity(p.o, p.s, p.d, r.opacity);
                    break;
                case kSrcAlpha:
                    K::BlendPixelSrcAlpha(p.o, p.s, &a, p.d, r.opacity);
                    break;
                case kComposite:
                    K::BlendPixelComposite(p.o, &oa, p.s, &a, p.d, &da, r.opacity);
                    break;
            }
            return static_cast<int>(p.o[0]);
        };
        // run returns a byte value, so -1 cannot pass for a result. The mode is a template
        // argument and cannot come from the row at run time, hence the chain of branches. The last
        // one takes whatever is left as SignedAdd, so a row with another mode needs a branch of
        // its own.
        int scalar = -1, lane = -1, lane3 = -1;
        if (r.mode == SoftBlendMode::Normal) {
            scalar = run(Pixel24<SoftBlendMode::Normal>{});
            lane = run(PixelMmx<SoftBlendMode::Normal, 4>{});
            lane3 = run(PixelMmx<SoftBlendMode::Normal, 3>{});
        } else if (r.mode == SoftBlendMode::Add) {
            scalar = run(Pixel24<SoftBlendMode::Add>{});
            lane = run(PixelMmx<SoftBlendMode::Add, 4>{});
            lane3 = run(PixelMmx<SoftBlendMode::Add, 3>{});
        } else {
            scalar = run(Pixel24<SoftBlendMode::SignedAdd>{});
            lane = run(PixelMmx<SoftBlendMode::SignedAdd, 4>{});
            lane3 = run(PixelMmx<SoftBlendMode::SignedAdd, 3>{});
        }
        EXPECT_EQ(scalar, r.scalar) << r.what;
        EXPECT_EQ(lane, r.lane) << r.what;
        // The 3-byte lane form is held to the same number as the 4-byte one; they may differ only
        // in the fourth byte.
        EXPECT_EQ(lane3, r.lane) << r.what;
    }
}

// Every slot once per family, through the rectangle tables: a 1 x 1 picture, opaque and at
// opacity 128. Borrowed slots give their lender's numbers.
TEST(SoftBlendKernel, EverySlotThroughTheTables) {
    // Holds the three colour bytes for the 3-byte and 4-byte sizes, then the whole 16-bit word,
    // each at opacity 256 and 128.
    struct SExpect {
        int opaque[3];
        int half[3];
        DWORD opaque16;
        DWORD half16;
    };
    // Source bytes (200, 30, 255) over (100, 220, 0); 16-bit 0xC3A7 over 0x6D52 in 5-6-5.
    const SExpect normal = {{200, 30, 255}, {150, 125, 127}, 0xC3A7, 0x9C8C};
    // Indexed by the numeric value of the mode, so the rows must stay in enum order. At 128 a byte
    // moves halfway from the destination to the opaque result, rounding down: Multiply's first
    // byte goes from 100 toward 78 and gives 100 + ((-22 x 128) >> 8) = 89. Dissolve weighs the
    // source instead, so 100 + 100 = 200 and not 177.
    const SExpect expect[kSoftBlendModeCount] = {
        normal,
        {{255, 250, 255}, {177, 235, 127}, 0xFFF9, 0xB6B5},
        {{78, 25, 0}, {89, 122, 0}, 0x4A63, 0x5BEA},
        {{222, 225, 255}, {161, 222, 127}, 0xE696, 0xADF4},
        {{246, 26, 255}, {173, 123, 127}, 0xF4A1, 0xB509},
        {{200, 30, 255}, {200, 30, 255}, 0xC3A7, 0xC3A7}, // Copy ignores the opacity
        {{255, 250, 255}, {200, 235, 127}, 0xFFF9, 0xCF15},
        {{0, 190, 0}, {50, 205, 0}, 0x01AB, 0x3B8E},
        {{156, 194, 0}, {128, 207, 0}, 0x9D2C, 0x854F},
        {{189, 51, 255}, {144, 135, 127}, 0xC4C7, 0x9D0C},
        normal,
        {{232, 106, 255}, {166, 163, 127}, 0xC552, 0x9D52}, // 16-bit: Lighten
        normal,
        normal,
        normal,
        normal,
        {{100, 30, 0}, {100, 125, 0}, 0x6BA7, 0x6C8C},
        {{200, 220, 255}, {150, 220, 127}, 0xC552, 0x9D52},
        {{100, 190, 255}, {100, 205, 127}, 0x59AB, 0x638E},
        {{143, 198, 254}, {121, 209, 127}, 0x83F1, 0x7CB1},
        normal,
    };
    for (SoftBlendMode mode : AllSlots()) {
        const SExpect& e = expect[static_cast<size_t>(mode)];
        // 256 is full opacity, not 255; the weights are divided by 256.
        for (DWORD opacity : {256u, 128u}) {
            for (INT32 bpp : {3, 4}) {
                SPicture src(1, 1, bpp, 1), dst(1, 1, bpp, 2), out(1, 1, bpp, 3);
                const BYTE s[4] = {200, 30, 255, 0x11}, d[4] = {100, 220, 0, 0x22};
                // Copies as many bytes as the pixel has, so 0x11 and 0x22 reach the pictures only
                // when bpp is 4.
                std::memcpy(src.At(0, 0), s, bpp);
                std::memcpy(dst.At(0, 0), d, bpp);
                const BYTE top = out.At(0, 0)[3];
                BlendRect(g_BlendRectTable, mode, RectParam(src, dst, out, opacity));
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(out.At(0, 0)[c], opacity == 256 ? e.opaque[c] : e.half[c])
                        << static_cast<int>(mode) << " byte " << c << " bpp " << bpp;
                }
                if (bpp == 4) {
                    // Only Normal's and Copy's whole-row copies write the fourth byte.
                    const bool copies =
                        mode == SoftBlendMode::Copy ||
                        (opacity == 256 && kernel::Own(mode, false) == SoftBlendMode::Normal);
                    // kernel::Own resolves a borrowed slot to its lender, so the slots that borrow
                    // Normal are also expected to copy the byte at full opacity. Copy does so at
                    // both opacities.
                    EXPECT_EQ(out.At(0, 0)[3], copies ? 0x11 : top) << static_cast<int>(mode);
                }
            }
            // The 16-bit family gets its own pictures, as its results do not follow from the byte
            // ones: VividLight matches Lighten here but not above.
            SPicture src(1, 1, 2, 1), dst(1, 1, 2, 2), out(1, 1, 2, 3);
            kernel::Store16(src.At(0, 0), 0xC3A7);
            kernel::Store16(dst.At(0, 0), 0x6D52);
            BlendRect(g_BlendRectTable, mode, RectParam(src, dst, out, opacity));
            // Normal's 0x9C8C shows carries between channels. Source 24, 29, 7 over 13, 42, 18
            // gives steps of 5, -7 and -6. Masked, the negative ones become 57 and 26. Blue 18 +
            // 26 = 44 leaves 12 and carries 1; green 42 + 57 + 1 = 100 leaves 36 and carries 1;
            // red is 13 + 5 + 1 = 19.
            EXPECT_EQ(out.Word(0, 0), opacity == 256 ? e.opaque16 : e.half16)
                << static_cast<int>(mode);
        }
    }
}

} // namespace
