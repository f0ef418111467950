// Copies of a picture scaled by nearly 1 around a point, each blended over the last with a
// constant alpha (a focus effect's blur): the span walk's runs along one texel row, read with the
// constant alpha put in place of the texels' own, against the serial walk they stand for and
// against the generic path, pixel for pixel, on one and on four drawing threads.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/RasterInternal.h"
#include "platform/d3d/RasterThreads.h"

#include <bit>
#include <cmath>
#include <cstring>

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::SRandom;
using raster::V;

// Named, so that its helpers stay apart from the other tables built in the same unit.
namespace blur_copy_test {

// The serial walk u = fl(u + du) a pixel, each pixel reading (row[floor(u W) & wMask] & keep) |
// texelOr; returns u after n steps.
double SerialRow(double u, double du, const uint32_t* row, int log2W, uint32_t keep,
                 uint32_t texelOr, uint32_t* out, int n) {
    const double W = std::ldexp(1.0, log2W);
    const int wMask = (1 << log2W) - 1;
    for (int k = 0; k < n; ++k) {
        out[k] = (row[static_cast<int>(std::floor(u * W)) & wMask] & keep) | texelOr;
        u = u + du;
    }
    return u;
}

struct SWalkCase {
    const char* name;
    double u0;    // in texels
    double scale; // texels a pixel
    int log2W, n;
};

// Scales just under and over 1 (and those the walk treats apart: 1, 2, 1/2, mirrored), starts on
// texel edges, a fraction of a texel off them, at zero, below zero and just under the ends of a
// binade of u (where the runs of exact steps end).
const SWalkCase kWalks[] = {
    {"97/100 from 0", 0, 0.97, 10, 256},
    {"103/100 from 0", 0, 1.03, 10, 256},
    {"99/100 from a third", 1.0 / 3, 0.99, 10, 256},
    {"101/100 from a fraction", 17.125, 1.01, 10, 256},
    {"97/100 as a float", 3.0, static_cast<double>((100.0f - 3.0f) / 100.0f), 10, 256},
    {"103/100 as a float", 40.5, static_cast<double>((100.0f + 3.0f) / 100.0f), 10, 256},
    {"97/100 over the binade at 512", 400.25, 0.97, 10, 256},
    {"103/100 just under 256", 255.9999999, 1.03, 10, 200},
    {"99/100 just under 512", 511.99999999999, 0.99, 10, 77},
    {"101/100 from below zero", -20.3, 1.01, 10, 256},
    {"103/100 down, mirrored", 700.5, -1.03, 10, 256},
    {"97/100 down through zero", 100.5, -0.97, 10, 256},
    {"1:1", 8.0, 1.0, 8, 256},
    {"enlarged twice", 5.5, 0.5, 8, 199},
    {"shrunk by two", 3.25, 2.0, 8, 131},
    {"odd width, 99/100, wrapping", 250.0, 0.99, 8, 255},
    {"97/100 near zero", 1e-9, 0.97, 6, 97},
    {"short, 103/100", 63.0, 1.03, 6, 17},
};

TEST(RasterBlurCopy, PointSampledRowsAreTheSerialWalkWithOrWithoutTheAlphaInPlace) {
    std::vector<uint32_t> row(1024);
    SRandom r{7};
    for (uint32_t& t : row) {
        t = r.Next();
    }
    for (const SWalkCase& c : kWalks) {
        SCOPED_TRACE(c.name);
        const double W = std::ldexp(1.0, c.log2W);
        const double u0 = c.u0 / W, du = c.scale / W;
        const int wMask = (1 << c.log2W) - 1;
        const struct {
            uint32_t keep, texelOr;
        } masks[] = {{0xFFFFFFFFu, 0xFF000000u}, {0x00FFFFFFu, 0x80000000u}, {0xFFFFFFFFu, 0}};
        for (const auto& m : masks) {
            std::vector<uint32_t> want(static_cast<size_t>(c.n)), got(want.size());
            const double wantU =
                SerialRow(u0, du, row.data(), c.log2W, m.keep, m.texelOr, want.data(), c.n);
            const double gotU = d3d::raster::PointSampleRow(u0, du, row.data(), c.log2W, wMask,
                                                            m.texelOr, got.data(), c.n, m.keep);
            EXPECT_EQ(std::bit_cast<uint64_t>(gotU), std::bit_cast<uint64_t>(wantU));
            for (int k = 0; k < c.n; ++k) {
                ASSERT_EQ(got[static_cast<size_t>(k)], want[static_cast<size_t>(k)])
                    << "pixel " << k << " keep " << std::hex << m.keep;
            }
        }
        // The runs of exact steps themselves: every value, and the end, bit for bit.
        std::vector<double> steps(static_cast<size_t>(c.n));
        const double end = d3d::raster::StepRun(u0, du, steps.data(), c.n);
        double u = u0;
        for (int k = 0; k < c.n; ++k) {
            ASSERT_EQ(std::bit_cast<uint64_t>(steps[static_cast<size_t>(k)]),
                      std::bit_cast<uint64_t>(u))
                << "step " << k;
            u = u + du;
        }
        EXPECT_EQ(std::bit_cast<uint64_t>(end), std::bit_cast<uint64_t>(u));
        EXPECT_EQ(std::bit_cast<uint64_t>(d3d::raster::SkipSteps(u0, du, c.n)),
                  std::bit_cast<uint64_t>(u));
    }
}

// Random starts and steps near 1 texel a pixel, up and down, across many binades.
TEST(RasterBlurCopy, RunsOfExactStepsMatchTheSerialWalkAtRandomScales) {
    SRandom r{23};
    for (int i = 0; i < 3000; ++i) {
        const double scale = (0.9 + 0.2 * r.Unit()) * (i % 3 == 0 ? -1.0 : 1.0);
        const double W = 1024.0;
        const double u0 = (static_cast<double>(r.Next() % 2048) - 256.0 + r.Unit()) / W;
        const double du = scale / W;
        const int n = 1 + static_cast<int>(r.Next() % 256);
        std::vector<double> steps(static_cast<size_t>(n));
        const double end = d3d::raster::StepRun(u0, du, steps.data(), n);
        double u = u0;
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(std::bit_cast<uint64_t>(steps[static_cast<size_t>(k)]),
                      std::bit_cast<uint64_t>(u))
                << "case " << i << " step " << k;
            u = u + du;
        }
        ASSERT_EQ(std::bit_cast<uint64_t>(end), std::bit_cast<uint64_t>(u)) << "case " << i;
    }
}

