// Blending of shaded spans into the render target. 32-bit targets with the common blends use
// vector kernels (SSE2, or AVX2 where the processor has it, and AVX-512 for the plain source's
// long spans); everything else goes through the per-pixel blend, with the same rounding.
#include "platform/d3d/Raster.h"
#include "platform/d3d/RasterInternal.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace mirabu::d3d {

namespace {
std::atomic<bool> g_blendAvx512{true};
} // namespace

bool HaveAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f") != 0 &&
                             __builtin_cpu_supports("avx512bw") != 0 && HaveAvx2();
    return have && g_blendAvx512.load(std::memory_order_relaxed);
}

void SetBlendAvx512(bool allowed) {
    g_blendAvx512.store(allowed, std::memory_order_relaxed);
}

SBlendState DecodeBlend(const SDeviceState& st) {
    SBlendState b;
    const DWORD cw = st.rs[D3DRS_COLORWRITEENABLE];
    b.writeMask = ((cw & D3DCOLORWRITEENABLE_RED) ? 0x00FF0000u : 0) |
                  ((cw & D3DCOLORWRITEENABLE_GREEN) ? 0x0000FF00u : 0) |
                  ((cw & D3DCOLORWRITEENABLE_BLUE) ? 0x000000FFu : 0) |
                  ((cw & D3DCOLORWRITEENABLE_ALPHA) ? 0xFF000000u : 0);
    b.factor = st.rs[D3DRS_BLENDFACTOR];
    b.enabled = st.rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    if (!b.enabled) {
        b.kind = SBlendState::kCopy;
        return b;
    }
    auto fix = [](DWORD& s, DWORD& d) {
        if (s == D3DBLEND_BOTHSRCALPHA) {
            s = D3DBLEND_SRCALPHA;
            d = D3DBLEND_INVSRCALPHA;
        } else if (s == D3DBLEND_BOTHINVSRCALPHA) {
            s = D3DBLEND_INVSRCALPHA;
            d = D3DBLEND_SRCALPHA;
        }
    };
    b.src = st.rs[D3DRS_SRCBLEND];
    b.dst = st.rs[D3DRS_DESTBLEND];
    b.op = st.rs[D3DRS_BLENDOP];
    fix(b.src, b.dst);
    const bool separate = st.rs[D3DRS_SEPARATEALPHABLENDENABLE] != FALSE;
    if (separate) {
        b.srcA = st.rs[D3DRS_SRCBLENDALPHA];
        b.dstA = st.rs[D3DRS_DESTBLENDALPHA];
        b.opA = st.rs[D3DRS_BLENDOPALPHA];
        fix(b.srcA, b.dstA);
    } else {
        b.srcA = b.src;
        b.dstA = b.dst;
        b.opA = b.op;
    }
    const bool sameAlpha = b.srcA == b.src && b.dstA == b.dst && b.opA == b.op;
    if (sameAlpha && b.op == D3DBLENDOP_ADD && b.src == D3DBLEND_ONE && b.dst == D3DBLEND_ZERO) {
        b.kind = SBlendState::kCopy;
    } else if (sameAlpha && b.op == D3DBLENDOP_ADD && b.src == D3DBLEND_SRCALPHA &&
               b.dst == D3DBLEND_INVSRCALPHA) {
        b.kind = SBlendState::kNormal;
    } else if (sameAlpha && b.op == D3DBLENDOP_ADD && b.src == D3DBLEND_SRCALPHA &&
               b.dst == D3DBLEND_ONE) {
        b.kind = SBlendState::kAdd;
    } else if (sameAlpha && b.op == D3DBLENDOP_REVSUBTRACT && b.src == D3DBLEND_SRCALPHA &&
               b.dst == D3DBLEND_ONE) {
        b.kind = SBlendState::kRevSub;
    } else if (sameAlpha && b.op == D3DBLENDOP_ADD &&
               ((b.src == D3DBLEND_DESTCOLOR && b.dst == D3DBLEND_ZERO) ||
                (b.src == D3DBLEND_ZERO && b.dst == D3DBLEND_SRCCOLOR))) {
        // s d + d 0 and s 0 + d s: one product, Mul255 being symmetric.
        b.kind = SBlendState::kMultiply;
    } else {
        b.kind = SBlendState::kGeneric;
    }
    return b;
}

namespace {

inline uint32_t Ch(uint32_t c, int i) {
    return (c >> (i * 8)) & 0xFF;
}

inline uint32_t Factor(DWORD f, int i, uint32_t s, uint32_t d, uint32_t k) {
    switch (f) {
        case D3DBLEND_ZERO:
            return 0;
        case D3DBLEND_ONE:
            return 255;
        case D3DBLEND_SRCCOLOR:
            return Ch(s, i);
        case D3DBLEND_INVSRCCOLOR:
            return 255 - Ch(s, i);
        case D3DBLEND_SRCALPHA:
            return s >> 24;
        case D3DBLEND_INVSRCALPHA:
            return 255 - (s >> 24);
        case D3DBLEND_DESTALPHA:
            return d >> 24;
        case D3DBLEND_INVDESTALPHA:
            return 255 - (d >> 24);
        case D3DBLEND_DESTCOLOR:
            return Ch(d, i);
        case D3DBLEND_INVDESTCOLOR:
            return 255 - Ch(d, i);
        case D3DBLEND_SRCALPHASAT:
            return i == 3 ? 255 : std::min(s >> 24, 255 - (d >> 24));
        case D3DBLEND_BLENDFACTOR:
            return Ch(k, i);
        case D3DBLEND_INVBLENDFACTOR:
            return 255 - Ch(k, i);
        default:
            return 0;
    }
}

inline uint32_t Combine(DWORD op, uint32_t sc, uint32_t dc, uint32_t sf, uint32_t df) {
    switch (op) {
        case D3DBLENDOP_ADD:
            return std::min<uint32_t>(255, Mul255(sc, sf) + Mul255(dc, df));
        case D3DBLENDOP_SUBTRACT: {
            const int v = static_cast<int>(Mul255(sc, sf)) - static_cast<int>(Mul255(dc, df));
            return static_cast<uint32_t>(std::max(0, v));
        }
        case D3DBLENDOP_REVSUBTRACT: {
            const int v = static_cast<int>(Mul255(dc, df)) - static_cast<int>(Mul255(sc, sf));
            return static_cast<uint32_t>(std::max(0, v));
        }
        case D3DBLENDOP_MIN:
            return std::min(sc, dc);
        case D3DBLENDOP_MAX:
            return std::max(sc, dc);
        default:
            return sc;
    }
}

} // namespace

// s and d are ARGB; the result keeps d's channels outside the write mask.
inline uint32_t BlendPixel(const SBlendState& b, uint32_t s, uint32_t d) {
    uint32_t out;
    if (b.kind == SBlendState::kCopy) {
        out = s;
    } else {
        out = 0;
        for (int i = 0; i < 3; ++i) {
            out |= Combine(b.op, Ch(s, i), Ch(d, i), Factor(b.src, i, s, d, b.factor),
                           Factor(b.dst, i, s, d, b.factor))
                   << (i * 8);
        }
        out |= Combine(b.opA, s >> 24, d >> 24, Factor(b.srcA, 3, s, d, b.factor),
                       Factor(b.dstA, 3, s, d, b.factor))
               << 24;
    }
    return (out & b.writeMask) | (d & ~b.writeMask);
}

namespace {

// The blends with vector kernels; each is the per-channel rule of BlendPixel exactly.
enum EMode {
    kModeNormal,   // Mul255(s, sa) + Mul255(d, 255 - sa); the two never sum above 255
    kModeAdd,      // min(255, Mul255(s, sa) + d)
    kModeRevSub,   // max(0, d - Mul255(s, sa))
    kModeMultiply, // Mul255(s, d) (DESTCOLOR, ZERO or ZERO, SRCCOLOR)
};

// Mul255 on 16-bit lanes: with x = a * b + 128 (at most 65153), (x + (x >> 8)) >> 8 equals
// (x * 257) >> 16, the high half of one unsigned multiply.
inline __m128i Mul255x8(__m128i a, __m128i b) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(x, _mm_set1_epi16(257));
}

inline __m128i AlphaOf(__m128i px16) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)),
                               _MM_SHUFFLE(3, 3, 3, 3));
}

// Two pixels widened to 16-bit lanes.
template <int kMode> inline __m128i Blend2(__m128i s, __m128i d) {
    if (kMode == kModeMultiply) {
        return Mul255x8(s, d);
    }
    const __m128i a = AlphaOf(s);
    const __m128i sa = Mul255x8(s, a);
    if (kMode == kModeNormal) {
        return _mm_add_epi16(sa, Mul255x8(d, _mm_xor_si128(_mm_set1_epi16(255), a)));
    }
    return kMode == kModeAdd ? _mm_adds_epu16(sa, d) : _mm_subs_epu16(d, sa);
}

template <int kMode> inline __m128i Blend4(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = Blend2<kMode>(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = Blend2<kMode>(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    return _mm_packus_epi16(lo, hi);
}

// The source colours of a kernel: a span as given, or made from texels by one or two stage
// rules (SStageRule) on the way into the blend.
struct SPlainSource {
    const uint32_t* s;
    __m128i Load4(int i) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)); }
    __m128i Load1(int i) const { return _mm_cvtsi32_si128(static_cast<int>(s[i])); }
};

