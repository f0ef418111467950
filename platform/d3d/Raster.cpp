// Triangle setup, span walking, the texture stages and the fast path of 1:1 quads.
#include "platform/d3d/Raster.h"

#include "platform/d3d/SoftD3D.h"

#include <algorithm>
#include <immintrin.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace mirabu::d3d {

namespace {

std::atomic<bool> g_fastPaths{true};
std::atomic<uint64_t> g_drawCount{0};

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

inline bool IsLinear(DWORD f) {
    return f == D3DTEXF_LINEAR || f == D3DTEXF_ANISOTROPIC || f > D3DTEXF_ANISOTROPIC;
}

// lod: level-of-detail of the triangle for this texture (log2 of texels per pixel).
uint32_t Sample(const SSampler& s, double u, double v, float lod) {
    if (s.count == 0) {
        return 0xFFFFFFFFu;
    }
    const bool minify = lod > 0.0f;
    const bool linear = IsLinear(minify ? s.min : s.mag);
    if (s.mip == D3DTEXF_NONE || s.count == 1 || !minify) {
        return SampleLevel(s,
                           std::min(s.maxMip, s.count - 1) * (s.mip != D3DTEXF_NONE && s.count > 1),
                           u, v, linear);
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
    bool testNoOp = true; // the alpha test never changes the result
    bool simple = false;  // triangles may take the simple span shader (ShadeSpanSimple)
    uint64_t draw = 0;    // the draw's number (texels may change between draws)
    SSimpleOperands simpleOps;
    SSimpleOperands secondOps; // stage 1 of two
};

inline bool ArgIsTexture(DWORD a) {
    return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
}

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
                      const SColor& current, const SColor& temp, const SColor& texel,
                      uint32_t tfactor) {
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
            const int a0 =
                ArgChannel(s.colorArg[0], ch, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a1 =
                ArgChannel(s.colorArg[1], ch, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a2 =
                ArgChannel(s.colorArg[2], ch, s, diffuse, spec, current, temp, texel, p.tfactor);
            const int a1a = ArgChannel(s.colorArg[1] | D3DTA_ALPHAREPLICATE, ch, s, diffuse, spec,
                                       current, temp, texel, p.tfactor);
            out.c[ch] = ApplyOp(s.colorOp, a0, a1, a2, ch, diffuse, current, texel, p.tfactor, a1a);
        }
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
    return p.blend.kind == SBlendState::kNormal || p.blend.kind == SBlendState::kAdd ||
           p.blend.kind == SBlendState::kRevSub;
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

// Level of detail of a sampler from the texture coordinates' derivatives along x and y.
float LevelOfDetail(const SSampler& sm, double dudx, double dvdx, double dudy, double dvdy) {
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
    const bool gouraudDiffuse =
        !p.flat && !(v[0]->diffuse == v[1]->diffuse && v[1]->diffuse == v[2]->diffuse);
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
        double dudx = t.dx[a], dvdx = t.dx[a + 1], dudy = t.dy[a], dvdy = t.dy[a + 1];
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
    if (s.result == D3DTA_TEMP) {
        return false;
    }
    const bool hasTex = s.sampler.count > 0;
    // Where each operand's channels come from: texel, diffuse, current, constant.
    struct SOperand {
        uint32_t *tex, *dif, *cur, *k;
    };
    const SOperand a = {&o->texA, &o->difA, stage == 0 ? &o->difA : &o->curA, &o->constA};
    const SOperand b = {&o->texB, &o->difB, stage == 0 ? &o->difB : &o->curB, &o->constB};
    auto source = [&](DWORD arg, uint32_t m, const SOperand& to) {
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
    if (s.alphaOp == D3DTOP_DISABLE || s.alphaOp > D3DTOP_LERP) {
        *a.cur |= 0xFF000000u;
        *b.k |= 0xFF000000u;
        return true;
    }
    return group(s.alphaOp, s.alphaArg, 0xFF000000u);
}

bool DecodeSimple(const SPipeline& p, SSimpleOperands* o, SSimpleOperands* second) {
    *o = SSimpleOperands{};
    *second = SSimpleOperands{};
    if (p.specular || p.stageCount > 2) {
        return false;
    }
    if (p.stageCount == 0) {
        o->difA = 0xFFFFFFFFu;
        o->constB = 0xFFFFFFFFu;
        return true;
    }
    return DecodeSimpleStage(p, 0, o) && (p.stageCount == 1 || DecodeSimpleStage(p, 1, second));
}

// The single level Sample reads at this level of detail and whether it filters it, or -1 when
// it blends two levels.
int SingleLevel(const SSampler& s, float lod, bool* linear) {
    const bool minify = lod > 0.0f;
    *linear = IsLinear(minify ? s.min : s.mag);
    if (s.mip == D3DTEXF_NONE || s.count == 1 || !minify) {
        return std::min(s.maxMip, s.count - 1) * (s.mip != D3DTEXF_NONE && s.count > 1);
    }
    const float l = std::clamp(lod, 0.0f, static_cast<float>(s.count - 1));
    const int base = std::min(s.maxMip, s.count - 1);
    if (s.mip == D3DTEXF_POINT) {
        return std::clamp(static_cast<int>(std::floor(l + 0.5f)), base, s.count - 1);
    }
    const int l0 = std::clamp(static_cast<int>(std::floor(l)), base, s.count - 1);
    const int l1 = std::min(l0 + 1, s.count - 1);
    return l1 == l0 ? l0 : -1;
}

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

// Per-triangle state of the simple shader.
struct SSimpleTriangle {
    int tex = 0; // 0: no texel read; 1: 32-bit texels of one level, point sampled and wrapped by
                 // masks (power-of-two sizes); 2: through Sample(); 3: as 1, bilinear
    const SSampler* sampler = nullptr;
    float lod = 0;
    const CPixelBuffer* level = nullptr; // the level of tex 1 and 3
    uint32_t texelOr = 0;                // X8R8G8B8 texels read as opaque
    SSimpleOperands ops;                 // with a constant diffuse folded into the constants
    bool identity = false;               // the colour is the texel unchanged
    bool diffuseOnly = false;            // the colour is the diffuse colour unchanged
    bool constantAlpha = false;          // the colour is the texel's with alpha `alpha`
    uint32_t alpha = 0;
    uint64_t draw = 0;      // SPipeline::draw
    bool rowsRepeat = true; // most texel rows serve several pixel rows
};

// How the simple shader reads the texture of a stage (tex 1, 2 or 3).
void SetupTextureRead(const SPipeline& p, const STriangle& t, int stage, SSimpleTriangle* st) {
    const SSampler& sm = p.stages[stage].sampler;
    st->sampler = &sm;
    st->lod = t.lod[stage];
    st->tex = 2;
    bool linear = false;
    const int level = SingleLevel(sm, t.lod[stage], &linear);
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
            const double rowStep = std::fabs(t.dy[t.uvAt[p.stages[stage].coordSet] + 1] * h);
            st->rowsRepeat = rowStep < 0.75;
            st->texelOr = f == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        }
    }
}

// stage: 0, or 1 for the second of two stages.
void SetupSimple(const SPipeline& p, const STriangle& t, int stage, SSimpleTriangle* st) {
    st->ops = stage == 0 ? p.simpleOps : p.secondOps;
    st->draw = p.draw;
    SSimpleOperands& o = st->ops;
    if (t.diffuseAt < 0) {
        o.constA |= t.flatDiffuse & o.difA;
        o.constB |= t.flatDiffuse & o.difB;
        o.difA = o.difB = 0;
    }
    st->tex = 0;
    if ((o.texA | o.texB) != 0) {
        SetupTextureRead(p, t, stage, st);
    }
    st->identity = stage == 0 ? o.texA == 0xFFFFFFFFu && o.constB == 0xFFFFFFFFu
                              : o.curA == 0xFFFFFFFFu && o.constB == 0xFFFFFFFFu;
    // Opaque texels modulated by white of a constant alpha: Mul255(c, 255) == c and
    // Mul255(255, a) == a.
    st->constantAlpha = stage == 0 && (st->tex == 1 || st->tex == 3) &&
                        (st->texelOr & 0xFF000000u) != 0 && o.texA == 0xFFFFFFFFu &&
                        (o.difA | o.constA | o.curA) == 0 && (o.texB | o.difB | o.curB) == 0 &&
                        (o.constB | 0xFF000000u) == 0xFFFFFFFFu;
    st->alpha = o.constB & 0xFF000000u;
    // Mul255(d, 255) == d: the diffuse colour paired with white, either way round.
    st->diffuseOnly =
        (o.texA | o.texB) == 0 &&
        ((o.difA == 0xFFFFFFFFu && o.constB == 0xFFFFFFFFu && (o.difB | o.constA) == 0) ||
         (o.difB == 0xFFFFFFFFu && o.constA == 0xFFFFFFFFu && (o.difA | o.constB) == 0));
}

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
    auto load = [&](const uint32_t* p, int i) {
        return p != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)) : zero;
    };
    auto one = [&](const uint32_t* p, int i) {
        return _mm_cvtsi32_si128(p != nullptr ? static_cast<int>(p[i]) : 0);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         four(load(texel, i), load(diffuse, i), load(current, i)));
    }
    for (; i < n; ++i) {
        out[i] = static_cast<uint32_t>(
            _mm_cvtsi128_si32(four(one(texel, i), one(diffuse, i), one(current, i))));
    }
}

