// Short spans of triangles coloured by the diffuse colour alone whose colour channels are one
// constant and whose alpha alone changes (speed lines fading out towards their tips), blended
// normally into a 32-bit target. Such triangles are long and thin: most of their spans are a few
// pixels, where ShadeColourSpan's set-up of four channels and the blend's dispatch cost more than
// the pixels. Here the alpha walks serially as WalkColours walks it and the pixels are blended by
// the arithmetic of the blend kernel that BlendSpan takes for spans under eight pixels (groups of
// four, all transparent left alone, all opaque stored; the rest one by one); longer spans go to
// ShadeColourSpan.
#include "platform/d3d/RasterInternal.h"

namespace mirabu::d3d::raster {

bool SetupFade(const SPipeline& p, const STriangle& t, SFadeTriangle* f) {
    const CPixelBuffer& rt = *p.target->color;
    const D3DFORMAT format = rt.Format();
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
        return false;
    }
    f->orMask = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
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

} // namespace mirabu::d3d::raster
