// Span shaders: the per-pixel span of any state (the reference), the simple span shader and the
// span coloured by the diffuse colour alone.
#include "platform/d3d/RasterInternal.h"

#include <new>
#include <type_traits>

namespace mirabu::d3d::raster {

void ShadeSpan(const SPipeline& p, const STriangle& t, int y, int xs, int xe, SSpanBuffers& buf) {
    CPixelBuffer& rt = *p.target->color;
    uint8_t* row = rt.Row(static_cast<UINT>(y));
    uint16_t* zrow =
        p.zTest ? reinterpret_cast<uint16_t*>(p.target->depth->Row(static_cast<UINT>(y))) : nullptr;
    const bool testNoOp = AlphaTestIsNoOp(p);
    double v[kMaxAttr];
    const double ox = xs - t.x0, oy = y - t.y0;
    for (int i = 0; i < t.attrCount; ++i) {
        v[i] = t.a0[i] + t.dx[i] * ox + t.dy[i] * oy;
    }
    SPixelInputs in;
    in.diffuse = t.flatDiffuse;
    in.specular = t.flatSpecular;
    for (int x = xs; x < xe;) {
        const int n = std::min(256, xe - x);
        bool anyMasked = false;
        for (int k = 0; k < n; ++k, ++x) {
            const double w = t.perspective ? 1.0 / v[1] : 1.0;
            uint8_t keep = 1;
            uint16_t zq = 0;
            if (p.zTest) {
                zq = static_cast<uint16_t>(std::lround(std::clamp(v[0], 0.0, 1.0) * 65535.0));
                if (!Compare(p.zFunc, zq, zrow[x])) {
                    keep = 0;
                }
            }
            if (keep) {
                if (t.diffuseAt >= 0) {
                    const int d = t.diffuseAt;
                    in.diffuse = static_cast<uint32_t>(Clamp8(v[d] * w)) |
                                 (static_cast<uint32_t>(Clamp8(v[d + 1] * w)) << 8) |
                                 (static_cast<uint32_t>(Clamp8(v[d + 2] * w)) << 16) |
                                 (static_cast<uint32_t>(Clamp8(v[d + 3] * w)) << 24);
                }
                if (t.specularAt >= 0) {
                    const int d = t.specularAt;
                    in.specular = static_cast<uint32_t>(Clamp8(v[d] * w)) |
                                  (static_cast<uint32_t>(Clamp8(v[d + 1] * w)) << 8) |
                                  (static_cast<uint32_t>(Clamp8(v[d + 2] * w)) << 16) |
                                  (static_cast<uint32_t>(Clamp8(v[d + 3] * w)) << 24);
                }
                for (int s = 0; s < p.stageCount; ++s) {
                    const SStage& st = p.stages[s];
                    if (st.readsTexture && st.sampler.count > 0) {
                        const int a = t.uvAt[st.coordSet];
                        in.texel[s] = Sample(st.sampler, v[a] * w, v[a + 1] * w, t.lod[s]);
                    } else {
                        in.texel[s] = 0xFFFFFFFFu;
                    }
                }
                const uint32_t c = RunStages(p, in);
                buf.src[k] = c;
                if (!testNoOp && !Compare(p.alphaFunc, static_cast<int>(c >> 24), p.alphaRef)) {
                    keep = 0;
                } else if (p.zWrite) {
                    zrow[x] = zq;
                }
            }
            buf.mask[k] = keep;
            anyMasked |= keep == 0;
            for (int i = 0; i < t.attrCount; ++i) {
                v[i] += t.dx[i];
            }
        }
        const int x0 = x - n;
        BlendSpan(p.blend, rt.Format(), row + static_cast<size_t>(x0) * rt.Bpp(), buf.src,
                  anyMasked ? buf.mask : nullptr, n);
    }
}

namespace {

// out[k] = s after k steps of s = fl(s + d); returns s after n steps. Long spans take their
// values from runs of exact steps (StepRun), short ones from the chain itself.
double Walk(double s, double d, double* out, int n) {
    if (n >= 16) {
        return StepRun(s, d, out, n);
    }
    for (int k = 0; k < n; ++k) {
        out[k] = s;
        s += d;
    }
    return s;
}

// The 16-bit depth of each of n pixels as ShadeSpan rounds it, z stepping serially by dz from
// the first; z is left after n steps. Two pixels at a time: the clamp, the product and the
// rounding (half away from zero, as RoundWeight) are the same double operations lane by lane.
uint16_t DepthValue(double v) {
    const double zc = std::clamp(v, 0.0, 1.0) * 65535.0;
    return static_cast<uint16_t>(zc >= 0.0 && zc <= 65535.0 ? RoundWeight(zc) : std::lround(zc));
}

// DepthValues' rounding of zs[k] eight at a time, for processors with AVX2 (the same double
// operations lane by lane); returns the pixels done (a multiple of eight).
// Four depth values as 32-bit lanes: trunc(c), plus one where c - trunc(c) >= 0.5.
MIRABU_TARGET_AVX2 inline __m128i RoundDepthFour(__m256d v) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d c = _mm256_mul_pd(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), one),
                                    _mm256_set1_pd(65535.0));
    const __m128i t = _mm256_cvttpd_epi32(c);
    const __m256d up =
        _mm256_cmp_pd(_mm256_sub_pd(c, _mm256_cvtepi32_pd(t)), _mm256_set1_pd(0.5), _CMP_GE_OQ);
    return _mm_add_epi32(t, _mm256_cvttpd_epi32(_mm256_and_pd(up, one)));
}

