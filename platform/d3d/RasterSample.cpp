// Texture sampling: the reference filters (point and bilinear, with mip levels), and the row
// samplers, coordinate estimates and gathers the span walkers read texels with.
#include "platform/d3d/RasterInternal.h"

namespace mirabu::d3d::raster {

namespace {

inline uint32_t Texel(const SSampler& s, const CPixelBuffer& lv, int x, int y) {
    bool border = false;
    const int ax = Address(x, static_cast<int>(lv.Width()), s.addrU, &border);
    const int ay = Address(y, static_cast<int>(lv.Height()), s.addrV, &border);
    if (border) {
        return s.border;
    }
    return lv.GetArgb(static_cast<UINT>(ax), static_cast<UINT>(ay));
}

} // namespace

uint32_t SampleLevel(const SSampler& s, int level, double u, double v, bool linear) {
    const CPixelBuffer& lv = *s.levels[level];
    const double x = u * lv.Width(), y = v * lv.Height();
    if (!linear) {
        return Texel(s, lv, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    }
    // Bilinear with 8-bit weights, rounded once.
    const double fx = x - 0.5, fy = y - 0.5;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    int wx = static_cast<int>(std::lround((fx - x0) * 256.0));
    int wy = static_cast<int>(std::lround((fy - y0) * 256.0));
    CarryWeight(&x0, &wx);
    CarryWeight(&y0, &wy);
    const uint32_t c00 = Texel(s, lv, x0, y0);
    if (wx == 0 && wy == 0) {
        return c00;
    }
    const uint32_t c10 = Texel(s, lv, x0 + 1, y0);
    const uint32_t c01 = Texel(s, lv, x0, y0 + 1);
    const uint32_t c11 = Texel(s, lv, x0 + 1, y0 + 1);
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        const uint32_t top = ((c00 >> sh) & 0xFF) * (256 - wx) + ((c10 >> sh) & 0xFF) * wx;
        const uint32_t bot = ((c01 >> sh) & 0xFF) * (256 - wx) + ((c11 >> sh) & 0xFF) * wx;
        out |= ((top * (256 - wy) + bot * wy + 32768) >> 16) << sh;
    }
    return out;
}

// lod: level-of-detail of the triangle for this texture (log2 of texels per pixel).
uint32_t Sample(const SSampler& s, double u, double v, float lod) {
    if (s.count == 0) {
        return 0xFFFFFFFFu;
    }
    const bool minify = lod > 0.0f;
    const bool linear = IsLinear(minify ? s.min : s.mag);
    if (s.mip == D3DTEXF_NONE || s.count == 1 || !minify) {
        return SampleLevel(s,
                           std::min(s.maxMip, s.count - 1) * (s.mip != D3DTEXF_NONE && s.count > 1),
                           u, v, linear);
    }
    if (s.mip == D3DTEXF_POINT) {
        const float l = std::clamp(lod, 0.0f, static_cast<float>(s.count - 1));
        const int base = std::min(s.maxMip, s.count - 1);
        const int level = std::clamp(static_cast<int>(std::floor(l + 0.5f)), base, s.count - 1);
        return SampleLevel(s, level, u, v, linear);
    }
    int l0, l1;
    uint32_t w;
    BlendedLevels(s, lod, &l0, &l1, &w);
    const uint32_t a = SampleLevel(s, l0, u, v, linear);
    if (l1 == l0) {
        return a;
    }
    const uint32_t b = SampleLevel(s, l1, u, v, linear);
    uint32_t out = a;
    MixLevels(&out, &b, w, 1);
    return out;
}

// The two levels a minified read with linear mip filtering blends (l1 == l0: one level) and the
// weight of l1 (0..256).
void BlendedLevels(const SSampler& s, float lod, int* l0, int* l1, uint32_t* weight) {
    const float l = std::clamp(lod, 0.0f, static_cast<float>(s.count - 1));
    const int base = std::min(s.maxMip, s.count - 1);
    *l0 = std::clamp(static_cast<int>(std::floor(l)), base, s.count - 1);
    *l1 = std::min(*l0 + 1, s.count - 1);
    *weight = static_cast<uint32_t>(std::lround((l - std::floor(l)) * 256.0f));
}

// a[k] = the mix of a[k] and b[k], b weighing `weight` of 256 per channel, rounded: (a (256 - w)
// + b w + 128) >> 8; four pixels at a time in 16-bit lanes (the sum stays below 2^16).
void MixLevels(uint32_t* a, const uint32_t* b, uint32_t weight, int n) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(weight));
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - weight));
    auto mix = [&](__m128i x, __m128i y) {
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, wa), _mm_mullo_epi16(y, wb)), half), 8);
    };
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const __m128i lo = mix(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + k), _mm_packus_epi16(lo, hi));
    }
    for (; k < n; ++k) {
        uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            out |=
                ((((a[k] >> sh) & 0xFF) * (256 - weight) + ((b[k] >> sh) & 0xFF) * weight + 128) >>
                 8)
                << sh;
        }
        a[k] = out;
    }
}

// The single level Sample reads at this level of detail and whether it filters it, or -1 when
// it blends two levels.
int SingleLevel(const SSampler& s, float lod, bool* linear) {
    const bool minify = lod > 0.0f;
    *linear = IsLinear(minify ? s.min : s.mag);
    if (s.mip == D3DTEXF_NONE || s.count == 1 || !minify) {
        return std::min(s.maxMip, s.count - 1) * (s.mip != D3DTEXF_NONE && s.count > 1);
    }
    const float l = std::clamp(lod, 0.0f, static_cast<float>(s.count - 1));
    const int base = std::min(s.maxMip, s.count - 1);
    if (s.mip == D3DTEXF_POINT) {
        return std::clamp(static_cast<int>(std::floor(l + 0.5f)), base, s.count - 1);
    }
    const int l0 = std::clamp(static_cast<int>(std::floor(l)), base, s.count - 1);
    const int l1 = std::min(l0 + 1, s.count - 1);
    return l1 == l0 ? l0 : -1;
}

// o[i] = (row[((base + i) >> 1) & wMask] & keep) | texelOr: each texel fills two pixels, four
// texels at a time where the row does not wrap.
void EnlargeTwice(const uint32_t* row, int wMask, int64_t base, uint32_t texelOr, uint32_t* o,
                  int count, uint32_t keep) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(texelOr));
    const __m128i kept = _mm_set1_epi32(static_cast<int>(keep));
    int i = 0;
    if ((base & 1) != 0 && count > 0) {
        o[i++] = (row[static_cast<int>((base >> 1) & wMask)] & keep) | texelOr;
    }
    while (i + 8 <= count) {
        const int c = static_cast<int>(((base + i) >> 1) & wMask);
        if (c + 4 > wMask + 1) {
            o[i] = o[i + 1] = (row[c] & keep) | texelOr;
            i += 2;
            continue;
        }
        const __m128i t = _mm_or_si128(
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c)), kept),
            opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi32(t, t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 4), _mm_unpackhi_epi32(t, t));
        i += 8;
    }
    for (; i < count; ++i) {
        o[i] = (row[static_cast<int>(((base + i) >> 1) & wMask)] & keep) | texelOr;
    }
}

