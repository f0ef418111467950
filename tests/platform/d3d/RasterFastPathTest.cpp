// The rasteriser's fast paths (blend kernels, 1:1 quads, the simple span shader) against the
// generic path and against the blend rule worked out per channel.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/Objects.h"

#include <cmath>
#include <cstring>
#include <utility>

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::SRandom;
using raster::V;

namespace {

uint32_t Mul(uint32_t a, uint32_t b) {
    const uint32_t x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}

struct FastFixture : DeviceFixture {
    explicit FastFixture(UINT w, UINT h) : DeviceFixture(w, h) {
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetFVF(kFvf);
    }
    // A managed texture; 16-bit formats take the low half of each value.
    IDirect3DTexture9* Texture(UINT w, UINT h, const std::vector<uint32_t>& px,
                               D3DFORMAT fmt = D3DFMT_A8R8G8B8, UINT levels = 1) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, levels, 0, fmt, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        for (UINT l = 0; l < t->GetLevelCount(); ++l) {
            D3DLOCKED_RECT lr;
            EXPECT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
            const UINT lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
            for (UINT y = 0; y < lh; ++y) {
                BYTE* row = static_cast<BYTE*>(lr.pBits) + y * lr.Pitch;
                for (UINT x = 0; x < lw; ++x) {
                    const uint32_t v = px[(y * w + x + l * 7) % px.size()];
                    if (fmt == D3DFMT_A8R8G8B8 || fmt == D3DFMT_X8R8G8B8) {
                        std::memcpy(row + x * 4, &v, 4);
                    } else {
                        const uint16_t s = static_cast<uint16_t>(v);
                        std::memcpy(row + x * 2, &s, 2);
                    }
                }
            }
            t->UnlockRect(l);
        }
        return t;
    }
    // A texture of noise from the generator seeded with seed.
    IDirect3DTexture9* NoiseTexture(UINT w, UINT h, uint32_t seed, D3DFORMAT fmt) {
        SRandom r{seed};
        std::vector<uint32_t> texels(w * h);
        for (uint32_t& t : texels) {
            t = r.Next();
        }
        return Texture(w, h, texels, fmt);
    }
    void Draw(const std::vector<V>& v) {
        DrawList(dev, v);
    }
    void Blend(DWORD src, DWORD dst) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, src);
        dev->SetRenderState(D3DRS_DESTBLEND, dst);
    }
    void Modulate() {
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    // An opaque noisy background (a 1:1 copy of a texture, blending off).
    std::vector<uint32_t> Background(UINT w, UINT h, uint32_t seed) {
        SRandom r{seed};
        std::vector<uint32_t> px(w * h);
        for (uint32_t& p : px) {
            p = r.Next() | 0xFF000000u;
        }
        IDirect3DTexture9* t = Texture(w, h, px, D3DFMT_X8R8G8B8);
        dev->SetTexture(0, t);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        Modulate();
        Draw(Quad(0, 0, static_cast<float>(w), static_cast<float>(h), 0, 0, 1, 1));
        dev->SetTexture(0, nullptr);
        t->Release();
        return px;
    }
    static std::vector<V> Quad(float x, float y, float w, float h, float u0, float v0, float u1,
                               float v1, DWORD c = 0xFFFFFFFF) {
        return raster::Quad(x, y, w, h, u0, v0, u1, v1, c);
    }
    // The back buffer's 32-bit pixels as stored (the unused alpha byte of X8R8G8B8 included).
    std::vector<uint32_t> StoredBackBuffer() {
        ComPtr<IDirect3DSurface9> bb;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        const d3d::CPixelBuffer& p = d3d::CSoftSurface::From(bb.get())->Pixels();
        EXPECT_EQ(p.Bpp(), 4u);
        std::vector<uint32_t> px(static_cast<size_t>(p.Width()) * p.Height());
        for (UINT y = 0; y < p.Height(); ++y) {
            std::memcpy(px.data() + static_cast<size_t>(y) * p.Width(), p.Row(y), p.Width() * 4);
        }
        return px;
    }
};

// Source texels with every alpha, in runs of transparent and opaque groups and mixed groups.
std::vector<uint32_t> EveryAlpha(UINT w, UINT h) {
    std::vector<uint32_t> px(w * h);
    SRandom r{7};
    for (UINT i = 0; i < w * h; ++i) {
        uint32_t a = i % 256;
        if ((i / 16) % 5 == 1) {
            a = 0;
        } else if ((i / 16) % 5 == 3) {
            a = 255;
        }
        px[i] = (a << 24) | (r.Next() & 0xFFFFFF);
    }
    return px;
}

struct SKernelCase {
    const char* name;
    DWORD src, dst, op;
    uint32_t (*channel)(uint32_t s, uint32_t d, uint32_t a); // the rule of one colour channel
};

const SKernelCase kKernelCases[] = {
    {"copy", D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD,
     [](uint32_t s, uint32_t, uint32_t) { return s; }},
    {"normal", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
     [](uint32_t s, uint32_t d, uint32_t a) { return Mul(s, a) + Mul(d, 255 - a); }},
    {"add", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD,
     [](uint32_t s, uint32_t d, uint32_t a) { return std::min<uint32_t>(255, Mul(s, a) + d); }},
    {"reverse subtract", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT,
     [](uint32_t s, uint32_t d, uint32_t a) { return d - std::min(d, Mul(s, a)); }},
    {"multiply", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD,
     [](uint32_t s, uint32_t d, uint32_t) { return Mul(s, d); }},
    {"multiply by the source", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD,
     [](uint32_t s, uint32_t d, uint32_t) { return Mul(s, d); }},
};

// The blends of every alpha over a noisy background, worked out per channel, on spans
// long and short enough for the kernels and their tails, with and without an alpha test.
TEST(RasterFastPaths, BlendKernelsFollowTheChannelRule) {
    for (const SKernelCase& c : kKernelCases) {
        for (DWORD alphaRef : {0u, 1u, 0x80u}) { // 0: no alpha test
            for (UINT width : {61u, 256u}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << " ref " << alphaRef << " width " << width);
                FastFixture f(width, 4);
                const auto bg = f.Background(width, 4, 99);
                const auto src = EveryAlpha(width, 4);
                ComPtr<IDirect3DTexture9> tex;
                tex.p = f.Texture(width, 4, src);
                f.dev->SetTexture(0, tex.get());
                f.Blend(c.src, c.dst);
                f.dev->SetRenderState(D3DRS_BLENDOP, c.op);
                f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, alphaRef != 0);
                f.dev->SetRenderState(D3DRS_ALPHAREF, alphaRef);
                f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                // Rows 0-1 as one quad; rows 2-3 in spans of 1, 5 and the rest (short spans take
                // the four-pixel kernel and the single-pixel tail).
                auto v = FastFixture::Quad(0, 0, static_cast<float>(width), 2, 0, 0, 1, 0.5f);
                const UINT cuts[] = {0, 1, 6, width};
                for (int k = 0; k < 3; ++k) {
                    const auto q = FastFixture::Quad(
                        static_cast<float>(cuts[k]), 2, static_cast<float>(cuts[k + 1] - cuts[k]),
                        2, cuts[k] / float(width), 0.5f, cuts[k + 1] / float(width), 1);
                    v.insert(v.end(), q.begin(), q.end());
                }
                f.Draw(v);
                const auto px = f.StoredBackBuffer(); // X8R8G8B8: the unused byte stays 0xFF
                for (UINT i = 0; i < width * 4; ++i) {
                    const uint32_t s = src[i], d = bg[i], a = s >> 24;
                    uint32_t want = d;
                    if (a >= alphaRef) {
                        want = 0xFF000000u;
                        for (int sh = 0; sh < 24; sh += 8) {
                            want |= c.channel((s >> sh) & 0xFF, (d >> sh) & 0xFF, a) << sh;
                        }
                    }
                    ASSERT_EQ(px[i], want) << "pixel " << i;
                }
            }
        }
    }
}

// Scenes for the fast-path-versus-generic comparison.
struct SScene {
    const char* name;
    D3DFORMAT texFormat;
    UINT texW, texH, levels; // levels 0: the full chain
    DWORD mipFilter;
    DWORD filter; // magnification and minification
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    DWORD address;  // both axes
    DWORD blendDst; // 0: blending off
    DWORD alphaRef; // alpha test GREATEREQUAL when not 0
    bool gouraud, perspective, rotated;
};

