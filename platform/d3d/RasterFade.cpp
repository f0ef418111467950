// Spans of triangles coloured by the diffuse colour alone whose colour channels are one constant
// and whose alpha alone changes (speed lines fading out towards their tips), blended normally into
// a 32-bit target. Such triangles are long and thin: most of their spans are a few pixels, where
// ShadeColourSpan's set-up of four channels and the blend's dispatch cost more than the pixels.
// Here the alpha walks serially as WalkColours walks it, and the pixels are blended as the blend
// kernel BlendSpan takes for the span's length would blend them: with AVX2, in windows of eight
// pixels without a branch on the span's length or its colours (a triangle's rows gathered by
// their number of windows first, so that each kernel runs over rows of one kind, four rows'
// alphas walked side by side in the lanes of one register); else under eight pixels by the
// SSE2 kernel's arithmetic (groups of four, all transparent left alone, all opaque stored; the
// rest one by one), and longer spans by ShadeColourSpan.
#include "platform/d3d/RasterInternal.h"

#include <algorithm>
#include <array>

namespace mirabu::d3d::raster {

bool SetupFade(const SPipeline& p, const STriangle& t, SFadeTriangle* f) {
    const CPixelBuffer& rt = *p.target->color;
    const D3DFORMAT format = rt.Format();
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
        return false;
    }
    f->orMask = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    f->width = static_cast<int>(rt.Width());
    f->windows = HaveAvx2();
    if (p.blend.kind != SBlendState::kNormal || (p.blend.writeMask | f->orMask) != 0xFFFFFFFFu ||
        t.diffuseAt < 0) {
        return false;
    }
    // Colour channels that change neither across nor down: a0 + 0 ox + 0 oy is a0 (or +0 for
    // -0, which clamps alike) at every pixel.
    uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k) {
        const int i = t.diffuseAt + k;
        if (t.dx[i] != 0.0 || t.dy[i] != 0.0 || !std::isfinite(t.a0[i])) {
            return false;
        }
        rgb |= Clamp8Fast(t.a0[i]) << (8 * k);
    }
    const int a = t.diffuseAt + 3;
    f->rgb = rgb;
    f->a0 = t.a0[a];
    f->dx = t.dx[a];
    f->dy = t.dy[a];
    return true;
}

namespace {

// The normal blend of two pixels widened to 16-bit lanes: Mul255(s, sa) + Mul255(d, 255 - sa).
inline __m128i BlendNormal2(__m128i s, __m128i d) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)),
                                          _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_add_epi16(Mul255x8(s, a), Mul255x8(d, _mm_xor_si128(_mm_set1_epi16(255), a)));
}

inline __m128i BlendNormal4(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(BlendNormal2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                            BlendNormal2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
}

// A span of n pixels (1 <= n <= kLongestWindowSpan) at d, its alpha starting at v, by windows of
// eight pixels; the last window may reach past the span (never past the row), its pixels there
// written back as they were read (a row is drawn by one thread at a time). Per window: the eight
// alphas walked serially and clamped as Clamp8Fast clamps them (max, min, truncation give
// trunc(r) for r in [0, 256), 0 below and 255 above, as floor(r) clamped), all eight blended,
// and the pixels kept as they were wherever the kernel BlendSpan takes leaves them: past the
// span, and in a group all transparent that lies wholly inside it (groups of four under eight
// pixels, the SSE2 kernel's; else of eight, the AVX2 kernel's, whose last partial group is always
// blended). Elsewhere the blend is the kernels' own arithmetic, so an all-opaque group stored
// unblended is the same: Mul255(s, 255) + Mul255(d, 0) == s.
// The triangle's constants, held in registers across its rows (the target's stores could alias
// the triangle's fields in memory).
struct SFadeLanes {
    __m256i orv;
    double dx;
    __m256i rgbWide; // the colour's channels in 16-bit lanes, two pixels a 128-bit half
};

// The normal blend of eight pixels dv with the source of alphas a (32-bit lanes) and the
// triangle's colour, the target's X bits set.
[[gnu::always_inline]] MIRABU_TARGET_AVX2 inline __m256i FadeBlend8(__m256i dv, const SFadeLanes& c,
                                                                    __m256i a) {
    const __m256i none = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    // Each pixel's alpha in its four 16-bit lanes as the pixels unpack (in each 128-bit half, the
    // first two pixels low, the next two high), and the source: the colour's lanes with the alpha
    // in the fourth.
    const __m256i aLo = _mm256_shuffle_epi8(
        a, _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 0, -1, 0, -1, 0,
                            -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1));
    const __m256i aHi = _mm256_shuffle_epi8(
        a, _mm256_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1, 8, -1, 8,
                            -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1));
    const __m256i sLo = _mm256_blend_epi16(c.rgbWide, aLo, 0x88);
    const __m256i sHi = _mm256_blend_epi16(c.rgbWide, aHi, 0x88);
    const __m256i bLo =
        _mm256_add_epi16(Mul255x16(sLo, aLo),
                         Mul255x16(_mm256_unpacklo_epi8(dv, none), _mm256_xor_si256(aLo, full)));
    const __m256i bHi =
        _mm256_add_epi16(Mul255x16(sHi, aHi),
                         Mul255x16(_mm256_unpackhi_epi8(dv, none), _mm256_xor_si256(aHi, full)));
    return _mm256_or_si256(_mm256_packus_epi16(bLo, bHi), c.orv);
}