// o[i] = (row[(base + i) & wMask] & keep) | texelOr: consecutive texels, wrapping at the row's
// end.
void CopyTexels(const uint32_t* row, int wMask, int64_t base, uint32_t texelOr, uint32_t* o,
                int count, uint32_t keep) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(texelOr));
    const __m128i kept = _mm_set1_epi32(static_cast<int>(keep));
    int i = 0;
    while (i < count) {
        const int c = static_cast<int>((base + i) & wMask);
        const int chunk = std::min(count - i, wMask + 1 - c);
        int j = 0;
        for (; j + 4 <= chunk; j += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c + j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + j),
                             _mm_or_si128(_mm_and_si128(t, kept), opaque));
        }
        for (; j < chunk; ++j) {
            o[i + j] = (row[c + j] & keep) | texelOr;
        }
        i += chunk;
    }
}

namespace {

// Point sampling scaled by nearly 1 (a column step q of 2^sh + r, |r| small, units of 2^-sh
// texels): pixel i reads column (P + i q) >> sh, so from a pixel at column c with remainder f
// the following pixels read c + 1, c + 2, ... while f + t r stays in [0, 2^sh). Such runs are
// copied four texels at a time; the run after one of m pixels starts at column c + m + 1 (r > 0)
// or c + m - 1 (r < 0), and its length follows from the new remainder without a division.
void SampleNearUnitRow(const uint32_t* row, int wMask, int sh, int64_t P, int64_t q, uint32_t keep,
                       uint32_t texelOr, uint32_t* o, int count) {
    const int64_t unit = int64_t{1} << sh;
    const int64_t r = q - unit;
    // The longest run (from a remainder of 0, or 2^sh - 1 when r < 0).
    const int64_t longest = (unit - 1) / (r > 0 ? r : -r) + 1;
    int64_t c = P >> sh, f = P & (unit - 1);
    int64_t m = r > 0 ? (unit - 1 - f) / r + 1 : f / -r + 1;
    for (int i = 0; i < count;) {
        const int end = static_cast<int>(std::min<int64_t>(count, i + m));
        CopyTexels(row, wMask, c, texelOr, o + i, end - i, keep);
        i = end;
        f += m * r;
        if (r > 0) {
            c += m + 1;
            f -= unit;
            for (m = longest; f + (m - 1) * r >= unit; --m) {
            }
        } else {
            c += m - 1;
            f += unit;
            for (m = longest; f + (m - 1) * r < 0; --m) {
            }
        }
    }
}

} // namespace

// Below this many steps from zero PointSampleRow steps u pixel by pixel.
constexpr double kNearZeroSteps = 8.0;

// Point sampling along one texel row while u walks: texel[k] = (row[floor(u * W) & wMask] &
// keep) | texelOr, W = 2^log2W, u after k steps of u = fl(u + du); returns u after n steps.
// Inside a run the texel column is an integer shift of the run's units.
double PointSampleRow(double u, double du, const uint32_t* row, int log2W, int wMask,
                      uint32_t texelOr, uint32_t* texel, int n, uint32_t keep) {
    const double W = PowerOfTwo(log2W);
    for (int k = 0; k < n;) {
        if (std::fabs(u) < kNearZeroSteps * std::fabs(du)) {
            // Near zero the binades hold a few pixels each (a copy's first columns): finding
            // their runs costs more than stepping them.
            texel[k++] = (row[FloorToInt(u * W) & wMask] & keep) | texelOr;
            u = u + du;
            continue;
        }
        const SStepRun run = FindRun(u, du, n - k);
        const int sh = 53 - run.e - log2W;
        if (run.count <= 1 || run.e + log2W > 30 || sh < 0 || sh > 62) {
            texel[k++] = (row[FloorToInt(u * W) & wMask] & keep) | texelOr;
            u = u + du;
            continue;
        }
        uint32_t* o = texel + k;
        if (!run.negative && run.q > 0 && (run.q & (run.q - 1)) == 0 &&
            run.q <= (int64_t{1} << sh)) {
            // 1:1 or enlarged by 2^m: with q = 2^(sh - m) the column is
            // (P + i q) >> sh == ((P >> (sh - m)) + i) >> m.
            const int m = sh - std::countr_zero(static_cast<uint64_t>(run.q));
            const int64_t base = run.S >> (sh - m);
            if (m == 0) {
                CopyTexels(row, wMask, base, texelOr, o, run.count, keep);
            } else if (m == 1) {
                EnlargeTwice(row, wMask, base, texelOr, o, run.count, keep);
            } else {
                for (int i = 0; i < run.count; ++i) {
                    o[i] = (row[static_cast<int>(((base + i) >> m) & wMask)] & keep) | texelOr;
                }
            }
        } else if (!run.negative && run.q > 0 && run.q <= (int64_t{1} << (sh - 1))) {
            // Enlarged: column c covers the pixels i with P + i q in [c << sh, (c + 1) << sh).
            // A column is k or k + 1 pixels wide (k = 2^sh / q rounded down), so each column's
            // end follows from the one before with one comparison; its pixels are filled by a
            // fixed number of stores of four (the next column overwrites the excess).
            const int64_t P = run.S, q = run.q;
            const int64_t unit = int64_t{1} << sh;
            const int64_t k = unit / q;
            const int stores = static_cast<int>((k + 4) / 4); // four at a time, k + 1 pixels
            const int64_t last = (P + (run.count - 1) * q) >> sh;
            int64_t c = P >> sh;
            int64_t gap = ((c + 1) << sh) - P; // > 0
            int64_t i1 = (gap + q - 1) / q;    // the least i with i q >= gap
            int64_t i0 = 0;
            for (; c < last; ++c) {
                const uint32_t t = (row[static_cast<int>(c) & wMask] & keep) | texelOr;
                if (i0 + 4 * stores <= run.count) {
                    const __m128i tv = _mm_set1_epi32(static_cast<int>(t));
                    for (int j = 0; j < stores; ++j) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i0 + 4 * j), tv);
                    }
                } else {
                    for (int64_t j = i0; j < i1; ++j) {
                        o[j] = t;
                    }
                }
                i0 = i1;
                gap += unit;
                i1 = i0 + k;
                i1 += i1 * q < gap ? 1 : 0;
            }
            const uint32_t t = (row[static_cast<int>(last) & wMask] & keep) | texelOr;
            for (int64_t j = i0; j < run.count; ++j) {
                o[j] = t;
            }
        } else if (!run.negative && run.q != (int64_t{1} << sh) &&
                   std::abs(run.q - (int64_t{1} << sh)) <= (int64_t{1} << sh) / 8) {
            SampleNearUnitRow(row, wMask, sh, run.S, run.q, keep, texelOr, o, run.count);
        } else if (!run.negative) {
            int64_t P = run.S;
            for (int i = 0; i < run.count; ++i, P += run.q) {
                o[i] = (row[static_cast<int>(P >> sh) & wMask] & keep) | texelOr;
            }
        } else {
            // floor(-P / 2^sh) == ~((P - 1) >> sh) for P > 0.
            int64_t P = run.S - 1;
            for (int i = 0; i < run.count; ++i, P += run.q) {
                o[i] = (row[static_cast<int>(~(P >> sh)) & wMask] & keep) | texelOr;
            }
        }
        k += run.count;
        u = u + static_cast<double>(run.count) * run.step;
    }
    return u;
}