// A serial walk s = fl(s + d) is a chain of dependent additions. Inside one binade of s every
// rounded step adds the same multiple of the binade's unit and the sums are exact, so a stretch
// of the walk is s + k * step, bit for bit, computed per pixel without the chain. FindRun finds
// such a stretch: its values are (S + k * q) units of 2^(e - 53), negated when `negative`.
struct SStepRun {
    int count = 1; // 1: take the step serially (binade change, tie, unusual values)
    int e = 0;
    int64_t S = 0, q = 0;
    bool negative = false;
    double step = 0;
};

inline double PowerOfTwo(int k) { // 2^k for k in the normal range
    return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

SStepRun FindRun(double s, double d, int n) {
    SStepRun run;
    const auto bits = std::bit_cast<uint64_t>(s);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased < 64 || biased > 1984) {
        return run; // zero, tiny, huge, infinite or not a number
    }
    // |s| = S * 2^(e - 53) with S in [2^52, 2^53).
    const int e = biased - 1022;
    const auto S = static_cast<int64_t>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52));
    const double r = (s < 0 ? -d : d) * PowerOfTwo(53 - e); // the step in units, exactly
    if (!(std::fabs(r) < 0x1p51)) {
        return run;
    }
    auto q = static_cast<int64_t>(r);
    const double frac = r - static_cast<double>(q); // exact
    if (frac == 0.5 || frac == -0.5) {
        return run; // a tie rounds to even, which depends on s
    }
    const int64_t margin = (q < 0 ? -q : q) + 2; // more than |r| + 1
    q += frac > 0.5 ? 1 : (frac < -0.5 ? -1 : 0);
    // Every exact sum p + d must stay within the binade (its ends included).
    const int64_t lo = (int64_t{1} << 52) + margin, hi = (int64_t{1} << 53) - margin;
    if (S < lo || S > hi) {
        return run;
    }
    int64_t count = n;
    if (q > 0) {
        count = (hi - S) / q + 1;
    } else if (q < 0) {
        count = (S - lo) / -q + 1;
    }
    run.count = static_cast<int>(std::min<int64_t>(count, n));
    run.e = e;
    run.S = S;
    run.q = q;
    run.negative = s < 0;
    run.step = static_cast<double>(s < 0 ? -q : q) * PowerOfTwo(e - 53);
    return run;
}

// out[k] = s after k steps of the walk; returns s after n steps.
double StepRun(double s, double d, double* out, int n) {
    for (int k = 0; k < n;) {
        const SStepRun run = FindRun(s, d, n - k);
        if (run.count <= 1) {
            out[k++] = s;
            s = s + d;
            continue;
        }
        const __m128d base = _mm_set1_pd(s), st = _mm_set1_pd(run.step);
        const __m128d two = _mm_set1_pd(2.0), four = _mm_set1_pd(4.0);
        __m128d j = _mm_setr_pd(0.0, 1.0);
        double* o = out + k;
        int i = 0;
        for (; i + 4 <= run.count; i += 4) {
            _mm_storeu_pd(o + i, _mm_add_pd(base, _mm_mul_pd(j, st)));
            _mm_storeu_pd(o + i + 2, _mm_add_pd(base, _mm_mul_pd(_mm_add_pd(j, two), st)));
            j = _mm_add_pd(j, four);
        }
        for (; i < run.count; ++i) {
            o[i] = s + static_cast<double>(i) * run.step;
        }
        k += run.count;
        s = s + static_cast<double>(run.count) * run.step;
    }
    return s;
}

// o[i] = row[((base + i) >> 1) & wMask] | texelOr: each texel fills two pixels, four texels
// at a time where the row does not wrap.
void EnlargeTwice(const uint32_t* row, int wMask, int64_t base, uint32_t texelOr, uint32_t* o,
                  int count) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(texelOr));
    int i = 0;
    if ((base & 1) != 0 && count > 0) {
        o[i++] = row[static_cast<int>((base >> 1) & wMask)] | texelOr;
    }
    while (i + 8 <= count) {
        const int c = static_cast<int>(((base + i) >> 1) & wMask);
        if (c + 4 > wMask + 1) {
            o[i] = o[i + 1] = row[c] | texelOr;
            i += 2;
            continue;
        }
        const __m128i t =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c)), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi32(t, t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 4), _mm_unpackhi_epi32(t, t));
        i += 8;
    }
    for (; i < count; ++i) {
        o[i] = row[static_cast<int>(((base + i) >> 1) & wMask)] | texelOr;
    }
}

// o[i] = row[(base + i) & wMask] | texelOr: consecutive texels, wrapping at the row's end.
void CopyTexels(const uint32_t* row, int wMask, int64_t base, uint32_t texelOr, uint32_t* o,
                int count) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(texelOr));
    int i = 0;
    while (i < count) {
        const int c = static_cast<int>((base + i) & wMask);
        const int chunk = std::min(count - i, wMask + 1 - c);
        int j = 0;
        for (; j + 4 <= chunk; j += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c + j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + j), _mm_or_si128(t, opaque));
        }
        for (; j < chunk; ++j) {
            o[i + j] = row[c + j] | texelOr;
        }
        i += chunk;
    }
}

// Point sampling scaled by nearly 1 (a column step q of 2^sh + r, |r| small, units of 2^-sh
// texels): pixel i reads column (P + i q) >> sh, so from a pixel at column c with remainder f
// the following pixels read c + 1, c + 2, ... while f + t r stays in [0, 2^sh). Such runs are
// copied four texels at a time; the run after one of m pixels starts at column c + m + 1 (r > 0)
// or c + m - 1 (r < 0), and its length follows from the new remainder without a division.
void SampleNearUnitRow(const uint32_t* row, int wMask, int sh, int64_t P, int64_t q,
                       uint32_t texelOr, uint32_t* o, int count) {
    const int64_t unit = int64_t{1} << sh;
    const int64_t r = q - unit;
    // The longest run (from a remainder of 0, or 2^sh - 1 when r < 0).
    const int64_t longest = (unit - 1) / (r > 0 ? r : -r) + 1;
    int64_t c = P >> sh, f = P & (unit - 1);
    int64_t m = r > 0 ? (unit - 1 - f) / r + 1 : f / -r + 1;
    for (int i = 0; i < count;) {
        const int end = static_cast<int>(std::min<int64_t>(count, i + m));
        CopyTexels(row, wMask, c, texelOr, o + i, end - i);
        i = end;
        f += m * r;
        if (r > 0) {
            c += m + 1;
            f -= unit;
            for (m = longest; f + (m - 1) * r >= unit; --m) {
            }
        } else {
            c += m - 1;
            f += unit;
            for (m = longest; f + (m - 1) * r < 0; --m) {
            }
        }
    }
}

