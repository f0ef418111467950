// Rasterisation: a triangle's rows by the top-left rule, each span handed to its shader, and the
// walkers that step a span's interpolants.
#include "platform/d3d/RasterInternal.h"

namespace mirabu::d3d::raster {

SStepRun FindRun(double s, double d, int n) {
    SStepRun run;
    const auto bits = std::bit_cast<uint64_t>(s);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased < 64 || biased > 1984) {
        return run; // zero, tiny, huge, infinite or not a number
    }
    // |s| = S * 2^(e - 53) with S in [2^52, 2^53).
    const int e = biased - 1022;
    const int64_t S = Significand(bits);
    const double r = (s < 0 ? -d : d) * PowerOfTwo(53 - e); // the step in units, exactly
    if (!(std::fabs(r) < 0x1p51)) {
        return run;
    }
    auto q = static_cast<int64_t>(r);
    const double frac = r - static_cast<double>(q); // exact
    if (frac == 0.5 || frac == -0.5) {
        return run; // a tie rounds to even, which depends on s
    }
    const int64_t margin = (q < 0 ? -q : q) + 2; // more than |r| + 1
    q += frac > 0.5 ? 1 : (frac < -0.5 ? -1 : 0);
    // Every exact sum p + d must stay within the binade (its ends included). A step up (q > 0,
    // so r > 1/2) never leaves it at the bottom nor a step down (q < 0) at the top, so a run may
    // start right at the end it moves away from (as every run does after crossing into a
    // binade); q = 0 (|r| < 1/2, either sign) keeps away from both ends.
    const int64_t lo = (int64_t{1} << 52) + margin, hi = (int64_t{1} << 53) - margin;
    if ((q <= 0 && S < lo) || (q >= 0 && S > hi)) {
        return run;
    }
    int64_t count = n;
    if (q > 0) {
        count = (hi - S) / q + 1;
    } else if (q < 0) {
        count = (S - lo) / -q + 1;
    }
    run.count = static_cast<int>(std::min<int64_t>(count, n));
    run.e = e;
    run.S = S;
    run.q = q;
    run.lo = lo;
    run.hi = hi;
    run.negative = s < 0;
    run.step = static_cast<double>(s < 0 ? -q : q) * PowerOfTwo(e - 53);
    return run;
}

namespace {

// o[i] = s + i step for i < count.
void FillRun(double s, double step, double* o, int count) {
    const __m128d base = _mm_set1_pd(s), st = _mm_set1_pd(step);
    const __m128d two = _mm_set1_pd(2.0), four = _mm_set1_pd(4.0);
    __m128d j = _mm_setr_pd(0.0, 1.0);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_pd(o + i, _mm_add_pd(base, _mm_mul_pd(j, st)));
        _mm_storeu_pd(o + i + 2, _mm_add_pd(base, _mm_mul_pd(_mm_add_pd(j, two), st)));
        j = _mm_add_pd(j, four);
    }
    for (; i < count; ++i) {
        o[i] = s + static_cast<double>(i) * step;
    }
}

// The same four lanes at a time (the same double operations lane by lane).
MIRABU_TARGET_AVX2 void FillRunAvx2(double s, double step, double* o, int count) {
    const __m256d base = _mm256_set1_pd(s), st = _mm256_set1_pd(step);
    const __m256d four = _mm256_set1_pd(4.0), eight = _mm256_set1_pd(8.0);
    __m256d j = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_pd(o + i, _mm256_add_pd(base, _mm256_mul_pd(j, st)));
        _mm256_storeu_pd(o + i + 4, _mm256_add_pd(base, _mm256_mul_pd(_mm256_add_pd(j, four), st)));
        j = _mm256_add_pd(j, eight);
    }
    _mm256_zeroupper();
    for (; i < count; ++i) {
        o[i] = s + static_cast<double>(i) * step;
    }
}

} // namespace

// out[k] = s after k steps of the walk; returns s after n steps.
double StepRun(double s, double d, double* out, int n) {
    const bool avx2 = HaveAvx2();
    for (int k = 0; k < n;) {
        const SStepRun run = FindRun(s, d, n - k);
        if (run.count <= 1) {
            out[k++] = s;
            s = s + d;
            continue;
        }
        (avx2 && run.count >= 16 ? FillRunAvx2 : FillRun)(s, run.step, out + k, run.count);
        k += run.count;
        s = s + static_cast<double>(run.count) * run.step;
    }
    return s;
}