namespace {

// The doubt bits of the pixels from i on into their words: the word's first group sets it whole.
inline void SetDoubtBits(int i, uint64_t bitsU, uint64_t bitsV, uint64_t* doubtU, uint64_t* doubtV) {
    if ((i & 63) == 0) {
        doubtU[i >> 6] = bitsU;
        doubtV[i >> 6] = bitsV;
    } else {
        doubtU[i >> 6] |= bitsU;
        doubtV[i >> 6] |= bitsV;
    }
}

} // namespace

// cols and rows of pixels 0..n-1 (rounded up to four), bit i of doubtU (doubtV) set where pixel
// i's column (row) is in doubt (negative coordinates included: they truncate upward, to
// fractions below the margin). The words of pixels 0..n-1 are set whole (n > 0).
void EstimateTexelCoords(const SPerspectiveEstimate& e, int n, int32_t* cols, int32_t* rows,
                         uint64_t* doubtU, uint64_t* doubtV) {
    const __m128 uS = _mm_set1_ps(e.u0), uD = _mm_set1_ps(e.du);
    const __m128 vS = _mm_set1_ps(e.v0), vD = _mm_set1_ps(e.dv);
    const __m128 qS = _mm_set1_ps(e.q0), qD = _mm_set1_ps(e.dq);
    const __m128 Wf = _mm_set1_ps(e.W), Hf = _mm_set1_ps(e.H);
    const __m128 loU = _mm_set1_ps(e.loU), hiU = _mm_set1_ps(e.hiU);
    const __m128 loV = _mm_set1_ps(e.loV), hiV = _mm_set1_ps(e.hiV);
    const __m128 one = _mm_set1_ps(1.0f), four = _mm_set1_ps(4.0f);
    __m128 k = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    for (int i = 0; i < n; i += 4, k = _mm_add_ps(k, four)) {
        const __m128 U = _mm_add_ps(uS, _mm_mul_ps(k, uD));
        const __m128 V = _mm_add_ps(vS, _mm_mul_ps(k, vD));
        const __m128 r = _mm_div_ps(one, _mm_add_ps(qS, _mm_mul_ps(k, qD)));
        const __m128 x = _mm_mul_ps(U, _mm_mul_ps(r, Wf)), y = _mm_mul_ps(V, _mm_mul_ps(r, Hf));
        const __m128i ix = _mm_cvttps_epi32(x), iy = _mm_cvttps_epi32(y);
        const __m128 fx = _mm_sub_ps(x, _mm_cvtepi32_ps(ix)),
                     fy = _mm_sub_ps(y, _mm_cvtepi32_ps(iy));
        const __m128 unsureU = _mm_or_ps(_mm_cmplt_ps(fx, loU), _mm_cmpgt_ps(fx, hiU));
        const __m128 unsureV = _mm_or_ps(_mm_cmplt_ps(fy, loV), _mm_cmpgt_ps(fy, hiV));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cols + i), ix);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + i), iy);
        const uint64_t bitsU = static_cast<uint64_t>(_mm_movemask_ps(unsureU)) << (i & 63);
        const uint64_t bitsV = static_cast<uint64_t>(_mm_movemask_ps(unsureV)) << (i & 63);
        SetDoubtBits(i, bitsU, bitsV, doubtU, doubtV);
    }
}

// The same eight at a time, for processors with AVX2 (the same float operations lane by lane).
MIRABU_TARGET_AVX2 void EstimateTexelCoordsAvx2(const SPerspectiveEstimate& e, int n, int32_t* cols,
                                                int32_t* rows, uint64_t* doubtU, uint64_t* doubtV) {
    const __m256 uS = _mm256_set1_ps(e.u0), uD = _mm256_set1_ps(e.du);
    const __m256 vS = _mm256_set1_ps(e.v0), vD = _mm256_set1_ps(e.dv);
    const __m256 qS = _mm256_set1_ps(e.q0), qD = _mm256_set1_ps(e.dq);
    const __m256 Wf = _mm256_set1_ps(e.W), Hf = _mm256_set1_ps(e.H);
    const __m256 loU = _mm256_set1_ps(e.loU), hiU = _mm256_set1_ps(e.hiU);
    const __m256 loV = _mm256_set1_ps(e.loV), hiV = _mm256_set1_ps(e.hiV);
    const __m256 one = _mm256_set1_ps(1.0f), eight = _mm256_set1_ps(8.0f);
    __m256 k = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    for (int i = 0; i < n; i += 8, k = _mm256_add_ps(k, eight)) {
        const __m256 U = _mm256_add_ps(uS, _mm256_mul_ps(k, uD));
        const __m256 V = _mm256_add_ps(vS, _mm256_mul_ps(k, vD));
        const __m256 r = _mm256_div_ps(one, _mm256_add_ps(qS, _mm256_mul_ps(k, qD)));
        const __m256 x = _mm256_mul_ps(U, _mm256_mul_ps(r, Wf)),
                     y = _mm256_mul_ps(V, _mm256_mul_ps(r, Hf));
        const __m256i ix = _mm256_cvttps_epi32(x), iy = _mm256_cvttps_epi32(y);
        const __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(ix)),
                     fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(iy));
        const __m256 unsureU =
            _mm256_or_ps(_mm256_cmp_ps(fx, loU, _CMP_LT_OQ), _mm256_cmp_ps(fx, hiU, _CMP_GT_OQ));
        const __m256 unsureV =
            _mm256_or_ps(_mm256_cmp_ps(fy, loV, _CMP_LT_OQ), _mm256_cmp_ps(fy, hiV, _CMP_GT_OQ));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cols + i), ix);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + i), iy);
        const uint64_t bitsU = static_cast<uint64_t>(_mm256_movemask_ps(unsureU)) << (i & 63);
        const uint64_t bitsV = static_cast<uint64_t>(_mm256_movemask_ps(unsureV)) << (i & 63);
        SetDoubtBits(i, bitsU, bitsV, doubtU, doubtV);
    }
    _mm256_zeroupper();
}

