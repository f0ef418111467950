// The 3D span shader's texture reads, depth, fog, alpha test and blends against the generic path
// (fast paths off), pixel for pixel: a floor and a wall in perspective, seen through a camera as
// the maze and the battle scenes draw them.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/Objects.h"
#include "platform/d3d/RasterInternal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::SRandom;
using raster::V;

// Named, so that its helpers stay apart from the other tables built in the same unit.
namespace span3d_test {
namespace {

// The colour of a surface's pixels: the texel times the diffuse colour, the texel alone, or
// the diffuse colour alone (no texture bound).
enum EColour { kModulate, kTexel, kDiffuse };

struct SSpanCase {
    const char* name;
    D3DFORMAT format;
    UINT w, h;               // the texture's size (any size: not only powers of two)
    DWORD filter, mipFilter; // mipFilter NONE: one level
    DWORD addrU, addrV;
    DWORD srcBlend, dstBlend; // 0, 0: blending off
    DWORD blendOp;            // 0: add
    bool fog, lit, alphaTest;
    float repeat;              // texture repeats across the floor (small: magnified near)
    float shift;               // added to every coordinate (outside [0, 1]: addressing matters)
    bool orthographic = false; // every vertex at one rhw: no perspective divide
    bool depthWrite = true;
    bool hidden = false; // a near box hides the left of the middle rows; a wide floor under it
    bool twoStages = false; // a second stage multiplies by the same texture again
    DWORD zFunc = D3DCMP_LESSEQUAL; // the surfaces' depth test (others: the floor drawn twice)
    int fogFactor = -1; // 0..255: every corner's fog factor (else fading toward the far edge)
    float zScale = 1, zShift = 0; // every corner's depth z becomes z zScale + zShift
    EColour colour = kModulate;
    uint32_t unlit = 0xFFFFFFFFu; // the diffuse colour of unlit corners
    DWORD alphaFunc = D3DCMP_GREATER; // the alpha test's, against 0x50
};

constexpr DWORD P = D3DTEXF_POINT, L = D3DTEXF_LINEAR, N = D3DTEXF_NONE;
constexpr DWORD WR = D3DTADDRESS_WRAP, CL = D3DTADDRESS_CLAMP, MI = D3DTADDRESS_MIRROR;
constexpr DWORD SA = D3DBLEND_SRCALPHA, ISA = D3DBLEND_INVSRCALPHA, ONE = D3DBLEND_ONE;
constexpr D3DFORMAT A8 = D3DFMT_A8R8G8B8, X8 = D3DFMT_X8R8G8B8;

const SSpanCase kCases[] = {
    // Clamped and mirrored reads of one 32-bit level (the battle's backgrounds and effects).
    {"bilinear clamp, magnified, normal blend", A8, 64, 64, L, N, CL, CL, SA, ISA, 0, true, true,
     false, 0.7f, -0.2f},
    {"bilinear clamp, minified, additive", A8, 128, 128, L, N, CL, CL, SA, ONE, 0, true, false,
     false, 9, -3.6f},
    {"bilinear clamp u, mirror v, opaque, lit", X8, 64, 32, L, N, CL, MI, 0, 0, 0, false, true,
     false, 3, -1.1f},
    {"bilinear mirror, far negative coordinates, multiplied", A8, 32, 64, L, N, MI, MI,
     D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0, true, true, false, 7, -41.3f},
    {"point mirror, minified, alpha test", A8, 64, 64, P, N, MI, MI, SA, ISA, 0, true, false, true,
     11, -5.5f},
    {"point clamp, magnified, opaque", X8, 64, 64, P, N, CL, CL, 0, 0, 0, false, false, false, 0.6f,
     -0.3f},
    {"point clamp, X8 read as opaque, normal blend", X8, 64, 64, P, N, CL, MI, SA, ISA, 0, true,
     true, false, 2.2f, -0.6f},
    {"bilinear clamp, no divide, alpha test, lit", A8, 64, 64, L, N, CL, CL, SA, ISA, 0, true, true,
     true, 2, -0.5f, true},
    {"bilinear clamp, reverse subtract", A8, 64, 64, L, N, CL, CL, SA, ONE, D3DBLENDOP_REVSUBTRACT,
     false, true, false, 2.5f, -0.7f},
    // Sizes that are not powers of two, wrapped, clamped and mirrored.
    {"bilinear wrap, 48x40, normal blend", A8, 48, 40, L, N, WR, WR, SA, ISA, 0, true, true, false,
     5, -2.3f},
    {"point wrap, 40x24, alpha test", A8, 40, 24, P, N, WR, WR, SA, ISA, 0, true, false, true, 6,
     -7.1f},
    {"bilinear mirror, 36x52, opaque", X8, 36, 52, L, N, MI, MI, 0, 0, 0, true, true, false, 4,
     -2.9f},
    // Mip levels: a single level chosen per triangle (point) and two levels blended.
    {"bilinear clamp, point mip levels, fogged", A8, 64, 64, L, P, CL, CL, SA, ISA, 0, true, true,
     false, 12, -0.4f},
    {"bilinear mirror, point mip levels, additive", X8, 64, 64, L, P, MI, MI, SA, ONE, 0, true,
     false, false, 14, -6.2f},
    {"bilinear clamp, blended mip levels", A8, 64, 64, L, L, CL, CL, SA, ISA, 0, true, true, false,
     10, -0.6f},
    {"bilinear wrap, blended mip levels, alpha test", A8, 64, 64, L, L, WR, WR, SA, ISA, 0, true,
     true, true, 16, -0.3f},
    // 16-bit levels (read through the generic sampler by both).
    {"bilinear clamp, R5G6B5", D3DFMT_R5G6B5, 64, 64, L, N, CL, CL, 0, 0, 0, true, true, false, 3,
     -0.8f},
    {"point mirror, A4R4G4B4, alpha test", D3DFMT_A4R4G4B4, 64, 64, P, P, MI, MI, SA, ISA, 0, true,
     false, true, 8, -2.2f},
    {"bilinear wrap, A1R5G5B5, alpha test", D3DFMT_A1R5G5B5, 64, 64, L, N, WR, WR, SA, ISA, 0,
     false, true, true, 5, -0.1f},
    // Wrapped 32-bit levels of power-of-two sizes (the maze's walls and floors).
    {"point wrap, fogged, lit", X8, 64, 64, P, N, WR, WR, 0, 0, 0, true, true, false, 4, 0},
    {"point wrap, alpha test, additive", A8, 64, 64, P, P, WR, WR, ONE, ONE, 0, true, true, true, 6,
     0},
    {"bilinear wrap, alpha test without depth write", A8, 64, 64, L, N, WR, WR, SA, ISA, 0, true,
     false, true, 7, 0, false, false},
    // Rows whose first pixels (or first 256) are hidden by a nearer box drawn before them.
    {"point wrap, fogged, lit, partly hidden", X8, 64, 64, P, N, WR, WR, 0, 0, 0, true, true,
     false, 4, 0, false, true, true},
    {"bilinear clamp, normal blend, alpha test, partly hidden", A8, 64, 64, L, N, CL, CL, SA, ISA,
     0, true, true, true, 3, -0.4f, false, true, true},
    {"bilinear clamp, no divide, fogged, lit, partly hidden", A8, 64, 64, L, N, CL, CL, SA, ISA, 0,
     true, true, false, 2, -0.5f, true, true, true},
    {"point mip levels, fogged, unlit, partly hidden", A8, 64, 64, P, P, WR, WR, SA, ISA, 0, true,
     false, false, 9, 0, false, true, true},
    {"point wrap, two stages, fogged, lit, partly hidden", X8, 64, 64, P, N, WR, WR, 0, 0, 0, true,
     true, false, 4, 0, false, true, true, true},
    // Other depth tests: equal depths fail the strict one, the floor's own shows through the
    // wall's where they differ.
    {"point wrap, fogged, lit, partly hidden, depth less", X8, 64, 64, P, N, WR, WR, 0, 0, 0, true,
     true, false, 4, 0, false, true, true, false, D3DCMP_LESS},
    {"bilinear clamp, normal blend, partly hidden, depth not equal", A8, 64, 64, L, N, CL, CL, SA,
     ISA, 0, true, true, false, 3, -0.4f, false, true, true, false, D3DCMP_NOTEQUAL},
    // Fog whose factor is the same at every corner: none (255) and some.
    {"point wrap, lit, fog factor 255 throughout", X8, 64, 64, P, N, WR, WR, 0, 0, 0, true, true,
     false, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, 255},
    {"point wrap, unlit, blended, fog factor 96 throughout", A8, 64, 64, P, N, WR, WR, SA, ISA, 0,
     true, false, false, 5, 0, false, true, true, false, D3DCMP_LESSEQUAL, 96},
    // Depths far outside [0, 1] (clamped), some rows crossing its ends.
    {"point wrap, lit, depths far beyond both ends", X8, 64, 64, P, N, WR, WR, 0, 0, 0, false,
     true, false, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, -1, 90000.0f, -40000.0f},
    {"point wrap, lit, depths a little beyond both ends", X8, 64, 64, P, N, WR, WR, 0, 0, 0, false,
     true, false, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, -1, 1.6f, -0.3f},
    // Each blend the game uses over rows partly hidden (depth masks), fogged, after the texels
    // are coloured: lit (per-pixel diffuse), unlit (a constant colour) or taken as they are.
    {"point wrap, unlit, additive, fogged, partly hidden", A8, 64, 64, P, N, WR, WR, SA, ONE, 0,
     true, false, false, 5, 0, false, true, true, false, D3DCMP_LESSEQUAL, -1, 1, 0, kModulate,
     0xC0A0B0D0u},
    {"point wrap, lit, reverse subtract, fogged, partly hidden", A8, 64, 64, P, N, WR, WR, SA, ONE,
     D3DBLENDOP_REVSUBTRACT, true, true, false, 5, 0, false, true, true},
    {"point wrap, lit, multiplied, fogged, partly hidden", A8, 64, 64, P, N, WR, WR,
     D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0, true, true, false, 5, 0, false, true, true},
    {"point wrap, texels alone, fogged, partly hidden", X8, 64, 64, P, N, WR, WR, 0, 0, 0, true,
     false, false, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, -1, 1, 0, kTexel},
    {"point wrap, texels alone, normal blend, fog factor 96 throughout", A8, 64, 64, P, N, WR, WR,
     SA, ISA, 0, true, false, false, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, 96, 1, 0,
     kTexel},
    {"point wrap, unlit, normal blend, no fog, partly hidden", A8, 64, 64, P, N, WR, WR, SA, ISA,
     0, false, false, false, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, -1, 1, 0, kModulate,
     0xC0A0B0D0u},
    // The alpha test's other comparisons, its depth written only where it passes.
    {"point wrap, alpha test less, opaque, fogged, partly hidden", A8, 64, 64, P, N, WR, WR, 0, 0,
     0, true, true, true, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, -1, 1, 0, kModulate,
     0xFFFFFFFFu, D3DCMP_LESS},
    {"point wrap, alpha test less or equal, additive, partly hidden", A8, 64, 64, P, N, WR, WR, SA,
     ONE, 0, false, false, true, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, -1, 1, 0,
     kTexel, 0xFFFFFFFFu, D3DCMP_LESSEQUAL},
    {"point wrap, alpha test not equal, normal blend, fog factor 96", A8, 64, 64, P, N, WR, WR, SA,
     ISA, 0, true, false, true, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, 96, 1, 0,
     kModulate, 0xC0A0B0D0u, D3DCMP_NOTEQUAL},
    {"bilinear clamp, alpha test greater or equal, multiplied, lit, partly hidden", A8, 64, 64, L,
     N, CL, CL, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0, true, true, true, 3, -0.4f, false, true,
     true, false, D3DCMP_LESSEQUAL, -1, 1, 0, kModulate, 0xFFFFFFFFu, D3DCMP_GREATEREQUAL},
    {"point wrap, 32x64, lit, fogged, partly hidden", X8, 32, 64, P, N, WR, WR, 0, 0, 0, true,
     true, false, 4, 0, false, true, true},
    // No texture, one colour: the alpha test passes every pixel or none.
    {"untextured, one colour, fogged, alpha test passes, partly hidden", A8, 64, 64, P, N, WR, WR,
     SA, ISA, 0, true, false, true, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, -1, 1, 0,
     kDiffuse, 0xC0A0B0D0u},
    {"untextured, one colour, opaque, fog factor 96, alpha test passes", A8, 64, 64, P, N, WR, WR,
     0, 0, 0, true, false, true, 4, 0, false, true, true, false, D3DCMP_LESSEQUAL, 96, 1, 0,
     kDiffuse, 0x90A0B0D0u},
    {"untextured, one colour, alpha test fails (nothing drawn)", A8, 64, 64, P, N, WR, WR, SA, ISA,
     0, true, false, true, 4, 0, false, true, false, false, D3DCMP_LESSEQUAL, -1, 1, 0, kDiffuse,
     0x50A0B0D0u},
};

// One surface of n x n quads of a case (see GridSurface).
std::vector<V> Surface(const SSpanCase& c, int n, float cx, float horizon, float span, float drop,
                       float nearW, float farW, float repeat, float zBias, bool wall) {
    auto v = raster::GridSurface(
        {n, cx, horizon, span, drop, nearW, farW, zBias, wall, c.orthographic},
        {repeat, c.shift, 1.3f, c.shift * 0.7f, c.lit, c.fog, c.unlit});
    for (V& p : v) {
        if (c.fogFactor >= 0) {
            p.specular = static_cast<uint32_t>(c.fogFactor) << 24;
        }
        p.z = p.z * c.zScale + c.zShift;
    }
    return v;
}

constexpr UINT kW = 300, kH = 200; // rows longer than the shader's 256-pixel parts

struct SSpanFixture : DeviceFixture {
    SSpanFixture() : DeviceFixture(kW, kH) {
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetFVF(kFvf);
    }
    // A managed texture of noise (16-bit formats take the low half), every fifth texel nearly
    // transparent; each level has its own texels.
    IDirect3DTexture9* Texture(const SSpanCase& c) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(c.w, c.h, c.mipFilter == N ? 1 : 0, 0, c.format,
                                     D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        SRandom r{41};
        for (UINT l = 0; l < t->GetLevelCount(); ++l) {
            D3DLOCKED_RECT lr;
            EXPECT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
            const UINT lw = std::max(1u, c.w >> l), lh = std::max(1u, c.h >> l);
            for (UINT y = 0; y < lh; ++y) {
                BYTE* row = static_cast<BYTE*>(lr.pBits) + y * lr.Pitch;
                for (UINT x = 0; x < lw; ++x) {
                    uint32_t v = r.Next();
                    if ((x + y * 3) % 5 == 0) {
                        v &= 0x0FFF0FFFu;
                    }
                    if (c.format == A8 || c.format == X8) {
                        std::memcpy(row + x * 4, &v, 4);
                    } else {
                        const auto s = static_cast<uint16_t>(v);
                        std::memcpy(row + x * 2, &s, 2);
                    }
                }
            }
            t->UnlockRect(l);
        }
        return t;
    }
    void Draw(const std::vector<V>& v) {
        DrawList(dev, v);
    }
    std::vector<uint32_t> Stored() {
        ComPtr<IDirect3DSurface9> bb;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        const d3d::CPixelBuffer& p = d3d::CSoftSurface::From(bb.get())->Pixels();
        std::vector<uint32_t> px(static_cast<size_t>(p.Width()) * p.Height());
        for (UINT y = 0; y < p.Height(); ++y) {
            std::memcpy(px.data() + static_cast<size_t>(y) * p.Width(), p.Row(y), p.Width() * 4);
        }
        return px;
    }
    std::vector<uint16_t> StoredDepth() {
        ComPtr<IDirect3DSurface9> ds;
        EXPECT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
        const d3d::CPixelBuffer& p = d3d::CSoftSurface::From(ds.get())->Pixels();
        std::vector<uint16_t> z(static_cast<size_t>(p.Width()) * p.Height());
        for (UINT y = 0; y < p.Height(); ++y) {
            std::memcpy(z.data() + static_cast<size_t>(y) * p.Width(), p.Row(y), p.Width() * 2);
        }
        return z;
    }
};

// A scene's colours and the depths it left.
struct SScene {
    std::vector<uint32_t> colour;
    std::vector<uint16_t> depth;
};

// The scene of a case: a grey-green background, a near post (and a near box), then the floor
// and a wall through it (and a wide floor). Where the alpha test removes the floor's pixels their
// depth is not written, and the wall shows behind them.
SScene DrawScene(const SSpanCase& c, bool fast) {
    SetRasterFastPaths(fast);
    SSpanFixture f;
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406050u, 1.0f, 0);
    f.dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // The post hides the last pixels of the rows' first parts.
    auto post = raster::Quad(248, 0, 9, kH, 0, 0, 1, 1, 0xFF30A050u);
    f.Draw(post);
    if (c.hidden) {
        f.Draw(raster::Quad(0, 60, 270, 60, 0, 0, 1, 1, 0xFF705030u));
        f.Draw(raster::Quad(0, 145, 271, 14, 0, 0, 1, 1, 0xFF705030u));
    }
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.Texture(c);
    const DWORD op = c.colour == kModulate ? D3DTOP_MODULATE
                     : c.colour == kTexel  ? D3DTOP_SELECTARG1
                                           : D3DTOP_SELECTARG2;
    f.dev->SetTexture(0, c.colour == kDiffuse ? nullptr : tex.get());
    f.dev->SetTextureStageState(0, D3DTSS_COLOROP, op);
    f.dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    f.dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    f.dev->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
    f.dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    f.dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    f.dev->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.addrU);
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.addrV);
    if (c.twoStages) {
        f.dev->SetTexture(1, tex.get());
        f.dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        f.dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        f.dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        f.dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        f.dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        f.dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        f.dev->SetSamplerState(1, D3DSAMP_MAGFILTER, c.filter);
        f.dev->SetSamplerState(1, D3DSAMP_MINFILTER, c.filter);
        f.dev->SetSamplerState(1, D3DSAMP_ADDRESSU, c.addrU);
        f.dev->SetSamplerState(1, D3DSAMP_ADDRESSV, c.addrV);
    }
    f.dev->SetRenderState(D3DRS_ZWRITEENABLE, c.depthWrite);
    f.dev->SetRenderState(D3DRS_ZFUNC, c.zFunc);
    f.dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
    f.dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF284C70);
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.dstBlend != 0);
    f.dev->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
    f.dev->SetRenderState(D3DRS_DESTBLEND, c.dstBlend);
    f.dev->SetRenderState(D3DRS_BLENDOP, c.blendOp != 0 ? c.blendOp : D3DBLENDOP_ADD);
    f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
    f.dev->SetRenderState(D3DRS_ALPHAREF, 0x50);
    f.dev->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
    f.Draw(Surface(c, 6, 150, 20, 420, 190, 1.0f, 9.0f, c.repeat, 0.0f, false));
    f.Draw(Surface(c, 5, 60, 100, 260, 160, 1.2f, 7.0f, c.repeat * 0.8f, 0.02f, true));
    if (c.zFunc != D3DCMP_LESSEQUAL) {
        // The floor again at the same depths, its texels moved: it shows only where the test
        // passes equal depths.
        SSpanCase moved = c;
        moved.shift += 0.37f;
        f.Draw(Surface(moved, 6, 150, 20, 420, 190, 1.0f, 9.0f, c.repeat, 0.0f, false));
    }
    if (c.hidden) {
        // Rows wider than 256 pixels, the first 256 of some of them hidden whole.
        f.Draw(Surface(c, 1, 150, 10, 300, 150, 1.0f, 5.0f, c.repeat, 0.01f, false));
    }
    SScene scene{f.Stored(), f.StoredDepth()};
    SetRasterFastPaths(true);
    return scene;
}

} // namespace