MIRABU_TARGET_AVX2 int DepthValuesAvx2(const double* zs, uint16_t* zq, int n) {
    const __m128i bias = _mm_set1_epi32(32768), unbias = _mm_set1_epi16(-32768);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256d a = _mm256_loadu_pd(zs + k), b = _mm256_loadu_pd(zs + k + 4);
        if (_mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(a, a, _CMP_UNORD_Q),
                                            _mm256_cmp_pd(b, b, _CMP_UNORD_Q))) != 0) {
            for (int j = k; j < k + 8; ++j) {
                zq[j] = DepthValue(zs[j]);
            }
            continue;
        }
        const __m128i r = _mm_packs_epi32(_mm_sub_epi32(RoundDepthFour(a), bias),
                                          _mm_sub_epi32(RoundDepthFour(b), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(zq + k), _mm_xor_si128(r, unbias));
    }
    _mm256_zeroupper();
    return k;
}

void DepthValues(double& z, double dz, uint16_t* zq, int n) {
    alignas(16) double zs[256];
    z = Walk(z, dz, zs, n);
    const auto one = DepthValue;
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(1.0);
    const __m128d scale = _mm_set1_pd(65535.0), half = _mm_set1_pd(0.5);
    // Two pixels: their rounded values in the low two 32-bit lanes.
    auto two = [&](__m128d v) {
        const __m128d c = _mm_mul_pd(_mm_min_pd(_mm_max_pd(v, zero), top), scale);
        const __m128i t = _mm_cvttpd_epi32(c);
        const __m128i up = _mm_castpd_si128(_mm_cmpge_pd(_mm_sub_pd(c, _mm_cvtepi32_pd(t)), half));
        return _mm_sub_epi32(t, _mm_shuffle_epi32(up, _MM_SHUFFLE(3, 3, 2, 0)));
    };
    const __m128i bias = _mm_set1_epi32(32768), unbias = _mm_set1_epi16(-32768);
    int k = n >= 8 && HaveAvx2() ? DepthValuesAvx2(zs, zq, n) : 0;
    for (; k + 4 <= n; k += 4) {
        const __m128d a = _mm_load_pd(zs + k), b = _mm_load_pd(zs + k + 2);
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmpunord_pd(a, a), _mm_cmpunord_pd(b, b))) != 0) {
            for (int j = k; j < k + 4; ++j) {
                zq[j] = one(zs[j]);
            }
            continue;
        }
        // 0..65535 to 16 bits by the signed pack: shifted down by 32768 and back.
        const __m128i r = _mm_sub_epi32(_mm_unpacklo_epi64(two(a), two(b)), bias);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(zq + k),
                         _mm_xor_si128(_mm_packs_epi32(r, r), unbias));
    }
    for (; k < n; ++k) {
        zq[k] = one(zs[k]);
    }
}

// mask[k] &= the alpha test of src[k] against ref; true where some pixel fails.
template <class F> bool AlphaTestWith(F pass, const uint32_t* src, uint8_t* mask, int n) {
    int failed = 0;
    for (int k = 0; k < n; ++k) {
        const uint8_t keep = mask[k] & (pass(static_cast<int>(src[k] >> 24)) ? 1 : 0);
        mask[k] = keep;
        failed |= keep ^ 1;
    }
    return failed != 0;
}

// The fog factor of each of n pixels: Clamp8Fast(fog / q) with perspective, Clamp8Fast(fog)
// without, fog and q stepping serially (both are left after n steps). The divides, products
// and roundings are the same double operations two lanes at a time.
uint8_t FogFactor(const double* fs, const double* qs, bool perspective, int k) {
    return static_cast<uint8_t>(Clamp8Fast(perspective ? fs[k] * (1.0 / qs[k]) : fs[k]));
}

// FogFactors' factors eight at a time, for processors with AVX2 (the same double operations lane
// by lane); returns the pixels done (a multiple of eight).
MIRABU_TARGET_AVX2 inline __m256d FogSumFour(const double* fs, const double* qs, bool perspective,
                                             int at) {
    const __m256d v = _mm256_loadu_pd(fs + at);
    return _mm256_add_pd(
        perspective ? _mm256_mul_pd(v, _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_loadu_pd(qs + at)))
                    : v,
        _mm256_set1_pd(0.5));
}

MIRABU_TARGET_AVX2 int FogFactorsAvx2(const double* fs, const double* qs, bool perspective,
                                      uint8_t* f, int n) {
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.5);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256d a = FogSumFour(fs, qs, perspective, k),
                      b = FogSumFour(fs, qs, perspective, k + 4);
        if (_mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(a, a, _CMP_UNORD_Q),
                                            _mm256_cmp_pd(b, b, _CMP_UNORD_Q))) != 0) {
            for (int j = k; j < k + 8; ++j) {
                f[j] = FogFactor(fs, qs, perspective, j);
            }
            continue;
        }
        const __m128i ta = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(a, zero), top));
        const __m128i tb = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(b, zero), top));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ta, tb), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(f + k), bytes);
    }
    _mm256_zeroupper();
    return k;
}

void FogFactors(double& fog, double dfog, double& q, double dq, bool perspective, uint8_t* f,
                int n) {
    alignas(16) double fs[256], qs[256];
    fog = Walk(fog, dfog, fs, n);
    if (perspective) {
        q = Walk(q, dq, qs, n);
    }
    const __m128d one = _mm_set1_pd(1.0), half = _mm_set1_pd(0.5);
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255.5);
    auto sum = [&](int at) {
        const __m128d v = _mm_load_pd(fs + at);
        return _mm_add_pd(perspective ? _mm_mul_pd(v, _mm_div_pd(one, _mm_load_pd(qs + at))) : v,
                          half);
    };
    int k = n >= 8 && HaveAvx2() ? FogFactorsAvx2(fs, qs, perspective, f, n) : 0;
    for (; k + 4 <= n; k += 4) {
        const __m128d a = sum(k), b = sum(k + 2);
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmpunord_pd(a, a), _mm_cmpunord_pd(b, b))) != 0) {
            for (int j = k; j < k + 4; ++j) {
                f[j] = FogFactor(fs, qs, perspective, j);
            }
            continue;
        }
        // floor(r) clamped to 0..255: r below 0 gives 0, r of 256 or more 255, else trunc(r).
        const __m128i t =
            _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(a, zero), top)),
                               _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(b, zero), top)));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(t, t), t);
        const int32_t four = _mm_cvtsi128_si32(bytes);
        std::memcpy(f + k, &four, 4);
    }
    for (; k < n; ++k) {
        f[k] = FogFactor(fs, qs, perspective, k);
    }
}