namespace {

// kTex as SSimpleTriangle::tex; each interpolant steps serially.
template <bool kPersp, bool kGouraud, int kTex>
void WalkSerial(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t* texel, uint32_t* diffuse,
                int n) {
    constexpr bool kDirect = kTex == 1 || kTex == 3;
    const uint8_t* bits = kDirect ? st.level->Bits() : nullptr;
    const size_t pitch = kDirect ? st.level->Pitch() : 0;
    const int wMask = kDirect ? static_cast<int>(st.level->Width()) - 1 : 0;
    const int hMask = kDirect ? static_cast<int>(st.level->Height()) - 1 : 0;
    const uint32_t texelOr = st.texelOr;
    double q = wk.q;
    __m128d uv = wk.uv;
    double c[4] = {wk.c[0], wk.c[1], wk.c[2], wk.c[3]};
    for (int k = 0; k < n; ++k) {
        // Without the perspective divide w is 1 and u * w == u.
        const double w = kPersp ? 1.0 / q : 1.0;
        const __m128d uvw = kPersp ? _mm_mul_pd(uv, _mm_set1_pd(w)) : uv;
        if (kTex == 1) {
            const __m128d at = _mm_mul_pd(uvw, wk.wh);
            int tx, ty;
            if (!FloorPair(at, &tx, &ty)) {
                tx = FloorToInt(_mm_cvtsd_f64(at));
                ty = FloorToInt(_mm_cvtsd_f64(_mm_unpackhi_pd(at, at)));
            }
            texel[k] = WrappedTexel(bits, pitch, wMask, hMask, texelOr, tx, ty);
        } else if (kTex == 3) {
            if (!BilinearWrapped(bits, pitch, wMask, hMask, texelOr, _mm_mul_pd(uvw, wk.wh),
                                 &texel[k])) {
                texel[k] = Sample(*st.sampler, _mm_cvtsd_f64(uvw),
                                  _mm_cvtsd_f64(_mm_unpackhi_pd(uvw, uvw)), st.lod);
            }
        } else if (kTex == 2 || kTex == 4 || kTex == 5) {
            texel[k] = Sample(*st.sampler, _mm_cvtsd_f64(uvw),
                              _mm_cvtsd_f64(_mm_unpackhi_pd(uvw, uvw)), st.lod);
        } else {
            texel[k] = 0xFFFFFFFFu;
        }
        if (kTex != 0) {
            uv = _mm_add_pd(uv, wk.duv);
        }
        if (kGouraud) {
            diffuse[k] = Clamp8Fast(c[0] * w) | (Clamp8Fast(c[1] * w) << 8) |
                         (Clamp8Fast(c[2] * w) << 16) | (Clamp8Fast(c[3] * w) << 24);
            for (int i = 0; i < 4; ++i) {
                c[i] += wk.dc[i];
            }
        }
        if (kPersp) {
            q += wk.dq;
        }
    }
    wk.q = q;
    wk.uv = uv;
    for (int i = 0; i < 4; ++i) {
        wk.c[i] = c[i];
    }
}

} // namespace

// s after n steps of the serial walk s = fl(s + d), taken a run at a time (see FindRun).
double SkipSteps(double s, double d, int n) {
    while (n > 0) {
        if (std::fabs(s) < 8.0 * std::fabs(d)) {
            // Near zero the binades are shorter than finding a run costs.
            s = s + d;
            --n;
            continue;
        }
        const SStepRun run = FindRun(s, d, n);
        if (run.count <= 1) {
            s = s + d;
            --n;
        } else {
            s = s + static_cast<double>(run.count) * run.step;
            n -= run.count;
        }
    }
    return s;
}

// WalkSimple<false, false, 1> of a span whose texels take the constant alpha `alpha` in place
// of their own (SSimpleTriangle::constantAlpha: the texels of an opaque format, so the same as
// replacing the alpha after the walk), read along one texel row with the alpha replaced on the
// way. false (nothing written or walked): the span does not lie along one texel row or is too
// short for the runs.
bool WalkPointRowAlpha(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t alpha, uint32_t* texel,
                       int n, bool needEnd) {
    const double dv = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.duv, wk.duv));
    if (st.tex != 1 || n < 16 || n > 256 || dv != 0.0) {
        return false;
    }
    // As WalkSimple's walk along one texel row.
    const int wMask = static_cast<int>(st.level->Width()) - 1;
    const int hMask = static_cast<int>(st.level->Height()) - 1;
    const double u0 = _mm_cvtsd_f64(wk.uv), v0 = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.uv, wk.uv));
    const double du = _mm_cvtsd_f64(wk.duv);
    const double H = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.wh, wk.wh));
    const int ty = FloorToInt(v0 * H);
    const auto* row = reinterpret_cast<const uint32_t*>(
        st.level->Bits() + static_cast<size_t>(ty & hMask) * st.level->Pitch());
    const uint64_t draw = st.rowsRepeat || n < 64 ? st.draw : 0;
    const double u =
        PointSampleRowCached(draw, u0, du, row, std::countr_zero(static_cast<unsigned>(wMask + 1)),
                             wMask, alpha, texel, n, needEnd, 0x00FFFFFFu);
    wk.uv = _mm_setr_pd(u, v0 + dv);
    return true;
}

