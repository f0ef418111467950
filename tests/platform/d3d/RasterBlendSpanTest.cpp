// The 32-bit blend kernels on spans of every short length, at every alignment of their last
// group, against the same blends made one pixel at a time (the single-pixel path, which has no
// groups, no skips and no tails).
#include "platform/d3d/Raster.h"

#include <gtest/gtest.h>

#include <vector>

namespace blend_span {

// Inside the named namespace: a file-wide directive would make the other tables' `raster` helpers
// ambiguous when they are built in the same unit.
using namespace mirabu;
using namespace mirabu::d3d;

struct SMode {
    const char* name;
    DWORD src, dst, op;
};

const SMode kModes[] = {
    {"normal", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
    {"add", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
    {"reverse subtract", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
    {"multiply", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
};

SBlendState Blend(const SMode& m) {
    SDeviceState st{};
    st.rs[D3DRS_ALPHABLENDENABLE] = TRUE;
    st.rs[D3DRS_SRCBLEND] = m.src;
    st.rs[D3DRS_DESTBLEND] = m.dst;
    st.rs[D3DRS_BLENDOP] = m.op;
    st.rs[D3DRS_SEPARATEALPHABLENDENABLE] = FALSE;
    st.rs[D3DRS_COLORWRITEENABLE] = 0xF;
    return DecodeBlend(st);
}

uint32_t Next(uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return *seed;
}

// Source pixels in groups of eight (from the span's start) that are all transparent, all
// opaque or mixed, chosen by `pattern` so that the last whole group and the last pixels meet
// each kind; mixed groups hold alphas 0, 255 and between.
std::vector<uint32_t> Sources(int n, uint32_t pattern, uint32_t seed) {
    std::vector<uint32_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const uint32_t kind = (pattern >> ((i / 8) % 8 * 2)) & 3;
        uint32_t a = Next(&seed) >> 24;
        if (kind == 0) {
            a = 0;
        } else if (kind == 1) {
            a = 255;
        } else if (kind == 2 && i % 3 == 0) {
            a = (i % 2) != 0 ? 0u : 255u;
        }
        s[static_cast<size_t>(i)] = (a << 24) | (Next(&seed) & 0xFFFFFF);
    }
    return s;
}

std::vector<uint32_t> Targets(int n, D3DFORMAT format, uint32_t seed) {
    std::vector<uint32_t> d(static_cast<size_t>(n));
    for (uint32_t& p : d) {
        p = Next(&seed);
        if (format == D3DFMT_X8R8G8B8) {
            p |= 0xFF000000u; // the unused byte of such a target reads 0xFF
        }
    }
    return d;
}

const uint32_t kPatterns[] = {0x0000, 0x5555, 0xAAAA, 0xFFFF, 0x1B1B, 0xE4E4, 0x4E4E, 0xB1B1};

// The plain kernels sixteen pixels at a time (where the processor can) or eight at a time.
struct SKernelWidth {
    explicit SKernelWidth(bool sixteen) { SetBlendAvx512(sixteen); }
    ~SKernelWidth() { SetBlendAvx512(true); }
};

// Every length from 1 to 40 and a few longer ones, each with its own buffers so that a read or
// write past the span's end is a fault the sanitiser sees.
TEST(RasterBlendSpan, KernelsSameAsOnePixelAtATime) {
    std::vector<int> lengths;
    for (int n = 1; n <= 40; ++n) {
        lengths.push_back(n);
    }
    for (int n : {63, 64, 65, 71, 255, 257}) {
        lengths.push_back(n);
    }
    int compared = 0;
    for (bool sixteen : {true, false}) {
        const SKernelWidth width(sixteen);
        for (const SMode& m : kModes) {
            const SBlendState b = Blend(m);
            for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
                for (int n : lengths) {
                    for (uint32_t pattern : kPatterns) {
                        SCOPED_TRACE(testing::Message()
                                     << m.name << " format " << format << " n " << n << " pattern "
                                     << std::hex << pattern << " sixteen " << sixteen);
                        const uint32_t seed = static_cast<uint32_t>(n * 131 + pattern);
                        const std::vector<uint32_t> src = Sources(n, pattern, seed);
                        std::vector<uint32_t> want = Targets(n, format, seed ^ 0x5A5A5A5Au);
                        std::vector<uint32_t> got = want;
                        for (int i = 0; i < n; ++i) {
                            BlendSpan(b, format,
                                      reinterpret_cast<uint8_t*>(&want[static_cast<size_t>(i)]),
                                      &src[static_cast<size_t>(i)], nullptr, 1);
                        }
                        BlendSpan(b, format, reinterpret_cast<uint8_t*>(got.data()), src.data(),
                                  nullptr, n);
                        ASSERT_EQ(got, want);
                        ++compared;
                    }
                }
            }
        }
    }
    EXPECT_EQ(compared, 2 * 4 * 2 * 46 * 8);
}

// Groups of eight whose alphas are all one value (as a picture drawn at a constant opacity
// gives), from the edges of the arithmetic (0, 1, 128, 229, 254, 255), and groups mixing those
// values, with the span starting at an offset into its row: every kernel and both target formats
// against the same blend one pixel at a time.
TEST(RasterBlendSpan, KernelsOfEachAlphaSameAsOnePixelAtATime) {
    const uint32_t kAlphas[] = {0, 1, 128, 229, 254, 255};
    // Each group's alpha: kind < 6 is one of kAlphas for the whole group, 6 mixes them pixel by
    // pixel, 7 takes any alpha.
    struct SPattern {
        const char* name;
        uint32_t kinds[4]; // the groups' kinds in turn
    };
    const SPattern kAlphaPatterns[] = {
        {"0", {0, 0, 0, 0}},
        {"1", {1, 1, 1, 1}},
        {"128", {2, 2, 2, 2}},
        {"229", {3, 3, 3, 3}},
        {"254", {4, 4, 4, 4}},
        {"255", {5, 5, 5, 5}},
        {"229 then mixed", {3, 6, 3, 6}},
        {"each in turn", {0, 3, 5, 2}},
        {"edges", {1, 4, 6, 7}},
        {"mixed and any", {6, 7, 6, 5}},
    };
    std::vector<int> lengths;
    for (int n = 1; n <= 40; ++n) {
        lengths.push_back(n);
    }
    for (int n : {63, 64, 65, 71, 80}) {
        lengths.push_back(n);
    }
    for (bool sixteen : {true, false}) {
        const SKernelWidth width(sixteen);
        for (const SMode& m : kModes) {
            const SBlendState b = Blend(m);
            for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
                for (const SPattern& pattern : kAlphaPatterns) {
                    for (int n : lengths) {
                        for (int offset = 0; offset < 4; ++offset) {
                            SCOPED_TRACE(testing::Message()
                                         << m.name << " format " << format << " n " << n
                                         << " alphas " << pattern.name << " offset " << offset
                                         << " sixteen " << sixteen);
                            uint32_t seed = static_cast<uint32_t>(n * 977 + offset * 31) ^
                                            static_cast<uint32_t>(pattern.kinds[0] * 7 +
                                                                  pattern.kinds[1] * 131);
                            const size_t size = static_cast<size_t>(offset + n);
                            std::vector<uint32_t> src(size);
                            for (size_t i = 0; i < size; ++i) {
                                const uint32_t kind = pattern.kinds[(i / 8) % 4];
                                const uint32_t rgb = Next(&seed) & 0xFFFFFF;
                                uint32_t a = Next(&seed) >> 24;
                                if (kind < 6) {
                                    a = kAlphas[kind];
                                } else if (kind == 6) {
                                    a = kAlphas[(i * 5 + 1) % 6];
                                }
                                src[i] = (a << 24) | rgb;
                            }
                            std::vector<uint32_t> want =
                                Targets(static_cast<int>(size), format, seed);
                            std::vector<uint32_t> got = want;
                            for (size_t i = static_cast<size_t>(offset); i < size; ++i) {
                                BlendSpan(b, format, reinterpret_cast<uint8_t*>(&want[i]), &src[i],
                                          nullptr, 1);
                            }
                            BlendSpan(b, format, reinterpret_cast<uint8_t*>(got.data() + offset),
                                      src.data() + offset, nullptr, n);
                            ASSERT_EQ(got, want);
                        }
                    }
                }
            }
        }
    }
}

// Sixteen pixels at a time against eight at a time, byte for byte, on targets of any bytes: an
// X8R8G8B8 target whose unused byte is not 0xFF keeps it where a group of eight is left as it
// was and gets 0xFF where it is blended, so this shows the two kernels cut and skip the same
// groups (the one-pixel reference blends every pixel).
TEST(RasterBlendSpan, SixteenAtATimeSameBytesAsEight) {
    if (!HaveAvx512()) {
        GTEST_SKIP() << "the processor has no AVX-512";
    }
    int compared = 0;
    for (const SMode& m : kModes) {
        const SBlendState b = Blend(m);
        for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
            for (int n = 16; n <= 90; ++n) {
                for (uint32_t pattern : kPatterns) {
                    SCOPED_TRACE(testing::Message() << m.name << " format " << format << " n " << n
                                                    << " pattern " << std::hex << pattern);
                    const uint32_t seed = static_cast<uint32_t>(n * 59 + pattern);
                    const std::vector<uint32_t> src = Sources(n, pattern, seed);
                    std::vector<uint32_t> eight(static_cast<size_t>(n));
                    uint32_t s = seed ^ 0x3C3C3C3Cu;
                    for (uint32_t& p : eight) {
                        p = Next(&s); // the unused byte of X8R8G8B8 too
                    }
                    std::vector<uint32_t> sixteen = eight;
                    {
                        const SKernelWidth width(false);
                        BlendSpan(b, format, reinterpret_cast<uint8_t*>(eight.data()), src.data(),
                                  nullptr, n);
                    }
                    BlendSpan(b, format, reinterpret_cast<uint8_t*>(sixteen.data()), src.data(),
                              nullptr, n);
                    ASSERT_EQ(sixteen, eight);
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 4 * 2 * 75 * 8);
}

// The staged kernels (texels through one stage rule over several rows with their pitches, or
// through two rules) against the same staged span drawn one pixel at a time.
TEST(RasterBlendSpan, StagedKernelsSameAsOnePixelAtATime) {
    constexpr int kRows = 3, kPitch = 48; // texels and target: 48 pixels a row
    SStageRule modulate;                  // texel times a constant colour
    modulate.texA = 0xFFFFFFFFu;
    modulate.constB = 0xC0FF8040u;
    SStageRule second; // the first result times the second texels
    second.curA = 0xFFFFFFFFu;
    second.texB = 0xFFFFFFFFu;
    for (const SMode& m : kModes) {
        const SBlendState b = Blend(m);
        for (int stages = 1; stages <= 2; ++stages) {
            for (int n = 1; n <= 40; ++n) {
                for (uint32_t pattern : {0x0000u, 0x5555u, 0x1B1Bu, 0xE4E4u}) {
                    SCOPED_TRACE(testing::Message() << m.name << " stages " << stages << " n " << n
                                                    << " pattern " << std::hex << pattern);
                    const uint32_t seed = static_cast<uint32_t>(n * 71 + pattern + stages);
                    const std::vector<uint32_t> texels = Sources(kRows * kPitch, pattern, seed);
                    const std::vector<uint32_t> texels2 = Sources(kRows * kPitch, 0xAAAA, seed + 1);
                    std::vector<uint32_t> want = Targets(kRows * kPitch, D3DFMT_A8R8G8B8, seed + 2);
                    std::vector<uint32_t> got = want;
                    SStagedSpan span;
                    span.rows = stages == 2 ? 1 : kRows; // the second texels do not advance
                    span.texelPitch = span.targetPitch = kPitch * 4;
                    span.firstApplies = true;
                    span.first = modulate;
                    span.secondApplies = stages == 2;
                    span.second = second;
                    span.texels = texels.data();
                    span.texels2 = stages == 2 ? texels2.data() : nullptr;
                    ASSERT_TRUE(BlendStagedSpan(b, D3DFMT_A8R8G8B8,
                                                reinterpret_cast<uint8_t*>(got.data()), span, n));
                    for (int r = 0; r < span.rows; ++r) {
                        for (int i = 0; i < n; ++i) {
                            const size_t at = static_cast<size_t>(r * kPitch + i);
                            SStagedSpan one = span;
                            one.rows = 1;
                            one.texels = texels.data() + at;
                            one.texels2 = stages == 2 ? texels2.data() + at : nullptr;
                            ASSERT_TRUE(BlendStagedSpan(
                                b, D3DFMT_A8R8G8B8, reinterpret_cast<uint8_t*>(&want[at]), one, 1));
                        }
                    }
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

// Staged texels under no stage rule (the colours as read, as the copies of a picture at a
// constant opacity stage them), with and without an or of their alpha, over several rows with
// their pitches: every kernel width against the plain kernels eight pixels at a time on the
// same colours row by row, over X8R8G8B8 targets whose unused byte is any value (where a group
// left alone and a pixel blended differ).
TEST(RasterBlendSpan, UnruledTexelsSameAsThePlainKernels) {
    constexpr int kRows = 3;
    std::vector<int> lengths;
    for (int n = 1; n <= 40; ++n) {
        lengths.push_back(n);
    }
    for (int n : {63, 64, 65, 71, 90, 255, 256, 257}) {
        lengths.push_back(n);
    }
    int compared = 0;
    for (bool sixteen : {true, false}) {
        for (const SMode& m : kModes) {
            const SBlendState b = Blend(m);
            for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
                for (uint32_t texelOr : {0u, 0xFF000000u}) {
                    for (int n : lengths) {
                        for (uint32_t pattern : kPatterns) {
                            SCOPED_TRACE(testing::Message()
                                         << m.name << " format " << format << " or " << std::hex
                                         << texelOr << " n " << std::dec << n << " pattern "
                                         << std::hex << pattern << " sixteen " << sixteen);
                            const int pitch = n + 5; // rows apart by more than the span
                            const auto seed = static_cast<uint32_t>(n * 97 + pattern + texelOr);
                            const std::vector<uint32_t> texels =
                                Sources(kRows * pitch, pattern, seed);
                            std::vector<uint32_t> want(static_cast<size_t>(kRows * pitch));
                            uint32_t t = seed ^ 0x6B6B6B6Bu;
                            for (uint32_t& p : want) {
                                p = Next(&t); // the unused byte of X8R8G8B8 too
                            }
                            std::vector<uint32_t> got = want;
                            {
                                const SKernelWidth width(false);
                                for (int r = 0; r < kRows; ++r) {
                                    std::vector<uint32_t> colours(texels.begin() + r * pitch,
                                                                  texels.begin() + r * pitch + n);
                                    for (uint32_t& c : colours) {
                                        c |= texelOr;
                                    }
                                    BlendSpan(b, format,
                                              reinterpret_cast<uint8_t*>(
                                                  &want[static_cast<size_t>(r * pitch)]),
                                              colours.data(), nullptr, n);
                                }
                            }
                            const SKernelWidth width(sixteen);
                            SStagedSpan span;
                            span.rows = kRows;
                            span.texelPitch = span.targetPitch = static_cast<size_t>(pitch) * 4;
                            span.texelOr = texelOr;
                            span.texels = texels.data();
                            ASSERT_TRUE(BlendStagedSpan(
                                b, format, reinterpret_cast<uint8_t*>(got.data()), span, n));
                            ASSERT_EQ(got, want);
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(compared, 2 * 4 * 2 * 2 * 48 * 8);
}

// The first rule alone with a constant second factor (the texture modulated by a constant
// colour, as text and pictures are drawn): every length around the vector widths, both target
// formats, X8R8G8B8 texels (their alpha read as 0xFF), channels taken from the constant instead
// of the texel, and the factors 0, 1, 254, 255 and between in every channel; and a second factor
// read from the texel (its alpha squared), which is not constant. The reference is the same span
// drawn one pixel at a time.
TEST(RasterBlendSpan, ConstantModulateSameAsOnePixelAtATime) {
    constexpr int kRows = 2, kPitch = 80;
    struct SRule {
        const char* name;
        uint32_t texA, constA, constB, texelOr, texB = 0;
    };
    const SRule kRules[] = {
        {"alpha 0.9", 0xFFFFFFFFu, 0, 0xE6FFFFFFu, 0},
        {"coloured", 0xFFFFFFFFu, 0, 0xFF80C040u, 0},
        {"edges", 0xFFFFFFFFu, 0, 0xFE0100FFu, 0},
        {"edges turned", 0xFFFFFFFFu, 0, 0x01FFFE00u, 0},
        {"none", 0xFFFFFFFFu, 0, 0, 0},
        {"opaque texels", 0xFFFFFFFFu, 0, 0x7F30A0FFu, 0xFF000000u},
        {"constant colour", 0xFF000000u, 0x00FFEE01u, 0xC0FFFFFFu, 0},
        {"constant alpha", 0x00FFFFFFu, 0xB4000000u, 0xFFFF40C0u, 0},
        {"alpha squared", 0xFFFFFFFFu, 0, 0x00FFFFFFu, 0, 0xFF000000u},
    };
    std::vector<int> lengths;
    for (int n = 1; n <= 40; ++n) {
        lengths.push_back(n);
    }
    for (int n : {63, 64, 65, 71, 80}) {
        lengths.push_back(n);
    }
    for (const SMode& m : kModes) {
        const SBlendState b = Blend(m);
        for (const SRule& rule : kRules) {
            for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
                for (int n : lengths) {
                    for (uint32_t pattern : {0x5555u, 0x1B1Bu, 0xE4E4u, 0xAAAAu}) {
                        SCOPED_TRACE(testing::Message()
                                     << m.name << " " << rule.name << " format " << format << " n "
                                     << n << " pattern " << std::hex << pattern);
                        const uint32_t seed = static_cast<uint32_t>(n * 37 + pattern) ^ rule.constB;
                        const std::vector<uint32_t> texels = Sources(kRows * kPitch, pattern, seed);
                        std::vector<uint32_t> want = Targets(kRows * kPitch, format, seed + 2);
                        std::vector<uint32_t> got = want;
                        SStagedSpan span;
                        span.rows = kRows;
                        span.texelPitch = span.targetPitch = kPitch * 4;
                        span.texelOr = rule.texelOr;
                        span.firstApplies = true;
                        span.first.texA = rule.texA;
                        span.first.constA = rule.constA;
                        span.first.constB = rule.constB;
                        span.first.texB = rule.texB;
                        span.texels = texels.data();
                        ASSERT_TRUE(BlendStagedSpan(
                            b, format, reinterpret_cast<uint8_t*>(got.data()), span, n));
                        for (int r = 0; r < kRows; ++r) {
                            for (int i = 0; i < n; ++i) {
                                const size_t at = static_cast<size_t>(r * kPitch + i);
                                SStagedSpan one = span;
                                one.rows = 1;
                                one.texels = texels.data() + at;
                                ASSERT_TRUE(BlendStagedSpan(
                                    b, format, reinterpret_cast<uint8_t*>(&want[at]), one, 1));
                            }
                        }
                        ASSERT_EQ(got, want);
                    }
                }
            }
        }
    }
}

} // namespace blend_span
