#include "lib/app/ByteOrder.h"

#include <gtest/gtest.h>

namespace {

// The fields every format shares: lowest byte first, whatever the host, and high bits kept
// (no sign extension from the byte promotions).
TEST(ByteOrder, FieldsAreLowByteFirstAndRoundTrip) {
    const BYTE bytes[8] = {0x01, 0x82, 0x03, 0xF4, 0x05, 0x06, 0x07, 0xF8};
    EXPECT_EQ(le::Load16(bytes), 0x8201);
    EXPECT_EQ(le::Load32(bytes), 0xF4038201u);
    EXPECT_EQ(le::Load64(bytes), 0xF8070605F4038201ull);

    BYTE out[8] = {};
    le::Store64(out, le::Load64(bytes));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i], bytes[i]) << i;
    }
    BYTE small[6] = {};
    le::Store16(small, 0xFEDC);
    le::Store32(small + 2, 0x89ABCDEFu);
    const BYTE expected[6] = {0xDC, 0xFE, 0xEF, 0xCD, 0xAB, 0x89};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(small[i], expected[i]) << i;
    }
}

} // namespace
