// Set-up: a draw's states decoded once, a triangle's attribute planes and level of detail, and
// the simple span shader's per-triangle decisions.
#include "platform/d3d/RasterInternal.h"

namespace mirabu::d3d::raster {

namespace {

// Turns a draw's device states into an SPipeline, then gives a triangle the gradients a span
// shader steps from pixel to pixel. Decode comes first, since the rest reads its stages, stage
// count and coordinate mask. DecodeSimple tries to reduce the texture stages to products of two
// operands, A times B, whose channels are picked by bit masks, and refuses the draw if it can't.
// SetupAttributes lays out a triangle's planes and must run before SetupSimple, which uses them
// with p.simpleOps and p.secondOps to choose a texel reader and shortcuts.
inline bool ArgIsTexture(DWORD a) {
    return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
}

// Which arguments an operation reads: bit 0 ARG0, bit 1 ARG1, bit 2 ARG2.
inline unsigned ArgsOf(DWORD op) {
    // An operation not listed counts as reading ARG1 and ARG2 (6 is binary 110). SELECTARG1 gives
    // 2, so a TEXTURE value left in ARG2 doesn't make Decode mark the stage as sampling.
    switch (op) {
        case D3DTOP_DISABLE:
            return 0;
        case D3DTOP_SELECTARG1:
            return 2;
        case D3DTOP_SELECTARG2:
            return 4;
        case D3DTOP_MULTIPLYADD:
        case D3DTOP_LERP:
            return 7;
        default:
            return 6;
    }
}

// These blends take their factor from the texel's alpha even when neither argument names the
// texture, so a check of the arguments alone would miss them.
bool OpUsesTextureImplicitly(DWORD op) {
    return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM;
}

} // namespace

// Leaves p.draw, p.simpleOps and p.secondOps untouched; SetupSimple needs them set by then.
// p.target keeps the address of target, which must therefore outlive the use of p. Stages from
// stageCount on keep whatever they held before.
void Decode(SPipeline& p, const SDeviceState& st, const STextureLevels (&tex)[kStages],
            const SRasterTarget& target) {
    p.target = &target;
    p.drawTop = target.clip.top;
    p.drawBottom = target.clip.bottom;
    p.tfactor = st.rs[D3DRS_TEXTUREFACTOR];
    p.flat = st.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    p.alphaTest = st.rs[D3DRS_ALPHATESTENABLE] != FALSE;
    p.alphaFunc = st.rs[D3DRS_ALPHAFUNC];
    p.alphaRef = static_cast<int>(st.rs[D3DRS_ALPHAREF] & 0xFF);
    // Without a depth buffer both test and write are off. A write also needs the test enabled, so
    // ZWRITEENABLE alone has no effect.
    p.zTest = target.depth != nullptr && st.rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    p.zWrite = p.zTest && st.rs[D3DRS_ZWRITEENABLE] != FALSE;
    p.zFunc = st.rs[D3DRS_ZFUNC];
    p.specular = st.rs[D3DRS_SPECULARENABLE] != FALSE;
    p.fog = st.rs[D3DRS_FOGENABLE] != FALSE;
    p.fogColor = st.rs[D3DRS_FOGCOLOR];
    p.cull = st.rs[D3DRS_CULLMODE];
    p.blend = DecodeBlend(st);
    p.stageCount = 0;
    p.coordMask = 0;
    for (DWORD i = 0; i < kStages; ++i) {
        const DWORD* t = st.tss[i];
        // The first disabled stage ends the chain, even if later ones are enabled. LERP is the
        // highest operation Direct3D defines, so a larger value ends it too.
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE || t[D3DTSS_COLOROP] > D3DTOP_LERP) {
            break;
        }
        SStage& s = p.stages[i];
        s.colorOp = t[D3DTSS_COLOROP];
        s.colorArg[0] = t[D3DTSS_COLORARG0];
        s.colorArg[1] = t[D3DTSS_COLORARG1];
        s.colorArg[2] = t[D3DTSS_COLORARG2];
        s.alphaOp = t[D3DTSS_ALPHAOP];
        s.alphaArg[0] = t[D3DTSS_ALPHAARG0];
        s.alphaArg[1] = t[D3DTSS_ALPHAARG1];
        s.alphaArg[2] = t[D3DTSS_ALPHAARG2];
        s.result = t[D3DTSS_RESULTARG];
        s.constant = t[D3DTSS_CONSTANT];
        // The high 16 bits carry coordinate generation flags and are dropped; the remainder keeps
        // the set in range. With 8 sets, 0x00010001 gives set 1, and so does 9.
        s.coordSet =
            static_cast<int>(t[D3DTSS_TEXCOORDINDEX] & 0xFFFF) % static_cast<int>(kMaxTexCoordSets);
        s.readsTexture = OpUsesTextureImplicitly(s.colorOp) || OpUsesTextureImplicitly(s.alphaOp);
        const unsigned ca = ArgsOf(s.colorOp), aa = ArgsOf(s.alphaOp);
        for (int a = 0; a < 3; ++a) {
            if (((ca >> a) & 1) && ArgIsTexture(s.colorArg[a])) {
                s.readsTexture = true;
            }
            if (((aa >> a) & 1) && ArgIsTexture(s.alphaArg[a])) {
                s.readsTexture = true;
            }
        }
        SSampler& sm = s.sampler;
        sm.count = tex[i].count;
        for (int l = 0; l < tex[i].count; ++l) {
            sm.levels[l] = tex[i].level[l];
        }
        const DWORD* sp = st.samp[i];
        sm.addrU = sp[D3DSAMP_ADDRESSU];
        sm.addrV = sp[D3DSAMP_ADDRESSV];
        sm.border = sp[D3DSAMP_BORDERCOLOR];
        sm.mag = sp[D3DSAMP_MAGFILTER];
        sm.min = sp[D3DSAMP_MINFILTER];
        sm.mip = sp[D3DSAMP_MIPFILTER];
        // The state holds the bit pattern of a float, so a numeric cast would be wrong: 0x3F800000
        // means a bias of 1.0.
        sm.lodBias = BitsFloat(sp[D3DSAMP_MIPMAPLODBIAS]);
        sm.maxMip = static_cast<int>(std::min<DWORD>(sp[D3DSAMP_MAXMIPLEVEL], kMaxLevels - 1));
        // SetupAttributes makes two planes for each set marked here. Its level of detail loop
        // tests the same two conditions before using those planes, so the two places must stay in
        // step.
        if (s.readsTexture && sm.count > 0) {
            p.coordMask |= 1u << s.coordSet;
        }
        p.stageCount = static_cast<int>(i) + 1;
    }
}