// WalkSerial<true, false, 1> without a double divide a pixel: the texel coordinates of all the
// span's pixels are estimated in single precision, with a bound on how far an estimate can be
// from the serial walk's value (the float roundings, the walk's own roundings, the final double
// products). Where the bound leaves the floor in doubt, that pixel's serial interpolants are
// recomputed exactly (SkipSteps) and divided as WalkSerial does; the walk ends where WalkSerial's
// does (needEnd: else it is left where it was). false: the span does not suit (q not clearly
// positive, values outside the range where floats keep their relative precision, coordinates too
// large); nothing was written.
bool WalkPerspectivePoint(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t* texel, int n,
                          bool needEnd) {
    const double q0 = wk.q, dq = wk.dq;
    const double u0 = _mm_cvtsd_f64(wk.uv), v0 = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.uv, wk.uv));
    const double du = _mm_cvtsd_f64(wk.duv), dv = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.duv, wk.duv));
    const double W = _mm_cvtsd_f64(wk.wh), H = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.wh, wk.wh));
    // q, u, v and their steps each 0 or of a magnitude within (2^-100, 2^100): two lanes a
    // compare.
    const __m128d sign = _mm_set1_pd(-0.0), zero = _mm_setzero_pd();
    const __m128d tiny = _mm_set1_pd(0x1p-100), huge = _mm_set1_pd(0x1p100);
    auto normal = [&](__m128d v) {
        const __m128d a = _mm_andnot_pd(sign, v);
        return _mm_or_pd(_mm_cmpeq_pd(v, zero),
                         _mm_and_pd(_mm_cmpgt_pd(a, tiny), _mm_cmplt_pd(a, huge)));
    };
    const __m128d inRange = _mm_and_pd(_mm_and_pd(normal(wk.uv), normal(wk.duv)),
                                       normal(_mm_setr_pd(q0, dq)));
    if (_mm_movemask_pd(inRange) != 3) {
        return false;
    }
    const double last = static_cast<double>(n - 1);
    // Bounds of |x| over the span and of the estimate's error in x: the float start and step,
    // the float product and sum (together 3 * 2^-24 of the bound), the serial walk's n roundings
    // (2^-53 each), with some to spare.
    const double Su = std::fabs(u0) + last * std::fabs(du);
    const double Sv = std::fabs(v0) + last * std::fabs(dv);
    const double Sq = std::fabs(q0) + last * std::fabs(dq);
    const double rel = 0x1p-22 + static_cast<double>(n) * 0x1p-52;
    const double eu = Su * rel, ev = Sv * rel, eq = Sq * rel;
    const double qMin = std::min(q0, q0 + last * dq) - eq;
    if (!(qMin > 0 && eq < qMin * 0x1p-10)) {
        return false;
    }
    // The quotients by qMin below are taken as products by its reciprocal (one divide a span):
    // a rounding more each, far within the margins the bounds carry.
    const double r = 1.0 / qMin;
    const double tu = W * (Su + eu) * r, tv = H * (Sv + ev) * r;
    if (!(tu < 0x1p22 && tv < 0x1p22)) {
        return false;
    }
    // The estimate's distance from the exact quotient, plus the two float roundings of the
    // quotient (2^-23) and the double program's own (2^-52).
    const double eqr = eq * r + 0x1p-22;
    const double mu = 1.25 * (W * eu * r + tu * eqr) + 0x1p-16;
    const double mv = 1.25 * (H * ev * r + tv * eqr) + 0x1p-16;
    if (!(mu < 0.25 && mv < 0.25)) {
        return false;
    }
    const SPerspectiveEstimate e = {
        static_cast<float>(u0),        static_cast<float>(du),
        static_cast<float>(v0),        static_cast<float>(dv),
        static_cast<float>(q0),        static_cast<float>(dq),
        static_cast<float>(W),         static_cast<float>(H),
        static_cast<float>(mu * 1.01), static_cast<float>(1.0 - mu * 1.01),
        static_cast<float>(mv * 1.01), static_cast<float>(1.0 - mv * 1.01)};
    const uint8_t* bits = st.level->Bits();
    const size_t pitch = st.level->Pitch();
    const int wMask = static_cast<int>(st.level->Width()) - 1;
    const int hMask = static_cast<int>(st.level->Height()) - 1;
    const uint32_t texelOr = st.texelOr;
    // All texel coordinates first, then the reads: the reads do not wait on each other, so many
    // cache misses overlap.
    int32_t cols[kLongestPerspectiveSpan + 8], rows[kLongestPerspectiveSpan + 8];
    uint64_t doubtU[kLongestPerspectiveSpan / 64 + 1], doubtV[kLongestPerspectiveSpan / 64 + 1];
    const bool avx2 = HaveAvx2();
    if (avx2) {
        EstimateTexelCoordsAvx2(e, n, cols, rows, doubtU, doubtV);
    } else {
        EstimateTexelCoords(e, n, cols, rows, doubtU, doubtV);
    }
    // The coordinates in doubt from the exact serial interpolants, each moved forward from the
    // pixel it was last taken at (q at cq, u at cu, v at cv); only the one in doubt is taken.
    int cq = 0, cu = 0, cv = 0;
    double qc = q0, uc = u0, vc = v0;
    for (int word = 0; word * 64 < n; ++word) {
        for (uint64_t bitsLeft = doubtU[word] | doubtV[word]; bitsLeft != 0;
             bitsLeft &= bitsLeft - 1) {
            const int to = word * 64 + std::countr_zero(bitsLeft);
            if (to >= n) {
                break;
            }
            const uint64_t bit = uint64_t{1} << (to & 63);
            qc = SkipSteps(qc, dq, to - cq);
            cq = to;
            const double w = 1.0 / qc;
            if ((doubtU[word] & bit) != 0) {
                uc = SkipSteps(uc, du, to - cu);
                cu = to;
                cols[to] = FloorToInt(uc * w * W);
            }
            if ((doubtV[word] & bit) != 0) {
                vc = SkipSteps(vc, dv, to - cv);
                cv = to;
                rows[to] = FloorToInt(vc * w * H);
            }
        }
    }
    PrefetchNextTexelRows(bits, pitch, wMask, hMask, cols, rows, n);
    if (avx2 && pitch % 4 == 0 && static_cast<uint64_t>(hMask + 1) * pitch < (uint64_t{1} << 31)) {
        GatherTexelsAvx2(bits, static_cast<int>(pitch / 4), wMask, hMask, texelOr, cols, rows,
                         texel, n);
    } else {
        for (int i = 0; i < n; ++i) {
            texel[i] = WrappedTexel(bits, pitch, wMask, hMask, texelOr, cols[i], rows[i]);
        }
    }
    if (needEnd) {
        wk.q = SkipSteps(qc, dq, n - cq);
        wk.uv = _mm_setr_pd(SkipSteps(uc, du, n - cu), SkipSteps(vc, dv, n - cv));
    }
    return true;
}