// A stage rule's masks in vector lanes.
struct SRuleLanes {
    __m128i texA, curA, constA, texB, curB, constB;
    explicit SRuleLanes(const SStageRule& r)
        : texA(_mm_set1_epi32(static_cast<int>(r.texA))),
          curA(_mm_set1_epi32(static_cast<int>(r.curA))),
          constA(_mm_set1_epi32(static_cast<int>(r.constA))),
          texB(_mm_set1_epi32(static_cast<int>(r.texB))),
          curB(_mm_set1_epi32(static_cast<int>(r.curB))),
          constB(_mm_set1_epi32(static_cast<int>(r.constB))) {}
    __m128i Apply(__m128i t, __m128i cur) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i a =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(t, texA), _mm_and_si128(cur, curA)), constA);
        const __m128i b =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(t, texB), _mm_and_si128(cur, curB)), constB);
        return _mm_packus_epi16(Mul255x8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                Mul255x8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    }
};

template <bool kFirst, bool kSecond> struct SStagedSource {
    const uint32_t* texels;
    const uint32_t* texels2;
    __m128i texelOr;
    SRuleLanes first, second;
    explicit SStagedSource(const SStagedSpan& s)
        : texels(s.texels), texels2(s.texels2),
          texelOr(_mm_set1_epi32(static_cast<int>(s.texelOr))), first(s.first), second(s.second) {}
    __m128i Make(__m128i t, __m128i t2) const {
        __m128i c = _mm_or_si128(t, texelOr);
        if constexpr (kFirst) {
            c = first.Apply(c, _mm_setzero_si128());
        }
        if constexpr (kSecond) {
            c = second.Apply(t2, c);
        }
        return c;
    }
    __m128i Load4(int i) const {
        return Make(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + i)),
                    kSecond && texels2 != nullptr
                        ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels2 + i))
                        : _mm_setzero_si128());
    }
    __m128i Load1(int i) const {
        return Make(
            _mm_cvtsi32_si128(static_cast<int>(texels[i])),
            _mm_cvtsi32_si128(kSecond && texels2 != nullptr ? static_cast<int>(texels2[i]) : 0));
    }
};

// Groups of four (or eight) pixels all transparent leave the target alone (except in the
// multiply blend) and, in the normal blend, groups all opaque replace it:
// Mul255(s, 255) + Mul255(d, 0) == s.
template <int kMode, class Source>
void Blend32Sse2(uint32_t* d, const Source& src, int n, uint32_t orMask) {
    const __m128i orv = _mm_set1_epi32(static_cast<int>(orMask));
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = src.Load4(i);
        const __m128i a = _mm_and_si128(sv, alphaMask);
        if (kMode != kModeMultiply &&
            _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) {
            continue;
        }
        if (kMode == kModeNormal && _mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(sv, orv));
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(Blend4<kMode>(sv, dv), orv));
    }
    for (; i < n; ++i) {
        const __m128i sv = src.Load1(i);
        const __m128i dv = _mm_cvtsi32_si128(static_cast<int>(d[i]));
        d[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(Blend4<kMode>(sv, dv))) | orMask;
    }
}

// The same arithmetic eight pixels at a time, for processors with AVX2.
#define MIRABU_AVX2 MIRABU_TARGET_AVX2

MIRABU_AVX2 inline __m256i Mul255x16(__m256i a, __m256i b) {
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

template <int kMode> MIRABU_AVX2 inline __m256i Blend8Half(__m256i s, __m256i d, __m256i a) {
    if (kMode == kModeMultiply) {
        return Mul255x16(s, d);
    }
    const __m256i sa = Mul255x16(s, a);
    if (kMode == kModeNormal) {
        return _mm256_add_epi16(sa, Mul255x16(d, _mm256_xor_si256(_mm256_set1_epi16(255), a)));
    }
    return kMode == kModeAdd ? _mm256_adds_epu16(sa, d) : _mm256_subs_epu16(d, sa);
}

// Eight source pixels packed (sv) and widened to 16-bit lanes (sLo, sHi: the unpacked low and
// high halves of sv, given by a source that has them at hand).
template <int kMode>
MIRABU_AVX2 inline __m256i Blend8Wide(__m256i sv, __m256i sLo, __m256i sHi, __m256i dv) {
    const __m256i zero = _mm256_setzero_si256();
    // Alpha bytes spread over the 16-bit lanes of the low and high unpacked halves.
    const __m256i spreadLo =
        _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, //
                         3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const __m256i spreadHi =
        _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, //
                         11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    const __m256i lo =
        Blend8Half<kMode>(sLo, _mm256_unpacklo_epi8(dv, zero), _mm256_shuffle_epi8(sv, spreadLo));
    const __m256i hi =
        Blend8Half<kMode>(sHi, _mm256_unpackhi_epi8(dv, zero), _mm256_shuffle_epi8(sv, spreadHi));
    return _mm256_packus_epi16(lo, hi);
}

// Eight source pixels packed and widened (by a source that made them in 16-bit lanes).
struct SWide8 {
    __m256i px, lo, hi;
};

template <int kMode> MIRABU_AVX2 inline __m256i Blend8(const SWide8& s, __m256i dv) {
    return Blend8Wide<kMode>(s.px, s.lo, s.hi, dv);
}

// Eight source pixels packed, for sources that have no 16-bit lanes at hand.
// The functions that return it are always inlined (MIRABU_LOAD8): returned from a call, the
// struct comes back in ymm0, which GCC 12 from -O2 on (its vzeroupper placement) does not count
// as live at the return, so the vzeroupper it puts before the return clears the upper four
// pixels. -O1 places no vzeroupper, so only the optimised builds drew them wrong. (SWide8 and
// the other larger structs come back in memory.)
struct SPacked8 {
    __m256i px;
};
#define MIRABU_LOAD8 [[gnu::always_inline]] MIRABU_AVX2 inline

// The normal blend of eight packed pixels with each pixel's channels split in place into two
// sets of 16-bit lanes, blue and red (the even bytes, masked) and green and alpha (the odd
// bytes, shifted down): a and ia hold each pixel's alpha and 255 - alpha in both of its lanes.
// Each result is at most 255 in its lane, so nothing crosses into its neighbour.
MIRABU_AVX2 inline __m256i BlendNormalSplit(__m256i sv, __m256i dv, __m256i a, __m256i ia) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const __m256i even = _mm256_add_epi16(Mul255x16(_mm256_and_si256(sv, low), a),
                                          Mul255x16(_mm256_and_si256(dv, low), ia));
    const __m256i odd = _mm256_add_epi16(Mul255x16(_mm256_srli_epi16(sv, 8), a),
                                         Mul255x16(_mm256_srli_epi16(dv, 8), ia));
    return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

// The same per-channel rules with the channels split in place (as BlendNormalSplit does)
// instead of unpacking the pixels into two halves: one byte shuffle (the alpha spread) in place
// of seven, the results put back together by a shift and an or.
template <int kMode> MIRABU_AVX2 inline __m256i Blend8(const SPacked8& s, __m256i dv) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    // Each pixel's alpha in both of its 16-bit lanes.
    const __m256i spread =
        _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1,
                         7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    if (kMode == kModeNormal) {
        const __m256i a = _mm256_shuffle_epi8(s.px, spread);
        return BlendNormalSplit(s.px, dv, a, _mm256_xor_si256(a, low)); // ia: 255 - alpha
    }
    const __m256i sEven = _mm256_and_si256(s.px, low), sOdd = _mm256_srli_epi16(s.px, 8);
    const __m256i dEven = _mm256_and_si256(dv, low), dOdd = _mm256_srli_epi16(dv, 8);
    __m256i even, odd;
    if (kMode == kModeMultiply) {
        even = Mul255x16(sEven, dEven);
        odd = Mul255x16(sOdd, dOdd);
    } else {
        const __m256i a = _mm256_shuffle_epi8(s.px, spread);
        even = Mul255x16(sEven, a);
        odd = Mul255x16(sOdd, a);
        if (kMode == kModeAdd) {
            even = _mm256_min_epu16(_mm256_add_epi16(even, dEven), low);
            odd = _mm256_min_epu16(_mm256_add_epi16(odd, dOdd), low);
        } else {
            even = _mm256_subs_epu16(dEven, even);
            odd = _mm256_subs_epu16(dOdd, odd);
        }
    }
    return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

struct SPlainSource8 {
    const uint32_t* s;
    MIRABU_LOAD8 SPacked8 Load8(int i) const {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i))};
    }
};

struct SRuleLanes8 {
    __m256i texA, curA, constA, texB, curB, constB;
    MIRABU_AVX2 explicit SRuleLanes8(const SRuleLanes& r)
        : texA(_mm256_broadcastsi128_si256(r.texA)), curA(_mm256_broadcastsi128_si256(r.curA)),
          constA(_mm256_broadcastsi128_si256(r.constA)), texB(_mm256_broadcastsi128_si256(r.texB)),
          curB(_mm256_broadcastsi128_si256(r.curB)), constB(_mm256_broadcastsi128_si256(r.constB)) {
    }
    MIRABU_AVX2 __m256i Apply(__m256i t, __m256i cur) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i a = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(t, texA), _mm256_and_si256(cur, curA)), constA);
        const __m256i b = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(t, texB), _mm256_and_si256(cur, curB)), constB);
        return _mm256_packus_epi16(
            Mul255x16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero)),
            Mul255x16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero)));
    }
};

