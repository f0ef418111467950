// Shared declarations of the rasteriser's stages (one file a stage): set-up (RasterSetup), the
// rows of a triangle and the walks of its spans (RasterScan), the span shaders (RasterSpan),
// texture sampling (RasterSample), the texture stages (RasterShade), blending (RasterBlend), and
// the fast paths by kind (RasterRect, RasterRuns). Internal to platform/d3d.
#pragma once

#include "platform/d3d/Raster.h"
#include "platform/d3d/SoftD3D.h"

#include <algorithm>
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace mirabu::d3d::raster {

// ---------------------------------------------------------------------------------------------
// Colours as four channels, index 0 blue, 1 green, 2 red, 3 alpha (the byte order of ARGB).
struct SColor {
    int c[4];
};

inline SColor Unpack(uint32_t v) {
    return {{static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
             static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)}};
}

inline uint32_t Pack(const SColor& s) {
    return static_cast<uint32_t>(s.c[0]) | (static_cast<uint32_t>(s.c[1]) << 8) |
           (static_cast<uint32_t>(s.c[2]) << 16) | (static_cast<uint32_t>(s.c[3]) << 24);
}

inline int M(int a, int b) {
    return static_cast<int>(Mul255(static_cast<uint32_t>(a), static_cast<uint32_t>(b)));
}

inline int Sat(int v) {
    return std::clamp(v, 0, 255);
}

// ---------------------------------------------------------------------------------------------
// Sampling
struct SSampler {
    const CPixelBuffer* levels[kMaxLevels];
    int count = 0;
    DWORD addrU = D3DTADDRESS_WRAP, addrV = D3DTADDRESS_WRAP;
    uint32_t border = 0;
    DWORD mag = D3DTEXF_POINT, min = D3DTEXF_POINT, mip = D3DTEXF_NONE;
    float lodBias = 0;
    int maxMip = 0;
};

// The texel index i of a level n texels long reads under an addressing mode (border: sets
// *border where the border colour is read instead).
inline int Address(int i, int n, DWORD mode, bool* border) {
    switch (mode) {
        case D3DTADDRESS_CLAMP:
            return std::clamp(i, 0, n - 1);
        case D3DTADDRESS_MIRROR: {
            int m = i % (2 * n);
            if (m < 0) {
                m += 2 * n;
            }
            return m < n ? m : 2 * n - 1 - m;
        }
        case D3DTADDRESS_BORDER:
            if (i < 0 || i >= n) {
                *border = true;
                return 0;
            }
            return i;
        case D3DTADDRESS_MIRRORONCE: {
            int m = i < 0 ? -i - 1 : i;
            return std::min(m, n - 1);
        }
        default: { // wrap
            int m = i % n;
            return m < 0 ? m + n : m;
        }
    }
}

inline bool IsLinear(DWORD f) {
    return f == D3DTEXF_LINEAR || f == D3DTEXF_ANISOTROPIC || f > D3DTEXF_ANISOTROPIC;
}

// ---------------------------------------------------------------------------------------------
// Pipeline decoded once per draw.

// The simple stage rule: each channel is Mul255(a, b) with a and b taken from the texel, the
// diffuse colour or a constant (a selected argument pairs with 255, since Mul255(x, 255) == x).
struct SSimpleOperands {
    uint32_t texA = 0, difA = 0, constA = 0; // channels of a from the texel, the diffuse; constants
    uint32_t texB = 0, difB = 0, constB = 0;
    uint32_t curA = 0, curB = 0; // from the first stage's result (a second stage only)
};

struct SStage {
    DWORD colorOp, colorArg[3], alphaOp, alphaArg[3], result; // args: 0 = ARG0, 1 = ARG1, 2 = ARG2
    int coordSet;
    bool readsTexture;
    uint32_t constant;
    SSampler sampler;
};

struct SPipeline {
    int stageCount = 0;
    uint32_t tfactor = 0xFFFFFFFF;
    bool flat = false;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    int alphaRef = 0;
    bool zTest = false, zWrite = false;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    // The depth buffer's bounds where a span beyond them is known to fail the depth test at every
    // pixel (a less, less-or-equal or equal test, fast paths on), else null.
    CDepthBounds* hides = nullptr;
    bool specular = false;
    bool fog = false;
    uint32_t fogColor = 0;
    DWORD cull = D3DCULL_CCW;
    uint32_t coordMask = 0; // coordinate sets read by some stage
    bool needDiffuse = true;
    SBlendState blend;
    const SRasterTarget* target = nullptr;
    // The rows of the draw's own clip: a band of rows narrows target->clip to its rows, and what
    // is made once for the whole draw's rows serves every band.
    int64_t drawTop = 0, drawBottom = 0;
    bool testNoOp = true; // the alpha test never changes the result
    bool simple = false;  // triangles may take the simple span shader (ShadeSpanSimple)
    uint64_t draw = 0;    // the draw's number (texels may change between draws)
    SSimpleOperands simpleOps;
    SSimpleOperands secondOps; // stage 1 of two
    // Last, so that a copy may stop after the stages in use (CopyPipeline); those past
    // stageCount are never read.
    SStage stages[kStages];
};

