/*
 * Draws small shapes through the Direct3D 9 device interface and compares the pixels or depth
 * values read back with results worked out by hand or by a reference calculation. A test builds a
 * fresh RasterFixture, sets state on its device, draws from vertices in user memory, then reads
 * the target back. Quad and MakeTexture supply geometry and texels that can be lined up with the
 * pixel grid, so expected values can be exact. The choice of fast raster paths lives outside the
 * fixture, so tests that change it must switch it back on for those that follow.
 */
#include "D3DTestUtil.h"

#include <cmath>
#include <cstring>

using namespace mirabu;
using namespace mirabu::test;

namespace {

// The field order must follow FVF 0x144 (D3DFVF_XYZRHW, D3DFVF_DIFFUSE, one texture coordinate
// pair), because DrawTextured hands the raw bytes to the device with sizeof(TV) as the stride.
// XYZRHW positions are already in screen space, so no matrices apply to them.
struct TV { // FVF 0x144
    float x, y, z, rhw;
    DWORD c;
    float u, v;
};
// The same layout as TV without the texture coordinates. A draw with it needs FVF 0x44 and a
// stride of sizeof(CV), or the device would misread the fields.
struct CV { // FVF 0x44
    float x, y, z, rhw;
    DWORD c;
};

// The six vertices of a quad as the game builds them: corners shifted by -0.5.
void Quad(TV* v, float x0, float y0, float w, float h, DWORD c, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1,
          float z = 0) {
    // Direct3D 9 puts pixel centres at whole coordinates, so the shift moves the edges between
    // pixels. With x0 = 3 and w = 4 the edges are at 2.5 and 6.5, which covers pixels 3 to 6, and
    // pixel 3 samples u = 0.5 / 4 = 0.125, the centre of the first of four texels.
    const float X0 = x0 - 0.5f, Y0 = y0 - 0.5f, X1 = X0 + w, Y1 = Y0 + h;
    // Both triangles run clockwise on the screen and share the diagonal from top right to bottom
    // left. An rhw of 1 at each corner keeps the interpolation of colour and texture coordinates
    // linear.
    const TV q[6] = {{X0, Y0, z, 1, c, u0, v0}, {X1, Y0, z, 1, c, u1, v0}, {X0, Y1, z, 1, c, u0, v1},
                     {X1, Y0, z, 1, c, u1, v0}, {X1, Y1, z, 1, c, u1, v1}, {X0, Y1, z, 1, c, u0, v1}};
    // The destination must have room for six vertices, as its size is not passed in.
    std::memcpy(v, q, sizeof(q));
}

struct RasterFixture : DeviceFixture {
    explicit RasterFixture(UINT w = 16, UINT h = 16) : DeviceFixture(w, h) {
        // Depth testing is on by default when a device has a depth buffer; with it off, later
        // draws cover earlier ones whatever their z. Tests of depth turn it on again themselves.
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        // With lighting on, untransformed vertices would take their colour from lights and
        // material instead of from the vertex.
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        // The default culling drops counter-clockwise triangles, and some tests draw those on
        // purpose.
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    // A default-pool texture filled from ARGB values through a system-memory copy.
    IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<uint32_t>& argb, D3DFORMAT fmt = D3DFMT_A8R8G8B8) {
        // Texels are written as 32-bit ARGB whatever fmt is, and the surface load at the end
        // converts them, so callers can state colours in one form. The vector argb must hold at
        // least w * h values.
        ComPtr<IDirect3DTexture9> sys;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        sys->LockRect(0, &lr, nullptr, 0);
        for (UINT y = 0; y < h; ++y) {
            // Copied row by row because Pitch, the distance in bytes between rows, may be larger
            // than w * 4.
            std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, &argb[y * w], w * 4);
        }
        sys->UnlockRect(0);
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, fmt, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        ComPtr<IDirect3DSurface9> s, d;
        sys->GetSurfaceLevel(0, &s);
        t->GetSurfaceLevel(0, &d);
        EXPECT_TRUE(SUCCEEDED(D3DXLoadSurfaceFromSurfaceForTest(d.get(), s.get())));
        // The reference from CreateTexture passes to the caller. Tests store it straight into
        // tex.p, which takes it over without adding a second reference.
        return t;
    }
    // Only declared here; the body follows the include of the D3DX header that it needs.
    static HRESULT D3DXLoadSurfaceFromSurfaceForTest(IDirect3DSurface9* d, IDirect3DSurface9* s);
    // Expects 6 * quads vertices in v, as each quad is two separate triangles. Textures, blending
    // and sampler state must be set before the call, since the draw uses whatever the device holds
    // at that moment.
    void DrawTextured(const TV* v, UINT quads) {
        dev->SetFVF(0x144);
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2 * quads, v, sizeof(TV)), D3D_OK);
        dev->EndScene();
    }
    // Clears colour only and leaves depth alone. Clear is limited to the current viewport, so call
    // this before narrowing the viewport if the whole target should change.
    void Background(uint32_t c) { dev->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0); }
    // Result is texel times vertex colour in all four channels, so a white vertex colour leaves
    // the texel as it is. The alpha operation has to be set too: the default for stage 0 is
    // SELECTARG1, which would ignore vertex alpha.
    void SetModulate() {
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
};

} // namespace