template <bool kFirst, bool kSecond> struct SStagedSource8 {
    const uint32_t* texels;
    const uint32_t* texels2;
    __m256i texelOr;
    SRuleLanes8 first, second;
    MIRABU_AVX2 explicit SStagedSource8(const SStagedSource<kFirst, kSecond>& s)
        : texels(s.texels), texels2(s.texels2), texelOr(_mm256_broadcastsi128_si256(s.texelOr)),
          first(s.first), second(s.second) {}
    MIRABU_AVX2 __m256i Make(__m256i t, __m256i t2) const {
        __m256i c = _mm256_or_si256(t, texelOr);
        if constexpr (kFirst) {
            c = first.Apply(c, _mm256_setzero_si256());
        }
        if constexpr (kSecond) {
            c = second.Apply(t2, c);
        }
        return c;
    }
    MIRABU_LOAD8 SPacked8 Load8(int i) const {
        return {Make(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i)),
                     kSecond && texels2 != nullptr
                         ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels2 + i))
                         : _mm256_setzero_si256())};
    }
};

// The first rule alone with a constant second factor (texB zero; the current colour is zero in
// the first stage, so curA and curB add nothing): Mul255((t | texelOr) & texA | constA, constB),
// the constant widened once, and the products handed to the blend in their 16-bit lanes as made
// (packing them to bytes and widening again gives the same values: each is at most 255).
struct SModulateSource8 {
    const uint32_t* texels;
    __m256i texelOr, texA, constA, bLo, bHi;
    MIRABU_AVX2 explicit SModulateSource8(const SStagedSource<true, false>& s)
        : texels(s.texels), texelOr(_mm256_broadcastsi128_si256(s.texelOr)),
          texA(_mm256_broadcastsi128_si256(s.first.texA)),
          constA(_mm256_broadcastsi128_si256(s.first.constA)),
          bLo(_mm256_unpacklo_epi8(_mm256_broadcastsi128_si256(s.first.constB),
                                   _mm256_setzero_si256())),
          bHi(_mm256_unpackhi_epi8(_mm256_broadcastsi128_si256(s.first.constB),
                                   _mm256_setzero_si256())) {}
    MIRABU_AVX2 SWide8 Load8(int i) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i));
        const __m256i a =
            _mm256_or_si256(_mm256_and_si256(_mm256_or_si256(t, texelOr), texA), constA);
        const __m256i lo = Mul255x16(_mm256_unpacklo_epi8(a, zero), bLo);
        const __m256i hi = Mul255x16(_mm256_unpackhi_epi8(a, zero), bHi);
        return {_mm256_packus_epi16(lo, hi), lo, hi};
    }
};

// Calls nothing, so the upper register halves are cleared on every way out (legacy SSE code
// after dirty AVX state runs slowly). Spans of at least eight pixels.
template <int kMode, class Source>
MIRABU_AVX2 void Blend32Avx2(uint32_t* d, const Source& src, int n, uint32_t orMask) {
    const __m256i orv = _mm256_set1_epi32(static_cast<int>(orMask));
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // A span whose length is no multiple of eight ends with its last whole group and the
    // last eight pixels drawn together below.
    const int body = (n & 7) == 0 ? n : (n & ~7) - 8;
    int i = 0;
    for (; i < body; i += 8) {
        const auto s = src.Load8(i);
        const __m256i sv = s.px;
        const __m256i a = _mm256_and_si256(sv, alphaMask);
        if (kMode != kModeMultiply && _mm256_testz_si256(a, a)) {
            continue;
        }
        if (kMode == kModeNormal && _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alphaMask)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_or_si256(sv, orv));
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_or_si256(Blend8<kMode>(s, dv), orv));
    }
    if (i < n) {
        // The last eight pixels (n - 8 .. n) blended whole and stored first, then the group
        // before them (i .. i + 8) stored over the pixels the two share, as the loop above would
        // draw it: both read before either is written, and no masked store (several times
        // slower than a plain one on some processors).
        const int last = n - 8;
        const auto s = src.Load8(i);
        const __m256i sv = s.px;
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i tail = _mm256_or_si256(
            Blend8<kMode>(src.Load8(last),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + last))),
            orv);
        const __m256i a = _mm256_and_si256(sv, alphaMask);
        __m256i group;
        if (kMode != kModeMultiply && _mm256_testz_si256(a, a)) {
            group = dv;
        } else if (kMode == kModeNormal &&
                   _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alphaMask)) == -1) {
            group = _mm256_or_si256(sv, orv);
        } else {
            group = _mm256_or_si256(Blend8<kMode>(s, dv), orv);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + last), tail);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), group);
    }
    _mm256_zeroupper();
}

// The colours of a 3D span's tail (SShadedSpan): the texels through the stage rule (kRule, the
// current colour from the diffuse colours where kDiffuse), then fogged (kFog), each as
// CombineSimple and the span shader's fog make them.
template <bool kRule, bool kDiffuse, bool kFog> struct SShadedSource8 {
    const uint32_t* texels;
    const uint32_t* diffuse;
    const uint8_t* fog;
    SRuleLanes8 rule;
    __m256i fogColor; // two pixels of the fog colour in 16-bit lanes, each half
    MIRABU_AVX2 explicit SShadedSource8(const SShadedSpan& s)
        : texels(s.texels), diffuse(s.diffuse), fog(s.fog), rule(SRuleLanes(s.rule)),
          fogColor(_mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(s.fogColor)),
                                        _mm256_setzero_si256())) {}
    MIRABU_LOAD8 SPacked8 Load8(int i) const {
        const __m256i zero = _mm256_setzero_si256();
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i));
        if constexpr (kRule) {
            c = rule.Apply(c, kDiffuse ? _mm256_loadu_si256(
                                             reinterpret_cast<const __m256i*>(diffuse + i))
                                       : zero);
        }
        if constexpr (kFog) {
            c = raster::Fog8(c, fog + i, fogColor);
        }
        return {c};
    }
};

// The copy among the vector blends of the shaded spans: the source replaces the target.
constexpr int kModeCopy = -1;

// Eight pixels of a source over the target's dv, the target's X bits set; where a mask lane
// (all ones or zero in each 32-bit lane) is clear the target's pixel is kept.
template <int kMode, bool kMasked>
MIRABU_AVX2 inline __m256i Shaded8(const SPacked8& s, __m256i dv, __m256i orv, __m256i keep) {
    __m256i out;
    if constexpr (kMode == kModeCopy) {
        out = _mm256_or_si256(s.px, orv);
    } else {
        out = _mm256_or_si256(Blend8<kMode>(s, dv), orv);
    }
    return kMasked ? _mm256_blendv_epi8(dv, out, keep) : out;
}

// Eight mask bytes as 32-bit lanes: all ones where the byte is set.
MIRABU_AVX2 inline __m256i MaskLanes(const uint8_t* mask) {
    return _mm256_cmpgt_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask))),
        _mm256_setzero_si256());
}

// The target's eight pixels at d where the result reads them (not the unmasked copy).
template <int kMode, bool kMasked> MIRABU_AVX2 inline __m256i TargetFor(const uint32_t* d) {
    if constexpr (kMode == kModeCopy && !kMasked) {
        return _mm256_setzero_si256();
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    }
}

// The alpha test as the alphas that pass it: those in [lo, hi], or those outside it where
// `outside` (not equal), decided once a span, so that a group's test is two comparisons.
struct SAlphaRange8 {
    __m256i lo, hi, flip; // flip: all ones where the alphas in the range pass
};

MIRABU_AVX2 inline SAlphaRange8 AlphaRange8(DWORD func, int ref) {
    int lo = 0, hi = 255;
    bool outside = false;
    switch (func) {
        case D3DCMP_NEVER:
            lo = 256;
            break;
        case D3DCMP_LESS:
            hi = ref - 1;
            break;
        case D3DCMP_EQUAL:
            lo = hi = ref;
            break;
        case D3DCMP_LESSEQUAL:
            hi = ref;
            break;
        case D3DCMP_GREATER:
            lo = ref + 1;
            break;
        case D3DCMP_NOTEQUAL:
            lo = hi = ref;
            outside = true;
            break;
        case D3DCMP_GREATEREQUAL:
            lo = ref;
            break;
        default:
            break;
    }
    return {_mm256_set1_epi32(lo), _mm256_set1_epi32(hi), _mm256_set1_epi32(outside ? 0 : -1)};
}

// The alpha test of eight pixels: all ones in the 32-bit lanes of the pixels that pass it.
MIRABU_AVX2 inline __m256i AlphaPass8(const SAlphaRange8& r, __m256i px) {
    const __m256i a = _mm256_srli_epi32(px, 24);
    const __m256i out = _mm256_or_si256(_mm256_cmpgt_epi32(r.lo, a), _mm256_cmpgt_epi32(a, r.hi));
    return _mm256_xor_si256(out, r.flip);
}

// Eight depths: z where keep's 32-bit lanes are set, the old ones elsewhere.
MIRABU_AVX2 inline __m128i KeptDepths(__m128i old, __m128i z, __m256i keep) {
    const __m128i k16 =
        _mm_packs_epi32(_mm256_castsi256_si128(keep), _mm256_extracti128_si256(keep, 1));
    return _mm_blendv_epi8(old, z, k16);
}