// Point sampling along one texel row while u walks: texel[k] = row[floor(u * W) & wMask], W =
// 2^log2W, u after k steps of u = fl(u + du); returns u after n steps. Inside a run the texel
// column is an integer shift of the run's units.
double PointSampleRow(double u, double du, const uint32_t* row, int log2W, int wMask,
                      uint32_t texelOr, uint32_t* texel, int n) {
    const double W = PowerOfTwo(log2W);
    for (int k = 0; k < n;) {
        const SStepRun run = FindRun(u, du, n - k);
        const int sh = 53 - run.e - log2W;
        if (run.count <= 1 || run.e + log2W > 30 || sh < 0 || sh > 62) {
            texel[k++] = row[FloorToInt(u * W) & wMask] | texelOr;
            u = u + du;
            continue;
        }
        uint32_t* o = texel + k;
        if (!run.negative && run.q > 0 && (run.q & (run.q - 1)) == 0 &&
            run.q <= (int64_t{1} << sh)) {
            // 1:1 or enlarged by 2^m: with q = 2^(sh - m) the column is
            // (P + i q) >> sh == ((P >> (sh - m)) + i) >> m.
            const int m = sh - std::countr_zero(static_cast<uint64_t>(run.q));
            const int64_t base = run.S >> (sh - m);
            if (m == 0) {
                CopyTexels(row, wMask, base, texelOr, o, run.count);
            } else if (m == 1) {
                EnlargeTwice(row, wMask, base, texelOr, o, run.count);
            } else {
                for (int i = 0; i < run.count; ++i) {
                    o[i] = row[static_cast<int>(((base + i) >> m) & wMask)] | texelOr;
                }
            }
        } else if (!run.negative && run.q > 0 && run.q <= (int64_t{1} << (sh - 1))) {
            // Enlarged: column c covers the pixels i with P + i q in [c << sh, (c + 1) << sh).
            // A column is k or k + 1 pixels wide (k = 2^sh / q rounded down), so each column's
            // end follows from the one before with one comparison; its pixels are filled by a
            // fixed number of stores of four (the next column overwrites the excess).
            const int64_t P = run.S, q = run.q;
            const int64_t unit = int64_t{1} << sh;
            const int64_t k = unit / q;
            const int stores = static_cast<int>((k + 4) / 4); // four at a time, k + 1 pixels
            const int64_t last = (P + (run.count - 1) * q) >> sh;
            int64_t c = P >> sh;
            int64_t gap = ((c + 1) << sh) - P; // > 0
            int64_t i1 = (gap + q - 1) / q;    // the least i with i q >= gap
            int64_t i0 = 0;
            for (; c < last; ++c) {
                const uint32_t t = row[static_cast<int>(c) & wMask] | texelOr;
                if (i0 + 4 * stores <= run.count) {
                    const __m128i tv = _mm_set1_epi32(static_cast<int>(t));
                    for (int j = 0; j < stores; ++j) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i0 + 4 * j), tv);
                    }
                } else {
                    for (int64_t j = i0; j < i1; ++j) {
                        o[j] = t;
                    }
                }
                i0 = i1;
                gap += unit;
                i1 = i0 + k;
                i1 += i1 * q < gap ? 1 : 0;
            }
            const uint32_t t = row[static_cast<int>(last) & wMask] | texelOr;
            for (int64_t j = i0; j < run.count; ++j) {
                o[j] = t;
            }
        } else if (!run.negative && run.q != (int64_t{1} << sh) &&
                   std::abs(run.q - (int64_t{1} << sh)) <= (int64_t{1} << sh) / 8) {
            SampleNearUnitRow(row, wMask, sh, run.S, run.q, texelOr, o, run.count);
        } else if (!run.negative) {
            int64_t P = run.S;
            for (int i = 0; i < run.count; ++i, P += run.q) {
                o[i] = row[static_cast<int>(P >> sh) & wMask] | texelOr;
            }
        } else {
            // floor(-P / 2^sh) == ~((P - 1) >> sh) for P > 0.
            int64_t P = run.S - 1;
            for (int i = 0; i < run.count; ++i, P += run.q) {
                o[i] = row[static_cast<int>(~(P >> sh)) & wMask] | texelOr;
            }
        }
        k += run.count;
        u = u + static_cast<double>(run.count) * run.step;
    }
    return u;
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
    if (wx >= 256) {
        ++x0;
        wx = 0;
    }
    if (wy >= 256) {
        ++y0;
        wy = 0;
    }
    auto texel = [&](int x, int y) {
        uint32_t raw;
        std::memcpy(
            &raw,
            bits + static_cast<size_t>(y & hMask) * pitch + static_cast<size_t>(x & wMask) * 4, 4);
        return raw | texelOr;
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

// kTex as SSimpleTriangle::tex; each interpolant steps serially.
template <bool kPersp, bool kGouraud, int kTex>
void WalkSerial(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t* texel, uint32_t* diffuse,
                int n) {
    constexpr bool kDirect = kTex == 1 || kTex == 3;
    const uint8_t* bits = kDirect ? st.level->Bits() : nullptr;
    const size_t pitch = kDirect ? st.level->Pitch() : 0;
    const int wMask = kDirect ? static_cast<int>(st.level->Width()) - 1 : 0;
    const int hMask = kDirect ? static_cast<int>(st.level->Height()) - 1 : 0;
    const uint32_t texelOr = st.texelOr;
    double q = wk.q;
    __m128d uv = wk.uv;
    double c[4] = {wk.c[0], wk.c[1], wk.c[2], wk.c[3]};
    for (int k = 0; k < n; ++k) {
        // Without the perspective divide w is 1 and u * w == u.
        const double w = kPersp ? 1.0 / q : 1.0;
        const __m128d uvw = kPersp ? _mm_mul_pd(uv, _mm_set1_pd(w)) : uv;
        if (kTex == 1) {
            const __m128d at = _mm_mul_pd(uvw, wk.wh);
            int tx, ty;
            if (!FloorPair(at, &tx, &ty)) {
                tx = FloorToInt(_mm_cvtsd_f64(at));
                ty = FloorToInt(_mm_cvtsd_f64(_mm_unpackhi_pd(at, at)));
            }
            uint32_t raw;
            std::memcpy(&raw,
                        bits + static_cast<size_t>(ty & hMask) * pitch +
                            static_cast<size_t>(tx & wMask) * 4,
                        4);
            texel[k] = raw | texelOr;
        } else if (kTex == 3) {
            if (!BilinearWrapped(bits, pitch, wMask, hMask, texelOr, _mm_mul_pd(uvw, wk.wh),
                                 &texel[k])) {
                texel[k] = Sample(*st.sampler, _mm_cvtsd_f64(uvw),
                                  _mm_cvtsd_f64(_mm_unpackhi_pd(uvw, uvw)), st.lod);
            }
        } else if (kTex == 2) {
            texel[k] = Sample(*st.sampler, _mm_cvtsd_f64(uvw),
                              _mm_cvtsd_f64(_mm_unpackhi_pd(uvw, uvw)), st.lod);
        } else {
            texel[k] = 0xFFFFFFFFu;
        }
        if (kTex != 0) {
            uv = _mm_add_pd(uv, wk.duv);
        }
        if (kGouraud) {
            diffuse[k] = Clamp8Fast(c[0] * w) | (Clamp8Fast(c[1] * w) << 8) |
                         (Clamp8Fast(c[2] * w) << 16) | (Clamp8Fast(c[3] * w) << 24);
            for (int i = 0; i < 4; ++i) {
                c[i] += wk.dc[i];
            }
        }
        if (kPersp) {
            q += wk.dq;
        }
    }
    wk.q = q;
    wk.uv = uv;
    for (int i = 0; i < 4; ++i) {
        wk.c[i] = c[i];
    }
}

// s after n steps of the serial walk s = fl(s + d), taken a run at a time (see FindRun).
double SkipSteps(double s, double d, int n) {
    while (n > 0) {
        if (std::fabs(s) < 8.0 * std::fabs(d)) {
            // Near zero the binades are shorter than finding a run costs.
            s = s + d;
            --n;
            continue;
        }
        const SStepRun run = FindRun(s, d, n);
        if (run.count <= 1) {
            s = s + d;
            --n;
        } else {
            s = s + static_cast<double>(run.count) * run.step;
            n -= run.count;
        }
    }
    return s;
}

// The single-precision estimate of a span's texel coordinates: u, v and q start and step, the
// texture's size, and the fractions within which a coordinate's floor is in doubt.
struct SPerspectiveEstimate {
    float u0, du, v0, dv, q0, dq, W, H;
    float loU, hiU, loV, hiV;
};

// cols and rows of pixels 0..n-1 (rounded up to four), bit i of doubtU (doubtV) set where pixel
// i's column (row) is in doubt (negative coordinates included: they truncate upward, to
// fractions below the margin).
void EstimateTexelCoords(const SPerspectiveEstimate& e, int n, int32_t* cols, int32_t* rows,
                         uint64_t* doubtU, uint64_t* doubtV) {
    const __m128 uS = _mm_set1_ps(e.u0), uD = _mm_set1_ps(e.du);
    const __m128 vS = _mm_set1_ps(e.v0), vD = _mm_set1_ps(e.dv);
    const __m128 qS = _mm_set1_ps(e.q0), qD = _mm_set1_ps(e.dq);
    const __m128 Wf = _mm_set1_ps(e.W), Hf = _mm_set1_ps(e.H);
    const __m128 loU = _mm_set1_ps(e.loU), hiU = _mm_set1_ps(e.hiU);
    const __m128 loV = _mm_set1_ps(e.loV), hiV = _mm_set1_ps(e.hiV);
    const __m128 one = _mm_set1_ps(1.0f), four = _mm_set1_ps(4.0f);
    __m128 k = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    for (int i = 0; i < n; i += 4, k = _mm_add_ps(k, four)) {
        const __m128 U = _mm_add_ps(uS, _mm_mul_ps(k, uD));
        const __m128 V = _mm_add_ps(vS, _mm_mul_ps(k, vD));
        const __m128 r = _mm_div_ps(one, _mm_add_ps(qS, _mm_mul_ps(k, qD)));
        const __m128 x = _mm_mul_ps(U, _mm_mul_ps(r, Wf)), y = _mm_mul_ps(V, _mm_mul_ps(r, Hf));
        const __m128i ix = _mm_cvttps_epi32(x), iy = _mm_cvttps_epi32(y);
        const __m128 fx = _mm_sub_ps(x, _mm_cvtepi32_ps(ix)),
                     fy = _mm_sub_ps(y, _mm_cvtepi32_ps(iy));
        const __m128 unsureU = _mm_or_ps(_mm_cmplt_ps(fx, loU), _mm_cmpgt_ps(fx, hiU));
        const __m128 unsureV = _mm_or_ps(_mm_cmplt_ps(fy, loV), _mm_cmpgt_ps(fy, hiV));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cols + i), ix);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + i), iy);
        doubtU[i >> 6] |= static_cast<uint64_t>(_mm_movemask_ps(unsureU)) << (i & 63);
        doubtV[i >> 6] |= static_cast<uint64_t>(_mm_movemask_ps(unsureV)) << (i & 63);
    }
}

