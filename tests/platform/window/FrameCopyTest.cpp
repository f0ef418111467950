#include "platform/window/FrameCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace frame_copy_test {

// Rows of every length around the eight-pixel step, at every 4-byte misalignment of source and
// destination, with texels whose alpha and colour bytes all vary; guard words around the
// destination catch a write past either end.
TEST(FrameCopy, OpaqueRowCopyMatchesThePixelByPixelForm) {
    const long counts[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 799, 800};
    constexpr long kPad = 12;
    constexpr std::uint32_t kGuard = 0xA5C3E1F7u;
    std::uint32_t seed = 0x9E3779B9u;
    for (long count : counts) {
        for (long srcOff = 0; srcOff < 4; ++srcOff) {
            for (long dstOff = 0; dstOff < 4; ++dstOff) {
                std::vector<std::uint32_t> src(count + kPad);
                for (std::uint32_t& v : src) {
                    seed = seed * 1664525u + 1013904223u;
                    v = seed;
                }
                std::vector<std::uint32_t> fast(count + 2 * kPad, kGuard);
                std::vector<std::uint32_t> each(count + 2 * kPad, kGuard);
                mirabu::wnd::CopyFrameRowOpaque(fast.data() + kPad / 2 + dstOff,
                                                src.data() + srcOff, count);
                mirabu::wnd::CopyFrameRowOpaqueEach(each.data() + kPad / 2 + dstOff,
                                                    src.data() + srcOff, count);
                ASSERT_EQ(fast, each) << "count " << count << ", offsets " << srcOff << "/"
                                      << dstOff;
                for (long x = 0; x < count; ++x) {
                    ASSERT_EQ(each[kPad / 2 + dstOff + x], src[srcOff + x] & 0x00FFFFFFu)
                        << "count " << count << ", pixel " << x;
                }
            }
        }
    }
}

} // namespace frame_copy_test