// One window of FadeWindows at d: the eight alphas a (clamped), `left` pixels of the span from d
// on, groups of four where the span is under eight pixels.
[[gnu::always_inline]] MIRABU_TARGET_AVX2 inline void FadeWindow(uint32_t* d, const SFadeLanes& c,
                                                                 __m256i a, int left, bool quads) {
    const __m256i none = _mm256_setzero_si256();
    auto* at = reinterpret_cast<__m256i*>(d);
    const __m256i dv = _mm256_loadu_si256(at);
    const __m256i blended = FadeBlend8(dv, c, a);
    // All transparent by groups of four (the 128-bit halves), then of eight.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i clear = _mm256_cmpeq_epi32(a, none);
    clear = _mm256_and_si256(clear, _mm256_shuffle_epi32(clear, 0xB1));
    clear = _mm256_and_si256(clear, _mm256_shuffle_epi32(clear, 0x4E));
    if (!quads) {
        clear = _mm256_and_si256(clear, _mm256_permute2x128_si256(clear, clear, 0x01));
    }
    const int grouped = quads ? (left >= 4 ? 4 : 0) : (left >= 8 ? 8 : 0);
    const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lanes);
    const __m256i keep = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(grouped), lanes), clear),
        _mm256_andnot_si256(inside, _mm256_set1_epi32(-1)));
    _mm256_storeu_si256(at, _mm256_blendv_epi8(blended, dv, keep));
}

// Eight alphas walked serially from v and clamped (max, min, truncation give trunc(r) for r in
// [0, 256), 0 below and 255 above, as floor(r) clamped: Clamp8Fast's values); v steps past them.
MIRABU_TARGET_AVX2 inline __m256i WalkAlphas8(double& v, double dx) {
    const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd(),
                  top = _mm256_set1_pd(255.0);
    const double v1 = v + dx, v2 = v1 + dx, v3 = v2 + dx, v4 = v3 + dx, v5 = v4 + dx, v6 = v5 + dx,
                 v7 = v6 + dx;
    const __m256d lo = _mm256_setr_pd(v, v1, v2, v3), hi = _mm256_setr_pd(v4, v5, v6, v7);
    v = v7 + dx;
    return _mm256_set_m128i(
        _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_add_pd(hi, half), zero), top)),
        _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_add_pd(lo, half), zero), top)));
}

[[gnu::always_inline]] MIRABU_TARGET_AVX2 inline void FadeWindows(uint32_t* d, const SFadeLanes& c,
                                                                  double v, int n) {
    const bool quads = n < 8;
    for (int i = 0; i < n; i += 8) {
        FadeWindow(d + i, c, WalkAlphas8(v, c.dx), n - i, quads);
    }
}