#include "platform/d3d/D3DX9.h"

HRESULT RasterFixture::D3DXLoadSurfaceFromSurfaceForTest(IDirect3DSurface9* d, IDirect3DSurface9* s) {
    // Null rectangles mean the whole surface. D3DX_FILTER_NONE copies texel for texel without
    // scaling, which suits the equal sizes MakeTexture creates, and a colour key of 0 turns keying
    // off.
    return D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_NONE, 0);
}

namespace {

// Gives opaque texels that differ from each other and from a black background at the sizes used
// here. Counting from i + 1 keeps the first texel from being black; the second is 2 * 0x0A1B2C,
// giving 0xFF143658.
std::vector<uint32_t> Pattern(UINT w, UINT h) {
    std::vector<uint32_t> p(w * h);
    for (UINT i = 0; i < w * h; ++i) {
        p[i] = 0xFF000000u | ((i + 1) * 0x0A1B2Cu & 0xFFFFFF);
    }
    return p;
}

class RasterBothPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetRasterFastPaths(GetParam()); }
    // Runs even when an assertion ends the test body early, so a failure with the fast paths off
    // does not carry over into later tests.
    void TearDown() override { SetRasterFastPaths(true); }
};

TEST_P(RasterBothPaths, ShiftedQuadCopiesTexelsExactly) {
    // Samples fall exactly on texel centres, where linear filtering gives full weight to one
    // texel, so both filters must produce the same picture.
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        RasterFixture f;
        f.Background(0xFF000000);
        const auto pat = Pattern(4, 4);
        ComPtr<IDirect3DTexture9> tex;
        tex.p = f.MakeTexture(4, 4, pat);
        f.SetModulate();
        f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        f.dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        f.dev->SetTexture(0, tex.get());
        TV v[6];
        Quad(v, 3, 2, 4, 4, 0xFFFFFFFF);
        f.DrawTextured(v, 1);
        const auto px = f.BackBufferPixels();
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool in = x >= 3 && x < 7 && y >= 2 && y < 6;
                // Pixel (4, 3) is one right and one down from the quad's corner at (3, 2), so it
                // must show pat[1 * 4 + 1].
                const uint32_t want = in ? pat[(y - 2) * 4 + (x - 3)] : 0xFF000000u;
                ASSERT_EQ(px[y * 16 + x], want) << x << "," << y << " filter " << filter;
            }
        }
    }
}

// One blend setup and its expected pixel. For "normal", source alpha is 128: red is 255 * 128 /
// 255 = 128 plus 64 * 127 / 255 = 32, together 160 or 0xA0. For "reverse subtract" the source is
// taken from the background, so red 64 - 128 stops at 0. MIN and MAX ignore the factors and
// compare the raw colours.
struct SBlendCase {
    const char* name;
    DWORD src, dst, op;
    uint32_t want; // over background 0xFF404080 with source 0x80FF8000
};