// One group of eight pixels of a span: the pixels to draw (the mask's, less those failing the
// alpha test), their depths where the alpha test decides them, and the target's new pixels.
struct SShadedGroup {
    __m256i px;
    __m128i z;
};

template <int kMode, bool kMasked, bool kAlpha, class Source>
MIRABU_AVX2 inline SShadedGroup ShadeGroup(const Source& src, const uint32_t* d,
                                           const uint8_t* mask, const uint16_t* zrow,
                                           const uint16_t* zs, int i, __m256i orv,
                                           const SAlphaRange8& alpha) {
    const SPacked8 s = src.Load8(i);
    __m256i keep = kMasked ? MaskLanes(mask + i) : _mm256_set1_epi32(-1);
    if constexpr (kAlpha) {
        keep = _mm256_and_si256(keep, AlphaPass8(alpha, s.px));
    }
    SShadedGroup g{};
    g.px = Shaded8<kMode, kMasked || kAlpha>(s, TargetFor<kMode, kMasked || kAlpha>(d + i), orv,
                                             keep);
    if (kAlpha && zrow != nullptr) {
        g.z = KeptDepths(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zrow + i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(zs + i)), keep);
    }
    return g;
}

// Spans of at least eight pixels; the last eight are drawn with the last whole group as
// Blend32Avx2 draws them (both read before either is written). With the alpha test the depths
// of the pixels drawn are written too (zrow: null where none are).
template <int kMode, bool kMasked, bool kAlpha, class Source>
MIRABU_AVX2 void Shaded32Avx2(uint32_t* d, const Source& src, const SShadedSpan& span,
                              const uint8_t* mask, uint16_t* zrow, const uint16_t* zs, int n,
                              uint32_t orMask) {
    const __m256i orv = _mm256_set1_epi32(static_cast<int>(orMask));
    const SAlphaRange8 alpha = AlphaRange8(span.alphaFunc, span.alphaRef);
    const int body = (n & 7) == 0 ? n : (n & ~7) - 8;
    int i = 0;
    for (; i < body; i += 8) {
        if (kMasked) {
            const __m256i keep = MaskLanes(mask + i);
            if (_mm256_testz_si256(keep, keep)) {
                continue;
            }
        }
        const auto g =
            ShadeGroup<kMode, kMasked, kAlpha>(src, d, mask, zrow, zs, i, orv, alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), g.px);
        if (kAlpha && zrow != nullptr) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(zrow + i), g.z);
        }
    }
    if (i < n) {
        const int last = n - 8;
        const auto tail =
            ShadeGroup<kMode, kMasked, kAlpha>(src, d, mask, zrow, zs, last, orv, alpha);
        const auto group =
            ShadeGroup<kMode, kMasked, kAlpha>(src, d, mask, zrow, zs, i, orv, alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + last), tail.px);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), group.px);
        if (kAlpha && zrow != nullptr) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(zrow + last), tail.z);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(zrow + i), group.z);
        }
    }
    _mm256_zeroupper();
}

// Copies of at most 32 bytes (at least one) as two fixed-size copies that may overlap, without
// a call.
inline void CopyShort(void* to, const void* from, size_t bytes) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    auto two = [&](auto chunk) {
        constexpr size_t k = sizeof chunk;
        std::memcpy(&chunk, s, k);
        decltype(chunk) end;
        std::memcpy(&end, s + bytes - k, k);
        std::memcpy(d, &chunk, k);
        std::memcpy(d + bytes - k, &end, k);
    };
    if (bytes >= 16) {
        two(__m128i{});
    } else if (bytes >= 8) {
        two(uint64_t{});
    } else if (bytes >= 4) {
        two(uint32_t{});
    } else if (bytes >= 2) {
        two(uint16_t{});
    } else {
        *d = *s;
    }
}

// Spans of fewer than eight pixels: one group of eight drawn over a copy of the target's pixels
// (and depths), the lanes past the span masked off, then copied back.
template <int kMode, bool kAlpha, class Source>
MIRABU_AVX2 void ShadedShort32Avx2(uint32_t* d, const Source& src, const SShadedSpan& span,
                                   const uint8_t* mask, uint16_t* zrow, const uint16_t* zs, int n,
                                   uint32_t orMask) {
    alignas(32) uint32_t px[8] = {};
    alignas(16) uint16_t z[8] = {}, zv[8] = {};
    alignas(8) uint8_t m[8] = {};
    const auto count = static_cast<size_t>(n);
    CopyShort(px, d, count * 4);
    if (mask != nullptr) {
        CopyShort(m, mask, count);
    } else {
        const uint64_t ones = 0x0101010101010101ull >> (8 * (8 - count));
        std::memcpy(m, &ones, 8);
    }
    const bool depth = kAlpha && zrow != nullptr;
    if (depth) {
        CopyShort(z, zrow, count * 2);
        CopyShort(zv, zs, count * 2);
    }
    const auto g = ShadeGroup<kMode, true, kAlpha>(src, px, m, depth ? z : nullptr, zv, 0,
                                                   _mm256_set1_epi32(static_cast<int>(orMask)),
                                                   AlphaRange8(span.alphaFunc, span.alphaRef));
    _mm256_store_si256(reinterpret_cast<__m256i*>(px), g.px);
    if (depth) {
        _mm_store_si128(reinterpret_cast<__m128i*>(z), g.z);
    }
    _mm256_zeroupper();
    CopyShort(d, px, count * 4);
    if (depth) {
        CopyShort(zrow, z, count * 2);
    }
}

template <int kMode, bool kAlpha, class Source>
MIRABU_AVX2 void ShadedSpanAlpha(uint32_t* d, const SShadedSpan& span, int n, uint32_t orMask) {
    const Source src(span);
    uint16_t* zrow = kAlpha ? span.depth : nullptr;
    if (n < 8) {
        ShadedShort32Avx2<kMode, kAlpha>(d, src, span, span.mask, zrow, span.depthValues, n,
                                         orMask);
    } else if (span.mask != nullptr) {
        Shaded32Avx2<kMode, true, kAlpha>(d, src, span, span.mask, zrow, span.depthValues, n,
                                          orMask);
    } else {
        Shaded32Avx2<kMode, false, kAlpha>(d, src, span, nullptr, zrow, span.depthValues, n,
                                           orMask);
    }
}

template <int kMode, class Source>
void ShadedSpanWith(uint32_t* d, const SShadedSpan& span, int n, uint32_t orMask) {
    span.alphaTest ? ShadedSpanAlpha<kMode, true, Source>(d, span, n, orMask)
                   : ShadedSpanAlpha<kMode, false, Source>(d, span, n, orMask);
}

template <class Source>
void ShadedSpanSource(SBlendState::EKind kind, uint32_t* d, const SShadedSpan& span, int n,
                      uint32_t orMask) {
    switch (kind) {
        case SBlendState::kCopy:
            ShadedSpanWith<kModeCopy, Source>(d, span, n, orMask);
            break;
        case SBlendState::kNormal:
            ShadedSpanWith<kModeNormal, Source>(d, span, n, orMask);
            break;
        case SBlendState::kAdd:
            ShadedSpanWith<kModeAdd, Source>(d, span, n, orMask);
            break;
        case SBlendState::kRevSub:
            ShadedSpanWith<kModeRevSub, Source>(d, span, n, orMask);
            break;
        default:
            ShadedSpanWith<kModeMultiply, Source>(d, span, n, orMask);
            break;
    }
}

// The same kernel sixteen pixels at a time, for processors with AVX-512 byte and word lanes.
#define MIRABU_AVX512 __attribute__((target("avx512f,avx512bw,avx2")))

MIRABU_AVX512 inline __m512i Mul255x32(__m512i a, __m512i b) {
    const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(a, b), _mm512_set1_epi16(128));
    return _mm512_mulhi_epu16(x, _mm512_set1_epi16(257));
}

// Blend8 of a packed source (the channels split in place) on sixteen pixels.
template <int kMode> MIRABU_AVX512 inline __m512i Blend16(__m512i sv, __m512i dv) {
    const __m512i low = _mm512_set1_epi16(0x00FF);
    const __m512i sEven = _mm512_and_si512(sv, low), sOdd = _mm512_srli_epi16(sv, 8);
    const __m512i dEven = _mm512_and_si512(dv, low), dOdd = _mm512_srli_epi16(dv, 8);
    __m512i even, odd;
    if (kMode == kModeMultiply) {
        even = Mul255x32(sEven, dEven);
        odd = Mul255x32(sOdd, dOdd);
    } else {
        // Each pixel's alpha (byte 3 of its four) into both of its 16-bit lanes.
        const __m512i spread =
            _mm512_set4_epi32(static_cast<int>(0xFF0FFF0Fu), static_cast<int>(0xFF0BFF0Bu),
                              static_cast<int>(0xFF07FF07u), static_cast<int>(0xFF03FF03u));
        const __m512i a = _mm512_shuffle_epi8(sv, spread);
        even = Mul255x32(sEven, a);
        odd = Mul255x32(sOdd, a);
        if (kMode == kModeNormal) {
            const __m512i ia = _mm512_xor_si512(a, low);
            even = _mm512_add_epi16(even, Mul255x32(dEven, ia));
            odd = _mm512_add_epi16(odd, Mul255x32(dOdd, ia));
        } else if (kMode == kModeAdd) {
            even = _mm512_min_epu16(_mm512_add_epi16(even, dEven), low);
            odd = _mm512_min_epu16(_mm512_add_epi16(odd, dOdd), low);
        } else {
            even = _mm512_subs_epu16(dEven, even);
            odd = _mm512_subs_epu16(dOdd, odd);
        }
    }
    return _mm512_or_si512(even, _mm512_slli_epi16(odd, 8));
}