// The same eight at a time, for processors with AVX2 (the same float operations lane by lane).
MIRABU_TARGET_AVX2 void EstimateTexelCoordsAvx2(const SPerspectiveEstimate& e, int n, int32_t* cols,
                                                int32_t* rows, uint64_t* doubtU,
                                                uint64_t* doubtV) {
    const __m256 uS = _mm256_set1_ps(e.u0), uD = _mm256_set1_ps(e.du);
    const __m256 vS = _mm256_set1_ps(e.v0), vD = _mm256_set1_ps(e.dv);
    const __m256 qS = _mm256_set1_ps(e.q0), qD = _mm256_set1_ps(e.dq);
    const __m256 Wf = _mm256_set1_ps(e.W), Hf = _mm256_set1_ps(e.H);
    const __m256 loU = _mm256_set1_ps(e.loU), hiU = _mm256_set1_ps(e.hiU);
    const __m256 loV = _mm256_set1_ps(e.loV), hiV = _mm256_set1_ps(e.hiV);
    const __m256 one = _mm256_set1_ps(1.0f), eight = _mm256_set1_ps(8.0f);
    __m256 k = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    for (int i = 0; i < n; i += 8, k = _mm256_add_ps(k, eight)) {
        const __m256 U = _mm256_add_ps(uS, _mm256_mul_ps(k, uD));
        const __m256 V = _mm256_add_ps(vS, _mm256_mul_ps(k, vD));
        const __m256 r = _mm256_div_ps(one, _mm256_add_ps(qS, _mm256_mul_ps(k, qD)));
        const __m256 x = _mm256_mul_ps(U, _mm256_mul_ps(r, Wf)),
                     y = _mm256_mul_ps(V, _mm256_mul_ps(r, Hf));
        const __m256i ix = _mm256_cvttps_epi32(x), iy = _mm256_cvttps_epi32(y);
        const __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(ix)),
                     fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(iy));
        const __m256 unsureU =
            _mm256_or_ps(_mm256_cmp_ps(fx, loU, _CMP_LT_OQ), _mm256_cmp_ps(fx, hiU, _CMP_GT_OQ));
        const __m256 unsureV =
            _mm256_or_ps(_mm256_cmp_ps(fy, loV, _CMP_LT_OQ), _mm256_cmp_ps(fy, hiV, _CMP_GT_OQ));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cols + i), ix);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + i), iy);
        doubtU[i >> 6] |= static_cast<uint64_t>(_mm256_movemask_ps(unsureU)) << (i & 63);
        doubtV[i >> 6] |= static_cast<uint64_t>(_mm256_movemask_ps(unsureV)) << (i & 63);
    }
    _mm256_zeroupper();
}

// texel[i] = the texel at (cols[i], rows[i]) wrapped by the masks, eight at a time by gathers.
MIRABU_TARGET_AVX2 void GatherTexelsAvx2(const uint8_t* bits, int pitchTexels, int wMask, int hMask,
                                         uint32_t texelOr, const int32_t* cols, const int32_t* rows,
                                         uint32_t* texel, int n) {
    const __m256i wm = _mm256_set1_epi32(wMask), hm = _mm256_set1_epi32(hMask);
    const __m256i pt = _mm256_set1_epi32(pitchTexels),
                  orv = _mm256_set1_epi32(static_cast<int>(texelOr));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i c =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + i)), wm);
        const __m256i r =
            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i)), hm);
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(r, pt), c);
        const __m256i t = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bits), at, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(texel + i), _mm256_or_si256(t, orv));
    }
    _mm256_zeroupper();
    for (; i < n; ++i) {
        uint32_t raw;
        std::memcpy(&raw,
                    bits + (static_cast<size_t>(rows[i] & hMask) * pitchTexels +
                            static_cast<size_t>(cols[i] & wMask)) *
                               4,
                    4);
        texel[i] = raw | texelOr;
    }
}

// The longest span WalkPerspectivePoint takes at once.
constexpr int kLongestPerspectiveSpan = 2048;

// A turned picture's next row of pixels reads about the texel rows below this row's: ask for
// their lines now, so that they arrive while this row is drawn (a texture's rows are often a
// page apart, which the processor does not fetch ahead by itself). Reads nothing.
void PrefetchNextTexelRows(const uint8_t* bits, size_t pitch, int wMask, int hMask,
                           const int32_t* cols, const int32_t* rows, int n) {
    for (int i = 0; i < n; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(
                         bits + static_cast<size_t>((rows[i] + 1) & hMask) * pitch +
                         static_cast<size_t>(cols[i] & wMask) * 4),
                     _MM_HINT_T0);
    }
}