// FadeWindows of a span of at most four pixels, as one window of four: its four alphas walked
// and clamped as there, the group of four kept where all are transparent and the span has four
// pixels, the pixels past the span kept; the window's other four lanes are past the span, so
// they are not touched at all. The blend's arithmetic is BlendNormal4's, the same per channel,
// on the alphas spread as FadeWindow spreads them; the pixels kept are set a bit each.
MIRABU_TARGET_AVX2 inline void FadeQuad(uint32_t* d, __m128i rgbWide, __m128i orv, double v,
                                        double dx, int n) {
    const double v1 = v + dx, v2 = v1 + dx, v3 = v2 + dx;
    const __m256d r = _mm256_add_pd(_mm256_setr_pd(v, v1, v2, v3), _mm256_set1_pd(0.5));
    const __m128i a = _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_max_pd(r, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
    auto* at = reinterpret_cast<__m128i*>(d);
    const __m128i dv = _mm_loadu_si128(at);
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    const __m128i aLo =
        _mm_shuffle_epi8(a, _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1));
    const __m128i aHi = _mm_shuffle_epi8(
        a, _mm_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1));
    const __m128i bLo =
        _mm_add_epi16(Mul255x8(_mm_blend_epi16(rgbWide, aLo, 0x88), aLo),
                      Mul255x8(_mm_unpacklo_epi8(dv, zero), _mm_xor_si128(aLo, full)));
    const __m128i bHi =
        _mm_add_epi16(Mul255x8(_mm_blend_epi16(rgbWide, aHi, 0x88), aHi),
                      Mul255x8(_mm_unpackhi_epi8(dv, zero), _mm_xor_si128(aHi, full)));
    const __m128i blended = _mm_or_si128(_mm_packus_epi16(bLo, bHi), orv);
    const int clear = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, zero)));
    const int kept = ((0xF << n) & 0xF) | (n == 4 && clear == 0xF ? 0xF : 0);
    const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
    _mm_storeu_si128(
        at, _mm_blendv_epi8(blended, dv,
                            _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(kept), bits), bits)));
}

// What the rows of one fading triangle share.
struct SFadeRows {
    const SPipeline& p;
    const STriangle& t;
    const SFadeTriangle& f;
    SSpanBuffers& buf;
    int64_t minX, maxX;
};

// What a fading triangle's rows share, in locals held in registers across its rows (the
// target's stores could alias the triangle's fields in memory).
struct SFadeRowConsts {
    SFadeLanes lanes;
    __m128i rgbWide4, or4; // rgbWide4: as SFadeLanes' rgbWide
    double a0, dx, dy, x0, y0;
    int64_t width, bottom;
    uint8_t* bits;
    size_t pitch;
};

// One fading row's span [xs, xe] (inclusive, not empty) drawn.
// Inlined into the rows' loops, where the constants stay in registers.
[[gnu::always_inline]] MIRABU_TARGET_AVX2 inline void
FadeRow(const SFadeRows& r, const SFadeRowConsts& c, int64_t y, int64_t xs, int64_t xe) {
    const int64_t n = xe - xs + 1;
    if (y + kPrefetchRows < c.bottom) {
        const uint8_t* ahead = c.bits + static_cast<size_t>(y + kPrefetchRows) * c.pitch;
        if (n <= 16) {
            // The lines PrefetchLines asks for: under 64 bytes from the first pixel to the last,
            // the first's and the last's.
            _mm_prefetch(reinterpret_cast<const char*>(ahead + xs * 4), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ahead + xe * 4), _MM_HINT_T0);
        } else {
            PrefetchLines(ahead, xs * 4, xe * 4);
        }
    }
    // The start value as ShadeColourSpan computes it.
    const double ox = static_cast<double>(static_cast<int>(xs)) - c.x0;
    const double oy = static_cast<double>(static_cast<int>(y)) - c.y0;
    const double v = c.a0 + c.dx * ox + c.dy * oy;
    uint32_t* const d = reinterpret_cast<uint32_t*>(c.bits + static_cast<size_t>(y) * c.pitch) + xs;
    if (n <= 4 && xs + 4 <= c.width) {
        FadeQuad(d, c.rgbWide4, c.or4, v, c.dx, static_cast<int>(n));
    } else if (n <= kLongestWindowSpan && xs + ((n + 7) & ~int64_t{7}) <= c.width) {
        FadeWindows(d, c.lanes, v, static_cast<int>(n));
    } else {
        ShadeFadeSpan(r.p, r.t, r.f, static_cast<int>(y), static_cast<int>(xs),
                      static_cast<int>(xe) + 1, r.buf);
    }
}