namespace {

// One channel's clamped values c + k dc, k < n, at bit `sh` over `fixed`, estimated without the
// serial walk's chain of additions: the walk's sums and these differ by less than half of
// `bound`, so where no value lies within `bound` of a rounding edge (x.5) both clamp alike.
// False (out partly written) where one does.
MIRABU_TARGET_AVX2 bool EstimateColourRun(double c, double dc, uint32_t fixed, int sh,
                                          uint32_t* out, int n) {
    const double most = std::max(std::fabs(c), std::fabs(c + n * dc)) + std::fabs(dc) + 1.0;
    if (!(most < 0x1p40)) {
        return false;
    }
    const double bound = 2.0 * (n + 6) * most * 0x1p-52;
    const __m256d vc = _mm256_set1_pd(c), vdc = _mm256_set1_pd(dc), half = _mm256_set1_pd(0.5);
    const __m256d low = _mm256_set1_pd(bound), high = _mm256_set1_pd(1.0 - bound);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    const __m128i base = _mm_set1_epi32(static_cast<int>(fixed));
    const __m128i shift = _mm_cvtsi32_si128(sh);
    __m256d k = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    __m256d doubt = _mm256_setzero_pd();
    for (int i = 0; i < n; i += 4) {
        const __m256d r = _mm256_add_pd(_mm256_add_pd(vc, _mm256_mul_pd(k, vdc)), half);
        const __m256d f = _mm256_floor_pd(r);
        const __m256d frac = _mm256_sub_pd(r, f);
        doubt = _mm256_or_pd(doubt, _mm256_or_pd(_mm256_cmp_pd(frac, low, _CMP_LT_OQ),
                                                 _mm256_cmp_pd(frac, high, _CMP_GT_OQ)));
        const __m128i v = _mm_or_si128(
            base,
            _mm_sll_epi32(_mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(f, zero), top)), shift));
        if (i + 4 <= n) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        } else {
            const __m128i lanes =
                _mm_cmpgt_epi32(_mm_set1_epi32(n - i), _mm_setr_epi32(0, 1, 2, 3));
            _mm_maskstore_epi32(reinterpret_cast<int*>(out + i), lanes, v);
        }
        k = _mm256_add_pd(k, _mm256_set1_pd(4.0));
    }
    const bool sure = _mm256_movemask_pd(doubt) == 0;
    _mm256_zeroupper();
    return sure;
}

} // namespace