// texel[i] = the texel at (cols[i], rows[i]) wrapped by the masks, eight at a time by gathers.
MIRABU_TARGET_AVX2 void GatherTexelsAvx2(const uint8_t* bits, int pitchTexels, int wMask, int hMask,
                                         uint32_t texelOr, const int32_t* cols, const int32_t* rows,
                                         uint32_t* texel, int n) {
    const __m256i wm = _mm256_set1_epi32(wMask), hm = _mm256_set1_epi32(hMask);
    const __m256i pt = _mm256_set1_epi32(pitchTexels),
                  orv = _mm256_set1_epi32(static_cast<int>(texelOr));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i c =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + i)), wm);
        const __m256i r =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i)), hm);
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(r, pt), c);
        const __m256i t = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bits), at, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(texel + i), _mm256_or_si256(t, orv));
    }
    _mm256_zeroupper();
    for (; i < n; ++i) {
        uint32_t raw;
        std::memcpy(&raw,
                    bits + (static_cast<size_t>(rows[i] & hMask) * pitchTexels +
                            static_cast<size_t>(cols[i] & wMask)) *
                               4,
                    4);
        texel[i] = raw | texelOr;
    }
}

// A turned picture's next row of pixels reads about the texel rows below this row's: ask for
// their lines now, so that they arrive while this row is drawn (a texture's rows are often a
// page apart, which the processor does not fetch ahead by itself). Reads nothing.
void PrefetchNextTexelRows(const uint8_t* bits, size_t pitch, int wMask, int hMask,
                           const int32_t* cols, const int32_t* rows, int n) {
    for (int i = 0; i < n; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(
                         bits + static_cast<size_t>((rows[i] + 1) & hMask) * pitch +
                         static_cast<size_t>(cols[i] & wMask) * 4),
                     _MM_HINT_T0);
    }
}

// BilinearWrapped over a span: pixel k at (us[k] w, vs[k] w) of the level, w = 1 / qs[k] (qs
// null: w = 1, no product), W and H the level's size. The coordinates, floors and 8-bit weights
// of two pixels at a time are the same double operations as BilinearWrapped's lane by lane; the
// texels are filtered by the same integer sums (a weight of zero leaves the texel as it is).
// bad[k] is set where a coordinate lies outside the usual range (texel[k] not written: the caller
// samples that pixel through the general sampler).
namespace {

// The filter of BilinearSpanWrapped four pixels a step with AVX2, for groups of four pixels all
// read: the same 16-bit products and sums, the channels of four pixels in sixteen lanes, the
// vertical half by the same signed multiply-add. Returns the pixels done (a multiple of four).
MIRABU_TARGET_AVX2 int BilinearFilterAvx2(const uint8_t* bits, size_t pitch, int wMask, int hMask,
                                          uint32_t texelOr, const int32_t* x0s, const int32_t* y0s,
                                          const int32_t* wxs, const int32_t* wys,
                                          const uint8_t* bad, uint32_t* texel, int n) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(texelOr));
    const __m256i full = _mm256_set1_epi16(256), signFlip = _mm256_set1_epi16(-32768);
    const __m256i round = _mm256_set1_epi32((1 << 23) + 32768);
    // Each 32-bit lane's low 16 bits spread over the four 16-bit lanes of its pixel.
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, //
                                            0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        int32_t badFour;
        std::memcpy(&badFour, bad + k, 4);
        if (badFour != 0) {
            break;
        }
        int32_t c[4][4]; // c00, c10, c01, c11 of each pixel
        for (int j = 0; j < 4; ++j) {
            const int x0 = x0s[k + j], y0 = y0s[k + j];
            const uint8_t* r0 = bits + static_cast<size_t>(y0 & hMask) * pitch;
            const uint8_t* r1 = bits + static_cast<size_t>((y0 + 1) & hMask) * pitch;
            const size_t c0 = static_cast<size_t>(x0 & wMask) * 4,
                         c1 = static_cast<size_t>((x0 + 1) & wMask) * 4;
            std::memcpy(&c[0][j], r0 + c0, 4);
            std::memcpy(&c[1][j], r0 + c1, 4);
            std::memcpy(&c[2][j], r1 + c0, 4);
            std::memcpy(&c[3][j], r1 + c1, 4);
        }
        __m256i wide[4];
        for (int i = 0; i < 4; ++i) {
            wide[i] = _mm256_cvtepu8_epi16(
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c[i])), opaque));
        }
        // Pixels 0-1 in the low 128 bits, 2-3 in the high: each pixel's weight in its lanes.
        const __m128i wx4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wxs + k));
        const __m256i wx =
            _mm256_shuffle_epi8(_mm256_setr_m128i(wx4, _mm_srli_si128(wx4, 8)), spread);
        const __m256i ix = _mm256_sub_epi16(full, wx);
        const __m256i top =
            _mm256_add_epi16(_mm256_mullo_epi16(wide[0], ix), _mm256_mullo_epi16(wide[1], wx));
        const __m256i bot =
            _mm256_add_epi16(_mm256_mullo_epi16(wide[2], ix), _mm256_mullo_epi16(wide[3], wx));
        // (256 - wy, wy) pairs: pixels 0 and 2 for the low unpacked halves, 1 and 3 the high.
        const __m128i wy4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wys + k));
        const __m128i wyPairs =
            _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), wy4), _mm_slli_epi32(wy4, 16));
        const __m256i wLo = _mm256_setr_m128i(_mm_shuffle_epi32(wyPairs, _MM_SHUFFLE(0, 0, 0, 0)),
                                              _mm_shuffle_epi32(wyPairs, _MM_SHUFFLE(2, 2, 2, 2)));
        const __m256i wHi = _mm256_setr_m128i(_mm_shuffle_epi32(wyPairs, _MM_SHUFFLE(1, 1, 1, 1)),
                                              _mm_shuffle_epi32(wyPairs, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m256i t = _mm256_xor_si256(top, signFlip), b = _mm256_xor_si256(bot, signFlip);
        const __m256i lo = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), wLo), round), 16);
        const __m256i hi = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), wHi), round), 16);
        const __m256i px8 = _mm256_packus_epi16(_mm256_packs_epi32(lo, hi), _mm256_setzero_si256());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(texel + k),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(px8, 0x08)));
    }
    _mm256_zeroupper();
    return k;
}

// Four pixels stored, or only the first `count` of them when fewer are left.
inline void StoreUpToFour(uint32_t* dst, __m128i px, int count) {
    if (count >= 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px);
        return;
    }
    alignas(16) uint32_t four[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(four), px);
    std::memcpy(dst, four, static_cast<size_t>(count) * 4);
}

// The 64-bit masks of four double lanes as four 32-bit lanes.
MIRABU_TARGET_AVX2 inline __m128i NarrowMask(__m256d m) {
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_castpd_si256(m), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
}