const SScene kScenes[] = {
    // 1:1 quads (the rectangle fast path).
    {"copy quad", D3DFMT_A8R8G8B8, 64, 64, 1, D3DTEXF_NONE, D3DTEXF_POINT, D3DTOP_MODULATE,
     D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTADDRESS_WRAP,
     0, 0, false, false, false},
    {"normal quad, alpha test", D3DFMT_A8R8G8B8, 64, 64, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTADDRESS_WRAP, D3DBLEND_INVSRCALPHA, 0x80, false, false, false},
    {"opaque texels, normal blend", D3DFMT_X8R8G8B8, 64, 64, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
     D3DTA_DIFFUSE, D3DTADDRESS_WRAP, D3DBLEND_INVSRCALPHA, 0, false, false, false},
    // Texels as they are: the narrow quads (a glyph's face) blended a rectangle at a time, the
    // wide ones a row at a time.
    {"texels as they are, normal blend", D3DFMT_A8R8G8B8, 64, 64, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
     D3DTA_DIFFUSE, D3DTADDRESS_WRAP, D3DBLEND_INVSRCALPHA, 0, false, false, false},
    {"texels as they are, additive", D3DFMT_A8R8G8B8, 64, 64, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
     D3DTA_DIFFUSE, D3DTADDRESS_WRAP, D3DBLEND_ONE, 0, false, false, false},
    {"opaque texels as they are, additive", D3DFMT_X8R8G8B8, 64, 64, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
     D3DTA_DIFFUSE, D3DTADDRESS_WRAP, D3DBLEND_ONE, 0, false, false, false},
    {"additive quad, 16-bit texels", D3DFMT_A4R4G4B4, 64, 64, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTADDRESS_WRAP, D3DBLEND_ONE, 1, false, false, false},
    // Rotated: the simple span shader.
    {"rotated modulate", D3DFMT_A8R8G8B8, 64, 64, 1, D3DTEXF_NONE, D3DTEXF_POINT, D3DTOP_MODULATE,
     D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTADDRESS_WRAP,
     D3DBLEND_INVSRCALPHA, 1, false, false, true},
    {"rotated gouraud", D3DFMT_A8R8G8B8, 32, 16, 1, D3DTEXF_NONE, D3DTEXF_POINT, D3DTOP_MODULATE,
     D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTADDRESS_WRAP,
     D3DBLEND_INVSRCALPHA, 0, true, false, true},
    {"rotated perspective", D3DFMT_X8R8G8B8, 64, 64, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTADDRESS_WRAP, D3DBLEND_INVSRCALPHA, 0, true, true, true},
    {"rotated clamp, odd size", D3DFMT_A8R8G8B8, 33, 20, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
     D3DTA_DIFFUSE, D3DTADDRESS_CLAMP, D3DBLEND_ONE, 0x40, false, false, true},
    {"rotated perspective mirror, 16-bit", D3DFMT_R5G6B5, 16, 16, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTADDRESS_MIRROR, D3DBLEND_INVSRCALPHA, 0, true, true, true},
    {"rotated mip levels", D3DFMT_A8R8G8B8, 64, 64, 0, D3DTEXF_POINT, D3DTEXF_POINT,
     D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTADDRESS_WRAP, D3DBLEND_INVSRCALPHA, 0, false, false, true},
    {"rotated bilinear", D3DFMT_A8R8G8B8, 32, 32, 1, D3DTEXF_NONE, D3DTEXF_LINEAR, D3DTOP_MODULATE,
     D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTADDRESS_WRAP,
     D3DBLEND_INVSRCALPHA, 1, true, false, true},
    {"rotated blended mip levels", D3DFMT_A8R8G8B8, 64, 64, 0, D3DTEXF_LINEAR, D3DTEXF_POINT,
     D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTADDRESS_WRAP, D3DBLEND_INVSRCALPHA, 0, false, false, true},
    {"rotated colour only", D3DFMT_A8R8G8B8, 8, 8, 1, D3DTEXF_NONE, D3DTEXF_POINT,
     D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
     D3DTA_DIFFUSE, D3DTADDRESS_WRAP, D3DBLEND_INVSRCALPHA, 0, true, false, true},
    {"rotated, stages off", D3DFMT_A8R8G8B8, 8, 8, 1, D3DTEXF_NONE, D3DTEXF_POINT, D3DTOP_DISABLE,
     D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTADDRESS_WRAP,
     0, 0, true, false, true},
};

std::vector<uint32_t> DrawScene(const SScene& sc, bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 96, kH = 80;
    FastFixture f(kW, kH);
    f.Background(kW, kH, 5);
    SRandom r{11};
    std::vector<uint32_t> texels(sc.texW * sc.texH);
    for (uint32_t& t : texels) {
        t = r.Next();
    }
    for (UINT i = 0; i < texels.size(); i += 3) {
        texels[i] &= (i % 2) ? 0x00FFFFFFu : 0xFFFFFFFFu; // some transparent, some opaque
        texels[i] |= (i % 2) ? 0u : 0xFF000000u;
    }
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.Texture(sc.texW, sc.texH, texels, sc.texFormat, sc.levels);
    f.dev->SetTexture(0, tex.get());
    f.dev->SetTextureStageState(0, D3DTSS_COLOROP, sc.colorOp);
    f.dev->SetTextureStageState(0, D3DTSS_COLORARG1, sc.colorArg1);
    f.dev->SetTextureStageState(0, D3DTSS_COLORARG2, sc.colorArg2);
    f.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, sc.alphaOp);
    f.dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, sc.alphaArg1);
    f.dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, sc.alphaArg2);
    f.dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xC0A08060);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, sc.address);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, sc.address);
    f.dev->SetSamplerState(0, D3DSAMP_MIPFILTER, sc.mipFilter);
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, sc.filter);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, sc.filter);
    if (sc.blendDst != 0) {
        f.Blend(D3DBLEND_SRCALPHA, sc.blendDst);
    }
    f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, sc.alphaRef != 0);
    f.dev->SetRenderState(D3DRS_ALPHAREF, sc.alphaRef);
    f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    std::vector<V> v;
    for (int i = 0; i < 6; ++i) {
        const float size = 12.0f + 9.0f * i, x = 4.0f + 13.0f * i, y = 3.0f + 7.0f * i;
        // Rotated quads read the texture from negative coordinates on.
        const float u0 = sc.rotated ? -0.6f : 0, v0 = sc.rotated ? -0.35f : 0;
        const float u1 = sc.rotated ? 1.1f : size / sc.texW,
                    v1 = sc.rotated ? 0.95f : size / sc.texH;
        auto q = FastFixture::Quad(x, y, size, size, u0, v0, u1, v1,
                                   sc.gouraud ? 0xFF8040C0u : 0xE0FFFFFFu);
        const float a = 0.3f + 0.9f * i, cs = std::cos(a), sn = std::sin(a), cx = x + size / 2,
                    cy = y + size / 2;
        for (size_t k = 0; k < q.size(); ++k) {
            V& p = q[k];
            if (sc.rotated) {
                const float dx = p.x - cx, dy = p.y - cy;
                p.x = cx + dx * cs - dy * sn;
                p.y = cy + dx * sn + dy * cs;
            }
            if (sc.gouraud) {
                p.diffuse = (0x60u + static_cast<uint32_t>(p.x * 2) % 0xA0) << 24 |
                            (static_cast<uint32_t>(p.y * 5) & 0xFF) << 8 | 0x00C00020u;
            }
            if (sc.perspective) {
                p.rhw = 0.5f + static_cast<float>((k * 5 + i) % 4) * 0.4f;
            }
        }
        v.insert(v.end(), q.begin(), q.end());
    }
    f.Draw(v);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, SamePixelsAsTheGenericPath) {
    for (const SScene& sc : kScenes) {
        SCOPED_TRACE(sc.name);
        const auto fast = DrawScene(sc, true);
        const auto generic = DrawScene(sc, false);
        ASSERT_EQ(fast.size(), generic.size());
        const auto background = [&] {
            SetRasterFastPaths(true);
            FastFixture f(96, 80);
            f.Background(96, 80, 5);
            return f.BackBufferPixels();
        }();
        size_t drawn = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 96 << "," << i / 96;
            drawn += fast[i] != background[i];
        }
        EXPECT_GT(drawn, 1000u); // the scene really draws
    }
}

// Rotated quads crossing in depth, drawn twice, with vertex fog, bilinear and point sampling,
// under a depth function (the depth cleared to the middle for the others than LESSEQUAL).
std::vector<uint32_t> DrawDepthAndFog(bool fast, DWORD filter, DWORD zFunc) {
    SetRasterFastPaths(fast);
    FastFixture f(64, 64);
    f.Background(64, 64, 3);
    f.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, zFunc == D3DCMP_LESSEQUAL ? 1.0f : 0.45f, 0);
    SRandom r{5};
    std::vector<uint32_t> texels(32 * 32);
    for (uint32_t& t : texels) {
        t = r.Next() | 0x40000000u;
    }
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.Texture(32, 32, texels);
    f.dev->SetTexture(0, tex.get());
    f.Modulate();
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    f.dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_ZFUNC, zFunc);
    f.dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060A0);
    f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
    f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    std::vector<V> v;
    for (int i = 0; i < 4; ++i) {
        auto q = FastFixture::Quad(6.0f + 9 * i, 4.0f + 7 * i, 40, 36, -0.2f, 0.1f, 1.3f, 1.6f,
                                   0xFFC0E0FFu);
        const float a = 0.4f + 0.7f * i, cs = std::cos(a), sn = std::sin(a);
        for (size_t k = 0; k < q.size(); ++k) {
            V& p = q[k];
            const float dx = p.x - 32, dy = p.y - 32;
            p.x = 32 + dx * cs - dy * sn;
            p.y = 32 + dx * sn + dy * cs;
            p.z = 0.2f + 0.15f * static_cast<float>((k + static_cast<size_t>(i)) % 4);
            p.rhw = 0.6f + 0.3f * static_cast<float>(k % 3);
            p.specular = static_cast<DWORD>(0x20 + 0x50 * ((k + static_cast<size_t>(i)) % 3)) << 24;
        }
        v.insert(v.end(), q.begin(), q.end());
    }
    f.Draw(v);
    f.Draw(v); // again: the depths written are met with equal ones
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, DepthAndFogSameAsTheGenericPath) {
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        for (DWORD zFunc = D3DCMP_NEVER; zFunc <= D3DCMP_ALWAYS; ++zFunc) {
            SCOPED_TRACE(testing::Message() << "filter " << filter << " depth function " << zFunc);
            const auto fast = DrawDepthAndFog(true, filter, zFunc);
            const auto generic = DrawDepthAndFog(false, filter, zFunc);
            for (size_t i = 0; i < fast.size(); ++i) {
                ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 64 << "," << i / 64;
            }
        }
    }
}

// A pixel the alpha test removes writes no depth, also where its colour would leave the target
// unchanged anyway (alpha 0 under the normal blend): a quad drawn behind it afterwards shows
// through. Tests that remove only alpha 0, on the 1:1, scaled and generic paths.
TEST(RasterFastPaths, AlphaTestedPixelsWriteNoDepth) {
    struct STestCase {
        DWORD func, ref;
    };
    const STestCase kTests[] = {
        {D3DCMP_GREATEREQUAL, 1}, {D3DCMP_GREATER, 0}, {D3DCMP_NOTEQUAL, 0}, {D3DCMP_GREATEREQUAL, 0x40}};
    constexpr uint32_t kBack = 0x2040C0u, kFront = 0x808080u;
    for (bool fast : {true, false}) {
        for (UINT texSize : {32u, 16u}) { // 1:1 and enlarged twice
            for (const STestCase& t : kTests) {
                SCOPED_TRACE(testing::Message() << (fast ? "fast" : "generic") << " texture "
                                                << texSize << " function " << t.func << " ref "
                                                << t.ref);
                SetRasterFastPaths(fast);
                FastFixture f(32, 32);
                f.Background(32, 32, 7);
                f.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
                std::vector<uint32_t> texels(texSize * texSize);
                for (size_t i = 0; i < texels.size(); ++i) {
                    texels[i] = i % texSize < texSize / 2 ? 0x00FFFFFFu : 0xFF000000u | kFront;
                }
                ComPtr<IDirect3DTexture9> tex;
                tex.p = f.Texture(texSize, texSize, texels);
                f.dev->SetTexture(0, tex.get());
                f.Modulate();
                f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
                f.dev->SetRenderState(D3DRS_ZENABLE, TRUE);
                f.dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
                f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
                f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
                f.dev->SetRenderState(D3DRS_ALPHAREF, t.ref);
                f.dev->SetRenderState(D3DRS_ALPHAFUNC, t.func);
                f.Draw(raster::Quad(0, 0, 32, 32, 0, 0, 1, 1, 0xFFFFFFFFu, 0.2f));
                f.dev->SetTexture(0, nullptr);
                f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
                f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
                f.Draw(raster::Quad(0, 0, 32, 32, 0, 0, 1, 1, 0xFF000000u | kBack, 0.6f));
                const auto px = f.BackBufferPixels();
                for (int y = 0; y < 32; ++y) {
                    for (int x : {1, 7, 14, 17, 24, 30}) {
                        ASSERT_EQ(px[static_cast<size_t>(y) * 32 + x] & 0xFFFFFFu,
                                  x < 16 ? kBack : kFront)
                            << "pixel " << x << "," << y;
                    }
                }
            }
        }
    }
    SetRasterFastPaths(true);
}

