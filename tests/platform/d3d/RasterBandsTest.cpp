// Large draws cut into horizontal bands on several threads give the same bytes as one thread:
// every path of the rasteriser (rectangles, enlarged sprites, perspective with mip levels, fog,
// alpha test with depth write, each blend, two stages, 16-bit textures, wireframe) and a draw that
// samples its own target.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/RasterThreads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::Quad;
using raster::SThreadsScope;
using raster::SRandom;
using raster::V;

namespace {

constexpr UINT kW = 203, kH = 171;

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

    // One draw of thin triangles, each from a whole row (its flat top) to a point two rows
    // below, one beginning on every row: wherever the bands' edges fall, a band has triangles
    // that begin on its last row and that end on its first.
    std::vector<V> Stairs() {
        SRandom r{12};
        std::vector<V> out;
        for (UINT k = 0; k + 2 < kH; ++k) {
            const float x = static_cast<float>((k * 37) % (kW - 40)), y = static_cast<float>(k);
            const DWORD c = 0x80000000u | (r.Next() & 0xFFFFFF);
            out.push_back({x, y, 0.5f, 1, c, 0, 0, 0});
            out.push_back({x + 40, y, 0.5f, 1, c, 0, 0, 0});
            out.push_back({x + 20, y + 2, 0.5f, 1, c ^ 0x00FFFFFFu, 0, 0, 0});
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
        Draw(Stairs());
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

// A frame of many small draws, as the game's screens draw them, with the reads and writes
// between the draws that must see every draw before them: sprites and scaled quads, small 3D
// meshes (perspective, mip levels, fog, alpha test, depth), a texture rewritten between two
// draws that read it, parts of the target cleared among the draws, a copy of the target taken
// mid-frame, a depth clear mid-frame, a bloom's passes through two work textures (one cleared
// first), and a work texture drawn into itself.
struct SFrame {
    std::vector<uint32_t> color, captured, work;
    std::vector<uint16_t> depth;
    unsigned long long bandedRuns = 0, kept = 0, streamedRuns = 0;
};

// Small perspective quads with their own depths, scattered over the target.
std::vector<V> SmallTilted(uint32_t seed, int count) {
    SRandom r{seed};
    std::vector<V> out;
    for (int i = 0; i < count; ++i) {
        const float cx = 4 + r.Unit() * (kW - 8), cy = 4 + r.Unit() * (kH - 8);
        const float a = r.Unit() * 6.28f, size = 3 + r.Unit() * 26;
        auto q = Quad(-size / 2, -size / 2, size, size, -0.3f, 0.2f, 1.4f + r.Unit(), 1.9f,
                      r.Next());
        for (V& p : q) {
            const float x = p.x, y = p.y;
            p.x = cx + x * std::cos(a) - y * std::sin(a);
            p.y = cy + x * std::sin(a) + y * std::cos(a);
            p.z = 0.05f + 0.9f * r.Unit();
            p.rhw = 0.3f + 1.2f * r.Unit();
            p.diffuse = r.Next();
            p.specular = (r.Next() & 0xFF) << 24;
        }
        out.insert(out.end(), q.begin(), q.end());
    }
    return out;
}

std::vector<uint32_t> ReadTarget(IDirect3DDevice9* dev, IDirect3DSurface9* target) {
    D3DSURFACE_DESC d;
    EXPECT_EQ(target->GetDesc(&d), D3D_OK);
    ComPtr<IDirect3DSurface9> copy;
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM,
                                               &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(dev->GetRenderTargetData(target, copy.get()), D3D_OK);
    std::vector<uint32_t> px;
    EXPECT_TRUE(ReadSurfaceArgb(copy.get(), &px));
    return px;
}

SFrame DrawManySmall(int threads) {
    SThreadsScope scope(threads);
    SBandScene scene;
    IDirect3DDevice9* dev = scene.dev.get();
    const SRasterBandCounts before = RasterBandCounts();
    ComPtr<IDirect3DTexture9> sprite, mipped, changing, workA, workB;
    sprite.p = scene.Noise(16, 16, 21, D3DFMT_A8R8G8B8, 1);
    mipped.p = scene.Noise(32, 32, 22, D3DFMT_A8R8G8B8, 0);
    changing.p = scene.Noise(8, 8, 23, D3DFMT_A8R8G8B8, 1);
    for (auto* work : {&workA, &workB}) {
        EXPECT_EQ(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &*work, nullptr),
                  D3D_OK);
    }
    ComPtr<IDirect3DSurface9> back, surfaceA, surfaceB;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(workA->GetSurfaceLevel(0, &surfaceA), D3D_OK);
    EXPECT_EQ(workB->GetSurfaceLevel(0, &surfaceB), D3D_OK);
    SRandom r{24};
    auto sprites = [&](int count, DWORD filter) {
        scene.Filter(filter);
        for (int i = 0; i < count; ++i) {
            const float w = 2 + r.Unit() * 30, h = 2 + r.Unit() * 30;
            const bool exact = i % 3 == 0; // 1:1 texels: the rectangle fast path
            scene.Draw(Quad(std::floor(r.Unit() * kW) - 8, std::floor(r.Unit() * kH) - 8,
                            exact ? 16 : w, exact ? 16 : h, 0, 0, 1, 1,
                            0xFF000000u | r.Next()));
        }
    };
    SFrame f;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    dev->BeginScene();
    // Sprites, normal and added blends.
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    scene.Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    dev->SetTexture(0, sprite.get());
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    sprites(40, D3DTEXF_POINT);
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    sprites(30, D3DTEXF_LINEAR);
    // Meshes: depth, fog, mip levels, alpha test.
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF506070);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x40);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetTexture(0, mipped.get());
    scene.Filter(D3DTEXF_LINEAR, D3DTEXF_POINT);
    scene.Blend(false);
    for (uint32_t seed = 30; seed < 50; ++seed) {
        scene.Draw(SmallTilted(seed, 3));
    }
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // A texture read by the draws before it is rewritten: they keep its old texels.
    dev->SetTexture(0, changing.get());
    scene.Filter(D3DTEXF_POINT);
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    for (uint32_t seed = 50; seed < 56; ++seed) {
        scene.Draw(SmallTilted(seed, 4));
    }
    D3DLOCKED_RECT lr;
    EXPECT_EQ(changing->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
        for (int x = 0; x < 8; ++x) {
            row[x] = 0xFF000000u | static_cast<uint32_t>(x * 0x1F0000 + y * 0x1F00);
        }
    }
    changing->UnlockRect(0);
    for (uint32_t seed = 50; seed < 56; ++seed) {
        scene.Draw(SmallTilted(seed + 100, 4));
    }
    // Parts of the target cleared among the kept draws, and more sprites over them.
    const D3DRECT parts[2] = {{5, 7, 90, 60}, {60, 100, 200, 171}};
    EXPECT_EQ(dev->Clear(2, parts, D3DCLEAR_TARGET, 0xFF8090A0, 1.0f, 0), D3D_OK);
    dev->SetTexture(0, sprite.get());
    sprites(12, D3DTEXF_POINT);
    dev->SetTexture(0, changing.get());
    // The target copied mid-frame, then the depth cleared and more meshes over it.
    f.captured = ReadTarget(dev, back.get());
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.6f, 0);
    dev->SetTexture(0, mipped.get());
    scene.Filter(D3DTEXF_POINT, D3DTEXF_LINEAR);
    scene.Blend(false);
    for (uint32_t seed = 60; seed < 70; ++seed) {
        scene.Draw(SmallTilted(seed, 3));
    }
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    // A bloom: the screen shrunk into work texture A, blurred into B by shifted quads, B added
    // back into A, A drawn into itself shifted, then both added over the screen.
    EXPECT_EQ(dev->StretchRect(back.get(), nullptr, surfaceA.get(), nullptr, D3DTEXF_LINEAR),
              D3D_OK);
    scene.Filter(D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_CLAMP);
    scene.Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    EXPECT_EQ(dev->SetRenderTarget(0, surfaceB.get()), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0), D3D_OK);
    dev->SetTexture(0, workA.get());
    scene.Blend(false);
    scene.Draw(Quad(4, 4, 56, 56, 0, 0, 1, 1));
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    for (int k = 1; k <= 3; ++k) {
        scene.Draw(Quad(-k, 0, 64, 64, 0, 0, 1, 1, 0x40FFFFFF));
        scene.Draw(Quad(k, 0, 64, 64, 0, 0, 1, 1, 0x40FFFFFF));
    }
    EXPECT_EQ(dev->SetRenderTarget(0, surfaceA.get()), D3D_OK);
    dev->SetTexture(0, workB.get());
    for (int k = 1; k <= 3; ++k) {
        scene.Draw(Quad(0, -k, 64, 64, 0, 0, 1, 1, 0x40FFFFFF));
        scene.Draw(Quad(0, k, 64, 64, 0, 0, 1, 1, 0x40FFFFFF));
    }
    dev->SetTexture(0, workA.get());
    scene.Draw(Quad(0, 3, 64, 64, 0, 0, 1, 1, 0x80FFFFFF));
    f.work = ReadTarget(dev, surfaceA.get());
    EXPECT_EQ(dev->SetRenderTarget(0, back.get()), D3D_OK);
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    scene.Draw(Quad(0, 0, kW, kH, 0, 0, 1, 1, 0x60FFFFFF));
    dev->SetTexture(0, workB.get());
    scene.Draw(Quad(0, 0, kW, kH, 0, 0, 1, 1, 0x30FFFFFF));
    // Sprites over the glow to end the frame.
    dev->SetTexture(0, sprite.get());
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    sprites(30, D3DTEXF_POINT);
    dev->SetTexture(0, nullptr);
    dev->EndScene();
    f.color = scene.BackBufferPixels();
    f.depth = scene.Depth();
    const SRasterBandCounts after = RasterBandCounts();
    f.bandedRuns = after.bandedRuns - before.bandedRuns;
    f.kept = after.draws - before.draws;
    f.streamedRuns = after.streamedRuns - before.streamedRuns;
    return f;
}