// The filter of BilinearRowSpanAvx2 where its pixels read few texel columns (enlarged or about
// 1:1): each column's two texels are blended vertically once, c0 (256 - wy) + c1 wy per channel
// (at most 255 * 256: 16 bits hold it), and each pixel blends its two columns' sums by
// (256 - wx, wx) with the signed multiply-add, + 2^23 + 32768, >> 16. The four products and the
// rounding are the same integers as the rows-first order's, so the same bytes. False where the
// columns are too many (nothing written).
MIRABU_TARGET_AVX2 bool FilterFewColumnsAvx2(const int* r0, const int* r1, int wMask,
                                             uint32_t texelOr, int wy, const int32_t* x0s,
                                             const int32_t* wxs, uint32_t* texel, int n) {
    constexpr int kMaxColumns = 264;
    int first = x0s[0], last = x0s[0];
    for (int k = 1; k < n; ++k) {
        first = std::min(first, x0s[k]);
        last = std::max(last, x0s[k]);
    }
    const int64_t columns = static_cast<int64_t>(last) - first + 2;
    if (columns > kMaxColumns) {
        return false;
    }
    // sums[4 j + c]: channel c of column first + j, four columns a step.
    alignas(32) uint16_t sums[(kMaxColumns + 4) * 4];
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(texelOr));
    const __m256i iy = _mm256_set1_epi16(static_cast<int16_t>(256 - wy)),
                  y = _mm256_set1_epi16(static_cast<int16_t>(wy));
    const int width = wMask + 1;
    for (int j = 0; j < columns; j += 4) {
        const int at = (first + j) & wMask;
        __m128i t0, t1;
        if (at + 4 <= width) {
            t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + at));
            t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + at));
        } else {
            const int a1 = (at + 1) & wMask, a2 = (at + 2) & wMask, a3 = (at + 3) & wMask;
            t0 = _mm_setr_epi32(r0[at], r0[a1], r0[a2], r0[a3]);
            t1 = _mm_setr_epi32(r1[at], r1[a1], r1[a2], r1[a3]);
        }
        const __m256i v =
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_or_si128(t0, opaque)), iy),
                             _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_or_si128(t1, opaque)), y));
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums + 4 * j), v);
    }
    // Each pixel's two columns, channel by channel, as (left, right) pairs of 16-bit lanes.
    const __m256i pairUp = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, //
                                            0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i signFlip = _mm256_set1_epi16(-32768);
    const __m256i round = _mm256_set1_epi32((1 << 23) + 32768);
    const __m256i evens = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2),
                  odds = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    auto column = [&](int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * (x0s[k] - first)));
    };
    for (int k = 0; k < n; k += 4) {
        // Past the span's end the last pixel repeats (its lanes are not stored).
        const int k1 = std::min(k + 1, n - 1), k2 = std::min(k + 2, n - 1),
                  k3 = std::min(k + 3, n - 1);
        const __m128i wx4 = _mm_setr_epi32(wxs[k], wxs[k1], wxs[k2], wxs[k3]);
        const __m256i w = _mm256_castsi128_si256(
            _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), wx4), _mm_slli_epi32(wx4, 16)));
        const __m256i a = _mm256_xor_si256(
            _mm256_shuffle_epi8(_mm256_setr_m128i(column(k), column(k2)), pairUp), signFlip);
        const __m256i b = _mm256_xor_si256(
            _mm256_shuffle_epi8(_mm256_setr_m128i(column(k1), column(k3)), pairUp), signFlip);
        const __m256i sa = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(a, _mm256_permutevar8x32_epi32(w, evens)), round),
            16);
        const __m256i sb = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(b, _mm256_permutevar8x32_epi32(w, odds)), round),
            16);
        const __m256i px8 = _mm256_packus_epi16(_mm256_packs_epi32(sa, sb), _mm256_setzero_si256());
        const __m128i px = _mm256_castsi256_si128(_mm256_permute4x64_epi64(px8, 0x08));
        StoreUpToFour(texel + k, px, n - k);
    }
    return true;
}