// Channel results worked out with Mul255: round(a * b / 255).
const SBlendCase kBlends[] = {
    {"normal", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xFFA06040},
    {"add", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFC08080},
    {"reverse subtract", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xFF000080},
    {"multiply", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF402000},
    {"subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0xFFBF4000},
    {"min", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, 0xFF404000},
    {"max", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0xFFFF8080},
    {"inverse dest colour", D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFFBF6000},
};

TEST_P(RasterBothPaths, BlendsOverAKnownBackground) {
    for (const auto& c : kBlends) {
        SCOPED_TRACE(c.name);
        RasterFixture f(8, 8);
        f.Background(0xFF404080);
        ComPtr<IDirect3DTexture9> tex;
        tex.p = f.MakeTexture(2, 2, {0x80FF8000, 0x80FF8000, 0x80FF8000, 0x80FF8000});
        f.SetModulate();
        f.dev->SetTexture(0, tex.get());
        f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        f.dev->SetRenderState(D3DRS_SRCBLEND, c.src);
        f.dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
        f.dev->SetRenderState(D3DRS_BLENDOP, c.op);
        // A reference of 1 with GREATEREQUAL drops only texels of alpha 0. The source alpha of
        // 0x80 passes, so the expected colours come from blending alone.
        f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        f.dev->SetRenderState(D3DRS_ALPHAREF, 1);
        f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        TV v[6];
        Quad(v, 2, 2, 2, 2, 0xFFFFFFFF);
        f.DrawTextured(v, 1);
        const auto px = f.BackBufferPixels();
        // The quad covers pixels 2 and 3 both ways, so two opposite corners are checked, then one
        // pixel just above and one just past the lower right corner.
        EXPECT_EQ(px[2 * 8 + 2], c.want);
        EXPECT_EQ(px[3 * 8 + 3], c.want);
        EXPECT_EQ(px[1 * 8 + 2], 0xFF404080u);
        EXPECT_EQ(px[4 * 8 + 4], 0xFF404080u);
    }
}

TEST_P(RasterBothPaths, AlphaTestAndTransparentTexels) {
    RasterFixture f(8, 8);
    f.Background(0xFF404080);
    ComPtr<IDirect3DTexture9> tex;
    // Alpha 0x80, 0xA0, 0x00, 0xFF.
    tex.p = f.MakeTexture(2, 2, {0x80FF8000, 0xA0FF8000, 0x00123456, 0xFF00FF00});
    f.SetModulate();
    f.dev->SetTexture(0, tex.get());
    f.dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_ALPHAREF, 0x90);
    f.dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    TV v[6];
    Quad(v, 0, 0, 2, 2, 0xFFFFFFFF);
    f.DrawTextured(v, 1);
    const auto px = f.BackBufferPixels();
    EXPECT_EQ(px[0], 0xFF404080u); // 0x80 < 0x90: discarded
    EXPECT_EQ(px[1], 0xFFFF8000u); // passes, written opaque (no blending)
    // Alpha 0 fails the test, so the colour 0x123456 stored in that texel must not appear.
    EXPECT_EQ(px[8], 0xFF404080u);
    EXPECT_EQ(px[9], 0xFF00FF00u);
}

TEST_P(RasterBothPaths, VertexColourModulatesAndSolidQuads) {
    RasterFixture f(8, 8);
    f.Background(0xFF000000);
    // No texture: the default stage (texture x current) shows the vertex colour.
    CV v[6];
    // Edges at -0.5 and 3.5 take in pixels 0 to 3 in both directions. The z of 0.5 has no effect
    // while depth testing is off.
    const CV q[6] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF20C040}, {3.5f, -0.5f, 0.5f, 1, 0xFF20C040},
                     {-0.5f, 3.5f, 0.5f, 1, 0xFF20C040},  {3.5f, -0.5f, 0.5f, 1, 0xFF20C040},
                     {3.5f, 3.5f, 0.5f, 1, 0xFF20C040},   {-0.5f, 3.5f, 0.5f, 1, 0xFF20C040}};
    std::memcpy(v, q, sizeof(q));
    f.dev->SetFVF(0x44);
    f.dev->BeginScene();
    ASSERT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(CV)), D3D_OK);
    f.dev->EndScene();
    auto px = f.BackBufferPixels();
    EXPECT_EQ(px[0], 0xFF20C040u);
    EXPECT_EQ(px[3 * 8 + 3], 0xFF20C040u);
    EXPECT_EQ(px[4 * 8 + 4], 0xFF000000u);

    // A textured quad tinted by a half-alpha grey vertex colour, blended.
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.MakeTexture(1, 1, {0xFFFFFFFF});
    // Needed for the vertex alpha to count: with the default alpha operation the texture's alpha
    // of 0xFF would be used, and the blend would write full red.
    f.SetModulate();
    f.dev->SetTexture(0, tex.get());
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    TV t[6];
    Quad(t, 4, 4, 2, 2, 0x80FF0000);
    f.DrawTextured(t, 1);
    px = f.BackBufferPixels();
    EXPECT_EQ(px[4 * 8 + 4], 0xFF800000u); // Mul255(255, 128) red over black
}

