// The fast paths of axis-aligned rectangles: solid fills, texels copied 1:1 (modulated and
// blended), and tiles of two point-sampled stages.
#include "platform/d3d/RasterInternal.h"

#include <cstddef>

namespace mirabu::d3d::raster {

// The pixels [x0, x1) x [y0, y1) of the target's clip whose centres the rectangle covers (its
// left and top edges included, its right and bottom ones not); false when there are none.
bool CoveredPixels(const SPipeline& p, const SRectQuad& q, int64_t* x0, int64_t* y0, int64_t* x1,
                   int64_t* y1) {
    const RECT& clip = p.target->clip;
    *x0 = std::max<int64_t>(clip.left, CeilDiv(q.fx0, kSub));
    *x1 = std::min<int64_t>(clip.right, CeilDiv(q.fx1, kSub));
    *y0 = std::max<int64_t>(clip.top, CeilDiv(q.fy0, kSub));
    *y1 = std::min<int64_t>(clip.bottom, CeilDiv(q.fy1, kSub));
    return *x0 < *x1 && *y0 < *y1;
}

namespace {

// ToFixed of a vertex's x and y at once: the same NaN rule, clamp and rounding half away from
// zero, in two lanes (|x * kSub| <= 2^24, so the truncation fits 32 bits).
inline void ToFixedXY(const SScreenVertex& v, int64_t* fx, int64_t* fy) {
    static_assert(offsetof(SScreenVertex, y) == offsetof(SScreenVertex, x) + sizeof(float));
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x)));
    __m128d d = _mm_cvtps_pd(xy);
    d = _mm_and_pd(d, _mm_cmpord_pd(d, d));
    d = _mm_min_pd(_mm_max_pd(d, _mm_set1_pd(-kMaxCoord)), _mm_set1_pd(kMaxCoord));
    const __m128d t = _mm_mul_pd(d, _mm_set1_pd(kSub));
    // The half takes t's sign; for t = -0 that is -0.5, which truncates to 0 as +0.5 does.
    const __m128d half = _mm_or_pd(_mm_and_pd(t, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5));
    const __m128i r = _mm_cvttpd_epi32(_mm_add_pd(t, half));
    *fx = _mm_cvtsi128_si32(r);
    *fy = _mm_cvtsi128_si32(_mm_srli_si128(r, 4));
}

// Twice the signed area of the triangle (a, b, c) in fixed-point units, as the culling reads it.
inline int64_t FixedArea(const int64_t* fx, const int64_t* fy, int a, int b, int c) {
    return (fx[b] - fx[a]) * (fy[c] - fy[a]) - (fx[c] - fx[a]) * (fy[b] - fy[a]);
}

// Whether two vertices hold the same bytes (as memcmp would find).
inline bool SameBytes(const SScreenVertex* a, const SScreenVertex* b) {
    static_assert(sizeof(SScreenVertex) == 88);
    const auto* p = reinterpret_cast<const uint8_t*>(a);
    const auto* r = reinterpret_cast<const uint8_t*>(b);
    auto diff = [&](int at) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + at)));
    };
    const __m128i last = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 80)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 80)));
    const __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(diff(0), diff(16)), _mm_or_si128(diff(32), diff(48))),
        _mm_or_si128(diff(64), last));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// Whether, in every texture coordinate set, u is the same down each side (tl, bl and tr, br)
// and v along each edge (tl, tr and bl, br), compared as numbers (a NaN equals nothing).
inline bool CoordsFollowAxes(const SScreenVertex* tl, const SScreenVertex* tr,
                             const SScreenVertex* bl, const SScreenVertex* br) {
    static_assert(sizeof(tl->uv) == 64);
    int ok = 0xF;
    for (int k = 0; k < 4; ++k) { // two sets (u, v, u, v) a load
        auto load = [k](const SScreenVertex* v) { return _mm_loadu_ps(&v->uv[2 * k][0]); };
        const __m128 l = load(tl), r = load(tr), b = load(bl), d = load(br);
        ok &= (_mm_movemask_ps(_mm_cmpeq_ps(b, l)) | 0xA) &
              (_mm_movemask_ps(_mm_cmpeq_ps(r, d)) | 0xA) &
              (_mm_movemask_ps(_mm_cmpeq_ps(r, l)) | 0x5) &
              (_mm_movemask_ps(_mm_cmpeq_ps(b, d)) | 0x5);
    }
    return ok == 0xF;
}

} // namespace