// BilinearSpanWrapped over a span whose pixels all read one pair of texel rows (no divide and
// the same v for every pixel: the rows of axis-aligned quads), four pixels a step with AVX2:
// u's floors and weights by the same double operations as its pairs of lanes, four lanes at a
// time; the texels gathered from the two rows; the vertical weights set once; the filter's sums
// as BilinearFilterAvx2's. False, with nothing written, where a coordinate lies outside the
// usual range (the general way then reads the span).
MIRABU_TARGET_AVX2 bool BilinearRowSpanAvx2(const uint8_t* bits, size_t pitch, int wMask, int hMask,
                                            uint32_t texelOr, double W, double H, const double* us,
                                            double v, uint32_t* texel, int n) {
    constexpr double kLim = 1073741824.0;
    const double fy =
        _mm_cvtsd_f64(_mm_sub_pd(_mm_mul_pd(_mm_set_sd(v), _mm_set_sd(H)), _mm_set_sd(0.5)));
    if (!(fy < kLim && fy > -kLim)) {
        return false;
    }
    int32_t y0, wy;
    {
        // As the pairs' axis: floor, the weight RoundWeight((f - floor(f)) 256), the carry.
        const __m128d f = _mm_set1_pd(fy);
        const __m128i t = _mm_cvttpd_epi32(f);
        const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(t), f);
        __m128i fl =
            _mm_add_epi32(t, _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0)));
        const __m128d frac = _mm_mul_pd(_mm_sub_pd(f, _mm_cvtepi32_pd(fl)), _mm_set1_pd(256.0));
        const __m128i r = _mm_cvttpd_epi32(frac);
        const __m128d up = _mm_cmpge_pd(_mm_sub_pd(frac, _mm_cvtepi32_pd(r)), _mm_set1_pd(0.5));
        __m128i w =
            _mm_sub_epi32(r, _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0)));
        CarryWeights(&fl, &w);
        y0 = _mm_cvtsi128_si32(fl);
        wy = _mm_cvtsi128_si32(w);
    }
    // u's floors and weights first: any coordinate out of range leaves the span to the general
    // way before a texel is written. The last group repeats the span's last pixel.
    alignas(16) int32_t x0s[260], wxs[260];
    const __m256d Wv = _mm256_set1_pd(W), half = _mm256_set1_pd(0.5), s256 = _mm256_set1_pd(256.0);
    const __m256d lim = _mm256_set1_pd(kLim), nlim = _mm256_set1_pd(-kLim);
    __m256d allIn = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    for (int k = 0; k < n; k += 4) {
        __m256d u;
        if (k + 4 <= n) {
            u = _mm256_loadu_pd(us + k);
        } else {
            alignas(32) double last[4];
            for (int j = 0; j < 4; ++j) {
                last[j] = us[std::min(k + j, n - 1)];
            }
            u = _mm256_load_pd(last);
        }
        const __m256d f = _mm256_sub_pd(_mm256_mul_pd(u, Wv), half);
        const __m256d in =
            _mm256_and_pd(_mm256_cmp_pd(f, lim, _CMP_LT_OS), _mm256_cmp_pd(f, nlim, _CMP_GT_OS));
        allIn = _mm256_and_pd(allIn, in);
        const __m256d g = _mm256_and_pd(f, in);
        const __m128i t = _mm256_cvttpd_epi32(g);
        __m128i fl =
            _mm_add_epi32(t, NarrowMask(_mm256_cmp_pd(_mm256_cvtepi32_pd(t), g, _CMP_GT_OS)));
        const __m256d frac = _mm256_mul_pd(_mm256_sub_pd(g, _mm256_cvtepi32_pd(fl)), s256);
        const __m128i r = _mm256_cvttpd_epi32(frac);
        __m128i w =
            _mm_sub_epi32(r, NarrowMask(_mm256_cmp_pd(_mm256_sub_pd(frac, _mm256_cvtepi32_pd(r)),
                                                      half, _CMP_GE_OS)));
        CarryWeights(&fl, &w);
        _mm_store_si128(reinterpret_cast<__m128i*>(x0s + k), fl);
        _mm_store_si128(reinterpret_cast<__m128i*>(wxs + k), w);
    }
    if (_mm256_movemask_pd(allIn) != 0xF) {
        _mm256_zeroupper();
        return false;
    }
    const auto* r0 = reinterpret_cast<const int*>(bits + static_cast<size_t>(y0 & hMask) * pitch);
    const auto* r1 =
        reinterpret_cast<const int*>(bits + static_cast<size_t>((y0 + 1) & hMask) * pitch);
    if (FilterFewColumnsAvx2(r0, r1, wMask, texelOr, wy, x0s, wxs, texel, n)) {
        _mm256_zeroupper();
        return true;
    }
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(texelOr));
    const __m128i colMask = _mm_set1_epi32(wMask), oneCol = _mm_set1_epi32(1);
    const __m256i full = _mm256_set1_epi16(256), signFlip = _mm256_set1_epi16(-32768);
    const __m256i round = _mm256_set1_epi32((1 << 23) + 32768);
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, //
                                            0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    const __m256i wPair = _mm256_set1_epi32((256 - wy) | (wy << 16));
    for (int k = 0; k < n; k += 4) {
        const __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(x0s + k));
        const __m128i c0 = _mm_and_si128(x0, colMask);
        const __m128i c1 = _mm_and_si128(_mm_add_epi32(x0, oneCol), colMask);
        const __m256i w00 =
            _mm256_cvtepu8_epi16(_mm_or_si128(_mm_i32gather_epi32(r0, c0, 4), opaque));
        const __m256i w10 =
            _mm256_cvtepu8_epi16(_mm_or_si128(_mm_i32gather_epi32(r0, c1, 4), opaque));
        const __m256i w01 =
            _mm256_cvtepu8_epi16(_mm_or_si128(_mm_i32gather_epi32(r1, c0, 4), opaque));
        const __m256i w11 =
            _mm256_cvtepu8_epi16(_mm_or_si128(_mm_i32gather_epi32(r1, c1, 4), opaque));
        const __m128i wx4 = _mm_load_si128(reinterpret_cast<const __m128i*>(wxs + k));
        const __m256i wx =
            _mm256_shuffle_epi8(_mm256_setr_m128i(wx4, _mm_srli_si128(wx4, 8)), spread);
        const __m256i ix = _mm256_sub_epi16(full, wx);
        const __m256i top =
            _mm256_add_epi16(_mm256_mullo_epi16(w00, ix), _mm256_mullo_epi16(w10, wx));
        const __m256i bot =
            _mm256_add_epi16(_mm256_mullo_epi16(w01, ix), _mm256_mullo_epi16(w11, wx));
        const __m256i t = _mm256_xor_si256(top, signFlip), b = _mm256_xor_si256(bot, signFlip);
        const __m256i lo = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), wPair), round), 16);
        const __m256i hi = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), wPair), round), 16);
        const __m256i px8 = _mm256_packus_epi16(_mm256_packs_epi32(lo, hi), _mm256_setzero_si256());
        const __m128i px = _mm256_castsi256_si128(_mm256_permute4x64_epi64(px8, 0x08));
        StoreUpToFour(texel + k, px, n - k);
    }
    _mm256_zeroupper();
    return true;
}

} // namespace

namespace {

// The floors and weights of four coordinates f (see BilinearCoordinates).
MIRABU_TARGET_AVX2 inline void BilinearAxisFour(__m256d f, int32_t* at, int32_t* weight) {
    const __m128i t = _mm256_cvttpd_epi32(f);
    const __m256d above = _mm256_cmp_pd(_mm256_cvtepi32_pd(t), f, _CMP_GT_OQ); // truncated up
    __m128i fl = _mm_add_epi32(t, NarrowMask(above));
    const __m256d frac =
        _mm256_mul_pd(_mm256_sub_pd(f, _mm256_cvtepi32_pd(fl)), _mm256_set1_pd(256.0));
    const __m128i r = _mm256_cvttpd_epi32(frac);
    const __m256d up =
        _mm256_cmp_pd(_mm256_sub_pd(frac, _mm256_cvtepi32_pd(r)), _mm256_set1_pd(0.5), _CMP_GE_OQ);
    __m128i w = _mm_sub_epi32(r, NarrowMask(up));
    CarryWeights(&fl, &w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), fl);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(weight), w);
}

// BilinearCoordinates four pixels a step, for processors with AVX2 (the same double operations
// lane by lane), over the groups of four within n; returns the pixels done.
MIRABU_TARGET_AVX2 int BilinearCoordinatesAvx2(double W, double H, const double* us,
                                               const double* vs, const double* qs, int32_t* x0s,
                                               int32_t* y0s, int32_t* wxs, int32_t* wys,
                                               uint8_t* bad, int n) {
    const __m256d Wv = _mm256_set1_pd(W), Hv = _mm256_set1_pd(H), half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d lim = _mm256_set1_pd(1073741824.0), nlim = _mm256_set1_pd(-1073741824.0);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        __m256d u = _mm256_loadu_pd(us + k), v = _mm256_loadu_pd(vs + k);
        if (qs != nullptr) {
            const __m256d w = _mm256_div_pd(one, _mm256_loadu_pd(qs + k));
            u = _mm256_mul_pd(u, w);
            v = _mm256_mul_pd(v, w);
        }
        const __m256d fx = _mm256_sub_pd(_mm256_mul_pd(u, Wv), half);
        const __m256d fy = _mm256_sub_pd(_mm256_mul_pd(v, Hv), half);
        const __m256d inRange = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(fx, lim, _CMP_LT_OQ), _mm256_cmp_pd(fx, nlim, _CMP_GT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(fy, lim, _CMP_LT_OQ), _mm256_cmp_pd(fy, nlim, _CMP_GT_OQ)));
        const int ok = _mm256_movemask_pd(inRange);
        for (int j = 0; j < 4; ++j) {
            bad[k + j] = ((ok >> j) & 1) == 0;
        }
        // Lanes out of range compute garbage that is never read.
        BilinearAxisFour(_mm256_and_pd(fx, inRange), x0s + k, wxs + k);
        BilinearAxisFour(_mm256_and_pd(fy, inRange), y0s + k, wys + k);
    }
    _mm256_zeroupper();
    return k;
}