// zrow[k] = zq[k] where mask[k] is set (every k where mask is null), eight at a time without a
// branch a pixel (the others are written back as they were).
void WriteDepth(uint16_t* zrow, const uint16_t* zq, const uint8_t* mask, int n) {
    if (mask == nullptr) {
        std::memcpy(zrow, zq, static_cast<size_t>(n) * 2);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + k));
        const __m128i keepOld = _mm_cmpeq_epi16(_mm_unpacklo_epi8(m, zero), zero);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zrow + k));
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zq + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(zrow + k),
                         _mm_or_si128(_mm_and_si128(keepOld, old), _mm_andnot_si128(keepOld, now)));
    }
    for (; k < n; ++k) {
        if (mask[k] != 0) {
            zrow[k] = zq[k];
        }
    }
}

// ApplyFog eight pixels a step, for processors with AVX2 (the same 16-bit lane arithmetic);
// returns the pixels done (a multiple of eight).
MIRABU_TARGET_AVX2 int ApplyFogAvx2(uint32_t* px, const uint8_t* f, uint32_t fogColor, int n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fc = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(fogColor)), zero);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + k), Fog8(c, f + k, fc));
    }
    _mm256_zeroupper();
    return k;
}

// px[k] = Mul255(c, f[k]) + Mul255(fog colour, 255 - f[k]) per colour channel, alpha kept; four
// pixels at a time in 16-bit lanes (eight with AVX2).
void ApplyFog(uint32_t* px, const uint8_t* f, uint32_t fogColor, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i fc = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(fogColor)), zero);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    auto mix = [&](__m128i c16, __m128i f16) {
        return _mm_add_epi16(Mul255x8(c16, f16), Mul255x8(fc, _mm_sub_epi16(full, f16)));
    };
    int k = n >= 8 && HaveAvx2() ? ApplyFogAvx2(px, f, fogColor, n) : 0;
    for (; k + 4 <= n; k += 4) {
        int32_t four;
        std::memcpy(&four, f + k, 4);
        const __m128i f16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
        const __m128i f2 = _mm_unpacklo_epi16(f16, f16); // f0 f0 f1 f1 f2 f2 f3 f3
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + k));
        const __m128i lo = mix(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi32(f2, f2));
        const __m128i hi = mix(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi32(f2, f2));
        const __m128i out = _mm_or_si128(_mm_andnot_si128(alpha, _mm_packus_epi16(lo, hi)),
                                         _mm_and_si128(c, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px + k), out);
    }
    for (; k < n; ++k) {
        const uint32_t c = px[k], g = f[k];
        uint32_t out = c & 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
            out |= (Mul255((c >> sh) & 0xFF, g) + Mul255((fogColor >> sh) & 0xFF, 255 - g)) << sh;
        }
        px[k] = out;
    }
}

} // namespace

namespace {

// f.template operator()<kFunc>() with the comparison func as a constant of the call.
template <class F> int WithDepthFunc(DWORD func, F&& f) {
    switch (func) {
        case D3DCMP_NEVER:
            return f.template operator()<D3DCMP_NEVER>();
        case D3DCMP_LESS:
            return f.template operator()<D3DCMP_LESS>();
        case D3DCMP_EQUAL:
            return f.template operator()<D3DCMP_EQUAL>();
        case D3DCMP_LESSEQUAL:
            return f.template operator()<D3DCMP_LESSEQUAL>();
        case D3DCMP_GREATER:
            return f.template operator()<D3DCMP_GREATER>();
        case D3DCMP_NOTEQUAL:
            return f.template operator()<D3DCMP_NOTEQUAL>();
        case D3DCMP_GREATEREQUAL:
            return f.template operator()<D3DCMP_GREATEREQUAL>();
        default:
            return f.template operator()<D3DCMP_ALWAYS>();
    }
}

// The depth test of eight pixels, all ones in the 16-bit lanes that pass: their depths q against
// the row's z, both offset by -32768 so that signed lanes compare as the unsigned values.
template <DWORD kFunc> inline __m128i DepthPass(__m128i q, __m128i z) {
    const __m128i all = _mm_set1_epi16(-1);
    switch (kFunc) {
        case D3DCMP_NEVER:
            return _mm_setzero_si128();
        case D3DCMP_LESS:
            return _mm_cmpgt_epi16(z, q);
        case D3DCMP_EQUAL:
            return _mm_cmpeq_epi16(z, q);
        case D3DCMP_LESSEQUAL:
            return _mm_xor_si128(_mm_cmpgt_epi16(q, z), all);
        case D3DCMP_GREATER:
            return _mm_cmpgt_epi16(q, z);
        case D3DCMP_NOTEQUAL:
            return _mm_xor_si128(_mm_cmpeq_epi16(z, q), all);
        case D3DCMP_GREATEREQUAL:
            return _mm_xor_si128(_mm_cmpgt_epi16(z, q), all);
        default:
            return all;
    }
}

// DepthTestSpan's eight-pixel steps for one comparison (chosen once a span, not a step); returns
// the pixels that pass among the first n rounded down to eight. kWrite: the values of the pixels
// that pass are stored into the row in the same pass (the others stored back as they were).
template <DWORD kFunc, bool kWrite>
int DepthTestEights(const uint16_t* zq, bool constant, uint16_t* zrow, uint8_t* mask, int n) {
    const __m128i offset = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    const __m128i fixed = _mm_set1_epi16(static_cast<short>(zq[0]));
    const __m128i fixedQ = _mm_xor_si128(fixed, offset);
    const auto pass = DepthPass<kFunc>;
    __m128i sum = zero;
    for (int k = 0; k + 8 <= n; k += 8) {
        auto* at = reinterpret_cast<__m128i*>(zrow + k);
        const __m128i old = _mm_loadu_si128(at);
        const __m128i values =
            constant ? fixed : _mm_loadu_si128(reinterpret_cast<const __m128i*>(zq + k));
        const __m128i q = constant ? fixedQ : _mm_xor_si128(values, offset);
        const __m128i passes = pass(q, _mm_xor_si128(old, offset));
        if (kWrite) {
            _mm_storeu_si128(
                at, _mm_or_si128(_mm_and_si128(passes, values), _mm_andnot_si128(passes, old)));
        }
        const __m128i bytes = _mm_and_si128(_mm_packs_epi16(passes, zero), one);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(mask + k), bytes);
        sum = _mm_add_epi64(sum, _mm_sad_epu8(bytes, zero));
    }
    return _mm_cvtsi128_si32(sum);
}

} // namespace

