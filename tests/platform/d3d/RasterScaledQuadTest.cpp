// Axis-aligned quads of two texture stages at any scale (the second stage reading a filtered
// texture of its own, as the adventure's pictures over their tone maps): the rasteriser's quad
// path against the generic path, pixel for pixel.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"

#include <functional>
#include <cstring>

using namespace mirabu;
using namespace mirabu::test;
using raster::SRandom;

// Named, so that its helpers stay apart from the other tables built in the same unit.
namespace scaled_quad_test {
namespace {

struct V2 { // FVF 0x244: position, diffuse, two texture coordinate sets
    float x, y, z, rhw;
    DWORD diffuse;
    float u0, v0, u1, v1;
};
constexpr DWORD kFvf2 = 0x244;
constexpr UINT kW = 320, kH = 240;

struct SStageSetup {
    D3DFORMAT format;
    UINT w, h;
    DWORD filter, address;
    float scaleX, scaleY; // texels per pixel
};

struct SQuadCase {
    const char* name;
    SStageSetup s0, s1;
    DWORD colorOp1, colorArg11, colorArg12, alphaOp1; // the second stage's colour rule
    DWORD srcBlend, dstBlend, blendOp;                // dstBlend 0: blending off
    DWORD alphaRef;                                   // 0: no alpha test
    bool depth;
};

constexpr DWORD kL = D3DTEXF_LINEAR, kP = D3DTEXF_POINT;
constexpr DWORD kWrap = D3DTADDRESS_WRAP, kClamp = D3DTADDRESS_CLAMP, kMirror = D3DTADDRESS_MIRROR,
                kOnce = D3DTADDRESS_MIRRORONCE;
constexpr D3DFORMAT kA = D3DFMT_A8R8G8B8, kX = D3DFMT_X8R8G8B8;
constexpr DWORD kMod = D3DTOP_MODULATE, kTex = D3DTA_TEXTURE, kCur = D3DTA_CURRENT;

const SQuadCase kCases[] = {
    // The adventure's: a 1:1 bilinear picture tinted by a twice-enlarged opaque map.
    {"1:1 over 2x, normal blend",
     {kA, 64, 64, kL, kWrap, 1, 1},
     {kX, 64, 64, kL, kWrap, 0.5f, 0.5f},
     kMod,
     kTex,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    {"4x over 1:1, add",
     {kA, 32, 32, kL, kWrap, 0.25f, 0.25f},
     {kX, 64, 64, kL, kWrap, 1, 1},
     kMod,
     kTex,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_ONE,
     D3DBLENDOP_ADD,
     0,
     false},
    {"shrunk 3x over 5x, clamp and mirror",
     {kA, 64, 64, kL, kClamp, 3, 3},
     {kX, 32, 32, kL, kMirror, 5, 5},
     kMod,
     kTex,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    {"odd sizes and scales, alpha of both",
     {kA, 48, 40, kL, kMirror, 0.37f, 1.61f},
     {kA, 24, 20, kL, kClamp, 0.5f, 0.73f},
     kMod,
     kTex,
     kCur,
     kMod,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    {"point first, bilinear second, copy",
     {kX, 64, 64, kP, kWrap, 2, 1},
     {kA, 64, 32, kL, kOnce, 0.5f, 0.25f},
     kMod,
     kCur,
     kTex,
     D3DTOP_DISABLE,
     D3DBLEND_ONE,
     0,
     D3DBLENDOP_ADD,
     0,
     false},
    {"bilinear first, point second, reverse subtract",
     {kA, 64, 64, kL, kWrap, 1, 0.5f},
     {kX, 32, 32, kP, kWrap, 0.25f, 3},
     kMod,
     kTex,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_ONE,
     D3DBLENDOP_REVSUBTRACT,
     0,
     false},
    {"opaque picture faded, over 2x",
     {kX, 64, 64, kL, kWrap, 1, 1},
     {kX, 64, 64, kL, kWrap, 0.5f, 0.5f},
     kMod,
     kTex,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    {"second texel selected, multiply",
     {kA, 64, 64, kL, kWrap, 1, 1},
     {kA, 64, 64, kL, kWrap, 0.5f, 0.5f},
     D3DTOP_SELECTARG1,
     kTex,
     kCur,
     D3DTOP_SELECTARG1,
     D3DBLEND_ZERO,
     D3DBLEND_SRCCOLOR,
     D3DBLENDOP_ADD,
     0,
     false},
    {"alpha test and depth",
     {kA, 64, 64, kL, kWrap, 1, 1},
     {kA, 64, 64, kL, kWrap, 0.5f, 0.5f},
     kMod,
     kTex,
     kCur,
     kMod,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0x20,
     true},
    {"shrunk 2.3x over a mirrored enlargement",
     {kA, 64, 64, kL, kWrap, 2.3f, 2.2f},
     {kX, 64, 64, kL, kWrap, -0.75f, -1.5f},
     kMod,
     kTex,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    // A window's middle: its skin's block stretched (texel edges on pixel centres) over the
    // twice-enlarged backdrop, point sampled.
    {"two point stages stretched over 2x",
     {kX, 64, 64, kP, kWrap, 2.0f / 7, 2.0f / 7},
     {kX, 64, 64, kP, kWrap, 0.5f, 0.5f},
     kMod,
     kTex,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    {"two point stages stretched, both with texel edges on pixels",
     {kA, 32, 32, kP, kClamp, 2.0f / 9, 6.0f / 11},
     {kA, 32, 32, kP, kMirror, 2.0f / 7, 2.0f / 3},
     kMod,
     kTex,
     kCur,
     kMod,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    {"point enlarged twice from rows of 48 texels over a point 2x",
     {kA, 48, 40, kP, kClamp, 0.5f, 0.5f},
     {kX, 64, 64, kP, kWrap, 0.5f, 1},
     kMod,
     kTex,
     kCur,
     kMod,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    {"opaque point enlarged twice and mirrored, over bilinear",
     {kX, 64, 64, kP, kMirror, 0.5f, 0.5f},
     {kA, 32, 32, kL, kWrap, 1.5f, 0.5f},
     kMod,
     kTex,
     kCur,
     kMod,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    {"point stretched, second stage without a texture read",
     {kA, 64, 64, kP, kWrap, 0.5f, 6.0f / 11},
     {kX, 64, 64, kL, kWrap, 1, 1},
     kMod,
     D3DTA_TFACTOR,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
    // Bilinear stages stepping by one or half a texel a pixel (a window's tiles over the
    // twice-enlarged backdrop), under other addressing, sizes and rules.
    {"opaque 1:1 over a mirrored 2x, alpha of both, add",
     {kX, 64, 64, kL, kClamp, 1, 1},
     {kA, 32, 32, kL, kMirror, 0.5f, 0.5f},
     kMod,
     kTex,
     kCur,
     kMod,
     D3DBLEND_SRCALPHA,
     D3DBLEND_ONE,
     D3DBLENDOP_ADD,
     0,
     false},
    {"one and half steps crossed, rows of 48 texels",
     {kA, 48, 40, kL, kWrap, 1, 0.5f},
     {kX, 64, 64, kL, kOnce, 0.5f, 1},
     kMod,
     kTex,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_REVSUBTRACT,
     0,
     false},
    {"2x over 2x, second texel added, copy",
     {kA, 64, 64, kL, kWrap, 0.5f, 0.5f},
     {kA, 64, 32, kL, kClamp, 0.5f, 0.5f},
     D3DTOP_ADD,
     kTex,
     kCur,
     D3DTOP_SELECTARG1,
     D3DBLEND_ONE,
     0,
     D3DBLENDOP_ADD,
     0,
     false},
    {"second stage without a texture read",
     {kA, 64, 64, kL, kWrap, 0.5f, 0.5f},
     {kX, 64, 64, kL, kWrap, 1, 1},
     kMod,
     D3DTA_TFACTOR,
     kCur,
     D3DTOP_DISABLE,
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA,
     D3DBLENDOP_ADD,
     0,
     false},
};

void SetStage(IDirect3DDevice9* dev, DWORD stage, const SStageSetup& s) {
    dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, s.filter);
    dev->SetSamplerState(stage, D3DSAMP_MINFILTER, s.filter);
    dev->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    dev->SetSamplerState(stage, D3DSAMP_ADDRESSU, s.address);
    dev->SetSamplerState(stage, D3DSAMP_ADDRESSV, s.address);
}

// A strip of w x h pixels at (x, y) (corners at x - 0.5 + dx), each stage reading from texel
// (t0x, t0y) on at its scale.
struct SStrip {
    float x, y, w, h, t0x, t0y, t1x, t1y;
    float lead = 0; // texels added to the start coordinates only (the ends stay): another scale
};

// One strip over the whole screen and more (first, the farthest), then widths 1 to 300 on rows of
// strips, corners on and off the pixel grid, texel origins on texel centres, edges and between,
// negative; strips over every screen edge.
std::vector<SStrip> Strips() {
    std::vector<SStrip> out = {{-3, -4, kW + 6.0f, kH + 8.0f, 0, 0, 0, 0}};
    const int widths[] = {1,  2,  3,  4,  5,  7,   8,   9,   15,  16,  17, 31,
                          32, 33, 63, 64, 65, 127, 129, 255, 256, 257, 300};
    const float origins[] = {0, 0.5f, 0.25f, 3.7f, -5.5f, 17.125f, -0.3f};
    float x = 2, y = 2;
    int i = 0;
    for (const int w : widths) {
        const float h = static_cast<float>(3 + i % 5);
        if (x + static_cast<float>(w) > kW) {
            x = static_cast<float>((i * 13) % 7);
            y += 9;
        }
        const float o = origins[i % 7], p = origins[(i + 3) % 7];
        const float shift = i % 4 == 3 ? 0.3f : 0.0f; // corners between pixel centres
        out.push_back({x + shift, y + shift, static_cast<float>(w), h, o, p, p * 2, o + 1});
        x += static_cast<float>(w) + 3;
        ++i;
    }
    // Over the edges: left and top, right, bottom, and the whole screen and more.
    out.push_back({-37.5f, -3, 90, 20, 1.5f, 0.5f, 0, 0});
    out.push_back({kW - 50.0f, 150, 120, 16, 0, 2, 4.5f, 1});
    out.push_back({100, kH - 6.0f, 60, 30, 9.25f, 0, 0.5f, 0.5f});
    out.push_back({-10, 190, kW + 20.0f, 25, 0.5f, 0.5f, 0.25f, 0.75f});
    return out;
}

// A window frame's tiles: 16 x 16 quads drawn one after another, most at the same scale and
// texel phase a whole number of pixels apart (their tables may be shared), among them tiles moved
// by a part of a pixel, tiles reading from another texel origin, tiles one pixel wider and tiles
// starting from another texel but ending on the same one (another scale, the same end).
std::vector<SStrip> Tiles() {
    std::vector<SStrip> out;
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 15; ++c) {
            const float shift = r == 2 ? 0.25f : r == 3 ? 0.5f : r == 8 && c % 2 ? 0.75f : 0.0f;
            const float origin = r == 4 ? 0.5f * static_cast<float>(c % 3) : 0.0f;
            const float w = r == 5 ? 16.0f + static_cast<float>(c % 2) : 16.0f;
            const float h = r == 6 ? 16.0f + static_cast<float>(c % 2) : 16.0f;
            out.push_back({4 + 20.0f * static_cast<float>(c) + shift,
                           4 + 20.0f * static_cast<float>(r) + (r == 7 ? shift + 0.25f : 0), w, h,
                           origin, r == 9 ? origin + static_cast<float>(c % 2) * 0.25f : 0,
                           r == 10 ? static_cast<float>(c % 2) * 0.125f : 0, origin,
                           r == 11 ? -1.5f * static_cast<float>(c % 2) : 0.0f});
        }
    }
    return out;
}

// Windows' frames drawn again and again: twelve tiles of other sizes, scales and texel origins
// (more than the rasteriser keeps tables of), some sharing their columns' or their rows' scale
// and phase with another, drawn in four rounds a whole number of pixels apart (the same tables
// again), the last round in the reverse order (other tables forgotten first).
std::vector<SStrip> WindowRounds() {
    const float w[12] = {8, 16, 24, 9, 16, 16, 8, 24, 12, 20, 16, 8};
    const float h[12] = {8, 8, 16, 16, 24, 12, 8, 16, 9, 20, 16, 24};
    const float origin[12] = {0, 0.5f, 0, 0, 0.25f, 0, 3, 0, 0, 1.5f, 0, 0};
    const float lead[12] = {0, 0, 0, 0, 0, 0, 0.5f, -1, 0, 0.25f, 2, 0};
    std::vector<SStrip> out;
    for (int round = 0; round < 4; ++round) {
        for (int k = 0; k < 12; ++k) {
            const int j = round == 3 ? 11 - k : k;
            out.push_back({4 + 26.0f * static_cast<float>(j) + static_cast<float>(round % 2),
                           4 + 30.0f * static_cast<float>(round) + static_cast<float>(j % 3), w[j],
                           h[j], origin[j], origin[11 - j], origin[j] * 2, 1.0f - origin[j],
                           lead[j]});
        }
    }
    return out;
}

// More tile shapes than the rasteriser keeps tables of, as a wide window's tiles each read its
// backdrop at their own place: tiles of 4 to 6 pixels a side, each from texel origins of its own
// in both stages and on both axes (with other phases, so no table is another's moved by whole
// texels), drawn on a grid of cells of 7 pixels, each draw in a cell of its own. The shapes in
// order (every kept table replaced, whatever was drawn before), then in reverse order (the last
// ones kept, the others rebuilt over the least recently used, of other sizes and weights), then
// a few of them each drawn twice in a row, in two rounds (the same tables again, found where the
// search for them ends).
std::vector<SStrip> ManyShapes() {
    constexpr int kShapes = 400, kFew = 100, kCols = static_cast<int>(kW) / 7;
    auto shape = [](int k, int cell) {
        const float x = 7.0f * static_cast<float>(cell % kCols) + 1;
        const float y = 7.0f * static_cast<float>(cell / kCols) + 1;
        const auto f = [k](int n, float unit) { return unit * static_cast<float>(k % n); };
        return SStrip{x,
                      y,
                      4.0f + f(3, 1),
                      4.0f + f(5, 0.5f),
                      static_cast<float>(k) + f(7, 0.125f),
                      0.5f * static_cast<float>(k) + f(11, 0.0625f),
                      0.5f * x + f(5, 0.0625f),
                      0.5f * y + f(3, 0.125f)};
    };
    std::vector<SStrip> out;
    int cell = 0;
    for (int k = 0; k < kShapes; ++k) {
        out.push_back(shape(k, cell++));
    }
    for (int k = kShapes - 1; k >= 0; --k) {
        out.push_back(shape(k, cell++));
    }
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < kFew; ++k) {
            out.push_back(shape(k, cell++));
            out.push_back(shape(k, cell++));
        }
    }
    return out;
}

// A texture of w x h texels in `format`, row y's texels written by fill(y, row).
IDirect3DTexture9* TextureByRows(IDirect3DDevice9* dev, UINT w, UINT h, D3DFORMAT format,
                                 const std::function<void(UINT, uint32_t*)>& fill) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y) {
        fill(y, reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) +
                                            static_cast<size_t>(y) * lr.Pitch));
    }
    t->UnlockRect(0);
    return t;
}

// A texture whose rows come in runs of equal rows (1 to 6 long, as a picture stretched from a
// block of equal rows): some rows of a run differ from the row before in one texel only (at a
// column of their own, so some quads read it and others do not), others in the alpha bits only.
IDirect3DTexture9* RunsTexture(IDirect3DDevice9* dev, UINT w, UINT h, uint32_t seed,
                               D3DFORMAT format) {
    SRandom r{seed};
    std::vector<uint32_t> row(w);
    UINT left = 0; // rows left in the run
    return TextureByRows(dev, w, h, format, [&](UINT y, uint32_t* out) {
        if (left == 0) {
            left = 1 + (y * 7 + seed) % 6;
            for (uint32_t& v : row) {
                v = r.Next();
            }
        } else if (y % 3 == 1) {
            row[(y * 13) % w] ^= 0x00000100u; // one texel's green
        } else if (y % 7 == 4) {
            for (uint32_t& v : row) {
                v ^= 0x01000000u; // the alpha bits alone
            }
        }
        --left;
        std::memcpy(out, row.data(), static_cast<size_t>(w) * 4);
    });
}

// Stretched windows' middles: quads of 7 to 728 pixels a side (multiples of 7, 9 and 11, so
// that stretches of 2/7, 2/9 and 6/11 texels a pixel put texel edges on pixel centres), from
// texel origins on texel edges, on their centres and between, on blocks of texels and across
// them.
std::vector<SStrip> Middles() {
    const float w[8] = {728, 63, 14, 126, 7, 35, 252, 18};
    const float h[8] = {21, 66, 118, 22, 9, 33, 7, 44};
    const float origin[4] = {0, 2, 0.5f, 5};
    std::vector<SStrip> out;
    float x = -200, y = 1;
    for (int k = 0; k < 24; ++k) {
        const int j = k % 8;
        if (x + w[j] > kW + 150) {
            x = static_cast<float>(-(k * 37) % 60);
            y += 40;
        }
        out.push_back({x, y, w[j], h[j], origin[k % 4], origin[(k + 1) % 4], origin[(k + 2) % 4],
                       origin[(k + 3) % 4]});
        x += w[j] + 2;
    }
    return out;
}

// Narrow stretched quads stacked over each other, 11 to 77 pixels high (a stretch of 6/11 texels
// a pixel puts texel edges on pixel centres), their corners off the pixel grid by eighths of a
// pixel and their texel origins on quarters of a texel: the walks of v reach some of those
// edges from below, where the table's row is the one above.
std::vector<SStrip> Stacks() {
    std::vector<SStrip> out;
    for (int k = 0; k < 600; ++k) {
        out.push_back({static_cast<float>(1 + (k % 10) * 31),
                       static_cast<float>(k / 10 * 4 - 59) + 0.125f * static_cast<float>(k % 4),
                       28, 11.0f * static_cast<float>(1 + k % 7), static_cast<float>(k % 5),
                       0.25f * static_cast<float>(k * 7 % 13), static_cast<float>(k % 3),
                       static_cast<float>(k * 3 % 11)});
    }
    return out;
}

// A texture of blocks of 2 x 2 texels of one colour (as a window skin's parts), every fifth
// block with one texel of its own: a stretched stage in doubt on a texel's edge reads the same
// colour on either side of it within the other blocks, another within those five.
IDirect3DTexture9* BlocksTexture(IDirect3DDevice9* dev, UINT w, UINT h, uint32_t seed,
                                 D3DFORMAT format) {
    SRandom r{seed};
    std::vector<uint32_t> colours((w / 2) * (h / 2));
    for (uint32_t& c : colours) {
        c = r.Next();
    }
    return TextureByRows(dev, w, h, format, [&](UINT y, uint32_t* row) {
        for (UINT x = 0; x < w; ++x) {
            const size_t b = (y / 2) * (w / 2) + x / 2;
            row[x] = colours[b] ^ (b % 5 == 3 && (x % 2) + 2 * (y % 2) == b % 4 ? 0x00010300u : 0u);
        }
    });
}

enum class ETexels { kNoise, kRuns, kBlocks };

IDirect3DTexture9* CaseTexture(IDirect3DDevice9* dev, const SStageSetup& s, uint32_t seed,
                               ETexels texels) {
    switch (texels) {
        case ETexels::kRuns:
            return RunsTexture(dev, s.w, s.h, seed, s.format);
        case ETexels::kBlocks:
            return BlocksTexture(dev, s.w, s.h, seed, s.format);
        default:
            return raster::NoiseTexture(dev, s.w, s.h, seed, s.format);
    }
}

std::vector<uint32_t> DrawCase(const SQuadCase& c, bool fast,
                               const std::vector<SStrip>& strips = Strips(),
                               ETexels texels = ETexels::kNoise) {
    SetRasterFastPaths(fast);
    DeviceFixture f(kW, kH);
    IDirect3DDevice9* dev = f.dev.get();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
    ComPtr<IDirect3DTexture9> tex0, tex1;
    tex0.p = CaseTexture(dev, c.s0, 5, texels);
    tex1.p = CaseTexture(dev, c.s1, 11, texels);
    dev->SetTexture(0, tex0.get());
    dev->SetTexture(1, tex1.get());
    SetStage(dev, 0, c.s0);
    SetStage(dev, 1, c.s1);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, kMod);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, kTex);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, kMod);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, kTex);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, c.colorOp1);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, c.colorArg11);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, c.colorArg12);
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, c.alphaOp1);
    dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, kTex);
    dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, kCur);
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xB0C06030);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.dstBlend != 0);
    dev->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
    dev->SetRenderState(D3DRS_DESTBLEND, c.dstBlend);
    dev->SetRenderState(D3DRS_BLENDOP, c.blendOp);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaRef != 0);
    dev->SetRenderState(D3DRS_ALPHAREF, c.alphaRef);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_ZENABLE, c.depth);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, c.depth);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->SetFVF(kFvf2);
    std::vector<V2> v;
    int i = 0;
    for (const SStrip& s : strips) {
        const float x0 = s.x - 0.5f, y0 = s.y - 0.5f, x1 = x0 + s.w, y1 = y0 + s.h;
        // Diffuse alphas from faded to opaque, as the pictures fade in.
        const DWORD diffuse = (0xFFu - 0x2Du * static_cast<DWORD>(i % 6)) << 24 |
                              (i % 3 == 0 ? 0x00FFFFFFu : 0x00E0C0FFu);
        auto u = [&](const SStageSetup& st, float t0, float px) {
            return (px == 0 ? t0 + s.lead : t0 + st.scaleX * px) / static_cast<float>(st.w);
        };
        auto vv = [&](const SStageSetup& st, float t0, float px) {
            return (px == 0 ? t0 + s.lead : t0 + st.scaleY * px) / static_cast<float>(st.h);
        };
        const float cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
        V2 corner[4];
        for (int k = 0; k < 4; ++k) {
            const float dx = cx[k] - x0, dy = cy[k] - y0;
            // Depth steps per strip: the later ones behind the earlier where they overlap.
            const float z = i == 0 ? 0.9f : 0.1f + 0.02f * static_cast<float>(i % 40);
            corner[k] = {cx[k],
                         cy[k],
                         z,
                         1,
                         diffuse,
                         u(c.s0, s.t0x, dx),
                         vv(c.s0, s.t0y, dy),
                         u(c.s1, s.t1x, dx),
                         vv(c.s1, s.t1y, dy)};
        }
        // Both windings and splits of the rectangle.
        const int order[2][6] = {{0, 1, 2, 1, 3, 2}, {2, 1, 0, 3, 1, 2}};
        for (int k : order[i % 2]) {
            v.push_back(corner[k]);
        }
        ++i;
    }
    mirabu::test::raster::DrawList(dev, v);
    auto px = f.BackBufferPixels();
    SetRasterFastPaths(true);
    return px;
}

