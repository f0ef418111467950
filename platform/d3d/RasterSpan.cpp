// Span shaders: the per-pixel span of any state (the reference), the simple span shader and the
// span coloured by the diffuse colour alone.
#include "platform/d3d/RasterInternal.h"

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

// second: the second of two stages, or null with one stage.
void ShadeSpanSimple(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                     const SSimpleTriangle* second, int y, int xs, int xe, SSpanBuffers& buf) {
    CPixelBuffer& rt = *p.target->color;
    uint8_t* row = rt.Row(static_cast<UINT>(y));
    // Start values as ShadeSpan computes them.
    const double ox = xs - t.x0, oy = y - t.y0;
    auto start = [&](int i) { return t.a0[i] + t.dx[i] * ox + t.dy[i] * oy; };
    SSimpleWalk wk;
    wk.q = start(1);
    wk.dq = t.dx[1];
    const int tex = st.tex;
    if (tex != 0) {
        const int ua = t.uvAt[p.stages[0].coordSet];
        wk.uv = _mm_setr_pd(start(ua), start(ua + 1));
        wk.duv = _mm_setr_pd(t.dx[ua], t.dx[ua + 1]);
    }
    if (tex == 1 || tex == 3) {
        wk.wh = _mm_setr_pd(static_cast<double>(st.level->Width()),
                            static_cast<double>(st.level->Height()));
    }
    const bool gouraud = t.diffuseAt >= 0;
    if (gouraud) {
        for (int k = 0; k < 4; ++k) {
            wk.c[k] = start(t.diffuseAt + k);
            wk.dc[k] = t.dx[t.diffuseAt + k];
        }
    }
    const WalkFn walk = t.perspective
                            ? (gouraud ? PickWalk<true, true>(tex) : PickWalk<true, false>(tex))
                            : (gouraud ? PickWalk<false, true>(tex) : PickWalk<false, false>(tex));
    SSimpleWalk wk2;
    WalkFn walk2 = nullptr;
    if (second != nullptr && second->tex != 0) {
        const int ua = t.uvAt[p.stages[1].coordSet];
        wk2.q = wk.q;
        wk2.dq = wk.dq;
        wk2.uv = _mm_setr_pd(start(ua), start(ua + 1));
        wk2.duv = _mm_setr_pd(t.dx[ua], t.dx[ua + 1]);
        if (second->tex == 1 || second->tex == 3) {
            wk2.wh = _mm_setr_pd(static_cast<double>(second->level->Width()),
                                 static_cast<double>(second->level->Height()));
        }
        walk2 = t.perspective ? PickWalk<true, false>(second->tex)
                              : PickWalk<false, false>(second->tex);
    }
    // Depth and fog (the specular alpha) step as in ShadeSpan too.
    uint16_t* zrow =
        p.zTest ? reinterpret_cast<uint16_t*>(p.target->depth->Row(static_cast<UINT>(y))) : nullptr;
    double z = start(0), q = wk.q, fog = t.specularAt >= 0 ? start(t.specularAt + 3) : 0;
    const double dz = t.dx[0], dfog = t.specularAt >= 0 ? t.dx[t.specularAt + 3] : 0;
    const uint32_t fogColor = p.fogColor;
    alignas(16) uint32_t diffuse[256];
    uint16_t zq[256];
    if (TexelsReplaceTarget(p, t, st, second != nullptr)) {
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
    // Without per-pixel colours, fog, tests or depth the stages' rules run inside the blend.
    const bool secondRuns = second != nullptr && !second->identity;
    const bool fuse = !gouraud && !p.fog && p.testNoOp && !p.zTest;
    alignas(16) uint32_t texel2[256];
    SStagedSpan staged;
    // Opaque texels under a constant alpha: the alpha set in place costs less than the rule.
    const bool alphaOnly = fuse && st.constantAlpha;
    if (fuse) {
        staged.texels = buf.src;
        staged.texels2 = walk2 != nullptr ? texel2 : nullptr;
        staged.firstApplies = !st.identity && !alphaOnly;
        staged.first = StageRule(st.ops);
        staged.secondApplies = secondRuns;
        if (secondRuns) {
            staged.second = StageRule(second->ops);
        }
    }
    for (int x = xs; x < xe;) {
        const int n = std::min(256, xe - x);
        bool anyMasked = false;
        if (p.zTest) {
            for (int k = 0; k < n; ++k) {
                const double zc = std::clamp(z, 0.0, 1.0) * 65535.0;
                zq[k] = static_cast<uint16_t>(zc >= 0.0 && zc <= 65535.0 ? RoundWeight(zc)
                                                                         : std::lround(zc));
                buf.mask[k] = Compare(p.zFunc, zq[k], zrow[x + k]) ? 1 : 0;
                anyMasked |= buf.mask[k] == 0;
                z += dz;
            }
        }
        walk(st, wk, buf.src, diffuse, n, x + n < xe);
        if (secondRuns && walk2 != nullptr) {
            walk2(*second, wk2, texel2, diffuse, n, x + n < xe);
        }
        if (alphaOnly) {
            ReplaceAlpha(buf.src, st.alpha, n);
        }
        if (fuse &&
            BlendStagedSpan(p.blend, rt.Format(), row + static_cast<size_t>(x) * 4, staged, n)) {
            x += n;
            continue;
        }
        if (gouraud && st.diffuseOnly) {
            std::memcpy(buf.src, diffuse, static_cast<size_t>(n) * 4);
        } else if (st.constantAlpha && !gouraud) {
            ReplaceAlpha(buf.src, st.alpha, n);
        } else if (!st.identity) {
            CombineSimple(st.ops, buf.src, gouraud ? diffuse : nullptr, nullptr, buf.src, n);
        }
        if (secondRuns) {
            CombineSimple(second->ops, walk2 != nullptr ? texel2 : nullptr,
                          gouraud ? diffuse : nullptr, buf.src, buf.src, n);
        }
        if (p.fog) {
            for (int k = 0; k < n; ++k) {
                uint32_t f = t.flatSpecular >> 24;
                if (t.specularAt >= 0) {
                    const double w = t.perspective ? 1.0 / q : 1.0;
                    f = Clamp8Fast(fog * w);
                    fog += dfog;
                }
                if (t.perspective) {
                    q += t.dx[1];
                }
                const uint32_t c = buf.src[k];
                uint32_t out = c & 0xFF000000u;
                for (int sh = 0; sh < 24; sh += 8) {
                    out |= (Mul255((c >> sh) & 0xFF, f) + Mul255((fogColor >> sh) & 0xFF, 255 - f))
                           << sh;
                }
                buf.src[k] = out;
            }
        }
        if (!p.testNoOp || p.zTest) {
            for (int k = 0; k < n; ++k) {
                uint8_t keep = p.zTest ? buf.mask[k] : 1;
                if (keep && !p.testNoOp &&
                    !Compare(p.alphaFunc, static_cast<int>(buf.src[k] >> 24), p.alphaRef)) {
                    keep = 0;
                }
                if (keep && p.zWrite) {
                    zrow[x + k] = zq[k];
                }
                buf.mask[k] = keep;
                anyMasked |= keep == 0;
            }
        }
        BlendSpan(p.blend, rt.Format(), row + static_cast<size_t>(x) * rt.Bpp(), buf.src,
                  anyMasked ? buf.mask : nullptr, n);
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