// Steps of a part of a unit in the last place or a few, up and down, from a binade's ends and a
// few units off them: where a sum leaves the binade the serial walk's unit changes.
TEST(RasterBlurCopy, RunsOfExactStepsMatchTheSerialWalkAtABinadesEnds) {
    const double starts[] = {0.5, 0.25, 1.0, 0x1p-10, -0.5, 0.75};
    const double units[] = {-2.6, -1.3, -0.7, -0.3, 0.3, 0.7, 1.3, 2.6};
    for (const double s : starts) {
        for (int off = -3; off <= 3; ++off) {
            double u0 = s;
            for (int k = 0; k < off; ++k) {
                u0 = std::nextafter(u0, 4.0);
            }
            for (int k = 0; k > off; --k) {
                u0 = std::nextafter(u0, -4.0);
            }
            for (const double unit : units) {
                const double du = unit * std::ldexp(1.0, std::ilogb(s) - 52);
                constexpr int n = 64;
                double steps[n];
                const double end = d3d::raster::StepRun(u0, du, steps, n);
                double u = u0;
                for (int k = 0; k < n; ++k) {
                    ASSERT_EQ(std::bit_cast<uint64_t>(steps[k]), std::bit_cast<uint64_t>(u))
                        << "start " << s << " off " << off << " unit " << unit << " step " << k;
                    u = u + du;
                }
                ASSERT_EQ(std::bit_cast<uint64_t>(end), std::bit_cast<uint64_t>(u));
                ASSERT_EQ(std::bit_cast<uint64_t>(d3d::raster::SkipSteps(u0, du, n)),
                          std::bit_cast<uint64_t>(u));
            }
        }
    }
}

constexpr UINT kW = 251, kH = 133;

// Every draw of enough rows cut into bands on `threads` threads; the settings before come back.
struct SBlurThreads {
    explicit SBlurThreads(int threads)
        : m_threads(RasterThreads()), m_minimum(d3d::RasterBandMinimum()),
          m_copyMinimum(RasterCopyMinimum()) {
        SetRasterThreads(threads);
        SetRasterBandMinimum(0);
        SetRasterCopyMinimum(0);
    }
    ~SBlurThreads() {
        SetRasterThreads(m_threads);
        SetRasterBandMinimum(m_minimum);
        SetRasterCopyMinimum(m_copyMinimum);
    }
    int m_threads;
    long m_minimum, m_copyMinimum;
};

struct SBlurCase {
    const char* name;
    float focusX, focusY;
    float step; // the scales are (100 -/+ k step) / 100, k = 1..3
    DWORD address;
    D3DFORMAT format;
    bool shifted; // corners a part of a pixel off the pixel grid
};

