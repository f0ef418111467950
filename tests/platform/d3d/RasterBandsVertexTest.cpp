// A 3D frame of untransformed meshes kept for the drawing threads, and a depth clear made by the
// bands: the same bytes on any number of threads. Indexed groups of one
// shared vertex buffer (each group a few of its vertices) under lighting, vertex fog and the near
// plane, world matrices and lights changed between draws, a buffer rewritten between two draws
// that read it, a wireframe mesh, and depth clears at the start and in the middle of the frame.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/D3DX9.h"
#include "platform/d3d/RasterThreads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace mirabu;
using namespace mirabu::test;

namespace band_vertices {

constexpr UINT kW = 197, kH = 163;
constexpr int kGrid = 20; // a grid mesh of kGrid x kGrid cells
constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

struct SMeshVertex {
    float x, y, z, nx, ny, nz;
    DWORD diffuse;
    float u, v;
};

// Every draw kept and banded (thresholds 0); the settings before come back.
struct SVertexThreadsScope {
    explicit SVertexThreadsScope(int threads)
        : m_threads(RasterThreads()), m_minimum(d3d::RasterBandMinimum()),
          m_copyMinimum(RasterCopyMinimum()) {
        SetRasterThreads(threads);
        SetRasterBandMinimum(0);
        SetRasterCopyMinimum(0);
    }
    ~SVertexThreadsScope() {
        SetRasterThreads(m_threads);
        SetRasterBandMinimum(m_minimum);
        SetRasterCopyMinimum(m_copyMinimum);
    }
    int m_threads;
    long m_minimum, m_copyMinimum;
};

struct SMeshFrame {
    std::vector<uint32_t> color;
    std::vector<uint16_t> depth;
    unsigned long long rowRuns = 0, kept = 0;
};

// A bumpy grid in x/z, its normals tilted by the bumps and its colours from a seed.
std::vector<SMeshVertex> Grid(uint32_t seed) {
    raster::SRandom r{seed};
    std::vector<SMeshVertex> v;
    for (int z = 0; z <= kGrid; ++z) {
        for (int x = 0; x <= kGrid; ++x) {
            const float h = 0.15f * std::sin(x * 0.9f) * std::cos(z * 0.7f);
            v.push_back({x - kGrid / 2.0f, h, static_cast<float>(z), 0.3f * std::cos(x * 0.9f),
                         1.0f, 0.2f * std::sin(z * 0.7f), r.Next() | 0x80000000u, x / 4.0f,
                         z / 4.0f});
        }
    }
    return v;
}

SMeshFrame DrawMeshes(int threads) {
    SVertexThreadsScope scope(threads);
    DeviceFixture f(kW, kH);
    IDirect3DDevice9* dev = f.dev.get();
    ComPtr<IDirect3DVertexBuffer9> vb;
    ComPtr<IDirect3DIndexBuffer9> ib;
    ComPtr<IDirect3DTexture9> tex;
    const std::vector<SMeshVertex> grid = Grid(5);
    EXPECT_EQ(dev->CreateVertexBuffer(static_cast<UINT>(grid.size() * sizeof(SMeshVertex)), 0,
                                      kMeshFvf, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    auto fill = [&](const std::vector<SMeshVertex>& v) {
        void* p = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, v.data(), v.size() * sizeof(SMeshVertex));
        vb->Unlock();
    };
    fill(grid);
    // Indices of the cells, row by row: a group is a run of rows.
    std::vector<uint16_t> idx;
    for (int z = 0; z < kGrid; ++z) {
        for (int x = 0; x < kGrid; ++x) {
            const auto a = static_cast<uint16_t>(z * (kGrid + 1) + x);
            const auto b = static_cast<uint16_t>(a + kGrid + 1);
            for (uint16_t i : {a, b, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1), b,
                               static_cast<uint16_t>(b + 1)}) {
                idx.push_back(i);
            }
        }
    }
    EXPECT_EQ(dev->CreateIndexBuffer(static_cast<UINT>(idx.size() * 2), 0, D3DFMT_INDEX16,
                                     D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    void* ip = nullptr;
    EXPECT_EQ(ib->Lock(0, 0, &ip, 0), D3D_OK);
    std::memcpy(ip, idx.data(), idx.size() * 2);
    ib->Unlock();
    EXPECT_EQ(dev->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3D_OK);
    raster::SRandom tr{9};
    for (UINT l = 0; l < tex->GetLevelCount(); ++l) {
        D3DLOCKED_RECT lr;
        EXPECT_EQ(tex->LockRect(l, &lr, nullptr, 0), D3D_OK);
        const UINT n = std::max(1u, 32u >> l);
        for (UINT y = 0; y < n; ++y) {
            for (UINT x = 0; x < n; ++x) {
                static_cast<uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = tr.Next() | 0xFF000000u;
            }
        }
        tex->UnlockRect(l);
    }

    // A camera low over the grid looking along it: the nearest cells cross the near plane.
    D3DXMATRIX view, proj, world;
    const D3DXVECTOR3 eye(0.3f, 1.2f, -0.6f), at(0.0f, 0.2f, 8.0f), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 1.1f, static_cast<float>(kW) / kH, 0.5f, 30.0f);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    D3DMATERIAL9 m = {};
    m.Diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
    m.Ambient = {0.3f, 0.3f, 0.4f, 1.0f};
    dev->SetMaterial(&m);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
    light.Direction = {0.4f, -1.0f, 0.5f};
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF405060);
    const float fogStart = 4.0f, fogEnd = 16.0f;
    dev->SetRenderState(D3DRS_FOGSTART, Bits(fogStart));
    dev->SetRenderState(D3DRS_FOGEND, Bits(fogEnd));
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetTexture(0, tex.get());
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    dev->SetFVF(kMeshFvf);
    dev->SetStreamSource(0, vb.get(), 0, sizeof(SMeshVertex));
    dev->SetIndices(ib.get());
    // Draws `rows` rows of cells from row `first`: a few of the buffer's vertices.
    auto group = [&](int first, int rows) {
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, (kGrid + 1) * (kGrid + 1),
                                            static_cast<UINT>(first * kGrid * 6),
                                            static_cast<UINT>(rows * kGrid * 2)),
                  D3D_OK);
    };

    SMeshFrame out;
    const SRasterBandCounts before = RasterBandCounts();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    dev->BeginScene();
    // The floor in groups of rows, each with its own world matrix.
    for (int g = 0; g < 5; ++g) {
        D3DXMatrixTranslation(&world, 0.05f * g, -0.02f * g, 0.0f);
        dev->SetTransform(D3DTS_WORLD, &world);
        group(g * 4, 4);
    }
    // A wall: the same grid turned upright and lit by another light.
    D3DXMatrixRotationX(&world, -1.45f);
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 2.0f, 0.0f, 9.0f);
    D3DXMatrixMultiply(&world, &world, &shift);
    dev->SetTransform(D3DTS_WORLD, &world);
    light.Direction = {-0.7f, -0.2f, 0.6f};
    light.Diffuse = {0.5f, 0.7f, 1.0f, 1.0f};
    dev->SetLight(0, &light);
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    group(0, 12);
    // The buffer rewritten: the draws before keep its old vertices.
    fill(Grid(6));
    D3DXMatrixRotationY(&world, 0.5f);
    D3DXMatrixTranslation(&shift, -3.0f, 0.5f, 5.0f);
    D3DXMatrixMultiply(&world, &world, &shift);
    dev->SetTransform(D3DTS_WORLD, &world);
    group(6, 10);
    // The depth cleared mid-frame, then meshes over everything, one in wireframe.
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.98f, 0);
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    D3DXMatrixRotationZ(&world, 0.3f);
    D3DXMatrixTranslation(&shift, 1.0f, 1.0f, 3.0f);
    D3DXMatrixMultiply(&world, &world, &shift);
    dev->SetTransform(D3DTS_WORLD, &world);
    group(2, 6);
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    D3DXMatrixTranslation(&world, -1.0f, 0.6f, 1.0f);
    dev->SetTransform(D3DTS_WORLD, &world);
    group(0, 5);
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    // A strip from user memory, unlit, crossing the near plane.
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DXMatrixIdentity(&world);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetTexture(0, nullptr);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    struct SColoured {
        float x, y, z;
        DWORD c;
    };
    const SColoured strip[6] = {{-2, 0.1f, -1, 0xC0FF4020}, {-1.5f, 1.5f, 0.2f, 0xC020FF40},
                                {0, 0.2f, 0.9f, 0xC04020FF}, {0.5f, 1.4f, 1.5f, 0xC0FFFF20},
                                {2, 0.3f, 0.7f, 0xC020FFFF}, {2.5f, 1.2f, -0.5f, 0xC0FF20FF}};
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, strip, sizeof(SColoured)), D3D_OK);
    dev->EndScene();
    out.color = f.BackBufferPixels(); // draws what is still kept
    const SRasterBandCounts after = RasterBandCounts();
    out.kept = after.draws - before.draws;
    // A depth clear made apart from the bands would be a run of rows of its own.
    out.rowRuns = after.rowRuns - before.rowRuns;
    ComPtr<IDirect3DSurface9> ds;
    EXPECT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    EXPECT_TRUE(ReadSurfaceDepth(ds.get(), &out.depth));
    return out;
}