// Colours of a span without texture or perspective: diffuse[k] clamps c after k steps. A
// channel whose step is 0 keeps its value (c + 0 clamps as c), so only the others are clamped
// per pixel.
// needEnd: c is used after the span (else it is left undefined).
void WalkColours(double (&c)[4], const double (&dc)[4], uint32_t* diffuse, int n, bool needEnd) {
    uint32_t fixed = 0;
    int vary[4], nv = 0;
    for (int i = 0; i < 4; ++i) {
        if (dc[i] == 0.0) {
            fixed |= Clamp8Fast(c[i]) << (8 * i);
        } else {
            vary[nv++] = i;
        }
    }
    if (nv == 1) {
        // One channel changes (a line fading out): its value stays in a register.
        const int sh = 8 * vary[0];
        double v = c[vary[0]];
        const double dv = dc[vary[0]];
        if (n >= 4 && HaveAvx2() && EstimateColourRun(v, dv, fixed, sh, diffuse, n)) {
            c[vary[0]] = needEnd ? SkipSteps(v, dv, n) : v;
        } else {
            for (int k = 0; k < n; ++k) {
                diffuse[k] = fixed | (Clamp8Fast(v) << sh);
                v += dv;
            }
            c[vary[0]] = v;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            uint32_t d = fixed;
            for (int j = 0; j < nv; ++j) {
                const int i = vary[j];
                d |= Clamp8Fast(c[i]) << (8 * i);
                c[i] += dc[i];
            }
            diffuse[k] = d;
        }
    }
    for (int i = 0; i < 4 && n > 0; ++i) {
        if (dc[i] == 0.0) {
            c[i] += 0.0;
        }
    }
}

namespace {

// The diffuse colours of WalkSerial<kPersp, true, ...> from the channels' values cs (and q's, qs,
// with the divide): Clamp8Fast(c w) of each channel, w = 1 / q, two channels a pair of lanes by the
// same double operations.
template <bool kPersp>
void DiffuseFromRuns(const double (&cs)[4][256], const double* qs, uint32_t* diffuse, int n) {
    const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255.5);
    for (int k = 0; k < n; ++k) {
        __m128d lo = _mm_setr_pd(cs[0][k], cs[1][k]), hi = _mm_setr_pd(cs[2][k], cs[3][k]);
        if (kPersp) {
            const __m128d w = _mm_div_pd(one, _mm_set1_pd(qs[k]));
            lo = _mm_mul_pd(lo, w);
            hi = _mm_mul_pd(hi, w);
        }
        lo = _mm_add_pd(lo, half);
        hi = _mm_add_pd(hi, half);
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmpunord_pd(lo, lo), _mm_cmpunord_pd(hi, hi))) != 0) {
            const double w = kPersp ? 1.0 / qs[k] : 1.0;
            diffuse[k] = Clamp8Fast(cs[0][k] * w) | (Clamp8Fast(cs[1][k] * w) << 8) |
                         (Clamp8Fast(cs[2][k] * w) << 16) | (Clamp8Fast(cs[3][k] * w) << 24);
            continue;
        }
        // Clamp8Fast: floor(v + 0.5) clamped to 0..255 (trunc of the clamped sum).
        const __m128i a = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(lo, zero), top));
        const __m128i b = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(hi, zero), top));
        const __m128i four = _mm_unpacklo_epi64(a, b); // c0 c1 c2 c3 as 32-bit lanes
        diffuse[k] = static_cast<uint32_t>(
            _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(four, four), four)));
    }
}

// The texels of one 32-bit level wrapped by masks at the span's interpolants (qs null: without
// the divide), point or bilinear; bad[k] set where pixel k was not read.
void ReadLevelSpan(const CPixelBuffer& lv, bool linear, uint32_t texelOr, const double* us,
                   const double* vs, const double* qs, uint32_t* texel, uint8_t* bad, int n) {
    const int wMask = static_cast<int>(lv.Width()) - 1, hMask = static_cast<int>(lv.Height()) - 1;
    const auto W = static_cast<double>(lv.Width()), H = static_cast<double>(lv.Height());
    if (linear) {
        BilinearSpanWrapped(lv.Bits(), lv.Pitch(), wMask, hMask, texelOr, W, H, us, vs, qs, texel,
                            bad, n);
    } else {
        PointSpanWrapped(lv.Bits(), lv.Pitch(), wMask, hMask, texelOr, W, H, us, vs, qs, texel, bad,
                         n);
    }
}