// A copy of `from` up to its last stage in use: a draw's pipeline is copied for each band it
// crosses, and most draws use one or two of the eight stages.
inline void CopyPipeline(SPipeline& to, const SPipeline& from) {
    static_assert(std::is_trivially_copyable_v<SPipeline> && std::is_standard_layout_v<SPipeline>);
    std::memcpy(static_cast<void*>(&to), &from,
                offsetof(SPipeline, stages) +
                    sizeof(SStage) * static_cast<size_t>(std::clamp(from.stageCount, 0, int{kStages})));
}

// ---------------------------------------------------------------------------------------------
// The texture stages of one pixel.
struct SPixelInputs {
    uint32_t diffuse;
    uint32_t specular;
    uint32_t texel[kStages];
};

inline bool Compare(DWORD func, int a, int b) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return a < b;
        case D3DCMP_EQUAL:
            return a == b;
        case D3DCMP_LESSEQUAL:
            return a <= b;
        case D3DCMP_GREATER:
            return a > b;
        case D3DCMP_NOTEQUAL:
            return a != b;
        case D3DCMP_GREATEREQUAL:
            return a >= b;
        default:
            return true;
    }
}

// Whether depths of at least `least` fail p's depth test (p.hides) at every pixel of [xs, xe)
// of row y.
inline bool DepthHidden(const SPipeline& p, int64_t y, int64_t xs, int64_t xe, uint16_t least) {
    // Less or equal (and equal) fail where the depth is below least, less where at most.
    return p.hides->Below(
        y, xs, xe, least, p.zFunc == D3DCMP_LESS,
        reinterpret_cast<const uint16_t*>(p.target->depth->Row(static_cast<UINT>(y))));
}

// A bound below the 16-bit depths of a span whose serial depth walk (z stepping by dz from the
// start a0 + dx ox + dy oy) takes n steps: the exact line's lower end less a bound of every
// rounding of the start and of the walk, truncated (the depth tests round to the nearest). 0
// where the values are not finite.
inline uint16_t LeastSpanDepth(double a0, double dx, double dy, double ox, double oy, int64_t n) {
    const double z0 = a0 + dx * ox + dy * oy, z1 = z0 + dx * static_cast<double>(n - 1);
    const double reach = std::fabs(a0) + std::fabs(dx * ox) + std::fabs(dy * oy) +
                         std::fabs(dx) * static_cast<double>(n);
    const double lo = std::min(z0, z1) - reach * static_cast<double>(n + 8) * 0x1p-50;
    if (!std::isfinite(lo)) {
        return 0;
    }
    return static_cast<uint16_t>(std::clamp(lo, 0.0, 1.0) * 65535.0);
}

// ---------------------------------------------------------------------------------------------
// Triangle setup
constexpr int kSub = 256; // sub-pixel steps
constexpr double kMaxCoord = 65536.0;

inline int64_t ToFixed(float v) {
    double d = static_cast<double>(v);
    if (!(d == d)) {
        d = 0;
    }
    d = std::clamp(d, -kMaxCoord, kMaxCoord);
    // Half away from zero, as llround, without the call: |d * kSub| <= 2^24 and a float has 24
    // significant bits, so adding the half is exact and truncation finishes the rounding.
    const double t = d * kSub;
    return static_cast<int64_t>(t + (t < 0 ? -0.5 : 0.5));
}

inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

inline int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

// One edge's limit on a row's pixels, inside where C - K X >= 0 for pixel X (K = dy kSub), C
// growing by D = dx kSub a row: the floor of C / |K| is kept as a quotient and a remainder, so
// the rows step without a division.
struct SEdgeStep {
    // Every field set by Start (a triangle's set-up does not clear them first).
    int64_t K, C, D;
    int64_t absK, q, r, dq, dr;

    void Start(int64_t dx, int64_t dy, int64_t c) {
        K = dy * kSub;
        C = c;
        D = dx * kSub;
        if (K != 0) {
            absK = K < 0 ? -K : K;
            q = FloorDiv(C, absK);
            r = C - q * absK;
            dq = FloorDiv(D, absK);
            dr = D - dq * absK;
        } else {
            absK = 1;
            q = r = dq = dr = 0;
        }
    }
    // xe <= C / K (K > 0); xs >= C / K, rounded up (K < 0); none where K = 0 and C < 0.
    void Bound(int64_t* xs, int64_t* xe) const {
        if (K > 0) {
            *xe = std::min(*xe, q);
        } else if (K < 0) {
            *xs = std::max(*xs, -q);
        } else if (C < 0) {
            *xs = 1;
            *xe = 0;
        }
    }
    void Next() {
        if (K == 0) {
            C += D;
            return;
        }
        // Without a branch: the carry comes irregularly.
        r += dr;
        const int64_t carry = r >= absK ? 1 : 0;
        r -= absK & -carry;
        q += dq + carry;
    }
};

