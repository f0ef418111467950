// Shading and combining: the texture stages of one pixel, the alpha test that changes nothing,
// and the simple stage rule over spans.
#include "platform/d3d/RasterInternal.h"

namespace mirabu::d3d::raster {

namespace {

// Returns one 0..255 channel of a stage argument. The selector picks the source colour first, then
// the two modifier bits act on the value read. Diffuse with both ALPHAREPLICATE and COMPLEMENT and
// an alpha of 200 gives 255 - 200 = 55 for every ch.
inline int ArgChannel(DWORD arg, int ch, const SStage& s, const SColor& diffuse, const SColor& spec,
                      const SColor& current, const SColor& temp, const SColor& texel,
                      uint32_t tfactor) {
    const SColor* src;
    // Storage for the packed constants: src points at it after the switch ends, so it has to live
    // outside the cases.
    SColor k;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
            src = &diffuse;
            break;
        case D3DTA_CURRENT:
            src = &current;
            break;
        case D3DTA_TEXTURE:
            src = &texel;
            break;
        case D3DTA_TFACTOR:
            k = Unpack(tfactor);
            src = &k;
            break;
        case D3DTA_SPECULAR:
            src = &spec;
            break;
        case D3DTA_TEMP:
            src = &temp;
            break;
        case D3DTA_CONSTANT:
            k = Unpack(s.constant);
            src = &k;
            break;
        // An unknown selector reads the current colour. The zero test in
        // AlphaTestFailsZeroDiffuseAlpha depends on the same fallback, so the two must change
        // together.
        default:
            src = &current;
            break;
    }
    int v = (arg & D3DTA_ALPHAREPLICATE) ? src->c[3] : src->c[ch];
    if (arg & D3DTA_COMPLEMENT) {
        v = 255 - v;
    }
    return v;
}

// Applies one stage operation to one channel; ch == 3 is alpha. The arguments are 0..255, and
// results that could leave that range are clamped. a1Alpha is the alpha of the first argument,
// which the operations that scale a colour by it need while working on a colour channel.
inline int ApplyOp(DWORD op, int a0, int a1, int a2, int ch, const SColor& diffuse,
                   const SColor& current, const SColor& texel, uint32_t tfactor, int a1Alpha) {
    switch (op) {
        case D3DTOP_SELECTARG1:
            return a1;
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
            return M(a1, a2);
        case D3DTOP_MODULATE2X:
            return std::min(255, M(a1, a2) * 2);
        case D3DTOP_MODULATE4X:
            return std::min(255, M(a1, a2) * 4);
        case D3DTOP_ADD:
            return std::min(255, a1 + a2);
        case D3DTOP_ADDSIGNED:
            // The sum runs from -128 to 382, so it needs clamping at both ends: 20 + 30 - 128 is
            // -78 and becomes 0. Plain sums and differences can leave the range at one end only.
            return Sat(a1 + a2 - 128);
        case D3DTOP_ADDSIGNED2X:
            return Sat((a1 + a2 - 128) * 2);
        case D3DTOP_SUBTRACT:
            return std::max(0, a1 - a2);
        case D3DTOP_ADDSMOOTH:
            return Sat(a1 + a2 - M(a1, a2));
        case D3DTOP_BLENDDIFFUSEALPHA:
            // The two weights add up to 255, so this is a mix and not a sum: an alpha of 64 weighs
            // a1 by 64 and a2 by 191.
            return M(a1, diffuse.c[3]) + M(a2, 255 - diffuse.c[3]);
        case D3DTOP_BLENDTEXTUREALPHA:
            return M(a1, texel.c[3]) + M(a2, 255 - texel.c[3]);
        case D3DTOP_BLENDFACTORALPHA: {
            const int f = static_cast<int>(tfactor >> 24);
            return M(a1, f) + M(a2, 255 - f);
        }
        case D3DTOP_BLENDTEXTUREALPHAPM:
            // a1 counts in full, as it is taken to be multiplied by its alpha already. The weights
            // therefore no longer add up to 255, and the sum needs the clamp.
            return std::min(255, a1 + M(a2, 255 - texel.c[3]));
        case D3DTOP_BLENDCURRENTALPHA:
            return M(a1, current.c[3]) + M(a2, 255 - current.c[3]);
        case D3DTOP_PREMODULATE:
            return a1;
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            return ch == 3 ? a1 : std::min(255, a1 + M(a1Alpha, a2));
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return ch == 3 ? std::min(255, a1 + a2) : M(a1, a2);
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return ch == 3 ? a1 : std::min(255, a1 + M(255 - a1Alpha, a2));
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return ch == 3 ? std::min(255, a1 + a2) : M(255 - a1, a2);
        case D3DTOP_MULTIPLYADD:
            return std::min(255, a0 + M(a1, a2));
        case D3DTOP_LERP:
            // a0 is the weight itself: 255 gives a1 and 0 gives a2.
            return M(a0, a1) + M(255 - a0, a2);
        default: // bump mapping and dot products are not offered (caps)
            return a1;
    }
}

} // namespace