// Level of detail of a sampler from the texture coordinates' derivatives along x and y.
float LevelOfDetail(const SSampler& sm, double dudx, double dvdx, double dudy, double dvdy) {
    // Needs at least one level. Derivatives are scaled to texels of level 0 and the longer of the
    // x and y steps decides: dudx = 1/64 on a 256 wide texture, with the rest 0, is 4 texels a
    // pixel, so log2 gives 2 before the bias. A zero step would give minus infinity, hence the
    // -100.
    const double W = sm.levels[0]->Width(), H = sm.levels[0]->Height();
    const double rx = std::hypot(dudx * W, dvdx * H), ry = std::hypot(dudy * W, dvdy * H);
    const double rho = std::max(rx, ry);
    return static_cast<float>(rho > 0 ? std::log2(rho) : -100.0) + sm.lodBias;
}

void SetupAttributes(const SPipeline& p, STriangle& t, const SScreenVertex* v[3],
                     const SScreenVertex* first) {
    const double x[3] = {t.fx[0] / double(kSub), t.fx[1] / double(kSub), t.fx[2] / double(kSub)};
    const double y[3] = {t.fy[0] / double(kSub), t.fy[1] / double(kSub), t.fy[2] / double(kSub)};
    t.x0 = x[0];
    t.y0 = y[0];
    // Twice the signed area. Either winding works, as the sign cancels in the gradients below, but
    // they divide by it, so it must not be zero.
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    t.perspective = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
    int n = 0;
    double f[kMaxAttr][3];
    auto add = [&](double a, double b, double c) {
        f[n][0] = a;
        f[n][1] = b;
        f[n][2] = c;
        return n++;
    };
    // The order of the planes is fixed at the start: z is plane 0 and q plane 1, which the level
    // of detail code reads as a0[1]. Depth is not multiplied by q because it is already linear on
    // screen.
    add(v[0]->z, v[1]->z, v[2]->z);
    double q[3] = {1, 1, 1};
    if (t.perspective) {
        for (int i = 0; i < 3; ++i) {
            q[i] = v[i]->rhw;
        }
    }
    add(q[0], q[1], q[2]);
    t.diffuseAt = t.specularAt = -1;
    t.flatDiffuse = first->diffuse;
    t.flatSpecular = first->specular;
    const bool gouraudDiffuse =
        !p.flat && !(v[0]->diffuse == v[1]->diffuse && v[1]->diffuse == v[2]->diffuse);
    if (gouraudDiffuse) {
        t.diffuseAt = n;
        // Four planes, from the low byte up: blue, green, red, alpha. Each is multiplied by q
        // because only the product is linear on screen; dividing by the interpolated q recovers
        // the colour.
        for (int sh = 0; sh < 32; sh += 8) {
            add(((v[0]->diffuse >> sh) & 0xFF) * q[0], ((v[1]->diffuse >> sh) & 0xFF) * q[1],
                ((v[2]->diffuse >> sh) & 0xFF) * q[2]);
        }
    } else {
        // Flat shading takes the colour of the vertex passed as first, which need not be v[0].
        // Otherwise the three colours are equal here and v[0] serves for all.
        t.flatDiffuse = p.flat ? first->diffuse : v[0]->diffuse;
    }
    const bool needSpec = p.specular || p.fog;
    if (needSpec && !p.flat &&
        !(v[0]->specular == v[1]->specular && v[1]->specular == v[2]->specular)) {
        t.specularAt = n;
        for (int sh = 0; sh < 32; sh += 8) {
            add(((v[0]->specular >> sh) & 0xFF) * q[0], ((v[1]->specular >> sh) & 0xFF) * q[1],
                ((v[2]->specular >> sh) & 0xFF) * q[2]);
        }
    } else if (!p.flat) {
        t.flatSpecular = v[0]->specular;
    }
    for (DWORD s = 0; s < kMaxTexCoordSets; ++s) {
        // 0 is also the index of the z plane, so an entry means something only when the set's bit
        // is in coordMask.
        t.uvAt[s] = 0;
        if (p.coordMask & (1u << s)) {
            t.uvAt[s] = n;
            add(v[0]->uv[s][0] * q[0], v[1]->uv[s][0] * q[1], v[2]->uv[s][0] * q[2]);
            add(v[0]->uv[s][1] * q[0], v[1]->uv[s][1] * q[1], v[2]->uv[s][1] * q[2]);
        }
    }
    t.attrCount = n;
    // Solves each plane from its differences to vertex 0. For corners (0,0), (4,0), (0,2) with
    // values 0, 8, 6 the area is 8, dx = (8*2 - 6*0)/8 = 2 and dy = (6*4 - 8*0)/8 = 3.
    for (int i = 0; i < n; ++i) {
        const double d1 = f[i][1] - f[i][0], d2 = f[i][2] - f[i][0];
        t.a0[i] = f[i][0];
        t.dx[i] = (d1 * (y[2] - y[0]) - d2 * (y[1] - y[0])) / area;
        t.dy[i] = (d2 * (x[1] - x[0]) - d1 * (x[2] - x[0])) / area;
    }
    // Level of detail per stage, from the derivatives at the first vertex.
    for (int s = 0; s < p.stageCount; ++s) {
        const SStage& st = p.stages[s];
        t.lod[s] = 0;
        if (!st.readsTexture || st.sampler.count == 0) {
            continue;
        }
        const int a = t.uvAt[st.coordSet];
        double dudx = t.dx[a], dvdx = t.dx[a + 1], dudy = t.dy[a], dvdy = t.dy[a + 1];
        // The planes hold u*q and q, so the slope of u itself follows from the quotient rule:
        // (d(uq) - u*dq)/q. It varies over the triangle, but the value at vertex 0 is used for all
        // of it.
        if (t.perspective) {
            const double qq = t.a0[1], u = t.a0[a] / qq, vv = t.a0[a + 1] / qq;
            dudx = (t.dx[a] - u * t.dx[1]) / qq;
            dvdx = (t.dx[a + 1] - vv * t.dx[1]) / qq;
            dudy = (t.dy[a] - u * t.dy[1]) / qq;
            dvdy = (t.dy[a + 1] - vv * t.dy[1]) / qq;
        }
        t.lod[s] = LevelOfDetail(st.sampler, dudx, dvdx, dudy, dvdy);
    }
}