// mask[k] = 1 where the depth test of zq[k] (zq[0] for every pixel when `constant`) against
// zrow[k] passes, else 0; returns the number of pixels that pass. Eight pixels a step: the
// depths compared as signed 16-bit lanes offset by -32768 (the order of the unsigned values),
// packed to bytes and counted by sums of absolute differences. With `write` the values of the
// pixels that pass are written to zrow in the same pass (as WriteDepth would after it).
int DepthTestSpan(DWORD func, const uint16_t* zq, bool constant, uint16_t* zrow, uint8_t* mask,
                  int n, bool write) {
    int passed = WithDepthFunc(func, [&]<DWORD kFunc>() {
        return write ? DepthTestEights<kFunc, true>(zq, constant, zrow, mask, n)
                     : DepthTestEights<kFunc, false>(zq, constant, zrow, mask, n);
    });
    for (int k = n & ~7; k < n; ++k) {
        const uint16_t q = constant ? zq[0] : zq[k];
        mask[k] = Compare(func, q, zrow[k]) ? 1 : 0;
        if (write && mask[k] != 0) {
            zrow[k] = q;
        }
        passed += mask[k];
    }
    return passed;
}

namespace {

// DepthValues and DepthTestSpan of one run of exact steps (see FindRun), for processors with
// AVX2: pixel k's depth is s + k step, made eight at a time in registers (the values FillRun
// stores), rounded as DepthValue rounds it and compared with the row, without the walk's doubles
// going through memory. The run's values are finite. Returns the pixels that pass.
// RoundDepthFour of values known to lie in [0, 1] (the clamp leaves them as they are): the
// rounding's carry taken from the comparison's lanes as they are, not converted.
MIRABU_TARGET_AVX2 inline __m128i RoundDepthFourInRange(__m256d v) {
    const __m256d c = _mm256_mul_pd(v, _mm256_set1_pd(65535.0));
    const __m128i t = _mm256_cvttpd_epi32(c);
    const __m256i up = _mm256_castpd_si256(
        _mm256_cmp_pd(_mm256_sub_pd(c, _mm256_cvtepi32_pd(t)), _mm256_set1_pd(0.5), _CMP_GE_OQ));
    // The low halves of the four all-ones or zero 64-bit lanes: -1 where the value rounds up.
    const __m256i low = _mm256_permutevar8x32_epi32(up, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return _mm_sub_epi32(t, _mm256_castsi256_si128(low));
}

// One pixel's depth test: its value q against the row's *z (written there where it passes
// with kWrite); 1 where it passes.
template <DWORD kFunc, bool kWrite> inline uint8_t TestDepthOne(uint16_t q, uint16_t* z) {
    const uint8_t pass = Compare(kFunc, q, *z) ? 1 : 0;
    if (kWrite && pass != 0) {
        *z = q;
    }
    return pass;
}

// kWrite: the depths of the pixels that pass are written to the row in the same pass.
template <DWORD kFunc, bool kInRange, bool kWrite>
MIRABU_TARGET_AVX2 int DepthRunTestAvx2(double s, double step, uint16_t* zrow, uint16_t* zq,
                                        uint8_t* mask, int count) {
    const __m256d base = _mm256_set1_pd(s), st = _mm256_set1_pd(step);
    const __m256d four = _mm256_set1_pd(4.0), eight = _mm256_set1_pd(8.0);
    const __m128i bias = _mm_set1_epi32(32768), offset = _mm_set1_epi16(-32768);
    const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    __m256d j = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    __m128i sum = zero;
    const auto roundFour = kInRange ? RoundDepthFourInRange : RoundDepthFour;
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256d a = _mm256_add_pd(base, _mm256_mul_pd(j, st));
        const __m256d b = _mm256_add_pd(base, _mm256_mul_pd(_mm256_add_pd(j, four), st));
        j = _mm256_add_pd(j, eight);
        // The rounded depths less 32768, as signed lanes: offset as DepthPass compares them.
        const __m128i q =
            _mm_packs_epi32(_mm_sub_epi32(roundFour(a), bias), _mm_sub_epi32(roundFour(b), bias));
        const __m128i values = _mm_xor_si128(q, offset);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(zq + k), values);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zrow + k));
        const __m128i passes = DepthPass<kFunc>(q, _mm_xor_si128(old, offset));
        if (kWrite) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(zrow + k),
                             _mm_or_si128(_mm_and_si128(passes, values),
                                          _mm_andnot_si128(passes, old)));
        }
        const __m128i bytes = _mm_and_si128(_mm_packs_epi16(passes, zero), one);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(mask + k), bytes);
        sum = _mm_add_epi64(sum, _mm_sad_epu8(bytes, zero));
    }
    _mm256_zeroupper();
    int passed = _mm_cvtsi128_si32(sum);
    for (; k < count; ++k) {
        zq[k] = DepthValue(s + static_cast<double>(k) * step);
        mask[k] = TestDepthOne<kFunc, kWrite>(zq[k], zrow + k);
        passed += mask[k];
    }
    return passed;
}