void ExpectSameFrame(const SFrame& a, const SFrame& b) {
    ASSERT_EQ(a.color.size(), b.color.size());
    for (size_t i = 0; i < a.color.size(); ++i) {
        ASSERT_EQ(a.color[i], b.color[i]) << "pixel " << i % kW << "," << i / kW;
    }
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.captured, b.captured) << "the copy taken mid-frame";
    EXPECT_EQ(a.work, b.work) << "the bloom's work texture";
}

// The same frame drawn as its draws are added (streamed: the bands draw the draws kept while
// more come, a texture rewritten and the target copied mid-run, runs switching targets) as when
// each run is drawn at its end, and as one thread draws it.
TEST(RasterBands, AFrameOfManySmallDrawsIsTheSameBytesOnAnyThreadCount) {
    const SFrame one = DrawManySmall(1);
    ASSERT_EQ(one.color.size(), size_t{kW} * kH);
    EXPECT_EQ(one.kept, 0u) << "one thread draws every draw at once";
    for (const raster::SStreamMode& mode : raster::kStreamModes) {
        SCOPED_TRACE(mode.name);
        const raster::SStreamScope streamed(mode);
        for (int threads : {2, 3, 4, 7}) {
            SCOPED_TRACE(threads);
            const SFrame many = DrawManySmall(threads);
            // The draws were kept and drawn in bands (else this compares one thread with itself).
            EXPECT_GE(many.kept, 150u);
            EXPECT_GE(many.bandedRuns, 5u);
            if (mode.streaming) {
                EXPECT_GE(many.streamedRuns, 5u);
            } else {
                EXPECT_EQ(many.streamedRuns, 0u);
            }
            ExpectSameFrame(many, one);
        }
    }
    SetRasterFastPaths(false);
    const SFrame generic = DrawManySmall(4);
    SetRasterFastPaths(true);
    ExpectSameFrame(generic, one);
}