bool MatchRect(const SScreenVertex* t[6], SRectQuad* q) {
    int64_t xs[2], ys[2];
    int nx = 0, ny = 0;
    int64_t fx[6], fy[6];
    for (int i = 0; i < 6; ++i) {
        ToFixedXY(*t[i], &fx[i], &fy[i]);
        bool found = false;
        for (int k = 0; k < nx; ++k) {
            found |= xs[k] == fx[i];
        }
        if (!found) {
            if (nx == 2) {
                return false;
            }
            xs[nx++] = fx[i];
        }
        found = false;
        for (int k = 0; k < ny; ++k) {
            found |= ys[k] == fy[i];
        }
        if (!found) {
            if (ny == 2) {
                return false;
            }
            ys[ny++] = fy[i];
        }
    }
    if (nx != 2 || ny != 2) {
        return false;
    }
    // Each triangle must use three distinct corners, and the two shared corners must be a diagonal.
    auto corner = [&](int i) { return (fx[i] == xs[1] ? 1 : 0) | (fy[i] == ys[1] ? 2 : 0); };
    int c[6];
    for (int i = 0; i < 6; ++i) {
        c[i] = corner(i);
    }
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2] || c[3] == c[4] || c[4] == c[5] ||
        c[3] == c[5]) {
        return false;
    }
    const int m1 = (1 << c[0]) | (1 << c[1]) | (1 << c[2]);
    const int m2 = (1 << c[3]) | (1 << c[4]) | (1 << c[5]);
    const int shared = m1 & m2;
    if ((m1 | m2) != 0xF || (shared != 0x9 && shared != 0x6)) {
        return false;
    }
    // Attributes at a corner must agree between the triangles.
    const SScreenVertex* at[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < 6; ++i) {
        const SScreenVertex* o = at[c[i]];
        if (o == nullptr) {
            at[c[i]] = t[i];
        } else if (o != t[i] && !SameBytes(o, t[i])) {
            return false;
        }
    }
    const int lo = xs[0] < xs[1] ? 0 : 1, top = ys[0] < ys[1] ? 0 : 2;
    q->fx0 = xs[lo];
    q->fx1 = xs[1 - lo];
    q->fy0 = ys[top >> 1];
    q->fy1 = ys[1 - (top >> 1)];
    q->tl = at[lo | top];
    q->br = at[(1 - lo) | (2 - top)];
    const SScreenVertex* tr = at[(1 - lo) | top];
    const SScreenVertex* bl = at[lo | (2 - top)];
    // Constant colour, depth and rhw; u follows x only and v follows y only.
    for (const SScreenVertex* o : {tr, bl, q->br}) {
        if (o->diffuse != q->tl->diffuse || o->specular != q->tl->specular || o->z != q->tl->z ||
            o->rhw != q->tl->rhw) {
            return false;
        }
    }
    static_assert(kMaxTexCoordSets == 8);
    if (!CoordsFollowAxes(q->tl, tr, bl, q->br)) {
        return false;
    }
    q->area[0] = FixedArea(fx, fy, 0, 1, 2);
    q->area[1] = FixedArea(fx, fy, 3, 4, 5);
    return true;
}