// DepthWalkTest a run at a time for one comparison (chosen once a span).
template <DWORD kFunc, bool kWrite>
int DepthWalkTestRuns(double& z, double dz, uint16_t* zrow, uint16_t* zq, uint8_t* mask, int n) {
    int passed = 0;
    double s = z;
    for (int k = 0; k < n;) {
        const SStepRun run = FindRun(s, dz, n - k);
        if (run.count < 8) {
            // A binade's end, a tie or an unusual value: serial steps, as the walk takes them.
            zq[k] = DepthValue(s);
            mask[k] = TestDepthOne<kFunc, kWrite>(zq[k], zrow + k);
            passed += mask[k];
            s = s + dz;
            ++k;
            continue;
        }
        // The run's values are monotonic: where its ends lie in [0, 1], all do.
        const double end = s + static_cast<double>(run.count - 1) * run.step;
        passed += s >= 0.0 && s <= 1.0 && end >= 0.0 && end <= 1.0
                      ? DepthRunTestAvx2<kFunc, true, kWrite>(s, run.step, zrow + k, zq + k,
                                                              mask + k, run.count)
                      : DepthRunTestAvx2<kFunc, false, kWrite>(s, run.step, zrow + k, zq + k,
                                                               mask + k, run.count);
        k += run.count;
        s = s + static_cast<double>(run.count) * run.step;
    }
    z = s;
    return passed;
}

// DepthValues and DepthTestSpan of a short span (fewer pixels than a group of eight) in one
// loop for one comparison: z stepped serially (the chain Walk takes for short spans), each value
// rounded as DepthValue rounds it and compared with the row.
template <DWORD kFunc, bool kWrite>
int DepthWalkTestShort(double& z, double dz, uint16_t* zrow, uint16_t* zq, uint8_t* mask, int n) {
    int passed = 0;
    double s = z;
    for (int k = 0; k < n; ++k) {
        zq[k] = DepthValue(s);
        mask[k] = TestDepthOne<kFunc, kWrite>(zq[k], zrow + k);
        passed += mask[k];
        s += dz;
    }
    z = s;
    return passed;
}

} // namespace

int DepthWalkTest(DWORD func, double& z, double dz, uint16_t* zrow, uint16_t* zq, uint8_t* mask,
                  int n, bool write) {
    if (n < 8) {
        return WithDepthFunc(func, [&]<DWORD kFunc>() {
            return write ? DepthWalkTestShort<kFunc, true>(z, dz, zrow, zq, mask, n)
                         : DepthWalkTestShort<kFunc, false>(z, dz, zrow, zq, mask, n);
        });
    }
    if (!HaveAvx2() || dz == 0.0) {
        if (dz == 0.0) {
            // A constant depth (flat layers, often at 0, where no run of steps is found): one
            // value for every pixel, compared in the constant form.
            std::fill(zq, zq + n, DepthValue(z));
            z = z + dz;
            return DepthTestSpan(func, zq, true, zrow, mask, n, write);
        }
        DepthValues(z, dz, zq, n);
        return DepthTestSpan(func, zq, false, zrow, mask, n, write);
    }
    return WithDepthFunc(func, [&]<DWORD kFunc>() {
        return write ? DepthWalkTestRuns<kFunc, true>(z, dz, zrow, zq, mask, n)
                     : DepthWalkTestRuns<kFunc, false>(z, dz, zrow, zq, mask, n);
    });
}

// The index after the last non-zero byte of mask[0, n) (0 where all are zero), sixteen bytes a
// step from the end.
int EndOfMask(const uint8_t* mask, int n) {
    const __m128i zero = _mm_setzero_si128();
    while (n >= 16) {
        const int zeros = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + n - 16)), zero));
        if (zeros != 0xFFFF) {
            return n - std::countl_zero(static_cast<uint32_t>(~zeros & 0xFFFF)) + 16;
        }
        n -= 16;
    }
    while (n > 0 && mask[n - 1] == 0) {
        --n;
    }
    return n;
}

// The index of the first non-zero byte of mask[0, n) (n where all are zero), sixteen bytes a step.
int StartOfMask(const uint8_t* mask, int n) {
    const __m128i zero = _mm_setzero_si128();
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const int zeros = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + k)), zero));
        if (zeros != 0xFFFF) {
            return k + std::countr_zero(static_cast<uint32_t>(~zeros & 0xFFFF));
        }
    }
    while (k < n && mask[k] == 0) {
        ++k;
    }
    return k;
}

// The fewest leading hidden pixels of a span part the walks jump over (SkipSteps) rather than
// shade: below it, finding the runs costs more than the shading saved.
constexpr int kLeastSkipped = 8;