// WalkSerial<true, false, 1> without a double divide a pixel: the texel coordinates of all the
// span's pixels are estimated in single precision, with a bound on how far an estimate can be
// from the serial walk's value (the float roundings, the walk's own roundings, the final double
// products). Where the bound leaves the floor in doubt, that pixel's serial interpolants are
// recomputed exactly (SkipSteps) and divided as WalkSerial does; the walk ends where WalkSerial's
// does (needEnd: else it is left where it was). false: the span does not suit (q not clearly
// positive, values outside the range where floats keep their relative precision, coordinates too
// large); nothing was written.
bool WalkPerspectivePoint(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t* texel, int n,
                          bool needEnd) {
    const double q0 = wk.q, dq = wk.dq;
    const double u0 = _mm_cvtsd_f64(wk.uv), v0 = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.uv, wk.uv));
    const double du = _mm_cvtsd_f64(wk.duv), dv = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.duv, wk.duv));
    const double W = _mm_cvtsd_f64(wk.wh), H = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.wh, wk.wh));
    auto normal = [](double v) {
        return v == 0.0 || (std::fabs(v) > 0x1p-100 && std::fabs(v) < 0x1p100);
    };
    if (!(normal(q0) && normal(dq) && normal(u0) && normal(du) && normal(v0) && normal(dv))) {
        return false;
    }
    const double last = static_cast<double>(n - 1);
    // Bounds of |x| over the span and of the estimate's error in x: the float start and step,
    // the float product and sum (together 3 * 2^-24 of the bound), the serial walk's n roundings
    // (2^-53 each), with some to spare.
    const double Su = std::fabs(u0) + last * std::fabs(du);
    const double Sv = std::fabs(v0) + last * std::fabs(dv);
    const double Sq = std::fabs(q0) + last * std::fabs(dq);
    const double rel = 0x1p-22 + static_cast<double>(n) * 0x1p-52;
    const double eu = Su * rel, ev = Sv * rel, eq = Sq * rel;
    const double qMin = std::min(q0, q0 + last * dq) - eq;
    if (!(qMin > 0 && eq < qMin * 0x1p-10)) {
        return false;
    }
    const double tu = W * (Su + eu) / qMin, tv = H * (Sv + ev) / qMin;
    if (!(tu < 0x1p22 && tv < 0x1p22)) {
        return false;
    }
    // The estimate's distance from the exact quotient, plus the two float roundings of the
    // quotient (2^-23) and the double program's own (2^-52).
    const double mu = 1.25 * (W * eu / qMin + tu * (eq / qMin + 0x1p-22)) + 0x1p-16;
    const double mv = 1.25 * (H * ev / qMin + tv * (eq / qMin + 0x1p-22)) + 0x1p-16;
    if (!(mu < 0.25 && mv < 0.25)) {
        return false;
    }
    const SPerspectiveEstimate e = {
        static_cast<float>(u0),        static_cast<float>(du),
        static_cast<float>(v0),        static_cast<float>(dv),
        static_cast<float>(q0),        static_cast<float>(dq),
        static_cast<float>(W),         static_cast<float>(H),
        static_cast<float>(mu * 1.01), static_cast<float>(1.0 - mu * 1.01),
        static_cast<float>(mv * 1.01), static_cast<float>(1.0 - mv * 1.01)};
    const uint8_t* bits = st.level->Bits();
    const size_t pitch = st.level->Pitch();
    const int wMask = static_cast<int>(st.level->Width()) - 1;
    const int hMask = static_cast<int>(st.level->Height()) - 1;
    const uint32_t texelOr = st.texelOr;
    // All texel coordinates first, then the reads: the reads do not wait on each other, so many
    // cache misses overlap.
    int32_t cols[kLongestPerspectiveSpan + 8], rows[kLongestPerspectiveSpan + 8];
    uint64_t doubtU[kLongestPerspectiveSpan / 64 + 1], doubtV[kLongestPerspectiveSpan / 64 + 1];
    std::fill_n(doubtU, n / 64 + 1, uint64_t{0});
    std::fill_n(doubtV, n / 64 + 1, uint64_t{0});
    const bool avx2 = HaveAvx2();
    if (avx2) {
        EstimateTexelCoordsAvx2(e, n, cols, rows, doubtU, doubtV);
    } else {
        EstimateTexelCoords(e, n, cols, rows, doubtU, doubtV);
    }
    // The coordinates in doubt from the exact serial interpolants, each moved forward from the
    // pixel it was last taken at (q at cq, u at cu, v at cv); only the one in doubt is taken.
    int cq = 0, cu = 0, cv = 0;
    double qc = q0, uc = u0, vc = v0;
    for (int word = 0; word * 64 < n; ++word) {
        for (uint64_t bitsLeft = doubtU[word] | doubtV[word]; bitsLeft != 0;
             bitsLeft &= bitsLeft - 1) {
            const int to = word * 64 + std::countr_zero(bitsLeft);
            if (to >= n) {
                break;
            }
            const uint64_t bit = uint64_t{1} << (to & 63);
            qc = SkipSteps(qc, dq, to - cq);
            cq = to;
            const double w = 1.0 / qc;
            if ((doubtU[word] & bit) != 0) {
                uc = SkipSteps(uc, du, to - cu);
                cu = to;
                cols[to] = FloorToInt(uc * w * W);
            }
            if ((doubtV[word] & bit) != 0) {
                vc = SkipSteps(vc, dv, to - cv);
                cv = to;
                rows[to] = FloorToInt(vc * w * H);
            }
        }
    }
    PrefetchNextTexelRows(bits, pitch, wMask, hMask, cols, rows, n);
    if (avx2 && pitch % 4 == 0 && static_cast<uint64_t>(hMask + 1) * pitch < (uint64_t{1} << 31)) {
        GatherTexelsAvx2(bits, static_cast<int>(pitch / 4), wMask, hMask, texelOr, cols, rows,
                         texel, n);
    } else {
        for (int i = 0; i < n; ++i) {
            uint32_t raw;
            std::memcpy(&raw,
                        bits + static_cast<size_t>(rows[i] & hMask) * pitch +
                            static_cast<size_t>(cols[i] & wMask) * 4,
                        4);
            texel[i] = raw | texelOr;
        }
    }
    if (needEnd) {
        wk.q = SkipSteps(qc, dq, n - cq);
        wk.uv = _mm_setr_pd(SkipSteps(uc, du, n - cu), SkipSteps(vc, dv, n - cv));
    }
    return true;
}

// kTex as SSimpleTriangle::tex. Long spans of point sampling without the divide take their
// interpolants' values from runs (StepRun), so no pixel waits for the previous one's additions.
// The texels of recent point-sampled spans of one texel row: the rows of an enlarged quad that
// share a texel row and a start repeat them. Least recently used entries are replaced.
struct SRowCache {
    uint64_t draw = 0; // 0: empty (and draws numbered 0 are not cached)
    const uint32_t* row = nullptr;
    uint64_t u = 0, du = 0; // bit patterns of the start and the step
    uint32_t texelOr = 0;
    int wMask = 0, n = 0;
    double uEnd = 0; // u after n steps
    uint64_t used = 0;
    uint32_t texel[256];
};
thread_local SRowCache t_rowCache[8];
thread_local uint64_t t_rowCacheClock = 0;

// PointSampleRow through the cache; needEnd: the returned u is used (else a longer entry with
// the same start serves too, and u0 is returned).
double PointSampleRowCached(uint64_t draw, double u0, double du, const uint32_t* row, int log2W,
                            int wMask, uint32_t texelOr, uint32_t* texel, int n, bool needEnd) {
    if (draw == 0) {
        return PointSampleRow(u0, du, row, log2W, wMask, texelOr, texel, n);
    }
    const auto ub = std::bit_cast<uint64_t>(u0), dub = std::bit_cast<uint64_t>(du);
    SRowCache* oldest = &t_rowCache[0];
    for (SRowCache& c : t_rowCache) {
        if (c.draw == draw && c.row == row && c.u == ub && c.du == dub && c.texelOr == texelOr &&
            c.wMask == wMask && (c.n == n || (c.n > n && !needEnd))) {
            c.used = ++t_rowCacheClock;
            std::memcpy(texel, c.texel, static_cast<size_t>(n) * 4);
            return c.n == n ? c.uEnd : u0;
        }
        if (c.used < oldest->used) {
            oldest = &c;
        }
    }
    const double u = PointSampleRow(u0, du, row, log2W, wMask, texelOr, texel, n);
    SRowCache& c = *oldest;
    c.draw = draw;
    c.row = row;
    c.u = ub;
    c.du = dub;
    c.texelOr = texelOr;
    c.wMask = wMask;
    c.n = n;
    c.uEnd = u;
    c.used = ++t_rowCacheClock;
    std::memcpy(c.texel, texel, static_cast<size_t>(n) * 4);
    return u;
}

