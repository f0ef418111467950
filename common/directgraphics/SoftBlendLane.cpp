/*
 * Blends rows of 32-bit pixels four at a time with SSE2. RowWeighted and RowOpaque turn their
 * run-time mode and top-byte choice into template arguments, so the inner loops in Weighted4 and
 * OpaqueRow do not branch on them per pixel. Those loops load a block, blend it in 16-bit lanes
 * where the arithmetic needs the room, and store it. The count of finished pixels travels back to
 * the caller unchanged, and up to three pixels at the end of a row are left over. No state is kept
 * between calls.
 */
#include "common/directgraphics/SoftBlendLane.h"

#include <emmintrin.h>

namespace GsBlendFunc::lane {
namespace {

// Four pixels at a time, each byte a 16-bit lane. The lerp D + (((R - D) x w) >> 8) is
// evaluated as (D x (256 - w) + R x w) >> 8, which is the same floor and stays within 16 bits.
template <EOp Op> inline __m128i Weighted(__m128i s, __m128i d, __m128i w) {
    if constexpr (Op == EOp::SignedAddMmx) {
        // (2S - 254) x w >> 8 is (S - 127) x w >> 7; with w below 256 the product fits a lane.
        const __m128i x = _mm_mullo_epi16(_mm_sub_epi16(s, _mm_set1_epi16(127)), w);
        // The arithmetic shift keeps the sign and rounds down: S = 100 with w = 128 gives -27 x
        // 128 = -3456, shifted to -27. The sum with D may lie outside 0 to 255 here; the unsigned
        // pack in Weighted4 clamps it.
        return _mm_add_epi16(d, _mm_srai_epi16(x, 7));
    } else {
        __m128i r = s;
        if constexpr (Op == EOp::Add) {
            r = _mm_min_epi16(_mm_add_epi16(s, d), _mm_set1_epi16(255));
        } else if constexpr (Op == EOp::SignedAdd) {
            // The sum runs from -254 to 511, which a signed lane holds, and is clamped before the
            // lerp because clamping afterwards gives other bytes. D = 200 and S = 255 make 456; at
            // w = 128 the clamped target 255 yields 227, while the raw one would end at 255.
            r = _mm_add_epi16(_mm_add_epi16(d, s), _mm_sub_epi16(s, _mm_set1_epi16(254)));
            r = _mm_min_epi16(_mm_max_epi16(r, _mm_setzero_si128()), _mm_set1_epi16(255));
        }
        const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), w);
        // The sum reaches at most 255 x 256 = 65280, so the shift must be logical; an arithmetic
        // one would take values above 32767 as negative. D = 200, R = 100, w = 64 gives 38400 +
        // 6400 = 44800, which shifts to 175.
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_mullo_epi16(r, w)), 8);
    }
}

