/*
 * Checks the small helpers behind data files against values worked out by hand: tag packing,
 * conversion from code page 932, key interpolation and two easing curves. The tests share no state
 * and can run in any order.
 */
#include "lib/app/DataFileUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(DataFileUtilTest, FourCCReadsTagsInFileOrder) {
    const BYTE bytes[4] = {0x44, 0x41, 0x54, 0x41}; // "DATA"
    // The first byte lands in the lowest eight bits, so these four read as 0x41544144.
    const DWORD little =
        DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
    EXPECT_EQ(MakeFourCC('D', 'A', 'T', 'A'), little);
}

TEST(DataFileUtilTest, Wide932ConvertsIntoAFixedBuffer) {
    WCHAR buffer[kWide932Chars];
    // This text stays in the buffer, so the empty string converted next must write its own
    // terminator at index 0.
    EXPECT_EQ(MultiByteToWide932(buffer, "stale text"), buffer);
    EXPECT_EQ(std::u16string(MultiByteToWide932(buffer, "")), u"");
    // "日本" in code page 932.
    EXPECT_EQ(std::u16string(MultiByteToWide932(buffer, "\x93\xfa\x96\x7b.txt")), u"日本.txt");

    // Longer than the buffer: what fits, still terminated.
    const std::string longText(2000, 'x');
    MultiByteToWide932(buffer, longText.c_str());
    EXPECT_EQ(buffer[kWide932Chars - 1], 0);
    EXPECT_EQ(buffer[0], u'x');
}

TEST(DataFileUtilTest, TcbHitsItsKeysAndFollowsTheTangents) {
    const float tension1[3] = {1.0f, 0.0f, 0.0f};
    const float wild[3] = {-0.5f, 0.7f, 0.3f};
    float out = -1;
    // The ends are the keys whatever the tangents.
    for (const float* tcb : {static_cast<const float*>(nullptr), tension1, wild}) {
        // The four values after the spans are keys: t = 0 gives the second and t = 1 the third.
        // The outer ones, 5 and -2, only shape the tangents.
        EXPECT_FLOAT_EQ(InterpolateTCB(&out, 1, 2, 3, 5, 1, 4, -2, tcb, tcb, 0.0f), 1.0f);
        EXPECT_FLOAT_EQ(out, 1.0f);
        EXPECT_FLOAT_EQ(InterpolateTCB(&out, 1, 2, 3, 5, 1, 4, -2, tcb, tcb, 1.0f), 4.0f);
    }
    // Both tangents are 0.5 here and their weights at the middle are 0.125 and -0.125, so they
    // cancel and leave 0.5.
    EXPECT_FLOAT_EQ(InterpolateTCB(&out, 1, 1, 1, 0, 0, 1, 1, nullptr, nullptr, 0.5f), 0.5f);
    // Tension 1 at both keys: a smooth step, 3t^2 - 2t^3 of the way.
    EXPECT_FLOAT_EQ(InterpolateTCB(&out, 1, 1, 1, -7, 0, 1, 9, tension1, tension1, 0.25f),
                    0.15625f);
    // Catmull-Rom with equal spans: tangents (p2 - p0) / 2 and (p3 - p1) / 2.
    const float t = 0.25f;
    const float p0 = 0, p1 = 2, p2 = 3, p3 = 7;
    // Hermite weights: at t = 0.25 they are h1 = 0.84375, h2 = 0.15625, h3 = 0.140625 and h4 =
    // -0.046875, which makes the expected value 2.25.
    const float h2 = 3 * t * t - 2 * t * t * t, h1 = 1 - h2, h3 = t * t * t - 2 * t * t + t,
                h4 = t * t * t - t * t;
    const float expected = h1 * p1 + h2 * p2 + h3 * (p2 - p0) / 2 + h4 * (p3 - p1) / 2;
    EXPECT_NEAR(InterpolateTCB(nullptr, 2, 2, 2, p0, p1, p2, p3, nullptr, nullptr, t), expected,
                1e-6);
}

TEST(DataFileUtilTest, EasingCurves) {
    // These points lie on (1 + cos 2πt) / 2, a full wave that is back at 1 when t reaches 1.
    const double cosines[][2] = {{0, 1}, {0.25, 0.5}, {0.5, 0}, {0.75, 0.5}, {1, 1}};
    for (const auto& c : cosines) {
        EXPECT_NEAR(EaseCosine(c[0]), c[1], 1e-12) << c[0];
    }
    // These lie on (1 - cos πt) / 2, a half wave: at 0.25 that is (1 - 0.7071068) / 2 = 0.1464466.
    const float sines[][2] = {
        {0, 0}, {0.25f, 0.1464466f}, {0.5f, 0.5f}, {0.75f, 0.8535534f}, {1, 1}};
    for (const auto& c : sines) {
        EXPECT_NEAR(EaseSine(c[0]), c[1], 1e-6) << c[0];
    }
}

} // namespace
