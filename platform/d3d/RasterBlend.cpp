// Blending of shaded spans into the render target. 32-bit targets with the common blends use
// SSE2; everything else goes through the per-pixel blend, with the same rounding.
#include "platform/d3d/Raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace mirabu::d3d {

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
    } else {
        b.kind = SBlendState::kGeneric;
    }
    return b;
}

namespace {

inline uint32_t Ch(uint32_t c, int i) { return (c >> (i * 8)) & 0xFF; }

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

// Mul255 on eight 16-bit lanes.
inline __m128i Mul255x8(__m128i a, __m128i b) {
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

inline __m128i AlphaOf(__m128i px16) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// Four pixels of the normal blend (SRCALPHA, INVSRCALPHA, ADD).
inline __m128i Normal4(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    const __m128i alo = AlphaOf(slo), ahi = AlphaOf(shi);
    const __m128i rlo = _mm_adds_epu16(Mul255x8(slo, alo), Mul255x8(dlo, _mm_sub_epi16(k255, alo)));
    const __m128i rhi = _mm_adds_epu16(Mul255x8(shi, ahi), Mul255x8(dhi, _mm_sub_epi16(k255, ahi)));
    return _mm_packus_epi16(rlo, rhi);
}

// Four pixels of the additive blend (SRCALPHA, ONE, ADD).
inline __m128i Add4(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    const __m128i rlo = _mm_adds_epu16(Mul255x8(slo, AlphaOf(slo)), dlo);
    const __m128i rhi = _mm_adds_epu16(Mul255x8(shi, AlphaOf(shi)), dhi);
    return _mm_packus_epi16(rlo, rhi);
}

template <bool kAddMode>
void Blend32(uint32_t* d, const uint32_t* s, int n, uint32_t orMask) {
    const __m128i orv = _mm_set1_epi32(static_cast<int>(orMask));
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i a = _mm_and_si128(sv, alphaMask);
        // All four transparent: nothing changes.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) {
            continue;
        }
        if (!kAddMode && _mm_movemask_epi8(_mm_cmpeq_epi32(a, alphaMask)) == 0xFFFF) {
            // Opaque normal blend: Mul255(s, 255) + Mul255(d, 0) == s.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(sv, orv));
            continue;
        }
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i r = kAddMode ? Add4(sv, dv) : Normal4(sv, dv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(r, orv));
    }
    for (; i < n; ++i) {
        const __m128i sv = _mm_cvtsi32_si128(static_cast<int>(s[i]));
        const __m128i dv = _mm_cvtsi32_si128(static_cast<int>(d[i]));
        const __m128i r = kAddMode ? Add4(sv, dv) : Normal4(sv, dv);
        d[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(r)) | orMask;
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
    if (is32 && mask == nullptr && fullMask == 0xFFFFFFFFu) {
        uint32_t* d = reinterpret_cast<uint32_t*>(dst);
        switch (b.kind) {
        case SBlendState::kCopy:
            if (orMask == 0) {
                std::memcpy(d, src, static_cast<size_t>(count) * 4);
            } else {
                for (int i = 0; i < count; ++i) {
                    d[i] = src[i] | orMask;
                }
            }
            return;
        case SBlendState::kNormal:
            Blend32<false>(d, src, count, orMask);
            return;
        case SBlendState::kAdd:
            Blend32<true>(d, src, count, orMask);
            return;
        default:
            break;
        }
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

void BlendSolidSpan(const SBlendState& b, D3DFORMAT format, uint8_t* dst, uint32_t color, int count) {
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