namespace {

// Channel rule of the fast path: out = constant, or texel * k (k = 255 passes the texel).
struct SFastColor {
    bool textured = false;
    uint32_t mulK = 0xFFFFFFFF; // per channel multiplier for texel channels
    uint32_t constMask = 0;     // channels taken from constVal
    uint32_t constVal = 0;
};

// Fast path of stage 0 alone with SELECTARG1/SELECTARG2/MODULATE of TEXTURE, DIFFUSE, CURRENT
// or TFACTOR (no modifiers).
bool FastColorRule(const SPipeline& p, uint32_t diffuse, SFastColor* fc) {
    if (p.stageCount != 1 || p.specular || p.fog) {
        return false;
    }
    const SStage& s = p.stages[0];
    if (s.result != D3DTA_CURRENT) {
        return false;
    }
    const bool hasTex = s.sampler.count > 0;
    auto term = [&](DWORD arg, bool* isTex, uint32_t* k) {
        if (arg & ~D3DTA_SELECTMASK) {
            return false;
        }
        switch (arg) {
            case D3DTA_TEXTURE:
                *isTex = hasTex;
                *k = 0xFFFFFFFF; // unset texture reads as white
                return true;
            case D3DTA_DIFFUSE:
            case D3DTA_CURRENT:
                *isTex = false;
                *k = diffuse;
                return true;
            case D3DTA_TFACTOR:
                *isTex = false;
                *k = p.tfactor;
                return true;
            default:
                return false;
        }
    };
    // Evaluate (op, arg1, arg2) for a channel group into texture-multiplier or constant form.
    auto group = [&](DWORD op, DWORD a1, DWORD a2, uint32_t chMask) {
        bool t1 = false, t2 = false;
        uint32_t k1 = 0, k2 = 0;
        DWORD useA = a1, useB = a2;
        if (op == D3DTOP_SELECTARG2) {
            useA = a2;
        }
        if (!term(useA, &t1, &k1)) {
            return false;
        }
        if (op == D3DTOP_MODULATE) {
            if (!term(useB, &t2, &k2)) {
                return false;
            }
            if (t1 && t2) {
                return false;
            }
            if (t1 || t2) {
                const uint32_t k = t1 ? k2 : k1;
                fc->textured = true;
                fc->mulK = (fc->mulK & ~chMask) | (k & chMask);
                return true;
            }
            uint32_t v = 0;
            for (int sh = 0; sh < 32; sh += 8) {
                v |= Mul255((k1 >> sh) & 0xFF, (k2 >> sh) & 0xFF) << sh;
            }
            fc->constMask |= chMask;
            fc->constVal = (fc->constVal & ~chMask) | (v & chMask);
            return true;
        }
        if (op != D3DTOP_SELECTARG1 && op != D3DTOP_SELECTARG2) {
            return false;
        }
        if (t1) {
            fc->textured = true;
            fc->mulK |= chMask;
        } else {
            fc->constMask |= chMask;
            fc->constVal = (fc->constVal & ~chMask) | (k1 & chMask);
        }
        return true;
    };
    if (!group(s.colorOp, s.colorArg[1], s.colorArg[2], 0x00FFFFFFu)) {
        return false;
    }
    if (s.alphaOp == D3DTOP_DISABLE) {
        fc->constMask |= 0xFF000000u;
        fc->constVal = (fc->constVal & 0x00FFFFFFu) | (diffuse & 0xFF000000u);
    } else if (!group(s.alphaOp, s.alphaArg[1], s.alphaArg[2], 0xFF000000u)) {
        return false;
    }
    return true;
}

} // namespace

namespace {

// Asks for the cache lines of `bytes` bytes from `at`.
void PrefetchRow(const uint8_t* at, int bytes) {
    for (int i = 0; i < bytes; i += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(at + i), _MM_HINT_T0);
    }
}

} // namespace