// The current row's span [xs, xe] (inclusive; empty where xs > xe) narrowed by the edges given,
// which then step to the next row.
template <size_t N> inline void BoundRowAndStep(SEdgeStep (&edges)[N], int64_t* xs, int64_t* xe) {
    for (SEdgeStep& es : edges) {
        es.Bound(xs, xe);
        es.Next();
    }
}

// Edge i of a triangle (from vertex i to vertex i + 1; fixed-point vertices, clockwise) from
// pixel row y on: inside the edge where dx (py - ay) - dy (px - ax) >= bias, px = X kSub,
// py = Y kSub, the bias taking the top-left rule.
inline void StartEdge(const int64_t (&fx)[3], const int64_t (&fy)[3], int i, int64_t y,
                      SEdgeStep* step) {
    const int j = (i + 1) % 3;
    const int64_t dx = fx[j] - fx[i], dy = fy[j] - fy[i];
    const int64_t bias = dy < 0 || (dy == 0 && dx > 0) ? 0 : 1;
    step->Start(dx, dy, dx * (y * kSub - fy[i]) + dy * fx[i] - bias);
}

// The three edges of a triangle from pixel row y on.
inline void StartEdges(const int64_t (&fx)[3], const int64_t (&fy)[3], int64_t y,
                       SEdgeStep (&steps)[3]) {
    for (int i = 0; i < 3; ++i) {
        StartEdge(fx, fy, i, y, &steps[i]);
    }
}

// Rows this many ahead of the one drawn are asked into the cache: thin triangles (lines) step
// down the target a row at a time, where no hardware prefetch follows them; and the depth and
// colour rows of wide triangles are seldom in the cache (a frame's depth does not fit beside its
// colours), so every line the span covers is asked for, not only its ends.
constexpr int kPrefetchRows = 4;

// The cache lines of row[from, to] (bytes, to included).
inline void PrefetchLines(const uint8_t* row, int64_t from, int64_t to) {
    const uint8_t* at = row + from;
    const uint8_t* end = row + to;
    for (; at < end; at += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
    }
    _mm_prefetch(reinterpret_cast<const char*>(end), _MM_HINT_T0);
}

// PrefetchLines for lines that are read and then written (the target's and depth's rows): asked
// for to be written (PREFETCHW; a no-op on processors without it), so that the stores find
// them owned rather than ask for them again.
inline void PrefetchLinesToWrite(const uint8_t* row, int64_t from, int64_t to) {
    const uint8_t* at = row + from;
    const uint8_t* end = row + to;
    for (; at < end; at += 64) {
        asm volatile("prefetchw %0" : : "m"(*at));
    }
    asm volatile("prefetchw %0" : : "m"(*end));
}

constexpr int kMaxAttr = 2 + 8 + 2 * kMaxTexCoordSets;

struct STriangle {
    int64_t fx[3], fy[3];
    double x0, y0;
    int attrCount;
    bool perspective;
    // Attribute layout: [0] z, [1] rhw (q), then diffuse (4), specular (4), then uv of the used
    // sets.
    double a0[kMaxAttr], dx[kMaxAttr], dy[kMaxAttr];
    int diffuseAt, specularAt, uvAt[kMaxTexCoordSets];
    float lod[kStages];
    uint32_t flatDiffuse, flatSpecular;
};

inline uint8_t Clamp8(double v) {
    const double r = std::floor(v + 0.5);
    return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

struct SSpanBuffers {
    uint32_t src[256];
    uint8_t mask[256];
};

// static_cast<int>(std::floor(x)) without the call in the usual range.
inline int FloorToInt(double x) {
    if (x > -1073741824.0 && x < 1073741824.0) {
        const int i = static_cast<int>(x);
        return i - (static_cast<double>(i) > x ? 1 : 0);
    }
    return static_cast<int>(std::floor(x));
}

// Clamp8 without the call in the usual range.
inline uint32_t Clamp8Fast(double v) {
    const double r = v + 0.5;
    if (r >= 0.0 && r < 256.0) {
        return static_cast<uint32_t>(static_cast<int>(r));
    }
    return Clamp8(v);
}

// Mul255 on eight 16-bit lanes (see RasterBlend.cpp).
inline __m128i Mul255x8(__m128i a, __m128i b) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(x, _mm_set1_epi16(257));
}