// A fading triangle's rows gathered by the kernel that draws them, a stretch of rows at a time:
// rows are apart, so they may be drawn in any order, and a kernel then runs over rows of one
// kind without a branch on each row's length.
constexpr int kFadeStretch = 128;
static_assert(kFadeStretch < 256, "a kind's count is kept in 8 bits");
// The kinds: spans of up to four pixels (one window of four), of one to four windows of eight
// (kinds 1 to 4), of five to eight (kLongWindows), any other (FadeRow), none (an empty row).
constexpr int kFadeQuad = 0, kFadeLong = 5, kFadeOther = 6, kFadeNone = 7, kFadeKinds = 8;
constexpr int kLongWindows = 8;
static_assert(kLongWindows * 8 == kLongestWindowSpan);

// The kind of a span of n pixels (0 to kLongestWindowSpan + 1, the last for every longer one)
// where the row has room for its kernel's reach past its first pixel.
constexpr std::array<uint8_t, kLongestWindowSpan + 2> kFadeKindOfLength = [] {
    std::array<uint8_t, kLongestWindowSpan + 2> k{};
    for (int n = 0; n <= kLongestWindowSpan + 1; ++n) {
        k[n] = n == 0                    ? kFadeNone
               : n <= 4                  ? kFadeQuad
               : n <= 32                 ? (n + 7) / 8
               : n <= kLongestWindowSpan ? kFadeLong
                                         : kFadeOther;
    }
    return k;
}();
constexpr int64_t kFadeReach[kFadeKinds] = {4, 8, 16, 24, 32, 8 * kLongWindows, 0, INT64_MIN / 2};

struct SFadeBatch {
    // Each kind's rows: y, the span's first pixel and length; room for a last group of four.
    alignas(16) int32_t y[kFadeKinds][kFadeStretch + 4];
    alignas(16) int32_t xs[kFadeKinds][kFadeStretch + 4];
    alignas(16) int32_t n[kFadeKinds][kFadeStretch + 4];
};

// The start values of four rows' spans (lanes: the rows), as FadeRow computes each.
MIRABU_TARGET_AVX2 inline __m256d FadeStarts4(const SFadeRowConsts& c, const int32_t* y,
                                              const int32_t* xs) {
    const __m256d ox =
        _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(xs))),
                      _mm256_set1_pd(c.x0));
    const __m256d oy =
        _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(y))),
                      _mm256_set1_pd(c.y0));
    return _mm256_add_pd(
        _mm256_add_pd(_mm256_set1_pd(c.a0), _mm256_mul_pd(_mm256_set1_pd(c.dx), ox)),
        _mm256_mul_pd(_mm256_set1_pd(c.dy), oy));
}

// Four alphas clamped as WalkAlphas8 clamps them.
MIRABU_TARGET_AVX2 inline __m128i ClampAlphas4(__m256d x) {
    return _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(x, _mm256_set1_pd(0.5)), _mm256_setzero_pd()),
                      _mm256_set1_pd(255.0)));
}