TEST(RasterBandsVertices, AMeshFrameIsTheSameBytesOnAnyThreadCount) {
    const SMeshFrame one = DrawMeshes(1);
    ASSERT_EQ(one.color.size(), size_t{kW} * kH);
    EXPECT_EQ(one.kept, 0u);
    // The frame really shows the meshes: many colours, and depths other than the clears'.
    std::vector<uint32_t> colours = one.color;
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 2000);
    EXPECT_GT(std::count_if(one.depth.begin(), one.depth.end(),
                            [](uint16_t d) { return d != 0xFFFF && d != 64224; }),
              static_cast<long>(kW * kH / 4));
    // Drawn when each run ends, or streamed: the meshes' draws added while the bands draw
    // those before them (a vertex buffer rewritten mid-run, depth cleared mid-run).
    for (const raster::SStreamMode& mode : raster::kStreamModes) {
        SCOPED_TRACE(mode.name);
        const raster::SStreamScope streamed(mode);
        for (int threads : {2, 3, 4, 7}) {
            SCOPED_TRACE(threads);
            const SMeshFrame many = DrawMeshes(threads);
            EXPECT_GE(many.kept, 10u) << "the draws were kept";
            EXPECT_EQ(many.rowRuns, 0u) << "the depth clears were made by the bands";
            ASSERT_EQ(many.color.size(), one.color.size());
            for (size_t i = 0; i < one.color.size(); ++i) {
                ASSERT_EQ(many.color[i], one.color[i]) << "pixel " << i % kW << "," << i / kW;
            }
            for (size_t i = 0; i < one.depth.size(); ++i) {
                ASSERT_EQ(many.depth[i], one.depth[i]) << "depth " << i % kW << "," << i / kW;
            }
        }
    }
}

} // namespace band_vertices