TEST_P(RasterBothPaths, ViewportClipsTheQuad) {
    RasterFixture f(8, 8);
    f.Background(0xFF000000);
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.MakeTexture(8, 8, std::vector<uint32_t>(64, 0xFFFFFFFF));
    f.SetModulate();
    f.dev->SetTexture(0, tex.get());
    // Starts at (2, 1) and is 3 wide and 4 high, so it keeps columns 2 to 4 and rows 1 to 4.
    // Pretransformed vertices are clipped to the viewport but not moved by it, so the quad stays
    // at the origin.
    const D3DVIEWPORT9 clip = {2, 1, 3, 4, 0, 1};
    ASSERT_EQ(f.dev->SetViewport(&clip), D3D_OK);
    TV v[6];
    Quad(v, 0, 0, 8, 8, 0xFFFFFFFF);
    f.DrawTextured(v, 1);
    const auto px = f.BackBufferPixels();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool in = x >= 2 && x < 5 && y >= 1 && y < 5;
            EXPECT_EQ(px[y * 8 + x], in ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    }
}

// Bool yields false and true, so each TEST_P above runs once with the fast paths and once without.
INSTANTIATE_TEST_SUITE_P(FastAndGeneric, RasterBothPaths, ::testing::Bool());

TEST(Raster, QuadRotatedNinetyDegrees) {
    RasterFixture f(16, 16);
    f.Background(0xFF000000);
    const auto pat = Pattern(4, 2);
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.MakeTexture(4, 2, pat);
    f.SetModulate();
    f.dev->SetTexture(0, tex.get());
    // Scale then rotate about the top-left corner, clockwise on the screen.
    TV v[6];
    Quad(v, 10, 5, 4, 2, 0xFFFFFFFF);
    const float a = 1.5707964f, c = std::cos(a), s = std::sin(a);
    // The pivot is copied first because the loop overwrites v[0] along with the other corners.
    const float cx = v[0].x, cy = v[0].y;
    for (TV& p : v) {
        const float dx = p.x - cx, dy = p.y - cy;
        // With y pointing down, a quarter turn sends an offset (dx, dy) to (-dy, dx). The 4 x 2
        // quad with its corner at (9.5, 4.5) then spans x 7.5 to 9.5 and y 4.5 to 8.5. The edges
        // stay halfway between pixel centres, so the tiny error in the float angle cannot change
        // which pixels are covered.
        p.x = cx + dx * c - dy * s;
        p.y = cy + dx * s + dy * c;
    }
    f.DrawTextured(v, 1);
    const auto px = f.BackBufferPixels();
    int drawn = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            drawn += px[y * 16 + x] != 0xFF000000u;
        }
    }
    // Pattern has no black texels at this size, so each covered pixel counts, and stray pixels
    // outside the 2 x 4 area would raise the total.
    EXPECT_EQ(drawn, 8);
    // Texel (i, j) lands on pixel (9 - j, 5 + i).
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(px[(5 + i) * 16 + (9 - j)], pat[j * 4 + i]) << i << "," << j;
        }
    }
}

