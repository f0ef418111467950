// Large draws cut into horizontal bands on several threads give the same bytes as one thread:
// every path of the rasteriser (rectangles, enlarged sprites, perspective with mip levels, fog,
// alpha test with depth write, each blend, two stages, 16-bit textures, wireframe) and a draw that
// samples its own target.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/RasterThreads.h"

#include <cmath>
#include <cstring>

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::Quad;
using raster::SRandom;
using raster::V;

namespace {

constexpr UINT kW = 203, kH = 171;

// Every draw of enough rows cut into bands on `threads` threads; the settings before come back.
struct SThreadsScope {
    explicit SThreadsScope(int threads)
        : m_threads(RasterThreads()), m_minimum(d3d::RasterBandMinimum()) {
        SetRasterThreads(threads);
        SetRasterBandMinimum(0);
    }
    ~SThreadsScope() {
        SetRasterThreads(m_threads);
        SetRasterBandMinimum(m_minimum);
    }
    int m_threads;
    long m_minimum;
};

struct SBandScene : DeviceFixture {
    SBandScene() : DeviceFixture(kW, kH) {
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetFVF(kFvf);
    }
    IDirect3DTexture9* Noise(UINT w, UINT h, uint32_t seed, D3DFORMAT fmt, UINT levels) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, levels, 0, fmt, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        SRandom r{seed};
        for (UINT l = 0; l < t->GetLevelCount(); ++l) {
            D3DLOCKED_RECT lr;
            EXPECT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
            const UINT lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
            const UINT bpp = fmt == D3DFMT_A8R8G8B8 || fmt == D3DFMT_X8R8G8B8 ? 4 : 2;
            for (UINT y = 0; y < lh; ++y) {
                BYTE* row = static_cast<BYTE*>(lr.pBits) + y * lr.Pitch;
                for (UINT x = 0; x < lw; ++x) {
                    const uint32_t v = r.Next();
                    std::memcpy(row + x * bpp, &v, bpp);
                }
            }
            t->UnlockRect(l);
        }
        return t;
    }
    void Draw(const std::vector<V>& v, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
        const UINT count = type == D3DPT_TRIANGLELIST ? static_cast<UINT>(v.size() / 3)
                                                      : static_cast<UINT>(v.size() - 2);
        EXPECT_EQ(dev->DrawPrimitiveUP(type, count, v.data(), sizeof(V)), D3D_OK);
    }
    void Stage(DWORD stage, DWORD op, DWORD a1, DWORD a2) {
        dev->SetTextureStageState(stage, D3DTSS_COLOROP, op);
        dev->SetTextureStageState(stage, D3DTSS_COLORARG1, a1);
        dev->SetTextureStageState(stage, D3DTSS_COLORARG2, a2);
        dev->SetTextureStageState(stage, D3DTSS_ALPHAOP, op);
        dev->SetTextureStageState(stage, D3DTSS_ALPHAARG1, a1);
        dev->SetTextureStageState(stage, D3DTSS_ALPHAARG2, a2);
    }
    void Blend(bool on, DWORD src = D3DBLEND_ONE, DWORD dst = D3DBLEND_ZERO,
               DWORD op = D3DBLENDOP_ADD) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, on ? TRUE : FALSE);
        dev->SetRenderState(D3DRS_SRCBLEND, src);
        dev->SetRenderState(D3DRS_DESTBLEND, dst);
        dev->SetRenderState(D3DRS_BLENDOP, op);
    }
    void Filter(DWORD filter, DWORD mip = D3DTEXF_NONE, DWORD address = D3DTADDRESS_WRAP) {
        for (DWORD s = 0; s < 2; ++s) {
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
            dev->SetSamplerState(s, D3DSAMP_MIPFILTER, mip);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSU, address);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSV, address);
        }
    }
    // Rotated, perspective quads crossing in depth over most of the target.
    std::vector<V> Tilted(uint32_t seed, int count) {
        SRandom r{seed};
        std::vector<V> out;
        for (int i = 0; i < count; ++i) {
            const float cx = 20 + r.Unit() * (kW - 40), cy = 20 + r.Unit() * (kH - 40);
            const float a = r.Unit() * 6.28f, size = 40 + r.Unit() * 90;
            auto q = Quad(-size / 2, -size / 2, size, size, -0.3f, 0.2f, 1.7f + r.Unit(),
                          2.1f, 0xFF000000u | (r.Next() & 0xFFFFFF) | ((r.Next() & 0xFF) << 24));
            for (size_t k = 0; k < q.size(); ++k) {
                V& p = q[k];
                const float x = p.x, y = p.y;
                p.x = cx + x * std::cos(a) - y * std::sin(a);
                p.y = cy + x * std::sin(a) + y * std::cos(a);
                p.z = 0.1f + 0.8f * r.Unit();
                p.rhw = 0.3f + 1.2f * r.Unit();
                p.diffuse = 0xFF000000u * (k % 2) | (r.Next() & 0xFFFFFFFF);
                p.specular = (r.Next() & 0xFF) << 24;
            }
            out.insert(out.end(), q.begin(), q.end());
        }
        return out;
    }

    // Every path, one after another, into the back buffer and the depth buffer.
    void DrawEverything() {
        ComPtr<IDirect3DTexture9> background, sprite, mipped, wide16, second;
        background.p = Noise(256, 256, 1, D3DFMT_X8R8G8B8, 1);
        sprite.p = Noise(16, 16, 2, D3DFMT_A8R8G8B8, 1);
        mipped.p = Noise(64, 64, 3, D3DFMT_A8R8G8B8, 0);
        wide16.p = Noise(32, 16, 4, D3DFMT_R5G6B5, 1);
        second.p = Noise(32, 32, 5, D3DFMT_A4R4G4B4, 1);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        dev->BeginScene();
        // A 1:1 copy (the rectangle fast path), then an enlarged sprite (columns from a table).
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        Filter(D3DTEXF_POINT);
        Blend(false);
        dev->SetTexture(0, background.get());
        Draw(Quad(0, 0, kW, kH, 0, 0, kW / 256.0f, kH / 256.0f));
        dev->SetTexture(0, sprite.get());
        Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        Draw(Quad(7, 5, 160, 144, 0, 0, 1, 1));
        // Scaled bilinear quads added (the bloom's passes), clamped and mirrored.
        Filter(D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
        Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        Draw(Quad(0, 0, kW, kH, 0, 0, 1, 1, 0x80FFFFFF));
        Filter(D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_MIRROR);
        dev->SetTexture(0, wide16.get());
        Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT);
        Draw(Quad(11, 3, 180, 150, -0.5f, -0.5f, 2.5f, 1.5f, 0x60FFFFFF));
        // Perspective, mip levels, fog, alpha test with depth test and write, normal blend.
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060A0);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x50);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        dev->SetTexture(0, mipped.get());
        Filter(D3DTEXF_LINEAR, D3DTEXF_LINEAR);
        Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        Draw(Tilted(6, 8));
        Filter(D3DTEXF_POINT, D3DTEXF_POINT);
        Blend(false);
        Draw(Tilted(7, 6));
        dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        // Two stages, multiplied into the target.
        dev->SetTexture(1, second.get());
        Stage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
        Filter(D3DTEXF_LINEAR, D3DTEXF_POINT);
        Blend(true, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
        Draw(Tilted(8, 4));
        dev->SetTexture(1, nullptr);
        Stage(1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
        // Gouraud colours only, then wireframe.
        dev->SetTexture(0, nullptr);
        Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        Draw(Tilted(9, 5));
        dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        Draw(Tilted(10, 5));
        dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        dev->EndScene();
    }
    std::vector<uint16_t> Depth() {
        ComPtr<IDirect3DSurface9> ds;
        EXPECT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
        std::vector<uint16_t> depth;
        EXPECT_TRUE(ReadSurfaceDepth(ds.get(), &depth));
        return depth;
    }
};

