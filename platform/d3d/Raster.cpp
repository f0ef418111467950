// Triangle setup, span walking, the texture stages and the fast path of 1:1 quads.
#include "platform/d3d/Raster.h"

#include "platform/d3d/SoftD3D.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace mirabu::d3d {

namespace {

std::atomic<bool> g_fastPaths{true};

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
inline int M(int a, int b) { return static_cast<int>(Mul255(static_cast<uint32_t>(a), static_cast<uint32_t>(b))); }
inline int Sat(int v) { return std::clamp(v, 0, 255); }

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

inline uint32_t Texel(const SSampler& s, const CPixelBuffer& lv, int x, int y) {
    bool border = false;
    const int ax = Address(x, static_cast<int>(lv.Width()), s.addrU, &border);
    const int ay = Address(y, static_cast<int>(lv.Height()), s.addrV, &border);
    if (border) {
        return s.border;
    }
    return lv.GetArgb(static_cast<UINT>(ax), static_cast<UINT>(ay));
}

uint32_t SampleLevel(const SSampler& s, int level, double u, double v, bool linear) {
    const CPixelBuffer& lv = *s.levels[level];
    const double x = u * lv.Width(), y = v * lv.Height();
    if (!linear) {
        return Texel(s, lv, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    }
    // Bilinear with 8-bit weights, rounded once.
    const double fx = x - 0.5, fy = y - 0.5;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    int wx = static_cast<int>(std::lround((fx - x0) * 256.0));
    int wy = static_cast<int>(std::lround((fy - y0) * 256.0));
    if (wx >= 256) {
        ++x0;
        wx = 0;
    }
    if (wy >= 256) {
        ++y0;
        wy = 0;
    }
    const uint32_t c00 = Texel(s, lv, x0, y0);
    if (wx == 0 && wy == 0) {
        return c00;
    }
    const uint32_t c10 = Texel(s, lv, x0 + 1, y0);
    const uint32_t c01 = Texel(s, lv, x0, y0 + 1);
    const uint32_t c11 = Texel(s, lv, x0 + 1, y0 + 1);
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        const uint32_t top = ((c00 >> sh) & 0xFF) * (256 - wx) + ((c10 >> sh) & 0xFF) * wx;
        const uint32_t bot = ((c01 >> sh) & 0xFF) * (256 - wx) + ((c11 >> sh) & 0xFF) * wx;
        out |= ((top * (256 - wy) + bot * wy + 32768) >> 16) << sh;
    }
    return out;
}

inline bool IsLinear(DWORD f) { return f == D3DTEXF_LINEAR || f == D3DTEXF_ANISOTROPIC || f > D3DTEXF_ANISOTROPIC; }

// lod: level-of-detail of the triangle for this texture (log2 of texels per pixel).
uint32_t Sample(const SSampler& s, double u, double v, float lod) {
    if (s.count == 0) {
        return 0xFFFFFFFFu;
    }
    const bool minify = lod > 0.0f;
    const bool linear = IsLinear(minify ? s.min : s.mag);
    if (s.mip == D3DTEXF_NONE || s.count == 1 || !minify) {
        return SampleLevel(s, std::min(s.maxMip, s.count - 1) * (s.mip != D3DTEXF_NONE && s.count > 1), u, v, linear);
    }
    const float l = std::clamp(lod, 0.0f, static_cast<float>(s.count - 1));
    const int base = std::min(s.maxMip, s.count - 1);
    if (s.mip == D3DTEXF_POINT) {
        const int level = std::clamp(static_cast<int>(std::floor(l + 0.5f)), base, s.count - 1);
        return SampleLevel(s, level, u, v, linear);
    }
    const int l0 = std::clamp(static_cast<int>(std::floor(l)), base, s.count - 1);
    const int l1 = std::min(l0 + 1, s.count - 1);
    const uint32_t a = SampleLevel(s, l0, u, v, linear);
    if (l1 == l0) {
        return a;
    }
    const uint32_t b = SampleLevel(s, l1, u, v, linear);
    const uint32_t w = static_cast<uint32_t>(std::lround((l - std::floor(l)) * 256.0f));
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        out |= ((((a >> sh) & 0xFF) * (256 - w) + ((b >> sh) & 0xFF) * w + 128) >> 8) << sh;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Pipeline decoded once per draw.
struct SStage {
    DWORD colorOp, colorArg[3], alphaOp, alphaArg[3], result; // args: 0 = ARG0, 1 = ARG1, 2 = ARG2
    int coordSet;
    bool readsTexture;
    uint32_t constant;
    SSampler sampler;
};

struct SPipeline {
    int stageCount = 0;
    SStage stages[kStages];
    uint32_t tfactor = 0xFFFFFFFF;
    bool flat = false;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    int alphaRef = 0;
    bool zTest = false, zWrite = false;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    bool specular = false;
    bool fog = false;
    uint32_t fogColor = 0;
    DWORD cull = D3DCULL_CCW;
    uint32_t coordMask = 0; // coordinate sets read by some stage
    bool needDiffuse = true;
    SBlendState blend;
    const SRasterTarget* target = nullptr;
};

inline bool ArgIsTexture(DWORD a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

// Which arguments an operation reads: bit 0 ARG0, bit 1 ARG1, bit 2 ARG2.
inline unsigned ArgsOf(DWORD op) {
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

bool OpUsesTextureImplicitly(DWORD op) {
    return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM;
}

void Decode(SPipeline& p, const SDeviceState& st, const STextureLevels (&tex)[kStages],
            const SRasterTarget& target) {
    p.target = &target;
    p.tfactor = st.rs[D3DRS_TEXTUREFACTOR];
    p.flat = st.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    p.alphaTest = st.rs[D3DRS_ALPHATESTENABLE] != FALSE;
    p.alphaFunc = st.rs[D3DRS_ALPHAFUNC];
    p.alphaRef = static_cast<int>(st.rs[D3DRS_ALPHAREF] & 0xFF);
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
        s.coordSet = static_cast<int>(t[D3DTSS_TEXCOORDINDEX] & 0xFFFF) % static_cast<int>(kMaxTexCoordSets);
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
        sm.lodBias = BitsFloat(sp[D3DSAMP_MIPMAPLODBIAS]);
        sm.maxMip = static_cast<int>(std::min<DWORD>(sp[D3DSAMP_MAXMIPLEVEL], kMaxLevels - 1));
        if (s.readsTexture && sm.count > 0) {
            p.coordMask |= 1u << s.coordSet;
        }
        p.stageCount = static_cast<int>(i) + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// The texture stages of one pixel.
struct SPixelInputs {
    uint32_t diffuse;
    uint32_t specular;
    uint32_t texel[kStages];
};

inline int ArgChannel(DWORD arg, int ch, const SStage& s, const SColor& diffuse, const SColor& spec,
                      const SColor& current, const SColor& temp, const SColor& texel, uint32_t tfactor) {
    const SColor* src;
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
        return Sat(a1 + a2 - 128);
    case D3DTOP_ADDSIGNED2X:
        return Sat((a1 + a2 - 128) * 2);
    case D3DTOP_SUBTRACT:
        return std::max(0, a1 - a2);
    case D3DTOP_ADDSMOOTH:
        return Sat(a1 + a2 - M(a1, a2));
    case D3DTOP_BLENDDIFFUSEALPHA:
        return M(a1, diffuse.c[3]) + M(a2, 255 - diffuse.c[3]);
    case D3DTOP_BLENDTEXTUREALPHA:
        return M(a1, texel.c[3]) + M(a2, 255 - texel.c[3]);
    case D3DTOP_BLENDFACTORALPHA: {
        const int f = static_cast<int>(tfactor >> 24);
        return M(a1, f) + M(a2, 255 - f);
    }
    case D3DTOP_BLENDTEXTUREALPHAPM:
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
        return M(a0, a1) + M(255 - a0, a2);
    default: // bump mapping and dot products are not offered (caps)
        return a1;
    }
}

uint32_t RunStages(const SPipeline& p, const SPixelInputs& in) {
    const SColor diffuse = Unpack(in.diffuse);
    const SColor spec = Unpack(in.specular);
    SColor current = diffuse;
    SColor temp = {{0, 0, 0, 0}};
    for (int i = 0; i < p.stageCount; ++i) {
        const SStage& s = p.stages[i];
        const SColor texel = Unpack(in.texel[i]);
        SColor out;
        for (int ch = 0; ch < 3; ++ch) {
            const int a0 = ArgChannel(s.colorArg[0], ch, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a1 = ArgChannel(s.colorArg[1], ch, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a2 = ArgChannel(s.colorArg[2], ch, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a1a = ArgChannel(s.colorArg[1] | D3DTA_ALPHAREPLICATE, ch, s, diffuse, spec,
                                       current, temp, texel, p.tfactor);
            out.c[ch] = ApplyOp(s.colorOp, a0, a1, a2, ch, diffuse, current, texel, p.tfactor, a1a);
        }
        if (s.alphaOp == D3DTOP_DISABLE || s.alphaOp > D3DTOP_LERP) {
            out.c[3] = current.c[3];
        } else {
            const int a0 = ArgChannel(s.alphaArg[0], 3, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a1 = ArgChannel(s.alphaArg[1], 3, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a2 = ArgChannel(s.alphaArg[2], 3, s, diffuse, spec, current, temp, texel, p.tfactor);
            // The colour-only operations act on alpha as their plain counterpart.
            DWORD op = s.alphaOp;
            if (op == D3DTOP_MODULATEALPHA_ADDCOLOR || op == D3DTOP_MODULATEINVALPHA_ADDCOLOR) {
                op = D3DTOP_SELECTARG1;
            } else if (op == D3DTOP_MODULATECOLOR_ADDALPHA || op == D3DTOP_MODULATEINVCOLOR_ADDALPHA) {
                op = D3DTOP_ADD;
            }
            out.c[3] = ApplyOp(op, a0, a1, a2, 3, diffuse, current, texel, p.tfactor, a1);
        }
        if (s.result == D3DTA_TEMP) {
            temp = out;
        } else {
            current = out;
        }
    }
    if (p.specular) {
        for (int ch = 0; ch < 3; ++ch) {
            current.c[ch] = std::min(255, current.c[ch] + spec.c[ch]);
        }
    }
    if (p.fog) {
        const int f = spec.c[3];
        const SColor fc = Unpack(p.fogColor);
        for (int ch = 0; ch < 3; ++ch) {
            current.c[ch] = M(current.c[ch], f) + M(fc.c[ch], 255 - f);
        }
    }
    return Pack(current);
}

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

// An alpha test that only removes pixels the blend would leave unchanged anyway.
bool AlphaTestIsNoOp(const SPipeline& p) {
    if (!p.alphaTest) {
        return true;
    }
    if (p.alphaFunc == D3DCMP_ALWAYS) {
        return true;
    }
    const bool onlyZero = (p.alphaFunc == D3DCMP_GREATEREQUAL && p.alphaRef <= 1) ||
                          (p.alphaFunc == D3DCMP_GREATER && p.alphaRef == 0) ||
                          (p.alphaFunc == D3DCMP_NOTEQUAL && p.alphaRef == 0);
    if (!onlyZero) {
        return false;
    }
    // Pixels with alpha 0 leave the target unchanged in these blends.
    return (p.blend.kind == SBlendState::kNormal || p.blend.kind == SBlendState::kAdd ||
            (p.blend.kind == SBlendState::kGeneric && p.blend.src == D3DBLEND_SRCALPHA &&
             p.blend.srcA == D3DBLEND_SRCALPHA && p.blend.dst == D3DBLEND_ONE &&
             p.blend.dstA == D3DBLEND_ONE &&
             (p.blend.op == D3DBLENDOP_REVSUBTRACT || p.blend.op == D3DBLENDOP_ADD) &&
             p.blend.op == p.blend.opA));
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
    return static_cast<int64_t>(std::llround(d * kSub));
}

inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

constexpr int kMaxAttr = 2 + 8 + 2 * kMaxTexCoordSets;

struct STriangle {
    int64_t fx[3], fy[3];
    double x0, y0;
    int attrCount;
    bool perspective;
    // Attribute layout: [0] z, [1] rhw (q), then diffuse (4), specular (4), then uv of the used sets.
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

void ShadeSpan(const SPipeline& p, const STriangle& t, int y, int xs, int xe, SSpanBuffers& buf) {
    CPixelBuffer& rt = *p.target->color;
    uint8_t* row = rt.Row(static_cast<UINT>(y));
    uint16_t* zrow = p.zTest ? reinterpret_cast<uint16_t*>(p.target->depth->Row(static_cast<UINT>(y))) : nullptr;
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
                    in.diffuse = static_cast<uint32_t>(Clamp8(v[d] * w)) | (static_cast<uint32_t>(Clamp8(v[d + 1] * w)) << 8) |
                                 (static_cast<uint32_t>(Clamp8(v[d + 2] * w)) << 16) | (static_cast<uint32_t>(Clamp8(v[d + 3] * w)) << 24);
                }
                if (t.specularAt >= 0) {
                    const int d = t.specularAt;
                    in.specular = static_cast<uint32_t>(Clamp8(v[d] * w)) | (static_cast<uint32_t>(Clamp8(v[d + 1] * w)) << 8) |
                                  (static_cast<uint32_t>(Clamp8(v[d + 2] * w)) << 16) | (static_cast<uint32_t>(Clamp8(v[d + 3] * w)) << 24);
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

void SetupAttributes(const SPipeline& p, STriangle& t, const SScreenVertex* v[3], const SScreenVertex* first) {
    const double x[3] = {t.fx[0] / double(kSub), t.fx[1] / double(kSub), t.fx[2] / double(kSub)};
    const double y[3] = {t.fy[0] / double(kSub), t.fy[1] / double(kSub), t.fy[2] / double(kSub)};
    t.x0 = x[0];
    t.y0 = y[0];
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
    const bool gouraudDiffuse = !p.flat && !(v[0]->diffuse == v[1]->diffuse && v[1]->diffuse == v[2]->diffuse);
    if (gouraudDiffuse) {
        t.diffuseAt = n;
        for (int sh = 0; sh < 32; sh += 8) {
            add(((v[0]->diffuse >> sh) & 0xFF) * q[0], ((v[1]->diffuse >> sh) & 0xFF) * q[1],
                ((v[2]->diffuse >> sh) & 0xFF) * q[2]);
        }
    } else {
        t.flatDiffuse = p.flat ? first->diffuse : v[0]->diffuse;
    }
    const bool needSpec = p.specular || p.fog;
    if (needSpec && !p.flat && !(v[0]->specular == v[1]->specular && v[1]->specular == v[2]->specular)) {
        t.specularAt = n;
        for (int sh = 0; sh < 32; sh += 8) {
            add(((v[0]->specular >> sh) & 0xFF) * q[0], ((v[1]->specular >> sh) & 0xFF) * q[1],
                ((v[2]->specular >> sh) & 0xFF) * q[2]);
        }
    } else if (!p.flat) {
        t.flatSpecular = v[0]->specular;
    }
    for (DWORD s = 0; s < kMaxTexCoordSets; ++s) {
        t.uvAt[s] = 0;
        if (p.coordMask & (1u << s)) {
            t.uvAt[s] = n;
            add(v[0]->uv[s][0] * q[0], v[1]->uv[s][0] * q[1], v[2]->uv[s][0] * q[2]);
            add(v[0]->uv[s][1] * q[0], v[1]->uv[s][1] * q[1], v[2]->uv[s][1] * q[2]);
        }
    }
    t.attrCount = n;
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
        const double W = st.sampler.levels[0]->Width(), H = st.sampler.levels[0]->Height();
        double dudx = t.dx[a], dvdx = t.dx[a + 1], dudy = t.dy[a], dvdy = t.dy[a + 1];
        if (t.perspective) {
            const double qq = t.a0[1], u = t.a0[a] / qq, vv = t.a0[a + 1] / qq;
            dudx = (t.dx[a] - u * t.dx[1]) / qq;
            dvdx = (t.dx[a + 1] - vv * t.dx[1]) / qq;
            dudy = (t.dy[a] - u * t.dy[1]) / qq;
            dvdy = (t.dy[a + 1] - vv * t.dy[1]) / qq;
        }
        const double rx = std::hypot(dudx * W, dvdx * H), ry = std::hypot(dudy * W, dvdy * H);
        const double rho = std::max(rx, ry);
        t.lod[s] = static_cast<float>(rho > 0 ? std::log2(rho) : -100.0) + st.sampler.lodBias;
    }
}

void DrawTriangle(const SPipeline& p, const SScreenVertex* a, const SScreenVertex* b, const SScreenVertex* c) {
    STriangle t;
    const SScreenVertex* v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        t.fx[i] = ToFixed(v[i]->x);
        t.fy[i] = ToFixed(v[i]->y);
    }
    int64_t area = (t.fx[1] - t.fx[0]) * (t.fy[2] - t.fy[0]) - (t.fx[2] - t.fx[0]) * (t.fy[1] - t.fy[0]);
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
    const int64_t minY = std::max<int64_t>(clip.top, CeilDiv(std::min({t.fy[0], t.fy[1], t.fy[2]}), kSub));
    const int64_t maxY = std::min<int64_t>(clip.bottom - 1, FloorDiv(std::max({t.fy[0], t.fy[1], t.fy[2]}), kSub));
    const int64_t minX = std::max<int64_t>(clip.left, CeilDiv(std::min({t.fx[0], t.fx[1], t.fx[2]}), kSub));
    const int64_t maxX = std::min<int64_t>(clip.right - 1, FloorDiv(std::max({t.fx[0], t.fx[1], t.fx[2]}), kSub));
    if (minY > maxY || minX > maxX) {
        return;
    }
    SetupAttributes(p, t, v, a);
    struct SEdge {
        int64_t ax, ay, dx, dy, bias;
    } e[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        e[i].ax = t.fx[i];
        e[i].ay = t.fy[i];
        e[i].dx = t.fx[j] - t.fx[i];
        e[i].dy = t.fy[j] - t.fy[i];
        const bool topLeft = e[i].dy < 0 || (e[i].dy == 0 && e[i].dx > 0);
        e[i].bias = topLeft ? 0 : 1;
    }
    SSpanBuffers buf;
    for (int64_t y = minY; y <= maxY; ++y) {
        int64_t xs = minX, xe = maxX; // inclusive
        const int64_t py = y * kSub;
        for (const SEdge& ed : e) {
            // Inside when dx*(py-ay) - dy*(px-ax) >= bias, px = X * kSub.
            const int64_t C = ed.dx * (py - ed.ay) + ed.dy * ed.ax - ed.bias;
            const int64_t K = ed.dy * kSub;
            if (K > 0) {
                xe = std::min(xe, FloorDiv(C, K));
            } else if (K < 0) {
                xs = std::max(xs, CeilDiv(C, K));
            } else if (C < 0) {
                xs = 1;
                xe = 0;
            }
        }
        if (xs <= xe) {
            ShadeSpan(p, t, static_cast<int>(y), static_cast<int>(xs), static_cast<int>(xe) + 1, buf);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Fast path: two triangles that make an axis-aligned rectangle with constant colour and texels
// mapped 1:1 onto pixels.
struct SRectQuad {
    int64_t fx0, fy0, fx1, fy1; // fixed-point edges, fx0 < fx1, fy0 < fy1
    const SScreenVertex* tl;    // a vertex at (x0, y0)
    const SScreenVertex* br;    // a vertex at (x1, y1)
};

bool MatchRect(const SScreenVertex* t[6], SRectQuad* q) {
    int64_t xs[2], ys[2];
    int nx = 0, ny = 0;
    int64_t fx[6], fy[6];
    for (int i = 0; i < 6; ++i) {
        fx[i] = ToFixed(t[i]->x);
        fy[i] = ToFixed(t[i]->y);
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
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2] || c[3] == c[4] || c[4] == c[5] || c[3] == c[5]) {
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
        } else if (std::memcmp(o, t[i], sizeof(SScreenVertex)) != 0) {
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
        if (o->diffuse != q->tl->diffuse || o->specular != q->tl->specular || o->z != q->tl->z || o->rhw != q->tl->rhw) {
            return false;
        }
    }
    for (DWORD s = 0; s < kMaxTexCoordSets; ++s) {
        if (bl->uv[s][0] != q->tl->uv[s][0] || tr->uv[s][0] != q->br->uv[s][0] ||
            tr->uv[s][1] != q->tl->uv[s][1] || bl->uv[s][1] != q->br->uv[s][1]) {
            return false;
        }
    }
    return true;
}

// Channel rule of the fast path: out = constant, or texel * k (k = 255 passes the texel).
struct SFastColor {
    bool textured = false;
    uint32_t mulK = 0xFFFFFFFF;  // per channel multiplier for texel channels
    uint32_t constMask = 0;      // channels taken from constVal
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

bool DrawRectFast(const SPipeline& p, const SRectQuad& q) {
    if (p.zTest || p.flat) {
        return false;
    }
    SFastColor fc;
    if (!FastColorRule(p, q.tl->diffuse, &fc)) {
        return false;
    }
    const RECT& clip = p.target->clip;
    const int64_t x0 = std::max<int64_t>(clip.left, CeilDiv(q.fx0, kSub));
    const int64_t x1 = std::min<int64_t>(clip.right, CeilDiv(q.fx1, kSub));
    const int64_t y0 = std::max<int64_t>(clip.top, CeilDiv(q.fy0, kSub));
    const int64_t y1 = std::min<int64_t>(clip.bottom, CeilDiv(q.fy1, kSub));
    if (x0 >= x1 || y0 >= y1) {
        return true;
    }
    const int width = static_cast<int>(x1 - x0);
    CPixelBuffer& rt = *p.target->color;
    const bool testNoOp = AlphaTestIsNoOp(p);
    if (!fc.textured) {
        const uint32_t color = fc.constVal;
        if (!testNoOp && !Compare(p.alphaFunc, static_cast<int>(color >> 24), p.alphaRef)) {
            return true;
        }
        for (int64_t y = y0; y < y1; ++y) {
            BlendSolidSpan(p.blend, rt.Format(), rt.Row(static_cast<UINT>(y)) + x0 * rt.Bpp(), color, width);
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
    if (IsLinear(sm.mag) ? !centred : (fxFrac < 1.0 / 64 || fxFrac > 63.0 / 64 || fyFrac < 1.0 / 64 || fyFrac > 63.0 / 64)) {
        return false;
    }
    if (sm.mip != D3DTEXF_NONE && sm.count > 1 && sm.maxMip != 0) {
        return false;
    }
    const int64_t ox = static_cast<int64_t>(std::floor(dxTex)), oy = static_cast<int64_t>(std::floor(dyTex));
    if (x0 + ox < 0 || x1 + ox > static_cast<int64_t>(W) || y0 + oy < 0 || y1 + oy > static_cast<int64_t>(H)) {
        return false;
    }
    const bool identity = fc.constMask == 0 && fc.mulK == 0xFFFFFFFFu;
    const bool direct = identity && tex.Format() == D3DFMT_A8R8G8B8;
    uint32_t buf[1024];
    SSpanBuffers masks;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* trow = tex.Row(static_cast<UINT>(y + oy)) + (x0 + ox) * tex.Bpp();
        uint8_t* drow = rt.Row(static_cast<UINT>(y)) + x0 * rt.Bpp();
        for (int x = 0; x < width;) {
            const int n = std::min(width - x, testNoOp ? 1024 : 256);
            const uint32_t* src;
            if (direct) {
                src = reinterpret_cast<const uint32_t*>(trow) + x;
            } else {
                UnpackRow(tex.Format(), trow + static_cast<size_t>(x) * tex.Bpp(), buf, n);
                if (!identity) {
                    for (int i = 0; i < n; ++i) {
                        uint32_t v = 0;
                        for (int sh = 0; sh < 32; sh += 8) {
                            v |= Mul255((buf[i] >> sh) & 0xFF, (fc.mulK >> sh) & 0xFF) << sh;
                        }
                        buf[i] = (v & ~fc.constMask) | fc.constVal;
                    }
                }
                src = buf;
            }
            const uint8_t* mask = nullptr;
            if (!testNoOp) {
                bool any = false;
                for (int i = 0; i < n; ++i) {
                    masks.mask[i] = Compare(p.alphaFunc, static_cast<int>(src[i] >> 24), p.alphaRef) ? 1 : 0;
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

} // namespace

void RasterTriangles(const SDeviceState& state, const STextureLevels (&textures)[kStages],
                     const SRasterTarget& target, const SScreenVertex* vertices,
                     const uint32_t* tri, size_t count) {
    if (target.color == nullptr || target.clip.left >= target.clip.right || target.clip.top >= target.clip.bottom) {
        return;
    }
    SPipeline p;
    Decode(p, state, textures, target);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* t = tri + i * 3;
        if (i + 1 < count && g_fastPaths.load(std::memory_order_relaxed)) {
            const SScreenVertex* six[6];
            for (int k = 0; k < 6; ++k) {
                six[k] = &vertices[t[k]];
            }
            SRectQuad q;
            if (MatchRect(six, &q)) {
                // Culling of the pair: both halves face the same way in a rectangle.
                const int64_t ax = ToFixed(six[0]->x), ay = ToFixed(six[0]->y);
                const int64_t area = (ToFixed(six[1]->x) - ax) * (ToFixed(six[2]->y) - ay) -
                                     (ToFixed(six[2]->x) - ax) * (ToFixed(six[1]->y) - ay);
                const int64_t ax2 = ToFixed(six[3]->x), ay2 = ToFixed(six[3]->y);
                const int64_t area2 = (ToFixed(six[4]->x) - ax2) * (ToFixed(six[5]->y) - ay2) -
                                      (ToFixed(six[5]->x) - ax2) * (ToFixed(six[4]->y) - ay2);
                const bool culledA = (p.cull == D3DCULL_CCW && area < 0) || (p.cull == D3DCULL_CW && area > 0);
                const bool culledB = (p.cull == D3DCULL_CCW && area2 < 0) || (p.cull == D3DCULL_CW && area2 > 0);
                if (!culledA && !culledB && DrawRectFast(p, q)) {
                    ++i;
                    continue;
                }
            }
        }
        DrawTriangle(p, &vertices[t[0]], &vertices[t[1]], &vertices[t[2]]);
    }
}

} // namespace mirabu::d3d

void mirabu::SetRasterFastPaths(bool enabled) { mirabu::d3d::g_fastPaths = enabled; }