TEST(Raster, SixteenBitTargetAndSource) {
    RasterFixture f(8, 8);
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(f.dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
    ComPtr<IDirect3DSurface9> rt;
    target->GetSurfaceLevel(0, &rt);
    ASSERT_EQ(f.dev->SetRenderTarget(0, rt.get()), D3D_OK);
    D3DVIEWPORT9 vp;
    f.dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 4u); // a new target resets the viewport
    f.dev->SetDepthStencilSurface(nullptr);
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    ComPtr<IDirect3DTexture9> tex;
    // A4R4G4B4 texel 0x8F80: alpha 0x88, red 0xFF, green 0x88, blue 0.
    tex.p = f.MakeTexture(1, 1, {0x88FF8800}, D3DFMT_A4R4G4B4);
    f.SetModulate();
    f.dev->SetTexture(0, tex.get());
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    TV v[6];
    Quad(v, 1, 1, 1, 1, 0xFFFFFFFF);
    f.DrawTextured(v, 1);
    // Blend in 8 bits: (136, 73, 119), narrowed with rounding to 5:6:5 = (17, 18, 14).
    ComPtr<IDirect3DSurface9> copy;
    ASSERT_EQ(f.dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    // GetRenderTargetData wants a system-memory surface with the size and format of the target,
    // which is why copy repeats both.
    ASSERT_EQ(f.dev->GetRenderTargetData(rt.get(), copy.get()), D3D_OK);
    D3DLOCKED_RECT lr;
    copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    uint16_t p11, p00;
    // One row down and one two-byte pixel along is pixel (1, 1), the only one the quad covers.
    std::memcpy(&p11, static_cast<BYTE*>(lr.pBits) + lr.Pitch + 2, 2);
    std::memcpy(&p00, lr.pBits, 2);
    copy->UnlockRect();
    // The fields 17, 18 and 14 pack as 17 << 11 | 18 << 5 | 14 = 0x8A4E. The other pixel keeps the
    // clear colour, whose blue of 255 narrows to 31.
    EXPECT_EQ(p11, 0x8A4E);
    EXPECT_EQ(p00, 0x001F);
}

TEST(Raster, LinearFilteringRamp) {
    RasterFixture f(8, 1);
    f.Background(0xFF000000);
    ComPtr<IDirect3DTexture9> tex;
    tex.p = f.MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    f.SetModulate();
    f.dev->SetTexture(0, tex.get());
    f.dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // The default WRAP would mix the white texel into the left end and the black one into the
    // right end, where samples fall outside the outer texel centres.
    f.dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    TV v[6];
    Quad(v, 0, 0, 8, 1, 0xFFFFFFFF);
    f.DrawTextured(v, 1);
    const auto px = f.BackBufferPixels();
    for (int x = 0; x < 8; ++x) {
        // Position between the two texel centres: eight pixels span two texels, so u * 2 - 0.5
        // becomes (x + 0.5) / 4 - 0.5. Pixel 0 gives -0.375, held at 0; pixel 3 gives 0.375 and so
        // about 96.
        const double t = std::clamp((x + 0.5) / 4.0 - 0.5, 0.0, 1.0);
        const int want = static_cast<int>(std::lround(255 * t));
        const int got = static_cast<int>(px[x] & 0xFF);
        EXPECT_NEAR(got, want, 1) << x; // stated tolerance: one step for 8-bit weights
    }
}

struct SStageCase {
    const char* name;
    DWORD op, arg1, arg2;
    uint32_t want; // RGB with diffuse 0x80604020 and texture factor 0xFF102030
};

// Worked per channel with arg1 = texture factor and arg2 = diffuse unless a row says otherwise.
// For "blend diffuse alpha" red is 16 * 128 / 255 = 8 plus 96 * 127 / 255 = 48, which makes 0x38.
// For "subtract" red 0x10 - 0x60 stops at 0, while blue leaves 0x30 - 0x20 = 0x10.
const SStageCase kStageOps[] = {
    {"add", D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x706050},
    {"subtract", D3DTOP_SUBTRACT, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x000010},
    {"modulate2x", D3DTOP_MODULATE2X, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x0C100C},
    {"blend diffuse alpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x383028},
    {"select arg2", D3DTOP_SELECTARG2, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x604020},
    {"complement", D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0xEFDFCF},
    {"alpha replicate", D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, D3DTA_TFACTOR, 0x808080},
    {"unset texture is white", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x604020},
};

// Sets the fast path switch itself and has no TearDown to restore it. The checks in the loop are
// EXPECT rather than ASSERT, so a failing case does not return before the switch is turned back
// on.
TEST(Raster, TextureStageOperations) {
    for (bool fast : {true, false}) {
        SetRasterFastPaths(fast);
        for (const auto& c : kStageOps) {
            SCOPED_TRACE(c.name);
            RasterFixture f(4, 4);
            f.Background(0xFF000000);
            f.dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030);
            f.dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
            f.dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
            f.dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
            TV v[6];
            Quad(v, 0, 0, 2, 2, 0x80604020);
            f.DrawTextured(v, 1);
            // The mask drops alpha, because the cases configure only the colour operation.
            EXPECT_EQ(f.BackBufferPixels()[0] & 0xFFFFFF, c.want);
        }
    }
    SetRasterFastPaths(true);
}

TEST(Raster, DepthTestKeepsTheNearerQuad) {
    RasterFixture f(8, 8);
    f.dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    TV nearQuad[6], farQuad[6];
    Quad(nearQuad, 0, 0, 4, 4, 0xFF00FF00, 0, 0, 1, 1, 0.25f);
    Quad(farQuad, 2, 2, 4, 4, 0xFFFF0000, 0, 0, 1, 1, 0.75f);
    // The nearer quad goes first, so the farther one must be rejected by the depth test; in the
    // other order the nearer one would win even without a test.
    f.DrawTextured(nearQuad, 1);
    f.DrawTextured(farQuad, 1);
    const auto px = f.BackBufferPixels();
    EXPECT_EQ(px[3 * 8 + 3], 0xFF00FF00u); // overlap: the nearer one
    EXPECT_EQ(px[5 * 8 + 5], 0xFFFF0000u);
    ComPtr<IDirect3DSurface9> ds;
    f.dev->GetDepthStencilSurface(&ds);
    std::vector<uint16_t> z;
    ASSERT_TRUE(ReadSurfaceDepth(ds.get(), &z));
    // Depth is read as 16 bits: 0.25 * 65535 = 16383.75 rounds to 16384. The last pixel is touched
    // by neither quad and keeps the cleared 1.0, which is 65535.
    EXPECT_EQ(z[0], 16384);
    EXPECT_EQ(z[7 * 8 + 7], 65535);
}

// Whole-buffer depth clears are filled when the depth is next used: read back, drawn with the
// depth test (after draws without it), or cleared again in part.
TEST(Raster, DepthClearsReachEveryLaterUse) {
    struct SStep {
        enum EKind { kClear, kClearPart, kDrawNoDepth, kDrawDepth } kind;
        float z;
    };
    struct SCase {
        const char* name;
        std::vector<SStep> steps;
        uint16_t inside, outside; // depth at (1, 1) and at (6, 6)
    };
    // Each case runs its steps in order on a new device and then reads two depths. A full clear
    // sets both points, while a partial clear or a draw can reach only the inside one. In the last
    // case 0.25 lies behind the cleared 0.125, so the draw is rejected and both stay at 0.125 *
    // 65535, rounded to 8192.
    const SCase cases[] = {
        {"read back", {{SStep::kClear, 0.25f}}, 16384, 16384},
        {"cleared twice", {{SStep::kClear, 0.5f}, {SStep::kClear, 0.75f}}, 49151, 49151},
        {"cleared in part", {{SStep::kClear, 0.25f}, {SStep::kClearPart, 1.0f}}, 65535, 16384},
        {"drawn without, then with the test",
         {{SStep::kClear, 1.0f}, {SStep::kDrawNoDepth, 0.5f}, {SStep::kDrawDepth, 0.25f}},
         16384,
         65535},
        {"a draw behind the cleared depth",
         {{SStep::kClear, 0.125f}, {SStep::kDrawDepth, 0.25f}},
         8192,
         8192},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        RasterFixture f(8, 8);
        for (const SStep& step : c.steps) {
            switch (step.kind) {
                case SStep::kClear:
                    ASSERT_EQ(f.dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, step.z, 0), D3D_OK);
                    break;
                case SStep::kClearPart: {
                    // The right and bottom limits are exclusive, so this covers pixels 0 to 3, the
                    // same area as the quads drawn below.
                    const D3DRECT r = {0, 0, 4, 4};
                    ASSERT_EQ(f.dev->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, step.z, 0), D3D_OK);
                    break;
                }
                // Handles both kinds of draw, which differ only in ZENABLE. Turning that off stops
                // depth writes as well as the test, so kDrawNoDepth must leave the cleared depth
                // in place.
                default: {
                    f.dev->SetRenderState(D3DRS_ZENABLE, step.kind == SStep::kDrawDepth);
                    TV quad[6];
                    Quad(quad, 0, 0, 4, 4, 0xFF00FF00, 0, 0, 1, 1, step.z);
                    f.DrawTextured(quad, 1);
                    break;
                }
            }
        }
        ComPtr<IDirect3DSurface9> ds;
        f.dev->GetDepthStencilSurface(&ds);
        std::vector<uint16_t> z;
        ASSERT_TRUE(ReadSurfaceDepth(ds.get(), &z));
        EXPECT_EQ(z[1 * 8 + 1], c.inside);
        EXPECT_EQ(z[6 * 8 + 6], c.outside);
    }
}