// Runs the stages in order, each reading what the earlier ones left in current and temp, then adds
// the specular colour and mixes in the fog. in.texel must hold a value for every stage below
// stageCount, as each is unpacked whether or not the stage reads it. With no stages the diffuse
// colour goes straight to the specular and fog steps.
uint32_t RunStages(const SPipeline& p, const SPixelInputs& in) {
    const SColor diffuse = Unpack(in.diffuse);
    const SColor spec = Unpack(in.specular);
    // The first stage has no predecessor, so its current colour is the diffuse colour.
    SColor current = diffuse;
    SColor temp = {{0, 0, 0, 0}};
    for (int i = 0; i < p.stageCount; ++i) {
        const SStage& s = p.stages[i];
        const SColor texel = Unpack(in.texel[i]);
        SColor out;
        for (int ch = 0; ch < 3; ++ch) {
            const int a0 =
                ArgChannel(s.colorArg[0], ch, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a1 =
                ArgChannel(s.colorArg[1], ch, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a2 =
                ArgChannel(s.colorArg[2], ch, s, diffuse, spec, current, temp, texel, p.tfactor);
            // The first argument read again for its alpha. Adding the flag to the existing bits
            // keeps a COMPLEMENT in force: an alpha of 200 then arrives as 55.
            const int a1a = ArgChannel(s.colorArg[1] | D3DTA_ALPHAREPLICATE, ch, s, diffuse, spec,
                                       current, temp, texel, p.tfactor);
            out.c[ch] = ApplyOp(s.colorOp, a0, a1, a2, ch, diffuse, current, texel, p.tfactor, a1a);
        }
        // Colour can run while alpha is off. The alpha of current is then kept, also when the
        // stage's result goes to temp.
        if (s.alphaOp == D3DTOP_DISABLE || s.alphaOp > D3DTOP_LERP) {
            out.c[3] = current.c[3];
        } else {
            const int a0 =
                ArgChannel(s.alphaArg[0], 3, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a1 =
                ArgChannel(s.alphaArg[1], 3, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a2 =
                ArgChannel(s.alphaArg[2], 3, s, diffuse, spec, current, temp, texel, p.tfactor);
            // The colour-only operations act on alpha as their plain counterpart.
            DWORD op = s.alphaOp;
            if (op == D3DTOP_MODULATEALPHA_ADDCOLOR || op == D3DTOP_MODULATEINVALPHA_ADDCOLOR) {
                op = D3DTOP_SELECTARG1;
            } else if (op == D3DTOP_MODULATECOLOR_ADDALPHA ||
                       op == D3DTOP_MODULATEINVCOLOR_ADDALPHA) {
                op = D3DTOP_ADD;
            }
            out.c[3] = ApplyOp(op, a0, a1, a2, 3, diffuse, current, texel, p.tfactor, a1);
        }
        // A stage replaces one register and leaves the other as it was. Only current is returned,
        // so a value left in temp counts only if a later stage reads it.
        if (s.result == D3DTA_TEMP) {
            temp = out;
        } else {
            current = out;
        }
    }
    // Added once, after the last stage, to the colour channels only: the specular alpha is not a
    // colour here but the fog factor used below.
    if (p.specular) {
        for (int ch = 0; ch < 3; ++ch) {
            current.c[ch] = std::min(255, current.c[ch] + spec.c[ch]);
        }
    }
    // Fog comes after the specular sum so that highlights fade too. A factor of 255 leaves the
    // colour alone and 0 gives the fog colour. Alpha is untouched, so the alpha test and the blend
    // see what the stages made.
    if (p.fog) {
        const int f = spec.c[3];
        const SColor fc = Unpack(p.fogColor);
        for (int ch = 0; ch < 3; ++ch) {
            current.c[ch] = M(current.c[ch], f) + M(fc.c[ch], 255 - f);
        }
    }
    return Pack(current);
}

// An alpha test that only removes pixels the blend would leave unchanged anyway. With depth
// writes on it always counts: a removed pixel writes no depth either.
bool AlphaTestIsNoOp(const SPipeline& p) {
    if (!p.alphaTest) {
        return true;
    }
    if (p.alphaFunc == D3DCMP_ALWAYS) {
        return true;
    }
    if (p.zWrite) {
        return false;
    }
    // The tests that can remove no alpha but 0. GREATEREQUAL with a reference of 1 fails 0 and
    // passes 1 to 255; with a reference of 0 it fails nothing.
    const bool onlyZero = (p.alphaFunc == D3DCMP_GREATEREQUAL && p.alphaRef <= 1) ||
                          (p.alphaFunc == D3DCMP_GREATER && p.alphaRef == 0) ||
                          (p.alphaFunc == D3DCMP_NOTEQUAL && p.alphaRef == 0);
    if (!onlyZero) {
        return false;
    }
    // Pixels with alpha 0 leave the target unchanged in these blends.
    return p.blend.kind == SBlendState::kNormal || p.blend.kind == SBlendState::kAdd ||
           p.blend.kind == SBlendState::kRevSub;
}

// Whether the alpha test removes every pixel whose diffuse alpha is 0: the stages then make an
// alpha of 0 (they read it from the diffuse alpha through selections and products only, as
// RunStages does), and the test fails 0. A draw whose vertices all have diffuse alpha 0 then
// changes neither its target nor its depth.
bool AlphaTestFailsZeroDiffuseAlpha(const SPipeline& p) {
    // A test that passes alpha 0 removes none of these pixels, so the stages need not be followed.
    if (!p.alphaTest || Compare(p.alphaFunc, 0, p.alphaRef)) {
        return false;
    }
    // Each flag means "proven 0 when the diffuse alpha is 0"; false means only that it is not
    // proven. They start as RunStages starts its two registers.
    bool current = true, temp = true; // whose alpha is 0: the diffuse's and the cleared temp's
    const auto zero = [&](DWORD arg) {
        // The complement of 0 is 255. ALPHAREPLICATE needs no case, since the alpha channel reads
        // alpha either way.
        if ((arg & D3DTA_COMPLEMENT) != 0) {
            return false;
        }
        switch (arg & D3DTA_SELECTMASK) {
            case D3DTA_DIFFUSE:
                return true;
            case D3DTA_TEMP:
                return temp;
            case D3DTA_TEXTURE:
            case D3DTA_TFACTOR:
            case D3DTA_SPECULAR:
            case D3DTA_CONSTANT:
                return false;
            default: // the current colour, as RunStages reads any other
                return current;
        }
    };
    // Follows the alpha half of RunStages stage by stage. A change to how alpha is made there has
    // to be repeated here, or draws could be dropped that should show.
    for (int i = 0; i < p.stageCount; ++i) {
        const SStage& s = p.stages[i];
        bool out = false;
        switch (s.alphaOp) {
            case D3DTOP_SELECTARG1:
            case D3DTOP_PREMODULATE:
            // RunStages turns these two into SELECTARG1 for alpha, so only the first argument
            // matters.
            case D3DTOP_MODULATEALPHA_ADDCOLOR:
            case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
                out = zero(s.alphaArg[1]);
                break;
            case D3DTOP_SELECTARG2:
                out = zero(s.alphaArg[2]);
                break;
            case D3DTOP_MODULATE:
            case D3DTOP_MODULATE2X:
            case D3DTOP_MODULATE4X:
                // One zero factor is enough, and doubling or quadrupling the product keeps it 0.
                out = zero(s.alphaArg[1]) || zero(s.alphaArg[2]);
                break;
            default: // disabled or unknown: the current alpha kept
                // The remaining operations, such as ADD, give false even where both arguments are
                // 0: the answer errs towards drawing.
                out = (s.alphaOp == D3DTOP_DISABLE || s.alphaOp > D3DTOP_LERP) && current;
                break;
        }
        (s.result == D3DTA_TEMP ? temp : current) = out;
    }
    // The specular and fog steps leave alpha alone, so the alpha of current after the last stage
    // is the one tested.
    return current;
}

namespace {

MIRABU_TARGET_AVX2 inline __m256i LoadOrZero(const uint32_t* p, int i) {
    return p != nullptr ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i))
                        : _mm256_setzero_si256();
}

// Mul255 on sixteen 16-bit lanes (as Mul255x8).
MIRABU_TARGET_AVX2 inline __m256i Mul255x16(__m256i a, __m256i b) {
    // Rounds a * b / 255 to nearest without a division. The largest sum, 255 * 255 + 128 = 65153,
    // still fits an unsigned 16-bit lane. For 200 * 100: 20128 * 257 >> 16 = 78, and 20000 / 255
    // is 78.4.
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

// CombineSimple eight pixels a step, for processors with AVX2 (the same 16-bit lane arithmetic);
// returns the pixels done (a multiple of eight).
MIRABU_TARGET_AVX2 int CombineSimpleAvx2(const SSimpleOperands& o, const uint32_t* texel,
                                         const uint32_t* diffuse, const uint32_t* current,
                                         uint32_t* out, int n) {
    auto splat = [](uint32_t v) { return static_cast<int>(v); };
    // Per channel, a mask lets a source through or blocks it, and the constant is ORed in. That
    // selects one source only while the masks and the constant do not overlap in a channel.
    const __m256i tA = _mm256_set1_epi32(splat(o.texA)), dA = _mm256_set1_epi32(splat(o.difA)),
                  cA = _mm256_set1_epi32(splat(o.curA)), kA = _mm256_set1_epi32(splat(o.constA));
    const __m256i tB = _mm256_set1_epi32(splat(o.texB)), dB = _mm256_set1_epi32(splat(o.difB)),
                  cB = _mm256_set1_epi32(splat(o.curB)), kB = _mm256_set1_epi32(splat(o.constB));
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // All sources are read before the store below, which is what lets out be the same row as
        // texel or current.
        const __m256i tv = LoadOrZero(texel, i), dv = LoadOrZero(diffuse, i),
                      cv = LoadOrZero(current, i);
        const __m256i a =
            _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(tv, tA), _mm256_and_si256(dv, dA)),
                            _mm256_or_si256(_mm256_and_si256(cv, cA), kA));
        const __m256i b =
            _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(tv, tB), _mm256_and_si256(dv, dB)),
                            _mm256_or_si256(_mm256_and_si256(cv, cB), kB));
        // Unpacking and packing stay within each 128-bit half, so the pixels keep their places.
        const __m256i lo = Mul255x16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
        const __m256i hi = Mul255x16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
    }
    // Clears the upper register halves, so the SSE code that runs next is not slowed by them.
    _mm256_zeroupper();
    return i;
}

} // namespace