// The next four alphas of four rows' serial walks (lanes: the rows), clamped, as bytes: alpha k
// of row r at byte 4 r + k. v steps past them.
MIRABU_TARGET_AVX2 inline __m128i FadeAlphas4x4(__m256d& v, __m256d dx) {
    const __m256d v1 = _mm256_add_pd(v, dx), v2 = _mm256_add_pd(v1, dx), v3 = _mm256_add_pd(v2, dx);
    const __m128i i0 = ClampAlphas4(v), i1 = ClampAlphas4(v1), i2 = ClampAlphas4(v2),
                  i3 = ClampAlphas4(v3);
    v = _mm256_add_pd(v3, dx);
    // Bytes k 4 + r (alpha k of row r), then transposed.
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(i0, i1), _mm_packs_epi32(i2, i3));
    return _mm_shuffle_epi8(b, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

// Two rows' spans of up to four pixels (d0 and d1, n0 and n1 pixels) as one window of eight, a
// row's four pixels in each 128-bit half (FadeBlend8 blends each half on its own): each row as
// FadeQuad draws it with the alphas a (row 0's four in the low lanes): its group of four kept
// where all are transparent and the span has four pixels, its pixels past the span kept.
[[gnu::always_inline]] MIRABU_TARGET_AVX2 inline void
FadeQuadPair(uint32_t* d0, uint32_t* d1, const SFadeLanes& c, __m256i a, int n0, int n1) {
    auto* at0 = reinterpret_cast<__m128i*>(d0);
    auto* at1 = reinterpret_cast<__m128i*>(d1);
    const __m256i dv = _mm256_loadu2_m128i(at1, at0);
    const __m256i blended = FadeBlend8(dv, c, a);
    __m256i clear = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    clear = _mm256_and_si256(clear, _mm256_shuffle_epi32(clear, 0xB1));
    clear = _mm256_and_si256(clear, _mm256_shuffle_epi32(clear, 0x4E));
    const __m256i n = _mm256_setr_m128i(_mm_set1_epi32(n0), _mm_set1_epi32(n1));
    const __m256i inside = _mm256_cmpgt_epi32(n, _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
    const __m256i keep =
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi32(n, _mm256_set1_epi32(4)), clear),
                        _mm256_andnot_si256(inside, _mm256_set1_epi32(-1)));
    _mm256_storeu2_m128i(at1, at0, _mm256_blendv_epi8(blended, dv, keep));
}

// The rows of one kind: spans of up to four pixels as windows of four, or of kWindows windows of
// eight (up to kWindows where that is more than four: as many as the span needs); four rows'
// alphas walked side by side.
template <int kWindows>
MIRABU_TARGET_AVX2 inline void FadeKind(const SFadeRowConsts& c, const int32_t* ys,
                                        const int32_t* xss, const int32_t* ns, int count) {
    const __m256d dx = _mm256_set1_pd(c.dx);
    for (int k = 0; k < count; k += 4) {
        __m256d v = FadeStarts4(c, ys + k, xss + k);
        // kWindows 0: [0][row] four bytes; else [window][row] eight bytes.
        alignas(16) uint64_t alphas[kWindows == 0 ? 1 : kWindows][4];
        if constexpr (kWindows == 0) {
            _mm_store_si128(reinterpret_cast<__m128i*>(alphas[0]), FadeAlphas4x4(v, dx));
        } else {
            for (int w = 0; w < kWindows; ++w) {
                const __m128i g0 = FadeAlphas4x4(v, dx), g1 = FadeAlphas4x4(v, dx);
                _mm_store_si128(reinterpret_cast<__m128i*>(alphas[w]), _mm_unpacklo_epi32(g0, g1));
                _mm_store_si128(reinterpret_cast<__m128i*>(alphas[w] + 2),
                                _mm_unpackhi_epi32(g0, g1));
            }
        }
        const int rows = std::min(4, count - k);
        if constexpr (kWindows == 0) {
            // Rows 0 and 1, then 2 and 3; a row past the last drawn into a spare window.
            alignas(16) uint32_t spare[4] = {};
            auto at = [&](int i) {
                return i < rows ? reinterpret_cast<uint32_t*>(
                                      c.bits + static_cast<size_t>(ys[k + i]) * c.pitch) +
                                      xss[k + i]
                                : spare;
            };
            auto length = [&](int i) { return i < rows ? ns[k + i] : 0; };
            const auto* a = reinterpret_cast<const __m128i*>(alphas[0]);
            FadeQuadPair(at(0), at(1), c.lanes, _mm256_cvtepu8_epi32(_mm_loadl_epi64(a)), length(0),
                         length(1));
            if (rows > 2) {
                FadeQuadPair(at(2), at(3), c.lanes,
                             _mm256_cvtepu8_epi32(
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alphas[0] + 1))),
                             length(2), length(3));
            }
        } else {
            for (int i = 0; i < rows; ++i) {
                uint32_t* const d =
                    reinterpret_cast<uint32_t*>(c.bits + static_cast<size_t>(ys[k + i]) * c.pitch) +
                    xss[k + i];
                const int n = ns[k + i];
                const bool quads = n < 8;
                const int windows = kWindows <= 4 ? kWindows : (n + 7) >> 3;
                for (int w = 0; w < windows; ++w) {
                    FadeWindow(d + 8 * w, c.lanes,
                               _mm256_cvtepu8_epi32(_mm_loadl_epi64(
                                   reinterpret_cast<const __m128i*>(&alphas[w][i]))),
                               n - 8 * w, quads);
                }
            }
        }
    }
}

