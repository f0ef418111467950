// Axis-aligned quads of one stage at any scale under an alpha test, over a texture whose alpha
// comes in long stretches (rows that all pass, rows that all fail, rows of both in stretches of
// a few texels, rows of noise): the rasteriser's quad path against the generic path, the
// target's bytes and the depths byte for byte, and, where depth is written, the depth shown by a
// quad drawn behind.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/Objects.h"

#include <cstring>

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::SRandom;
using raster::V;

// Named, so that its helpers stay apart from the other tables built in the same unit.
namespace scaled_alpha_test {
namespace {

constexpr UINT kW = 320, kH = 200, kTex = 64;

enum EBlend { kOff, kNormal, kAdd, kRevSub, kMultiply };

struct SAlphaCase {
    const char* name;
    DWORD filter;
    D3DFORMAT format;
    DWORD func, ref;
    DWORD diffuse;
    DWORD colorOp, alphaOp; // the stage's rules: the texel's against the diffuse
    EBlend blend;
    bool depth, fog;
    bool secondStage; // a second stage without a texture: the factor times the first's result
    D3DFORMAT target = D3DFMT_X8R8G8B8;
    UINT texW = 64; // the texture's width (its height is kTex)
};

constexpr DWORD kP = D3DTEXF_POINT, kL = D3DTEXF_LINEAR;
constexpr DWORD kGE = D3DCMP_GREATEREQUAL, kMod = D3DTOP_MODULATE, kAlways = D3DCMP_ALWAYS;
constexpr DWORD kArg1 = D3DTOP_SELECTARG1, kArg2 = D3DTOP_SELECTARG2;
constexpr D3DFORMAT kA = D3DFMT_A8R8G8B8, kX = D3DFMT_X8R8G8B8;

const SAlphaCase kCases[] = {
    // The bloom's: blurs at alpha 64 and 32, enlargement added at alpha 127.
    {"point blur step, normal blend", kP, kA, kGE, 16, 0x40FFE0C0, kMod, kMod, kNormal, false,
     false, false},
    {"point blur step at a quarter", kP, kA, kGE, 16, 0x20FFE0C0, kMod, kMod, kNormal, false, false,
     false},
    {"bilinear add", kL, kA, kGE, 16, 0x7FFFE0C0, kMod, kMod, kAdd, false, false, false},
    {"point multiply", kP, kA, kGE, 16, 0xFFFFE0C0, kMod, kMod, kMultiply, false, false, false},
    {"greater, bilinear normal blend", kL, kA, D3DCMP_GREATER, 0x80, 0xFFFFE0C0, kMod, kMod,
     kNormal, false, false, false},
    {"greater, blending off", kP, kA, D3DCMP_GREATER, 0x40, 0xC8FFE0C0, kMod, kMod, kOff, false,
     false, false},
    {"less, reverse subtract", kL, kA, D3DCMP_LESS, 0x50, 0xFFFFE0C0, kMod, kMod, kRevSub, false,
     false, false},
    {"less or equal, point", kP, kA, D3DCMP_LESSEQUAL, 0x30, 0xB4FFE0C0, kMod, kMod, kNormal, false,
     false, false},
    {"equal, point", kP, kA, D3DCMP_EQUAL, 0xF0, 0xFFFFE0C0, kMod, kMod, kNormal, false, false,
     false},
    {"not equal, bilinear", kL, kA, D3DCMP_NOTEQUAL, 0x08, 0xFFFFE0C0, kMod, kMod, kNormal, false,
     false, false},
    {"never", kP, kA, D3DCMP_NEVER, 0x10, 0xFFFFE0C0, kMod, kMod, kNormal, false, false, false},
    {"always passes: opaque texels", kP, D3DFMT_X8R8G8B8, kGE, 0x40, 0xFFFFFFFF, kMod, kMod,
     kNormal, false, false, false},
    {"faded opaque texels, passing", kP, D3DFMT_X8R8G8B8, kGE, 0x40, 0x50FFFFFF, kMod, kMod, kAdd,
     false, false, false},
    {"always fails: faded opaque texels", kL, D3DFMT_X8R8G8B8, kGE, 0x40, 0x30FFFFFF, kMod, kMod,
     kNormal, false, false, false},
    {"texel alpha alone", kL, kA, kGE, 0x60, 0x10FFE0C0, kMod, D3DTOP_SELECTARG1, kNormal, false,
     false, false},
    {"picture faded by the diffuse alpha, passing", kP, kA, kGE, 0x60, 0x70FFE0C0,
     D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, kNormal, false, false, false},
    {"picture faded by the diffuse alpha, failing", kP, kA, kGE, 0x60, 0x50FFE0C0,
     D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, kNormal, false, false, false},
    {"depth written only where it passes, point", kP, kA, kGE, 0x60, 0xFFFFE0C0, kMod, kMod,
     kNormal, true, false, false},
    {"depth written only where it passes, bilinear", kL, kA, D3DCMP_GREATER, 0x20, 0xA0FFE0C0, kMod,
     kMod, kAdd, true, false, false},
    {"depth and fog", kL, kA, kGE, 0x40, 0xE6FFE0C0, kMod, kMod, kNormal, true, true, false},
    {"fog", kP, kA, kGE, 0x40, 0xE6FFE0C0, kMod, kMod, kAdd, false, true, false},
    {"a second stage scales alpha", kP, kA, kGE, 0x40, 0xFFFFE0C0, kMod, kMod, kNormal, false,
     false, true},
    {"opaque texels, a second stage, no test", kP, kX, kAlways, 0, 0xFFFFE0C0, kMod, kMod, kNormal,
     false, false, true},
    // Sprites over depth: the texels as they are, read in place where they lie in order.
    {"texels as they are, depth, normal blend", kP, kA, kGE, 1, 0xFFFFFFFF, kArg1, kArg1, kNormal,
     true, false, false},
    {"texels as they are, depth, normal blend, alpha target", kP, kA, kGE, 1, 0xFFFFFFFF, kArg1,
     kArg1, kNormal, true, false, false, kA},
    {"texels as they are, depth, added, alpha target", kP, kA, kGE, 0x10, 0xFFFFFFFF, kArg1, kArg1,
     kAdd, true, false, false, kA},
    {"texels as they are, depth, reverse subtract", kP, kA, D3DCMP_GREATER, 0x40, 0xFFFFFFFF, kArg1,
     kArg1, kRevSub, true, false, false},
    {"texels as they are, depth, multiplied, alpha target", kP, kA, kGE, 0x10, 0xFFFFFFFF, kArg1,
     kArg1, kMultiply, true, false, false, kA},
    {"texels as they are, depth and fog, blending off", kP, kA, D3DCMP_LESS, 0x80, 0xFFFFFFFF,
     kArg1, kArg1, kOff, true, true, false},
    {"less or equal, depth, modulated, alpha target", kP, kA, D3DCMP_LESSEQUAL, 0x60, 0xC0FFE0C0,
     kMod, kMod, kNormal, true, false, false, kA},
    {"not equal, depth and fog, added", kP, kA, D3DCMP_NOTEQUAL, 0xF0, 0xFFFFE0C0, kMod, kMod, kAdd,
     true, true, false},
    {"equal, depth, point", kP, kA, D3DCMP_EQUAL, 0xE8, 0xFFFFFFFF, kArg1, kArg1, kNormal, true,
     false, false},
    {"never, depth", kP, kA, D3DCMP_NEVER, 0x10, 0xFFFFFFFF, kArg1, kArg1, kNormal, true, false,
     false},
    // No alpha test: the walls' copies over depth, fogged.
    {"copy, depth and fog", kP, kA, kAlways, 0, 0xFFC0E0FF, kMod, kMod, kOff, true, true, false},
    {"copy, depth and fog, alpha target", kP, kA, kAlways, 0, 0xFFC0E0FF, kMod, kMod, kOff, true,
     true, false, kA},
    {"copy, depth, texels as they are", kP, kA, kAlways, 0, 0xFFFFFFFF, kArg1, kArg1, kOff, true,
     false, false},
    {"copy, texels as they are", kP, kA, kAlways, 0, 0xFFFFFFFF, kArg1, kArg1, kOff, false, false,
     false},
    {"normal blend, depth and fog, bilinear", kL, kA, kAlways, 0, 0xA0C0E0FF, kMod, kMod, kNormal,
     true, true, false},
    {"no test, modulated, normal blend", kP, kA, kAlways, 0, 0xC0FFE0C0, kMod, kMod, kNormal, false,
     false, false},
    {"no test, texels as they are, added, alpha target", kP, kA, kAlways, 0, 0xFFFFFFFF, kArg1,
     kArg1, kAdd, false, false, false, kA},
    {"opaque texels as they are, depth, normal blend", kP, kX, kGE, 0x40, 0xFFFFFFFF, kArg1, kArg1,
     kNormal, true, false, false},
    {"opaque texels as they are, copy, alpha target", kP, kX, kAlways, 0, 0xFFFFFFFF, kArg1, kArg1,
     kOff, false, false, false, kA},
    // A second stage: the tail of one step a pass, its depth written after the alpha test, or
    // by the depth test without one.
    {"second stage, depth, alpha tested", kP, kA, kGE, 0x60, 0xFFFFE0C0, kMod, kMod, kNormal, true,
     false, true},
    {"second stage, depth and fog, no test", kL, kA, kAlways, 0, 0xC0FFE0C0, kMod, kMod, kNormal,
     true, true, true},
    // A texture of a width that is no power of two: its table's columns in doubt.
    {"odd width, 1:1 on texel edges, depth, texels as they are", kP, kA, kGE, 1, 0xFFFFFFFF, kArg1,
     kArg1, kNormal, true, false, false, kX, 48},
    {"odd width, no test, modulated, added", kP, kA, kAlways, 0, 0xC0FFFFFF, kMod, kMod, kAdd,
     false, false, false, kX, 48},
    // A constant alpha: the test decided once a quad.
    {"faded opaque texels at the reference, greater: failing", kP, kX, D3DCMP_GREATER, 0x60,
     0x60FFFFFF, kMod, kMod, kNormal, true, false, false},
    {"faded opaque texels at the reference, less or equal: passing", kP, kX, D3DCMP_LESSEQUAL, 0x60,
     0x60FFFFFF, kMod, kMod, kAdd, true, true, false},
    {"opaque texels faded to 0, copy, alpha target", kP, kX, kAlways, 0, 0x00FFFFFF, kMod, kMod,
     kOff, false, false, false, kA},
    {"diffuse alpha, passing, depth and fog", kP, kA, kGE, 0x60, 0x70FFE0C0, kArg1, kArg2, kNormal,
     true, true, false},
    {"diffuse alpha, failing, depth and fog", kP, kA, kGE, 0x60, 0x50FFE0C0, kArg1, kArg2, kNormal,
     true, true, false},
    {"diffuse alpha, passing, depth, added, alpha target", kL, kX, kGE, 0x10, 0x5FFFE0C0, kArg1,
     kArg2, kAdd, true, false, false, kA},
    {"diffuse alpha, passing, copy", kP, kX, D3DCMP_LESS, 0x80, 0x70FFE0C0, kArg1, kArg2, kOff,
     false, false, false},
    {"diffuse alpha, passing, multiplied, alpha target", kP, kX, kGE, 0x10, 0xFFFFE0C0, kArg1,
     kArg2, kMultiply, false, false, false, kA},
    {"diffuse alpha, failing, bilinear", kL, kA, D3DCMP_GREATER, 0x40, 0x40FFE0C0, kArg1, kArg2,
     kAdd, false, false, false},
};

// Texel alphas in stretches, by rows of eight texels: 0-7 pass under most tests (0xF0), 8-15
// fail (0x08), 16-23 runs of 3 to 21 texels of either, 24-31 the same shifted, 32-39 a ramp along
// the row through every alpha, 40-47 high with single low texels (the last among them), 48-63
// noise. Colours are noise.
std::vector<uint32_t> StretchTexels(UINT w) {
    SRandom r{41};
    std::vector<uint32_t> px(w * kTex);
    for (UINT y = 0; y < kTex; ++y) {
        for (UINT x = 0; x < w; ++x) {
            const uint32_t noise = r.Next();
            uint32_t a = noise >> 24;
            const UINT band = y / 8;
            if (band == 0) {
                a = 0xF0;
            } else if (band == 1) {
                a = 0x08;
            } else if (band == 2 || band == 3) {
                static const UINT kLengths[] = {3, 21, 5, 13, 9, 17, 4, 7};
                UINT at = band == 3 ? x + 11 : x, k = 0;
                while (at >= kLengths[k % 8]) {
                    at -= kLengths[k % 8];
                    ++k;
                }
                a = k % 2 == 0 ? 0xF0 : 0x08;
            } else if (band == 4) {
                a = (x * 4 + y) & 0xFF;
            } else if (band == 5) {
                a = x % 23 == 7 || x == w - 1 ? 0x0C : 0xE8;
            }
            px[y * w + x] = (noise & 0x00FFFFFFu) | a << 24;
        }
    }
    return px;
}

IDirect3DTexture9* MakeTexture(IDirect3DDevice9* dev, const std::vector<uint32_t>& px, UINT w,
                               D3DFORMAT fmt) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, kTex, 1, 0, fmt, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < kTex; ++y) {
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, px.data() + y * w, w * 4);
    }
    t->UnlockRect(0);
    return t;
}

