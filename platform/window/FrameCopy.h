// The copy of a presented row into the window's frame store: the alpha byte is cleared, so the
// stored frame is plain XRGB whatever the device left there.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirabu::wnd {

// Reference form: one pixel at a time.
inline void CopyFrameRowOpaqueEach(std::uint32_t* dst, const std::uint32_t* src, long count) {
    for (long x = 0; x < count; ++x) {
        dst[x] = src[x] & 0x00FFFFFFu;
    }
}

// Eight pixels a step where SSE2 is there (every x86-64), the rest one at a time; the same
// values as CopyFrameRowOpaqueEach. The rows must not overlap.
inline void CopyFrameRowOpaque(std::uint32_t* dst, const std::uint32_t* src, long count) {
    long x = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 8 <= count; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_and_si128(a, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), _mm_and_si128(b, mask));
    }
#endif
    CopyFrameRowOpaqueEach(dst + x, src + x, count - x);
}

} // namespace mirabu::wnd