// WalkSerial<kPersp, kGouraud, 3> (one level, bilinear) or of tex 4 and 5 (two levels blended,
// one level addressed, as WalkSerial<kPersp, kGouraud, 2> reads them through Sample) over a span:
// the interpolants' values from runs of exact steps, then the span's reads at once.
template <bool kPersp, bool kGouraud, int kTex>
void WalkLevels(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t* texel, uint32_t* diffuse,
                int n) {
    static_assert(kTex == 3 || kTex == 4 || kTex == 5);
    alignas(16) double us[258], vs[258], qs[258];
    const double u0 = _mm_cvtsd_f64(wk.uv), v0 = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.uv, wk.uv));
    const double du = _mm_cvtsd_f64(wk.duv), dv = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.duv, wk.duv));
    wk.uv = _mm_setr_pd(StepRun(u0, du, us, n), StepRun(v0, dv, vs, n));
    us[n] = vs[n] = 0;
    qs[n] = 1;
    if (kPersp) {
        wk.q = StepRun(wk.q, wk.dq, qs, n);
    }
    if (kGouraud) {
        alignas(16) double cs[4][256];
        for (int i = 0; i < 4; ++i) {
            wk.c[i] = StepRun(wk.c[i], wk.dc[i], cs[i], n);
        }
        DiffuseFromRuns<kPersp>(cs, qs, diffuse, n);
    }
    uint8_t bad[258];
    if (kTex == 5) {
        AddressedSpan(*st.level, st.addrU, st.addrV, st.linear, st.texelOr, us, vs,
                      kPersp ? qs : nullptr, texel, bad, n);
    } else {
        ReadLevelSpan(*st.level, kTex == 3 || st.linear, st.texelOr, us, vs,
                      kPersp ? qs : nullptr, texel, bad, n);
    }
    if (kTex == 4) {
        alignas(16) uint32_t second[256];
        uint8_t bad1[258];
        ReadLevelSpan(*st.level1, st.linear, st.texelOr, us, vs, kPersp ? qs : nullptr, second,
                      bad1, n);
        MixLevels(texel, second, st.mipWeight, n);
        for (int k = 0; k < n; ++k) {
            bad[k] |= bad1[k];
        }
    }
    for (int k = 0; k < n; ++k) {
        if (bad[k] != 0) {
            const double w = kPersp ? 1.0 / qs[k] : 1.0;
            texel[k] =
                Sample(*st.sampler, kPersp ? us[k] * w : us[k], kPersp ? vs[k] * w : vs[k], st.lod);
        }
    }
}