// A stretch's rows gathered in b (counts: 8 bits a kind), drawn kind by kind.
MIRABU_TARGET_AVX2 void DrawFadeBatch(const SFadeRows& r, const SFadeRowConsts& c, SFadeBatch& b,
                                      uint64_t counts) {
    for (int kind = 0; kind < kFadeNone; ++kind) {
        const int count = static_cast<int>((counts >> (8 * kind)) & 0xFF);
        if (count == 0) {
            continue;
        }
        int32_t* const y = b.y[kind];
        int32_t* const xs = b.xs[kind];
        int32_t* const n = b.n[kind];
        // The last group of four filled up with its last row (read, not drawn again).
        for (int i = count; i < ((count + 3) & ~3); ++i) {
            y[i] = y[count - 1];
            xs[i] = xs[count - 1];
            n[i] = n[count - 1];
        }
        switch (kind) {
            case kFadeQuad:
                FadeKind<0>(c, y, xs, n, count);
                break;
            case 1:
                FadeKind<1>(c, y, xs, n, count);
                break;
            case 2:
                FadeKind<2>(c, y, xs, n, count);
                break;
            case 3:
                FadeKind<3>(c, y, xs, n, count);
                break;
            case 4:
                FadeKind<4>(c, y, xs, n, count);
                break;
            case kFadeLong:
                FadeKind<kLongWindows>(c, y, xs, n, count);
                break;
            default:
                for (int i = 0; i < count; ++i) {
                    FadeRow(r, c, y[i], xs[i], int64_t{xs[i]} + n[i] - 1);
                }
                break;
        }
    }
}