// Blend32Avx2's groups of eight taken two at a time: a group whose alphas are all 0 keeps its
// pixels (but in the multiply blend, which skips none), two groups all opaque in the normal
// blend are the source, any other pair is blended whole (an opaque group's blend is its source);
// so each pixel comes out as the eight-pixel kernel makes it. The groups the eight-pixel kernel
// draws together at the span's end (and a last single group) are left to it.
template <int kMode>
MIRABU_AVX512 void Blend32Avx512(uint32_t* d, const uint32_t* s, int n, uint32_t orMask) {
    const __m512i orv = _mm512_set1_epi32(static_cast<int>(orMask));
    const __m512i alphaMask = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const int body = (n & 7) == 0 ? n : (n & ~7) - 8; // as Blend32Avx2 cuts the span
    int i = 0;
    for (; i + 16 <= body; i += 16) {
        const __m512i sv = _mm512_loadu_si512(s + i);
        const __mmask16 seen = _mm512_test_epi32_mask(sv, alphaMask); // alpha not 0
        if (kMode != kModeMultiply && seen == 0) {
            continue;
        }
        if (kMode == kModeNormal &&
            _mm512_cmpeq_epi32_mask(_mm512_and_si512(sv, alphaMask), alphaMask) == 0xFFFF) {
            _mm512_storeu_si512(d + i, _mm512_or_si512(sv, orv));
            continue;
        }
        const __m512i dv = _mm512_loadu_si512(d + i);
        __m512i out = _mm512_or_si512(Blend16<kMode>(sv, dv), orv);
        if (kMode != kModeMultiply) {
            const __mmask16 keep = static_cast<__mmask16>(((seen & 0x00FF) == 0 ? 0x00FF : 0) |
                                                          ((seen & 0xFF00) == 0 ? 0xFF00 : 0));
            out = _mm512_mask_mov_epi32(out, keep, dv);
        }
        _mm512_storeu_si512(d + i, out);
    }
    if (i < n) {
        Blend32Avx2<kMode>(d + i, SPlainSource8{s + i}, n - i, orMask); // at least eight
    } else {
        _mm256_zeroupper();
    }
}

// BlendPointRow sixteen pixels at a time: each group's texels taken from two loads of the texel
// row by a permutation where its columns lie within 32 texels of its first (base >= 0), else
// gathered; the doubtful pixels' texels put in their lanes (read here, where the group's loads
// have brought their line in); every group blended (no texel's alpha is 0, so the plain kernels
// leave no group alone, and an opaque group's blend is its source), the last one under a mask.
MIRABU_AVX512 void BlendPointRowAvx512(uint32_t* d, const SPointRow& r, int n, uint32_t orMask) {
    const __m512i orv = _mm512_set1_epi32(static_cast<int>(orMask));
    const __m512i keep = _mm512_set1_epi32(static_cast<int>(r.keep));
    const __m512i texelOr = _mm512_set1_epi32(static_cast<int>(r.texelOr));
    const uint32_t* const row = r.row;
    const int32_t* const col = r.col;
    const int32_t* const base = r.base;
    const int32_t* const fixAt = r.fixAt;
    const int32_t* const fixCol = r.fixCol;
    const int fixes = r.fixes;
    int f = 0;
    for (int i = 0, g = 0; i < n; i += 16, ++g) {
        const int left = n - i;
        const auto m = static_cast<__mmask16>(left >= 16 ? 0xFFFFu : (1u << left) - 1u);
        const __m512i c = _mm512_maskz_loadu_epi32(m, col + i);
        const int32_t b = base[g];
        __m512i t;
        if (b >= 0) {
            t = _mm512_permutex2var_epi32(_mm512_loadu_si512(row + b),
                                          _mm512_sub_epi32(c, _mm512_set1_epi32(b)),
                                          _mm512_loadu_si512(row + b + 16));
        } else {
            t = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, c, row, 4);
        }
        for (; f < fixes && fixAt[f] < i + 16; ++f) {
            t = _mm512_mask_set1_epi32(t, static_cast<__mmask16>(1u << (fixAt[f] - i)),
                                       static_cast<int>(row[fixCol[f]]));
        }
        const __m512i s = _mm512_or_si512(_mm512_and_si512(t, keep), texelOr);
        if (left >= 16) {
            const __m512i dv = _mm512_loadu_si512(d + i);
            _mm512_storeu_si512(d + i, _mm512_or_si512(Blend16<kModeNormal>(s, dv), orv));
        } else {
            const __m512i dv = _mm512_maskz_loadu_epi32(m, d + i);
            _mm512_mask_storeu_epi32(d + i, m, _mm512_or_si512(Blend16<kModeNormal>(s, dv), orv));
        }
    }
    _mm256_zeroupper();
}

// BlendPointRow eight pixels at a time: a group's texels taken by one load of the texel row
// where its eight columns follow each other (base >= 0), else gathered; the doubtful pixels'
// texels put in their lanes; every group blended with the row's one alpha, set up once (no
// texel's alpha is 0, so the plain kernels leave no group alone, and an opaque group's blend is
// its source). A last group of fewer than eight pixels is blended in a scratch copy of its
// pixels and texels, so nothing past the row is read or written and no masked load is needed.
MIRABU_AVX2 void BlendPointRowAvx2(uint32_t* d, const SPointRow& r, int n, uint32_t orMask) {
    const __m256i orv = _mm256_set1_epi32(static_cast<int>(orMask));
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(r.keep));
    const __m256i texelOr = _mm256_set1_epi32(static_cast<int>(r.texelOr));
    const auto alpha = static_cast<int16_t>(r.texelOr >> 24); // keep has no alpha bits
    const __m256i a = _mm256_set1_epi16(alpha),
                  ia = _mm256_set1_epi16(static_cast<int16_t>(255 - alpha));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const uint32_t* const row = r.row;
    const int32_t* const col = r.col;
    const int32_t* const base = r.base;
    const int32_t* const fixAt = r.fixAt;
    const int32_t* const fixCol = r.fixCol;
    const int fixes = r.fixes;
    const int whole = n & ~7;
    int f = 0;
    int i = 0;
    for (int g = 0; i < whole; i += 8, ++g) {
        const int32_t b = base[g];
        __m256i t = b >= 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + b))
                           : _mm256_i32gather_epi32(
                                 reinterpret_cast<const int*>(row),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + i)), 4);
        for (; f < fixes && fixAt[f] < i + 8; ++f) {
            t = _mm256_blendv_epi8(t, _mm256_set1_epi32(static_cast<int>(row[fixCol[f]])),
                                   _mm256_cmpeq_epi32(lanes, _mm256_set1_epi32(fixAt[f] - i)));
        }
        const __m256i s = _mm256_or_si256(_mm256_and_si256(t, keep), texelOr);
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_or_si256(BlendNormalSplit(s, dv, a, ia), orv));
    }
    if (i < n) {
        alignas(32) uint32_t texels[8] = {}, pixels[8] = {};
        const int left = n - i;
        for (int k = 0; k < left; ++k) {
            texels[k] = row[col[i + k]];
            pixels[k] = d[i + k];
        }
        for (; f < fixes; ++f) {
            texels[fixAt[f] - i] = row[fixCol[f]];
        }
        const __m256i t = _mm256_load_si256(reinterpret_cast<const __m256i*>(texels));
        const __m256i s = _mm256_or_si256(_mm256_and_si256(t, keep), texelOr);
        const __m256i dv = _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels));
        _mm256_store_si256(reinterpret_cast<__m256i*>(pixels),
                           _mm256_or_si256(BlendNormalSplit(s, dv, a, ia), orv));
        for (int k = 0; k < left; ++k) {
            d[i + k] = pixels[k];
        }
    }
    _mm256_zeroupper();
}

// BlendPointRows' sixteen pixels in 16-bit lanes, their colour channels only (the target's
// unused byte is set at the end): blue and red of the first eight and of the next eight split in
// place (e0, e1: BlendNormalSplit's even lanes), the sixteen greens packed (g).
struct SColours16 {
    __m256i e0, e1, g;
};

MIRABU_AVX2 inline __m256i Greens16(__m256i first, __m256i next) {
    // In each 128-bit half, the first's four greens in the low four 16-bit lanes and the next's
    // in the high four, as packing the two sets of 32-bit lanes puts them.
    const __m256i low = _mm256_setr_epi8(1, -1, 5, -1, 9, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, 1, -1, 5, -1, 9, -1, 13, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1);
    const __m256i high = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 5, -1, 9, -1, 13,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 5, -1, 9, -1,
                                          13, -1);
    return _mm256_or_si256(_mm256_shuffle_epi8(first, low), _mm256_shuffle_epi8(next, high));
}