// Axis-aligned quads whose texels do not map 1:1 (enlarged, shrunk and mirrored, with u crossing
// zero and far from it) or map 1:1 off the texel centres, each row one texel row, point sampled
// with wrapping. Long spans take the walker's runs of u; the pixels must be the general path's.
// opaque: X8R8G8B8 texels unchanged by the diffuse colour (read straight into the target).
std::vector<uint32_t> DrawScaledQuads(bool fast, bool gouraud, bool opaque) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 320, kH = 180;
    FastFixture f(kW, kH);
    f.Background(kW, kH, 9);
    SRandom r{21};
    std::vector<uint32_t> texels(64 * 32);
    for (uint32_t& t : texels) {
        t = r.Next();
    }
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.Texture(64, 32, texels, opaque ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8);
    f.dev->SetTexture(0, tex.get());
    f.Modulate();
    f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    struct SQuad {
        float x, y, w, h, u0, v0, u1, v1;
    };
    const SQuad quads[] = {
        {0, 0, 300, 40, 0.0f, 0.0f, 300.0f / (12 * 64), 40.0f / (12 * 32)}, // 12 times
        {3.25f, 41, 310, 20, -0.37f, 0.2f, 0.61f, 0.5f},                    // across zero
        {1, 62, 317, 19, 0.9f, 0.1f, -0.8f, 0.9f},                          // mirrored
        {0.5f, 82, 319, 17, 100.013f, 3.5f, 104.7f, 2.9f},                  // far from zero
        {-20, 100, 360, 20, 0.0f, 0.0f, 360.0f / 64 * 0.9f, 0.3f},          // shrunk, clipped
        {0, 120, 300, 14, 0.75f, 0.1f, 0.75f + 300.0f / 128, 0.4f},         // twice, wrapping
        {2, 134, 310, 12, -0.5f, 0.2f, -0.5f + 310.0f / 64, 0.2f},          // 1:1, wrapping
        {5, 146, 256, 14, 0.125f, 0.6f, 1.125f, 0.9f},                      // four times
        {0, 160, 300, 20, 0.3f, 0.5f, 0.3f + 300.0f / (100 * 64), 0.6f},    // 100 times
    };
    std::vector<V> v;
    for (const SQuad& q : quads) {
        auto six = FastFixture::Quad(q.x, q.y, q.w, q.h, q.u0, q.v0, q.u1, q.v1,
                                     opaque ? 0xFFFFFFFFu : 0xC0FFE0FFu);
        if (gouraud) {
            for (V& p : six) {
                p.diffuse = (0x80u + static_cast<uint32_t>(p.x / 3)) << 24 | 0x00FF60A0u;
            }
        }
        v.insert(v.end(), six.begin(), six.end());
    }
    f.Draw(v);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, ScaledQuadsSameAsTheGenericPath) {
    for (const auto& [gouraud, opaque] : {std::pair{false, false}, std::pair{true, false},
                                          std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(testing::Message() << "gouraud " << gouraud << ", opaque " << opaque);
        const auto fast = DrawScaledQuads(true, gouraud, opaque);
        const auto generic = DrawScaledQuads(false, gouraud, opaque);
        ASSERT_EQ(fast.size(), generic.size());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 320 << "," << i / 320;
        }
    }
}

// Axis-aligned quads of one stage at any scale, point or bilinear sampled: shifted by whole
// pixels with texel coordinates on a grid (the bloom's blur steps), enlarged by factors with no
// short binary expansion (the bloom's enlargement over the screen), shrunk, mirrored, far from
// zero, clipped and with corners between pixels; under each addressing, the blends the game uses,
// an alpha test, depth test and write, and fog. A solid quad behind them all shows the depth
// written. Every pixel must be the general path's.
struct SScaledCase {
    const char* name;
    D3DFORMAT format;
    UINT texW, texH, levels;
    DWORD filter, address;
    DWORD srcBlend, dstBlend, blendOp; // dstBlend 0: blending off
    DWORD alphaRef;                    // 0: no alpha test
    bool depth, fog;
};

const SScaledCase kScaledCases[] = {
    {"point copy, wrap", D3DFMT_A8R8G8B8, 32, 32, 1, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DBLEND_ONE,
     0, D3DBLENDOP_ADD, 0, false, false},
    {"bilinear normal blend, mirror (bloom)", D3DFMT_A8R8G8B8, 32, 32, 1, D3DTEXF_LINEAR,
     D3DTADDRESS_MIRROR, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 16, false, false},
    {"bilinear add, clamp, opaque texels", D3DFMT_X8R8G8B8, 32, 32, 1, D3DTEXF_LINEAR,
     D3DTADDRESS_CLAMP, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 16, false, false},
    {"point multiply, mirror (bloom)", D3DFMT_A8R8G8B8, 32, 32, 1, D3DTEXF_POINT,
     D3DTADDRESS_MIRROR, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 16, false, false},
    {"bilinear reverse subtract, wrap, odd size", D3DFMT_A8R8G8B8, 24, 20, 1, D3DTEXF_LINEAR,
     D3DTADDRESS_WRAP, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0, false, false},
    {"point normal blend, mirror, opaque texels", D3DFMT_X8R8G8B8, 32, 32, 1, D3DTEXF_POINT,
     D3DTADDRESS_MIRROR, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 16, false, false},
    {"point, clamp, odd size", D3DFMT_A8R8G8B8, 20, 12, 1, D3DTEXF_POINT, D3DTADDRESS_CLAMP,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0, false, false},
    {"16-bit bilinear", D3DFMT_R5G6B5, 32, 16, 1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0, false, false},
    {"16-bit point with alpha, alpha test", D3DFMT_A4R4G4B4, 16, 16, 1, D3DTEXF_POINT,
     D3DTADDRESS_CLAMP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x80, false,
     false},
    {"mip levels, bilinear", D3DFMT_A8R8G8B8, 64, 64, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0, false, false},
    {"mirror once, bilinear copy", D3DFMT_A8R8G8B8, 32, 32, 1, D3DTEXF_LINEAR,
     D3DTADDRESS_MIRRORONCE, D3DBLEND_ONE, 0, D3DBLENDOP_ADD, 0, false, false},
    {"depth written only where the alpha test passes", D3DFMT_A8R8G8B8, 32, 32, 1, D3DTEXF_LINEAR,
     D3DTADDRESS_MIRROR, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x60, true,
     false},
    {"depth and fog, point", D3DFMT_A8R8G8B8, 32, 32, 1, D3DTEXF_POINT, D3DTADDRESS_WRAP,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x60, true, true},
    {"fog, bilinear add", D3DFMT_X8R8G8B8, 32, 32, 1, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,
     D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0, false, true},
};