// With `under` (a fill of whole rows not yet made) the rectangle is drawn only where it covers
// exactly the fill's pixels and is either written without reading the target or blended over the
// fill's pixel value by the vector kernels; false otherwise.
bool DrawRectFast(const SPipeline& p, const SRectQuad& q, const SFillUnder* under) {
    if (p.zTest || p.flat) {
        return false;
    }
    SFastColor fc;
    if (!FastColorRule(p, q.tl->diffuse, &fc)) {
        return false;
    }
    int64_t x0, y0, x1, y1;
    if (!CoveredPixels(p, q, &x0, &y0, &x1, &y1)) {
        return under == nullptr;
    }
    const int width = static_cast<int>(x1 - x0);
    CPixelBuffer& rt = *p.target->color;
    if (under != nullptr && (x0 != 0 || y0 != under->top ||
                             x1 != static_cast<int64_t>(rt.Width()) || y1 != under->bottom)) {
        return false;
    }
    const bool testNoOp = AlphaTestIsNoOp(p);
    if (!fc.textured) {
        if (under != nullptr) {
            return false;
        }
        const uint32_t color = fc.constVal;
        if (!testNoOp && !Compare(p.alphaFunc, static_cast<int>(color >> 24), p.alphaRef)) {
            return true;
        }
        for (int64_t y = y0; y < y1; ++y) {
            BlendSolidSpan(p.blend, rt.Format(), rt.Row(static_cast<UINT>(y)) + x0 * rt.Bpp(),
                           color, width);
        }
        return true;
    }
    // Texel mapping: tx = px + dx exactly, with the sample well inside a texel.
    const SStage& s = p.stages[0];
    const SSampler& sm = s.sampler;
    const CPixelBuffer& tex = *sm.levels[0];
    const double W = tex.Width(), H = tex.Height();
    const double X0 = q.fx0 / double(kSub), X1 = q.fx1 / double(kSub);
    const double Y0 = q.fy0 / double(kSub), Y1 = q.fy1 / double(kSub);
    const int set = s.coordSet;
    const double u0 = q.tl->uv[set][0] * W, u1 = q.br->uv[set][0] * W;
    const double v0 = q.tl->uv[set][1] * H, v1 = q.br->uv[set][1] * H;
    if (u1 - u0 != X1 - X0 || v1 - v0 != Y1 - Y0) {
        return false;
    }
    const double dxTex = u0 - X0, dyTex = v0 - Y0;
    const double fxFrac = dxTex - std::floor(dxTex), fyFrac = dyTex - std::floor(dyTex);
    const bool centred = fxFrac == 0.5 && fyFrac == 0.5;
    // Scale 1: lod 0, the magnification filter decides (and the bias must not move it).
    if (sm.lodBias != 0.0f && sm.mip != D3DTEXF_NONE && sm.count > 1) {
        return false;
    }
    if (IsLinear(sm.mag) ? !centred
                         : (fxFrac < 1.0 / 64 || fxFrac > 63.0 / 64 || fyFrac < 1.0 / 64 ||
                            fyFrac > 63.0 / 64)) {
        return false;
    }
    if (sm.mip != D3DTEXF_NONE && sm.count > 1 && sm.maxMip != 0) {
        return false;
    }
    const int64_t ox = static_cast<int64_t>(std::floor(dxTex)),
                  oy = static_cast<int64_t>(std::floor(dyTex));
    if (x0 + ox < 0 || x1 + ox > static_cast<int64_t>(W) || y0 + oy < 0 ||
        y1 + oy > static_cast<int64_t>(H)) {
        return false;
    }
    const bool identity = fc.constMask == 0 && fc.mulK == 0xFFFFFFFFu;
    // texel * k in the texel channels, the constant (times 255) in the others. Made as operands
    // only where the rows are converted: a local SSimpleOperands is cleared whole first (by a
    // string store, slow to start) for every glyph.
    const uint32_t modTexA = ~fc.constMask, modConstA = fc.constVal & fc.constMask,
                   modConstB = (fc.mulK & ~fc.constMask) | fc.constMask;
    auto modulate = [&] {
        SSimpleOperands o;
        o.texA = modTexA;
        o.constA = modConstA;
        o.constB = modConstB;
        return o;
    };
    const bool direct = identity && tex.Format() == D3DFMT_A8R8G8B8;
    // Opaque texels copied or blended normally replace the target's pixels: one pass a row.
    const bool is32 = rt.Format() == D3DFMT_A8R8G8B8 || rt.Format() == D3DFMT_X8R8G8B8;
    const uint32_t targetOr = rt.Format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    if (identity && tex.Format() == D3DFMT_X8R8G8B8 && testNoOp && is32 &&
        (p.blend.kind == SBlendState::kCopy || p.blend.kind == SBlendState::kNormal) &&
        (p.blend.writeMask | targetOr) == 0xFFFFFFFFu) {
        // Alpha is written too: opaque (0xFF) in either blend.
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (int64_t y = y0; y < y1; ++y) {
            const auto* s = reinterpret_cast<const uint32_t*>(tex.Row(static_cast<UINT>(y + oy)) +
                                                              (x0 + ox) * 4);
            auto* d = reinterpret_cast<uint32_t*>(rt.Row(static_cast<UINT>(y)) + x0 * 4);
            int i = 0;
            for (; i + 4 <= width; i += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(v, opaque));
            }
            for (; i < width; ++i) {
                d[i] = s[i] | 0xFF000000u;
            }
        }
        return true;
    }
    if (under != nullptr) {
        // Texels as they are, blended over the fill's value: the pixels the fill would leave.
        if (!direct || !testNoOp) {
            return false;
        }
        const uint32_t below = ArgbToPixel(rt.Format(), under->argb);
        for (int64_t y = y0; y < y1; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(tex.Row(static_cast<UINT>(y + oy)) +
                                                                (x0 + ox) * 4);
            if (y + 1 < y1) {
                PrefetchRow(tex.Row(static_cast<UINT>(y + 1 + oy)) + (x0 + ox) * 4, width * 4);
            }
            if (!BlendSpanOver(p.blend, rt.Format(), rt.Row(static_cast<UINT>(y)) + x0 * rt.Bpp(),
                               src, below, width)) {
                return false; // refused before anything was drawn: the same for every row
            }
        }
        return true;
    }
    // 32-bit texels modulated and blended in one pass straight from the texture's rows (the
    // blend decides alone whether it applies, the same for every row). Texels as they are take
    // it too where the rows are narrow (a glyph's face): one call for the rectangle instead of
    // one a row; the wide ones are blended row by row with the next rows asked for.
    constexpr int kNarrowRow = 32;
    if ((!direct || width <= kNarrowRow) && testNoOp &&
        (tex.Format() == D3DFMT_A8R8G8B8 || tex.Format() == D3DFMT_X8R8G8B8)) {
        // Kept per thread, its other fields never set: a local would be cleared whole first (by
        // a string store, slow to start) for every glyph.
        thread_local SStagedSpan span;
        span.texelOr = tex.Format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        span.firstApplies = !identity; // texel * 255 is the texel
        span.first.texA = modTexA;
        span.first.constA = modConstA;
        span.first.constB = modConstB;
        auto texels = [&](int64_t y) {
            return reinterpret_cast<const uint32_t*>(tex.Row(static_cast<UINT>(y + oy))) + x0 + ox;
        };
        auto target = [&](int64_t y) { return rt.Row(static_cast<UINT>(y)) + x0 * rt.Bpp(); };
        span.texels = texels(y0);
        span.rows = static_cast<int>(y1 - y0);
        span.texelPitch = tex.Pitch();
        span.targetPitch = rt.Pitch();
        if (BlendStagedSpan(p.blend, rt.Format(), target(y0), span, width)) {
            return true;
        }
    }
    uint32_t buf[1024];
    if (!direct && testNoOp && width <= 1024) {
        // As many whole rows as the buffer holds converted at once: small quads (glyphs) pay
        // the set-up of the conversion once, not per row.
        const int64_t rowsPerPass = 1024 / width;
        for (int64_t y = y0; y < y1; y += rowsPerPass) {
            const int rows = static_cast<int>(std::min(rowsPerPass, y1 - y));
            for (int r = 0; r < rows; ++r) {
                UnpackRow(tex.Format(),
                          tex.Row(static_cast<UINT>(y + r + oy)) + (x0 + ox) * tex.Bpp(),
                          buf + r * width, width);
            }
            if (!identity) {
                CombineSimple(modulate(), buf, nullptr, nullptr, buf, rows * width);
            }
            for (int r = 0; r < rows; ++r) {
                BlendSpan(p.blend, rt.Format(), rt.Row(static_cast<UINT>(y + r)) + x0 * rt.Bpp(),
                          buf + r * width, nullptr, width);
            }
        }
        return true;
    }
    SSpanBuffers masks;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* trow = tex.Row(static_cast<UINT>(y + oy)) + (x0 + ox) * tex.Bpp();
        uint8_t* drow = rt.Row(static_cast<UINT>(y)) + x0 * rt.Bpp();
        if (direct && y + 1 < y1) {
            // The next rows of texels and pixels start on other pages, where the processor's
            // own prefetch stops: asked for while this row is blended (the pixels to be written).
            PrefetchRow(tex.Row(static_cast<UINT>(y + 1 + oy)) + (x0 + ox) * 4, width * 4);
            PrefetchLinesToWrite(rt.Row(static_cast<UINT>(y + 1)), x0 * rt.Bpp(),
                                 (x0 + width) * rt.Bpp() - 1);
        }
        for (int x = 0; x < width;) {
            const int n = std::min(width - x, testNoOp ? 1024 : 256);
            const uint32_t* src;
            if (direct) {
                src = reinterpret_cast<const uint32_t*>(trow) + x;
            } else {
                UnpackRow(tex.Format(), trow + static_cast<size_t>(x) * tex.Bpp(), buf, n);
                if (!identity) {
                    CombineSimple(modulate(), buf, nullptr, nullptr, buf, n);
                }
                src = buf;
            }
            const uint8_t* mask = nullptr;
            if (!testNoOp) {
                bool any = false;
                for (int i = 0; i < n; ++i) {
                    masks.mask[i] =
                        Compare(p.alphaFunc, static_cast<int>(src[i] >> 24), p.alphaRef) ? 1 : 0;
                    any |= masks.mask[i] == 0;
                }
                mask = any ? masks.mask : nullptr;
            }
            BlendSpan(p.blend, rt.Format(), drow + static_cast<size_t>(x) * rt.Bpp(), src, mask, n);
            x += n;
        }
    }
    return true;
}