template <EOp Op> inline __m128i Opaque(__m128i s, __m128i d) {
    if constexpr (Op == EOp::Normal) {
        return s;
    } else if constexpr (Op == EOp::Add) {
        return _mm_adds_epu8(s, d);
    } else {
        // D + 2S - 254, clamped: the same in both SignedAdd forms.
        const __m128i zero = _mm_setzero_si128();
        const auto half = [&](__m128i s16, __m128i d16) {
            return _mm_sub_epi16(_mm_add_epi16(d16, _mm_add_epi16(s16, s16)), _mm_set1_epi16(254));
        };
        // Packing with unsigned saturation does the clamping: over D = 100, S = 50 gives -54 and
        // becomes 0, while S = 255 gives 356 and becomes 255.
        return _mm_packus_epi16(half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                                half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
    }
}

inline __m128i Load(const BYTE* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Byte 3 of the output pixels: written, or kept (read back from the output, or taken from the
// destination pixels already loaded when the output is the destination).
enum class ETop { Write, KeepOut, KeepDst };

template <ETop Top> inline void Store(BYTE* out, __m128i r, __m128i d) {
    if constexpr (Top != ETop::Write) {
        const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        // KeepOut has to read the output before the store below overwrites it; KeepDst reuses the
        // pixels its caller has loaded and saves that read.
        const __m128i kept = Top == ETop::KeepDst ? d : Load(out);
        r = _mm_or_si128(_mm_andnot_si128(top, r), _mm_and_si128(kept, top));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
}

template <EOp Op, ETop Top, bool Alpha, bool FullOpacity>
int Weighted4(BYTE* out, const BYTE* dst, const BYTE* src, const BYTE* srcAlpha, DWORD opacity,
              int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i op = _mm_set1_epi16(static_cast<short>(opacity));
    int i = 0;
    // Only whole blocks are touched: n = 10 does 8 pixels and returns 8, and n below 4 returns 0
    // without reading anything.
    for (; i + 4 <= n; i += 4) {
        __m128i wlo = op;
        __m128i whi = op;
        if constexpr (Alpha) {
            int a4;
            // Reads exactly the four alpha bytes of this block, at whatever alignment they have.
            std::memcpy(&a4, srcAlpha + i, 4);
            __m128i a = _mm_cvtsi32_si128(a4);
            a = _mm_unpacklo_epi8(a, a);
            a = _mm_unpacklo_epi16(a, a); // each alpha byte four times
            // The low half holds the weights of pixels 0 and 1, the high half those of pixels 2
            // and 3, matching the unpacking of s and d below.
            wlo = _mm_unpacklo_epi8(a, zero);
            whi = _mm_unpackhi_epi8(a, zero);
            if constexpr (!FullOpacity) {
                // Alpha 255 at opacity 128 gives 32640 >> 8 = 127. Products can pass 32767, hence
                // the logical shift.
                wlo = _mm_srli_epi16(_mm_mullo_epi16(wlo, op), 8);
                whi = _mm_srli_epi16(_mm_mullo_epi16(whi, op), 8);
            }
        }
        // Both inputs are in registers before the store, so out may be the same row as src or dst.
        const __m128i s = Load(src + 4 * i);
        const __m128i d = Load(dst + 4 * i);
        const __m128i lo =
            Weighted<Op>(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), wlo);
        const __m128i hi =
            Weighted<Op>(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), whi);
        Store<Top>(out + 4 * i, _mm_packus_epi16(lo, hi), d);
    }
    return i;
}

template <EOp Op, ETop Top>
int WeightedRow(BYTE* out, const BYTE* dst, const BYTE* src, const BYTE* srcAlpha, DWORD opacity,
                int n) {
    if (srcAlpha == nullptr) {
        return Weighted4<Op, Top, false, false>(out, dst, src, nullptr, opacity, n);
    }
    // At full opacity the alpha byte is the weight as it stands, so the scaling is compiled out.
    if (opacity == kFullOpacity) {
        return Weighted4<Op, Top, true, true>(out, dst, src, srcAlpha, opacity, n);
    }
    return Weighted4<Op, Top, true, false>(out, dst, src, srcAlpha, opacity, n);
}

template <EOp Op, ETop Top> int OpaqueRow(BYTE* out, const BYTE* dst, const BYTE* src, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i d = Load(dst + 4 * i);
        Store<Top>(out + 4 * i, Opaque<Op>(Load(src + 4 * i), d), d);
    }
    return i;
}

template <ETop Top>
int RowWeightedTop(EOp op, BYTE* out, const BYTE* dst, const BYTE* src, const BYTE* srcAlpha,
                   DWORD opacity, int n) {
    switch (op) {
        case EOp::Normal:
            return WeightedRow<EOp::Normal, Top>(out, dst, src, srcAlpha, opacity, n);
        case EOp::Add:
            return WeightedRow<EOp::Add, Top>(out, dst, src, srcAlpha, opacity, n);
        case EOp::SignedAdd:
            return WeightedRow<EOp::SignedAdd, Top>(out, dst, src, srcAlpha, opacity, n);
        case EOp::SignedAddMmx:
            return WeightedRow<EOp::SignedAddMmx, Top>(out, dst, src, srcAlpha, opacity, n);
    }
    return 0;
}

template <ETop Top> int RowOpaqueTop(EOp op, BYTE* out, const BYTE* dst, const BYTE* src, int n) {
    switch (op) {
        case EOp::Normal:
            return OpaqueRow<EOp::Normal, Top>(out, dst, src, n);
        case EOp::Add:
            return OpaqueRow<EOp::Add, Top>(out, dst, src, n);
        case EOp::SignedAdd:
        case EOp::SignedAddMmx:
            return OpaqueRow<EOp::SignedAdd, Top>(out, dst, src, n);
    }
    return 0;
}

// The addresses are compared once per row; when they are equal, the destination block loaded for
// the blend already holds the output's old top bytes.
ETop TopOf(bool keepTop, const BYTE* out, const BYTE* dst) {
    if (!keepTop) {
        return ETop::Write;
    }
    return out == dst ? ETop::KeepDst : ETop::KeepOut;
}

} // namespace

int RowWeighted(EOp op, bool keepTop, BYTE* out, const BYTE* dst, const BYTE* src,
                const BYTE* srcAlpha, DWORD opacity, int n) {
    switch (TopOf(keepTop, out, dst)) {
        case ETop::Write:
            return RowWeightedTop<ETop::Write>(op, out, dst, src, srcAlpha, opacity, n);
        case ETop::KeepOut:
            return RowWeightedTop<ETop::KeepOut>(op, out, dst, src, srcAlpha, opacity, n);
        case ETop::KeepDst:
            return RowWeightedTop<ETop::KeepDst>(op, out, dst, src, srcAlpha, opacity, n);
    }
    // Reached only by a value outside the enum; 0 means no pixel was done.
    return 0;
}

int RowOpaque(EOp op, bool keepTop, BYTE* out, const BYTE* dst, const BYTE* src, int n) {
    switch (TopOf(keepTop, out, dst)) {
        case ETop::Write:
            return RowOpaqueTop<ETop::Write>(op, out, dst, src, n);
        case ETop::KeepOut:
            return RowOpaqueTop<ETop::KeepOut>(op, out, dst, src, n);
        case ETop::KeepDst:
            return RowOpaqueTop<ETop::KeepDst>(op, out, dst, src, n);
    }
    return 0;
}

} // namespace GsBlendFunc::lane