TEST(RasterSpan3D, MeshesSameAsTheGenericPath) {
    const auto background = [] {
        SetRasterFastPaths(false);
        SSpanFixture f;
        f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF406050u, 1.0f, 0);
        f.dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        f.Draw(raster::Quad(248, 0, 9, kH, 0, 0, 1, 1, 0xFF30A050u));
        SetRasterFastPaths(true);
        return f.Stored();
    }();
    for (const SSpanCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const SScene fast = DrawScene(c, true);
        const SScene generic = DrawScene(c, false);
        ASSERT_EQ(fast.colour.size(), generic.colour.size());
        size_t drawn = 0;
        for (size_t i = 0; i < fast.colour.size(); ++i) {
            ASSERT_EQ(fast.colour[i], generic.colour[i]) << "pixel " << i % kW << "," << i / kW;
            drawn += fast.colour[i] != background[i];
        }
        // Both surfaces really draw (the one whose colour fails the alpha test nothing).
        if (c.colour == kDiffuse && c.alphaTest && (c.unlit >> 24) <= 0x50) {
            EXPECT_EQ(drawn, 0u);
        } else {
            EXPECT_GT(drawn, 15000u);
        }
        // Depths one off leave the colours alike where nothing is drawn over them later.
        ASSERT_EQ(fast.depth.size(), generic.depth.size());
        for (size_t i = 0; i < fast.depth.size(); ++i) {
            ASSERT_EQ(fast.depth[i], generic.depth[i]) << "depth " << i % kW << "," << i / kW;
        }
    }
}