// One channel's clamped values c + k dc, k < n, at bit `sh` over `fixed`, estimated without the
// serial walk's chain of additions: the walk's sums and these differ by less than half of
// `bound`, so where no value lies within `bound` of a rounding edge (x.5) both clamp alike.
// False (out partly written) where one does.
MIRABU_TARGET_AVX2 bool EstimateColourRun(double c, double dc, uint32_t fixed, int sh,
                                          uint32_t* out, int n) {
    const double most = std::max(std::fabs(c), std::fabs(c + n * dc)) + std::fabs(dc) + 1.0;
    if (!(most < 0x1p40)) {
        return false;
    }
    const double bound = 2.0 * (n + 6) * most * 0x1p-52;
    const __m256d vc = _mm256_set1_pd(c), vdc = _mm256_set1_pd(dc), half = _mm256_set1_pd(0.5);
    const __m256d low = _mm256_set1_pd(bound), high = _mm256_set1_pd(1.0 - bound);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    const __m128i base = _mm_set1_epi32(static_cast<int>(fixed));
    const __m128i shift = _mm_cvtsi32_si128(sh);
    __m256d k = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    __m256d doubt = _mm256_setzero_pd();
    for (int i = 0; i < n; i += 4) {
        const __m256d r = _mm256_add_pd(_mm256_add_pd(vc, _mm256_mul_pd(k, vdc)), half);
        const __m256d f = _mm256_floor_pd(r);
        const __m256d frac = _mm256_sub_pd(r, f);
        doubt = _mm256_or_pd(doubt, _mm256_or_pd(_mm256_cmp_pd(frac, low, _CMP_LT_OQ),
                                                 _mm256_cmp_pd(frac, high, _CMP_GT_OQ)));
        const __m128i v = _mm_or_si128(
            base,
            _mm_sll_epi32(_mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(f, zero), top)), shift));
        if (i + 4 <= n) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        } else {
            const __m128i lanes =
                _mm_cmpgt_epi32(_mm_set1_epi32(n - i), _mm_setr_epi32(0, 1, 2, 3));
            _mm_maskstore_epi32(reinterpret_cast<int*>(out + i), lanes, v);
        }
        k = _mm256_add_pd(k, _mm256_set1_pd(4.0));
    }
    const bool sure = _mm256_movemask_pd(doubt) == 0;
    _mm256_zeroupper();
    return sure;
}

// Colours of a span without texture or perspective: diffuse[k] clamps c after k steps. A
// channel whose step is 0 keeps its value (c + 0 clamps as c), so only the others are clamped
// per pixel.
// needEnd: c is used after the span (else it is left undefined).
void WalkColours(double (&c)[4], const double (&dc)[4], uint32_t* diffuse, int n, bool needEnd) {
    uint32_t fixed = 0;
    int vary[4], nv = 0;
    for (int i = 0; i < 4; ++i) {
        if (dc[i] == 0.0) {
            fixed |= Clamp8Fast(c[i]) << (8 * i);
        } else {
            vary[nv++] = i;
        }
    }
    if (nv == 1) {
        // One channel changes (a line fading out): its value stays in a register.
        const int sh = 8 * vary[0];
        double v = c[vary[0]];
        const double dv = dc[vary[0]];
        if (n >= 4 && HaveAvx2() && EstimateColourRun(v, dv, fixed, sh, diffuse, n)) {
            c[vary[0]] = needEnd ? SkipSteps(v, dv, n) : v;
        } else {
            for (int k = 0; k < n; ++k) {
                diffuse[k] = fixed | (Clamp8Fast(v) << sh);
                v += dv;
            }
            c[vary[0]] = v;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            uint32_t d = fixed;
            for (int j = 0; j < nv; ++j) {
                const int i = vary[j];
                d |= Clamp8Fast(c[i]) << (8 * i);
                c[i] += dc[i];
            }
            diffuse[k] = d;
        }
    }
    for (int i = 0; i < 4 && n > 0; ++i) {
        if (dc[i] == 0.0) {
            c[i] += 0.0;
        }
    }
}

template <bool kPersp, bool kGouraud, int kTex>
void WalkSimple(const SSimpleTriangle& st, SSimpleWalk& wk, uint32_t* texel, uint32_t* diffuse,
                int n, bool needEnd) {
    if (kTex == 0 && kGouraud && !kPersp) {
        std::fill_n(texel, n, 0xFFFFFFFFu);
        WalkColours(wk.c, wk.dc, diffuse, n, needEnd);
        return;
    }
    if (kTex == 1 && kPersp && !kGouraud && n >= 8 && n <= 256 &&
        WalkPerspectivePoint(st, wk, texel, n, needEnd)) {
        return;
    }
    if (kTex != 1 || kPersp || n < 16) {
        WalkSerial<kPersp, kGouraud, kTex>(st, wk, texel, diffuse, n);
        return;
    }
    const uint8_t* bits = st.level->Bits();
    const size_t pitch = st.level->Pitch();
    const int wMask = static_cast<int>(st.level->Width()) - 1;
    const int hMask = static_cast<int>(st.level->Height()) - 1;
    const uint32_t texelOr = st.texelOr;
    const double u0 = _mm_cvtsd_f64(wk.uv), v0 = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.uv, wk.uv));
    const double du = _mm_cvtsd_f64(wk.duv), dv = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.duv, wk.duv));
    const double W = _mm_cvtsd_f64(wk.wh), H = _mm_cvtsd_f64(_mm_unpackhi_pd(wk.wh, wk.wh));
    alignas(16) double cs[4][256];
    if (kGouraud) {
        for (int i = 0; i < 4; ++i) {
            wk.c[i] = StepRun(wk.c[i], wk.dc[i], cs[i], n);
        }
        for (int k = 0; k < n; ++k) {
            diffuse[k] = Clamp8Fast(cs[0][k]) | (Clamp8Fast(cs[1][k]) << 8) |
                         (Clamp8Fast(cs[2][k]) << 16) | (Clamp8Fast(cs[3][k]) << 24);
        }
    }
    if (dv == 0.0) {
        // One texel row (v + 0 floors as v), the columns from the runs of u.
        const int ty = FloorToInt(v0 * H);
        const auto* row =
            reinterpret_cast<const uint32_t*>(bits + static_cast<size_t>(ty & hMask) * pitch);
        // Long rows whose texel row changes with nearly every pixel row are not kept: saving
        // them costs more than the rare repeat gains (short ones may repeat across quads).
        const uint64_t draw = st.rowsRepeat || n < 64 ? st.draw : 0;
        const double u = PointSampleRowCached(draw, u0, du, row,
                                              std::countr_zero(static_cast<unsigned>(wMask + 1)),
                                              wMask, texelOr, texel, n, needEnd);
        wk.uv = _mm_setr_pd(u, v0 + dv);
        return;
    }
    alignas(16) double us[256], vs[256];
    wk.uv = _mm_setr_pd(StepRun(u0, du, us, n), StepRun(v0, dv, vs, n));
    for (int k = 0; k < n; ++k) {
        const __m128d at = _mm_mul_pd(_mm_setr_pd(us[k], vs[k]), wk.wh);
        int tx, ty;
        if (!FloorPair(at, &tx, &ty)) {
            tx = FloorToInt(us[k] * W);
            ty = FloorToInt(vs[k] * H);
        }
        uint32_t raw;
        std::memcpy(&raw,
                    bits + static_cast<size_t>(ty & hMask) * pitch +
                        static_cast<size_t>(tx & wMask) * 4,
                    4);
        texel[k] = raw | texelOr;
    }
}

using WalkFn = void (*)(const SSimpleTriangle&, SSimpleWalk&, uint32_t*, uint32_t*, int, bool);