// mask[k] &= the alpha test of src[k] (its alpha against ref); true where some pixel fails.
// Sixteen pixels a step: the alphas compared in 32-bit lanes, the results packed to bytes.
bool AlphaTest(DWORD func, int ref, const uint32_t* src, uint8_t* mask, int n) {
    const __m128i r = _mm_set1_epi32(ref), zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi32(-1);
    auto pass = [&](__m128i a) {
        switch (func) {
            case D3DCMP_NEVER:
                return zero;
            case D3DCMP_LESS:
                return _mm_cmpgt_epi32(r, a);
            case D3DCMP_EQUAL:
                return _mm_cmpeq_epi32(a, r);
            case D3DCMP_LESSEQUAL:
                return _mm_or_si128(_mm_cmpgt_epi32(r, a), _mm_cmpeq_epi32(a, r));
            case D3DCMP_GREATER:
                return _mm_cmpgt_epi32(a, r);
            case D3DCMP_NOTEQUAL:
                return _mm_xor_si128(_mm_cmpeq_epi32(a, r), all);
            case D3DCMP_GREATEREQUAL:
                return _mm_or_si128(_mm_cmpgt_epi32(a, r), _mm_cmpeq_epi32(a, r));
            default:
                return all;
        }
    };
    auto four = [&](int k) {
        return pass(_mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)), 24));
    };
    __m128i failed = zero;
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i passed = _mm_packs_epi16(_mm_packs_epi32(four(k), four(k + 4)),
                                               _mm_packs_epi32(four(k + 8), four(k + 12)));
        auto* m = reinterpret_cast<__m128i*>(mask + k);
        const __m128i keep = _mm_and_si128(_mm_loadu_si128(m), passed);
        _mm_storeu_si128(m, keep);
        failed = _mm_or_si128(failed, _mm_cmpeq_epi8(keep, zero));
    }
    bool any = _mm_movemask_epi8(failed) != 0;
    if (k < n) {
        any |= AlphaTestWith([func, ref](int a) { return Compare(func, a, ref); }, src + k,
                             mask + k, n - k);
    }
    return any;
}

// px = (px & 0x00FFFFFF) | alpha.
void ReplaceAlpha(uint32_t* px, uint32_t alpha, int n) {
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF), a = _mm_set1_epi32(static_cast<int>(alpha));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(px + i);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), keep), a));
    }
    for (; i < n; ++i) {
        px[i] = (px[i] & 0x00FFFFFFu) | alpha;
    }
}

// Opaque texels unchanged, copied or blended normally onto a 32-bit target, replace its
// pixels: the span's point-sampled texels can go straight into the target's row.
bool TexelsReplaceTarget(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                         bool twoStages) {
    const CPixelBuffer& rt = *p.target->color;
    const bool is32 = rt.Format() == D3DFMT_A8R8G8B8 || rt.Format() == D3DFMT_X8R8G8B8;
    const uint32_t targetOr = rt.Format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    return st.tex == 1 && t.diffuseAt < 0 && st.identity && !twoStages && !p.fog && p.testNoOp &&
           !p.zTest && st.texelOr == 0xFF000000u && st.level != p.target->color && is32 &&
           (p.blend.kind == SBlendState::kCopy || p.blend.kind == SBlendState::kNormal) &&
           (p.blend.writeMask | targetOr) == 0xFFFFFFFFu;
}

void SetupSimpleSpans(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                      const SSimpleTriangle* second, SSpanBuffers& buf, SSimpleSpans* s) {
    s->st = &st;
    s->second = second;
    const int tex = st.tex;
    if (tex != 0) {
        s->ua = t.uvAt[p.stages[0].coordSet];
    }
    if (tex == 1 || tex == 3) {
        s->wh = _mm_setr_pd(static_cast<double>(st.level->Width()),
                            static_cast<double>(st.level->Height()));
    }
    s->gouraud = t.diffuseAt >= 0;
    s->walk = t.perspective ? (s->gouraud ? PickWalk<true, true>(tex) : PickWalk<true, false>(tex))
                            : (s->gouraud ? PickWalk<false, true>(tex)
                                          : PickWalk<false, false>(tex));
    if (second != nullptr && second->tex != 0) {
        s->ua2 = t.uvAt[p.stages[1].coordSet];
        if (second->tex == 1 || second->tex == 3) {
            s->wh2 = _mm_setr_pd(static_cast<double>(second->level->Width()),
                                 static_cast<double>(second->level->Height()));
        }
        s->walk2 = t.perspective ? PickWalk<true, false>(second->tex)
                                 : PickWalk<false, false>(second->tex);
    }
    s->replace = TexelsReplaceTarget(p, t, st, second != nullptr);
    // Without per-pixel colours, fog, tests or depth the stages' rules run inside the blend.
    s->secondRuns = second != nullptr && !second->identity;
    s->fuse = !s->gouraud && !p.fog && p.testNoOp && !p.zTest;
    // One stage without a texture or per-pixel colours: every pixel's result is the same, made
    // once by the rule of the others.
    s->flatColour = tex == 0 && !s->gouraud && second == nullptr;
    if (s->flatColour) {
        const uint32_t white = 0xFFFFFFFFu;
        CombineSimple(st.ops, &white, nullptr, nullptr, &s->flat, 1);
    }
    // Opaque texels under a constant alpha: the alpha set in place costs less than the rule.
    s->alphaOnly = s->fuse && st.constantAlpha;
    if (s->fuse) {
        SStagedSpan& staged = s->staged;
        staged.texels = buf.src;
        staged.texels2 = s->walk2 != nullptr ? s->texel2 : nullptr;
        staged.firstApplies = !st.identity && !s->alphaOnly && !s->flatColour;
        staged.first = StageRule(st.ops);
        staged.secondApplies = s->secondRuns;
        if (s->secondRuns) {
            staged.second = StageRule(second->ops);
        }
    }
    // A constant factor of 255 keeps every colour as it is: Mul255(c, 255) == c, and the fog
    // colour's share Mul255(fog, 0) is 0.
    s->fogs = p.fog && (t.specularAt >= 0 || (t.flatSpecular >> 24) != 255);
    if (s->fogs && t.specularAt < 0) {
        std::memset(s->fogFactor, static_cast<int>(t.flatSpecular >> 24), sizeof s->fogFactor);
    }
    // A flat colour passes the alpha test at every pixel or at none (the fog keeps the alpha):
    // where it fails nothing is drawn, not even the depth.
    bool testNoOp = p.testNoOp;
    if (s->flatColour && !testNoOp) {
        testNoOp = Compare(p.alphaFunc, static_cast<int>(s->flat >> 24), p.alphaRef);
        s->hidden = !testNoOp;
    }
    // One stage's rule (with the diffuse colours as its current colour: the first stage has no
    // other), the fog, the alpha test and the blend in one pass. A constant alpha in place of the
    // texels' is the rule itself (Mul255(t, 255) == t for the opaque texels' channels,
    // Mul255(255, a) == a).
    s->oneTail = !s->fuse && !s->replace && second == nullptr &&
                 !(s->gouraud && st.diffuseOnly) &&
                 ShadedSpanBlends(p.blend, p.target->color->Format());
    if (s->oneTail) {
        SShadedSpan& sh = s->shaded;
        sh.texels = buf.src;
        sh.applies = !st.identity && !s->flatColour;
        const SSimpleOperands& o = st.ops;
        sh.rule = {o.texA, o.difA, o.constA, o.texB, o.difB, o.constB};
        sh.diffuse = s->gouraud ? s->diffuse : nullptr;
        sh.fog = s->fogs ? s->fogFactor : nullptr;
        sh.fogColor = p.fogColor;
        sh.alphaTest = !testNoOp;
        sh.alphaFunc = p.alphaFunc;
        sh.alphaRef = p.alphaRef;
    }
}