namespace {

// ---------------------------------------------------------------------------------------------
// Simple span shading: no specular colour, at most two stages whose colour and alpha
// are SELECTARG1, SELECTARG2 or MODULATE of TEXTURE, DIFFUSE, CURRENT or TFACTOR. Attributes
// step exactly as in ShadeSpan (same doubles, same order), so the pixels are the same; the
// per-pixel decisions are made once per triangle, and point sampling of one 32-bit level reads
// texels directly.

// One stage of the simple rule. Stage 0's current colour is the diffuse colour; a second stage
// reads the first one's result as current.
bool DecodeSimpleStage(const SPipeline& p, int stage, SSimpleOperands* o) {
    const SStage& s = p.stages[stage];
    // A result sent to TEMP leaves CURRENT unchanged, which the two-operand form can't express.
    if (s.result == D3DTA_TEMP) {
        return false;
    }
    const bool hasTex = s.sampler.count > 0;
    // Where each operand's channels come from: texel, diffuse, current, constant.
    struct SOperand {
        uint32_t *tex, *dif, *cur, *k;
    };
    // At stage 0 cur points at the diffuse mask, so CURRENT and DIFFUSE land in the same place and
    // curA and curB stay 0.
    const SOperand a = {&o->texA, &o->difA, stage == 0 ? &o->difA : &o->curA, &o->constA};
    const SOperand b = {&o->texB, &o->difB, stage == 0 ? &o->difB : &o->curB, &o->constB};
    auto source = [&](DWORD arg, uint32_t m, const SOperand& to) {
        // Complement and alpha replicate modifiers change the value read, and a mask can't do
        // that, so such arguments are refused.
        if (arg & ~D3DTA_SELECTMASK) {
            return false;
        }
        switch (arg) {
            case D3DTA_TEXTURE:
                if (hasTex) {
                    *to.tex |= m;
                } else {
                    *to.k |= m; // an unset texture reads as opaque white
                }
                return true;
            case D3DTA_DIFFUSE:
                *to.dif |= m;
                return true;
            case D3DTA_CURRENT:
                *to.cur |= m;
                return true;
            case D3DTA_TFACTOR:
                *to.k |= p.tfactor & m;
                return true;
            default:
                return false;
        }
    };
    // Fills the channels in m for both operands. A select is written as the chosen argument times
    // white. Stage 0 with colour TEXTURE times DIFFUSE and alpha SELECTARG1 of TEXTURE gives texA
    // 0xFFFFFFFF, difB 0x00FFFFFF and constB 0xFF000000.
    auto group = [&](DWORD op, const DWORD* args, uint32_t m) {
        switch (op) {
            case D3DTOP_SELECTARG1:
            case D3DTOP_SELECTARG2:
                *b.k |= m;
                return source(args[op == D3DTOP_SELECTARG1 ? 1 : 2], m, a);
            case D3DTOP_MODULATE:
                return source(args[1], m, a) && source(args[2], m, b);
            default:
                return false;
        }
    };
    if (!group(s.colorOp, s.colorArg, 0x00FFFFFFu)) {
        return false;
    }
    // With no alpha operation the current alpha passes through, written as current times white; at
    // stage 0 that is the diffuse alpha.
    if (s.alphaOp == D3DTOP_DISABLE || s.alphaOp > D3DTOP_LERP) {
        *a.cur |= 0xFF000000u;
        *b.k |= 0xFF000000u;
        return true;
    }
    return group(s.alphaOp, s.alphaArg, 0xFF000000u);
}

} // namespace