void Draw(IDirect3DDevice9* dev, const std::vector<V>& v) {
    DrawList(dev, v);
}

// A case's target bytes as stored (the X8R8G8B8 target's unused byte included), then its depths.
struct SDrawn {
    std::vector<uint32_t> colour;
    std::vector<uint16_t> depth;
};

SDrawn DrawCase(const SAlphaCase& c, bool fast) {
    SetRasterFastPaths(fast);
    DeviceFixture f(kW, kH);
    IDirect3DDevice9* dev = f.dev.get();
    ComPtr<IDirect3DSurface9> target;
    ComPtr<IDirect3DTexture9> targetTexture;
    f.SetTarget(c.target == D3DFMT_A8R8G8B8, targetTexture, target);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetFVF(kFvf);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
    dev->SetRenderState(D3DRS_ZENABLE, c.depth);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, c.depth);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    if (c.depth) {
        // Near bars over parts of the quads: rows hidden whole, in the middle and at both ends,
        // and the rows of the quad on texel edges left ten pixels (its columns 15 to 24).
        const float bars[][5] = {{0, 30, kW, 5, 0.05f},    {150, 0, 9, kH, 0.05f},
                                 {0, 70, 40, 6, 0.05f},    {250, 70, 70, 6, 0.05f},
                                 {20, 120, 15, 30, 0.05f}, {45, 120, 71, 30, 0.05f}};
        for (const auto& b : bars) {
            Draw(dev, raster::Quad(b[0], b[1], b[2], b[3], 0, 0, 1, 1, 0xFF8040C0u, b[4]));
        }
    }
    ComPtr<IDirect3DTexture9> tex;
    tex.p = MakeTexture(dev, StretchTexels(c.texW), c.texW, c.format);
    dev->SetTexture(0, tex.get());
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    if (c.secondStage) {
        dev->SetTextureStageState(1, D3DTSS_COLOROP, kMod);
        dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        dev->SetTextureStageState(1, D3DTSS_ALPHAOP, kMod);
        dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x90C0E0FFu);
    }
    const DWORD blends[][3] = {{D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
                               {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
                               {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
                               {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
                               {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD}};
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend != kOff);
    dev->SetRenderState(D3DRS_SRCBLEND, blends[c.blend][0]);
    dev->SetRenderState(D3DRS_DESTBLEND, blends[c.blend][1]);
    dev->SetRenderState(D3DRS_BLENDOP, blends[c.blend][2]);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    dev->SetRenderState(D3DRS_ALPHAREF, c.ref);
    dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060A0);
    struct SQuad {
        float x0, y0, x1, y1, u0, v0, u1, v1;
    };
    const SQuad quads[] = {
        {-3, 0, 61, 64, 0, 0, 1, 1},                           // 1:1, shifted by whole pixels
        {2, 1, 66, 65, 0, 0, 1, 1},                            // the same the other way
        {70, 0, 262, 96, 0, 0, 1, 1},                          // enlarged 3x and 1.5x
        {-10, 100, 310, 164, 0, 0, 5, 1},                      // over two runs of 256 pixels
        {270, 0, 315, 45, 0.1f, 0.05f, 0.8f, 0.75f},           // shrunk
        {200.3f, 170.7f, 290.9f, 199.4f, 0.2f, 0, 0.9f, 0.5f}, // corners between pixels
        {10, 166, 140, 196, 1, 0.25f, 0, 0.6f},                // mirrored along the rows
        {145, 40, 150, 64, 0, 0, 5.0f / 64, 0.375f},           // 1:1, five pixels wide
        {146, 0, 163, 20, 0.5f, 0.5f, 0.765625f, 0.8125f},     // 1:1, cut to four by a bar
        {300, 100, 313, 130, 0.25f, 0, 0.453125f, 0.46875f},   // 1:1, thirteen wide
        // 1:1 across, the pixels' centres on texel edges (doubtful where the width is no power
        // of two), then mirrored.
        {20, 120, 116, 150, 0, 0, 96.0f / static_cast<float>(c.texW), 0.46875f},
    };
    std::vector<V> v;
    int i = 0;
    for (const SQuad& q : quads) {
        const DWORD colour = c.diffuse;
        const V corner[4] = {{q.x0, q.y0, 0, 1, colour, 0, q.u0, q.v0},
                             {q.x1, q.y0, 0, 1, colour, 0, q.u1, q.v0},
                             {q.x0, q.y1, 0, 1, colour, 0, q.u0, q.v1},
                             {q.x1, q.y1, 0, 1, colour, 0, q.u1, q.v1}};
        for (int k : {2, 1, 0, 3, 1, 2}) {
            V p = corner[k];
            p.z = 0.2f + 0.1f * static_cast<float>(i % 5);
            p.specular = static_cast<DWORD>(0x30 + 0x40 * (i % 4)) << 24;
            v.push_back(p);
        }
        ++i;
    }
    Draw(dev, v);
    if (c.depth) {
        // Behind the nearer quads, in front of the farther ones and of the cleared depth.
        dev->SetTexture(0, nullptr);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
        Draw(dev, raster::Quad(0, 0, kW, kH, 0, 0, 1, 1, 0xFF20C040u, 0.45f));
    }
    SDrawn drawn;
    const d3d::CPixelBuffer& px = d3d::CSoftSurface::From(target.get())->Pixels();
    drawn.colour.resize(static_cast<size_t>(kW) * kH);
    for (UINT y = 0; y < kH; ++y) {
        std::memcpy(drawn.colour.data() + static_cast<size_t>(y) * kW, px.Row(y), kW * 4);
    }
    ComPtr<IDirect3DSurface9> ds;
    EXPECT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    const d3d::CPixelBuffer& z = d3d::CSoftSurface::From(ds.get())->Pixels();
    drawn.depth.resize(static_cast<size_t>(kW) * kH);
    for (UINT y = 0; y < kH; ++y) {
        std::memcpy(drawn.depth.data() + static_cast<size_t>(y) * kW, z.Row(y), kW * 2);
    }
    SetRasterFastPaths(true);
    return drawn;
}

TEST(RasterScaledAlphaTest, PassingAndFailingStretchesSameAsTheGenericPath) {
    for (const SAlphaCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const SDrawn fast = DrawCase(c, true);
        const SDrawn generic = DrawCase(c, false);
        ASSERT_EQ(fast.colour.size(), generic.colour.size());
        for (size_t i = 0; i < fast.colour.size(); ++i) {
            ASSERT_EQ(fast.colour[i], generic.colour[i]) << "pixel " << i % kW << "," << i / kW;
        }
        for (size_t i = 0; i < fast.depth.size(); ++i) {
            ASSERT_EQ(fast.depth[i], generic.depth[i]) << "depth " << i % kW << "," << i / kW;
        }
    }
}

} // namespace

} // namespace scaled_alpha_test