std::vector<uint32_t> DrawScaledFiltered(const SScaledCase& c, bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 200, kH = 150;
    FastFixture f(kW, kH);
    f.Background(kW, kH, 13);
    f.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (c.depth) {
        // Near solid bars in front of every quad: whole rows hidden (a band), rows hidden in
        // the middle (a column) and at both ends with pixels between that pass.
        f.dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        f.dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        // A second column as deep as quad 2 below: its pixels of equal depth pass.
        const float bars[][5] = {{0, 20, 200, 7, 0.05f},
                                 {100, 0, 10, 150, 0.05f},
                                 {0, 60, 55, 7, 0.05f},
                                 {120, 60, 80, 7, 0.05f},
                                 {150, 0, 6, 150, 0.2f + 0.1f * 2.0f}}; // x, y, w, h, z
        for (const auto& b : bars) {
            auto bar = FastFixture::Quad(b[0], b[1], b[2], b[3], 0, 0, 1, 1, 0xFF8040C0u);
            for (V& p : bar) {
                p.z = b[4];
            }
            f.Draw(bar);
        }
    }
    SRandom r{29};
    std::vector<uint32_t> texels(c.texW * c.texH);
    for (uint32_t& t : texels) {
        t = r.Next();
    }
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.Texture(c.texW, c.texH, texels, c.format, c.levels);
    f.dev->SetTexture(0, tex.get());
    f.Modulate();
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    f.dev->SetSamplerState(0, D3DSAMP_MIPFILTER, c.levels == 1 ? D3DTEXF_NONE : D3DTEXF_POINT);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    if (c.dstBlend != 0) {
        f.Blend(c.srcBlend, c.dstBlend);
        f.dev->SetRenderState(D3DRS_BLENDOP, c.blendOp);
    }
    f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaRef != 0);
    f.dev->SetRenderState(D3DRS_ALPHAREF, c.alphaRef);
    f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    f.dev->SetRenderState(D3DRS_ZENABLE, c.depth);
    f.dev->SetRenderState(D3DRS_ZWRITEENABLE, c.depth);
    f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    f.dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
    f.dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060A0);
    struct SQuad {
        float x0, y0, x1, y1, u0, v0, u1, v1;
    };
    const SQuad quads[] = {
        {-3, 0, 61, 48, 0, 0, 1, 1},                             // whole pixels, a shifted copy
        {2, 1, 66, 49, 0, 0, 1, 1},                              // the same shifted the other way
        {70, 2, 170, 77, 0, 0, 1, 1},                            // enlarged by size / 100 and / 75
        {2, 60, 42, 90, -0.3f, 0.2f, 1.7f, 2.6f},                // shrunk
        {50, 58, 140, 108, 0.9f, 1.1f, -0.2f, 0.05f},            // mirrored both ways
        {100, 80, 137, 99, 100.013f, 3.5f, 101.2f, 2.9f},        // far from zero
        {150, 100, 230, 170, 0.1f, 0.1f, 0.8f, 0.7f},            // clipped
        {3.3f, 110.7f, 40.9f, 130.9f, 0.25f, 0.5f, 0.75f, 1.0f}, // corners between pixels
        {120.5f, 0.5f, 184.5f, 48.5f, 0, 0, 2, 1.5f},            // enlarged on the half-pixel grid
    };
    std::vector<V> v;
    int i = 0;
    for (const SQuad& q : quads) {
        const DWORD colour = (0xC0u + 0x08u * static_cast<DWORD>(i)) << 24 | 0x00FFE0C0u;
        const V corner[4] = {{q.x0, q.y0, 0, 1, colour, 0, q.u0, q.v0},
                             {q.x1, q.y0, 0, 1, colour, 0, q.u1, q.v0},
                             {q.x0, q.y1, 0, 1, colour, 0, q.u0, q.v1},
                             {q.x1, q.y1, 0, 1, colour, 0, q.u1, q.v1}};
        // As the bloom draws its quads: (2, 1, 0), (3, 1, 2).
        for (int k : {2, 1, 0, 3, 1, 2}) {
            V p = corner[k];
            p.z = 0.2f + 0.1f * static_cast<float>(i % 5);
            p.specular = static_cast<DWORD>(0x30 + 0x40 * (i % 4)) << 24;
            v.push_back(p);
        }
        ++i;
    }
    f.Draw(v);
    if (c.depth) {
        // Behind the nearer quads, in front of the farther ones and of the cleared depth.
        f.dev->SetTexture(0, nullptr);
        f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        f.dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        f.dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
        auto solid = FastFixture::Quad(0, 0, kW, kH, 0, 0, 1, 1, 0xFF20C040u);
        for (V& p : solid) {
            p.z = 0.45f;
        }
        f.Draw(solid);
    }
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, ScaledFilteredQuadsSameAsTheGenericPath) {
    const auto background = [] {
        FastFixture f(200, 150);
        f.Background(200, 150, 13);
        return f.BackBufferPixels();
    }();
    for (const SScaledCase& c : kScaledCases) {
        SCOPED_TRACE(c.name);
        const auto fast = DrawScaledFiltered(c, true);
        const auto generic = DrawScaledFiltered(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        size_t drawn = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 200 << "," << i / 200;
            drawn += fast[i] != background[i];
        }
        EXPECT_GT(drawn, 5000u); // the quads really draw
    }
}

// Two stages, the second reading a texture of its own coordinate set with the first one's result
// (as a window frame over a blurred copy of the screen): rotated, perspective and axis-aligned
// enlarged quads, point and bilinear, every pixel against the general path.
struct STwoStageCase {
    const char* name;
    DWORD filter0, filter1;
    DWORD colorOp1, colorArg11, colorArg12, alphaOp1, alphaArg11, alphaArg12;
    D3DFORMAT format1;
    UINT size1; // the second texture's side (0: no texture bound)
    bool gouraud, perspective, rotated;
};

const STwoStageCase kTwoStageCases[] = {
    {"frosted frame", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DFMT_X8R8G8B8, 64, false, false, false},
    {"point, alpha modulated too", D3DTEXF_POINT, D3DTEXF_POINT, D3DTOP_MODULATE, D3DTA_CURRENT,
     D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DFMT_A8R8G8B8, 32, true, false,
     false},
    {"rotated bilinear, alpha only", D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTOP_SELECTARG1,
     D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DFMT_A8R8G8B8,
     16, true, false, true},
    {"perspective", D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT, D3DFMT_A8R8G8B8, 64, false, true, true},
    {"odd size through the sampler", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTOP_MODULATE, D3DTA_TEXTURE,
     D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DFMT_A8R8G8B8, 24, true, false,
     true},
    {"texture tinted by the diffuse colour, first alpha", D3DTEXF_POINT, D3DTEXF_LINEAR,
     D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DFMT_X8R8G8B8, 64, true, false, false},
    {"factor and current", D3DTEXF_POINT, D3DTEXF_POINT, D3DTOP_MODULATE, D3DTA_TFACTOR,
     D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DFMT_A8R8G8B8, 32, false,
     false, true},
    {"no second texture", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTOP_MODULATE, D3DTA_TEXTURE,
     D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DFMT_A8R8G8B8, 0, false, false,
     false},
};

struct V2 { // FVF 0x244: position, diffuse, two texture coordinate sets
    float x, y, z, rhw;
    DWORD diffuse;
    float u0, v0, u1, v1;
};

std::vector<uint32_t> DrawTwoStages(const STwoStageCase& c, bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 160, kH = 96;
    FastFixture f(kW, kH);
    f.Background(kW, kH, 3);
    SRandom r{17};
    std::vector<uint32_t> frame(32 * 32), backdrop(c.size1 * c.size1 + 1);
    for (uint32_t& t : frame) {
        t = r.Next();
    }
    for (uint32_t& t : backdrop) {
        t = r.Next();
    }
    ComPtr<IDirect3DTexture9> tex0, tex1;
    tex0.p = f.Texture(32, 32, frame);
    if (c.size1 != 0) {
        tex1.p = f.Texture(c.size1, c.size1, backdrop, c.format1);
    }
    f.dev->SetTexture(0, tex0.get());
    f.dev->SetTexture(1, tex1.get());
    f.Modulate();
    f.dev->SetTextureStageState(1, D3DTSS_COLOROP, c.colorOp1);
    f.dev->SetTextureStageState(1, D3DTSS_COLORARG1, c.colorArg11);
    f.dev->SetTextureStageState(1, D3DTSS_COLORARG2, c.colorArg12);
    f.dev->SetTextureStageState(1, D3DTSS_ALPHAOP, c.alphaOp1);
    f.dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, c.alphaArg11);
    f.dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, c.alphaArg12);
    f.dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    for (DWORD s = 0; s < 2; ++s) {
        const DWORD filter = s == 0 ? c.filter0 : c.filter1;
        f.dev->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
        f.dev->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
    }
    f.dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x90C06030);
    f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    f.dev->SetFVF(0x244);
    std::vector<V2> v;
    // A wide strip at 1:1 over the backdrop enlarged about 2x, and squares.
    struct SQuad {
        float x, y, w, h;
    };
    const SQuad quads[] = {{2, 2, 150, 30}, {10, 40, 40, 40}, {70, 36, 56, 50}};
    for (int i = 0; i < 3; ++i) {
        const SQuad& q = quads[i];
        const float x0 = q.x - 0.5f, y0 = q.y - 0.5f, x1 = x0 + q.w, y1 = y0 + q.h;
        const float cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
        V2 corner[4];
        for (int k = 0; k < 4; ++k) {
            V2& p = corner[k];
            p = {cx[k],
                 cy[k],
                 0,
                 1,
                 0xE0FFFFFFu,
                 cx[k] / 32,
                 cy[k] / 32,
                 cx[k] / (2.0f * 64) + 0.25f / 64,
                 cy[k] / (2.0f * 64) + 0.25f / 64};
            if (c.gouraud) {
                p.diffuse = (0x70u + static_cast<uint32_t>(p.x) % 0x90) << 24 |
                            (static_cast<uint32_t>(p.y * 3) & 0xFF) << 8 | 0x00E00040u;
            }
            if (c.perspective) {
                p.rhw = 0.6f + static_cast<float>((k * 3 + i) % 4) * 0.35f;
            }
            if (c.rotated) {
                const float a = 0.4f + 0.7f * i, mx = q.x + q.w / 2, my = q.y + q.h / 2;
                const float dx = p.x - mx, dy = p.y - my;
                p.x = mx + dx * std::cos(a) - dy * std::sin(a);
                p.y = my + dx * std::sin(a) + dy * std::cos(a);
            }
        }
        for (int k : {0, 1, 2, 1, 3, 2}) {
            v.push_back(corner[k]);
        }
    }
    mirabu::test::raster::DrawList(f.dev, v);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, TwoStagesSameAsTheGenericPath) {
    for (const STwoStageCase& c : kTwoStageCases) {
        SCOPED_TRACE(c.name);
        const auto fast = DrawTwoStages(c, true);
        const auto generic = DrawTwoStages(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 160 << "," << i / 160;
        }
    }
}

// A screen-sized picture turned about an axis (the texture read through the perspective divide,
// point sampled and wrapped, in spans long enough for the walker's estimates), turned far enough
// that one edge is eight times nearer than the other, mirrored and reading from negative
// coordinates on; opaque and blended.
std::vector<uint32_t> DrawPerspectiveQuads(bool fast, bool opaque) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 320, kH = 200; // rows longer than the walker's 256 pixels
    FastFixture f(kW, kH);
    f.Background(kW, kH, 13);
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.NoiseTexture(128, 128, 31, opaque ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8);
    f.dev->SetTexture(0, tex.get());
    f.Modulate();
    f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    struct STurned {
        float x0, y0, x1, y1; // the near edge's corners; the far edge shrinks toward the middle
        float nearRhw, farRhw, u0, v0, u1, v1;
        bool vertical; // near edge on the left (else at the top)
    };
    const STurned quads[] = {
        {-0.5f, -0.5f, 319.5f, 199.5f, 1.0f, 0.55f, 0.0f, 0.0f, 1.5625f, 1.171875f, true},
        {10.25f, 3.75f, 300.5f, 190.25f, 0.9f, 0.11f, -0.3f, 1.4f, 1.2f, -0.2f, true},
        {-3.0f, 20.5f, 316.0f, 180.0f, 0.8f, 0.3f, 1.7f, 0.25f, 0.1f, 0.9f, false},
        // Shrunk: one to three texels a pixel, rows read eight pixels at a time near and apart.
        {40.5f, 30.25f, 290.5f, 170.75f, 1.0f, 0.5f, 0.1f, 0.05f, 3.2f, 0.6f, true},
    };
    std::vector<V> v;
    for (const STurned& q : quads) {
        const float mx = (q.x0 + q.x1) / 2, my = (q.y0 + q.y1) / 2, k = q.farRhw / q.nearRhw;
        V c[4];
        for (int i = 0; i < 4; ++i) {
            const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
            const bool far = q.vertical ? right : bottom;
            float x = right ? q.x1 : q.x0, y = bottom ? q.y1 : q.y0;
            if (far) { // the far edge, shorter by the ratio of the depths
                if (q.vertical) {
                    y = my + (y - my) * k;
                } else {
                    x = mx + (x - mx) * k;
                }
            }
            c[i] = {x,
                    y,
                    0.5f,
                    far ? q.farRhw : q.nearRhw,
                    opaque ? 0xFFFFFFFFu : 0xB0FFE0C0u,
                    0,
                    right ? q.u1 : q.u0,
                    bottom ? q.v1 : q.v0};
        }
        for (int i : {0, 1, 2, 1, 3, 2}) {
            v.push_back(c[i]);
        }
    }
    f.Draw(v);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, PerspectiveQuadsSameAsTheGenericPath) {
    for (bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "blended");
        const auto fast = DrawPerspectiveQuads(true, opaque);
        const auto generic = DrawPerspectiveQuads(false, opaque);
        ASSERT_EQ(fast.size(), generic.size());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 320 << "," << i / 320;
        }
    }
}

