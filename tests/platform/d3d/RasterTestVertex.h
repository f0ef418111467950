// The vertex, the quad and the small deterministic generator the rasteriser's comparison tests
// draw with.
#pragma once

#include "D3DTestUtil.h"
#include "platform/d3d/D3D9.h"
#include "platform/d3d/RasterThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mirabu::test::raster {

struct V { // FVF 0x1C4: position, diffuse, specular, one texture coordinate set
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};
constexpr DWORD kFvf = 0x1C4;

// A small deterministic generator.
struct SRandom {
    uint32_t s;
    uint32_t Next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8 | (s << 24);
    }
    float Unit() { return static_cast<float>(Next() & 0xFFFF) / 65535.0f; }
};

// A triangle list of vertices drawn in a scene of its own (dev: the device or a pointer to it).
template <class DevicePtr, class Vertex>
void DrawList(const DevicePtr& dev, const std::vector<Vertex>& v) {
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                   sizeof(Vertex)),
              D3D_OK);
    dev->EndScene();
}

// Two triangles of an axis-aligned rectangle with corners shifted by -0.5, at depth z.
inline std::vector<V> Quad(float x, float y, float w, float h, float u0, float v0, float u1,
                           float v1, DWORD c = 0xFFFFFFFF, float z = 0) {
    const float X0 = x - 0.5f, Y0 = y - 0.5f, X1 = X0 + w, Y1 = Y0 + h;
    return {{X0, Y0, z, 1, c, 0, u0, v0}, {X1, Y0, z, 1, c, 0, u1, v0},
            {X0, Y1, z, 1, c, 0, u0, v1}, {X1, Y0, z, 1, c, 0, u1, v0},
            {X1, Y1, z, 1, c, 0, u1, v1}, {X0, Y1, z, 1, c, 0, u0, v1}};
}

// How a grid surface is seen: n x n quads, corner (s, t) of [0, 1]^2 at distance
// w(t) = nearW + (farW - nearW) t, on the screen at (cx + (s - 0.5) span / w, horizon + drop / w)
// (a wall stands upright: x by distance, y by height). Orthographic: every corner at one rhw, so
// without the divide, though placed as in perspective.
struct SGridView {
    int n;
    float cx, horizon, span, drop, nearW, farW;
    float zBias;
    bool wall, orthographic;
};

// How a grid surface is coloured and textured: u = s repeat + uShift, v = t repeat vScale +
// vShift; lit corners get their own diffuse colours, the others `unlit`; fogged corners fade
// toward the far edge.
struct SGridLook {
    float repeat, uShift, vScale, vShift;
    bool lit, fog;
    uint32_t unlit = 0xFFFFFFFFu;
};

// The triangles of a grid surface, as the 3D scenes draw their floors and walls.
inline std::vector<V> GridSurface(const SGridView& g, const SGridLook& look) {
    auto corner = [&](int i, int j) {
        const float s = static_cast<float>(i) / g.n, t = static_cast<float>(j) / g.n;
        const float w = g.nearW + (g.farW - g.nearW) * t;
        V p{};
        if (g.wall) {
            p.x = g.cx + g.span / w;
            p.y = g.horizon + (s - 0.5f) * g.drop / w;
        } else {
            p.x = g.cx + (s - 0.5f) * g.span / w;
            p.y = g.horizon + g.drop / w;
        }
        p.rhw = g.orthographic ? 0.75f : 1.0f / w;
        p.z = std::clamp(g.zBias + 1.0f - 1.0f / w, 0.0f, 1.0f);
        p.u = s * look.repeat + look.uShift;
        p.v = t * look.repeat * look.vScale + look.vShift;
        const auto k = static_cast<uint32_t>(i * 7 + j * 13);
        p.diffuse = look.lit ? (0xA0u + k * 11 % 0x60) << 24 | (0x40u + k * 29 % 0xC0) << 16 |
                                   (0x80u + k * 5 % 0x80) << 8 | (0x30u + k * 17 % 0xD0)
                             : look.unlit;
        p.specular = static_cast<uint32_t>(look.fog ? 255.0f * (1.0f - t) : 255.0f) << 24;
        return p;
    };
    std::vector<V> v;
    for (int j = 0; j < g.n; ++j) {
        for (int i = 0; i < g.n; ++i) {
            const V a = corner(i, j), b = corner(i + 1, j), c = corner(i, j + 1),
                    d = corner(i + 1, j + 1);
            for (const V& p : {a, b, c, b, d, c}) {
                v.push_back(p);
            }
        }
    }
    return v;
}