// On false the operands may be partly filled and must not be used. On true, second stays all zero
// unless there are two stages.
bool DecodeSimple(const SPipeline& p, SSimpleOperands* o, SSimpleOperands* second) {
    *o = SSimpleOperands{};
    *second = SSimpleOperands{};
    if (p.specular || p.stageCount > 2) {
        return false;
    }
    // With no stages the pixel is the diffuse colour, written as diffuse times white.
    if (p.stageCount == 0) {
        o->difA = 0xFFFFFFFFu;
        o->constB = 0xFFFFFFFFu;
        return true;
    }
    return DecodeSimpleStage(p, 0, o) && (p.stageCount == 1 || DecodeSimpleStage(p, 1, second));
}

namespace {

// Addressing modes the span readers of tex 5 take (the border colour is left to Sample).
bool Addressed(DWORD mode) {
    return mode == D3DTADDRESS_WRAP || mode == D3DTADDRESS_CLAMP || mode == D3DTADDRESS_MIRROR;
}

// How the simple shader reads the texture of a stage (tex 1 to 5).
void SetupTextureRead(const SPipeline& p, const STriangle& t, int stage, SSimpleTriangle* st) {
    const SSampler& sm = p.stages[stage].sampler;
    st->sampler = &sm;
    st->lod = t.lod[stage];
    // 2 is the general reader, kept when no direct one fits. The fields below are set only in the
    // branches that choose a direct reader, so check tex before reading them.
    st->tex = 2;
    bool linear = false;
    const int level = SingleLevel(sm, t.lod[stage], &linear);
    auto direct = [&](const CPixelBuffer* lv) {
        // w & (w - 1) is 0 only for a power of two (256 & 255 is 0, 100 & 99 is 96), which lets a
        // coordinate wrap with a mask.
        const UINT w = lv->Width(), h = lv->Height();
        const D3DFORMAT f = lv->Format();
        return (f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8) && sm.addrU == D3DTADDRESS_WRAP &&
               sm.addrV == D3DTADDRESS_WRAP && (w & (w - 1)) == 0 && (h & (h - 1)) == 0 &&
               lv != p.target->color;
    };
    if (level < 0) {
        // Two levels blended: each read as tex 1 or 3 reads one, then mixed.
        int l0, l1;
        BlendedLevels(sm, t.lod[stage], &l0, &l1, &st->mipWeight);
        const CPixelBuffer *a = sm.levels[l0], *b = sm.levels[l1];
        // Both levels must share a format because one texelOr serves both. It forces alpha to
        // opaque for X8R8G8B8, whose top byte has no meaning.
        if (direct(a) && direct(b) && a->Format() == b->Format()) {
            st->tex = 4;
            st->level = a;
            st->level1 = b;
            st->linear = linear;
            st->texelOr = a->Format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        }
        return;
    }
    if (level >= 0) {
        const CPixelBuffer* lv = sm.levels[level];
        const UINT w = lv->Width(), h = lv->Height();
        const D3DFORMAT f = lv->Format();
        if ((f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8) && sm.addrU == D3DTADDRESS_WRAP &&
            sm.addrV == D3DTADDRESS_WRAP && (w & (w - 1)) == 0 && (h & (h - 1)) == 0) {
            st->tex = linear ? 3 : 1;
            st->level = lv;
            // Drawing from the target into itself: no reuse of texels read before.
            st->draw = lv == p.target->color ? 0 : p.draw;
            // Texel rows the v plane moves per scanline. A slope of 0.001 on a height of 256 gives
            // 0.256, so neighbouring scanlines often hit the same row; 0.01 gives 2.56 and they
            // don't.
            const double rowStep = std::fabs(t.dy[t.uvAt[p.stages[stage].coordSet] + 1] * h);
            st->rowsRepeat = rowStep < 0.75;
            st->texelOr = f == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        } else if ((f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8) && Addressed(sm.addrU) &&
                   Addressed(sm.addrV) && lv != p.target->color) {
            st->tex = 5;
            st->level = lv;
            st->linear = linear;
            st->addrU = sm.addrU;
            st->addrV = sm.addrV;
            st->texelOr = f == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        }
    }
}

} // namespace

