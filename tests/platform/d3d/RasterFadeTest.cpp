// Fading lines (triangles of one colour whose alpha alone changes, blended normally) through the
// span shader's own fast path against the generic path, pixel for pixel and byte for byte: spans
// of every length from one pixel to past the longest the fast path takes, at every angle, thin
// and wide, corners off the target on every side (spans ending at or near the row's end), inside
// a viewport, vertices anywhere and on the pixel grid, both target formats (the X8R8G8B8
// target's unused byte random beforehand, so that a pixel left alone and one written with that
// byte set tell apart), on one and on four drawing threads.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/RasterThreads.h"

#include <cmath>
#include <cstring>

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::SRandom;
using raster::V;

// Named, so that its helpers stay apart from the other tables built in the same unit.
namespace fade_span_test {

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

struct SFadeCase {
    const char* name;
    D3DFORMAT target; // X8R8G8B8: the back buffer; A8R8G8B8: a render target texture
    UINT w, h;
    LONG inset;       // the viewport this far inside the left and right edges, half as far
                      // inside the top and bottom
    float widest;     // the lines' widths at the outer end, up to this
    float reach;      // outer ends this far from the focus at most (past the target's edges)
    DWORD solid, tip; // the outer vertex's colour, the tip's and the sides'
    bool grid;        // vertices on the pixel grid (else anywhere)
    uint32_t seed;
};

const SFadeCase kCases[] = {
    {"white on the back buffer", D3DFMT_X8R8G8B8, 203, 131, 0, 40.0f, 160.0f, 0xD0FFFFFFu,
     0x00FFFFFFu, false, 3},
    {"opaque at the outer end", D3DFMT_X8R8G8B8, 203, 131, 0, 24.0f, 120.0f, 0xFF3080E0u,
     0x003080E0u, false, 5},
    {"faint: most groups transparent", D3DFMT_X8R8G8B8, 160, 97, 0, 40.0f, 130.0f, 0x05FFFFFFu,
     0x00FFFFFFu, false, 7},
    {"barely there: spans of eight all transparent", D3DFMT_X8R8G8B8, 160, 97, 0, 40.0f, 130.0f,
     0x01FFFFFFu, 0x00FFFFFFu, false, 31},
    {"hairlines", D3DFMT_X8R8G8B8, 160, 97, 0, 1.5f, 130.0f, 0xA0FFFFFFu, 0x00FFFFFFu, false, 11},
    {"alpha target", D3DFMT_A8R8G8B8, 203, 131, 0, 40.0f, 160.0f, 0xC0FF8020u, 0x00FF8020u, false,
     13},
    {"alpha target, faint", D3DFMT_A8R8G8B8, 160, 97, 0, 30.0f, 130.0f, 0x03FFFFFFu, 0x00FFFFFFu,
     false, 17},
    {"inside a viewport", D3DFMT_X8R8G8B8, 203, 131, 13, 40.0f, 160.0f, 0xD0FFFFFFu, 0x00FFFFFFu,
     false, 19},
    {"vertices on the pixel grid", D3DFMT_X8R8G8B8, 160, 97, 0, 36.0f, 120.0f, 0x40FFFFFFu,
     0x00FFFFFFu, true, 23},
    {"narrower than a window", D3DFMT_X8R8G8B8, 6, 40, 0, 20.0f, 40.0f, 0xD0FFFFFFu, 0x00FFFFFFu,
     false, 29},
    {"wide: spans of up to a hundred pixels", D3DFMT_X8R8G8B8, 203, 131, 0, 110.0f, 170.0f,
     0x90FFFFFFu, 0x00FFFFFFu, false, 41},
    // Thin lines down a tall target: triangles of hundreds of rows, most of them of one kind.
    {"tall: hundreds of rows a triangle", D3DFMT_X8R8G8B8, 48, 430, 0, 5.0f, 600.0f, 0xC0FFFFFFu,
     0x00FFFFFFu, false, 37},
};

// Noise in every byte of the target, the unused one of X8R8G8B8 too.
std::vector<uint32_t> Noise(const SFadeCase& c) {
    SRandom r{c.seed * 7 + 1};
    std::vector<uint32_t> px(static_cast<size_t>(c.w) * c.h);
    for (uint32_t& p : px) {
        p = r.Next();
    }
    return px;
}

// Lines from all round a focus inside the target towards it: a clear tip, a solid outer end a
// width across with clear sides (two triangles a line), as speed lines draw them.
std::vector<V> Lines(const SFadeCase& c) {
    SRandom r{c.seed};
    std::vector<V> v;
    const float fx = static_cast<float>(c.w) * (0.3f + 0.4f * r.Unit());
    const float fy = static_cast<float>(c.h) * (0.3f + 0.4f * r.Unit());
    auto place = [&c](float x) { return c.grid ? std::round(x) : x; };
    for (int i = 0; i < 240; ++i) {
        // Every angle, and the axes and diagonals exactly.
        const float a =
            i % 8 == 0 ? 0.78539816f * static_cast<float>(i / 8 % 8) : 6.2831853f * r.Unit();
        const float cs = std::cos(a), sn = std::sin(a);
        const float reach = c.reach * (0.2f + 0.8f * r.Unit());
        const float ox = place(fx + reach * cs), oy = place(fy + reach * sn);
        const float len = 0.1f + 0.9f * r.Unit();
        const float tx = place(ox + (fx - ox) * len), ty = place(oy + (fy - oy) * len);
        const float half = (0.1f + c.widest * r.Unit() * r.Unit()) * 0.5f;
        const float hx = place(sn * half), hy = place(-cs * half);
        const V tip = {tx, ty, 0, 1, c.tip, 0, 0, 0}, outer = {ox, oy, 0, 1, c.solid, 0, 0, 0};
        const V side1 = {ox + hx, oy + hy, 0, 1, c.tip, 0, 0, 0};
        const V side2 = {ox - hx, oy - hy, 0, 1, c.tip, 0, 0, 0};
        for (const V& p : {tip, outer, side1, tip, side2, outer}) {
            v.push_back(p);
        }
    }
    return v;
}

std::vector<uint32_t> DrawLines(const SFadeCase& c, bool fast, int threads) {
    SetRasterFastPaths(fast);
    SThreadsScope scope(threads);
    DeviceFixture f(c.w, c.h);
    IDirect3DDevice9* dev = f.dev.get();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    ComPtr<IDirect3DSurface9> back, surface;
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
    IDirect3DSurface9* target = back.get();
    if (c.target == D3DFMT_A8R8G8B8) {
        EXPECT_EQ(dev->CreateTexture(c.w, c.h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &texture.p, nullptr),
                  D3D_OK);
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        EXPECT_EQ(dev->SetRenderTarget(0, surface.get()), D3D_OK);
        target = surface.get();
    }
    const std::vector<uint32_t> noise = Noise(c);
    ComPtr<IDirect3DTexture9> picture;
    raster::PutPixels(dev, target, noise, c.w, c.h, surface.get() == nullptr, picture);
    const D3DVIEWPORT9 vp = {static_cast<DWORD>(c.inset),
                             static_cast<DWORD>(c.inset / 2),
                             c.w - static_cast<DWORD>(2 * c.inset),
                             c.h - static_cast<DWORD>(c.inset),
                             0.0f,
                             1.0f};
    dev->SetViewport(&vp);
    dev->SetTexture(0, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetFVF(kFvf);
    const std::vector<V> v = Lines(c);
    DrawList(dev, v);
    auto px = RawPixels(target, c.w, c.h, surface.get() == nullptr);
    if (surface.get() != nullptr) {
        dev->SetRenderTarget(0, back.get());
    }
    SetRasterFastPaths(true);
    return px;
}

} // namespace fade_span_test

TEST(RasterFade, FadingLinesSameAsTheGenericPathByteForByte) {
    using namespace fade_span_test;
    for (const SFadeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto generic = DrawLines(c, false, 1);
        const auto noise = Noise(c);
        size_t drawn = 0;
        for (size_t i = 0; i < generic.size(); ++i) {
            drawn += generic[i] != noise[i];
        }
        EXPECT_GT(drawn, generic.size() / 50); // the lines really draw
        for (const int threads : {1, 4}) {
            const auto fast = DrawLines(c, true, threads);
            ASSERT_EQ(fast.size(), generic.size());
            for (size_t i = 0; i < fast.size(); ++i) {
                ASSERT_EQ(fast[i], generic[i])
                    << threads << " threads, pixel " << i % c.w << "," << i / c.w;
            }
        }
    }
}