bool DrawCoverOverFill(const SPipeline& p, const SScreenVertex* vertices, const uint32_t* tri,
                       const SFillUnder& under) {
    const SScreenVertex* six[6];
    for (int k = 0; k < 6; ++k) {
        six[k] = &vertices[tri[k]];
    }
    SRectQuad q;
    if (!MatchRect(six, &q)) {
        return false;
    }
    // Culled halves are the triangles' (as DrawDecoded leaves them).
    for (const int64_t area : q.area) {
        if ((p.cull == D3DCULL_CCW && area < 0) || (p.cull == D3DCULL_CW && area > 0)) {
            return false;
        }
    }
    return DrawRectFast(p, q, &under);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Fast path: an axis-aligned rectangle of two point-sampled stages whose texels step by one or by
// half a texel per pixel (a window's tile over the twice-enlarged backdrop), drawn a whole row at
// a time instead of two triangles' halves. On a 1/256 grid every value the triangles' set-up and
// walk compute is exact, so they read the texels read here and the pixels are the same.

// How one stage's texels follow the pixels: u = u0 + du (x - x0), v = v0 + dv (y - y0), exactly.
struct SRectStageMap {
    double u0, du, v0, dv; // in texture coordinates; u0 and v0 at the rectangle's corner
    bool half;             // half a texel per pixel along x (else one)
};

} // namespace