// Every case drawn over `strips` (from textures of the kind `texels`) on the fast and the generic
// path: the same pixels.
void ExpectEveryCaseAsTheGenericPath(const std::vector<SStrip>& strips,
                                     ETexels texels = ETexels::kNoise) {
    for (const SQuadCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto fast = DrawCase(c, true, strips, texels);
        const auto generic = DrawCase(c, false, strips, texels);
        ASSERT_EQ(fast.size(), generic.size());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % kW << "," << i / kW;
        }
    }
}

TEST(RasterScaledQuads, TwoStagesAtAnyScaleSameAsTheGenericPath) {
    for (const SQuadCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto fast = DrawCase(c, true);
        const auto generic = DrawCase(c, false);
        ASSERT_EQ(fast.size(), generic.size());
        size_t drawn = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], generic[i]) << "pixel " << i % kW << "," << i / kW;
            drawn += (fast[i] & 0xFFFFFF) != 0x406080;
        }
        EXPECT_GT(drawn, kW * kH / 4); // the quads really draw
    }
}

// Texel rows repeated: the bilinear rows whose two texel rows are equal over the columns read
// (kept from one pixel row to the next) beside rows that differ in one texel or in the alpha.
TEST(RasterScaledQuads, RepeatedTexelRowsSameAsTheGenericPath) {
    for (const std::vector<SStrip>& strips : {Strips(), Tiles(), ManyShapes()}) {
        ExpectEveryCaseAsTheGenericPath(strips, ETexels::kRuns);
    }
}

// Point-sampled stretches whose texel edges fall on pixel centres (the walks decide the texel
// there) over blocks of equal texels: where both sides of every such edge hold the same texels
// whichever side is read, beside blocks where one texel differs.
TEST(RasterScaledQuads, StretchedBlocksSameAsTheGenericPath) {
    for (const std::vector<SStrip>& strips : {Middles(), Stacks(), Strips(), Tiles()}) {
        ExpectEveryCaseAsTheGenericPath(strips, ETexels::kBlocks);
    }
}

TEST(RasterScaledQuads, RunsOfTilesSameAsTheGenericPath) {
    ExpectEveryCaseAsTheGenericPath(Tiles());
}

TEST(RasterScaledQuads, WindowsDrawnAgainSameAsTheGenericPath) {
    ExpectEveryCaseAsTheGenericPath(WindowRounds());
}

TEST(RasterScaledQuads, MoreShapesThanTablesKeptSameAsTheGenericPath) {
    ExpectEveryCaseAsTheGenericPath(ManyShapes());
}

} // namespace

} // namespace scaled_quad_test
