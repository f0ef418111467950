// Draws that lie beyond the depth buffer's kept bounds are passed over without their pixels
// being tested (whole triangles, a triangle's first and last rows, whole scaled quads and their
// rows): the same colours and depths as the generic path, which tests every pixel, after every
// kind of write the bounds must follow (partial clears, depths raised by another test, pixels
// the alpha test leaves unwritten, a lock), on one drawing thread and on four.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/Objects.h"
#include "platform/d3d/RasterThreads.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::Quad;
using raster::SThreadsScope;
using raster::V;

namespace depthbounds_test {
namespace {

// Rows of a width that is no whole number of the bounds' runs.
constexpr UINT kW = 203, kH = 171;
// The near cover's depth, and one step of the 16-bit depth.
constexpr float kUnit = 1.0f / 65535.0f;
constexpr float kNear = 26214 * kUnit;

// What happens to the depths between the cover and the draws behind it.
enum EBetween {
    kNothing,
    kPartialClear, // a clear of a rectangle (across runs) to a far depth
    kRaised,       // draws under the greater test write farther depths
    kAlphaTested,  // a nearer draw writes depth only where its texels pass the alpha test
    kLocked,       // the depths of a rectangle written through a lock
    kWholeClear,   // the whole depth buffer cleared again (the cover's depths gone)
};

struct SBoundsCase {
    const char* name;
    DWORD zFunc; // the test of the draws behind the cover
    float gap;   // their nearest depth less the cover's, in steps of the 16-bit depth
    EBetween between;
};

constexpr DWORD LE = D3DCMP_LESSEQUAL, LT = D3DCMP_LESS, EQ = D3DCMP_EQUAL;

const SBoundsCase kCases[] = {
    {"less or equal, one step behind", LE, 1, kNothing},
    {"less or equal, two steps behind", LE, 2, kNothing},
    {"less or equal, a third of a step behind (rounded level)", LE, 0.3f, kNothing},
    {"less, a third of a step behind (rounded level)", LT, 0.3f, kNothing},
    {"less or equal, level with the cover", LE, 0, kNothing},
    {"less or equal, one step nearer", LE, -1, kNothing},
    {"less, level with the cover", LT, 0, kNothing},
    {"less, one step behind", LT, 1, kNothing},
    {"less, one step nearer", LT, -1, kNothing},
    {"equal, level with the cover", EQ, 0, kNothing},
    {"equal, one step behind", EQ, 1, kNothing},
    {"less or equal, far behind", LE, 900, kNothing},
    {"less or equal, behind a partial clear", LE, 2, kPartialClear},
    {"less, behind a partial clear", LT, 1, kPartialClear},
    {"less or equal, one step nearer, partial clears", LE, -1, kPartialClear},
    {"less or equal, behind depths raised by the greater test", LE, 2, kRaised},
    {"less or equal, behind an alpha-tested nearer draw", LE, 2, kAlphaTested},
    {"less or equal, behind depths written through a lock", LE, 2, kLocked},
    {"less, behind depths written through a lock", LT, 1, kLocked},
    {"less or equal, after the depths are cleared again", LE, 2, kWholeClear},
};

struct SScene {
    std::vector<uint32_t> colour;
    std::vector<uint16_t> depth;
};

struct SBoundsFixture : DeviceFixture {
    SBoundsFixture() : DeviceFixture(kW, kH) {
        EXPECT_EQ(dev->CreateDepthStencilSurface(kW, kH, D3DFMT_D16_LOCKABLE, D3DMULTISAMPLE_NONE,
                                                 0, TRUE, &depth, nullptr),
                  D3D_OK);
        EXPECT_EQ(dev->SetDepthStencilSurface(depth.get()), D3D_OK);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetFVF(kFvf);
        noise.p = raster::NoiseTexture(dev.get(), 16, 16, 77);
        dev->SetTexture(0, noise.get());
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }
    void Draw(const std::vector<V>& v) { raster::DrawList(dev, v); }
    // A triangle of three corners (x, y, z) in the diffuse colour c, its texels across it.
    void Triangle(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                  float z2, DWORD c) {
        Draw({{x0, y0, z0, 1, c, 0, 0.1f, 0.2f},
              {x1, y1, z1, 1, c, 0, 2.7f, 0.4f},
              {x2, y2, z2, 1, c, 0, 0.6f, 3.1f}});
    }
    SScene Stored() {
        ComPtr<IDirect3DSurface9> bb;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        const d3d::CPixelBuffer& p = d3d::CSoftSurface::From(bb.get())->Pixels();
        const d3d::CPixelBuffer& z = d3d::CSoftSurface::From(depth.get())->Pixels();
        SScene s{std::vector<uint32_t>(static_cast<size_t>(kW) * kH),
                 std::vector<uint16_t>(static_cast<size_t>(kW) * kH)};
        for (UINT y = 0; y < kH; ++y) {
            std::memcpy(s.colour.data() + static_cast<size_t>(y) * kW, p.Row(y), kW * 4);
            std::memcpy(s.depth.data() + static_cast<size_t>(y) * kW, z.Row(y), kW * 2);
        }
        return s;
    }
    ComPtr<IDirect3DSurface9> depth;
    ComPtr<IDirect3DTexture9> noise;
};

// The scene of a case: a cover at kNear over most of the frame (a scaled quad, and a triangle
// pair below it), the depths changed between, then draws behind the cover reaching past it: a
// flat triangle, a sloped one whose nearest corner is `gap` behind, one hidden in its first rows
// and one in its last, and a scaled quad. `behind`: the draws behind are drawn.
SScene DrawScene(const SBoundsCase& c, bool fast, int threads, bool behind) {
    SetRasterFastPaths(fast);
    SThreadsScope scope(threads);
    SBoundsFixture f;
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
    // The cover: a quad of the texture enlarged (a scaled quad at one depth), and two triangles
    // of one depth below it.
    f.Draw(Quad(9, 7, 171, 120, 0, 0, 1, 1, 0xFFC0C0C0u, kNear));
    f.Triangle(9, 126.5f, kNear, 180, 126.5f, kNear, 9, 150, kNear, 0xFF80FF80u);
    f.Triangle(180, 126.5f, kNear, 180, 150, kNear, 9, 150, kNear, 0xFF80FF80u);
    // Far behind it, within its runs, and drawing nothing: the bounds of the cover's rows made
    // from them (and their marks taken) before the depths change.
    f.Triangle(33, 8, 0.99f, 159, 8, 0.99f, 33, 125, 0.99f, 0xFFFFFFFFu);
    f.Triangle(159, 8, 0.99f, 159, 125, 0.99f, 33, 125, 0.99f, 0xFFFFFFFFu);
    switch (c.between) {
        case kNothing:
            break;
        case kPartialClear: {
            const D3DRECT far = {37, 21, 101, 90}, nearer = {150, 100, 200, 140};
            f.dev->Clear(1, &far, D3DCLEAR_ZBUFFER, 0, 0.9f, 0);
            f.dev->Clear(1, &nearer, D3DCLEAR_ZBUFFER, 0, 0.2f, 0);
            break;
        }
        case kRaised:
            f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
            f.Triangle(20, 15, 0.8f, 120, 30, 0.8f, 50, 110, 0.8f, 0xFF4040FFu);
            f.Draw(Quad(100, 60, 50, 40, 0, 0, 1, 1, 0xFF4040FFu, 0.7f));
            f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            break;
        case kAlphaTested:
            f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            f.dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
            f.Draw(Quad(30, 12, 90, 100, 0, 0, 3, 3, 0xFFFFFFFFu, kNear - 40 * kUnit));
            f.Triangle(20, 60, kNear - 40 * kUnit, 150, 70, kNear - 40 * kUnit, 60, 140,
                       kNear - 40 * kUnit, 0xFFFFFFFFu);
            f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            break;
        case kWholeClear:
            f.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            break;
        case kLocked: {
            D3DLOCKED_RECT lr;
            const RECT r = {45, 30, 77, 100};
            EXPECT_EQ(f.depth->LockRect(&lr, &r, 0), D3D_OK);
            for (LONG y = 0; y < r.bottom - r.top; ++y) {
                auto* row =
                    reinterpret_cast<uint16_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                for (LONG x = 0; x < r.right - r.left; ++x) {
                    row[x] = static_cast<uint16_t>(0xF000 + x * 13 + y);
                }
            }
            f.depth->UnlockRect();
            break;
        }
    }
    if (behind) {
        const float z = kNear + c.gap * kUnit;
        f.dev->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        // Flat, reaching right past the cover.
        f.Triangle(25, 20, z, 190, 40, z, 60, 120, z, 0xFFFF8040u);
        // Sloped away from its nearest corner.
        f.Triangle(14, 11, z, 140, 60, z + 0.2f, 40, 146, z + 0.05f, 0xFF40FFC0u);
        // Within one run of the bounds each: inside the cover (its right in a run cleared
        // nearer in part), and across the cover's right edge (in the run's second half).
        f.Triangle(130, 105, z, 150, 108, z, 140, 125, z, 0xFF40C0FFu);
        f.Triangle(48, 40, z, 74, 42, z, 60, 90, z, 0xFF0080FFu); // over the locked depths
        f.Triangle(165, 40, z, 191, 45, z, 170, 62, z, 0xFFFF4080u);
        // Within the cover, nearest at its bottom corner.
        f.Triangle(40, 20, z + 0.05f, 140, 24, z + 0.05f, 90, 115, z, 0xFF8080FFu);
        // Its first rows over the cover, its last below it (and the other way round).
        f.Triangle(50, 100, z, 130, 110, z + 0.01f, 90, 168, z, 0xFFFFFF40u);
        f.Triangle(60, 1, z + 0.003f, 150, 3, z, 100, 60, z, 0xFFC040FFu);
        // A scaled quad at one depth, its last rows below the cover.
        f.Draw(Quad(20, 90, 170, 75, 0, 0, 2, 1, 0xFFFFFFFFu, z));
    }
    SScene s = f.Stored();
    SetRasterFastPaths(true);
    return s;
}

// Depths in steps of the 16-bit depth, below: the depth every case starts from, a nearer and a
// farther one (the farther at least 0x8000, the start below it).
constexpr float kStart = 20000, kNearer = 8000, kFarther = 50000;
// One step behind kStart once rounded, its truncated least exact (a draw a whole step behind
// truncates to kStart itself, which bounds of kStart never hide).
constexpr float kBehind = kStart + 1.25f;

// What writes the depths the probe is drawn over: each way the bounds of a run are set.
enum EUnder {
    kFilled,        // a whole clear to kStart after the depths were nearer (their bounds made)
    kClearedInPart, // kStart, then rectangles cleared farther across runs and nearer in part
    kLockedOver,    // kStart, then rectangles written through a lock (farther, and 0xFFFF)
    kCopied,        // kStart, then another depth surface of kFarther copied over it whole
    kTriangles,     // kStart, then triangles of kFarther under the always test
    kScaledQuads,   // kStart, then scaled quads of kFarther under the always test
    kOneRowFar,     // kStart, then row 110 and the last row cleared to kFarther
};

// The probe: a triangle with its right angle at its box's top left (its top row whole) or at
// its bottom right (its bottom row and right column whole), or a scaled quad filling its box.
enum EShape { kTopLeft, kBottomRight, kScaledQuad };

struct SProbeCase {
    const char* name;
    EUnder under;
    EShape shape;
    int x0, y0, x1, y1; // the probe's box (inclusive)
    float z;            // its depth at (x0, y0) in steps of the 16-bit depth
    float dzx, dzy;     // and its steps a column and a row (a triangle's)
    DWORD zFunc;
};

// Each probe is drawn alone over rows and runs whose depths (and bounds) only the path under
// test wrote, and shows somewhere: bounds set too near by that path hide every row of it.
const SProbeCase kProbes[] = {
    // The runs of the frame: 0-31, 32-63, 64-95, 96-127, 128-159, 160-191, 192-202.
    {"after a whole clear, one step nearer", kFilled, kTopLeft, 100, 30, 120, 40, kStart - 1, 0, 0,
     LT},
    {"after a whole clear, level", kFilled, kScaledQuad, 120, 50, 140, 52, kStart, 0, 0, LE},
    {"level, a quarter step behind (rounded level)", kFilled, kTopLeft, 100, 60, 120, 64,
     kStart + 0.25f, 0, 0, LE},
    {"level across a run's edge", kFilled, kBottomRight, 120, 70, 135, 72, kStart + 0.25f, 0, 0,
     LE},
    {"equal, a quarter step behind", kFilled, kBottomRight, 100, 80, 120, 85, kStart + 0.25f, 0, 0,
     EQ},
    {"equal, a quarter step nearer", kFilled, kTopLeft, 100, 80, 120, 85, kStart - 0.25f, 0, 0, EQ},
    {"a scaled quad a quarter step behind", kFilled, kScaledQuad, 100, 90, 120, 93, kStart + 0.25f,
     0, 0, LE},
    {"a scaled quad equal, a quarter step behind", kFilled, kScaledQuad, 100, 95, 120, 96,
     kStart + 0.25f, 0, 0, EQ},
    {"less, three quarters of a step nearer", kFilled, kScaledQuad, 100, 97, 120, 99,
     kStart - 0.75f, 0, 0, LT},
    {"nearer at its bottom rows only", kFilled, kTopLeft, 100, 100, 120, 105, kStart + 6, 0, -1.4f,
     LE},
    {"nearer at its top rows only", kFilled, kBottomRight, 100, 110, 120, 115, kStart - 1, 0, 1.4f,
     LE},
    {"nearer at its right columns only", kFilled, kBottomRight, 100, 120, 120, 124, kStart + 6,
     -0.35f, 0, LE},
    {"nearer at its left columns only", kFilled, kTopLeft, 100, 130, 120, 134, kStart - 1, 0.35f, 0,
     LE},
    {"behind, over a run cleared farther in part", kClearedInPart, kTopLeft, 66, 25, 90, 40,
     kBehind, 0, 0, LE},
    {"nearer, over a run's part a nearer clear left", kClearedInPart, kBottomRight, 160, 25, 169,
     40, kStart - 1, 0, 0, LT},
    {"level with a run cleared nearer whole", kClearedInPart, kScaledQuad, 96, 72, 127, 80, kNearer,
     0, 0, LE},
    {"behind, over depths written through a lock", kLockedOver, kTopLeft, 50, 32, 62, 50, kBehind,
     0, 0, LE},
    {"a scaled quad over depths written through a lock", kLockedOver, kScaledQuad, 66, 32, 76, 40,
     kBehind, 0, 0, LT},
    {"the farthest depth over 0xFFFF written through a lock", kLockedOver, kScaledQuad, 100, 70,
     139, 74, 80000, 0, 0, LE},
    {"the farthest depth sloped over 0xFFFF", kLockedOver, kBottomRight, 100, 70, 139, 74, 80000, 3,
     0, LE},
    {"behind, over depths copied from another surface", kCopied, kTopLeft, 100, 30, 120, 40,
     kBehind, 0, 0, LE},
    {"behind, over a span's last pixel, the first of a run", kTriangles, kScaledQuad, 160, 28, 170,
     32, kBehind, 0, 0, LE},
    {"behind, over a one-row triangle's span", kTriangles, kTopLeft, 66, 60, 80, 60, kBehind, 0, 0,
     LE},
    {"behind, over a scaled quad's last column, the first of a run", kScaledQuads, kTopLeft, 160,
     40, 170, 49, kBehind, 0, 0, LE},
    {"a scaled quad behind, its last column alone in a run written farther", kScaledQuads,
     kScaledQuad, 150, 100, 160, 104, kBehind, 0, 0, LE},
    {"a triangle behind, its last column alone in a run written farther", kScaledQuads,
     kBottomRight, 150, 100, 160, 104, kBehind, 0, 0, LE},
    {"behind, over a scaled quad's one row", kScaledQuads, kTopLeft, 40, 70, 60, 74, kBehind, 0, 0,
     LE},
    {"behind, over the last pixel of the row's last run", kScaledQuads, kBottomRight, 195, 80, 202,
     89, kBehind, 0, 0, LE},
    {"behind, over a full run's last pixel", kScaledQuads, kScaledQuad, 40, 80, 63, 89, kBehind, 0,
     0, LE},
    {"a scaled quad behind but for its last row", kOneRowFar, kScaledQuad, 20, 100, 180, 110,
     kBehind, 0, 0, LE},
    {"a scaled quad behind but for its first row", kOneRowFar, kScaledQuad, 20, 110, 180, 120,
     kBehind, 0, 0, LE},
    {"a triangle behind but for its last row", kOneRowFar, kBottomRight, 20, 100, 180, 110, kBehind,
     0, 0, LE},
    {"a triangle behind but for its first row", kOneRowFar, kTopLeft, 20, 110, 180, 120, kBehind, 0,
     0, LE},
    {"a scaled quad behind but for the frame's last row", kOneRowFar, kScaledQuad, 20, 160, 180,
     kH - 1, kBehind, 0, 0, LE},
    {"a triangle behind but for the frame's last row", kOneRowFar, kBottomRight, 20, 160, 180,
     kH - 1, kBehind, 0, 0, LE},
};

// The scene of a probe case: the depths under it written, then (`probe`) the probe drawn.
SScene DrawProbe(const SProbeCase& c, bool fast, int threads, bool probe) {
    SetRasterFastPaths(fast);
    SThreadsScope scope(threads);
    SBoundsFixture f;
    auto steps = [](float s) { return s * kUnit; };
    auto clearRect = [&](LONG x0, LONG y0, LONG x1, LONG y1, float z) {
        const D3DRECT r = {x0, y0, x1, y1};
        EXPECT_EQ(f.dev->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, steps(z), 0), D3D_OK);
    };
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
    if (c.under == kFilled) {
        // Nearer depths over every run, their bounds made by a draw behind them that asks every
        // row (and draws nothing), before the clear.
        f.Draw(Quad(0, 0, kW, kH, 0, 0, 1, 1, 0xFF808080u, 0.1f));
        f.Draw(Quad(0, 0, kW, kH, 0, 0, 1, 1, 0xFFFFFFFFu, 0.99f));
    }
    f.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, steps(kStart), 0);
    f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    switch (c.under) {
        case kFilled:
            break;
        case kClearedInPart:
            clearRect(40, 20, 80, 60, kFarther); // two runs in part
            clearRect(170, 20, kW, 60, kNearer); // the last run whole, the one before in part
            clearRect(96, 70, 128, 90, kNearer); // one run whole
            break;
        case kLockedOver: {
            auto lock = [&](const RECT& r, auto value) {
                D3DLOCKED_RECT lr;
                EXPECT_EQ(f.depth->LockRect(&lr, &r, 0), D3D_OK);
                for (LONG y = 0; y < r.bottom - r.top; ++y) {
                    auto* row =
                        reinterpret_cast<uint16_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
                    for (LONG x = 0; x < r.right - r.left; ++x) {
                        row[x] = value(x, y);
                    }
                }
                f.depth->UnlockRect();
            };
            lock({45, 30, 77, 100},
                 [](LONG x, LONG y) { return static_cast<uint16_t>(0xF000 + x * 13 + y); });
            lock({100, 70, 140, 75}, [](LONG, LONG) { return uint16_t{0xFFFF}; });
            break;
        }
        case kCopied: {
            ComPtr<IDirect3DSurface9> other;
            EXPECT_EQ(f.dev->CreateDepthStencilSurface(kW, kH, D3DFMT_D16_LOCKABLE,
                                                       D3DMULTISAMPLE_NONE, 0, TRUE, &other,
                                                       nullptr),
                      D3D_OK);
            EXPECT_EQ(f.dev->SetDepthStencilSurface(other.get()), D3D_OK);
            f.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, steps(kFarther), 0);
            EXPECT_EQ(f.dev->SetDepthStencilSurface(f.depth.get()), D3D_OK);
            EXPECT_EQ(
                f.dev->StretchRect(other.get(), nullptr, f.depth.get(), nullptr, D3DTEXF_NONE),
                D3D_OK);
            break;
        }
        case kTriangles: {
            const float z = steps(kFarther);
            // Rows 28-32 ending at column 160, and row 60 alone.
            f.Triangle(99.5f, 27.5f, z, 160.5f, 27.5f, z, 160.5f, 32.5f, z, 0xFF4040FFu);
            f.Triangle(63.5f, 59.7f, z, 82.5f, 59.7f, z, 73, 60.3f, z, 0xFF4040FFu);
            break;
        }
        case kScaledQuads: {
            const float z = steps(kFarther);
            f.Draw(Quad(100, 40, 61, 10, 0, 0, 1, 1, 0xFF4040FFu, z));   // its last column 160
            f.Draw(Quad(30, 72, 40, 1, 0, 0, 1, 1, 0xFF4040FFu, z));     // one row
            f.Draw(Quad(kW - 1, 80, 1, 10, 0, 0, 1, 1, 0xFF4040FFu, z)); // the row's last pixel
            f.Draw(Quad(63, 80, 1, 10, 0, 0, 1, 1, 0xFF4040FFu, z));     // a full run's last
            f.Draw(Quad(160, 100, 1, 5, 0, 0, 1, 1, 0xFF4040FFu, z));    // a run's first alone
            break;
        }
        case kOneRowFar:
            clearRect(0, 110, kW, 111, kFarther);
            clearRect(0, kH - 1, kW, kH, kFarther);
            break;
    }
    if (probe) {
        f.dev->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        const float X0 = c.x0 - 0.5f, Y0 = c.y0 - 0.5f, X1 = c.x1 + 0.5f, Y1 = c.y1 + 0.5f;
        // The probe's depth at a corner of its box (the pixels' centres half a pixel within).
        auto at = [&](float x, float y) {
            return steps(c.z + c.dzx * (x - c.x0) + c.dzy * (y - c.y0));
        };
        const DWORD colour = 0xFFFFC040u;
        switch (c.shape) {
            case kTopLeft:
                f.Triangle(X0, Y0, at(X0, Y0), X1, Y0, at(X1, Y0), X0, Y1, at(X0, Y1), colour);
                break;
            case kBottomRight:
                f.Triangle(X1, Y0, at(X1, Y0), X1, Y1, at(X1, Y1), X0, Y1, at(X0, Y1), colour);
                break;
            case kScaledQuad:
                f.Draw(Quad(static_cast<float>(c.x0), static_cast<float>(c.y0),
                            static_cast<float>(c.x1 - c.x0 + 1),
                            static_cast<float>(c.y1 - c.y0 + 1), 0, 0, 1, 1, colour, steps(c.z)));
                break;
        }
    }
    SScene s = f.Stored();
    SetRasterFastPaths(true);
    return s;
}

} // namespace