// kTex as SSimpleTriangle::tex. Long spans of point sampling without the divide take their
// interpolants' values from runs (StepRun), so no pixel waits for the previous one's additions.
template <bool kPersp, bool kGouraud, int kTex>
void WalkSimple(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t* texel, uint32_t* diffuse,
                int n, bool needEnd) {
    if (kTex == 0 && kGouraud && !kPersp) {
        std::fill_n(texel, n, 0xFFFFFFFFu);
        WalkColours(wk.c, wk.dc, diffuse, n, needEnd);
        return;
    }
    if (kTex == 0 && !kGouraud) {
        // Nothing is interpolated: q is read by no one after (the fog walks its own).
        std::fill_n(texel, n, 0xFFFFFFFFu);
        return;
    }
    if (kTex == 1 && kPersp && !kGouraud && n >= 8 && n <= 256 &&
        WalkPerspectivePoint(st, wk, texel, n, needEnd)) {
        return;
    }
    if constexpr (kTex == 3) {
        if (n >= 8 && n <= 256) {
            WalkLevels<kPersp, kGouraud, 3>(st, wk, texel, diffuse, n);
            return;
        }
    }
    if constexpr (kTex == 4 || kTex == 5) {
        if (n <= 256) {
            WalkLevels<kPersp, kGouraud, kTex>(st, wk, texel, diffuse, n);
            return;
        }
    }
    if (kTex != 1 || kPersp || n < 16) {
        WalkSerial<kPersp, kGouraud, kTex>(st, wk, texel, diffuse, n);
        return;
    }
    const uint8_t* bits = st.level->Bits();
    const size_t pitch = st.level->Pitch();
    const int wMask = static_cast<int>(st.level->Width()) - 1;
    const int hMask = static_cast<int>(st.level->Height()) - 1;
    const uint32_t texelOr = st.texelOr;
    const double u0 = _mm_cvtsd_f64(wk.uv), v0 = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.uv, wk.uv));
    const double du = _mm_cvtsd_f64(wk.duv), dv = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.duv, wk.duv));
    const double W = _mm_cvtsd_f64(wk.wh), H = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.wh, wk.wh));
    alignas(16) double cs[4][256];
    if (kGouraud) {
        for (int i = 0; i < 4; ++i) {
            wk.c[i] = StepRun(wk.c[i], wk.dc[i], cs[i], n);
        }
        for (int k = 0; k < n; ++k) {
            diffuse[k] = Clamp8Fast(cs[0][k]) | (Clamp8Fast(cs[1][k]) << 8) |
                         (Clamp8Fast(cs[2][k]) << 16) | (Clamp8Fast(cs[3][k]) << 24);
        }
    }
    if (dv == 0.0) {
        // One texel row (v + 0 floors as v), the columns from the runs of u.
        const int ty = FloorToInt(v0 * H);
        const auto* row =
            reinterpret_cast<const uint32_t*>(bits + static_cast<size_t>(ty & hMask) * pitch);
        // Long rows whose texel row changes with nearly every pixel row are not kept: saving
        // them costs more than the rare repeat gains (short ones may repeat across quads).
        const uint64_t draw = st.rowsRepeat || n < 64 ? st.draw : 0;
        const double u = PointSampleRowCached(draw, u0, du, row,
                                              std::countr_zero(static_cast<unsigned>(wMask + 1)),
                                              wMask, texelOr, texel, n, needEnd);
        wk.uv = _mm_setr_pd(u, v0 + dv);
        return;
    }
    alignas(16) double us[256], vs[256];
    wk.uv = _mm_setr_pd(StepRun(u0, du, us, n), StepRun(v0, dv, vs, n));
    for (int k = 0; k < n; ++k) {
        const __m128d at = _mm_mul_pd(_mm_setr_pd(us[k], vs[k]), wk.wh);
        int tx, ty;
        if (!FloorPair(at, &tx, &ty)) {
            tx = FloorToInt(us[k] * W);
            ty = FloorToInt(vs[k] * H);
        }
        texel[k] = WrappedTexel(bits, pitch, wMask, hMask, texelOr, tx, ty);
    }
}

} // namespace

template <bool kPersp, bool kGouraud> WalkFn PickWalk(int tex) {
    switch (tex) {
        case 0:
            return WalkSimple<kPersp, kGouraud, 0>;
        case 1:
            return WalkSimple<kPersp, kGouraud, 1>;
        case 3:
            return WalkSimple<kPersp, kGouraud, 3>;
        case 4:
            return WalkSimple<kPersp, kGouraud, 4>;
        case 5:
            return WalkSimple<kPersp, kGouraud, 5>;
        default:
            return WalkSimple<kPersp, kGouraud, 2>;
    }
}

namespace {

thread_local SColumnRuns t_columnRuns;

void PrefetchTargetRow(const SPipeline& p, int64_t y, int64_t xs, int64_t xe) {
    const CPixelBuffer& rt = *p.target->color;
    if (y >= p.target->clip.bottom) {
        return;
    }
    PrefetchLinesToWrite(rt.Row(static_cast<UINT>(y)), xs * rt.Bpp(), xe * rt.Bpp());
    if (p.zTest) {
        PrefetchLinesToWrite(p.target->depth->Row(static_cast<UINT>(y)), xs * 2, xe * 2);
    }
}

} // namespace