// Mul255 on sixteen 16-bit lanes, for processors with AVX2.
MIRABU_TARGET_AVX2 inline __m256i Mul255x16(__m256i a, __m256i b) {
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

// Eight pixels c fogged by their factors f[0..7]: Mul255(c, f) + Mul255(fog colour, 255 - f) per
// colour channel, the alpha kept. fc: two pixels of the fog colour in 16-bit lanes, each half
// (_mm256_unpacklo_epi8 of the colour in every lane with zero).
MIRABU_TARGET_AVX2 inline __m256i Fog8(__m256i c, const uint8_t* f, __m256i fc) {
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Each pixel's factor in the four bytes of its 32-bit lane, unpacked as the pixels are.
    const __m256i f32 = _mm256_mullo_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f))),
        _mm256_set1_epi32(0x01010101));
    const __m256i flo = _mm256_unpacklo_epi8(f32, zero), fhi = _mm256_unpackhi_epi8(f32, zero);
    const __m256i lo = _mm256_add_epi16(Mul255x16(_mm256_unpacklo_epi8(c, zero), flo),
                                        Mul255x16(fc, _mm256_sub_epi16(full, flo)));
    const __m256i hi = _mm256_add_epi16(Mul255x16(_mm256_unpackhi_epi8(c, zero), fhi),
                                        Mul255x16(fc, _mm256_sub_epi16(full, fhi)));
    return _mm256_or_si256(_mm256_andnot_si256(alpha, _mm256_packus_epi16(lo, hi)),
                           _mm256_and_si256(c, alpha));
}

// Per-triangle state of the simple shader.
struct SSimpleTriangle {
    int tex = 0; // 0: no texel read; 1: 32-bit texels of one level, point sampled and wrapped by
                 // masks (power-of-two sizes); 2: through Sample(); 3: as 1, bilinear; 4: two
                 // such levels blended (blended mip levels), point or bilinear (`linear`); 5: one
                 // 32-bit level of any size under `addrU`/`addrV` (wrap, clamp or mirror), point
                 // or bilinear (`linear`)
    const SSampler* sampler = nullptr;
    float lod = 0;
    const CPixelBuffer* level = nullptr;  // the level of tex 1, 3 and 5, the first of tex 4
    const CPixelBuffer* level1 = nullptr; // the second level of tex 4
    uint32_t mipWeight = 0;               // tex 4: the second level's weight (0..256)
    bool linear = false;                  // tex 4: each level filtered bilinearly; tex 5: bilinear
    DWORD addrU = D3DTADDRESS_WRAP, addrV = D3DTADDRESS_WRAP; // tex 5
    uint32_t texelOr = 0;                 // X8R8G8B8 texels read as opaque
    SSimpleOperands ops;                  // with a constant diffuse folded into the constants
    bool identity = false;                // the colour is the texel unchanged
    bool diffuseOnly = false;             // the colour is the diffuse colour unchanged
    bool constantAlpha = false;           // the colour is the texel's with alpha `alpha`
    uint32_t alpha = 0;
    uint64_t draw = 0;      // SPipeline::draw
    bool rowsRepeat = true; // most texel rows serve several pixel rows
};

// The significand S of a double's bits with its leading bit: |s| = S 2^(e - 53), S in
// [2^52, 2^53) (e from the exponent bits; for normal numbers).
inline int64_t Significand(uint64_t bits) {
    return static_cast<int64_t>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52));
}

// Whether the n values S, S + q, ..., S + (n - 1) q (n >= 1) all lie within [lo, hi]: those of
// S before each of n steps of a run, which moves one way.
inline bool StepsStayInside(int64_t S, int64_t q, int64_t n, int64_t lo, int64_t hi) {
    int64_t last = 0;
    return !__builtin_mul_overflow(n - 1, q, &last) && !__builtin_add_overflow(last, S, &last) &&
           last >= lo && last <= hi;
}

// A serial walk s = fl(s + d) is a chain of dependent additions. Inside one binade of s every
// rounded step adds the same multiple of the binade's unit and the sums are exact, so a stretch
// of the walk is s + k * step, bit for bit, computed per pixel without the chain. FindRun finds
// such a stretch: its values are (S + k * q) units of 2^(e - 53), negated when `negative`.
struct SStepRun {
    int count = 1; // 1: take the step serially (binade change, tie, unusual values)
    int e = 0;
    int64_t S = 0, q = 0;
    int64_t lo = 0, hi = 0; // the bounds of S before each step of the run (ends included)
    bool negative = false;
    double step = 0;
};

inline double PowerOfTwo(int k) { // 2^k for k in the normal range
    return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

// The interpolants of a span: q (rhw) for the perspective divide, u and v of the texture as one
// pair (the pair's lanes are the same double operations as two scalars), the diffuse channels.
struct SSimpleWalk {
    double q = 0, dq = 0;
    __m128d uv = _mm_setzero_pd(), duv = _mm_setzero_pd(), wh = _mm_setzero_pd();
    double c[4] = {0, 0, 0, 0}, dc[4] = {0, 0, 0, 0};
};

// Texel coordinates floor(u * W), floor(v * H) of one pixel; false outside the usual range.
inline bool FloorPair(__m128d p, int* x, int* y) {
    const __m128d lim = _mm_set1_pd(1073741824.0);
    const __m128d inRange =
        _mm_and_pd(_mm_cmplt_pd(p, lim), _mm_cmpgt_pd(p, _mm_sub_pd(_mm_setzero_pd(), lim)));
    if (_mm_movemask_pd(inRange) != 3) {
        return false;
    }
    const __m128i t = _mm_cvttpd_epi32(p);
    const __m128i above = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(t), p)); // truncated up
    const __m128i r = _mm_add_epi32(t, _mm_shuffle_epi32(above, _MM_SHUFFLE(3, 3, 2, 0)));
    *x = _mm_cvtsi128_si32(r);
    *y = _mm_cvtsi128_si32(_mm_srli_si128(r, 4));
    return true;
}