// The floors (x0s, y0s) and 8-bit weights (wxs, wys) of BilinearSpanWrapped's pixels, two at a
// time by the same double operations as SampleLevel's lane by lane; bad[k] set where a
// coordinate lies outside the usual range. The arrays hold n rounded up to two.
void BilinearCoordinates(double W, double H, const double* us, const double* vs, const double* qs,
                         int32_t* x0s, int32_t* y0s, int32_t* wxs, int32_t* wys, uint8_t* bad,
                         int n) {
    const __m128d Wv = _mm_set1_pd(W), Hv = _mm_set1_pd(H), half = _mm_set1_pd(0.5);
    const __m128d one = _mm_set1_pd(1.0), s256 = _mm_set1_pd(256.0);
    const __m128d lim = _mm_set1_pd(1073741824.0), nlim = _mm_set1_pd(-1073741824.0);
    // floor(f) as integers and doubles, the weight RoundWeight((f - floor(f)) 256) and the carry
    // of a weight of 256 into the next texel.
    auto axis = [&](__m128d f, int32_t* at, int32_t* weight) {
        const __m128i t = _mm_cvttpd_epi32(f);
        const __m128d tf = _mm_cvtepi32_pd(t);
        const __m128d above = _mm_cmpgt_pd(tf, f); // truncated up
        const __m128i adjust = _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0));
        __m128i fl = _mm_add_epi32(t, adjust);
        const __m128d frac = _mm_mul_pd(_mm_sub_pd(f, _mm_cvtepi32_pd(fl)), s256);
        const __m128i r = _mm_cvttpd_epi32(frac);
        const __m128d up = _mm_cmpge_pd(_mm_sub_pd(frac, _mm_cvtepi32_pd(r)), half);
        __m128i w =
            _mm_sub_epi32(r, _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0)));
        CarryWeights(&fl, &w);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), fl);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(weight), w);
    };
    const int done = n >= 4 && HaveAvx2()
                         ? BilinearCoordinatesAvx2(W, H, us, vs, qs, x0s, y0s, wxs, wys, bad, n)
                         : 0;
    for (int k = done; k < n; k += 2) {
        __m128d u = _mm_loadu_pd(us + k), v = _mm_loadu_pd(vs + k);
        if (qs != nullptr) {
            const __m128d w = _mm_div_pd(one, _mm_loadu_pd(qs + k));
            u = _mm_mul_pd(u, w);
            v = _mm_mul_pd(v, w);
        }
        const __m128d fx = _mm_sub_pd(_mm_mul_pd(u, Wv), half);
        const __m128d fy = _mm_sub_pd(_mm_mul_pd(v, Hv), half);
        const __m128d inRange =
            _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(fx, lim), _mm_cmpgt_pd(fx, nlim)),
                       _mm_and_pd(_mm_cmplt_pd(fy, lim), _mm_cmpgt_pd(fy, nlim)));
        const int ok = _mm_movemask_pd(inRange);
        bad[k] = (ok & 1) == 0;
        bad[k + 1] = (ok & 2) == 0;
        // Lanes out of range compute garbage that is never read.
        axis(_mm_and_pd(fx, inRange), x0s + k, wxs + k);
        axis(_mm_and_pd(fy, inRange), y0s + k, wys + k);
    }
}

// One pixel of the filter from its four texels (texelOr added) and weights: per channel
// ((c00 (256 - wx) + c10 wx) (256 - wy) + (c01 (256 - wx) + c11 wx) wy + 32768) >> 16.
inline uint32_t FilterOne(int32_t c00, int32_t c10, int32_t c01, int32_t c11, int wx, int wy,
                          __m128i opaque) {
    const __m128i zero = _mm_setzero_si128(), signFlip = _mm_set1_epi16(-32768);
    const __m128i round = _mm_set1_epi32((1 << 23) + 32768);
    // Each row's two texels as 16-bit channels; per channel top = c00 (256 - wx) + c10 wx
    // and bot = c01 (256 - wx) + c11 wx (each at most 255 * 256, so 16 bits hold them).
    const __m128i row0 = _mm_unpacklo_epi8(
        _mm_or_si128(_mm_unpacklo_epi32(_mm_cvtsi32_si128(c00), _mm_cvtsi32_si128(c10)), opaque),
        zero);
    const __m128i row1 = _mm_unpacklo_epi8(
        _mm_or_si128(_mm_unpacklo_epi32(_mm_cvtsi32_si128(c01), _mm_cvtsi32_si128(c11)), opaque),
        zero);
    const __m128i wxs8 = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(256 - wx)),
                                            _mm_set1_epi16(static_cast<int16_t>(wx)));
    const __m128i p0 = _mm_mullo_epi16(row0, wxs8), p1 = _mm_mullo_epi16(row1, wxs8);
    const __m128i top = _mm_add_epi16(p0, _mm_srli_si128(p0, 8));
    const __m128i bot = _mm_add_epi16(p1, _mm_srli_si128(p1, 8));
    // top (256 - wy) + bot wy + 32768 in 32 bits by a signed multiply-add of top - 32768 and
    // bot - 32768: the offsets sum to -32768 * 256 = -2^23, added back with the rounding.
    const __m128i pairs = _mm_xor_si128(_mm_unpacklo_epi16(top, bot), signFlip);
    const __m128i wys2 = _mm_set1_epi32(static_cast<int>((256 - wy) | (wy << 16)));
    const __m128i sum = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wys2), round), 16);
    const __m128i px = _mm_packus_epi16(_mm_packs_epi32(sum, sum), zero);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(px));
}

} // namespace

void BilinearSpanWrapped(const uint8_t* bits, size_t pitch, int wMask, int hMask, uint32_t texelOr,
                         double W, double H, const double* us, const double* vs, const double* qs,
                         uint32_t* texel, uint8_t* bad, int n) {
    if (qs == nullptr && n >= 4 && n <= 256 && HaveAvx2()) {
        bool oneRow = true;
        for (int k = 1; k < n; ++k) {
            oneRow &= vs[k] == vs[0];
        }
        if (oneRow &&
            BilinearRowSpanAvx2(bits, pitch, wMask, hMask, texelOr, W, H, us, vs[0], texel, n)) {
            std::memset(bad, 0, static_cast<size_t>(n));
            return;
        }
    }
    alignas(16) int32_t x0s[258], y0s[258], wxs[258], wys[258];
    BilinearCoordinates(W, H, us, vs, qs, x0s, y0s, wxs, wys, bad, n);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(texelOr));
    // With AVX2, four pixels a step up to a group with a pixel not read (or the last few), which
    // are taken one by one below.
    const bool avx2 = HaveAvx2();
    int k = 0;
    while (k < n) {
        if (avx2) {
            k += BilinearFilterAvx2(bits, pitch, wMask, hMask, texelOr, x0s + k, y0s + k, wxs + k,
                                    wys + k, bad + k, texel + k, n - k);
        }
        const int end = avx2 ? std::min(n, k + 4) : n;
        for (; k < end; ++k) {
            if (bad[k] != 0) {
                continue;
            }
            const int x0 = x0s[k], y0 = y0s[k];
            const uint8_t* r0 = bits + static_cast<size_t>(y0 & hMask) * pitch;
            const uint8_t* r1 = bits + static_cast<size_t>((y0 + 1) & hMask) * pitch;
            const size_t c0 = static_cast<size_t>(x0 & wMask) * 4,
                         c1 = static_cast<size_t>((x0 + 1) & wMask) * 4;
            int32_t c00, c10, c01, c11;
            std::memcpy(&c00, r0 + c0, 4);
            std::memcpy(&c10, r0 + c1, 4);
            std::memcpy(&c01, r1 + c0, 4);
            std::memcpy(&c11, r1 + c1, 4);
            texel[k] = FilterOne(c00, c10, c01, c11, wxs[k], wys[k], opaque);
        }
    }
}