const SBlurCase kBlurs[] = {
    {"centred, 1 a step", 125, 66, 1, D3DTADDRESS_WRAP, D3DFMT_X8R8G8B8, false},
    {"off centre, 1 a step", 40.5f, 100.25f, 1, D3DTADDRESS_WRAP, D3DFMT_X8R8G8B8, false},
    {"near a corner, 3 a step", 3, 5, 3, D3DTADDRESS_WRAP, D3DFMT_X8R8G8B8, false},
    {"a part of a pixel off the grid", 125.3f, 66.7f, 1, D3DTADDRESS_WRAP, D3DFMT_X8R8G8B8, true},
    {"2 a step, beyond the right edge", 240, 20, 2, D3DTADDRESS_WRAP, D3DFMT_X8R8G8B8, false},
    {"clamped", 125, 66, 1, D3DTADDRESS_CLAMP, D3DFMT_X8R8G8B8, false},
    {"texels with their own alpha", 90, 70, 1, D3DTADDRESS_WRAP, D3DFMT_A8R8G8B8, false},
};

// A texture of random texels set on stage 0 for the copies: point sampled, no mip levels, the
// given addressing, texels times the vertices' colour (its alpha the copy's), blended by alpha.
void SetBlurStates(IDirect3DDevice9* dev, ComPtr<IDirect3DTexture9>& tex, UINT texW, UINT texH,
                   D3DFORMAT format, DWORD address, SRandom& r) {
    EXPECT_EQ(dev->CreateTexture(texW, texH, 1, 0, format, D3DPOOL_MANAGED, &tex.p, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < texH; ++y) {
        for (UINT x = 0; x < texW; ++x) {
            const uint32_t v = r.Next();
            std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
        }
    }
    tex->UnlockRect(0);
    dev->SetTexture(0, tex.get());
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// The screen's picture in a 256 x 256 texture (the first kW x kH texels), then the six copies
// over it: grown and shrunk around the focus, alphas falling with the distance, as one draw.
std::vector<uint32_t> DrawBlur(const SBlurCase& c, bool fast, int threads) {
    SetRasterFastPaths(fast);
    SBlurThreads scope(threads);
    DeviceFixture f(kW, kH);
    IDirect3DDevice9* dev = f.dev.get();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    SRandom r{31};
    ComPtr<IDirect3DTexture9> tex;
    SetBlurStates(dev, tex, 256, 256, c.format, c.address, r);
    dev->SetFVF(kFvf);
    const float tw = static_cast<float>(kW) / 256.0f, th = static_cast<float>(kH) / 256.0f;
    const float shift = c.shifted ? 0.3f : 0.0f;
    std::vector<V> v;
    for (int k = 1; k <= 3; ++k) {
        for (const float sign : {-1.0f, 1.0f}) {
            const float s = (100.0f + sign * static_cast<float>(k) * c.step) / 100.0f;
            const DWORD alpha = static_cast<DWORD>(0x60 - 0x18 * (k - 1) + (sign > 0 ? 8 : 0));
            const DWORD col = alpha << 24 | 0xFFFFFF;
            const float x0 = c.focusX + (0.0f - c.focusX) * s - 0.5f + shift;
            const float y0 = c.focusY + (0.0f - c.focusY) * s - 0.5f + shift;
            const float x1 = c.focusX + (static_cast<float>(kW) - c.focusX) * s - 0.5f + shift;
            const float y1 = c.focusY + (static_cast<float>(kH) - c.focusY) * s - 0.5f + shift;
            const V tl{x0, y0, 0, 1, col, 0, 0, 0}, tr{x1, y0, 0, 1, col, 0, tw, 0};
            const V bl{x0, y1, 0, 1, col, 0, 0, th}, br{x1, y1, 0, 1, col, 0, tw, th};
            // Both splits of the rectangle.
            if (k % 2 == 0) {
                v.insert(v.end(), {tl, tr, bl, tr, br, bl});
            } else {
                v.insert(v.end(), {tl, tr, br, tl, br, bl});
            }
        }
    }
    DrawList(dev, v);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterBlurCopy, ScaledCopiesBlendedWithAConstantAlphaSameAsTheGenericPath) {
    for (const SBlurCase& c : kBlurs) {
        SCOPED_TRACE(c.name);
        const auto generic = DrawBlur(c, false, 1);
        for (const int threads : {1, 4}) {
            const auto fast = DrawBlur(c, true, threads);
            ASSERT_EQ(fast.size(), generic.size());
            int changed = 0;
            for (size_t i = 0; i < fast.size(); ++i) {
                ASSERT_EQ(fast[i], generic[i])
                    << threads << " threads, pixel " << i % kW << "," << i / kW;
                changed += (fast[i] & 0xFFFFFF) != 0x203040;
            }
            EXPECT_GT(changed, static_cast<int>(kW * kH) * 9 / 10);
        }
    }
}

// Copies at every scale (100 -/+ k) / 100, k = 1..8: where a pixel's ideal texel coordinate
// falls exactly on a texel's edge, the two triangles' own walks decide which texel it reads,
// and the copy must read what they read. Random foci and sub-pixel offsets, target and texture
// sizes odd and even, a viewport inside the target (the spans start at its edge), copies running
// past every edge, wrap and clamp.
struct SScaleCase {
    const char* name;
    UINT targetW, targetH, texW, texH;
    RECT view; // left, top, right, bottom
    DWORD address;
    uint32_t seed;
    // One triangle of each copy starts at a top corner, the other at a bottom one (else both at
    // a top one): where a row lies on a texel's edge, the two triangles' planes then reach it
    // from different corners and may read different texel rows.
    bool fromBottom = false;
    // u at the copy's left and right edges, in texture widths a target width: mirrored copies
    // (u falling to the right) and copies with a part of the texture left of u = 0 step through
    // zero over negative coordinates.
    float uLeft = 0.0f, uRight = 1.0f;
};

const SScaleCase kScales[] = {
    {"odd target, 256 texels, wrap", 251, 133, 256, 256, {0, 0, 251, 133}, D3DTADDRESS_WRAP, 3},
    {"odd target, 256 texels, clamp", 251, 133, 256, 256, {0, 0, 251, 133}, D3DTADDRESS_CLAMP, 5},
    {"even target, 128 texels, wrap", 200, 120, 128, 128, {0, 0, 200, 120}, D3DTADDRESS_WRAP, 9},
    {"odd texture, clamp", 173, 97, 173, 97, {0, 0, 173, 97}, D3DTADDRESS_CLAMP, 11},
    {"odd texture, wrap", 161, 89, 161, 89, {0, 0, 161, 89}, D3DTADDRESS_WRAP, 13},
    {"inside a viewport", 251, 133, 256, 256, {17, 9, 230, 121}, D3DTADDRESS_WRAP, 17},
    {"inside a viewport, clamp", 190, 110, 190, 110, {3, 30, 187, 105}, D3DTADDRESS_CLAMP, 19},
    {"square, from a bottom corner", 200, 200, 256, 256, {0, 0, 200, 200}, D3DTADDRESS_CLAMP, 9,
     true},
    {"tall, from a bottom corner", 120, 200, 128, 128, {0, 0, 120, 200}, D3DTADDRESS_WRAP, 7, true},
    {"mirrored", 251, 133, 256, 256, {0, 0, 251, 133}, D3DTADDRESS_WRAP, 23, false, 0.75f, -0.25f},
    {"mirrored, from a bottom corner", 200, 200, 256, 256, {0, 0, 200, 200}, D3DTADDRESS_WRAP, 9,
     true, 0.75f, -0.25f},
    // u rising through zero from as far below it as above: a binade of u on the negative side
    // has the exponent of one on the positive side, and a run kept for the one must not be
    // taken for the other (the walk leaves a negative binade towards zero, a positive one away).
    {"through zero from below, from a bottom corner", 200, 200, 256, 256, {0, 0, 200, 200},
     D3DTADDRESS_WRAP, 1, true, -0.5f, 0.5f},
};

// together: the copies drawn as one draw (else one draw a copy).
std::vector<uint32_t> DrawScaledCopies(const SScaleCase& c, bool fast, int threads, bool together) {
    SetRasterFastPaths(fast);
    SBlurThreads scope(threads);
    DeviceFixture f(c.targetW, c.targetH);
    IDirect3DDevice9* dev = f.dev.get();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    const D3DVIEWPORT9 vp = {static_cast<DWORD>(c.view.left),
                             static_cast<DWORD>(c.view.top),
                             static_cast<DWORD>(c.view.right - c.view.left),
                             static_cast<DWORD>(c.view.bottom - c.view.top),
                             0.0f,
                             1.0f};
    EXPECT_EQ(dev->SetViewport(&vp), D3D_OK);
    SRandom r{c.seed};
    ComPtr<IDirect3DTexture9> tex;
    SetBlurStates(dev, tex, c.texW, c.texH, D3DFMT_X8R8G8B8, c.address, r);
    dev->SetFVF(kFvf);
    const auto W = static_cast<float>(c.targetW), H = static_cast<float>(c.targetH);
    const float tw = W / static_cast<float>(c.texW), th = H / static_cast<float>(c.texH);
    std::vector<V> all;
    dev->BeginScene();
    for (int k = 1; k <= 8; ++k) {
        for (const float sign : {-1.0f, 1.0f}) {
            const float s = (100.0f + sign * static_cast<float>(k)) / 100.0f;
            // The copy's middle anywhere on the target or a little off it: on the pixel grid,
            // half-way between, or anywhere (its corners a part of a pixel off the grid).
            const float mx = (r.Unit() * 1.2f - 0.1f) * W, my = (r.Unit() * 1.2f - 0.1f) * H;
            const float grid = k % 4 == 3 ? 0.0f : (k % 2 == 0 ? 1.0f : 2.0f);
            const float cx = grid == 0 ? mx : std::round(mx * grid) / grid;
            const float cy = grid == 0 ? my : std::round(my * grid) / grid;
            const float w = W * s, h = H * s;
            const DWORD col = static_cast<DWORD>(0x30 + 0x10 * k) << 24 | 0xFFFFFF;
            const float x0 = cx - w / 2, y0 = cy - h / 2, x1 = x0 + w, y1 = y0 + h;
            const float ul = tw * c.uLeft, ur = tw * c.uRight;
            const V tl{x0, y0, 0, 1, col, 0, ul, 0}, tr{x1, y0, 0, 1, col, 0, ur, 0};
            const V bl{x0, y1, 0, 1, col, 0, ul, th}, br{x1, y1, 0, 1, col, 0, ur, th};
            // Both diagonals, one draw a copy.
            const V v[6] = {tl, tr, bl, tr, br, bl};
            const V u[6] = {tl, tr, br, tl, br, bl};
            const V vb[6] = {tl, tr, bl, br, bl, tr};
            const V ub[6] = {br, bl, tl, tl, tr, br};
            const V* six = c.fromBottom ? (sign > 0 ? vb : ub) : (sign > 0 ? v : u);
            all.insert(all.end(), six, six + 6);
            if (!together) {
                EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, six, sizeof(V)), D3D_OK);
            }
        }
    }
    if (together) {
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(all.size() / 3),
                                       all.data(), sizeof(V)),
                  D3D_OK);
    }
    dev->EndScene();
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterBlurCopy, CopiesAtScalesNearOneReadWhatTheTrianglesReadOnTexelEdges) {
    for (const SScaleCase& c : kScales) {
        SCOPED_TRACE(c.name);
        // One draw a copy, and all as one draw (whose rows the copies blend in turn together).
        for (const bool together : {false, true}) {
            const auto generic = DrawScaledCopies(c, false, 1, together);
            for (const int threads : {1, 4}) {
                const auto fast = DrawScaledCopies(c, true, threads, together);
                ASSERT_EQ(fast.size(), generic.size());
                for (size_t i = 0; i < fast.size(); ++i) {
                    ASSERT_EQ(fast[i], generic[i])
                        << (together ? "one draw, " : "a draw a copy, ") << threads
                        << " threads, pixel " << i % c.targetW << "," << i / c.targetW;
                }
            }
        }
    }
}