// lround of a non-negative value in the int range without the call (halves away from zero;
// z - trunc(z) is exact).
inline int RoundWeight(double z) {
    const int r = static_cast<int>(z);
    return r + (z - r >= 0.5 ? 1 : 0);
}

// A bilinear weight of the second texel rounded up to 256 reads that texel alone: the pair moves
// one texel on, with weight 0.
inline void CarryWeight(int* at, int* weight) {
    if (*weight >= 256) {
        ++*at;
        *weight = 0;
    }
}

// CarryWeight on four lanes of texel indices and weights (weights in 0..256).
inline void CarryWeights(__m128i* at, __m128i* weight) {
    const __m128i carry = _mm_cmpgt_epi32(*weight, _mm_set1_epi32(255));
    *at = _mm_sub_epi32(*at, carry);
    *weight = _mm_andnot_si128(carry, *weight);
}

// The 32-bit texel (x, y) of a level wrapped by masks (power-of-two sizes), texelOr added.
inline uint32_t WrappedTexel(const uint8_t* bits, size_t pitch, int wMask, int hMask,
                             uint32_t texelOr, int x, int y) {
    uint32_t raw;
    std::memcpy(&raw,
                bits + static_cast<size_t>(y & hMask) * pitch + static_cast<size_t>(x & wMask) * 4,
                4);
    return raw | texelOr;
}

// Two channels of a texel 32 bits apart, so that the bilinear sums of both fit one integer.
inline uint64_t SpreadEven(uint32_t c) {
    return (c & 0xFFu) | (static_cast<uint64_t>(c & 0xFF0000u) << 16);
}

inline uint64_t SpreadOdd(uint32_t c) {
    return ((c >> 8) & 0xFFu) | (static_cast<uint64_t>(c >> 24) << 32);
}

// SampleLevel's bilinear filter of a 32-bit level wrapped by masks; at is (u * W, v * H).
// False outside the usual range.
inline bool BilinearWrapped(const uint8_t* bits, size_t pitch, int wMask, int hMask,
                            uint32_t texelOr, __m128d at, uint32_t* out) {
    const __m128d f = _mm_sub_pd(at, _mm_set1_pd(0.5));
    int x0, y0;
    if (!FloorPair(f, &x0, &y0)) {
        return false;
    }
    const __m128d frac = _mm_mul_pd(_mm_sub_pd(f, _mm_cvtepi32_pd(_mm_setr_epi32(x0, y0, 0, 0))),
                                    _mm_set1_pd(256.0));
    int wx = RoundWeight(_mm_cvtsd_f64(frac));
    int wy = RoundWeight(_mm_cvtsd_f64(_mm_unpackhi_pd(frac, frac)));
    CarryWeight(&x0, &wx);
    CarryWeight(&y0, &wy);
    auto texel = [&](int x, int y) {
        return WrappedTexel(bits, pitch, wMask, hMask, texelOr, x, y);
    };
    const uint32_t c00 = texel(x0, y0);
    if (wx == 0 && wy == 0) {
        *out = c00;
        return true;
    }
    const uint32_t c10 = texel(x0 + 1, y0), c01 = texel(x0, y0 + 1), c11 = texel(x0 + 1, y0 + 1);
    const uint64_t ix = static_cast<uint64_t>(256 - wx), jx = static_cast<uint64_t>(wx);
    const uint64_t iy = static_cast<uint64_t>(256 - wy), jy = static_cast<uint64_t>(wy);
    const uint64_t half = 0x0000800000008000ull;
    const uint64_t even = ((SpreadEven(c00) * ix + SpreadEven(c10) * jx) * iy +
                           (SpreadEven(c01) * ix + SpreadEven(c11) * jx) * jy + half) >>
                          16;
    const uint64_t odd = ((SpreadOdd(c00) * ix + SpreadOdd(c10) * jx) * iy +
                          (SpreadOdd(c01) * ix + SpreadOdd(c11) * jx) * jy + half) >>
                         16;
    *out = static_cast<uint32_t>(even & 0xFF) | (static_cast<uint32_t>(odd & 0xFF) << 8) |
           (static_cast<uint32_t>((even >> 32) & 0xFF) << 16) |
           (static_cast<uint32_t>((odd >> 32) & 0xFF) << 24);
    return true;
}

// The single-precision estimate of a span's texel coordinates: u, v and q start and step, the
// texture's size, and the fractions within which a coordinate's floor is in doubt.
struct SPerspectiveEstimate {
    float u0, du, v0, dv, q0, dq, W, H;
    float loU, hiU, loV, hiV;
};

// The longest span WalkPerspectivePoint takes at once.
constexpr int kLongestPerspectiveSpan = 2048;

using WalkFn = void (*)(const SSimpleTriangle&, SSimpleWalk&, uint32_t*, uint32_t*, int, bool);