// The depth walk and test of a span against the serial walk it stands for: z = fl(z + dz) a
// pixel, each value clamped to [0, 1], scaled to 16 bits and rounded half away from zero, then
// compared with the depth row; every comparison, short spans (one pass) and long ones (runs of
// exact steps, a constant depth), the row's values one below, equal to and one above the span's.
// Asked to write, the values of the pixels that pass go into the row, the others stay. The test
// alone (its values given, or one value for every pixel) leaves the same.
TEST(RasterSpan3D, DepthWalkTestSameAsTheSerialWalk) {
    struct SWalk {
        const char* name;
        double z, dz;
    };
    const SWalk walks[] = {
        {"rising", 0.25, 1e-4},
        {"falling", 0.9, -3e-3},
        {"constant", 0.5, 0.0},
        {"constant at 0", 0.0, 0.0},
        {"from below 0", -0.01, 0.004},
        {"past 1", 0.999, 0.0007},
        {"near halves", 100.5 / 65535.0, 1.0 / 65535.0},
        {"across a binade", 0.1249, 2e-6},
        {"steps below the value's precision", 0.5, 1e-17},
    };
    const DWORD funcs[] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                           D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
    const int lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 15, 16, 17, 31, 40, 256};
    for (const SWalk& w : walks) {
        for (const int n : lengths) {
            // The serial walk's values and the row they are compared with.
            std::vector<uint16_t> want(static_cast<size_t>(n)), zrow(static_cast<size_t>(n));
            double end = w.z;
            for (int k = 0; k < n; ++k) {
                const auto i = static_cast<size_t>(k);
                want[i] = static_cast<uint16_t>(std::lround(std::clamp(end, 0.0, 1.0) * 65535.0));
                zrow[i] = static_cast<uint16_t>(std::clamp(want[i] + (k % 3) - 1, 0, 65535));
                end = end + w.dz;
            }
            for (const DWORD func : funcs) {
                for (const bool write : {false, true}) {
                    SCOPED_TRACE(testing::Message() << w.name << ", " << n << " pixels, func "
                                                    << func << (write ? ", written" : ""));
                    std::vector<uint16_t> zq(static_cast<size_t>(n) + 8, 0xABCDu);
                    std::vector<uint8_t> mask(static_cast<size_t>(n) + 8, 0xEEu);
                    std::vector<uint16_t> row = zrow;
                    row.resize(static_cast<size_t>(n) + 8, 0x1234u);
                    double z = w.z;
                    const int passed = d3d::raster::DepthWalkTest(func, z, w.dz, row.data(),
                                                                  zq.data(), mask.data(), n, write);
                    EXPECT_EQ(std::bit_cast<uint64_t>(z), std::bit_cast<uint64_t>(end));
                    for (int k = 0; k < n; ++k) {
                        ASSERT_EQ(zq[static_cast<size_t>(k)], want[static_cast<size_t>(k)])
                            << "pixel " << k;
                    }
                    // The mask, the row and the count the test leaves for the serial values.
                    const auto expectTested = [&](const std::vector<uint8_t>& m,
                                                  const std::vector<uint16_t>& r, int count) {
                        int wantPassed = 0;
                        for (int k = 0; k < n; ++k) {
                            const auto i = static_cast<size_t>(k);
                            const bool in = d3d::raster::Compare(func, want[i], zrow[i]);
                            ASSERT_EQ(m[i], in ? 1 : 0) << "pixel " << k;
                            ASSERT_EQ(r[i], write && in ? want[i] : zrow[i]) << "pixel " << k;
                            wantPassed += in ? 1 : 0;
                        }
                        for (size_t i = static_cast<size_t>(n); i < r.size(); ++i) {
                            ASSERT_EQ(r[i], 0x1234u) << "past the span, " << i;
                        }
                        EXPECT_EQ(count, wantPassed);
                    };
                    expectTested(mask, row, passed);
                    // The test alone over the same values, and over the constant's one value.
                    for (const bool constant : {false, true}) {
                        if (constant && w.dz != 0.0) {
                            continue;
                        }
                        SCOPED_TRACE(constant ? "tested as a constant" : "tested as values");
                        std::vector<uint16_t> tested = zrow;
                        tested.resize(static_cast<size_t>(n) + 8, 0x1234u);
                        std::fill(mask.begin(), mask.end(), 0xEEu);
                        expectTested(mask, tested,
                                     d3d::raster::DepthTestSpan(func, want.data(), constant,
                                                                tested.data(), mask.data(), n,
                                                                write));
                    }
                }
            }
        }
    }
}