MIRABU_AVX2 inline SColours16 Colours16(__m256i first, __m256i next) {
    const __m256i low = _mm256_set1_epi16(0x00FF);
    return {_mm256_and_si256(first, low), _mm256_and_si256(next, low), Greens16(first, next)};
}

// The pixels again (each colour channel at most 255 in its lane, the unused byte set) where a
// copy covers them (cover0, cover1: the first eight's lanes, the next eight's), else d0, d1 as
// they were read.
MIRABU_AVX2 inline void Pixels16(const SColours16& c, __m256i d0, __m256i d1, __m256i cover0,
                                 __m256i cover1, uint32_t* d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i unused = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i g0 = _mm256_slli_epi32(_mm256_unpacklo_epi16(c.g, zero), 8);
    const __m256i g1 = _mm256_slli_epi32(_mm256_unpackhi_epi16(c.g, zero), 8);
    const __m256i p0 = _mm256_or_si256(_mm256_or_si256(c.e0, g0), unused);
    const __m256i p1 = _mm256_or_si256(_mm256_or_si256(c.e1, g1), unused);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(d0, p0, cover0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8), _mm256_blendv_epi8(d1, p1, cover1));
}

// Eight texels of a copy's row from pixel i: one load where they follow each other; two loads
// and their lanes picked where they lie within two (NearGroupBase); else gathered.
MIRABU_AVX2 inline __m256i Texels8(const SPointRow& r, int i) {
    const int32_t b = r.base[i / 8];
    if (b >= 0) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.row + b));
    }
    if (b < -1) {
        const int32_t v = -2 - b, lo = v >> 4, hi = lo + (v & 15);
        const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.pick + i));
        const __m256i first = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.row + lo)), pick);
        const __m256i second = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.row + hi)), pick);
        // pick's bit 3 (the second load) moved to the sign bit, which the blend reads.
        return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(first),
                                                    _mm256_castsi256_ps(second),
                                                    _mm256_castsi256_ps(
                                                        _mm256_slli_epi32(pick, 28))));
    }
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.row),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.col + i)),
                                  4);
}

// A copy's alpha and 255 - alpha in every 16-bit lane, set once a row.
struct SCopyAlpha {
    __m256i a, ia;
};

// Copy k of `r` blended over the sixteen pixels from i (all of them): its texels (its doubtful
// ones put in from fix on), the normal blend's arithmetic with the copy's one alpha per channel
// (as BlendNormalSplit's).
MIRABU_AVX2 inline SColours16 BlendCopy16(const SColours16& c, int i, const SPointRow& row,
                                          const SCopyAlpha& alpha, int& f) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low = _mm256_set1_epi16(0x00FF);
    __m256i t0 = Texels8(row, i), t1 = Texels8(row, i + 8);
    for (; row.fixAt[f] < i + 16; ++f) { // fixAt[fixes]: past every pixel
        const int at = row.fixAt[f] - i;
        const __m256i v = _mm256_set1_epi32(static_cast<int>(row.row[row.fixCol[f]]));
        if (at < 8) {
            t0 = _mm256_blendv_epi8(t0, v, _mm256_cmpeq_epi32(lanes, _mm256_set1_epi32(at)));
        } else {
            t1 = _mm256_blendv_epi8(t1, v, _mm256_cmpeq_epi32(lanes, _mm256_set1_epi32(at - 8)));
        }
    }
    const __m256i a = alpha.a, ia = alpha.ia;
    return {_mm256_add_epi16(Mul255x16(_mm256_and_si256(t0, low), a), Mul255x16(c.e0, ia)),
            _mm256_add_epi16(Mul255x16(_mm256_and_si256(t1, low), a), Mul255x16(c.e1, ia)),
            _mm256_add_epi16(Mul255x16(Greens16(t0, t1), a), Mul255x16(c.g, ia))};
}

// The copies of `r` blended in turn over the sixteen pixels from i (BlendCopy16), the pixels
// outside a copy kept; cover0, cover1 gain the lanes a copy covers.
MIRABU_AVX2 inline void BlendCopies16(SColours16& c, int i, const SPointRows& r,
                                      const SCopyAlpha (&alphas)[SPointRows::kMost],
                                      int (&fix)[SPointRows::kMost], __m256i& cover0,
                                      __m256i& cover1) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int k = 0; k < r.count; ++k) {
        const int from = r.from[k], to = r.to[k];
        if (i + 16 <= from || i >= to) {
            continue;
        }
        const SColours16 n = BlendCopy16(c, i, r.row[k], alphas[k], fix[k]);
        if (i >= from && i + 16 <= to) {
            c = n;
            cover0 = cover1 = _mm256_set1_epi32(-1);
            continue;
        }
        const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(i), lanes);
        const __m256i m0 = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(from), at),
                                               _mm256_cmpgt_epi32(_mm256_set1_epi32(to), at));
        const __m256i at1 = _mm256_add_epi32(at, _mm256_set1_epi32(8));
        const __m256i m1 = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(from), at1),
                                               _mm256_cmpgt_epi32(_mm256_set1_epi32(to), at1));
        c.e0 = _mm256_blendv_epi8(c.e0, n.e0, m0);
        c.e1 = _mm256_blendv_epi8(c.e1, n.e1, m1);
        c.g = _mm256_blendv_epi8(c.g, n.g, _mm256_packs_epi32(m0, m1));
        cover0 = _mm256_or_si256(cover0, m0);
        cover1 = _mm256_or_si256(cover1, m1);
    }
}

// The sixteen pixels from i with BlendCopies16.
MIRABU_AVX2 inline void BlendCopiesStep(uint32_t* d, int i, const SPointRows& r,
                                        const SCopyAlpha (&alphas)[SPointRows::kMost],
                                        int (&fix)[SPointRows::kMost]) {
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 8));
    SColours16 c = Colours16(d0, d1);
    __m256i cover0 = _mm256_setzero_si256(), cover1 = _mm256_setzero_si256();
    BlendCopies16(c, i, r, alphas, fix, cover0, cover1);
    Pixels16(c, d0, d1, cover0, cover1, d + i);
}

// BlendPointRows with AVX2, sixteen pixels a step; a last step of fewer in a scratch copy of its
// pixels, so nothing past the row is read or written. The steps that every copy covers whole
// (most of a row of copies of nearly one size) go without the copies' edges and covers.
MIRABU_AVX2 void BlendPointRowsAvx2(uint32_t* d, const SPointRows& r, int n) {
    int fix[SPointRows::kMost] = {};
    SCopyAlpha alphas[SPointRows::kMost];
    int whole0 = 0, whole1 = n; // the pixels every copy covers
    for (int k = 0; k < r.count; ++k) {
        const auto alpha = static_cast<int16_t>(r.row[k].texelOr >> 24);
        alphas[k] = {_mm256_set1_epi16(alpha),
                     _mm256_set1_epi16(static_cast<int16_t>(255 - alpha))};
        whole0 = std::max(whole0, r.from[k]);
        whole1 = std::min(whole1, r.to[k]);
    }
    const __m256i none = _mm256_setzero_si256(), all = _mm256_set1_epi32(-1);
    int i = 0;
    for (; i + 16 <= n && (i < whole0 || i + 16 > whole1); i += 16) {
        BlendCopiesStep(d, i, r, alphas, fix);
    }
    for (; i + 16 <= whole1; i += 16) {
        const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 8));
        SColours16 c = Colours16(d0, d1);
        for (int k = 0; k < r.count; ++k) {
            c = BlendCopy16(c, i, r.row[k], alphas[k], fix[k]);
        }
        Pixels16(c, d0, d1, all, all, d + i);
    }
    for (; i + 16 <= n; i += 16) {
        BlendCopiesStep(d, i, r, alphas, fix);
    }
    if (i < n) {
        alignas(32) uint32_t pixels[16] = {};
        std::memcpy(pixels, d + i, static_cast<size_t>(n - i) * 4);
        const __m256i d0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels));
        const __m256i d1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels + 8));
        SColours16 c = Colours16(d0, d1);
        __m256i cover0 = none, cover1 = none;
        BlendCopies16(c, i, r, alphas, fix, cover0, cover1);
        Pixels16(c, d0, d1, cover0, cover1, pixels);
        std::memcpy(d + i, pixels, static_cast<size_t>(n - i) * 4);
    }
    _mm256_zeroupper();
}

template <int kMode> void Blend32(uint32_t* d, const uint32_t* s, int n, uint32_t orMask) {
    if (n >= 16 && HaveAvx512()) {
        Blend32Avx512<kMode>(d, s, n, orMask);
    } else if (n >= 8 && HaveAvx2()) {
        Blend32Avx2<kMode>(d, SPlainSource8{s}, n, orMask);
    } else {
        Blend32Sse2<kMode>(d, SPlainSource{s}, n, orMask);
    }
}

// Blend32 of a span over pixels that all hold `under`, the target not read. Transparent groups
// are blended like the others: Mul255(s, 0) + Mul255(u, 255) == u, and the add and reverse
// subtract keep u, as a skipped group keeps the pixel that holds u.
template <int kMode> inline __m128i Over4(__m128i sv, __m128i uv, __m128i orv) {
    if (kMode == kModeNormal) {
        const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sv, alphaMask), alphaMask)) == 0xFFFF) {
            return _mm_or_si128(sv, orv);
        }
    }
    return _mm_or_si128(Blend4<kMode>(sv, uv), orv);
}