template <bool kPersp, bool kGouraud> WalkFn PickWalk(int tex) {
    switch (tex) {
        case 0:
            return WalkSimple<kPersp, kGouraud, 0>;
        case 1:
            return WalkSimple<kPersp, kGouraud, 1>;
        case 3:
            return WalkSimple<kPersp, kGouraud, 3>;
        default:
            return WalkSimple<kPersp, kGouraud, 2>;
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

// The operands of a stage with a constant diffuse colour (folded into the constants) as the
// blend's stage rule.
inline SStageRule StageRule(const SSimpleOperands& o) {
    return {o.texA, o.curA, o.constA, o.texB, o.curB, o.constB};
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

bool BuildColumnRuns(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                     int64_t minX, int64_t maxX, int64_t rows, SColumnRuns* runs) {
    const int64_t count = maxX - minX + 1;
    if (rows < 4 || count < 16 || t.perspective ||
        !TexelsReplaceTarget(p, t, st, p.stageCount == 2)) {
        return false;
    }
    const int ua = t.uvAt[p.stages[0].coordSet];
    const double a0 = t.a0[ua], dx = t.dx[ua];
    const double W = static_cast<double>(st.level->Width());
    if (!(t.dy[ua] == 0.0 && t.dx[ua + 1] == 0.0 && std::isfinite(a0) && std::isfinite(dx) &&
          dx != 0.0 && std::fabs(dx) * W <= 1.0 / 3.0)) {
        return false;
    }
    // |u| and |dx (x - x0)| stay below B; a start is off L by two roundings of at most B 2^-53
    // each, every serial step by one; the table's own L by two more: 2^-52 (count + 4) B in
    // all, doubled to spare.
    const double reach = std::max(std::fabs(static_cast<double>(minX) - t.x0),
                                  std::fabs(static_cast<double>(maxX) - t.x0)) +
                         1.0;
    const double B = std::fabs(a0) + std::fabs(dx) * reach;
    if (!(B * W < 0x1p29)) {
        return false;
    }
    const double margin = 2.0 * (static_cast<double>(count) + 8.0) * B * W * 0x1p-52;
    runs->minX = minX;
    runs->col.resize(static_cast<size_t>(count));
    runs->end.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const double at = (a0 + dx * (static_cast<double>(minX + i) - t.x0)) * W;
        const int c = FloorToInt(at);
        const double f = at - static_cast<double>(c);
        if (!(f > margin && 1.0 - f > margin)) {
            return false; // a pixel too near a texel's edge: walk as before
        }
        runs->col[static_cast<size_t>(i)] = c;
    }
    runs->end[static_cast<size_t>(count - 1)] = static_cast<int32_t>(count);
    for (int64_t i = count - 2; i >= 0; --i) {
        const auto k = static_cast<size_t>(i);
        runs->end[k] =
            runs->col[k + 1] == runs->col[k] ? runs->end[k + 1] : static_cast<int32_t>(i + 1);
    }
    return true;
}

// Pixels [i, e) of a row (indices from runs.minX) from the table, texels: the texel row.
void FillFromRuns(const SColumnRuns& runs, const uint32_t* texels, int wMask, uint32_t texelOr,
                  uint32_t* out, int32_t i, int32_t e) {
    const int32_t* col = runs.col.data();
    const int32_t* end = runs.end.data();
    while (i < e) {
        const int32_t stop = std::min(end[i], e);
        const uint32_t v = texels[col[i] & wMask] | texelOr;
        if (stop - i >= 4) {
            const __m128i vv = _mm_set1_epi32(static_cast<int>(v));
            for (int32_t j = i; j < stop - 4; j += 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), vv);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + stop - 4), vv);
        } else {
            for (int32_t j = i; j < stop; ++j) {
                out[j] = v;
            }
        }
        i = stop;
    }
}

// The last row filled from the table: a row of the same texel row below it repeats its pixels.
struct SRunRow {
    int y = 0, ty = 0, xs = 0, xe = 0;
    bool valid = false;
};

// The span [xs, xe) of row y from the table (the texel row as the walk finds it).
void FillSpanFromRuns(const SPipeline& p, const STriangle& t, const SSimpleTriangle& st,
                      const SColumnRuns& runs, int y, int xs, int xe, SRunRow* last) {
    const int va = t.uvAt[p.stages[0].coordSet] + 1;
    const double ox = xs - t.x0, oy = y - t.y0;
    const double v0 = t.a0[va] + t.dx[va] * ox + t.dy[va] * oy;
    const int ty = FloorToInt(v0 * static_cast<double>(st.level->Height())) &
                   (static_cast<int>(st.level->Height()) - 1);
    const int wMask = static_cast<int>(st.level->Width()) - 1;
    const auto* texels = reinterpret_cast<const uint32_t*>(
        st.level->Bits() + static_cast<size_t>(ty) * st.level->Pitch());
    CPixelBuffer& rt = *p.target->color;
    auto* row = reinterpret_cast<uint32_t*>(rt.Row(static_cast<UINT>(y)));
    uint32_t* out = row + runs.minX;
    const auto i = static_cast<int32_t>(xs - runs.minX);
    const auto e = static_cast<int32_t>(xe - runs.minX);
    const int from = std::max(xs, last->xs), to = std::min(xe, last->xe);
    if (last->valid && last->y == y - 1 && last->ty == ty && from < to) {
        std::memcpy(row + from, rt.Row(static_cast<UINT>(y - 1)) + static_cast<size_t>(from) * 4,
                    static_cast<size_t>(to - from) * 4);
        FillFromRuns(runs, texels, wMask, st.texelOr, out, i,
                     static_cast<int32_t>(from - runs.minX));
        FillFromRuns(runs, texels, wMask, st.texelOr, out, static_cast<int32_t>(to - runs.minX), e);
    } else {
        FillFromRuns(runs, texels, wMask, st.texelOr, out, i, e);
    }
    *last = {y, ty, xs, xe, true};
}

thread_local SColumnRuns t_columnRuns;
// One edge's limit on a row's pixels, inside where C - K X >= 0 for pixel X (K = dy kSub), C
// growing by D = dx kSub a row: the floor of C / |K| is kept as a quotient and a remainder, so
// the rows step without a division.
struct SEdgeStep {
    int64_t K = 0, C = 0, D = 0;
    int64_t absK = 1, q = 0, r = 0, dq = 0, dr = 0;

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

// Rows this many ahead of the one drawn are asked into the cache: thin triangles (lines) step
// down the target a row at a time, where no hardware prefetch follows them.
constexpr int kPrefetchRows = 4;

void PrefetchTargetRow(const SPipeline& p, int64_t y, int64_t xs, int64_t xe) {
    const CPixelBuffer& rt = *p.target->color;
    if (y >= p.target->clip.bottom) {
        return;
    }
    const uint8_t* row = rt.Row(static_cast<UINT>(y));
    _mm_prefetch(reinterpret_cast<const char*>(row + xs * rt.Bpp()), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row + xe * rt.Bpp()), _MM_HINT_T0);
}