TEST(Raster, TopLeftFillRuleSharesEdgesExactly) {
    // Two triangles of a fan around a centre: every pixel drawn exactly once (additive blend).
    RasterFixture f(16, 16);
    f.Background(0xFF000000);
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // The first vertex is the centre and the last repeats the second, so the four triangles close
    // the ring and each spoke is shared by two of them.
    const CV fan[] = {{8, 8, 0, 1, 0xFF101010},   {1.3f, 0.7f, 0, 1, 0xFF101010}, {14.6f, 2.2f, 0, 1, 0xFF101010},
                      {15, 15, 0, 1, 0xFF101010}, {0.5f, 14, 0, 1, 0xFF101010},   {1.3f, 0.7f, 0, 1, 0xFF101010}};
    f.dev->SetFVF(0x44);
    f.dev->BeginScene();
    f.dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan, sizeof(CV));
    f.dev->EndScene();
    for (uint32_t p : f.BackBufferPixels()) {
        // A pixel drawn by two triangles would add up to 0xFF202020 and fail. Black has to be
        // accepted because it also fills the area outside the fan.
        ASSERT_TRUE(p == 0xFF000000u || p == 0xFF101010u) << std::hex << p;
    }
}

// Long thin triangles (lines from far outside the target, slivers, flat edges, both windings):
// exactly the pixels whose centres pass the three edge tests of the top-left rule, worked out
// per pixel from the vertices on the 1/256 grid.
TEST(Raster, TrianglesCoverThePixelsTheEdgeRuleAccepts) {
    struct STri {
        const char* name;
        float x[3], y[3];
    };
    const STri tris[] = {
        {"line from outside", {-300.3f, 40.2f, 41.9f}, {-500.7f, 52.1f, 50.6f}},
        {"steep sliver", {10.1f, 13.3f, 11.9f}, {-3.7f, 70.4f, 70.2f}},
        {"shallow sliver", {-2.6f, 70.3f, 69.8f}, {20.05f, 23.9f, 25.2f}},
        {"flat top and bottom", {3.5f, 50.5f, 20.25f}, {5.5f, 5.5f, 60.5f}},
        {"counter-clockwise", {60.7f, 2.3f, 33.3f}, {3.1f, 9.9f, 61.6f}},
        {"edges through pixel centres", {0, 32, 64}, {0, 64, 0}},
    };
    constexpr int kSize = 64;
    for (const STri& t : tris) {
        SCOPED_TRACE(t.name);
        RasterFixture f(kSize, kSize);
        f.Background(0xFF000000);
        CV v[3];
        // Vertex positions in 1/256 pixel steps. Sixty-four bits are needed because products of
        // two differences exceed 32 bits: in the first triangle they reach about 87600 * 141500.
        int64_t fx[3], fy[3];
        for (int i = 0; i < 3; ++i) {
            v[i] = {t.x[i], t.y[i], 0, 1, 0xFFFFFFFF};
            fx[i] = std::llround(static_cast<double>(t.x[i]) * 256);
            fy[i] = std::llround(static_cast<double>(t.y[i]) * 256);
        }
        // Twice the signed area, positive for clockwise on the screen. Swapping two corners gives
        // the reference one orientation, so inside is the same side of all three edges; v keeps
        // its own order, and the device still gets the original winding.
        if ((fx[1] - fx[0]) * (fy[2] - fy[0]) - (fx[2] - fx[0]) * (fy[1] - fy[0]) < 0) {
            std::swap(fx[1], fx[2]);
            std::swap(fy[1], fy[2]);
        }
        f.dev->SetFVF(0x44);
        f.dev->BeginScene();
        f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(CV));
        f.dev->EndScene();
        const auto px = f.BackBufferPixels();
        int covered = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                bool inside = true;
                for (int i = 0; i < 3; ++i) {
                    const int j = (i + 1) % 3;
                    const int64_t dx = fx[j] - fx[i], dy = fy[j] - fy[i];
                    // In clockwise order a left edge goes up (dy < 0) and a top edge runs right.
                    // Those accept a centre lying exactly on them; the others need at least 1,
                    // which in whole numbers means strictly inside.
                    const int64_t bias = dy < 0 || (dy == 0 && dx > 0) ? 0 : 1;
                    // Twice the signed area of the edge and the pixel centre, which sits at whole
                    // coordinates. In the last triangle, pixels (1, 2) and (63, 2) both give 0 on
                    // a slanted edge: the first is on the left edge and is drawn, the second is on
                    // the right edge and is not.
                    inside &= dx * (y * 256 - fy[i]) - dy * (x * 256 - fx[i]) >= bias;
                }
                covered += inside;
                ASSERT_EQ(px[y * kSize + x], inside ? 0xFFFFFFFFu : 0xFF000000u)
                    << "pixel " << x << "," << y;
            }
        }
        // Guards against a case that passes only because the reference and the device both cover
        // next to nothing.
        EXPECT_GT(covered, 20);
    }
}