// Rows [from, to] of the triangle, each bounded by the two edges given (stepped row by row).
// Where one edge bounds the rows on the left and the other on the right (neither level, as the
// two edges from one vertex of a triangle are unless one is), their quotients and remainders are
// stepped side by side in one register, each side's bound taken without asking which side it is:
// the same arithmetic as SEdgeStep's. Else (a level edge) the SEdgeSteps themselves.
MIRABU_TARGET_AVX2 void FadeRowRange(const SFadeRows& r, SEdgeStep (&edges)[2], int64_t from,
                                     int64_t to) {
    const SFadeTriangle& f = r.f;
    CPixelBuffer& rt = *r.p.target->color;
    const SFadeRowConsts c = {
        {_mm256_set1_epi32(static_cast<int>(f.orMask)), f.dx,
         _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(f.rgb)), _mm256_setzero_si256())},
        _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(f.rgb)), _mm_setzero_si128()),
        _mm_set1_epi32(static_cast<int>(f.orMask)),
        f.a0,
        f.dx,
        f.dy,
        r.t.x0,
        r.t.y0,
        f.width,
        r.p.target->clip.bottom,
        rt.Row(0),
        rt.Pitch()};
    const int64_t minX = r.minX, maxX = r.maxX;
    const int left = edges[0].K < 0 ? 0 : 1;
    SEdgeStep& el = edges[left];
    SEdgeStep& er = edges[1 - left];
    if (el.K < 0 && er.K > 0) {
        // Lane 0 the left edge, lane 1 the right; m: -1 where the remainder stays below |K| (no
        // carry), else 0, so the quotient steps by dq + 1 + m.
        __m128i q = _mm_set_epi64x(er.q, el.q), rm = _mm_set_epi64x(er.r, el.r);
        const __m128i dq1 = _mm_set_epi64x(er.dq + 1, el.dq + 1), dr = _mm_set_epi64x(er.dr, el.dr);
        const __m128i k = _mm_set_epi64x(er.absK, el.absK);
        SFadeBatch b; // only what is gathered is read
        for (int64_t y0 = from; y0 <= to; y0 += kFadeStretch) {
            const int64_t y1 = std::min(to, y0 + kFadeStretch - 1);
            uint64_t counts = 0; // 8 bits a kind
            for (int64_t y = y0; y <= y1; ++y) {
                const int64_t xs = std::max<int64_t>(minX, -_mm_cvtsi128_si64(q));
                const int64_t xe = std::min<int64_t>(maxX, _mm_extract_epi64(q, 1));
                rm = _mm_add_epi64(rm, dr);
                const __m128i m = _mm_cmpgt_epi64(k, rm);
                rm = _mm_sub_epi64(rm, _mm_andnot_si128(m, k));
                q = _mm_add_epi64(q, _mm_add_epi64(dq1, m));
                const int64_t n = xe - xs + 1;
                int kind = kFadeKindOfLength[std::clamp<int64_t>(n, 0, kLongestWindowSpan + 1)];
                kind = xs + kFadeReach[kind] <= c.width ? kind : kFadeOther;
                const int at = static_cast<int>((counts >> (8 * kind)) & 0xFF);
                counts += uint64_t{1} << (8 * kind);
                b.y[kind][at] = static_cast<int32_t>(y);
                b.xs[kind][at] = static_cast<int32_t>(xs);
                b.n[kind][at] = static_cast<int32_t>(n);
                // The row is drawn once the stretch is gathered: its first and last lines asked
                // for now (an empty row's within the columns: no branch).
                const uint8_t* row = c.bits + static_cast<size_t>(y) * c.pitch;
                _mm_prefetch(reinterpret_cast<const char*>(row + std::min(xs, maxX) * 4),
                             _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(row + std::max(xe, minX) * 4),
                             _MM_HINT_T0);
            }
            DrawFadeBatch(r, c, b, counts);
        }
        el.q = _mm_cvtsi128_si64(q);
        el.r = _mm_cvtsi128_si64(rm);
        er.q = _mm_extract_epi64(q, 1);
        er.r = _mm_extract_epi64(rm, 1);
        return;
    }
    SEdgeStep e[2] = {edges[0], edges[1]};
    for (int64_t y = from; y <= to; ++y) {
        int64_t xs = minX, xe = maxX; // inclusive
        BoundRowAndStep(e, &xs, &xe);
        if (xs <= xe) {
            FadeRow(r, c, y, xs, xe);
        }
    }
    edges[0] = e[0];
    edges[1] = e[1];
}