// The operands of a stage with a constant diffuse colour (folded into the constants) as the
// blend's stage rule.
inline SStageRule StageRule(const SSimpleOperands& o) {
    return {o.texA, o.curA, o.constA, o.texB, o.curB, o.constB};
}

// Enlarged point sampling along rows, straight into the target (an enlarged sprite, the
// mosaic's blocks): u changes with x only and v with y only, without the perspective divide.
// Every walk of u, a span's start and its serial steps, stays within a bound of the ideal line
// L(x) = a0 + dx (x - x0); where L(x) W is farther than that bound from a whole number at every
// pixel of the triangle, a walk's texel column is floor(L(x) W) whatever row or start it comes
// from. Then spans fill runs of one texel from a table of columns made once per triangle,
// instead of walking u a row at a time.
struct SColumnRuns {
    int64_t minX = 0;
    std::vector<int32_t> col; // the texel column (unwrapped) of pixel minX + i
    std::vector<int32_t> end; // the index after the last pixel of i's column
};

// The last row filled from the table: a row of the same texel row below it repeats its pixels.
struct SRunRow {
    int y = 0, ty = 0, xs = 0, xe = 0;
    bool valid = false;
};

// ---------------------------------------------------------------------------------------------
// Fast path: two triangles that make an axis-aligned rectangle with constant colour and texels
// mapped 1:1 onto pixels.
struct SRectQuad {
    int64_t fx0, fy0, fx1, fy1; // fixed-point edges, fx0 < fx1, fy0 < fy1
    const SScreenVertex* tl;    // a vertex at (x0, y0)
    const SScreenVertex* br;    // a vertex at (x1, y1)
    int64_t area[2];            // twice the signed fixed-point area of each triangle (culling)
};

// ---------------------------------------------------------------------------------------------
// RasterSetup.cpp
void Decode(SPipeline& p, const SDeviceState& st, const STextureLevels (&tex)[kStages],
            const SRasterTarget& target);
float LevelOfDetail(const SSampler& sm, double dudx, double dvdx, double dudy, double dvdy);
void SetupAttributes(const SPipeline& p, STriangle& t, const SScreenVertex* v[3],
                     const SScreenVertex* first);
bool DecodeSimple(const SPipeline& p, SSimpleOperands* o, SSimpleOperands* second);
void SetupSimple(const SPipeline& p, const STriangle& t, int stage, SSimpleTriangle* st);

// ---------------------------------------------------------------------------------------------
// RasterScan.cpp
SStepRun FindRun(double s, double d, int n);
double StepRun(double s, double d, double* out, int n);
double SkipSteps(double s, double d, int n);
bool WalkPointRowAlpha(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t alpha, uint32_t* texel,
                       int n, bool needEnd);
bool WalkPerspectivePoint(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t* texel, int n,
                          bool needEnd);
void WalkColours(double (&c)[4], const double (&dc)[4], uint32_t* diffuse, int n, bool needEnd);
template <bool kPersp, bool kGouraud> WalkFn PickWalk(int tex);
void DrawTriangle(const SPipeline& p, const SScreenVertex* a, const SScreenVertex* b,
                  const SScreenVertex* c);

// ---------------------------------------------------------------------------------------------
// RasterSpan.cpp
void ReplaceAlpha(uint32_t* px, uint32_t alpha, int n);
int DepthTestSpan(DWORD func, const uint16_t* zq, bool constant, uint16_t* zrow, uint8_t* mask,
                  int n, bool write = false);
// DepthValues (z stepping serially by dz, left after n steps) and DepthTestSpan of them in one;
// with `write` the values of the pixels that pass are written to zrow too (as WriteDepth would).
int DepthWalkTest(DWORD func, double& z, double dz, uint16_t* zrow, uint16_t* zq, uint8_t* mask,
                  int n, bool write = false);