// SampleLevel's point read of a 32-bit level wrapped by masks over a span, as
// BilinearSpanWrapped's arguments: texel floor(u w W), floor(v w H) of pixel k, u and v a pair of
// lanes by the same double operations. bad[k] is set where a coordinate lies outside the usual
// range (texel[k] not written).
void PointSpanWrapped(const uint8_t* bits, size_t pitch, int wMask, int hMask, uint32_t texelOr,
                      double W, double H, const double* us, const double* vs, const double* qs,
                      uint32_t* texel, uint8_t* bad, int n) {
    const __m128d one = _mm_set1_pd(1.0);
    for (int k = 0; k < n; ++k) {
        __m128d at = _mm_setr_pd(us[k], vs[k]);
        if (qs != nullptr) {
            at = _mm_mul_pd(at, _mm_div_pd(one, _mm_set1_pd(qs[k])));
        }
        int tx, ty;
        bad[k] = !FloorPair(_mm_mul_pd(at, _mm_setr_pd(W, H)), &tx, &ty);
        if (bad[k] == 0) {
            texel[k] = WrappedTexel(bits, pitch, wMask, hMask, texelOr, tx, ty);
        }
    }
}

// SampleLevel's reads of a 32-bit level of any size under wrap, clamp or mirror addressing over
// a span, point or bilinear, with PointSpanWrapped's and BilinearSpanWrapped's arguments: the
// same coordinates, floors, weights and filter, each texel index addressed as SampleLevel
// addresses it. bad[k] is set where a coordinate lies outside the usual range.
void AddressedSpan(const CPixelBuffer& lv, DWORD addrU, DWORD addrV, bool linear,
                   uint32_t texelOr, const double* us, const double* vs, const double* qs,
                   uint32_t* texel, uint8_t* bad, int n) {
    const int w = static_cast<int>(lv.Width()), h = static_cast<int>(lv.Height());
    const uint8_t* bits = lv.Bits();
    const size_t pitch = lv.Pitch();
    bool border = false; // never set: the border mode is not read here
    auto column = [&](int x) { return static_cast<size_t>(Address(x, w, addrU, &border)) * 4; };
    auto row = [&](int y) { return bits + static_cast<size_t>(Address(y, h, addrV, &border)) * pitch; };
    const auto W = static_cast<double>(w), H = static_cast<double>(h);
    if (!linear) {
        const __m128d one = _mm_set1_pd(1.0), wh = _mm_setr_pd(W, H);
        for (int k = 0; k < n; ++k) {
            __m128d at = _mm_setr_pd(us[k], vs[k]);
            if (qs != nullptr) {
                at = _mm_mul_pd(at, _mm_div_pd(one, _mm_set1_pd(qs[k])));
            }
            int tx, ty;
            bad[k] = !FloorPair(_mm_mul_pd(at, wh), &tx, &ty);
            if (bad[k] == 0) {
                uint32_t raw;
                std::memcpy(&raw, row(ty) + column(tx), 4);
                texel[k] = raw | texelOr;
            }
        }
        return;
    }
    alignas(16) int32_t x0s[258], y0s[258], wxs[258], wys[258];
    BilinearCoordinates(W, H, us, vs, qs, x0s, y0s, wxs, wys, bad, n);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(texelOr));
    for (int k = 0; k < n; ++k) {
        if (bad[k] != 0) {
            continue;
        }
        const uint8_t *r0 = row(y0s[k]), *r1 = row(y0s[k] + 1);
        const size_t c0 = column(x0s[k]), c1 = column(x0s[k] + 1);
        int32_t c00, c10, c01, c11;
        std::memcpy(&c00, r0 + c0, 4);
        std::memcpy(&c10, r0 + c1, 4);
        std::memcpy(&c01, r1 + c0, 4);
        std::memcpy(&c11, r1 + c1, 4);
        texel[k] = FilterOne(c00, c10, c01, c11, wxs[k], wys[k], opaque);
    }
}

namespace {

// The texels of recent point-sampled spans of one texel row: the rows of an enlarged quad that
// share a texel row and a start repeat them. Least recently used entries are replaced.
struct SRowCache {
    uint64_t draw = 0; // 0: empty (and draws numbered 0 are not cached)
    const uint32_t* row = nullptr;
    uint64_t u = 0, du = 0; // bit patterns of the start and the step
    uint32_t keep = 0, texelOr = 0;
    int wMask = 0, n = 0;
    double uEnd = 0; // u after n steps
    uint64_t used = 0;
    uint32_t texel[256];
};

thread_local SRowCache t_rowCache[8];

thread_local uint64_t t_rowCacheClock = 0;

} // namespace

// PointSampleRow through the cache; needEnd: the returned u is used (else a longer entry with
// the same start serves too, and u0 is returned).
double PointSampleRowCached(uint64_t draw, double u0, double du, const uint32_t* row, int log2W,
                            int wMask, uint32_t texelOr, uint32_t* texel, int n, bool needEnd,
                            uint32_t keep) {
    if (draw == 0) {
        return PointSampleRow(u0, du, row, log2W, wMask, texelOr, texel, n, keep);
    }
    const auto ub = std::bit_cast<uint64_t>(u0), dub = std::bit_cast<uint64_t>(du);
    SRowCache* oldest = &t_rowCache[0];
    for (SRowCache& c : t_rowCache) {
        if (c.draw == draw && c.row == row && c.u == ub && c.du == dub && c.texelOr == texelOr &&
            c.keep == keep && c.wMask == wMask && (c.n == n || (c.n > n && !needEnd))) {
            c.used = ++t_rowCacheClock;
            std::memcpy(texel, c.texel, static_cast<size_t>(n) * 4);
            return c.n == n ? c.uEnd : u0;
        }
        if (c.used < oldest->used) {
            oldest = &c;
        }
    }
    const double u = PointSampleRow(u0, du, row, log2W, wMask, texelOr, texel, n, keep);
    SRowCache& c = *oldest;
    c.draw = draw;
    c.row = row;
    c.u = ub;
    c.du = dub;
    c.keep = keep;
    c.texelOr = texelOr;
    c.wMask = wMask;
    c.n = n;
    c.uEnd = u;
    c.used = ++t_rowCacheClock;
    std::memcpy(c.texel, texel, static_cast<size_t>(n) * 4);
    return u;
}

} // namespace mirabu::d3d::raster