// Speed lines over a blurred screen: a draw of six copies of a picture scaled a little about
// the middle and blended over one another with constant alphas, then a draw of many thin
// triangles with fractional corners shading alpha from a point.
std::vector<uint32_t> DrawBlurAndLines(bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 200, kH = 150;
    FastFixture f(kW, kH);
    f.Background(kW, kH, 17);
    SRandom r{41};
    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t& t : texels) {
        t = r.Next();
    }
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.Texture(256, 256, texels, D3DFMT_X8R8G8B8);
    f.dev->SetTexture(0, tex.get());
    f.Modulate();
    f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    std::vector<V> copies;
    for (int k = 1; k <= 3; ++k) {
        for (float scale : {1.0f - 0.01f * k, 1.0f + 0.01f * k}) {
            const float w = kW * scale, h = kH * scale;
            const auto alpha = static_cast<DWORD>(200 - 50 * k) << 24;
            auto q = FastFixture::Quad(100 - w / 2 + 0.5f, 75 - h / 2 + 0.5f, w, h, 0, 0,
                                       kW / 256.0f, kH / 256.0f, alpha | 0x00FFFFFFu);
            copies.insert(copies.end(), q.begin(), q.end());
        }
    }
    f.Draw(copies);
    f.dev->SetTexture(0, nullptr);
    std::vector<V> lines;
    for (int i = 0; i < 60; ++i) {
        const float a = 0.1047f * static_cast<float>(i) + 0.013f, cs = std::cos(a),
                    sn = std::sin(a);
        const float ox = 100 + 140 * sn, oy = 75 + 140 * cs,
                    width = 1.5f + static_cast<float>(i % 9);
        const float len = 0.3f + 0.01f * static_cast<float>(i % 50);
        const float tx = ox + (100 - ox) * len + 0.37f, ty = oy + (75 - oy) * len - 0.21f;
        const DWORD clear = 0x00FFFFFFu, solid = 0xD0FFFFFFu;
        const V tip = {tx, ty, 0, 1, clear, 0, 0, 0}, outer = {ox, oy, 0, 1, solid, 0, 0, 0};
        const V side1 = {ox + cs * width, oy - sn * width, 0, 1, clear, 0, 0, 0};
        const V side2 = {ox - cs * width, oy + sn * width, 0, 1, clear, 0, 0, 0};
        for (const V& p : {tip, outer, side1, tip, side2, outer}) {
            lines.push_back(p);
        }
    }
    f.Draw(lines);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, BlurCopiesAndThinLinesSameAsTheGenericPath) {
    const auto fast = DrawBlurAndLines(true);
    const auto generic = DrawBlurAndLines(false);
    ASSERT_EQ(fast.size(), generic.size());
    for (size_t i = 0; i < fast.size(); ++i) {
        ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 200 << "," << i / 200;
    }
}

// Copies of a picture scaled by nearly 1 (columns stepping by one with an occasional repeat or
// skip), point sampled across wrapping texture rows and from negative coordinates, copied or
// blended with a constant alpha, with a quad ending inside the row.
struct SNearScaleCase {
    const char* name;
    float scale, u0;
    D3DFORMAT format;
    DWORD color;
    bool blended;
};

const SNearScaleCase kNearScaleCases[] = {
    {"shrunk 3%, blended", 0.97f, 0.013f, D3DFMT_X8R8G8B8, 0x90FFFFFFu, true},
    {"grown 3%, blended", 1.03f, 0.21f, D3DFMT_X8R8G8B8, 0x60FFFFFFu, true},
    {"grown 0.2%, copied", 1.002f, 0.4f, D3DFMT_X8R8G8B8, 0xFFFFFFFFu, false},
    {"shrunk 0.3%, copied", 0.997f, 0.0f, D3DFMT_A8R8G8B8, 0xFFFFFFFFu, false},
    {"shrunk 11%, across the wrap", 0.89f, 0.93f, D3DFMT_X8R8G8B8, 0x80FFFFFFu, true},
    {"grown 14%, modulated", 1.14f, 0.55f, D3DFMT_A8R8G8B8, 0xC0E08040u, true},
    {"from negative u", 1.01f, -0.37f, D3DFMT_X8R8G8B8, 0xA0FFFFFFu, true},
    {"shrunk 20%", 0.8f, 0.3f, D3DFMT_X8R8G8B8, 0xFFFFFFFFu, false},
    {"grown 25%", 1.25f, 0.1f, D3DFMT_X8R8G8B8, 0x70FFFFFFu, true},
};

std::vector<uint32_t> DrawNearScale(const SNearScaleCase& c, bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 320, kH = 48, kTex = 64;
    FastFixture f(kW, kH);
    f.Background(kW, kH, 23);
    SRandom r{29};
    std::vector<uint32_t> texels(kTex * kTex);
    for (uint32_t& t : texels) {
        t = r.Next();
    }
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.Texture(kTex, kTex, texels, c.format);
    f.dev->SetTexture(0, tex.get());
    f.Modulate();
    if (c.blended) {
        f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    }
    // About 4.5 texture widths across 290 pixels, with fractional corners.
    const float w = 290.3f, h = 41.7f;
    const float du = w / (c.scale * kTex), dv = h / (c.scale * kTex);
    f.Draw(FastFixture::Quad(3.37f, 2.81f, w, h, c.u0, 0.11f, c.u0 + du, 0.11f + dv, c.color));
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, NearlyUnscaledCopiesSameAsTheGenericPath) {
    for (const SNearScaleCase& c : kNearScaleCases) {
        SCOPED_TRACE(c.name);
        const auto fast = DrawNearScale(c, true);
        const auto generic = DrawNearScale(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 320 << "," << i / 320;
        }
    }
}

// Untextured triangles shaded by their vertex colours alone: ramps whose steps put pixels
// exactly on a rounding edge, a ramp wider than the span buffer, several channels at once.
struct SGradientCase {
    const char* name;
    float x[3], y[3];
    DWORD color[3];
};

const SGradientCase kGradientCases[] = {
    {"alpha on rounding edges", {0, 4, 0}, {0, 0, 4}, {0x00FFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu}},
    {"alpha across 590 pixels", {0, 590, 0}, {0, 0, 30}, {0xFF40C0FFu, 0x0040C0FFu, 0xFF40C0FFu}},
    {"fading from the middle",
     {300.3f, 10.8f, 580.6f},
     {2.2f, 37.9f, 30.1f},
     {0xD0FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu}},
    {"three channels",
     {5.5f, 400.25f, 120.75f},
     {1.5f, 20.5f, 39.5f},
     {0x10FF0000u, 0xF000FF00u, 0x80808080u}},
};

std::vector<uint32_t> DrawGradient(const SGradientCase& c, bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 600, kH = 40;
    FastFixture f(kW, kH);
    f.Background(kW, kH, 31);
    f.Modulate();
    f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    std::vector<V> v;
    for (int i = 0; i < 3; ++i) {
        v.push_back({c.x[i] - 0.5f, c.y[i] - 0.5f, 0, 1, c.color[i], 0, 0, 0});
    }
    f.Draw(v);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, ColourGradientsSameAsTheGenericPath) {
    for (const SGradientCase& c : kGradientCases) {
        SCOPED_TRACE(c.name);
        const auto fast = DrawGradient(c, true);
        const auto generic = DrawGradient(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 600 << "," << i / 600;
        }
    }
}

// Opaque texels enlarged three times and more along both axes, copied or blended normally: rows
// of one texel row repeat the row above, columns come from one table per triangle. Corners past
// the screen, fractional corners and scales, pixel centres exactly on texel edges, mirrored,
// far from zero, wrapping, each quad tall enough for many rows per texel row.
struct SEnlargedCase {
    const char* name;
    float x, y, w, h, u0, v0, u1, v1;
};

const SEnlargedCase kEnlargedCases[] = {
    {"twelve times past the screen", 0, 0, 67 * 12, 51 * 12, 0, 0, 67 / 256.0f, 51 / 256.0f},
    {"12.37 times, fractional corners", 3.3f, 2.7f, 300, 150, 0.1f, 0.2f,
     0.1f + 300 / (12.37f * 256), 0.2f + 150 / (12.37f * 256)},
    {"three times", 1, 4, 310, 190, 0.5f, 0.5f, 0.5f + 310 / (3.0f * 256),
     0.5f + 190 / (3.0f * 256)},
    {"centres on texel edges", 0, 0, 320, 200, 0.125f / 256, 0.125f / 256, (0.125f + 80) / 256,
     (0.125f + 50) / 256},
    {"a third, every third centre on an edge", 0, 0, 300, 198, 0.5f / 256, 0.5f / 128, 100.5f / 256,
     66.5f / 128},
    {"mirrored, flipped", 2, 1, 316, 198, 0.9f, 0.7f, 0.9f - 316 / (7.0f * 256),
     0.7f - 198 / (7.0f * 256)},
    {"far from zero", 0.5f, 0.5f, 319, 199, 1000.3f, 3.1f, 1000.3f + 319 / (5.5f * 256),
     3.1f + 199 / (5.5f * 256)},
    {"wrapping below zero", -10, -6, 340, 212, -0.03f, -0.02f, -0.03f + 340 / (4.25f * 256),
     -0.02f + 212 / (4.25f * 256)},
    {"a hundred times", -0.25f, 0.25f, 320, 200, 0.3f, 0.6f, 0.3f + 320 / (100.0f * 256),
     0.6f + 200 / (100.0f * 256)},
};