int EndOfMask(const uint8_t* mask, int n);
bool AlphaTest(DWORD func, int ref, const uint32_t* src, uint8_t* mask, int n);
void ShadeSpan(const SPipeline& p, const STriangle& t, int y, int xs, int xe, SSpanBuffers& buf);
bool TexelsReplaceTarget(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                         bool twoStages);
// What the spans of one triangle share in ShadeSpanSimple, made once a triangle.
struct SSimpleSpans {
    const SSimpleTriangle* st = nullptr;
    const SSimpleTriangle* second = nullptr; // the second of two stages, or null
    WalkFn walk = nullptr;
    WalkFn walk2 = nullptr;  // the second stage's texels, or null
    int ua = 0, ua2 = 0;     // the first attribute of each stage's texture coordinates
    __m128d wh = _mm_setzero_pd(), wh2 = _mm_setzero_pd(); // the levels' sizes (tex 1 and 3)
    bool gouraud = false;    // per-pixel diffuse colours
    bool replace = false;    // the texels go straight into the target (TexelsReplaceTarget)
    bool secondRuns = false; // the second stage changes the colours
    bool fuse = false;       // the stages' rules run inside the blend (BlendStagedSpan)
    bool alphaOnly = false;  // fuse: opaque texels under a constant alpha
    bool flatColour = false; // every pixel's colour is `flat`
    uint32_t flat = 0;
    int flatMade = 0;        // the one-pass tail's flat colours made so far in the buffer
    bool hidden = false;     // the flat colour fails the alpha test: nothing is drawn
    bool fogs = false;       // the fog changes the colours
    bool oneTail = false;    // the rule, the fog and the blend in one pass (BlendShadedSpan)
    SStagedSpan staged;      // fuse: the blend's source
    SShadedSpan shaded;      // oneTail: the tail's source (its mask set a span part at a time)
    alignas(32) uint32_t texel2[256];  // the second stage's texels
    alignas(32) uint32_t diffuse[256]; // the diffuse colours (gouraud)
    alignas(16) uint8_t fogFactor[256];
};
// second: the second of two stages, or null with one stage; buf: the spans' buffers.
void SetupSimpleSpans(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                      const SSimpleTriangle* second, SSpanBuffers& buf, SSimpleSpans* s);
void ShadeSpanSimple(const SPipeline& p, const STriangle& t, SSimpleSpans& s, int y, int xs,
                     int xe, SSpanBuffers& buf);
void ShadeColourSpan(const SPipeline& p, const STriangle& t, int y, int xs, int xe,
                     SSpanBuffers& buf);

// ---------------------------------------------------------------------------------------------
// RasterSample.cpp
uint32_t SampleLevel(const SSampler& s, int level, double u, double v, bool linear);
uint32_t Sample(const SSampler& s, double u, double v, float lod);
int SingleLevel(const SSampler& s, float lod, bool* linear);
void BlendedLevels(const SSampler& s, float lod, int* l0, int* l1, uint32_t* weight);
void MixLevels(uint32_t* a, const uint32_t* b, uint32_t weight, int n);
void PointSpanWrapped(const uint8_t* bits, size_t pitch, int wMask, int hMask, uint32_t texelOr,
                      double W, double H, const double* us, const double* vs, const double* qs,
                      uint32_t* texel, uint8_t* bad, int n);
// keep: the bits of each texel kept before texelOr (all but the alpha where a constant alpha
// replaces it).
void EnlargeTwice(const uint32_t* row, int wMask, int64_t base, uint32_t texelOr, uint32_t* o,
                  int count, uint32_t keep = 0xFFFFFFFFu);
void CopyTexels(const uint32_t* row, int wMask, int64_t base, uint32_t texelOr, uint32_t* o,
                int count, uint32_t keep = 0xFFFFFFFFu);
double PointSampleRow(double u, double du, const uint32_t* row, int log2W, int wMask,
                      uint32_t texelOr, uint32_t* texel, int n, uint32_t keep = 0xFFFFFFFFu);
void EstimateTexelCoords(const SPerspectiveEstimate& e, int n, int32_t* cols, int32_t* rows,
                         uint64_t* doubtU, uint64_t* doubtV);
MIRABU_TARGET_AVX2 void EstimateTexelCoordsAvx2(const SPerspectiveEstimate& e, int n, int32_t* cols,
                                                int32_t* rows, uint64_t* doubtU, uint64_t* doubtV);
MIRABU_TARGET_AVX2 void GatherTexelsAvx2(const uint8_t* bits, int pitchTexels, int wMask, int hMask,
                                         uint32_t texelOr, const int32_t* cols, const int32_t* rows,
                                         uint32_t* texel, int n);
void PrefetchNextTexelRows(const uint8_t* bits, size_t pitch, int wMask, int hMask,
                           const int32_t* cols, const int32_t* rows, int n);
void BilinearSpanWrapped(const uint8_t* bits, size_t pitch, int wMask, int hMask, uint32_t texelOr,
                         double W, double H, const double* us, const double* vs, const double* qs,
                         uint32_t* texel, uint8_t* bad, int n);
void AddressedSpan(const CPixelBuffer& lv, DWORD addrU, DWORD addrV, bool linear,
                   uint32_t texelOr, const double* us, const double* vs, const double* qs,
                   uint32_t* texel, uint8_t* bad, int n);
double PointSampleRowCached(uint64_t draw, double u0, double du, const uint32_t* row, int log2W,
                            int wMask, uint32_t texelOr, uint32_t* texel, int n, bool needEnd,
                            uint32_t keep = 0xFFFFFFFFu);

// ---------------------------------------------------------------------------------------------
// RasterShade.cpp
uint32_t RunStages(const SPipeline& p, const SPixelInputs& in);
bool AlphaTestIsNoOp(const SPipeline& p);
bool AlphaTestFailsZeroDiffuseAlpha(const SPipeline& p);
void CombineSimple(const SSimpleOperands& o, const uint32_t* texel, const uint32_t* diffuse,
                   const uint32_t* current, uint32_t* out, int n);