// Copies drawn as one draw, then again with one thing changed: the doubtful columns' texel
// columns are kept from one draw to the next of the same walks, and must not be taken for walks
// that differ in anything (u's plane, its step, the edges, the clip, the addressing).
struct SAgainCase {
    const char* name;
    float du = 0;         // u moved by this (texture widths) in the second draw
    float stretch = 1;    // and the right end's u by this over the left end's (the same corners)
    float scale = 1;      // the second draw's copies scaled by this about their middle
    float dx = 0, dy = 0; // and moved by this (pixels)
    DWORD address = D3DTADDRESS_WRAP; // the second draw's addressing
    RECT view = {0, 0, 0, 0};         // the second draw's viewport (none: the whole target)
    bool flipped = false;             // the second draw's rectangles split by the other diagonal
    float shift = 0; // u moved by this in both draws (reading past the texture's right edge)
};

const SAgainCase kAgain[] = {
    {"the same again"},
    {"u moved by a part of a texel", 0.37f / 256},
    {"u moved by a texel", 1.0f / 256},
    {"scaled a little more", 0, 1, 1.001f},
    {"moved a pixel right", 0, 1, 1, 1, 0},
    {"moved a pixel down", 0, 1, 1, 0, 1},
    {"clamped", 0, 1, 1, 0, 0, D3DTADDRESS_CLAMP},
    {"inside a viewport", 0, 1, 1, 0, 0, D3DTADDRESS_WRAP, {13, 7, 240, 120}},
    {"the other diagonal", 0, 1, 1, 0, 0, D3DTADDRESS_WRAP, {0, 0, 0, 0}, true},
    {"u stretched, the corners kept", 0, 1.004f},
    {"clamped, past the texture's right edge", 0, 1, 1, 0, 0, D3DTADDRESS_CLAMP, {0, 0, 0, 0},
     false, 0.25f},
};