TEST(Raster, AutomaticMipLevelsAreBoxFiltered) {
    RasterFixture f(4, 4);
    f.Background(0xFF000000);
    ComPtr<IDirect3DTexture9> sys, mip;
    ASSERT_EQ(f.dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    // A level count of 0 asks for the full chain. Only the top level gets data from UpdateTexture,
    // and AUTOGENMIPMAP has the smaller ones built from it.
    ASSERT_EQ(f.dev->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &mip, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    sys->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            reinterpret_cast<uint32_t*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = (x == 0 && y == 0) ? 0xFFFFFFFF : 0xFF000000;
        }
    }
    sys->UnlockRect(0);
    ASSERT_EQ(f.dev->UpdateTexture(sys.get(), mip.get()), D3D_OK);
    f.SetModulate();
    f.dev->SetTexture(0, mip.get());
    // The default mip filter is NONE, which would keep sampling level 0 and never reach the
    // generated levels.
    f.dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    TV v[6];
    Quad(v, 0, 0, 2, 2, 0xFFFFFFFF); // half size: level 1
    f.DrawTextured(v, 1);
    const auto px = f.BackBufferPixels();
    EXPECT_EQ(px[0], 0xFF404040u); // (255 + 0 + 0 + 0 + 2) / 4
    // Level 1 texel (1, 0) averages a block of four black texels, so the white corner must not
    // spread into it.
    EXPECT_EQ(px[1], 0xFF000000u);
}

