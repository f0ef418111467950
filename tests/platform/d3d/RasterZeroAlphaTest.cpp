// Draws whose vertices all have diffuse alpha 0 under an alpha test: the rasteriser passes over a
// draw the test would remove whole. Against the generic path, the target's bytes and the depths
// byte for byte, for stage rules and tests that remove every pixel and for ones that keep some,
// on one drawing thread and on four.
#include "D3DTestUtil.h"
#include "RasterTestVertex.h"
#include "platform/d3d/Objects.h"
#include "platform/d3d/RasterThreads.h"

using namespace mirabu;
using namespace mirabu::test;
using raster::kFvf;
using raster::SRandom;
using raster::V;

namespace zero_alpha_test {
namespace {

constexpr UINT kW = 160, kH = 120, kTex = 32;

// One stage's alpha rule (its colour rule is the texel times the diffuse colour); `second`: a
// second stage's, none when its rule is 0.
struct SStageAlpha {
    DWORD op, arg1, arg2;
    DWORD result = D3DTA_CURRENT;
};

struct SZeroCase {
    const char* name;
    SStageAlpha first, second;
    DWORD func, ref;
    bool nothing;         // whether the generic path leaves everything as it was
    bool gouraud = false; // one corner of each quad at alpha 1: the rest of the draw is not 0
    DWORD blend = D3DBLEND_INVSRCALPHA; // the destination's factor (the source's: its alpha)
    bool fog = false;
};

constexpr DWORD kT = D3DTA_TEXTURE, kD = D3DTA_DIFFUSE, kC = D3DTA_CURRENT, kF = D3DTA_TFACTOR;
constexpr DWORD kGE = D3DCMP_GREATEREQUAL, kMod = D3DTOP_MODULATE;
constexpr SStageAlpha kNone = {0, 0, 0};
constexpr SStageAlpha kTexTimesDiffuse = {kMod, kT, kD};

const SZeroCase kCases[] = {
    // The tests that remove alpha 0, and those that keep it.
    {"modulated, greater or equal 1", kTexTimesDiffuse, kNone, kGE, 1, true},
    {"modulated, greater or equal 0x80, fogged", kTexTimesDiffuse, kNone, kGE, 0x80, true, false,
     D3DBLEND_INVSRCALPHA, true},
    {"modulated, greater than 0", kTexTimesDiffuse, kNone, D3DCMP_GREATER, 0, true},
    {"modulated, not equal 0, added", kTexTimesDiffuse, kNone, D3DCMP_NOTEQUAL, 0, true, false,
     D3DBLEND_ONE},
    {"modulated, equal 0x10", kTexTimesDiffuse, kNone, D3DCMP_EQUAL, 0x10, true},
    {"modulated, never", kTexTimesDiffuse, kNone, D3DCMP_NEVER, 0x10, true},
    {"modulated, less than 0", kTexTimesDiffuse, kNone, D3DCMP_LESS, 0, true},
    {"modulated, greater or equal 0: kept", kTexTimesDiffuse, kNone, kGE, 0, false},
    {"modulated, less than 0x80: kept", kTexTimesDiffuse, kNone, D3DCMP_LESS, 0x80, false},
    {"modulated, equal 0: kept", kTexTimesDiffuse, kNone, D3DCMP_EQUAL, 0, false},
    {"modulated, less or equal 0: kept", kTexTimesDiffuse, kNone, D3DCMP_LESSEQUAL, 0, false},
    {"modulated, always: kept (depth written)", kTexTimesDiffuse, kNone, D3DCMP_ALWAYS, 0, false},
    {"modulated, one corner at 1: kept", kTexTimesDiffuse, kNone, kGE, 1, false, true},
    // Stage rules that keep the diffuse alpha's 0, and those that do not.
    {"doubled", {D3DTOP_MODULATE2X, kT, kD}, kNone, kGE, 1, true},
    {"four times, the diffuse first", {D3DTOP_MODULATE4X, kD, kT}, kNone, kGE, 1, true},
    {"the diffuse alpha", {D3DTOP_SELECTARG2, kT, kD}, kNone, kGE, 1, true},
    {"the current alpha, the diffuse at the first stage",
     {D3DTOP_SELECTARG1, kC, kT},
     kNone,
     kGE,
     1,
     true},
    {"the alpha kept", {D3DTOP_DISABLE, kT, kD}, kNone, kGE, 1, true},
    {"the texel's alpha: kept", {D3DTOP_SELECTARG1, kT, kD}, kNone, kGE, 1, false},
    {"the texel's alpha, the second argument: kept",
     {D3DTOP_SELECTARG2, kD, kT},
     kNone,
     kGE,
     1,
     false},
    {"the diffuse complement: kept",
     {D3DTOP_SELECTARG1, kD | D3DTA_COMPLEMENT, kT},
     kNone,
     kGE,
     1,
     false},
    {"the texel added: kept", {D3DTOP_ADD, kT, kD}, kNone, kGE, 1, false},
    {"the factor times the diffuse's 0", kTexTimesDiffuse, {kMod, kF, kC}, kGE, 1, true},
    {"the factor added: kept", kTexTimesDiffuse, {D3DTOP_ADD, kF, kC}, kGE, 1, false},
    {"the texel into temp, the current then",
     {D3DTOP_SELECTARG1, kT, kD, D3DTA_TEMP},
     {D3DTOP_SELECTARG1, kC, kT},
     kGE,
     1,
     true},
    {"the texel into temp, temp then: kept",
     {D3DTOP_SELECTARG1, kT, kD, D3DTA_TEMP},
     {D3DTOP_SELECTARG1, D3DTA_TEMP, kC},
     kGE,
     1,
     false},
    {"temp as it starts", kTexTimesDiffuse, {D3DTOP_SELECTARG2, kT, D3DTA_TEMP}, kGE, 1, true},
};

IDirect3DTexture9* NoiseTexture(IDirect3DDevice9* dev) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(kTex, kTex, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    SRandom r{17};
    for (UINT y = 0; y < kTex; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
        for (UINT x = 0; x < kTex; ++x) {
            const uint32_t noise = r.Next();
            // Every alpha along the rows, whole stretches of 0 and of 255 among them.
            const uint32_t a = y % 4 == 1 ? 0 : y % 4 == 2 ? 0xFF : (x * 8 + y) & 0xFF;
            row[x] = (noise & 0x00FFFFFFu) | a << 24;
        }
    }
    t->UnlockRect(0);
    return t;
}

// The case's quads, each a draw of its own: 1:1, enlarged, rotated in perspective, and last a
// draw whose second half has alpha (all of a draw's corners count).
std::vector<std::vector<V>> CaseDraws(const SZeroCase& c, DWORD colour) {
    std::vector<std::vector<V>> draws;
    const auto quad = [&](float x, float y, float w, float h, float u1, float v1, float z) {
        auto v = raster::Quad(x, y, w, h, 0, 0, u1, v1, colour, z);
        for (size_t i = 0; i < v.size(); ++i) {
            v[i].specular = static_cast<DWORD>(0x20 + 0x30 * (i % 4)) << 24;
        }
        if (c.gouraud) {
            v[4].diffuse |= 0x01000000u;
        }
        return v;
    };
    draws.push_back(quad(3, 4, kTex, kTex, 1, 1, 0.3f));
    draws.push_back(quad(40, 2, 3 * kTex, 2 * kTex, 1, 1, 0.5f));
    std::vector<V> rotated = {{20, 70, 0.2f, 1.0f, colour, 0x80000000u, 0, 0},
                              {90, 66, 0.7f, 0.25f, colour, 0x10000000u, 2, 0},
                              {30, 118, 0.4f, 0.8f, colour, 0xF0000000u, 0, 2},
                              {90, 66, 0.7f, 0.25f, colour, 0x10000000u, 2, 0},
                              {96, 112, 0.6f, 0.4f, colour, 0x40000000u, 2, 2},
                              {30, 118, 0.4f, 0.8f, colour, 0xF0000000u, 0, 2}};
    if (c.gouraud) {
        rotated[1].diffuse |= 0x01000000u;
    }
    draws.push_back(rotated);
    auto mixed = quad(104, 64, 48, 48, 1.5f, 1.5f, 0.45f);
    for (size_t i = 3; i < mixed.size(); ++i) {
        mixed[i].diffuse = colour | 0x60000000u;
    }
    draws.push_back(mixed);
    return draws;
}

struct SDrawn {
    std::vector<uint32_t> colour;
    std::vector<uint16_t> depth;
};

// The case drawn twice: first over a pending clear, then over a picture and depths; `onlyMixed`
// leaves out all but the draw with alpha in its second half.
SDrawn DrawCase(const SZeroCase& c, bool fast, int threads, bool onlyMixed = false) {
    SetRasterFastPaths(fast);
    const int oldThreads = RasterThreads();
    const long oldMinimum = d3d::RasterBandMinimum();
    SetRasterThreads(threads);
    SetRasterBandMinimum(0);
    SDrawn drawn;
    {
        DeviceFixture f(kW, kH);
        IDirect3DDevice9* dev = f.dev.get();
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetFVF(kFvf);
        ComPtr<IDirect3DTexture9> tex;
        tex.p = NoiseTexture(dev);
        const auto caseStates = [&] {
            dev->SetTexture(0, tex.get());
            dev->SetTextureStageState(0, D3DTSS_COLOROP, kMod);
            dev->SetTextureStageState(0, D3DTSS_COLORARG1, kT);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, kD);
            dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.first.op);
            dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.first.arg1);
            dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.first.arg2);
            dev->SetTextureStageState(0, D3DTSS_RESULTARG, c.first.result);
            dev->SetTextureStageState(1, D3DTSS_COLOROP, c.second.op != 0 ? kMod : D3DTOP_DISABLE);
            dev->SetTextureStageState(1, D3DTSS_COLORARG1, kF);
            dev->SetTextureStageState(1, D3DTSS_COLORARG2, kC);
            dev->SetTextureStageState(1, D3DTSS_ALPHAOP, c.second.op);
            dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, c.second.arg1);
            dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, c.second.arg2);
            dev->SetTextureStageState(1, D3DTSS_RESULTARG, c.second.result);
            dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x90C0E0FFu);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            dev->SetRenderState(D3DRS_DESTBLEND, c.blend);
            dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            dev->SetRenderState(D3DRS_ALPHAFUNC, c.func);
            dev->SetRenderState(D3DRS_ALPHAREF, c.ref);
            dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
            dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060A0u);
            dev->SetRenderState(D3DRS_ZENABLE, TRUE);
            dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        };
        const auto drawCase = [&](DWORD colour) {
            caseStates();
            const auto draws = CaseDraws(c, colour);
            for (size_t i = onlyMixed ? draws.size() - 1 : 0; i < draws.size(); ++i) {
                raster::DrawList(dev, draws[i]);
            }
        };
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080u, 1.0f, 0);
        drawCase(0x00FFE0C0u);
        // A picture with depths under the second time: opaque bars, nearer than some quads.
        dev->SetTexture(0, nullptr);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_RESULTARG, kC);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        const float bars[][5] = {
            {0, 20, kW, 12, 0.4f}, {60, 0, 20, kH, 0.2f}, {0, 90, kW, 10, 0.9f}};
        for (const auto& b : bars) {
            raster::DrawList(dev,
                             raster::Quad(b[0], b[1], b[2], b[3], 0, 0, 1, 1, 0xFF8040C0u, b[4]));
        }
        drawCase(0x0020A0F0u);
        ComPtr<IDirect3DSurface9> bb;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
        drawn.colour = RawPixels(bb.get(), kW, kH, true);
        ComPtr<IDirect3DSurface9> ds;
        EXPECT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
        EXPECT_TRUE(ReadSurfaceDepth(ds.get(), &drawn.depth));
    }
    SetRasterThreads(oldThreads);
    SetRasterBandMinimum(oldMinimum);
    SetRasterFastPaths(true);
    return drawn;
}

void ExpectSame(const SDrawn& a, const SDrawn& b) {
    for (size_t i = 0; i < a.colour.size(); ++i) {
        ASSERT_EQ(a.colour[i], b.colour[i]) << "pixel " << i % kW << "," << i / kW;
    }
    for (size_t i = 0; i < a.depth.size(); ++i) {
        ASSERT_EQ(a.depth[i], b.depth[i]) << "depth " << i % kW << "," << i / kW;
    }
}

bool Same(const SDrawn& a, const SDrawn& b) {
    return a.colour == b.colour && a.depth == b.depth;
}

} // namespace
} // namespace zero_alpha_test

using namespace zero_alpha_test;

TEST(RasterZeroAlpha, DrawsWithZeroDiffuseAlphaSameAsTheGenericPath) {
    for (const SZeroCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const SDrawn generic = DrawCase(c, false, 1);
        // The case means what it says: the generic path removes every pixel of the draws at
        // alpha 0, or keeps some.
        ASSERT_EQ(Same(generic, DrawCase(c, false, 1, true)), c.nothing);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << threads << " drawing threads");
            ExpectSame(DrawCase(c, true, threads), generic);
        }
    }
}