std::vector<uint32_t> DrawAgain(const SAgainCase& c, bool fast, int threads) {
    // Even sizes: the texture's middle column and row, where the copies' middles are, lie on
    // texel edges.
    constexpr UINT kAgainW = 250, kAgainH = 132;
    SetRasterFastPaths(fast);
    SBlurThreads scope(threads);
    DeviceFixture f(kAgainW, kAgainH);
    IDirect3DDevice9* dev = f.dev.get();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    SRandom r{29};
    ComPtr<IDirect3DTexture9> tex;
    SetBlurStates(dev, tex, 256, 256, D3DFMT_X8R8G8B8, D3DTADDRESS_WRAP, r);
    dev->SetFVF(kFvf);
    const auto W = static_cast<float>(kAgainW), H = static_cast<float>(kAgainH);
    const float tw = W / 256.0f, th = H / 256.0f;
    dev->BeginScene();
    for (const bool second : {false, true}) {
        if (second) {
            dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
            if (c.view.right > c.view.left) {
                const D3DVIEWPORT9 vp = {static_cast<DWORD>(c.view.left),
                                         static_cast<DWORD>(c.view.top),
                                         static_cast<DWORD>(c.view.right - c.view.left),
                                         static_cast<DWORD>(c.view.bottom - c.view.top),
                                         0.0f,
                                         1.0f};
                EXPECT_EQ(dev->SetViewport(&vp), D3D_OK);
            }
        }
        std::vector<V> all;
        for (int k = 1; k <= 3; ++k) {
            for (const float sign : {-1.0f, 1.0f}) {
                // About a middle on the pixel grid or half-way between, where the texture's
                // middle, a texel edge, meets a pixel centre or not (doubtful columns and rows).
                const float s = (100.0f + sign * static_cast<float>(k)) / 100.0f *
                                (second ? c.scale : 1.0f);
                const float half = sign > 0 ? 0.5f : 0.0f;
                const float cx = 120 + half + (second ? c.dx : 0.0f);
                const float cy = 66 + half + (second ? c.dy : 0.0f);
                const float w = W * s, h = H * s, u = c.shift + (second ? c.du : 0.0f);
                const float uw = tw * (second ? c.stretch : 1.0f);
                const DWORD col = static_cast<DWORD>(0x40 + 0x18 * k) << 24 | 0xFFFFFF;
                const float x0 = cx - w / 2, y0 = cy - h / 2, x1 = x0 + w, y1 = y0 + h;
                const V tl{x0, y0, 0, 1, col, 0, u, 0}, tr{x1, y0, 0, 1, col, 0, uw + u, 0};
                const V bl{x0, y1, 0, 1, col, 0, u, th}, br{x1, y1, 0, 1, col, 0, uw + u, th};
                const bool other = sign > 0 ? !(second && c.flipped) : (second && c.flipped);
                if (other) {
                    all.insert(all.end(), {tl, tr, br, tl, br, bl});
                } else {
                    all.insert(all.end(), {tl, tr, bl, tr, br, bl});
                }
            }
        }
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(all.size() / 3),
                                       all.data(), sizeof(V)),
                  D3D_OK);
    }
    dev->EndScene();
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

