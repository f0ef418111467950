/*
 * Checks RoundUpToPowerOfTwo against a table: 0 gives 1, exact powers stay as they are, and inputs
 * above 0x80000000 give 0xFFFFFFFF, since 2^32 does not fit a DWORD.
 */
#include <gtest/gtest.h>

#include "common/systemoption/configmode/ConfigMode.h"

namespace {

TEST(RoundUpToPowerOfTwo, Sides) {
    const std::pair<DWORD, DWORD> cases[] = {
        {0, 1},
        {1, 1},
        {2, 2},
        {3, 4},
        {300, 512},
        {1024, 1024},
        {1025, 2048},
        {0x80000000u, 0x80000000u},
        {0x80000001u, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& [n, side] : cases) {
        EXPECT_EQ(RoundUpToPowerOfTwo(n), side) << n;
    }
}

} // namespace