std::vector<uint32_t> DrawEnlarged(const SEnlargedCase& c, bool blend, bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 320, kH = 200;
    FastFixture f(kW, kH);
    f.Background(kW, kH, 23);
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.NoiseTexture(256, 128, 43, D3DFMT_X8R8G8B8);
    f.dev->SetTexture(0, tex.get());
    f.Modulate();
    if (blend) {
        f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    }
    f.Draw(FastFixture::Quad(c.x, c.y, c.w, c.h, c.u0, c.v0, c.u1, c.v1));
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterFastPaths, EnlargedQuadsSameAsTheGenericPath) {
    for (const SEnlargedCase& c : kEnlargedCases) {
        for (bool blend : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (blend ? ", blended" : ", copied"));
            const auto fast = DrawEnlarged(c, blend, true);
            const auto generic = DrawEnlarged(c, blend, false);
            ASSERT_EQ(fast.size(), generic.size());
            for (size_t i = 0; i < fast.size(); ++i) {
                ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 320 << "," << i / 320;
            }
        }
    }
}

} // namespace

// 1:1 quads whose 32-bit texels the stage modulates by constants (as glyphs are drawn), in
// every vector blend, over widths around the kernels' four and eight pixels: the pixels of the
// one-pass modulate-and-blend must be the general path's.
TEST(RasterFastPaths, ModulatedQuadsSameAsTheGenericPath) {
    struct SRule {
        const char* name;
        DWORD colorOp, colorArg2, alphaOp, alphaArg2;
    };
    const SRule rules[] = {
        {"modulate diffuse", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_DIFFUSE},
        {"texel colour, diffuse alpha", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG2,
         D3DTA_DIFFUSE},
        {"modulate factor", D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TFACTOR},
        {"texels as they are", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
         D3DTA_DIFFUSE},
    };
    constexpr UINT kW = 96, kH = 60, kTex = 128;
    auto draw = [&](const SKernelCase& c, D3DFORMAT format, const SRule& rule, bool fast) {
        SetRasterFastPaths(fast);
        FastFixture f(kW, kH);
        f.Background(kW, kH, 21);
        ComPtr<IDirect3DTexture9> tex;
        tex.p = f.Texture(kTex, kTex, EveryAlpha(kTex, kTex), format);
        f.dev->SetTexture(0, tex.get());
        f.dev->SetTextureStageState(0, D3DTSS_COLOROP, rule.colorOp);
        f.dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        f.dev->SetTextureStageState(0, D3DTSS_COLORARG2, rule.colorArg2);
        f.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, rule.alphaOp);
        f.dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        f.dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, rule.alphaArg2);
        f.dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xB0C08040);
        f.Blend(c.src, c.dst);
        f.dev->SetRenderState(D3DRS_BLENDOP, c.op);
        std::vector<V> v;
        float x = 0, y = 0;
        // Rows of 8 to 32 pixels (a glyph's) of one to four groups, with and without a last
        // group sharing pixels with the one before it.
        for (UINT w : {1u, 5u, 8u, 9u, 11u, 13u, 15u, 16u, 17u, 24u, 25u, 32u, 40u}) {
            if (x + static_cast<float>(w) > kW) {
                x = 0;
                y += 19;
            }
            const auto q =
                FastFixture::Quad(x, y, static_cast<float>(w), 17, (x + 3) / kTex, (y + 2) / kTex,
                                  (x + 3 + w) / kTex, (y + 19) / kTex, 0xC08060A0u);
            v.insert(v.end(), q.begin(), q.end());
            x += static_cast<float>(w) + 2;
        }
        f.Draw(v);
        auto px = f.BackBufferPixels();
        SetRasterFastPaths(true);
        return px;
    };
    for (const SKernelCase& c : kKernelCases) {
        for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
            for (const SRule& rule : rules) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", " << rule.name << ", format " << format);
                const auto fast = draw(c, format, rule, true);
                const auto generic = draw(c, format, rule, false);
                ASSERT_EQ(fast.size(), generic.size());
                for (size_t i = 0; i < fast.size(); ++i) {
                    ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % kW << "," << i / kW;
                }
            }
        }
    }
}

// Two point-sampled stages on axis-aligned rectangles (window tiles over a backdrop): tiles of
// 1 to 40 pixels, partly off the target, with texel steps of one or half a texel per pixel,
// reading across the textures' edges and from negative coordinates; coordinates off the 1/256
// grid, a quarter-texel step and the copy blend take the triangles' way.
TEST(RasterFastPaths, TwoStageTilesSameAsTheGenericPath) {
    struct SCase {
        const char* name;
        float step0, step1; // texels per pixel of each stage
        float offset;       // texels added to both stages' coordinates
        DWORD src, dst, op; // blend; src 0: blending off
        DWORD colorOp1, alphaOp1;
        D3DFORMAT format1;
    };
    const SCase cases[] = {
        {"tile over the enlarged backdrop", 1, 0.5f, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         D3DBLENDOP_ADD, D3DTOP_MODULATE, D3DTOP_DISABLE, D3DFMT_X8R8G8B8},
        {"both one to one, added", 1, 1, 3, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD,
         D3DTOP_MODULATE, D3DTOP_MODULATE, D3DFMT_A8R8G8B8},
        {"both enlarged, subtracted", 0.5f, 0.5f, 7.5f, D3DBLEND_SRCALPHA, D3DBLEND_ONE,
         D3DBLENDOP_REVSUBTRACT, D3DTOP_SELECTARG1, D3DTOP_MODULATE, D3DFMT_A8R8G8B8},
        {"across the edges and below zero", 0.5f, 1, -45.25f, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, D3DTOP_MODULATE, D3DTOP_MODULATE, D3DFMT_X8R8G8B8},
        {"off the grid", 1, 0.5f, 1.0f / 3, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
         D3DTOP_MODULATE, D3DTOP_DISABLE, D3DFMT_X8R8G8B8},
        {"a quarter texel", 1, 0.25f, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
         D3DTOP_MODULATE, D3DTOP_DISABLE, D3DFMT_X8R8G8B8},
        {"copied", 1, 0.5f, 0, 0, 0, 0, D3DTOP_MODULATE, D3DTOP_MODULATE, D3DFMT_X8R8G8B8},
        // The second stage's alpha is its own texel's: transparent first texels still blend.
        {"alpha of the second texel", 1, 1, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         D3DBLENDOP_ADD, D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DFMT_A8R8G8B8},
    };
    constexpr UINT kW = 120, kH = 72, kTex0 = 32, kTex1 = 64;
    struct SRect {
        float x, y, w, h;
    };
    const SRect rects[] = {{-3, -2, 16, 16},  {13, 5, 1, 17}, {20, 3, 17, 8},  {41, 10, 40, 30},
                           {100, 50, 30, 30}, {5, 40, 3, 1},  {8, 44, 16, 16}, {87, 2, 13, 5}};
    auto draw = [&](const SCase& c, bool fast) {
        SetRasterFastPaths(fast);
        FastFixture f(kW, kH);
        f.Background(kW, kH, 5);
        ComPtr<IDirect3DTexture9> tex0, tex1;
        tex0.p = f.Texture(kTex0, kTex0, EveryAlpha(kTex0, kTex0));
        SRandom r{29};
        std::vector<uint32_t> backdrop(kTex1 * kTex1);
        for (uint32_t& t : backdrop) {
            t = r.Next();
        }
        tex1.p = f.Texture(kTex1, kTex1, backdrop, c.format1);
        f.dev->SetTexture(0, tex0.get());
        f.dev->SetTexture(1, tex1.get());
        f.Modulate();
        f.dev->SetTextureStageState(1, D3DTSS_COLOROP, c.colorOp1);
        f.dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        f.dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        f.dev->SetTextureStageState(1, D3DTSS_ALPHAOP, c.alphaOp1);
        f.dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        f.dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        f.dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        if (c.src != 0) {
            f.Blend(c.src, c.dst);
            f.dev->SetRenderState(D3DRS_BLENDOP, c.op);
        } else {
            f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        }
        f.dev->SetFVF(0x244);
        std::vector<V2> v;
        for (const SRect& q : rects) {
            const float x0 = q.x - 0.5f, y0 = q.y - 0.5f, x1 = x0 + q.w, y1 = y0 + q.h;
            const float cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
            V2 corner[4];
            for (int k = 0; k < 4; ++k) {
                corner[k] = {cx[k],
                             cy[k],
                             0,
                             1,
                             0xD0FFE0C0u,
                             (cx[k] * c.step0 + c.offset) / kTex0,
                             (cy[k] * c.step0 + c.offset) / kTex0,
                             (cx[k] * c.step1 + 0.25f + c.offset) / kTex1,
                             (cy[k] * c.step1 + 0.25f + c.offset) / kTex1};
            }
            for (int k : {0, 1, 2, 1, 3, 2}) {
                v.push_back(corner[k]);
            }
        }
        mirabu::test::raster::DrawList(f.dev, v);
        auto px = f.BackBufferPixels();
        SetRasterFastPaths(true);
        return px;
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fast = draw(c, true);
        const auto generic = draw(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % kW << "," << i / kW;
        }
    }
}