// ---------------------------------------------------------------------------------------------
// RasterRuns.cpp
bool BuildColumnRuns(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                     int64_t minX, int64_t maxX, int64_t rows, SColumnRuns* runs);
void FillSpanFromRuns(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                      const SColumnRuns& runs, int y, int xs, int xe, SRunRow* last);

// ---------------------------------------------------------------------------------------------
// RasterFade.cpp
// A triangle coloured by the diffuse colour alone whose colour channels are constant and whose
// alpha changes, blended normally into a 32-bit target with every channel written.
struct SFadeTriangle {
    uint32_t rgb = 0;              // the constant colour channels
    uint32_t orMask = 0;           // the target's X bits
    double a0 = 0, dx = 0, dy = 0; // the alpha plane
    int width = 0;                 // the target's pixels a row
    bool windows = false;          // spans by windows of eight pixels (AVX2)
};
// Without windows, spans from this long on are shaded by ShadeColourSpan.
constexpr int kLongestFadeSpan = 8;
// With them, spans up to this long take them (where the row has room for the last window).
constexpr int kLongestWindowSpan = 64;
// False where the triangle is not such (ShadeColourSpan shades it).
bool SetupFade(const SPipeline& p, const STriangle& t, SFadeTriangle* f);
// ShadeColourSpan of such a triangle's span.
void ShadeFadeSpan(const SPipeline& p, const STriangle& t, const SFadeTriangle& f, int y, int xs,
                   int xe, SSpanBuffers& buf);
// The rows [minY, maxY] of such a triangle within the columns [minX, maxX], each bounded by the
// edges (steps, started at row minY) and shaded as ShadeColourSpan shades it, the target's rows
// asked into the cache ahead of their drawing.
void DrawFadeRows(const SPipeline& p, const STriangle& t, const SFadeTriangle& f,
                  SEdgeStep (&steps)[3], int64_t minY, int64_t maxY, int64_t minX, int64_t maxX,
                  SSpanBuffers& buf);

// ---------------------------------------------------------------------------------------------
// RasterRect.cpp
bool CoveredPixels(const SPipeline& p, const SRectQuad& q, int64_t* x0, int64_t* y0, int64_t* x1,
                   int64_t* y1);
bool MatchRect(const SScreenVertex* t[6], SRectQuad* q);
// A fill not made yet under a rectangle: the ARGB colour of a fill of every column of the target's
// rows [top, bottom).
struct SFillUnder {
    uint32_t argb;
    int64_t top, bottom;
};
bool DrawRectFast(const SPipeline& p, const SRectQuad& q, const SFillUnder* under = nullptr);
// The first two triangles of tri (at least two) drawn, when they make a rectangle covering
// exactly the pixels of the fill `under` (every column of its rows) whose pixels are written
// without reading the target, as if over the fill; false (nothing drawn) otherwise.
bool DrawCoverOverFill(const SPipeline& p, const SScreenVertex* vertices, const uint32_t* tri,
                       const SFillUnder& under);
bool DrawRectTwoStages(const SPipeline& p, const SRectQuad& q);
// One axis of a rectangle's texture: the coordinates t0 and t1 at its edges a and b (b > a) over
// `size` texels. False unless the step is one or half a texel per pixel and every value stays on
// the 1/256 grid (where the triangles' set-up derives that step exactly); *step: the step in
// texture coordinates per pixel.
bool ExactTexelStep(float t0, float t1, double size, double a, double b, double* step);
// An axis-aligned rectangle of two texture stages, each stepping its texel coordinates exactly
// (ExactTexelStep) through its first level, without fog, tests or depth: its edges, each stage's
// steps in texture coordinates, the triangle the set-up would make of its coordinates (with each
// stage's level of detail) and the stages' simple set-ups.
struct SExactTwoStages {
    double X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
    double du[2] = {}, dv[2] = {};
    STriangle t;
    SSimpleTriangle st[2];
};
// False where q is no such rectangle (a stage reads no texture, or steps otherwise).
bool SetupExactTwoStages(const SPipeline& p, const SRectQuad& q, SExactTwoStages* r);

// ---------------------------------------------------------------------------------------------
// RasterScaled.cpp
// The most rectangles DrawRectsScaled draws together.
constexpr size_t kScaledTogether = 8;
// The rectangles that follow one in a draw, in turn: false where the next pair of triangles is
// not one (or is culled, or there is none).
class CFollowingRects {
public:
    virtual bool Next(SRectQuad* q, const SScreenVertex* (&six)[6]) = 0;

protected:
    ~CFollowingRects() = default;
};
// A rectangle of one texture stage at any scale, point or bilinear sampled (six: its two
// triangles' vertices in draw order), and as many of the rectangles that follow it (`next`, may
// be null) as can be drawn with it: each a row at a time in turn, the rows that are blended
// straight from their texel rows into an X8R8G8B8 target blended together. How many rectangles
// were drawn from q on (0: none, q is left to the triangles, whose sampling could not be proven
// the same).
size_t DrawRectsScaled(const SPipeline& p, const SRectQuad& q, const SScreenVertex* const six[6],
                       CFollowingRects* next);

} // namespace mirabu::d3d::raster