TEST(RasterBands, EveryThreadCountDrawsTheSameBytes) {
    const SResult one = DrawWith(1);
    ASSERT_EQ(one.color.size(), size_t{kW} * kH);
    ASSERT_EQ(one.depth.size(), size_t{kW} * kH);
    const std::vector<uint32_t> itselfOne = DrawIntoItself(1);
    for (const raster::SStreamMode& mode : raster::kStreamModes) {
        SCOPED_TRACE(mode.name);
        const raster::SStreamScope streamed(mode);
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
}

// Blended, filtered sprites modulated by their colours, without depth.
void SpriteStates(SBandScene& scene, IDirect3DTexture9* sprite) {
    scene.dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    scene.Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    scene.Filter(D3DTEXF_LINEAR);
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    scene.dev->SetTexture(0, sprite);
}

// A streamed run of more draws than the slots it keeps them in ends where they are full, the draws
// after it starting the next run: blended sprites overlapping across the two, with a clear and
// a depth clear among them, are the bytes of one thread.
std::vector<uint32_t> DrawManySprites(int threads, unsigned long long* runs) {
    SThreadsScope scope(threads);
    SBandScene scene;
    IDirect3DDevice9* dev = scene.dev.get();
    const SRasterBandCounts before = RasterBandCounts();
    ComPtr<IDirect3DTexture9> sprite;
    sprite.p = scene.Noise(8, 8, 31, D3DFMT_A8R8G8B8, 1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF304050, 1.0f, 0);
    dev->BeginScene();
    SpriteStates(scene, sprite.get());
    SRandom r{32};
    for (int i = 0; i < 2600; ++i) {
        if (i == 1500) {
            const D3DRECT part = {20, 30, 150, 120};
            EXPECT_EQ(dev->Clear(1, &part, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
        }
        scene.Draw(Quad(r.Unit() * kW - 6, r.Unit() * kH - 6, 4 + r.Unit() * 14,
                        4 + r.Unit() * 14, 0, 0, 1, 1, r.Next() | 0x30000000u));
    }
    dev->EndScene();
    std::vector<uint32_t> px = scene.BackBufferPixels();
    *runs = RasterBandCounts().streamedRuns - before.streamedRuns;
    return px;
}

TEST(RasterBands, AStreamedRunOfMoreDrawsThanItsSlotsIsTheSameBytes) {
    unsigned long long runs = 0;
    const std::vector<uint32_t> one = DrawManySprites(1, &runs);
    for (const raster::SStreamMode& mode : raster::kStreamModes) {
        SCOPED_TRACE(mode.name);
        const raster::SStreamScope streamed(mode);
        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            const std::vector<uint32_t> many = DrawManySprites(threads, &runs);
            ASSERT_EQ(many.size(), one.size());
            for (size_t i = 0; i < one.size(); ++i) {
                ASSERT_EQ(many[i], one[i]) << "pixel " << i % kW << "," << i / kW;
            }
            // The run ends where its slots are full, twice.
            EXPECT_EQ(runs, mode.streaming ? 3u : 0u);
        }
    }
}

// A run streams only into a target that lately had a long run (128 draws) and from its 32nd
// draw: a screen's first frame is drawn at its runs' end, the frames after it streamed; a frame
// of short runs never streams. Every frame is the bytes of one thread.
struct SSpriteFrames {
    std::vector<uint32_t> color;
    std::vector<unsigned long long> streamed; // each frame's streamed runs
};

SSpriteFrames DrawSpriteFrames(int threads, int sprites, int frames) {
    SThreadsScope scope(threads);
    const int draws = static_cast<int>(d3d::RasterStreamDraws()),
              longRun = static_cast<int>(d3d::RasterStreamLongRun());
    SetRasterStreamDraws(32, 128);
    SBandScene scene;
    IDirect3DDevice9* dev = scene.dev.get();
    ComPtr<IDirect3DTexture9> sprite;
    sprite.p = scene.Noise(8, 8, 41, D3DFMT_A8R8G8B8, 1);
    SSpriteFrames out;
    SRandom r{42};
    for (int f = 0; f < frames; ++f) {
        const SRasterBandCounts before = RasterBandCounts();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        dev->BeginScene();
        SpriteStates(scene, sprite.get());
        for (int i = 0; i < sprites; ++i) {
            scene.Draw(Quad(r.Unit() * kW - 6, r.Unit() * kH - 6, 6 + r.Unit() * 20,
                            6 + r.Unit() * 20, 0, 0, 1, 1, r.Next() | 0x40000000u));
        }
        dev->EndScene();
        out.color = scene.BackBufferPixels();
        out.streamed.push_back(RasterBandCounts().streamedRuns - before.streamedRuns);
    }
    SetRasterStreamDraws(draws, longRun);
    return out;
}

TEST(RasterBands, ARunStreamsOnceItsTargetHadALongRun) {
    struct SCase {
        const char* name;
        int sprites;
        std::vector<unsigned long long> streamed;
    };
    const SCase cases[] = {
        {"long runs: the first frame at its end, then streamed", 200, {0, 1, 1}},
        {"short runs: never streamed", 100, {0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SSpriteFrames one = DrawSpriteFrames(1, c.sprites, 3);
        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            const SSpriteFrames many = DrawSpriteFrames(threads, c.sprites, 3);
            EXPECT_EQ(many.streamed, c.streamed);
            ASSERT_EQ(many.color.size(), one.color.size());
            for (size_t i = 0; i < one.color.size(); ++i) {
                ASSERT_EQ(many.color[i], one.color[i]) << "pixel " << i % kW << "," << i / kW;
            }
        }
    }
}

// The bands of a run are cut by what the same rows cost in the runs before (their time, here a
// cost made up from the rows so that the cuts are known): wherever the cost lies, and however
// far the cuts move from one frame to the next, the frames are the bytes of one thread; and
// the cut moves the costly rows into smaller bands until the bands cost about the same.
struct SCostCase {
    const char* name;
    // A row's cost; the bands' cost is summed over their rows.
    unsigned long long (*row)(long y);
    // The last frame's costliest band over the mean band (or over the costliest row, when a
    // row costs more than the mean: no band costs less than its rows), at most.
    double balanced;
};

const SCostCase* g_costCase = nullptr;
std::mutex g_costMutex;
std::vector<std::pair<long, long>> g_costBands; // the bands costed, in the order costed

unsigned long long BandCost(long top, long bottom) {
    unsigned long long sum = 0;
    for (long y = top; y < bottom; ++y) {
        sum += g_costCase->row(y);
    }
    std::lock_guard<std::mutex> lock(g_costMutex);
    g_costBands.emplace_back(top, bottom);
    return sum;
}

// The costliest band of a cut over the mean band, or over the costliest row when a row costs
// more than the mean; the bands must cover every row once.
double CutBalance(std::vector<std::pair<long, long>> bands, unsigned long long (*row)(long)) {
    std::sort(bands.begin(), bands.end());
    EXPECT_EQ(bands.front().first, 0);
    EXPECT_EQ(bands.back().second, static_cast<long>(kH));
    double most = 0, sum = 0, costliestRow = 0;
    for (size_t b = 0; b < bands.size(); ++b) {
        EXPECT_LT(bands[b].first, bands[b].second);
        if (b > 0) {
            EXPECT_EQ(bands[b].first, bands[b - 1].second);
        }
        unsigned long long cost = 0;
        for (long y = bands[b].first; y < bands[b].second; ++y) {
            cost += row(y);
            costliestRow = std::max(costliestRow, static_cast<double>(row(y)));
        }
        most = std::max(most, static_cast<double>(cost));
        sum += static_cast<double>(cost);
    }
    return most / std::max(sum / static_cast<double>(bands.size()), costliestRow);
}

TEST(RasterBands, BandsCutByTheCostOfTheRowsBeforeDrawTheSameBytes) {
    static const SCostCase kCases[] = {
        {"even", [](long) { return 100ull; }, 1.2},
        {"a few costly rows in the middle",
         [](long y) { return y >= 80 && y < 90 ? 4000ull : 10ull; }, 1.8},
        {"the top costly", [](long y) { return y < 30 ? 800ull : 5ull; }, 1.5},
        {"the last row costs everything",
         [](long y) { return y == static_cast<long>(kH) - 1 ? 1000000ull : 1ull; }, 1.05},
        {"rising", [](long y) { return static_cast<unsigned long long>(y * y); }, 1.2},
        {"stripes", [](long y) { return y % 16 < 3 ? 900ull : 30ull; }, 1.4},
    };
    constexpr int kFrames = 12;
    SResult one;
    {
        SThreadsScope scope(1);
        SBandScene scene;
        scene.DrawEverything();
        one = {scene.BackBufferPixels(), scene.Depth()};
    }
    struct SCostScope {
        SCostScope() { SetRasterBandCostForTests(BandCost); }
        ~SCostScope() { SetRasterBandCostForTests(nullptr); }
    };
    // The cuts of runs drawn when they end.
    const raster::SStreamScope atTheEnd(raster::kStreamModes[0]);
    for (const SCostCase& c : kCases) {
        SCOPED_TRACE(c.name);
        g_costCase = &c;
        const SCostScope costs;
        for (int threads : {2, 3, 4, 7}) {
            SCOPED_TRACE(threads);
            SThreadsScope scope(threads);
            SBandScene scene;
            std::set<std::vector<std::pair<long, long>>> cuts;
            double worst = 0;
            for (int frame = 0; frame < kFrames; ++frame) {
                g_costBands.clear();
                scene.DrawEverything();
                const std::vector<uint32_t> color = scene.BackBufferPixels();
                ASSERT_EQ(color, one.color) << "frame " << frame;
                ASSERT_EQ(scene.Depth(), one.depth) << "frame " << frame;
                // The whole scene is one run over every row.
                ASSERT_EQ(g_costBands.size(), static_cast<size_t>(2 * threads));
                std::vector<std::pair<long, long>> bands = g_costBands;
                std::sort(bands.begin(), bands.end());
                worst = CutBalance(bands, c.row);
                cuts.insert(bands);
            }
            EXPECT_LE(worst, c.balanced) << "the cut did not follow the cost";
            if (std::string(c.name) != "even") {
                EXPECT_GE(cuts.size(), 3u) << "the cuts did not move";
            }
        }
    }
}

// A frame of two runs over every row of one target (a scene, then what is laid over it), each of
// its own draws and its own costly rows: each run's cut follows its own cost, not the other's;
// a run with a draw more every frame starts from the cut of the run nearest in draws over the
// same rows; and a scene whose bands also copy it (a screen copy) is told apart from as many
// draws laid over it after. Every frame is the bytes of one thread.
struct STwoRunCase {
    const char* name;
    unsigned long long (*first)(long y);
    unsigned long long (*second)(long y);
    bool growing;    // the second run gains a draw every frame
    double balanced; // as SCostCase's, for each run's last cut
    // The first run ends with a copy of the whole screen made in its bands, and the second
    // has as many draws as the first.
    bool copied = false;
};

unsigned long long (*g_runRowCost)(long y) = nullptr;
std::vector<std::pair<long, long>> g_runBands; // the bands of the run costed last

unsigned long long RunBandCost(long top, long bottom) {
    unsigned long long sum = 0;
    for (long y = top; y < bottom; ++y) {
        sum += g_runRowCost(y);
    }
    std::lock_guard<std::mutex> lock(g_costMutex);
    g_runBands.emplace_back(top, bottom);
    return sum;
}

// Frame `frame` of the two runs, drawn one after the other; `cuts`: the bands of the first and
// the second run (with more than one thread; the cost hook records them).
std::vector<uint32_t> DrawTwoRuns(SBandScene& scene, const STwoRunCase& c, int frame,
                                  std::vector<std::pair<long, long>>* cuts) {
    IDirect3DDevice9* dev = scene.dev.get();
    ComPtr<IDirect3DTexture9> background;
    background.p = scene.Noise(64, 64, 31, D3DFMT_X8R8G8B8, 1);
    ComPtr<IDirect3DSurface9> back;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    dev->BeginScene();
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    scene.Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    scene.Filter(D3DTEXF_POINT);
    scene.Blend(false);
    dev->SetTexture(0, background.get());
    scene.Draw(Quad(0, 0, kW, kH, 0, 0, 1.3f, 1.1f));
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    scene.Draw(scene.Tilted(7, 6));
    g_runBands.clear();
    g_runRowCost = c.first;
    const unsigned long long before = RasterBandCounts().draws; // the runs' draws counted as they end
    if (c.copied) { // the first run drawn, the copy in its bands
        ComPtr<IDirect3DSurface9> copy;
        EXPECT_EQ(dev->CreateRenderTarget(kW, kH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(dev->StretchRect(back.get(), nullptr, copy.get(), nullptr, D3DTEXF_NONE), D3D_OK);
    } else {
        EXPECT_EQ(dev->SetRenderTarget(0, back.get()), D3D_OK); // the first run drawn
    }
    cuts[0] = g_runBands;
    scene.Blend(true, D3DBLEND_ONE, D3DBLEND_ONE);
    scene.Draw(Quad(0, 0, kW, kH, 0.5f, 0, 2.5f, 1, 0x40FFFFFF));
    scene.Draw(scene.Tilted(8, 4));
    scene.Draw(scene.Stairs());
    for (int k = 0; !c.copied && k < 3 + (c.growing ? frame : 0); ++k) {
        scene.Draw(Quad(static_cast<float>(11 * k % (kW - 20)), static_cast<float>(17 * k % kH), 20,
                        9, 0, 0, 1, 1, 0x80FFFFFF));
    }
    dev->SetTexture(0, nullptr);
    dev->EndScene();
    g_runBands.clear();
    g_runRowCost = c.second;
    const unsigned long long between = RasterBandCounts().draws;
    std::vector<uint32_t> color = scene.BackBufferPixels(); // the second run drawn
    cuts[1] = g_runBands;
    if (c.copied && RasterThreads() > 1) {
        EXPECT_EQ(RasterBandCounts().draws - between, between - before) << "runs of as many draws";
    }
    return color;
}

TEST(RasterBands, RunsOverTheSameRowsCutEachByItsOwnCost) {
    static const STwoRunCase kCases[] = {
        {"the top costly, then the bottom", [](long y) { return y < 30 ? 800ull : 5ull; },
         [](long y) { return y >= static_cast<long>(kH) - 30 ? 800ull : 5ull; }, false, 1.5},
        {"stripes, then even", [](long y) { return y % 16 < 3 ? 900ull : 30ull; },
         [](long) { return 100ull; }, false, 1.4},
        {"even, then rising, a draw more every frame", [](long) { return 100ull; },
         [](long y) { return static_cast<unsigned long long>(y * y); }, true, 1.25},
        {"the top costly and copied, then the bottom, as many draws",
         [](long y) { return y < 30 ? 800ull : 5ull; },
         [](long y) { return y >= static_cast<long>(kH) - 30 ? 800ull : 5ull; }, false, 1.5, true},
    };
    constexpr int kFrames = 12;
    struct SCostScope {
        SCostScope() { SetRasterBandCostForTests(RunBandCost); }
        ~SCostScope() { SetRasterBandCostForTests(nullptr); }
    };
    // The cuts of runs drawn when they end.
    const raster::SStreamScope atTheEnd(raster::kStreamModes[0]);
    struct SCopyScope { // the screen's copy shared by the bands
        long old = RasterCopyMinimum();
        SCopyScope() { SetRasterCopyMinimum(0); }
        ~SCopyScope() { SetRasterCopyMinimum(old); }
    } const copyShared;
    for (const STwoRunCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint32_t>> one;
        {
            SThreadsScope scope(1);
            SBandScene scene;
            std::vector<std::pair<long, long>> cuts[2];
            for (int frame = 0; frame < kFrames; ++frame) {
                one.push_back(DrawTwoRuns(scene, c, frame, cuts));
            }
        }
        const SCostScope costs;
        for (int threads : {2, 3, 4, 7}) {
            SCOPED_TRACE(threads);
            SThreadsScope scope(threads);
            SBandScene scene;
            std::vector<std::pair<long, long>> cuts[2];
            for (int frame = 0; frame < kFrames; ++frame) {
                ASSERT_EQ(DrawTwoRuns(scene, c, frame, cuts), one[static_cast<size_t>(frame)])
                    << "frame " << frame;
                ASSERT_EQ(cuts[0].size(), static_cast<size_t>(2 * threads));
                ASSERT_EQ(cuts[1].size(), static_cast<size_t>(2 * threads));
            }
            EXPECT_LE(CutBalance(cuts[0], c.first), c.balanced) << "the first run's cut";
            EXPECT_LE(CutBalance(cuts[1], c.second), c.balanced) << "the second run's cut";
        }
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

// Scaled quads cut into bands: each band reads its part of the rows' tables made over the
// whole draw's rows (kept from band to band and from frame to frame), and the columns' group
// bases and texel range are made once a table. Every frame at every thread count is the
// one-thread generic path's: quads at scales whose tables have entries in doubt (texture sizes
// that are not powers of two) and exact ones, point-sampled quads of one constant alpha (their
// rows blended straight from the texel rows) and bilinear ones, quads taller than the target,
// a scissor that cuts the quads' first and last rows (the draw's rows are not the target's),
// and more small quads of their own columns' tables than are kept (tables rebuilt in place).
struct SBandQuadCase {
    const char* name;
    D3DFORMAT format;
    UINT texW, texH;
    DWORD filter;
    bool scissor;
    int shapes; // small quads of distinct tables after the large ones
    // Copies of the texture scaled by 1 -/+ k / 100 about points on the pixel grid and half-way
    // between, as a blur's: rows and columns whose texel coordinates fall on texels' edges.
    bool nearOne = false;
};

void DrawBandQuads(SBandScene& scene, const SBandQuadCase& c, IDirect3DTexture9* tex) {
    IDirect3DDevice9* dev = scene.dev.get();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    dev->BeginScene();
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_SCISSORTESTENABLE, c.scissor ? TRUE : FALSE);
    const RECT scissor = {3, 23, static_cast<LONG>(kW) - 5, static_cast<LONG>(kH) - 31};
    dev->SetScissorRect(&scissor);
    scene.Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    scene.Filter(c.filter, D3DTEXF_NONE, D3DTADDRESS_WRAP);
    scene.Blend(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    dev->SetTexture(0, tex);
    // Over the whole target and more, one draw each.
    scene.Draw(Quad(-3, -5, kW + 6.0f, kH + 10.0f, 0.1f, 0.05f, 1.47f, 1.66f, 0x90FFFFFF));
    scene.Draw(Quad(10.25f, 7, 150, 140, -0.5f, 0.25f, 2.2f, 1.9f, 0xC0FFFFFF));
    scene.Draw(Quad(30, -20, 90, kH + 45.0f, 0.3f, 0, 0.9f, 3.1f, 0x70FFFFFF));
    scene.Draw(Quad(0, 40, kW, 64, 0, 0, kW / 64.0f, 1, 0xA0FFFFFF)); // exact when 64 wide
    // Sprites in one draw (their rows drawn side by side), some enlarged, some shrunk.
    std::vector<V> sprites;
    SRandom r{41};
    for (int i = 0; i < 24; ++i) {
        const float w = 6 + r.Unit() * 60, h = 6 + r.Unit() * 70;
        const float u = r.Unit(), v = r.Unit(), su = 0.2f + r.Unit() * 2, sv = 0.2f + r.Unit() * 2;
        const auto q = Quad(std::floor(r.Unit() * kW) - 10, std::floor(r.Unit() * kH) - 10, w,
                            h, u, v, u + su, v + sv, 0x80FFFFFF);
        sprites.insert(sprites.end(), q.begin(), q.end());
    }
    scene.Draw(sprites);
    for (int k = 1; c.nearOne && k <= 8; ++k) {
        for (const float sign : {-1.0f, 1.0f}) {
            const float scale = (100.0f + sign * static_cast<float>(k)) / 100.0f;
            const float grid = k % 2 == 0 ? 1.0f : 2.0f;
            const float cx = std::round(r.Unit() * kW * grid) / grid;
            const float cy = std::round(r.Unit() * kH * grid) / grid;
            const float w = kW * scale, h = kH * scale;
            scene.Draw(Quad(cx - w / 2 + 0.5f, cy - h / 2 + 0.5f, w, h, 0, 0,
                            kW / static_cast<float>(c.texW), kH / static_cast<float>(c.texH),
                            static_cast<DWORD>(0x30 + 0x10 * k) << 24 | 0xFFFFFF));
        }
    }
    // Small quads, each of its own texel origin (its own columns' and rows' tables): texels
    // one a pixel across, so that their rows' groups of pixels read texels side by side, from
    // another texel each.
    const float tw = static_cast<float>(c.texW), th = static_cast<float>(c.texH);
    for (int k = 0; k < c.shapes; ++k) {
        const float x = static_cast<float>((k * 7) % (kW - 30));
        const float y = static_cast<float>((k * 5) % (kH - 8));
        const float w = 16.0f + static_cast<float>(k % 9);
        const float u = (static_cast<float>(k % 29) + 0.25f + 0.001f * static_cast<float>(k)) / tw;
        const float v = static_cast<float>(k % 13) * 0.37f / th;
        scene.Draw(Quad(x, y, w, 5, u, v, u + w / tw, v + 6.5f / th, 0xB0FFFFFF));
    }
    dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    dev->SetTexture(0, nullptr);
    dev->EndScene();
}

TEST(RasterBands, ScaledQuadsWithTablesSharedByTheBandsSameAsTheGenericPath) {
    const SBandQuadCase cases[] = {
        {"point, one constant alpha, sizes in doubt", D3DFMT_X8R8G8B8, 48, 40, D3DTEXF_POINT,
         false, 0},
        {"point, one constant alpha, exact sizes", D3DFMT_X8R8G8B8, 64, 32, D3DTEXF_POINT, false,
         0},
        {"point, texel alphas", D3DFMT_A8R8G8B8, 48, 40, D3DTEXF_POINT, false, 0},
        {"bilinear", D3DFMT_A8R8G8B8, 64, 64, D3DTEXF_LINEAR, false, 0},
        {"point under a scissor", D3DFMT_X8R8G8B8, 48, 40, D3DTEXF_POINT, true, 0},
        {"bilinear under a scissor", D3DFMT_X8R8G8B8, 64, 32, D3DTEXF_LINEAR, true, 0},
        {"point, more tables than kept", D3DFMT_X8R8G8B8, 48, 40, D3DTEXF_POINT, false, 300},
        {"bilinear, more tables than kept, under a scissor", D3DFMT_X8R8G8B8, 64, 64,
         D3DTEXF_LINEAR, true, 300},
        {"point, copies at scales near one", D3DFMT_X8R8G8B8, 256, 256, D3DTEXF_POINT, false, 0,
         true},
        {"point, copies at scales near one, under a scissor", D3DFMT_X8R8G8B8, 256, 256,
         D3DTEXF_POINT, true, 0, true},
    };
    constexpr int kFrames = 3;
    for (const SBandQuadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> generic;
        {
            SetRasterFastPaths(false);
            SThreadsScope scope(1);
            SBandScene scene;
            ComPtr<IDirect3DTexture9> tex;
            tex.p = scene.Noise(c.texW, c.texH, 40, c.format, 1);
            DrawBandQuads(scene, c, tex.get());
            generic = scene.BackBufferPixels();
            SetRasterFastPaths(true);
        }
        ASSERT_EQ(generic.size(), size_t{kW} * kH);
        for (const int threads : {1, 2, 3, 4, 7}) {
            SCOPED_TRACE(threads);
            SThreadsScope scope(threads);
            SBandScene scene;
            ComPtr<IDirect3DTexture9> tex;
            tex.p = scene.Noise(c.texW, c.texH, 40, c.format, 1);
            for (int frame = 0; frame < kFrames; ++frame) {
                DrawBandQuads(scene, c, tex.get());
                const std::vector<uint32_t> px = scene.BackBufferPixels();
                ASSERT_EQ(px.size(), generic.size());
                for (size_t i = 0; i < px.size(); ++i) {
                    ASSERT_EQ(px[i], generic[i])
                        << "frame " << frame << ", pixel " << i % kW << "," << i / kW;
                }
            }
        }
    }
}

// Copies between surfaces whose rows are made on several threads: each row made as on one
// thread, whatever band it falls in.
struct SCopyCase {
    const char* name;
    D3DFORMAT from, to;
    UINT sw, sh;    // source surface
    RECT sr, dr;    // {0, 0, 0, 0}: the whole surface
    UINT dw, dh;    // destination surface
    D3DTEXTUREFILTERTYPE filter;
};

std::vector<uint32_t> CopyWith(int threads, const SCopyCase& c, unsigned long long* rowRuns) {
    SThreadsScope scope(threads);
    SBandScene scene;
    IDirect3DDevice9* dev = scene.dev.get();
    ComPtr<IDirect3DSurface9> source, dest;
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(c.sw, c.sh, c.from, D3DPOOL_DEFAULT, &source,
                                               nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(source->LockRect(&lr, nullptr, 0), D3D_OK);
    SRandom r{static_cast<uint32_t>(c.sw * 31 + c.sh)};
    const UINT bpp = c.from == D3DFMT_A8R8G8B8 || c.from == D3DFMT_X8R8G8B8 ? 4 : 2;
    for (UINT y = 0; y < c.sh; ++y) {
        for (UINT x = 0; x < c.sw; ++x) {
            const uint32_t v = r.Next();
            std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp, &v, bpp);
        }
    }
    source->UnlockRect();
    EXPECT_EQ(dev->CreateRenderTarget(c.dw, c.dh, c.to, D3DMULTISAMPLE_NONE, 0, FALSE, &dest,
                                      nullptr),
              D3D_OK);
    EXPECT_EQ(dev->ColorFill(dest.get(), nullptr, 0xFF336699), D3D_OK);
    const bool wholeSource = c.sr.right == 0, wholeDest = c.dr.right == 0;
    const SRasterBandCounts before = RasterBandCounts();
    EXPECT_EQ(dev->StretchRect(source.get(), wholeSource ? nullptr : &c.sr, dest.get(),
                               wholeDest ? nullptr : &c.dr, c.filter),
              D3D_OK);
    *rowRuns = RasterBandCounts().rowRuns - before.rowRuns;
    std::vector<uint32_t> px;
    EXPECT_TRUE(ReadSurfaceArgb(dest.get(), &px));
    return px;
}

TEST(RasterBands, CopiesMadeByRowsOnSeveralThreadsAreTheSameBytes) {
    constexpr RECT kWhole = {0, 0, 0, 0};
    const SCopyCase cases[] = {
        {"same size", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 120, 90, kWhole, kWhole, 120, 90,
         D3DTEXF_NONE},
        {"same size, 16 to 32 bits", D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, 120, 90, {3, 5, 103, 85},
         {11, 2, 111, 82}, 130, 95, D3DTEXF_LINEAR},
        {"shrunk, point", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 203, 171, kWhole, kWhole, 64, 64,
         D3DTEXF_NONE},
        {"shrunk, point, 16 bits", D3DFMT_A1R5G5B5, D3DFMT_X8R8G8B8, 200, 150, kWhole,
         {5, 7, 61, 50}, 70, 60, D3DTEXF_POINT},
        {"enlarged, point", D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, 37, 29, kWhole, kWhole, 150, 140,
         D3DTEXF_NONE},
        {"halved, filtered", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 202, 170, kWhole, kWhole, 101, 85,
         D3DTEXF_LINEAR},
        {"halved, filtered, 16 bits", D3DFMT_R5G6B5, D3DFMT_R5G6B5, 202, 170, kWhole, kWhole,
         101, 85, D3DTEXF_LINEAR},
        {"shrunk, filtered", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 203, 171, {7, 3, 190, 160},
         {0, 0, 77, 61}, 80, 64, D3DTEXF_LINEAR},
        {"enlarged, filtered", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 41, 33, kWhole, kWhole, 160, 130,
         D3DTEXF_LINEAR},
    };
    for (const SCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long long runs = 0;
        const std::vector<uint32_t> one = CopyWith(1, c, &runs);
        ASSERT_EQ(one.size(), size_t{c.dw} * c.dh);
        for (int threads : {2, 3, 4, 7}) {
            SCOPED_TRACE(threads);
            const std::vector<uint32_t> many = CopyWith(threads, c, &runs);
            EXPECT_EQ(runs, 1u) << "the copy's rows were shared between the threads";
            ASSERT_EQ(many.size(), one.size());
            for (size_t i = 0; i < one.size(); ++i) {
                ASSERT_EQ(many[i], one[i]) << "pixel " << i % c.dw << "," << i / c.dw;
            }
        }
    }
}

} // namespace