namespace {

// Meshes seen through a camera, as the 3D scenes draw them: a floor of quads going into the
// distance (perspective, fog from the vertices' specular alpha, lit colours from the vertices),
// read from a texture with mip levels from magnified near to minified far, and a wall crossing
// it in depth. Each case varies the texture's reading and the states the scenes use.
struct SMeshCase {
    const char* name;
    D3DFORMAT format;
    DWORD filter, mipFilter, address;
    DWORD srcBlend, dstBlend; // 0, 0: blending off
    bool fog, lit, alphaTest;
    float repeat;              // texture repeats across the floor (small: magnified near)
    bool orthographic = false; // every vertex at the same rhw: no perspective divide
    bool untextured = false;   // no texture set: the stage reads opaque white
};

const SMeshCase kMeshCases[] = {
    {"point, wrap, fogged", D3DFMT_A8R8G8B8, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_WRAP, 0, 0,
     true, false, false, 4},
    {"point mip levels, lit, fogged", D3DFMT_X8R8G8B8, D3DTEXF_POINT, D3DTEXF_POINT,
     D3DTADDRESS_WRAP, 0, 0, true, true, false, 12},
    {"bilinear, blended mip levels", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
     D3DTADDRESS_WRAP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, true, false, 9},
    {"bilinear magnified, clamp", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, false, false, 0.7f},
    {"bilinear, mirror, additive", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_POINT,
     D3DTADDRESS_MIRROR, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, true, false, 5},
    {"point, mirror, 16-bit, alpha test", D3DFMT_A4R4G4B4, D3DTEXF_POINT, D3DTEXF_NONE,
     D3DTADDRESS_MIRROR, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, false, true, 3},
    {"bilinear, 16-bit mip levels, alpha test", D3DFMT_R5G6B5, D3DTEXF_LINEAR, D3DTEXF_POINT,
     D3DTADDRESS_WRAP, 0, 0, true, true, true, 10},
    {"point, alpha test, additive", D3DFMT_A8R8G8B8, D3DTEXF_POINT, D3DTEXF_POINT, D3DTADDRESS_WRAP,
     D3DBLEND_ONE, D3DBLEND_ONE, false, true, true, 6},
    {"bilinear, clamp, multiplied", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_NONE,
     D3DTADDRESS_CLAMP, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, true, true, false, 1.3f},
    // One 32-bit level, bilinear and wrapped: the span's reads at once.
    {"bilinear one level, alpha test", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_NONE,
     D3DTADDRESS_WRAP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, false, true, 7},
    {"bilinear one level magnified, opaque", D3DFMT_X8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_NONE,
     D3DTADDRESS_WRAP, 0, 0, false, false, false, 0.6f},
    {"bilinear one level, no divide, lit", D3DFMT_X8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_NONE,
     D3DTADDRESS_WRAP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, true, false, 3, true},
    {"bilinear one level, no divide", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_NONE,
     D3DTADDRESS_WRAP, D3DBLEND_ONE, D3DBLEND_ONE, false, false, true, 40, true},
    // Lit colours divided per pixel beside the span's bilinear reads.
    {"bilinear one level, lit", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_WRAP,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, true, true, 5},
    // Two 32-bit levels read at once and mixed (the far floor blends levels 1 to 5).
    {"point, blended mip levels, lit", D3DFMT_X8R8G8B8, D3DTEXF_POINT, D3DTEXF_LINEAR,
     D3DTADDRESS_WRAP, 0, 0, true, true, false, 14},
    {"bilinear, blended mip levels, opaque", D3DFMT_X8R8G8B8, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
     D3DTADDRESS_WRAP, D3DBLEND_ONE, D3DBLEND_ONE, false, false, false, 30},
    {"bilinear, blended mip levels, no divide, alpha test", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR,
     D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, true, true,
     20, true},
    // Without a texture or lit colours every pixel of a triangle has the same stage result.
    {"untextured, flat, fogged", D3DFMT_A8R8G8B8, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_WRAP,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, false, false, 1, false, true},
    {"untextured, flat, no divide, additive", D3DFMT_A8R8G8B8, D3DTEXF_POINT, D3DTEXF_NONE,
     D3DTADDRESS_WRAP, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, false, true, 1, true, true},
};

// One surface of n x n quads seen in perspective (see GridSurface).
std::vector<V> PerspectiveSurface(int n, float cx, float horizon, float span, float drop,
                                  float nearW, float farW, float repeat, float zBias, bool lit,
                                  bool fog, bool wall, bool orthographic,
                                  uint32_t unlit = 0xFFFFFFFFu) {
    return raster::GridSurface({n, cx, horizon, span, drop, nearW, farW, zBias, wall, orthographic},
                               {repeat, -0.37f, 1.7f, 0.21f, lit, fog, unlit});
}

std::vector<uint32_t> DrawMeshes(const SMeshCase& c, bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 300, kH = 200; // spans longer than 256 pixels
    FastFixture f(kW, kH);
    f.Background(kW, kH, 17);
    f.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    SRandom r{23};
    std::vector<uint32_t> texels(64 * 64);
    for (size_t i = 0; i < texels.size(); ++i) {
        texels[i] = r.Next();
        if (i % 5 == 0) {
            texels[i] &= 0x0FFFFFFFu; // nearly transparent: the alpha test removes them
        }
    }
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.Texture(64, 64, texels, c.format, c.mipFilter == D3DTEXF_NONE ? 1 : 0);
    f.dev->SetTexture(0, c.untextured ? nullptr : tex.get());
    f.Modulate();
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    f.dev->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    f.dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    f.dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
    f.dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF284C70);
    if (c.dstBlend != 0) {
        f.Blend(c.srcBlend, c.dstBlend);
    }
    f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
    f.dev->SetRenderState(D3DRS_ALPHAREF, 0x50);
    f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    // A near post in front of both, written first: spans of 300 pixels are shaded 256 at a time,
    // and the post hides the last pixels of their first part.
    {
        f.dev->SetTexture(0, nullptr);
        auto post = FastFixture::Quad(248, 0, 9, kH, 0, 0, 1, 1, 0xFF30A050u);
        for (V& p : post) {
            p.z = 0.0f;
        }
        f.Draw(post);
        f.dev->SetTexture(0, c.untextured ? nullptr : tex.get());
    }
    // The floor, then a wall through it: where the alpha test removes the floor's pixels, their
    // depth is not written and the wall shows behind them.
    const uint32_t unlit = c.untextured ? 0xC0A06040u : 0xFFFFFFFFu;
    f.Draw(PerspectiveSurface(6, 150, 20, 420, 190, 1.0f, 9.0f, c.repeat, 0.0f, c.lit, c.fog, false,
                              c.orthographic, unlit));
    f.Draw(PerspectiveSurface(5, 60, 100, 260, 160, 1.2f, 7.0f, c.repeat * 0.8f, 0.02f, c.lit,
                              c.fog, true, c.orthographic, unlit));
    auto px = f.StoredBackBuffer();
    SetRasterFastPaths(true);
    return px;
}

} // namespace

TEST(RasterFastPaths, PerspectiveMeshesSameAsTheGenericPath) {
    for (const SMeshCase& c : kMeshCases) {
        SCOPED_TRACE(c.name);
        const auto fast = DrawMeshes(c, true);
        const auto generic = DrawMeshes(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        size_t drawn = 0;
        const auto background = [] {
            FastFixture f(300, 200);
            f.Background(300, 200, 17);
            return f.StoredBackBuffer();
        }();
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 300 << "," << i / 300;
            drawn += fast[i] != background[i];
        }
        EXPECT_GT(drawn, 20000u); // both surfaces really draw
    }
}

namespace {

// Bilinear rows of axis-aligned quads drawn through the span shader (each quad's rows read one
// pair of texel rows): strips of many widths at a texel step per pixel, from a texel origin,
// wrapped across the texture's edges.
struct SFilteredRowCase {
    const char* name;
    float u0, v0; // texels at the first pixel's centre (before the -0.5 of the filter)
    float du, dv; // texels per pixel, per row
    D3DFORMAT format;
    bool gouraud;
};

const SFilteredRowCase kFilteredRowCases[] = {
    {"enlarged twice", 3.25f, 5.75f, 0.5f, 0.5f, D3DFMT_A8R8G8B8, false},
    {"enlarged twice, tinted per vertex", 3.25f, 5.75f, 0.5f, 0.5f, D3DFMT_A8R8G8B8, true},
    {"1:1 on the texel centres", 0.5f, 0.5f, 1, 1, D3DFMT_X8R8G8B8, false},
    // Fractions of 0.9985 texel round their weight to 256: the next texel at weight 0.
    {"weights carried to the next texel", 7.4985f, 2.4985f, 1, 1, D3DFMT_A8R8G8B8, false},
    {"weights carried, enlarged 4x", 7.4985f, 2.4985f, 0.25f, 1, D3DFMT_X8R8G8B8, true},
    {"shrunk about 3x", 1.3f, 0.9f, 3.1f, 2.7f, D3DFMT_A8R8G8B8, true},
    {"shrunk about 5x, no alpha", 60.2f, 0.9f, 5.3f, 2.7f, D3DFMT_X8R8G8B8, true},
    {"negative origin, across the right and bottom edges", -5.3f, -70.6f, 0.9f, 0.8f,
     D3DFMT_A8R8G8B8, true},
    {"last column and row beside the first", 63.6f, 63.7f, 0.02f, 0.01f, D3DFMT_X8R8G8B8, false},
    // Beyond the filter's range: the general sampler reads these pixels.
    {"far coordinates", 3.0e9f, 2.0f, 1, 1, D3DFMT_A8R8G8B8, false},
    {"far rows", 2.0f, -3.0e9f, 1, 1, D3DFMT_A8R8G8B8, true},
};

std::vector<uint32_t> DrawFilteredRows(const SFilteredRowCase& c, bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 320, kH = 120;
    constexpr float kTex = 64;
    FastFixture f(kW, kH);
    f.Background(kW, kH, 29);
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.NoiseTexture(64, 64, 31, c.format);
    f.dev->SetTexture(0, tex.get());
    f.Modulate();
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    std::vector<V> v;
    float x = 0, y = 0;
    // Widths around the filter's four pixels a step and a row longer than a span's part.
    for (UINT w : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 12u, 13u, 31u, 64u, 300u}) {
        if (x + static_cast<float>(w) > kW) {
            x = 0;
            y += 9;
        }
        const float h = 8;
        // The corners half a pixel before the first centre and after the last.
        const float u0 = (c.u0 - 0.5f * c.du) / kTex, v0 = (c.v0 - 0.5f * c.dv) / kTex;
        const float u1 = u0 + c.du * static_cast<float>(w) / kTex;
        const float v1 = v0 + c.dv * h / kTex;
        auto q = FastFixture::Quad(x, y, static_cast<float>(w), h, u0, v0, u1, v1, 0xFFFFFFFFu);
        if (c.gouraud) {
            const DWORD corner[6] = {0xC0FF8040u, 0xFF40C0FFu, 0x80FFFFFFu,
                                     0xFF40C0FFu, 0xE0208020u, 0x80FFFFFFu};
            for (int k = 0; k < 6; ++k) {
                q[static_cast<size_t>(k)].diffuse = corner[k];
            }
        }
        v.insert(v.end(), q.begin(), q.end());
        x += static_cast<float>(w) + 1;
    }
    f.Draw(v);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

} // namespace