template <int kMode>
void Blend32OverSse2(uint32_t* d, const uint32_t* s, int n, uint32_t orMask, uint32_t under) {
    const __m128i orv = _mm_set1_epi32(static_cast<int>(orMask));
    const __m128i uv = _mm_set1_epi32(static_cast<int>(under));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(d + i),
            Over4<kMode>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), uv, orv));
    }
    for (; i < n; ++i) {
        d[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(
                   Blend4<kMode>(_mm_cvtsi32_si128(static_cast<int>(s[i])), uv))) |
               orMask;
    }
}

template <int kMode>
MIRABU_AVX2 inline __m256i Over8(__m256i sv, __m256i uv, __m256i orv, __m256i alphaMask) {
    if (kMode == kModeNormal && _mm256_movemask_epi8(_mm256_cmpeq_epi32(
                                    _mm256_and_si256(sv, alphaMask), alphaMask)) == -1) {
        return _mm256_or_si256(sv, orv);
    }
    return _mm256_or_si256(Blend8<kMode>(SPacked8{sv}, uv), orv);
}

// Spans of at least eight pixels; the last eight (which may share pixels with the last whole
// group) are made from the source and `under` alone, so the order of the stores does not matter.
template <int kMode>
MIRABU_AVX2 void Blend32OverAvx2(uint32_t* d, const uint32_t* s, int n, uint32_t orMask,
                                 uint32_t under) {
    const __m256i orv = _mm256_set1_epi32(static_cast<int>(orMask));
    const __m256i uv = _mm256_set1_epi32(static_cast<int>(under));
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(d + i),
            Over8<kMode>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), uv, orv,
                         alphaMask));
    }
    if (i < n) {
        const int last = n - 8;
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(d + last),
            Over8<kMode>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + last)), uv, orv,
                         alphaMask));
    }
    _mm256_zeroupper();
}

template <int kMode>
void Blend32Over(uint32_t* d, const uint32_t* s, int n, uint32_t orMask, uint32_t under) {
    if (n >= 8 && HaveAvx2()) {
        Blend32OverAvx2<kMode>(d, s, n, orMask, under);
    } else {
        Blend32OverSse2<kMode>(d, s, n, orMask, under);
    }
}

template <class T> T* ByteStep(T* p, size_t bytes) {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) + bytes);
}

// Rows of 8 to 32 pixels (a glyph's) as Blend32Avx2 draws them, without its branches on the
// groups' alphas (which the glyph's shape decides row by row, hard to predict on rows this
// short): each group is blended whole (a group of opaque normal texels blends to its texels, as
// Blend32Avx2 stores them), and a group Blend32Avx2 passes over (every alpha 0, not
// multiplying; the last eight pixels only where they are a whole group of the body) is given
// back its pixels by a select.
template <int kMode, class Packed>
MIRABU_AVX2 inline __m256i BlendNarrowGroup(const Packed& s, __m256i dv, __m256i orv,
                                            __m256i kept) {
    const __m256i blended = _mm256_or_si256(Blend8<kMode>(s, dv), orv);
    if constexpr (kMode == kModeMultiply) {
        return blended;
    } else {
        const __m256i a = _mm256_and_si256(s.px, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
        const __m256i clear = _mm256_and_si256(_mm256_set1_epi32(-_mm256_testz_si256(a, a)), kept);
        return _mm256_blendv_epi8(blended, dv, clear);
    }
}

// The groups of eight from the row's start, then the row's last eight pixels with the group
// before them (which may share pixels with them: both read before either is written, the last
// eight stored first). The texel rows, on pages of their own, are asked for eight rows ahead.
template <int kMode, class Source>
MIRABU_AVX2 void BlendNarrowRowsAvx2(uint32_t* d, const Source& src, int n, uint32_t orMask,
                                     const SStagedSpan& span) {
    constexpr int kAhead = 8;
    const __m256i orv = _mm256_set1_epi32(static_cast<int>(orMask));
    const __m256i all = _mm256_set1_epi32(-1);
    const int last = n - 8, before = ((n - 1) >> 3) * 8 - 8; // before < 0: the row is one group
    const __m256i lastKept = _mm256_set1_epi32((n & 7) == 0 ? -1 : 0);
    auto ask = [n](const uint32_t* row) {
        _mm_prefetch(reinterpret_cast<const char*>(row), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row + n - 1), _MM_HINT_T0);
    };
    Source m = src;
    auto askTarget = [n](const uint32_t* row) {
        _mm_prefetch(reinterpret_cast<const char*>(row), _MM_HINT_ET0);
        _mm_prefetch(reinterpret_cast<const char*>(row + n - 1), _MM_HINT_ET0);
    };
    for (int r = 0; r < std::min(span.rows, kAhead); ++r) {
        ask(ByteStep(m.texels, static_cast<size_t>(r) * span.texelPitch));
        askTarget(ByteStep(d, static_cast<size_t>(r) * span.targetPitch));
    }
    for (int r = 0; r < span.rows; ++r) {
        if (r + kAhead < span.rows) {
            ask(ByteStep(m.texels, static_cast<size_t>(kAhead) * span.texelPitch));
            askTarget(ByteStep(d, static_cast<size_t>(kAhead) * span.targetPitch));
        }
        for (int i = 0; i < before; i += 8) {
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                                BlendNarrowGroup<kMode>(m.Load8(i), dv, orv, all));
        }
        const auto sl = m.Load8(last);
        const __m256i dl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + last));
        if (before >= 0) {
            const auto sb = m.Load8(before);
            const __m256i db = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + before));
            const __m256i pl = BlendNarrowGroup<kMode>(sl, dl, orv, lastKept);
            const __m256i pb = BlendNarrowGroup<kMode>(sb, db, orv, all);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + last), pl);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + before), pb);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + last),
                                BlendNarrowGroup<kMode>(sl, dl, orv, all));
        }
        m.texels = ByteStep(m.texels, span.texelPitch);
        d = ByteStep(d, span.targetPitch);
    }
    _mm256_zeroupper();
}

// The span's rows, the sources' lanes set up once.
template <int kMode, bool kFirst, bool kSecond>
MIRABU_AVX2 void BlendStagedRowsAvx2(uint32_t* d, const SStagedSource<kFirst, kSecond>& m, int n,
                                     uint32_t orMask, const SStagedSpan& span) {
    constexpr int kNarrow = 32;
    if constexpr (kFirst && !kSecond) {
        if (span.first.texB == 0) {
            SModulateSource8 m8(m);
            if (n <= kNarrow) {
                BlendNarrowRowsAvx2<kMode>(d, m8, n, orMask, span);
                return;
            }
            for (int r = 0; r < span.rows; ++r) {
                Blend32Avx2<kMode>(d, m8, n, orMask);
                m8.texels = ByteStep(m8.texels, span.texelPitch);
                d = ByteStep(d, span.targetPitch);
            }
            return;
        }
    }
    SStagedSource8<kFirst, kSecond> m8(m);
    if (!kSecond && n <= kNarrow) {
        BlendNarrowRowsAvx2<kMode>(d, m8, n, orMask, span);
        return;
    }
    for (int r = 0; r < span.rows; ++r) {
        Blend32Avx2<kMode>(d, m8, n, orMask);
        m8.texels = ByteStep(m8.texels, span.texelPitch);
        d = ByteStep(d, span.targetPitch);
    }
}

template <int kMode, bool kFirst, bool kSecond>
void BlendStagedRowsSse2(uint32_t* d, SStagedSource<kFirst, kSecond> m, int n, uint32_t orMask,
                         const SStagedSpan& span) {
    for (int r = 0; r < span.rows; ++r) {
        Blend32Sse2<kMode>(d, m, n, orMask);
        m.texels = ByteStep(m.texels, span.texelPitch);
        d = ByteStep(d, span.targetPitch);
    }
}

template <int kMode, bool kFirst, bool kSecond>
void BlendStagedRows(uint32_t* d, const SStagedSource<kFirst, kSecond>& m, int n, uint32_t orMask,
                     const SStagedSpan& span) {
    if constexpr (!kFirst && !kSecond) {
        // Texels that are the colours as they are (texel | 0): the plain source's kernel,
        // sixteen pixels at a time where the processor has it.
        if (span.texelOr == 0 && n >= 16 && HaveAvx512()) {
            const uint32_t* s = span.texels;
            for (int r = 0; r < span.rows; ++r) {
                Blend32Avx512<kMode>(d, s, n, orMask);
                s = ByteStep(s, span.texelPitch);
                d = ByteStep(d, span.targetPitch);
            }
            return;
        }
    }
    n >= 8 && HaveAvx2() ? BlendStagedRowsAvx2<kMode>(d, m, n, orMask, span)
                         : BlendStagedRowsSse2<kMode>(d, m, n, orMask, span);
}

template <bool kFirst, bool kSecond>
void BlendStaged32(SBlendState::EKind kind, uint32_t* d, const SStagedSpan& span, int n,
                   uint32_t orMask) {
    const SStagedSource<kFirst, kSecond> m(span);
    switch (kind) {
        case SBlendState::kNormal:
            BlendStagedRows<kModeNormal>(d, m, n, orMask, span);
            break;
        case SBlendState::kAdd:
            BlendStagedRows<kModeAdd>(d, m, n, orMask, span);
            break;
        case SBlendState::kRevSub:
            BlendStagedRows<kModeRevSub>(d, m, n, orMask, span);
            break;
        default:
            BlendStagedRows<kModeMultiply>(d, m, n, orMask, span);
            break;
    }
}

