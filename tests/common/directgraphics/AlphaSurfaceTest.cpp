/*
 * Checks the memory layout of an 8-bit plane through its public fields and raw bytes. Create
 * chooses pitch and row order, GetBits gives the top row, and writes through them are compared
 * with the memory from bits on. Fill and Clear are told apart by what they do to the padding. The
 * last test follows one surface through refused calls, a failed creation and a release, so its
 * steps depend on their order.
 */
#include "common/directgraphics/AlphaSurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "tests/lib/app/LogTestSupport.h"

namespace {

// For a bottom-up plane the pitch is negative and row 0 is the last row in memory, so row0Offset
// is (height - 1) * |pitch|.
struct SLayoutCase {
    DWORD width, height, alignment;
    bool bottomUp;
    INT32 pitch;
    size_t row0Offset; // GetBits() - bits
};

} // namespace

TEST(AlphaSurface, PitchAlignmentAndRowOrder) {
    // Width 10 at alignment 4 pads to 12, and bottom-up puts row 0 at 2 * 12 = 24. Alignments 0
    // and 1 add no padding.
    const SLayoutCase cases[] = {
        {10, 3, 4, false, 12, 0},  {10, 3, 0, false, 10, 0}, {10, 3, 1, false, 10, 0},
        {10, 3, 4, true, -12, 24}, {8, 2, 8, false, 8, 0},   {9, 2, 16, true, -16, 16},
        {1, 1, 0, true, -1, 0},
    };
    for (const SLayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " align " << c.alignment
                                        << (c.bottomUp ? " bottom-up" : ""));
        CAlphaSurface s;
        ASSERT_TRUE(s.Create(c.width, c.height, c.alignment, c.bottomUp));
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.pitch, c.pitch);
        EXPECT_EQ(s.GetBits(), s.bits + c.row0Offset);
        // The last row (row 0 + (h - 1) * pitch) stays inside the memory under AddressSanitizer.
        BYTE* last = s.GetBits() + static_cast<ptrdiff_t>(s.height - 1) * s.pitch;
        // Rows 0 and h - 1 are the two ends of the memory in either row order, so these writes
        // touch both limits.
        std::memset(last, 0x5A, s.width);
        std::memset(s.GetBits(), 0xA5, s.width);
    }
}

TEST(AlphaSurface, BottomUpRowsRunBackwardsInMemory) {
    CAlphaSurface s;
    ASSERT_TRUE(s.Create(3, 3, 4, true));
    ASSERT_TRUE(s.Clear());
    for (DWORD r = 0; r < 3; ++r) {
        // The cast keeps the product signed. With an unsigned row number, a pitch of -4 would wrap
        // to a huge offset.
        s.GetBits()[static_cast<ptrdiff_t>(r) * s.pitch] = static_cast<BYTE>(r + 1);
    }
    EXPECT_EQ(s.bits[0], 3); // row 2 first in memory
    EXPECT_EQ(s.bits[4], 2);
    EXPECT_EQ(s.bits[8], 1);
}

TEST(AlphaSurface, FillLeavesPaddingAndClearTakesEverything) {
    CAlphaSurface s;
    ASSERT_TRUE(s.Create(10, 3, 4, false));
    // Three rows of 12 bytes, marked so that padding left alone can be recognised.
    std::memset(s.bits, 0x11, 36);
    ASSERT_TRUE(s.Fill(0xFF));
    for (int i = 0; i < 36; ++i) {
        // Bytes 10 and 11 of each row are padding and keep the mark.
        EXPECT_EQ(s.bits[i], (i % 12) < 10 ? 0xFF : 0x11) << "byte " << i;
    }
    ASSERT_TRUE(s.Clear());
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(s.bits[i], 0) << "byte " << i;
    }

    // The same on a bottom-up plane: the memory from bits on, whatever the row order.
    ASSERT_TRUE(s.Create(10, 3, 4, true));
    std::memset(s.bits, 0x11, 36);
    ASSERT_TRUE(s.Fill(0x80));
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(s.bits[i], (i % 12) < 10 ? 0x80 : 0x11) << "byte " << i;
    }
}

TEST(AlphaSurface, RefusalsKeepTheOldPlaneAndAreLogged) {
    testsupport::CCapturedLog log;
    CAlphaSurface s;
    EXPECT_FALSE(s.Fill(1)); // empty
    EXPECT_FALSE(s.Clear());
    EXPECT_EQ(s.GetBits(), nullptr);

    ASSERT_TRUE(s.Create(10, 3, 4, false));
    BYTE* const old = s.bits;
    // Alignments 6 and 3 are not powers of two; the other two cases have a zero side.
    for (const auto& [w, h, a] :
         {std::tuple<DWORD, DWORD, DWORD>{10, 3, 6}, {0, 5, 4}, {5, 0, 4}, {10, 3, 3}}) {
        log.Clear();
        EXPECT_FALSE(s.Create(w, h, a, false));
        EXPECT_TRUE(log.Contains(u"error"));
        // Arguments are checked before the old memory is given up, so the caller can go on using
        // it.
        EXPECT_EQ(s.bits, old);
        EXPECT_EQ(s.pitch, 12);
        EXPECT_EQ(s.width, 10u);
    }

    // A row too long for the signed pitch fails like a failed allocation: logged, plane empty.
    log.Clear();
    // 2^31 is one more than INT32 can hold. Unlike the refusals above, this happens after the old
    // plane has gone.
    EXPECT_FALSE(s.Create(0x80000000u, 1, 1, false));
    EXPECT_TRUE(log.Contains(u"error"));
    EXPECT_EQ(s.bits, nullptr);
    EXPECT_EQ(s.pitch, 0);

    ASSERT_TRUE(s.Create(4, 4, 0, false));
    s.Release();
    EXPECT_EQ(s.bits, nullptr);
    EXPECT_EQ(s.width, 0u);
    EXPECT_EQ(s.height, 0u);
    EXPECT_EQ(s.pitch, 0);
    // A released surface refuses work just like one that was never created.
    EXPECT_FALSE(s.Fill(0));
}