// The point-sampled walk in perspective that estimates its texel coordinates in single
// precision (its SSE2 and AVX2 estimates alike) against the serial walk it stands for: q, u and v stepped a pixel at a time
// (fl(s + d)), each pixel's texel at floor(u / q W), floor(v / q H) (u and v times 1 / q), wrapped.
// Walks whose quotients sit on texel edges (the estimate then doubts them) and between, spans
// across the 64-pixel words of doubtful pixels, a texture taller than wide; the walk's end
// values bit for bit where asked for.
TEST(RasterSpan3D, PerspectivePointWalkSameAsTheSerialWalk) {
    constexpr UINT kW = 32, kH = 64;
    d3d::CPixelBuffer level;
    ASSERT_TRUE(level.Allocate(D3DFMT_X8R8G8B8, kW, kH));
    for (UINT y = 0; y < kH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(level.Row(y));
        for (UINT x = 0; x < kW; ++x) {
            row[x] = (y << 8) | x;
        }
    }
    d3d::raster::SSimpleTriangle st;
    st.tex = 1;
    st.level = &level;
    st.texelOr = 0xFF000000u;
    struct SWalk {
        const char* name;
        double q, dq, u, du, v, dv;
        bool edges; // some pixels' single-precision quotients floor to another texel
    };
    const SWalk walks[] = {
        // q constant: the quotients on exact texel edges, and near them (steps of a third
        // and a seventh of a texel, which doubles do not hold exactly).
        {"on every edge", 1.0, 0.0, 0.0, 1.0 / kW, 0.25, 0.25 / kH, false},
        {"near every third edge", 1.0, 0.0, 0.0, 1.0 / (3 * kW), 0.01, 1.0 / (7 * kH), true},
        // u and v proportional to q: every quotient lies on one texel edge, on either side of
        // it by the roundings.
        {"receding along edges", 0.5, 0.003, 0.5 * 5 / kW, 0.003 * 5 / kW, 0.5 * 9 / kH,
         0.003 * 9 / kH, true},
        {"nearing along a column edge", 2.0, -0.0021, 2.0 * 11 / kW, -0.0021 * 11 / kW, -0.4,
         0.0037, true},
        // Far along the texture, the quotients in tens of thousands of texels: a float's
        // fraction is coarse there, and the estimate's bounds decide many pixels.
        {"far along, receding", 1.5, 0.002, 3000.3, 0.37, -1500.1, 0.29, true},
        {"farther along, receding", 1.5, 0.002, 9000.3, 0.37, -4500.1, 0.29, true},
        {"far along, nearing", 3.0, -0.0035, 500.7, -0.21, -300.2, 0.17, true},
        {"far along the rows, nearing", 2.0, -0.0021, 0.3, 0.003, 350.9, -0.23, true},
        // q growing and shrinking: the quotients cross edges between pixels.
        {"receding", 0.5, 0.003, 0.1, 0.0041, 0.7, -0.0023, false},
        {"far, slow", 40.0, 0.01, 12.3, 0.02, 7.7, 0.015, false},
        {"one texel row", 1.25, 0.0007, 0.3, 0.0029, 0.5, 0.0, false},
    };
    const int lengths[] = {8, 9, 63, 64, 65, 127, 128, 129, 200, 256, 700};
    int misestimated = 0;
    for (const SWalk& w : walks) {
        int caseMisestimated = 0;
        for (const int n : lengths) {
            // The serial walk's texels and its end.
            std::vector<uint32_t> want(static_cast<size_t>(n));
            double q = w.q, u = w.u, v = w.v;
            for (int k = 0; k < n; ++k) {
                const double r = 1.0 / q;
                const int tx = static_cast<int>(std::floor(u * r * kW));
                const int ty = static_cast<int>(std::floor(v * r * kH));
                want[static_cast<size_t>(k)] = d3d::raster::WrappedTexel(
                    level.Bits(), level.Pitch(), kW - 1, kH - 1, st.texelOr, tx, ty);
                // The texel a single-precision quotient would give.
                const float fr = 1.0f / (static_cast<float>(w.q) + static_cast<float>(k) *
                                                                        static_cast<float>(w.dq));
                const float fu = (static_cast<float>(w.u) + k * static_cast<float>(w.du)) * fr;
                const float fv = (static_cast<float>(w.v) + k * static_cast<float>(w.dv)) * fr;
                caseMisestimated += static_cast<int>(std::floor(fu * kW)) != tx ||
                                    static_cast<int>(std::floor(fv * kH)) != ty;
                q = q + w.dq;
                u = u + w.du;
                v = v + w.dv;
            }
            {
                // The estimate's SSE2 and AVX2 kernels alike, each doubt word of the span's
                // pixels set whole (the words start as different garbage).
                SCOPED_TRACE(testing::Message() << w.name << ", " << n << " pixels, estimates");
                const d3d::raster::SPerspectiveEstimate e = {
                    static_cast<float>(w.u), static_cast<float>(w.du), static_cast<float>(w.v),
                    static_cast<float>(w.dv), static_cast<float>(w.q), static_cast<float>(w.dq),
                    static_cast<float>(kW),  static_cast<float>(kH),   0.01f, 0.99f, 0.01f, 0.99f};
                const size_t words = static_cast<size_t>(n + 63) / 64;
                std::vector<int32_t> cols[2], rows[2];
                std::vector<uint64_t> doubtU[2], doubtV[2];
                for (int j = 0; j < 2; ++j) {
                    cols[j].assign(static_cast<size_t>(n) + 8, 0);
                    rows[j].assign(static_cast<size_t>(n) + 8, 0);
                    const uint64_t garbage = j == 0 ? 0xA5A5A5A5A5A5A5A5u : 0x5A5A5A5A5A5A5A5Au;
                    doubtU[j].assign(words, garbage);
                    doubtV[j].assign(words, ~garbage);
                }
                d3d::raster::EstimateTexelCoords(e, n, cols[0].data(), rows[0].data(),
                                                 doubtU[0].data(), doubtV[0].data());
                (d3d::HaveAvx2() ? d3d::raster::EstimateTexelCoordsAvx2
                                 : d3d::raster::EstimateTexelCoords)(
                    e, n, cols[1].data(), rows[1].data(), doubtU[1].data(), doubtV[1].data());
                for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
                    ASSERT_EQ(cols[0][i], cols[1][i]) << "pixel " << i;
                    ASSERT_EQ(rows[0][i], rows[1][i]) << "pixel " << i;
                }
                for (size_t i = 0; i < words; ++i) {
                    const int inWord = std::min(64, n - static_cast<int>(i) * 64);
                    const uint64_t in = inWord == 64 ? ~uint64_t{0} : (uint64_t{1} << inWord) - 1;
                    EXPECT_EQ(doubtU[0][i] & in, doubtU[1][i] & in) << "word " << i;
                    EXPECT_EQ(doubtV[0][i] & in, doubtV[1][i] & in) << "word " << i;
                }
            }
            for (const bool needEnd : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << w.name << ", " << n << " pixels" << (needEnd ? ", end" : ""));
                d3d::raster::SSimpleWalk wk;
                wk.q = w.q;
                wk.dq = w.dq;
                wk.uv = _mm_setr_pd(w.u, w.v);
                wk.duv = _mm_setr_pd(w.du, w.dv);
                wk.wh = _mm_setr_pd(kW, kH);
                std::vector<uint32_t> texel(static_cast<size_t>(n) + 8, 0xDEADBEEFu);
                ASSERT_TRUE(
                    d3d::raster::WalkPerspectivePoint(st, wk, texel.data(), n, needEnd));
                for (int k = 0; k < n; ++k) {
                    ASSERT_EQ(texel[static_cast<size_t>(k)], want[static_cast<size_t>(k)])
                        << "pixel " << k;
                }
                for (size_t i = static_cast<size_t>(n); i < texel.size(); ++i) {
                    ASSERT_EQ(texel[i], 0xDEADBEEFu) << "past the span, " << i;
                }
                if (needEnd) {
                    EXPECT_EQ(std::bit_cast<uint64_t>(wk.q), std::bit_cast<uint64_t>(q));
                    EXPECT_EQ(std::bit_cast<uint64_t>(_mm_cvtsd_f64(wk.uv)),
                              std::bit_cast<uint64_t>(u));
                    EXPECT_EQ(std::bit_cast<uint64_t>(_mm_cvtsd_f64(_mm_unpackhi_pd(wk.uv, wk.uv))),
                              std::bit_cast<uint64_t>(v));
                }
            }
        }
        // The walk means what it says: its edges are where a plain float quotient goes wrong.
        if (w.edges) {
            EXPECT_GT(caseMisestimated, 0) << w.name;
        }
        misestimated += caseMisestimated;
    }
    EXPECT_GT(misestimated, 0);
    // Walks it does not take (nothing written) for their values alone: each of q's step, u, v
    // and their steps 0 or of a magnitude above 2^-100 (the walk bounds the rest).
    struct SRange {
        const char* name;
        int at; // q, dq, u, du, v, dv
        double value;
        bool taken;
    };
    const SRange ranges[] = {
        {"dq of 0", 1, 0.0, true},
        {"dq of 2^-100", 1, 0x1p-100, false},
        {"dq just above 2^-100", 1, 0x1.0000000000001p-100, true},
        {"u of -2^-101", 2, -0x1p-101, false},
        {"u of -0", 2, -0.0, true},
        {"du of 2^-101", 3, 0x1p-101, false},
        {"du of -2^-99", 3, -0x1p-99, true},
        {"v of 2^-100", 4, 0x1p-100, false},
        {"v of 0", 4, 0.0, true},
        {"dv of -2^-100", 5, -0x1p-100, false},
        {"dv of 2^-99", 5, 0x1p-99, true},
    };
    for (const SRange& c : ranges) {
        SCOPED_TRACE(c.name);
        double values[6] = {1.0, 0.001, 0.25, 0.01, 0.5, 0.003};
        values[c.at] = c.value;
        d3d::raster::SSimpleWalk wk;
        wk.q = values[0];
        wk.dq = values[1];
        wk.uv = _mm_setr_pd(values[2], values[4]);
        wk.duv = _mm_setr_pd(values[3], values[5]);
        wk.wh = _mm_setr_pd(kW, kH);
        std::vector<uint32_t> texel(16, 0xDEADBEEFu);
        EXPECT_EQ(d3d::raster::WalkPerspectivePoint(st, wk, texel.data(), 16, true), c.taken);
        if (!c.taken) {
            EXPECT_EQ(std::count(texel.begin(), texel.end(), 0xDEADBEEFu), 16);
        }
    }
}

} // namespace span3d_test