// Each way the depth bounds are set decides a probe drawn over its runs alone: the same colours
// and depths as the generic path on one drawing thread and on four.
TEST(RasterDepthBounds, ProbesOverEachKindOfWriteSameAsTheGenericPath) {
    for (const SProbeCase& c : kProbes) {
        SCOPED_TRACE(c.name);
        const SScene generic = DrawProbe(c, false, 1, true);
        // The probe shows: bounds set too near by the writes under it change pixels.
        const SScene before = DrawProbe(c, false, 1, false);
        size_t changed = 0;
        for (size_t i = 0; i < generic.colour.size(); ++i) {
            changed += generic.colour[i] != before.colour[i];
        }
        EXPECT_GT(changed, 0u);
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            const SScene fast = DrawProbe(c, true, threads, true);
            for (size_t i = 0; i < generic.colour.size(); ++i) {
                ASSERT_EQ(fast.colour[i], generic.colour[i]) << "pixel " << i % kW << "," << i / kW;
                ASSERT_EQ(fast.depth[i], generic.depth[i]) << "depth " << i % kW << "," << i / kW;
            }
        }
    }
}

TEST(RasterDepthBounds, DrawsBeyondTheBoundsSameAsTheGenericPath) {
    for (const SBoundsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const SScene generic = DrawScene(c, false, 1, true);
        // The case means what it says: the draws behind change pixels past the cover, and
        // none inside it where they are hidden (nothing there between).
        const SScene before = DrawScene(c, false, 1, false);
        size_t changed = 0, changedInCover = 0;
        for (size_t i = 0; i < generic.colour.size(); ++i) {
            const size_t x = i % kW, y = i / kW;
            const bool inCover = x >= 9 && x < 180 && y >= 7 && y < 127;
            changed += generic.colour[i] != before.colour[i];
            changedInCover += inCover && generic.colour[i] != before.colour[i];
        }
        if (c.zFunc != EQ) {
            EXPECT_GT(changed, 2000u); // beyond the cover the depths are the clear's
        }
        const long steps = std::lround(c.gap); // the depths' steps once rounded
        const bool hidden = steps > 0 || (steps == 0 && c.zFunc == LT);
        if (c.between == kNothing) {
            EXPECT_EQ(changedInCover == 0, hidden);
        }
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            const SScene fast = DrawScene(c, true, threads, true);
            for (size_t i = 0; i < generic.colour.size(); ++i) {
                ASSERT_EQ(fast.colour[i], generic.colour[i]) << "pixel " << i % kW << "," << i / kW;
                ASSERT_EQ(fast.depth[i], generic.depth[i]) << "depth " << i % kW << "," << i / kW;
            }
        }
    }
}

} // namespace depthbounds_test