void DrawTriangle(const SPipeline& p, const SScreenVertex* a, const SScreenVertex* b,
                  const SScreenVertex* c) {
    STriangle t;
    const SScreenVertex* v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        t.fx[i] = ToFixed(v[i]->x);
        t.fy[i] = ToFixed(v[i]->y);
    }
    int64_t area =
        (t.fx[1] - t.fx[0]) * (t.fy[2] - t.fy[0]) - (t.fx[2] - t.fx[0]) * (t.fy[1] - t.fy[0]);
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
    const int64_t minY =
        std::max<int64_t>(clip.top, CeilDiv(std::min({t.fy[0], t.fy[1], t.fy[2]}), kSub));
    const int64_t maxY =
        std::min<int64_t>(clip.bottom - 1, FloorDiv(std::max({t.fy[0], t.fy[1], t.fy[2]}), kSub));
    const int64_t minX =
        std::max<int64_t>(clip.left, CeilDiv(std::min({t.fx[0], t.fx[1], t.fx[2]}), kSub));
    const int64_t maxX =
        std::min<int64_t>(clip.right - 1, FloorDiv(std::max({t.fx[0], t.fx[1], t.fx[2]}), kSub));
    if (minY > maxY || minX > maxX) {
        return;
    }
    SetupAttributes(p, t, v, a);
    SSimpleTriangle simple, second;
    const bool useSimple = p.simple;
    bool colourOnly = false;
    if (useSimple) {
        SetupSimple(p, t, 0, &simple);
        if (p.stageCount == 2) {
            SetupSimple(p, t, 1, &second);
        }
        colourOnly = simple.tex == 0 && simple.diffuseOnly && t.diffuseAt >= 0 &&
                     p.stageCount == 1 && !t.perspective && !p.fog && p.testNoOp && !p.zTest;
    }
    // Inside an edge where dx (py - ay) - dy (px - ax) >= bias, px = X kSub, py = Y kSub.
    SEdgeStep steps[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int64_t dx = t.fx[j] - t.fx[i], dy = t.fy[j] - t.fy[i];
        const int64_t bias = dy < 0 || (dy == 0 && dx > 0) ? 0 : 1; // the top-left rule
        steps[i].Start(dx, dy, dx * (minY * kSub - t.fy[i]) + dy * t.fx[i] - bias);
    }
    const bool tabled =
        useSimple && BuildColumnRuns(p, t, simple, minX, maxX, maxY - minY + 1, &t_columnRuns);
    SRunRow lastRun;
    SSpanBuffers buf;
    for (int64_t y = minY; y <= maxY; ++y) {
        int64_t xs = minX, xe = maxX; // inclusive
        for (SEdgeStep& es : steps) {
            es.Bound(&xs, &xe);
            es.Next();
        }
        if (xs <= xe) {
            PrefetchTargetRow(p, y + kPrefetchRows, xs, xe);
            if (tabled) {
                FillSpanFromRuns(p, t, simple, t_columnRuns, static_cast<int>(y),
                                 static_cast<int>(xs), static_cast<int>(xe) + 1, &lastRun);
            } else if (colourOnly) {
                ShadeColourSpan(p, t, static_cast<int>(y), static_cast<int>(xs),
                                static_cast<int>(xe) + 1, buf);
            } else if (useSimple) {
                ShadeSpanSimple(p, t, simple, p.stageCount == 2 ? &second : nullptr,
                                static_cast<int>(y), static_cast<int>(xs), static_cast<int>(xe) + 1,
                                buf);
            } else {
                ShadeSpan(p, t, static_cast<int>(y), static_cast<int>(xs), static_cast<int>(xe) + 1,
                          buf);
            }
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
        if (o->diffuse != q->tl->diffuse || o->specular != q->tl->specular || o->z != q->tl->z ||
            o->rhw != q->tl->rhw) {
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

bool DrawRectFast(const SPipeline& p, const SRectQuad& q) {
    if (p.zTest || p.flat) {
        return false;
    }
    SFastColor fc;
    if (!FastColorRule(p, q.tl->diffuse, &fc)) {
        return false;
    }
    int64_t x0, y0, x1, y1;
    if (!CoveredPixels(p, q, &x0, &y0, &x1, &y1)) {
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
    // texel * k in the texel channels, the constant (times 255) in the others.
    SSimpleOperands modulate;
    modulate.texA = ~fc.constMask;
    modulate.constA = fc.constVal & fc.constMask;
    modulate.constB = (fc.mulK & ~fc.constMask) | fc.constMask;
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
    // 32-bit texels modulated and blended in one pass straight from the texture's rows (the
    // blend decides alone whether it applies, the same for every row).
    if (!direct && testNoOp &&
        (tex.Format() == D3DFMT_A8R8G8B8 || tex.Format() == D3DFMT_X8R8G8B8)) {
        SStagedSpan span;
        span.texelOr = tex.Format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        span.firstApplies = true;
        span.first.texA = modulate.texA;
        span.first.constA = modulate.constA;
        span.first.constB = modulate.constB;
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
                CombineSimple(modulate, buf, nullptr, nullptr, buf, rows * width);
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
        for (int x = 0; x < width;) {
            const int n = std::min(width - x, testNoOp ? 1024 : 256);
            const uint32_t* src;
            if (direct) {
                src = reinterpret_cast<const uint32_t*>(trow) + x;
            } else {
                UnpackRow(tex.Format(), trow + static_cast<size_t>(x) * tex.Bpp(), buf, n);
                if (!identity) {
                    CombineSimple(modulate, buf, nullptr, nullptr, buf, n);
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

// One axis: the coordinates at the two edges a and b (b > a); false unless the step is one or
// half a texel per pixel and every value stays on the grid.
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

bool DrawRectTwoStages(const SPipeline& p, const SRectQuad& q) {
    if (!p.simple || p.stageCount != 2 || p.fog || !p.testNoOp || p.zTest) {
        return false;
    }
    const double X0 = q.fx0 / double(kSub), X1 = q.fx1 / double(kSub);
    const double Y0 = q.fy0 / double(kSub), Y1 = q.fy1 / double(kSub);
    STriangle t;
    t.perspective = false;
    t.diffuseAt = t.specularAt = -1;
    t.flatDiffuse = q.tl->diffuse;
    t.flatSpecular = q.tl->specular;
    SRectStageMap map[2];
    for (int s = 0; s < 2; ++s) {
        const SStage& stage = p.stages[s];
        if (!stage.readsTexture || stage.sampler.count == 0) {
            return false;
        }
        const int set = stage.coordSet;
        const CPixelBuffer& level0 = *stage.sampler.levels[0];
        SRectStageMap& m = map[s];
        if (!ExactTexelStep(q.tl->uv[set][0], q.br->uv[set][0], level0.Width(), X0, X1, &m.du) ||
            !ExactTexelStep(q.tl->uv[set][1], q.br->uv[set][1], level0.Height(), Y0, Y1, &m.dv)) {
            return false;
        }
        m.u0 = q.tl->uv[set][0];
        m.v0 = q.tl->uv[set][1];
        m.half = m.du * level0.Width() == 0.5;
        t.lod[s] = LevelOfDetail(stage.sampler, m.du, 0.0, 0.0, m.dv);
        // The set's coordinates as the triangle set-up would step them (the texture read's
        // set-up looks at v's step along y).
        const int a = 2 * s;
        t.uvAt[set] = a;
        t.a0[a] = m.u0;
        t.a0[a + 1] = m.v0;
        t.dx[a] = m.du;
        t.dx[a + 1] = t.dy[a] = 0.0;
        t.dy[a + 1] = m.dv;
    }
    SSimpleTriangle st[2];
    SetupSimple(p, t, 0, &st[0]);
    SetupSimple(p, t, 1, &st[1]);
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

} // namespace

void WireframeEdges(DWORD cullMode, std::vector<SScreenVertex>* vertices,
                    std::vector<uint32_t>* triangles) {
    std::vector<SScreenVertex> out;
    std::vector<uint32_t> quads;
    const std::vector<SScreenVertex>& in = *vertices;
    for (size_t i = 0; i + 2 < triangles->size(); i += 3) {
        const SScreenVertex* v[3] = {&in[(*triangles)[i]], &in[(*triangles)[i + 1]],
                                     &in[(*triangles)[i + 2]]};
        const int64_t area =
            (ToFixed(v[1]->x) - ToFixed(v[0]->x)) * (ToFixed(v[2]->y) - ToFixed(v[0]->y)) -
            (ToFixed(v[2]->x) - ToFixed(v[0]->x)) * (ToFixed(v[1]->y) - ToFixed(v[0]->y));
        if (area == 0 || (cullMode == D3DCULL_CCW && area < 0) ||
            (cullMode == D3DCULL_CW && area > 0)) {
            continue;
        }
        for (int e = 0; e < 3; ++e) {
            const SScreenVertex& a = *v[e];
            const SScreenVertex& b = *v[(e + 1) % 3];
            const bool alongX = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
            SScreenVertex q[4] = {a, a, b, b};
            float* across[4] = {alongX ? &q[0].y : &q[0].x, alongX ? &q[1].y : &q[1].x,
                                alongX ? &q[2].y : &q[2].x, alongX ? &q[3].y : &q[3].x};
            *across[0] -= 0.5f;
            *across[1] += 0.5f;
            *across[2] -= 0.5f;
            *across[3] += 0.5f;
            const auto base = static_cast<uint32_t>(out.size());
            out.insert(out.end(), q, q + 4);
            for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) {
                quads.push_back(base + k);
            }
        }
    }
    *vertices = std::move(out);
    *triangles = std::move(quads);
}

void RasterTriangles(const SDeviceState& state, const STextureLevels (&textures)[kStages],
                     const SRasterTarget& target, const SScreenVertex* vertices,
                     const uint32_t* tri, size_t count) {
    if (target.color == nullptr || target.clip.left >= target.clip.right ||
        target.clip.top >= target.clip.bottom) {
        return;
    }
    SPipeline p;
    Decode(p, state, textures, target);
    p.testNoOp = AlphaTestIsNoOp(p);
    p.simple =
        g_fastPaths.load(std::memory_order_relaxed) && DecodeSimple(p, &p.simpleOps, &p.secondOps);
    p.draw = g_drawCount.fetch_add(1, std::memory_order_relaxed) + 1;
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
                const bool culledA =
                    (p.cull == D3DCULL_CCW && area < 0) || (p.cull == D3DCULL_CW && area > 0);
                const bool culledB =
                    (p.cull == D3DCULL_CCW && area2 < 0) || (p.cull == D3DCULL_CW && area2 > 0);
                if (!culledA && !culledB && (DrawRectFast(p, q) || DrawRectTwoStages(p, q))) {
                    ++i;
                    continue;
                }
            }
        }
        DrawTriangle(p, &vertices[t[0]], &vertices[t[1]], &vertices[t[2]]);
    }
}

} // namespace mirabu::d3d

void mirabu::SetRasterFastPaths(bool enabled) {
    mirabu::d3d::g_fastPaths = enabled;
}