// A one-level managed texture of 32-bit texels from the generator, row by row.
inline IDirect3DTexture9* NoiseTexture(IDirect3DDevice9* dev, UINT w, UINT h, uint32_t seed,
                                       D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    SRandom r{seed};
    for (UINT y = 0; y < h; ++y) {
        auto* row = static_cast<BYTE*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch;
        for (UINT x = 0; x < w; ++x) {
            const uint32_t v = r.Next();
            std::memcpy(row + static_cast<size_t>(x) * 4, &v, 4);
        }
    }
    t->UnlockRect(0);
    return t;
}

// Unlit, unculled, no depth test, the normal alpha blend, texture times diffuse: the states of
// the tests that draw blended sprites.
inline void SpriteStates(IDirect3DDevice9* dev) {
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

// Pixels (w x h, A8R8G8B8 words) put on the target as they are: locked into it where it can be
// locked (the back buffer); a render target is not locked, so a picture of them is drawn onto it
// unblended, texel for pixel, and kept in picture until the caller is done drawing.
inline void PutPixels(IDirect3DDevice9* dev, IDirect3DSurface9* target,
                      const std::vector<uint32_t>& px, UINT w, UINT h, bool lockable,
                      ComPtr<IDirect3DTexture9>& picture) {
    D3DLOCKED_RECT lr;
    if (lockable) {
        EXPECT_EQ(target->LockRect(&lr, nullptr, 0), D3D_OK);
    } else {
        EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture.p,
                                     nullptr),
                  D3D_OK);
        EXPECT_EQ(picture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    }
    for (UINT y = 0; y < h; ++y) {
        std::memcpy(static_cast<BYTE*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch,
                    px.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w) * 4);
    }
    if (lockable) {
        target->UnlockRect();
        return;
    }
    picture->UnlockRect(0);
    dev->SetTexture(0, picture.get());
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetFVF(kFvf);
    const std::vector<V> quad =
        Quad(0, 0, static_cast<float>(w), static_cast<float>(h), 0, 0, 1, 1);
    DrawList(dev, quad);
}

// Every draw of enough rows cut into bands on `threads` threads; the settings before come back.
struct SThreadsScope {
    explicit SThreadsScope(int threads)
        : m_threads(RasterThreads()), m_minimum(d3d::RasterBandMinimum()),
          m_copyMinimum(RasterCopyMinimum()) {
        SetRasterThreads(threads);
        SetRasterBandMinimum(0);
        SetRasterCopyMinimum(0);
    }
    ~SThreadsScope() {
        SetRasterThreads(m_threads);
        SetRasterBandMinimum(m_minimum);
        SetRasterCopyMinimum(m_copyMinimum);
    }
    int m_threads;
    long m_minimum, m_copyMinimum;
};

// How the runs of kept draws are drawn: when they end (the reference), or streamed from their
// first draw, the bands drawing the draws while more are added, freely or caught up every `step`
// draws (so that draws are added to bands part drawn whatever the timing). The settings before
// come back.
struct SStreamMode {
    const char* name;
    bool streaming;
    int step;
};
inline constexpr SStreamMode kStreamModes[] = {
    {"drawn when the run ends", false, 0},
    {"streamed", true, 0},
    {"streamed, the bands caught up after every draw", true, 1},
    {"streamed, the bands caught up every 7 draws", true, 7},
};
struct SStreamScope {
    explicit SStreamScope(const SStreamMode& mode)
        : m_streaming(RasterStreaming()), m_draws(static_cast<int>(d3d::RasterStreamDraws())),
          m_longRun(static_cast<int>(d3d::RasterStreamLongRun())) {
        SetRasterStreaming(mode.streaming);
        SetRasterStreamStepForTests(mode.step);
        SetRasterStreamDraws(1, 0);
    }
    ~SStreamScope() {
        SetRasterStreaming(m_streaming);
        SetRasterStreamStepForTests(0);
        SetRasterStreamDraws(m_draws, m_longRun);
    }
    bool m_streaming;
    int m_draws, m_longRun;
};

} // namespace mirabu::test::raster