void ShadeSpanSimple(const SPipeline& p, const STriangle& t, SSimpleSpans& s, int y, int xs,
                     int xe, SSpanBuffers& buf) {
    if (s.hidden) {
        return;
    }
    const SSimpleTriangle& st = *s.st;
    const SSimpleTriangle* second = s.second;
    CPixelBuffer& rt = *p.target->color;
    uint8_t* row = rt.Row(static_cast<UINT>(y));
    // Start values as ShadeSpan computes them.
    const double ox = xs - t.x0, oy = y - t.y0;
    auto start = [&](int i) { return t.a0[i] + t.dx[i] * ox + t.dy[i] * oy; };
    const int tex = st.tex;
    const bool gouraud = s.gouraud;
    SSimpleWalk wk;
    wk.q = start(1);
    wk.dq = t.dx[1];
    if (tex != 0) {
        wk.uv = _mm_setr_pd(start(s.ua), start(s.ua + 1));
        wk.duv = _mm_setr_pd(t.dx[s.ua], t.dx[s.ua + 1]);
        wk.wh = s.wh;
    }
    if (gouraud) {
        for (int k = 0; k < 4; ++k) {
            wk.c[k] = start(t.diffuseAt + k);
            wk.dc[k] = t.dx[t.diffuseAt + k];
        }
    }
    const WalkFn walk = s.walk;
    SSimpleWalk wk2;
    const WalkFn walk2 = s.walk2;
    if (walk2 != nullptr) {
        wk2.q = wk.q;
        wk2.dq = wk.dq;
        wk2.uv = _mm_setr_pd(start(s.ua2), start(s.ua2 + 1));
        wk2.duv = _mm_setr_pd(t.dx[s.ua2], t.dx[s.ua2 + 1]);
        wk2.wh = s.wh2;
    }
    // Depth and fog (the specular alpha) step as in ShadeSpan too.
    uint16_t* zrow =
        p.zTest ? reinterpret_cast<uint16_t*>(p.target->depth->Row(static_cast<UINT>(y))) : nullptr;
    double z = start(0), q = wk.q, fog = t.specularAt >= 0 ? start(t.specularAt + 3) : 0;
    const double dz = t.dx[0], dfog = t.specularAt >= 0 ? t.dx[t.specularAt + 3] : 0;
    uint32_t* const diffuse = s.diffuse;
    uint16_t zq[256];
    if (s.replace) {
        auto* out = reinterpret_cast<uint32_t*>(row);
        if (t.perspective && xe - xs >= 8 && xe - xs <= kLongestPerspectiveSpan &&
            WalkPerspectivePoint(st, wk, out + xs, xe - xs, false)) {
            return; // the whole span at once: nothing walks on after it
        }
        for (int x = xs; x < xe;) {
            const int n = std::min(256, xe - x);
            walk(st, wk, out + x, diffuse, n, x + n < xe);
            x += n;
        }
        return;
    }
    const bool secondRuns = s.secondRuns;
    const bool fuse = s.fuse;
    const bool flatColour = s.flatColour;
    uint32_t* const texel2 = s.texel2;
    const bool alphaOnly = s.alphaOnly;
    // The one-pass tail without the alpha test writes the depths of every pixel that passes the
    // depth test: written by the test itself.
    const bool depthInTest = s.oneTail && p.zTest && p.zWrite && !s.shaded.alphaTest;
    // The walks jumped over k pixels, to the values k serial steps give them (SkipSteps).
    auto skip = [&](int k) {
        if (tex != 0) {
            const __m128d hi = _mm_unpackhi_pd(wk.uv, wk.uv), dhi = _mm_unpackhi_pd(wk.duv, wk.duv);
            wk.uv = _mm_setr_pd(SkipSteps(_mm_cvtsd_f64(wk.uv), _mm_cvtsd_f64(wk.duv), k),
                                SkipSteps(_mm_cvtsd_f64(hi), _mm_cvtsd_f64(dhi), k));
        }
        if (t.perspective) {
            wk.q = SkipSteps(wk.q, wk.dq, k);
        }
        if (gouraud) {
            for (int i = 0; i < 4; ++i) {
                wk.c[i] = SkipSteps(wk.c[i], wk.dc[i], k);
            }
        }
        if (secondRuns && walk2 != nullptr) {
            const __m128d hi = _mm_unpackhi_pd(wk2.uv, wk2.uv);
            const __m128d dhi = _mm_unpackhi_pd(wk2.duv, wk2.duv);
            wk2.uv = _mm_setr_pd(SkipSteps(_mm_cvtsd_f64(wk2.uv), _mm_cvtsd_f64(wk2.duv), k),
                                 SkipSteps(_mm_cvtsd_f64(hi), _mm_cvtsd_f64(dhi), k));
            if (t.perspective) {
                wk2.q = SkipSteps(wk2.q, wk2.dq, k);
            }
        }
        if (p.fog && t.specularAt >= 0) {
            fog = SkipSteps(fog, dfog, k);
            if (t.perspective) {
                q = SkipSteps(q, t.dx[1], k);
            }
        }
    };
    for (int x = xs; x < xe;) {
        int n = std::min(256, xe - x);
        const bool more = x + n < xe;
        bool anyMasked = false;
        uint8_t* mask = buf.mask;
        const uint16_t* zs = zq;
        if (p.zTest) {
            const int passed =
                DepthWalkTest(p.zFunc, z, dz, zrow + x, zq, buf.mask, n, depthInTest);
            anyMasked = passed < n;
            if (anyMasked && !more) {
                // The span's last pixels that fail the depth test are left alone whatever their
                // colour, and nothing walks on after them: they are not shaded.
                if (passed == 0) {
                    return;
                }
                n = EndOfMask(buf.mask, n);
            }
            // So are its first ones; where there are enough of them the walks jump over them
            // rather than shade them.
            if (anyMasked && buf.mask[0] == 0) {
                const int lead = StartOfMask(buf.mask, n);
                if (lead >= kLeastSkipped) {
                    skip(lead);
                    if (lead == n) {
                        x += n; // a part hidden whole (not the last: that returned above)
                        continue;
                    }
                    mask += lead;
                    zs += lead;
                    x += lead;
                    n -= lead;
                }
            }
        }
        bool alphaSet = false;
        if (flatColour) {
            // With the one-pass tail the colours are read as they are: made once a triangle.
            if (!s.oneTail) {
                std::fill_n(buf.src, n, s.flat);
            } else if (s.flatMade < n) {
                std::fill(buf.src + s.flatMade, buf.src + n, s.flat);
                s.flatMade = n;
            }
        } else if (alphaOnly && !t.perspective &&
                   WalkPointRowAlpha(st, wk, st.alpha, buf.src, n, more)) {
            alphaSet = true; // the texels read with the alpha in place (a blur's scaled copies)
        } else {
            walk(st, wk, buf.src, diffuse, n, more);
        }
        if (secondRuns && walk2 != nullptr) {
            walk2(*second, wk2, texel2, diffuse, n, more);
        }
        if (alphaOnly && !alphaSet) {
            ReplaceAlpha(buf.src, st.alpha, n);
        }
        if (fuse &&
            BlendStagedSpan(p.blend, rt.Format(), row + static_cast<size_t>(x) * 4, s.staged, n)) {
            x += n;
            continue;
        }
        if (s.fogs && t.specularAt >= 0) {
            FogFactors(fog, dfog, q, t.dx[1], t.perspective, s.fogFactor, n);
        }
        if (s.oneTail) {
            // Without the alpha test the depth test has written the depths (depthInTest), the
            // colours follow in one pass; with it the depths of the pixels that pass it are
            // written in the same pass as their colours.
            SShadedSpan& sh = s.shaded;
            const bool zWrite = p.zTest && p.zWrite;
            sh.mask = anyMasked ? mask : nullptr;
            sh.depth = zWrite && sh.alphaTest ? zrow + x : nullptr;
            sh.depthValues = zs;
            BlendShadedSpan(p.blend, rt.Format(), row + static_cast<size_t>(x) * 4, s.shaded, n);
            if (!more) {
                break;
            }
            x += n;
            continue;
        }
        if (gouraud && st.diffuseOnly) {
            std::memcpy(buf.src, diffuse, static_cast<size_t>(n) * 4);
        } else if (st.constantAlpha && !gouraud) {
            ReplaceAlpha(buf.src, st.alpha, n);
        } else if (!st.identity && !flatColour) {
            CombineSimple(st.ops, buf.src, gouraud ? diffuse : nullptr, nullptr, buf.src, n);
        }
        if (secondRuns) {
            CombineSimple(second->ops, walk2 != nullptr ? texel2 : nullptr,
                          gouraud ? diffuse : nullptr, buf.src, buf.src, n);
        }
        if (s.fogs) {
            ApplyFog(buf.src, s.fogFactor, p.fogColor, n);
        }
        if (!p.testNoOp) {
            if (!p.zTest) {
                std::memset(mask, 1, static_cast<size_t>(n));
            }
            anyMasked |= AlphaTest(p.alphaFunc, p.alphaRef, buf.src, mask, n);
        }
        if (p.zTest && p.zWrite) {
            WriteDepth(zrow + x, zs, anyMasked ? mask : nullptr, n);
        }
        BlendSpan(p.blend, rt.Format(), row + static_cast<size_t>(x) * rt.Bpp(), buf.src,
                  anyMasked ? mask : nullptr, n);
        if (!more) {
            break;
        }
        x += n;
    }
}

// A span coloured by the interpolated diffuse colour alone (no texture, perspective, fog,
// tests or depth), as ShadeSpanSimple shades it, without its set-up: the colours are made
// where the blend reads them.
void ShadeColourSpan(const SPipeline& p, const STriangle& t, int y, int xs, int xe,
                     SSpanBuffers& buf) {
    CPixelBuffer& rt = *p.target->color;
    uint8_t* row = rt.Row(static_cast<UINT>(y));
    const double ox = xs - t.x0, oy = y - t.y0;
    double c[4], dc[4];
    for (int k = 0; k < 4; ++k) {
        const int i = t.diffuseAt + k;
        c[k] = t.a0[i] + t.dx[i] * ox + t.dy[i] * oy;
        dc[k] = t.dx[i];
    }
    for (int x = xs; x < xe;) {
        const int n = std::min(256, xe - x);
        WalkColours(c, dc, buf.src, n, x + n < xe);
        BlendSpan(p.blend, rt.Format(), row + static_cast<size_t>(x) * rt.Bpp(), buf.src, nullptr,
                  n);
        x += n;
    }
}

} // namespace mirabu::d3d::raster