TEST(Raster, UntransformedVerticesThroughTheMatrices) {
    RasterFixture f(8, 8);
    f.Background(0xFF000000);
    // Untransformed position and colour, in the order D3DFVF_XYZ | D3DFVF_DIFFUSE expects; there
    // is no rhw, so these vertices do go through the matrices and the viewport.
    struct XV {
        float x, y, z;
        DWORD c;
    };
    // Identity matrices: clip space is the viewport; a full-screen quad in z = 0.5.
    const XV q[6] = {{-1, 1, 0.5f, 0xFF3366CC}, {1, 1, 0.5f, 0xFF3366CC},  {-1, -1, 0.5f, 0xFF3366CC},
                     {1, 1, 0.5f, 0xFF3366CC},  {1, -1, 0.5f, 0xFF3366CC}, {-1, -1, 0.5f, 0xFF3366CC}};
    f.dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    f.dev->BeginScene();
    ASSERT_EQ(f.dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(XV)), D3D_OK);
    f.dev->EndScene();
    // The corners map to 0 and 8 without a half-pixel shift. Centres of row 0 and column 0
    // therefore lie exactly on the top and left edges, and the fill rule must include them for all
    // 64 pixels to match.
    for (uint32_t p : f.BackBufferPixels()) {
        ASSERT_EQ(p, 0xFF3366CCu);
    }
}

} // namespace