// out = Mul255(a, b) per channel, with a and b assembled from texel, diffuse, current and
// constants. diffuse and current may be null when no channel reads them; out may be texel or
// current.
void CombineSimple(const SSimpleOperands& o, const uint32_t* texel, const uint32_t* diffuse,
                   const uint32_t* current, uint32_t* out, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i tA = _mm_set1_epi32(static_cast<int>(o.texA)),
                  dA = _mm_set1_epi32(static_cast<int>(o.difA)),
                  cA = _mm_set1_epi32(static_cast<int>(o.curA));
    const __m128i kA = _mm_set1_epi32(static_cast<int>(o.constA));
    const __m128i tB = _mm_set1_epi32(static_cast<int>(o.texB)),
                  dB = _mm_set1_epi32(static_cast<int>(o.difB)),
                  cB = _mm_set1_epi32(static_cast<int>(o.curB));
    const __m128i kB = _mm_set1_epi32(static_cast<int>(o.constB));
    auto four = [&](__m128i tv, __m128i dv, __m128i cv) {
        const __m128i a = _mm_or_si128(_mm_or_si128(_mm_and_si128(tv, tA), _mm_and_si128(dv, dA)),
                                       _mm_or_si128(_mm_and_si128(cv, cA), kA));
        const __m128i b = _mm_or_si128(_mm_or_si128(_mm_and_si128(tv, tB), _mm_and_si128(dv, dB)),
                                       _mm_or_si128(_mm_and_si128(cv, cB), kB));
        const __m128i lo = Mul255x8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = Mul255x8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        return _mm_packus_epi16(lo, hi);
    };
    // A null source reads as zeros, which is right only where its masks are 0 as well.
    auto load = [&](const uint32_t* p, int i) {
        return p != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)) : zero;
    };
    // Loads a single pixel, so the tail never reads past the end of a row. The other lanes are
    // zero and their results are dropped.
    auto one = [&](const uint32_t* p, int i) {
        return _mm_cvtsi32_si128(p != nullptr ? static_cast<int>(p[i]) : 0);
    };
    // The processor check has to come before the call, as AVX2 instructions fault where they are
    // not supported. The loops below go on from i: with n = 13, eight pixels are done here, four
    // in the next loop and one in the last.
    int i = n >= 8 && HaveAvx2() ? CombineSimpleAvx2(o, texel, diffuse, current, out, n) : 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         four(load(texel, i), load(diffuse, i), load(current, i)));
    }
    for (; i < n; ++i) {
        out[i] = static_cast<uint32_t>(
            _mm_cvtsi128_si32(four(one(texel, i), one(diffuse, i), one(current, i))));
    }
}

} // namespace mirabu::d3d::raster