TEST(RasterFastPaths, FilteredRowSpansSameAsTheGenericPath) {
    const auto background = [] {
        FastFixture f(320, 120);
        f.Background(320, 120, 29);
        return f.BackBufferPixels();
    }();
    for (const SFilteredRowCase& c : kFilteredRowCases) {
        SCOPED_TRACE(c.name);
        const auto fast = DrawFilteredRows(c, true);
        const auto generic = DrawFilteredRows(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        size_t drawn = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 320 << "," << i / 320;
            drawn += fast[i] != background[i];
        }
        EXPECT_GT(drawn, 2500u); // the strips really draw
    }
}

namespace fade_lines {

// Speed lines: thin triangles from a clear tip to a solid outer vertex with clear (or solid)
// sides, so the alpha alone changes across them, at every angle (spans of one pixel to hundreds),
// widths from under a pixel to many, corners off the target, over a noisy background whose alpha
// varies.
struct SFadeCase {
    const char* name;
    D3DFORMAT target;
    float widest;
    DWORD solid, tip, side; // the outer vertex's colour, the tip's and the sides' (0: the tip's)
    DWORD srcBlend, dstBlend;
};

const SFadeCase kFadeCases[] = {
    {"white, back buffer", D3DFMT_X8R8G8B8, 9.0f, 0xD0FFFFFFu, 0x00FFFFFFu, 0, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA},
    {"coloured, opaque at the outer end", D3DFMT_X8R8G8B8, 14.0f, 0xFF3080E0u, 0x003080E0u, 0,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {"hairlines", D3DFMT_X8R8G8B8, 1.2f, 0x9FFFFFFFu, 0x00FFFFFFu, 0, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA},
    {"alpha target", D3DFMT_A8R8G8B8, 9.0f, 0xC0FF8020u, 0x00FF8020u, 0, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA},
    {"faint, fading from a little", D3DFMT_A8R8G8B8, 6.0f, 0x06FFFFFFu, 0x01FFFFFFu, 0,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {"colour changing too", D3DFMT_X8R8G8B8, 9.0f, 0xD0FFFFFFu, 0x00FF0000u, 0, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA},
    {"added", D3DFMT_X8R8G8B8, 9.0f, 0xD0FFFFFFu, 0x00FFFFFFu, 0, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {"opaque across, fading along", D3DFMT_X8R8G8B8, 24.0f, 0xFFFFFFFFu, 0x00FFFFFFu, 0xFFFFFFFFu,
     D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {"opaque across, nearly so along", D3DFMT_X8R8G8B8, 24.0f, 0xFFFFFFFFu, 0xF8FFFFFFu,
     0xFFFFFFFFu, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
};

std::vector<uint32_t> DrawFadeLines(const SFadeCase& c, bool fast) {
    SetRasterFastPaths(fast);
    constexpr UINT kW = 160, kH = 120;
    FastFixture f(kW, kH);
    ComPtr<IDirect3DSurface9> back, surface;
    ComPtr<IDirect3DTexture9> target;
    EXPECT_EQ(f.dev->GetRenderTarget(0, &back), D3D_OK);
    if (c.target == D3DFMT_A8R8G8B8) {
        EXPECT_EQ(f.dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, &target, nullptr),
                  D3D_OK);
        EXPECT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
        EXPECT_EQ(f.dev->SetRenderTarget(0, surface.get()), D3D_OK);
    }
    // The background: noise with every alpha copied in.
    ComPtr<IDirect3DTexture9> noise;
    noise.p = f.Texture(kW, kH, EveryAlpha(kW, kH), D3DFMT_A8R8G8B8);
    f.dev->SetTexture(0, noise.get());
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    f.Modulate();
    f.Draw(FastFixture::Quad(0, 0, kW, kH, 0, 0, 1, 1));
    f.dev->SetTexture(0, nullptr);
    f.Blend(c.srcBlend, c.dstBlend);
    SRandom r{97};
    std::vector<V> lines;
    for (int i = 0; i < 160; ++i) {
        const float a = 6.2831853f * r.Unit(), cs = std::cos(a), sn = std::sin(a);
        const float reach = 50 + 60 * r.Unit(); // some outer ends inside the target
        const float ox = 80 + reach * sn, oy = 60 + reach * cs;
        const float len = 0.15f + 0.85f * r.Unit();
        const float tx = ox + (80.37f - ox) * len, ty = oy + (59.81f - oy) * len;
        const float half = (0.15f + c.widest * r.Unit()) * 0.5f;
        const V tip = {tx, ty, 0, 1, c.tip, 0, 0, 0}, outer = {ox, oy, 0, 1, c.solid, 0, 0, 0};
        const DWORD side = c.side != 0 ? c.side : c.tip;
        const V side1 = {ox + cs * half, oy - sn * half, 0, 1, side, 0, 0, 0};
        const V side2 = {ox - cs * half, oy + sn * half, 0, 1, side, 0, 0, 0};
        for (const V& p : {tip, outer, side1, tip, side2, outer}) {
            lines.push_back(p);
        }
    }
    f.Draw(lines);
    std::vector<uint32_t> px;
    if (surface.get() != nullptr) {
        EXPECT_TRUE(ReadSurfaceArgb(surface.get(), &px));
        f.dev->SetRenderTarget(0, back.get());
    } else {
        px = f.StoredBackBuffer();
    }
    SetRasterFastPaths(true);
    return px;
}

} // namespace fade_lines

TEST(RasterFastPaths, FadingLinesSameAsTheGenericPath) {
    using namespace fade_lines;
    for (const SFadeCase& c : kFadeCases) {
        SCOPED_TRACE(c.name);
        const auto fast = DrawFadeLines(c, true);
        const auto generic = DrawFadeLines(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % 160 << "," << i / 160;
        }
    }
}

namespace glyph_quads {

// Glyph-like quads (texels modulated by the text colour, blended over a background) of several
// sizes at whole and sub-pixel positions, some across the target's edges, under each cull mode
// and with either triangle of each pair wound the other way: the pair's culling must be the
// triangles' own.
struct SGlyphCullCase {
    const char* name;
    DWORD cull;
    bool flipFirst, flipSecond; // triangle wound the other way
    bool drawsSome;             // the quads are not culled
};

const SGlyphCullCase kGlyphCullCases[] = {
    {"no culling", D3DCULL_NONE, false, false, true},
    {"no culling, both reversed", D3DCULL_NONE, true, true, true},
    {"counter-clockwise culled, none culled", D3DCULL_CCW, false, false, true},
    {"counter-clockwise culled, both culled", D3DCULL_CCW, true, true, false},
    {"counter-clockwise culled, first half culled", D3DCULL_CCW, true, false, true},
    {"counter-clockwise culled, second half culled", D3DCULL_CCW, false, true, true},
    {"clockwise culled, both culled", D3DCULL_CW, false, false, false},
    {"clockwise culled, none culled", D3DCULL_CW, true, true, true},
    {"clockwise culled, first half culled", D3DCULL_CW, false, true, true},
    {"clockwise culled, second half culled", D3DCULL_CW, true, false, true},
};

constexpr UINT kW = 120, kH = 64, kTex = 64;

std::vector<uint32_t> DrawGlyphs(const SGlyphCullCase& c, bool fast) {
    SetRasterFastPaths(fast);
    FastFixture f(kW, kH);
    f.Background(kW, kH, 37);
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.Texture(kTex, kTex, EveryAlpha(kTex, kTex), D3DFMT_A8R8G8B8);
    f.dev->SetTexture(0, tex.get());
    f.Modulate();
    f.Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    f.dev->SetRenderState(D3DRS_CULLMODE, c.cull);
    struct SPlace {
        float x, y, w, h;
    };
    // Whole pixels, quarter and 1/256 steps, positions off the fixed-point grid, quads across
    // the left, top, right and bottom edges, and right edges no fixed point can hold.
    const SPlace places[] = {
        {2, 2, 1, 1},        {6, 2, 3, 7},         {12, 2, 8, 12},       {24, 2, 16, 16},
        {44, 2.25f, 24, 24}, {72.5f, 2, 12, 14},   {88.3f, 4.7f, 9, 11}, {100.00390625f, 3, 7, 9},
        {-5, 30, 12, 10},    {20, -6.5f, 10, 12},  {112, 34, 13, 9},     {60, 57.25f, 14, 12},
        {36, 40.73f, 1, 5},  {-20, -20, 8, 8},
        // Beyond the fixed-point range (clamped) and NaN right edges (read as 0).
        {100, 50, 1.0e8f, 6}, {-1.0e8f, 44, 1.0e8f + 4, 5}, {20, 54, NAN, 4},
    };
    std::vector<V> v;
    for (const SPlace& pl : places) {
        const float u0 = std::floor(std::fmod(std::fabs(pl.x), 64.0f)) / kTex;
        const float v0 = std::floor(std::fabs(pl.y)) / kTex;
        const float uw = std::isfinite(pl.w) ? pl.w : 4;
        auto q = FastFixture::Quad(pl.x, pl.y, pl.w, pl.h, u0, v0, u0 + uw / kTex,
                                   v0 + pl.h / kTex, 0xE0F0C080u);
        if (c.flipFirst) {
            std::swap(q[1], q[2]);
        }
        if (c.flipSecond) {
            std::swap(q[4], q[5]);
        }
        v.insert(v.end(), q.begin(), q.end());
    }
    f.Draw(v);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

} // namespace glyph_quads

TEST(RasterFastPaths, CulledGlyphQuadsSameAsTheGenericPath) {
    namespace g = glyph_quads;
    const auto background = [] {
        FastFixture f(g::kW, g::kH);
        f.Background(g::kW, g::kH, 37);
        return f.BackBufferPixels();
    }();
    for (const g::SGlyphCullCase& c : g::kGlyphCullCases) {
        SCOPED_TRACE(c.name);
        const auto fast = g::DrawGlyphs(c, true);
        const auto generic = g::DrawGlyphs(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        size_t drawn = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % g::kW << "," << i / g::kW;
            drawn += fast[i] != background[i];
        }
        if (c.drawsSome) {
            EXPECT_GT(drawn, 300u);
        } else {
            // Only the quad whose NaN right edge reads as 0 (left of its left edge) turns round.
            EXPECT_LT(drawn, 100u);
        }
    }
}