TEST(RasterBlurCopy, CopiesDrawnAgainAfterAChangeSameAsTheGenericPath) {
    for (const SAgainCase& c : kAgain) {
        SCOPED_TRACE(c.name);
        const auto generic = DrawAgain(c, false, 1);
        for (const int threads : {1, 4}) {
            const auto fast = DrawAgain(c, true, threads);
            ASSERT_EQ(fast.size(), generic.size());
            for (size_t i = 0; i < fast.size(); ++i) {
                ASSERT_EQ(fast[i], generic[i]) << threads << " threads, pixel " << i % 250 << ","
                                               << i / 250;
            }
        }
    }
}

// Copies blended straight from their texel rows, sixteen pixels a step: each group's texels from
// two loads of the row by a permutation where its columns lie within 32 texels (groups of eight
// of copies drawn together: one load where they follow each other, two loads and a permutation
// where they lie within sixteen), else gathered, the doubtful columns put in from the walks. Both target formats over noise (the X8R8G8B8
// back buffer's unused byte random and read back raw: a pixel left alone keeps it), alphas 1, a
// half and 255 (and 0 on the render target, whose copies go on through the staged spans: on an
// X8R8G8B8 target with such bytes the staged spans' groups, cut from the quad's row rather than
// each triangle's span, keep other pixels than the triangles keep), copies shrunk past two texels
// a pixel, enlarged, mirrored, wrapping inside a group, clamped at the texture's last column,
// narrower than a group and a group and one wide, past every edge.
struct SRowCopy {
    float x0, y0, x1, y1; // pixels
    float u0, u1, v0, v1; // texture units
    DWORD alpha;
};

struct SRowCase {
    const char* name;
    D3DFORMAT target; // X8R8G8B8: the back buffer; A8R8G8B8: a render target texture
    UINT texW, texH;
    D3DFORMAT texFormat;
    DWORD address;
    std::vector<SRowCopy> copies;
};

constexpr UINT kRowW = 203, kRowH = 61;