void DrawTriangle(const SPipeline& p, const SScreenVertex* a, const SScreenVertex* b,
                  const SScreenVertex* c) {
    STriangle t;
    const SScreenVertex* v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        t.fx[i] = ToFixed(v[i]->x);
        t.fy[i] = ToFixed(v[i]->y);
    }
    int64_t area =
        (t.fx[1] - t.fx[0]) * (t.fy[2] - t.fy[0]) - (t.fx[2] - t.fx[0]) * (t.fy[1] - t.fy[0]);
    if (area == 0) {
        return;
    }
    // Positive area is clockwise on the screen (y grows downward).
    if ((p.cull == D3DCULL_CCW && area < 0) || (p.cull == D3DCULL_CW && area > 0)) {
        return;
    }
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(t.fx[1], t.fx[2]);
        std::swap(t.fy[1], t.fy[2]);
    }
    const RECT& clip = p.target->clip;
    const int64_t minY =
        std::max<int64_t>(clip.top, CeilDiv(std::min({t.fy[0], t.fy[1], t.fy[2]}), kSub));
    const int64_t maxY =
        std::min<int64_t>(clip.bottom - 1, FloorDiv(std::max({t.fy[0], t.fy[1], t.fy[2]}), kSub));
    const int64_t minX =
        std::max<int64_t>(clip.left, CeilDiv(std::min({t.fx[0], t.fx[1], t.fx[2]}), kSub));
    const int64_t maxX =
        std::min<int64_t>(clip.right - 1, FloorDiv(std::max({t.fx[0], t.fx[1], t.fx[2]}), kSub));
    if (minY > maxY || minX > maxX) {
        return;
    }
    SetupAttributes(p, t, v, a);
    // Rows [shownFrom, shownTo] may pass the depth test: the others' spans (all of them in a
    // triangle hidden whole) lie beyond the depth bounds and draw nothing. The runs the spans
    // drawn may write are marked after them.
    int64_t shownFrom = minY, shownTo = maxY;
    CDepthBounds* const bounds = p.zWrite ? p.target->depthBounds : nullptr;
    if (p.hides != nullptr) {
        // The plane's least over the bounding box lies at a corner.
        const double ox = static_cast<double>(minX) - t.x0;
        const uint16_t least = std::min(
            LeastSpanDepth(t.a0[0], t.dx[0], t.dy[0], ox, static_cast<double>(minY) - t.y0,
                           maxX - minX + 1),
            LeastSpanDepth(t.a0[0], t.dx[0], t.dy[0], ox, static_cast<double>(maxY) - t.y0,
                           maxX - minX + 1));
        while (shownFrom <= maxY && DepthHidden(p, shownFrom, minX, maxX + 1, least)) {
            ++shownFrom;
        }
        if (shownFrom > maxY) {
            return;
        }
        while (DepthHidden(p, shownTo, minX, maxX + 1, least)) {
            --shownTo;
        }
    }
    SSimpleTriangle simple;
    const bool useSimple = p.simple;
    bool colourOnly = false;
    if (useSimple) {
        SetupSimple(p, t, 0, &simple);
        colourOnly = simple.tex == 0 && simple.diffuseOnly && t.diffuseAt >= 0 &&
                     p.stageCount == 1 && !t.perspective && !p.fog && p.testNoOp && !p.zTest;
    }
    SFadeTriangle fade;
    const bool fading = colourOnly && SetupFade(p, t, &fade);
    SEdgeStep steps[3];
    StartEdges(t.fx, t.fy, minY, steps);
    SSpanBuffers buf;
    if (fading) {
        DrawFadeRows(p, t, fade, steps, minY, maxY, minX, maxX, buf);
        return;
    }
    // A second stage's set-up (never a fading triangle's: it has one stage).
    SSimpleTriangle second;
    if (useSimple && p.stageCount == 2) {
        SetupSimple(p, t, 1, &second);
    }
    const bool tabled =
        useSimple && BuildColumnRuns(p, t, simple, minX, maxX, maxY - minY + 1, &t_columnRuns);
    SRunRow lastRun;
    SSimpleSpans spans;
    if (useSimple && !tabled && !colourOnly) {
        SetupSimpleSpans(p, t, simple, p.stageCount == 2 ? &second : nullptr, buf, &spans);
    }
    for (int64_t y = minY; y <= maxY; ++y) {
        int64_t xs = minX, xe = maxX; // inclusive
        BoundRowAndStep(steps, &xs, &xe);
        if (xs <= xe && y >= shownFrom && y <= shownTo) {
            PrefetchTargetRow(p, y + kPrefetchRows, xs, xe);
            if (tabled) {
                FillSpanFromRuns(p, t, simple, t_columnRuns, static_cast<int>(y),
                                 static_cast<int>(xs), static_cast<int>(xe) + 1, &lastRun);
            } else if (colourOnly) {
                ShadeColourSpan(p, t, static_cast<int>(y), static_cast<int>(xs),
                                static_cast<int>(xe) + 1, buf);
            } else if (useSimple) {
                ShadeSpanSimple(p, t, spans, static_cast<int>(y), static_cast<int>(xs),
                                static_cast<int>(xe) + 1, buf);
            } else {
                ShadeSpan(p, t, static_cast<int>(y), static_cast<int>(xs), static_cast<int>(xe) + 1,
                          buf);
            }
            if (bounds != nullptr) {
                bounds->Written(y, xs, xe + 1);
            }
        }
    }
}

template WalkFn PickWalk<false, false>(int);
template WalkFn PickWalk<false, true>(int);
template WalkFn PickWalk<true, false>(int);
template WalkFn PickWalk<true, true>(int);

} // namespace mirabu::d3d::raster