// A 32-bit span of a vector blend; false for the other blends.
bool Blend32Span(SBlendState::EKind kind, uint32_t* d, const uint32_t* s, int n, uint32_t orMask) {
    switch (kind) {
        case SBlendState::kCopy:
            if (orMask == 0) {
                std::memcpy(d, s, static_cast<size_t>(n) * 4);
            } else {
                for (int i = 0; i < n; ++i) {
                    d[i] = s[i] | orMask;
                }
            }
            return true;
        case SBlendState::kNormal:
            Blend32<kModeNormal>(d, s, n, orMask);
            return true;
        case SBlendState::kAdd:
            Blend32<kModeAdd>(d, s, n, orMask);
            return true;
        case SBlendState::kRevSub:
            Blend32<kModeRevSub>(d, s, n, orMask);
            return true;
        case SBlendState::kMultiply:
            Blend32<kModeMultiply>(d, s, n, orMask);
            return true;
        default:
            return false;
    }
}

// d[i] = blended[i] | orMask where mask[i] is set, four pixels a step without a branch a pixel
// (the others are written back as they were).
void KeepMasked(uint32_t* d, const uint32_t* blended, const uint8_t* mask, int n, uint32_t orMask) {
    const __m128i zero = _mm_setzero_si128(), orv = _mm_set1_epi32(static_cast<int>(orMask));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        int32_t four;
        std::memcpy(&four, mask + i, 4);
        __m128i m = _mm_cvtsi32_si128(four);
        m = _mm_unpacklo_epi8(m, m);
        m = _mm_unpacklo_epi16(m, m); // each pixel's mask byte in all four bytes of its lane
        const __m128i keepOld = _mm_cmpeq_epi32(m, zero);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i now =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blended + i)), orv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_and_si128(keepOld, old), _mm_andnot_si128(keepOld, now)));
    }
    for (; i < n; ++i) {
        if (mask[i] != 0) {
            d[i] = blended[i] | orMask;
        }
    }
}

} // namespace

void BlendSpan(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const uint32_t* src,
               const uint8_t* mask, int count) {
    if (count <= 0) {
        return;
    }
    const bool is32 = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    const uint32_t orMask = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    const uint32_t fullMask = b.writeMask | orMask;
    if (is32 && fullMask == 0xFFFFFFFFu && b.kind != SBlendState::kGeneric) {
        uint32_t* d = reinterpret_cast<uint32_t*>(dst);
        if (mask == nullptr) {
            Blend32Span(b.kind, d, src, count, orMask);
            return;
        }
        if (b.kind == SBlendState::kCopy) {
            KeepMasked(d, src, mask, count, orMask);
            return;
        }
        // Masked: blend a copy of the target, then keep the written pixels only.
        alignas(32) uint32_t blended[256];
        for (int at = 0; at < count; at += 256) {
            const int n = std::min(256, count - at);
            std::memcpy(blended, d + at, static_cast<size_t>(n) * 4);
            Blend32Span(b.kind, blended, src + at, n, orMask);
            KeepMasked(d + at, blended, mask + at, n, 0);
        }
        return;
    }
    const UINT bpp = BytesPerPixel(format);
    for (int i = 0; i < count; ++i) {
        if (mask != nullptr && mask[i] == 0) {
            continue;
        }
        uint8_t* p = dst + static_cast<size_t>(i) * bpp;
        const uint32_t d = PixelToArgb(format, LoadPixel(p, bpp));
        StorePixel(p, bpp, ArgbToPixel(format, BlendPixel(b, src[i], d)));
    }
}

bool BlendSpanOver(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const uint32_t* src,
                   uint32_t under, int count) {
    const bool is32 = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    const uint32_t orMask = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    if (!is32 || (b.writeMask | orMask) != 0xFFFFFFFFu || b.kind == SBlendState::kGeneric) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    uint32_t* d = reinterpret_cast<uint32_t*>(dst);
    switch (b.kind) {
        case SBlendState::kCopy:
            Blend32Span(b.kind, d, src, count, orMask); // the target is not read
            break;
        case SBlendState::kNormal:
            Blend32Over<kModeNormal>(d, src, count, orMask, under);
            break;
        case SBlendState::kAdd:
            Blend32Over<kModeAdd>(d, src, count, orMask, under);
            break;
        case SBlendState::kRevSub:
            Blend32Over<kModeRevSub>(d, src, count, orMask, under);
            break;
        default:
            Blend32Over<kModeMultiply>(d, src, count, orMask, under);
            break;
    }
    return true;
}

bool BlendStagedSpan(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const SStagedSpan& span,
                     int count) {
    const bool is32 = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    const uint32_t orMask = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    if (!is32 || (b.writeMask | orMask) != 0xFFFFFFFFu || b.kind == SBlendState::kGeneric ||
        b.kind == SBlendState::kCopy) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    uint32_t* d = reinterpret_cast<uint32_t*>(dst);
    if (span.firstApplies) {
        span.secondApplies ? BlendStaged32<true, true>(b.kind, d, span, count, orMask)
                           : BlendStaged32<true, false>(b.kind, d, span, count, orMask);
    } else {
        span.secondApplies ? BlendStaged32<false, true>(b.kind, d, span, count, orMask)
                           : BlendStaged32<false, false>(b.kind, d, span, count, orMask);
    }
    return true;
}

int PointRowGroup() {
    return HaveAvx512() ? 16 : HaveAvx2() ? 8 : 0;
}

bool ShadedSpanBlends(const SBlendState& b, D3DFORMAT format) {
    const bool is32 = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    const uint32_t orMask = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    return is32 && (b.writeMask | orMask) == 0xFFFFFFFFu && b.kind != SBlendState::kGeneric &&
           HaveAvx2();
}

bool BlendShadedSpan(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const SShadedSpan& span,
                     int count) {
    if (!ShadedSpanBlends(b, format)) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    const uint32_t orMask = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    uint32_t* d = reinterpret_cast<uint32_t*>(dst);
    const bool fog = span.fog != nullptr;
    if (!span.applies) {
        fog ? ShadedSpanSource<SShadedSource8<false, false, true>>(b.kind, d, span, count, orMask)
            : ShadedSpanSource<SShadedSource8<false, false, false>>(b.kind, d, span, count, orMask);
    } else if (span.diffuse != nullptr) {
        fog ? ShadedSpanSource<SShadedSource8<true, true, true>>(b.kind, d, span, count, orMask)
            : ShadedSpanSource<SShadedSource8<true, true, false>>(b.kind, d, span, count, orMask);
    } else {
        fog ? ShadedSpanSource<SShadedSource8<true, false, true>>(b.kind, d, span, count, orMask)
            : ShadedSpanSource<SShadedSource8<true, false, false>>(b.kind, d, span, count, orMask);
    }
    return true;
}

bool BlendPointRow(const SBlendState& b, D3DFORMAT format, uint8_t* dst, const SPointRow& r,
                   int count) {
    const uint32_t orMask = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    const bool kernel = r.group == 16 ? HaveAvx512() : r.group == 8 && HaveAvx2();
    if ((format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) ||
        (b.writeMask | orMask) != 0xFFFFFFFFu || b.kind != SBlendState::kNormal ||
        (r.texelOr & 0xFF000000u) == 0 || (r.keep & 0xFF000000u) != 0 || !kernel) {
        return false;
    }
    if (count > 0) {
        r.group == 16 ? BlendPointRowAvx512(reinterpret_cast<uint32_t*>(dst), r, count, orMask)
                      : BlendPointRowAvx2(reinterpret_cast<uint32_t*>(dst), r, count, orMask);
    }
    return true;
}

void BlendPointRows(uint8_t* dst, const SPointRows& r, int n) {
    if (n > 0 && r.count > 0) {
        BlendPointRowsAvx2(reinterpret_cast<uint32_t*>(dst), r, n);
    }
}

void BlendSolidSpan(const SBlendState& b, D3DFORMAT format, uint8_t* dst, uint32_t color,
                    int count) {
    if (count <= 0) {
        return;
    }
    const bool is32 = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    const uint32_t orMask = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    const bool full = (b.writeMask | orMask) == 0xFFFFFFFFu;
    const uint32_t a = color >> 24;
    if (full && (b.kind == SBlendState::kNormal || b.kind == SBlendState::kAdd) && a == 0) {
        return;
    }
    if (is32 && full &&
        (b.kind == SBlendState::kCopy || (b.kind == SBlendState::kNormal && a == 255))) {
        uint32_t* d = reinterpret_cast<uint32_t*>(dst);
        std::fill(d, d + count, color | orMask);
        return;
    }
    uint32_t buf[256];
    std::fill(buf, buf + 256, color);
    const UINT bpp = BytesPerPixel(format);
    while (count > 0) {
        const int n = std::min(count, 256);
        BlendSpan(b, format, dst, buf, nullptr, n);
        dst += static_cast<size_t>(n) * bpp;
        count -= n;
    }
}

} // namespace mirabu::d3d