// Copies of the whole texture at scales (100 -/+ k) / 100 about random middles, alphas in turn.
std::vector<SRowCopy> NearOne(uint32_t seed, UINT texW, UINT texH, DWORD fifth) {
    SRandom r{seed};
    const DWORD alphas[] = {0x80, 0x01, 0xFF, fifth, 0x37};
    std::vector<SRowCopy> out;
    for (int k = 1; k <= 5; ++k) {
        for (const float sign : {-1.0f, 1.0f}) {
            const float s = (100.0f + sign * static_cast<float>(k)) / 100.0f;
            const float w = static_cast<float>(texW) * s, h = static_cast<float>(texH) * s;
            const float cx = std::round(r.Unit() * kRowW), cy = std::round(r.Unit() * kRowH);
            out.push_back({cx - w / 2 - 0.5f, cy - h / 2 - 0.5f, cx + w / 2 - 0.5f,
                           cy + h / 2 - 0.5f, 0, 1, 0, 1, alphas[(k + (sign > 0)) % 5]});
        }
    }
    return out;
}

// Copies near one whose middles lie near the target's right edge, on the pixel grid and
// half-way between: the texel edges met exactly there (doubtful columns) fall among the clipped
// rows' last pixels, past their last whole group of eight or sixteen.
std::vector<SRowCopy> AtTheRightEdge(UINT texW, UINT texH) {
    std::vector<SRowCopy> out;
    const DWORD alphas[] = {0x80, 0x01, 0xFF, 0x37, 0xC0};
    for (int m = 372; m <= 406; ++m) {
        const int k = 1 + m % 3;
        const float s = (100.0f + static_cast<float>(m % 2 == 0 ? -k : k)) / 100.0f;
        const float w = static_cast<float>(texW) * s, h = static_cast<float>(texH) * s;
        const float x = static_cast<float>(m) / 2, y = static_cast<float>(kRowH / 2);
        out.push_back({x - w / 2, y - h / 2, x + w / 2, y + h / 2, 0, 1, 0, 1, alphas[m % 5]});
    }
    return out;
}

const SRowCase kRowCases[] = {
    {"near one, back buffer", D3DFMT_X8R8G8B8, 256, 128, D3DFMT_X8R8G8B8, D3DTADDRESS_WRAP,
     NearOne(3, 256, 128, 0xFE)},
    {"near one, render target", D3DFMT_A8R8G8B8, 256, 128, D3DFMT_X8R8G8B8, D3DTADDRESS_CLAMP,
     NearOne(5, 256, 128, 0x00)},
    {"near one, a texture as wide as the target, wrapping", D3DFMT_X8R8G8B8, kRowW, kRowH,
     D3DFMT_X8R8G8B8, D3DTADDRESS_WRAP, NearOne(7, kRowW, kRowH, 0x02)},
    {"near one, middles at the right edge", D3DFMT_X8R8G8B8, 256, 64, D3DFMT_X8R8G8B8,
     D3DTADDRESS_CLAMP, AtTheRightEdge(256, 64)},
    {"shrunk, enlarged, mirrored, wrapped",
     D3DFMT_X8R8G8B8,
     256,
     64,
     D3DFMT_X8R8G8B8,
     D3DTADDRESS_WRAP,
     {{-3.5f, 2.5f, 60.5f, 40.5f, 0.0f, 0.475f, 0, 1, 0x90},       // 1.9 texels a pixel
      {10.5f, 5.5f, 60.5f, 50.5f, 0.25f, 0.699f, 0, 1, 0x90},      // 2.3: gathered
      {-0.5f, -0.5f, 202.5f, 60.5f, 0.1f, 0.3f, 0.2f, 0.5f, 0xC0}, // enlarged four times
      {30.5f, 10.5f, 190.5f, 55.5f, 0.7f, 0.1f, 0, 1, 0x70},       // mirrored
      {-40.5f, -5.5f, 250.5f, 70.5f, 0.5f, 1.7f, 0, 1, 0x50}}},    // wrapping inside groups
    // Drawn together, the rows' pixels that no copy covers (between copies, and rows between
    // them) keep their unused byte.
    {"copies apart, back buffer",
     D3DFMT_X8R8G8B8,
     64,
     64,
     D3DFMT_X8R8G8B8,
     D3DTADDRESS_CLAMP,
     {{2.5f, 1.5f, 30.5f, 20.5f, 0, 0.45f, 0, 0.3f, 0xA0},      // beside the next
      {60.5f, 3.5f, 95.5f, 25.5f, 0.2f, 0.75f, 0, 0.4f, 0x60},  // a gap to the left
      {100.5f, 35.5f, 150.5f, 55.5f, 0.1f, 0.9f, 0.5f, 1, 0x90}}}, // rows apart
    {"narrow copies, render target",
     D3DFMT_A8R8G8B8,
     64,
     64,
     D3DFMT_X8R8G8B8,
     D3DTADDRESS_CLAMP,
     {{2.5f, 1.5f, 7.5f, 30.5f, 0, 0.1f, 0, 1, 0xA0},          // five pixels
      {20.5f, 3.5f, 36.5f, 40.5f, 0.2f, 0.45f, 0, 1, 0xA0},    // sixteen
      {50.5f, 3.5f, 67.5f, 40.5f, 0.6f, 0.87f, 0, 1, 0x20},    // seventeen
      {190.5f, 0.5f, 230.5f, 60.5f, 0.0f, 1.0f, 0, 1, 0xE0},   // past the right edge
      {80.5f, 20.5f, 180.5f, 50.5f, 0.6f, 1.3f, 0, 1, 0x40}}}, // clamped at the last column
};