bool ExactTexelStep(float t0, float t1, double size, double a, double b, double* step) {
    const double T0 = t0 * size, T1 = t1 * size;
    const double span = b - a;
    if (T1 - T0 != span && T1 - T0 != 0.5 * span) {
        return false;
    }
    // Texel coordinates and positions on the 1/256 grid, small enough that the set-up's
    // products and the walk's sums need at most 49 bits.
    constexpr double kLimit = 65536.0;
    for (const double t : {T0, T1}) {
        if (!(std::fabs(t) < kLimit) || t * kSub != std::floor(t * kSub)) {
            return false;
        }
    }
    if (!(std::fabs(a) < kLimit / 4) || !(std::fabs(b) < kLimit / 4)) {
        return false;
    }
    *step = (t1 - static_cast<double>(t0)) / span;
    return true;
}

bool SetupExactTwoStages(const SPipeline& p, const SRectQuad& q, SExactTwoStages* r) {
    if (!p.simple || p.stageCount != 2 || p.fog || !p.testNoOp || p.zTest) {
        return false;
    }
    r->X0 = q.fx0 / double(kSub);
    r->X1 = q.fx1 / double(kSub);
    r->Y0 = q.fy0 / double(kSub);
    r->Y1 = q.fy1 / double(kSub);
    STriangle& t = r->t;
    t.perspective = false;
    t.diffuseAt = t.specularAt = -1;
    t.flatDiffuse = q.tl->diffuse;
    t.flatSpecular = q.tl->specular;
    for (int s = 0; s < 2; ++s) {
        const SStage& stage = p.stages[s];
        if (!stage.readsTexture || stage.sampler.count == 0) {
            return false;
        }
        const int set = stage.coordSet;
        const CPixelBuffer& level0 = *stage.sampler.levels[0];
        double& du = r->du[s];
        double& dv = r->dv[s];
        if (!ExactTexelStep(q.tl->uv[set][0], q.br->uv[set][0], level0.Width(), r->X0, r->X1,
                            &du) ||
            !ExactTexelStep(q.tl->uv[set][1], q.br->uv[set][1], level0.Height(), r->Y0, r->Y1,
                            &dv)) {
            return false;
        }
        t.lod[s] = LevelOfDetail(stage.sampler, du, 0.0, 0.0, dv);
        // The set's coordinates as the triangle set-up would step them (the texture read's
        // set-up looks at v's step along y).
        const int a = 2 * s;
        t.uvAt[set] = a;
        t.a0[a] = q.tl->uv[set][0];
        t.a0[a + 1] = q.tl->uv[set][1];
        t.dx[a] = du;
        t.dx[a + 1] = t.dy[a] = 0.0;
        t.dy[a + 1] = dv;
    }
    SetupSimple(p, t, 0, &r->st[0]);
    SetupSimple(p, t, 1, &r->st[1]);
    return true;
}