// stage: 0, or 1 for the second of two stages.
void SetupSimple(const SPipeline& p, const STriangle& t, int stage, SSimpleTriangle* st) {
    // Works on a copy, since the folding below depends on this triangle's colour and must not leak
    // into the next.
    st->ops = stage == 0 ? p.simpleOps : p.secondOps;
    // Must come before SetupTextureRead, which may reset it to 0.
    st->draw = p.draw;
    SSimpleOperands& o = st->ops;
    // A single diffuse colour becomes part of the constants: 0xFF80FF40 under difB 0x00FFFFFF adds
    // 0x0080FF40 to constB. This lets a white diffuse colour pass the identity test below.
    if (t.diffuseAt < 0) {
        o.constA |= t.flatDiffuse & o.difA;
        o.constB |= t.flatDiffuse & o.difB;
        o.difA = o.difB = 0;
    }
    st->tex = 0;
    // A texture bit is set only when the sampler has a level, so SetupTextureRead can rely on one,
    // and on the planes of its coordinate set.
    if ((o.texA | o.texB) != 0) {
        SetupTextureRead(p, t, stage, st);
    }
    // The stage changes nothing: the output is the bare texel at stage 0, or the first stage's
    // result at stage 1. Each channel of an operand has one source, so a full mask rules out the
    // others.
    st->identity = stage == 0 ? o.texA == 0xFFFFFFFFu && o.constB == 0xFFFFFFFFu
                              : o.curA == 0xFFFFFFFFu && o.constB == 0xFFFFFFFFu;
    // Opaque texels modulated by white of a constant alpha: Mul255(c, 255) == c and
    // Mul255(255, a) == a.
    st->constantAlpha = stage == 0 && (st->tex == 1 || st->tex == 3 || st->tex == 5) &&
                        (st->texelOr & 0xFF000000u) != 0 && o.texA == 0xFFFFFFFFu &&
                        (o.difA | o.constA | o.curA) == 0 && (o.texB | o.difB | o.curB) == 0 &&
                        (o.constB | 0xFF000000u) == 0xFFFFFFFFu;
    // The alpha given to every pixel when constantAlpha holds: constB 0x80FFFFFF leaves the
    // texel's colour as it is and gives 0x80000000 here.
    st->alpha = o.constB & 0xFF000000u;
    // Mul255(d, 255) == d: the diffuse colour paired with white, either way round.
    st->diffuseOnly =
        (o.texA | o.texB) == 0 &&
        ((o.difA == 0xFFFFFFFFu && o.constB == 0xFFFFFFFFu && (o.difB | o.constA) == 0) ||
         (o.difB == 0xFFFFFFFFu && o.constA == 0xFFFFFFFFu && (o.difA | o.constB) == 0));
}

} // namespace mirabu::d3d::raster