// together: the copies drawn as one draw (else one draw a copy).
std::vector<uint32_t> DrawRowCopies(const SRowCase& c, bool fast, int threads, bool together) {
    SetRasterFastPaths(fast);
    SBlurThreads scope(threads);
    DeviceFixture f(kRowW, kRowH);
    IDirect3DDevice9* dev = f.dev.get();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    SRandom r{17};
    std::vector<uint32_t> noise(static_cast<size_t>(kRowW) * kRowH);
    for (uint32_t& p : noise) {
        p = r.Next();
    }
    ComPtr<IDirect3DSurface9> back, surface;
    ComPtr<IDirect3DTexture9> targetTex, picture, tex;
    EXPECT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
    dev->SetFVF(kFvf);
    // The noise put on the target: locked into the back buffer; drawn unblended onto a render
    // target (which is not locked).
    if (c.target == D3DFMT_A8R8G8B8) {
        EXPECT_EQ(dev->CreateTexture(kRowW, kRowH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &targetTex.p, nullptr),
                  D3D_OK);
        EXPECT_EQ(targetTex->GetSurfaceLevel(0, &surface), D3D_OK);
        EXPECT_EQ(dev->SetRenderTarget(0, surface.get()), D3D_OK);
    }
    const bool locked = surface.get() == nullptr;
    raster::PutPixels(dev, locked ? back.get() : surface.get(), noise, kRowW, kRowH, locked, picture);
    SetBlurStates(dev, tex, c.texW, c.texH, c.texFormat, c.address, r);
    std::vector<V> all;
    dev->BeginScene();
    for (size_t i = 0; i < c.copies.size(); ++i) {
        const SRowCopy& k = c.copies[i];
        const DWORD col = k.alpha << 24 | 0xFFFFFF;
        const V tl{k.x0, k.y0, 0, 1, col, 0, k.u0, k.v0}, tr{k.x1, k.y0, 0, 1, col, 0, k.u1, k.v0};
        const V bl{k.x0, k.y1, 0, 1, col, 0, k.u0, k.v1}, br{k.x1, k.y1, 0, 1, col, 0, k.u1, k.v1};
        const V a[6] = {tl, tr, bl, tr, br, bl};
        const V b[6] = {tl, tr, br, tl, br, bl};
        const V* six = i % 2 == 0 ? a : b;
        all.insert(all.end(), six, six + 6);
        if (!together) {
            EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, six, sizeof(V)), D3D_OK);
        }
    }
    if (together) {
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(all.size() / 3),
                                       all.data(), sizeof(V)),
                  D3D_OK);
    }
    dev->EndScene();
    auto px = RawPixels(locked ? back.get() : surface.get(), kRowW, kRowH, locked);
    if (!locked) {
        dev->SetRenderTarget(0, back.get());
    }
    SetRasterFastPaths(true);
    return px;
}

// The rows' kernel sixteen pixels at a time (where the processor can) or eight at a time.
struct SRowKernel {
    explicit SRowKernel(bool sixteen) { d3d::SetBlendAvx512(sixteen); }
    ~SRowKernel() { d3d::SetBlendAvx512(true); }
};

TEST(RasterBlurCopy, RowsBlendedStraightFromTheTexelsSameAsTheGenericPath) {
    for (const SRowCase& c : kRowCases) {
        SCOPED_TRACE(c.name);
        // One draw a copy, and all as one draw (whose rows the copies blend in turn together).
        for (const bool together : {false, true}) {
            const auto generic = DrawRowCopies(c, false, 1, together);
            for (const bool sixteen : {true, false}) {
                const SRowKernel kernel(sixteen);
                for (const int threads : {1, 4}) {
                    const auto fast = DrawRowCopies(c, true, threads, together);
                    ASSERT_EQ(fast.size(), generic.size());
                    for (size_t i = 0; i < fast.size(); ++i) {
                        ASSERT_EQ(fast[i], generic[i])
                            << (together ? "one draw, " : "a draw a copy, ")
                            << (sixteen ? "sixteen" : "eight") << " pixels a group, " << threads
                            << " threads, pixel " << i % kRowW << "," << i / kRowW;
                    }
                }
            }
        }
    }
}

} // namespace blur_copy_test