// The rows by two edges where the third cannot cut: with the vertices A, B, C from top to bottom,
// the edges AB and AC meet in a wedge at A whose only points on the line BC are those of the
// segment BC (a line meets the boundary of a convex wedge at most twice, here at B and at C), so
// the wedge's part above B lies wholly on A's side of BC, inside it. An edge's test is an integer
// (fixed-point positions), so a pixel centre strictly inside passes whatever its bias (0 or 1):
// in a row above B's height (y kSub < fy[B]) the test of BC passes wherever those of AB and AC
// do; likewise, by the wedge at C, the test of AB in a row below it. In the row at B's height:
// if AB is level it is the top edge, which passes its whole row; else only B lies on AB there,
// and if BC is level it is the bottom edge, which passes nothing of its row, else AB and BC both
// run down or both up going clockwise round the triangle, so they have the same bias and B
// passes AB where it passes BC. So the rows from B's height down take BC and AC.
MIRABU_TARGET_AVX2 void FadeRowsAvx2(const SPipeline& p, const STriangle& t, const SFadeTriangle& f,
                                     SEdgeStep (&steps)[3], int64_t minY, int64_t maxY,
                                     int64_t minX, int64_t maxX, SSpanBuffers& buf) {
    const SFadeRows rows{p, t, f, buf, minX, maxX};
    int v[3] = {0, 1, 2}; // the vertices from top to bottom
    auto order = [&t, &v](int i, int j) {
        if (t.fy[v[j]] < t.fy[v[i]]) {
            std::swap(v[i], v[j]);
        }
    };
    order(0, 1);
    order(1, 2);
    order(0, 1);
    // The edge opposite vertex i runs from vertex i + 1 to i + 2.
    const int ab = (v[2] + 1) % 3, ac = (v[1] + 1) % 3, bc = (v[0] + 1) % 3;
    const int64_t above = std::min(maxY, CeilDiv(t.fy[v[1]], kSub) - 1); // y kSub < fy[B]
    SEdgeStep edges[2] = {steps[ab], steps[ac]};
    int64_t y = minY;
    if (y <= above) {
        FadeRowRange(rows, edges, y, above);
        y = above + 1;
    }
    if (y <= maxY) {
        edges[0] = steps[bc];
        StartEdge(t.fx, t.fy, bc, y, &edges[0]);
        FadeRowRange(rows, edges, y, maxY);
    }
    _mm256_zeroupper();
}

} // namespace

void ShadeFadeSpan(const SPipeline& p, const STriangle& t, const SFadeTriangle& f, int y, int xs,
                   int xe, SSpanBuffers& buf) {
    const int n = xe - xs;
    if (n >= kLongestFadeSpan) {
        ShadeColourSpan(p, t, y, xs, xe, buf);
        return;
    }
    // The start value as ShadeColourSpan computes it, then WalkColours' serial steps.
    const double ox = xs - t.x0, oy = y - t.y0;
    double v = f.a0 + f.dx * ox + f.dy * oy;
    auto* d = reinterpret_cast<uint32_t*>(p.target->color->Row(static_cast<UINT>(y))) + xs;
    // Each colour made where the blend takes it: a vector loaded from values just stored one by
    // one waits for the stores.
    auto next = [&v, &f] {
        const uint32_t c = f.rgb | (Clamp8Fast(v) << 24);
        v += f.dx;
        return static_cast<int>(c);
    };
    const __m128i orv = _mm_set1_epi32(static_cast<int>(f.orMask));
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int c0 = next(), c1 = next(), c2 = next(), c3 = next();
        const __m128i sv = _mm_setr_epi32(c0, c1, c2, c3);
        const __m128i a = _mm_and_si128(sv, alphaMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) {
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(sv, orv));
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(BlendNormal4(sv, dv), orv));
    }
    for (; i < n; ++i) {
        const __m128i sv = _mm_cvtsi32_si128(next());
        const __m128i dv = _mm_cvtsi32_si128(static_cast<int>(d[i]));
        d[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(BlendNormal4(sv, dv))) | f.orMask;
    }
}

void DrawFadeRows(const SPipeline& p, const STriangle& t, const SFadeTriangle& f,
                  SEdgeStep (&steps)[3], int64_t minY, int64_t maxY, int64_t minX, int64_t maxX,
                  SSpanBuffers& buf) {
    if (f.windows) {
        FadeRowsAvx2(p, t, f, steps, minY, maxY, minX, maxX, buf);
        return;
    }
    for (int64_t y = minY; y <= maxY; ++y) {
        int64_t xs = minX, xe = maxX; // inclusive
        BoundRowAndStep(steps, &xs, &xe);
        if (xs <= xe) {
            if (y + kPrefetchRows < p.target->clip.bottom) {
                PrefetchLines(p.target->color->Row(static_cast<UINT>(y + kPrefetchRows)), xs * 4,
                              xe * 4);
            }
            ShadeFadeSpan(p, t, f, static_cast<int>(y), static_cast<int>(xs),
                          static_cast<int>(xe) + 1, buf);
        }
    }
}

} // namespace mirabu::d3d::raster