bool DrawRectTwoStages(const SPipeline& p, const SRectQuad& q) {
    SExactTwoStages r;
    if (!SetupExactTwoStages(p, q, &r)) {
        return false;
    }
    const double X0 = r.X0, Y0 = r.Y0;
    SRectStageMap map[2];
    for (int s = 0; s < 2; ++s) {
        const int set = p.stages[s].coordSet;
        SRectStageMap& m = map[s];
        m.u0 = q.tl->uv[set][0];
        m.v0 = q.tl->uv[set][1];
        m.du = r.du[s];
        m.dv = r.dv[s];
        m.half = m.du * p.stages[s].sampler.levels[0]->Width() == 0.5;
    }
    const SSimpleTriangle (&st)[2] = r.st;
    for (const SSimpleTriangle& one : st) {
        if (one.tex != 1 || one.level != one.sampler->levels[0] || one.level == p.target->color) {
            return false;
        }
    }
    int64_t x0, y0, x1, y1;
    if (!CoveredPixels(p, q, &x0, &y0, &x1, &y1)) {
        return true;
    }
    // As ShadeSpanSimple's blend of the staged colours.
    alignas(16) uint32_t texel[2][256];
    SStagedSpan staged;
    staged.texels = texel[0];
    staged.texels2 = texel[1];
    staged.firstApplies = !st[0].identity;
    staged.first = StageRule(st[0].ops);
    staged.secondApplies = !st[1].identity;
    staged.second = StageRule(st[1].ops);
    CPixelBuffer& rt = *p.target->color;
    const double ox = static_cast<double>(x0) - X0;
    for (int64_t y = y0; y < y1; ++y) {
        const double oy = static_cast<double>(y) - Y0;
        const uint32_t* rows[2];
        double column[2]; // the first pixel's texel column, exact
        for (int s = 0; s < 2; ++s) {
            const CPixelBuffer& lv = *st[s].level;
            const int ty = FloorToInt((map[s].v0 + map[s].dv * oy) * lv.Height());
            rows[s] = reinterpret_cast<const uint32_t*>(
                lv.Bits() +
                static_cast<size_t>(ty & static_cast<int>(lv.Height() - 1)) * lv.Pitch());
            column[s] = (map[s].u0 + map[s].du * ox) * lv.Width();
        }
        uint8_t* out = rt.Row(static_cast<UINT>(y));
        for (int64_t x = x0; x < x1;) {
            const int n = static_cast<int>(std::min<int64_t>(256, x1 - x));
            for (int s = 0; s < 2; ++s) {
                const CPixelBuffer& lv = *st[s].level;
                const int wMask = static_cast<int>(lv.Width()) - 1;
                // Pixel i reads column floor(column + i), or floor(column + i / 2).
                if (map[s].half) {
                    EnlargeTwice(rows[s], wMask, FloorToInt(2 * column[s]), st[s].texelOr, texel[s],
                                 n);
                    column[s] += 0.5 * n;
                } else {
                    CopyTexels(rows[s], wMask, FloorToInt(column[s]), st[s].texelOr, texel[s], n);
                    column[s] += n;
                }
            }
            if (!BlendStagedSpan(p.blend, rt.Format(), out + static_cast<size_t>(x) * 4, staged,
                                 n)) {
                return false; // refused before anything was drawn: the same for every span
            }
            x += n;
        }
    }
    return true;
}

} // namespace mirabu::d3d::raster