struct SResult {
    std::vector<uint32_t> color;
    std::vector<uint16_t> depth;
};

SResult DrawWith(int threads) {
    SThreadsScope scope(threads);
    SBandScene scene;
    scene.DrawEverything();
    return {scene.BackBufferPixels(), scene.Depth()};
}

// A render-target texture drawn into itself, shifted down by a few rows and blended: each row
// reads rows other bands write, so the draw must be drawn whole on one thread.
std::vector<uint32_t> DrawIntoItself(int threads) {
    SThreadsScope scope(threads);
    SBandScene scene;
    ComPtr<IDirect3DTexture9> target;
    EXPECT_EQ(scene.dev->CreateTexture(128, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> surface, old;
    EXPECT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    EXPECT_EQ(scene.dev->GetRenderTarget(0, &old), D3D_OK);
    EXPECT_EQ(scene.dev->SetRenderTarget(0, surface.get()), D3D_OK);
    ComPtr<IDirect3DTexture9> noise;
    noise.p = scene.Noise(128, 128, 11, D3DFMT_A8R8G8B8, 1);
    scene.dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    scene.dev->BeginScene();
    scene.Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    scene.Filter(D3DTEXF_POINT);
    scene.dev->SetTexture(0, noise.get());
    scene.Draw(Quad(0, 0, 128, 128, 0, 0, 1, 1));
    scene.dev->SetTexture(0, target.get());
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    for (int i = 0; i < 3; ++i) {
        scene.Draw(Quad(0, 0, 128, 128, 0, -3.0f / 128, 1, 1 - 3.0f / 128,
                                    0x90FFFFFF));
    }
    scene.dev->EndScene();
    scene.dev->SetRenderTarget(0, old.get());
    std::vector<uint32_t> px;
    EXPECT_TRUE(ReadSurfaceArgb(surface.get(), &px));
    return px;
}

TEST(RasterBands, EveryThreadCountDrawsTheSameBytes) {
    const SResult one = DrawWith(1);
    ASSERT_EQ(one.color.size(), size_t{kW} * kH);
    ASSERT_EQ(one.depth.size(), size_t{kW} * kH);
    const std::vector<uint32_t> itselfOne = DrawIntoItself(1);
    for (int threads = 2; threads <= 7; ++threads) {
        SCOPED_TRACE(threads);
        const SResult many = DrawWith(threads);
        ASSERT_EQ(many.color.size(), one.color.size());
        for (size_t i = 0; i < one.color.size(); ++i) {
            ASSERT_EQ(many.color[i], one.color[i]) << "pixel " << i % kW << "," << i / kW;
            ASSERT_EQ(many.depth[i], one.depth[i]) << "depth " << i % kW << "," << i / kW;
        }
        EXPECT_EQ(DrawIntoItself(threads), itselfOne);
    }
}

// The scene really takes every kind of span: the fast paths off draw it the same way.
TEST(RasterBands, TheSceneMatchesTheGenericPath) {
    const SResult fast = DrawWith(3);
    SetRasterFastPaths(false);
    const SResult generic = DrawWith(3);
    SetRasterFastPaths(true);
    EXPECT_EQ(fast.color, generic.color);
    EXPECT_EQ(fast.depth, generic.depth);
}

} // namespace
