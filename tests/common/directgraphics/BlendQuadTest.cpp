/*
 * Checks the blend modes and the quad drawing functions at two levels. The first fixture records
 * device calls and compares states, vertices and log lines with worked values; the second lets the
 * device draw and reads pixels from the back buffer. Both use one 64 x 64 system picture and its
 * video copy, so a test that needs certain colours paints and uploads them before drawing. Drawing
 * is done between BeginScene and EndScene, while calls that must be refused are made without a
 * scene.
 */
#include "GraphicsTestUtil.h"

#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Functor.h"

#include <cmath>

using namespace gfxtest;
using mirabu::ED3DCall;

namespace {

class Quads : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        // The device and the textures have to exist before a recorder is attached, so setup calls
        // do not appear in a recording.
        ASSERT_EQ(Create(), S_OK);
        dev = gfx.GetDevice();
        ASSERT_EQ(picture.Create(&gfx, 64, 0), S_OK);
        ASSERT_EQ(video, nullptr);
        ASSERT_EQ(gfx.CreateVTextureFromSource(&video, &picture, 1, false, u"pic", false), S_OK);
    }
    void TearDown() override {
        // The recorder is a member of this fixture, so the device must let go of it before the
        // graphics objects are torn down and the member dies.
        mirabu::AttachRecorder(dev, nullptr);
        GraphicsFixture::TearDown();
    }
    void Record(bool rasterise = false) {
        // Old calls are dropped first, so the counts in a test cover just what follows.
        rec.Clear();
        mirabu::AttachRecorder(dev, &rec, rasterise);
    }
    // The vertices of the only draw call recorded.
    std::vector<mirabu::SRecordedVertex> DrawnVertices() {
        // Any count other than one is a failure. With no draw the result is empty, which is why
        // callers assert the size before indexing.
        const auto draws = rec.Find(ED3DCall::Draw);
        EXPECT_EQ(draws.size(), 1u);
        return draws.empty() ? std::vector<mirabu::SRecordedVertex>{} : draws[0]->Vertices();
    }
    // Fills the system picture with f(x, y) and uploads it.
    template <class F> void Paint(F f) {
        void* bits = nullptr;
        INT32 pitch = 0;
        ASSERT_EQ(picture.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
        for (UINT y = 0; y < 64; ++y) {
            // Rows are found through the pitch, since it may be larger than 64 * 4 bytes. The
            // values are 0xAARRGGBB.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(bits) + pitch * y);
            for (UINT x = 0; x < 64; ++x) {
                row[x] = f(x, y);
            }
        }
        // Unlocked before the upload, which copies the finished picture to the texture that is
        // drawn.
        ASSERT_EQ(picture.UnlockRect(0), S_OK);
        ASSERT_EQ(video->Upload(true), S_OK);
    }

    IDirect3DDevice9* dev = nullptr;
    CSTexture picture;
    CVTexture* video = nullptr;
    mirabu::CD3DRecorder rec;
};

// What a mode is expected to set; ref is the alpha reference.
struct SModeStates {
    DWORD mode;
    DWORD blend, src, dest, op, ref;
};

// Modes 4 and 5 are absent because their lookup yields null. Mode 6 alone turns blending off and
// takes its reference from the caller, here 0x77; the others ignore that argument and use 1.
const SModeStates kModeStates[] = {
    {0, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1},
    {1, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 1},
    {2, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 1},
    {3, TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 1},
    {6, FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x77},
};

TEST_F(Quads, EachModeSetsItsSevenStatesInOrderForBothVariants) {
    for (const SModeStates& m : kModeStates) {
        const GsBlendFunc::IBlendFuncBase* f = GsBlendFunc::GetBlendFunc(m.mode);
        ASSERT_NE(f, nullptr);
        // Textured and solid quads share the same render states, so one expected list serves both;
        // they differ in their stage states.
        for (bool fill : {false, true}) {
            Record();
            EXPECT_EQ(fill ? f->SetFillRenderStates(dev, 0x77)
                           : f->SetTextureRenderStates(dev, 0x77),
                      S_OK);
            const auto calls = rec.Find(ED3DCall::SetRenderState);
            const std::pair<DWORD, DWORD> expected[] = {{D3DRS_ALPHABLENDENABLE, m.blend},
                                                        {D3DRS_SRCBLEND, m.src},
                                                        {D3DRS_DESTBLEND, m.dest},
                                                        {D3DRS_BLENDOP, m.op},
                                                        {D3DRS_ALPHATESTENABLE, TRUE},
                                                        {D3DRS_ALPHAREF, m.ref},
                                                        {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL}};
            ASSERT_EQ(calls.size(), 7u) << m.mode;
            // Compared by position, so a changed order fails even when the final states would be
            // equal.
            for (size_t i = 0; i < 7; ++i) {
                EXPECT_EQ(calls[i]->type, expected[i].first) << m.mode << " " << i;
                EXPECT_EQ(calls[i]->value, expected[i].second) << m.mode << " " << i;
            }
        }
        Record();
        // Two different stage numbers show that the argument is used and not a fixed stage.
        f->SetTextureStageStates(dev, 2);
        f->SetFillStageStates(dev, 3);
        const auto stages = rec.Find(ED3DCall::SetTextureStageState);
        const DWORD textured[] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                  D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
        const DWORD solid[] = {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT,
                               D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT};
        // Six calls for the textured setup, then six for the solid one.
        ASSERT_EQ(stages.size(), 12u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(stages[i]->index, 2u);
            // Operation and two arguments for colour, then the same for alpha, have consecutive
            // values in Direct3D 9, so adding i walks through them.
            EXPECT_EQ(stages[i]->type, static_cast<DWORD>(D3DTSS_COLOROP + i));
            EXPECT_EQ(stages[i]->value, textured[i]);
            EXPECT_EQ(stages[6 + i]->index, 3u);
            // A solid quad has no texture to sample, so the vertex colour is passed through
            // unchanged.
            EXPECT_EQ(stages[6 + i]->value, solid[i]);
        }
    }
}

TEST(BlendFunc, TableLookupAndColours) {
    LogLines log;
    // Known modes without a blend function give null quietly, whereas 7 lies outside the known
    // modes and logs an error. The drawing functions turn this difference into two result codes.
    EXPECT_EQ(GsBlendFunc::GetBlendFunc(4), nullptr);
    EXPECT_EQ(GsBlendFunc::GetBlendFunc(5), nullptr);
    EXPECT_EQ(log.Errors(), 0u);
    EXPECT_EQ(GsBlendFunc::GetBlendFunc(7), nullptr);
    EXPECT_EQ(log.Errors(), 1u);

    struct SCase {
        DWORD mode;
        BYTE r, g, b;
        WORD alpha;
        D3DCOLOR expected;
    };
    // Mode 3 has no alpha blending, so alpha fades the colour towards white, which leaves the
    // target unchanged when multiplied. At alpha 128, 0 becomes 127 (0x7F), 128 becomes 191 (0xBF)
    // and 255 stays. Mode 6 gives full vertex alpha even for 0x10, since there alpha serves as the
    // test reference.
    const SCase cases[] = {
        {0, 1, 2, 3, 0x80, 0x80010203},    {1, 1, 2, 3, 0xFF, 0xFF010203},
        {3, 0, 128, 255, 255, 0xFF0080FF}, {3, 0, 128, 255, 0, 0xFFFFFFFF},
        {3, 0, 128, 255, 128, 0xFF7FBFFF}, {6, 9, 8, 7, 0x10, 0xFF090807},
    };
    for (const SCase& c : cases) {
        D3DCOLOR out = 0;
        const GsBlendFunc::IBlendFuncBase* f = GsBlendFunc::GetBlendFunc(c.mode);
        EXPECT_EQ(f->MakeTextureColor(&out, c.r, c.g, c.b, c.alpha), S_OK);
        EXPECT_EQ(out, c.expected) << c.mode;
        EXPECT_EQ(f->MakeFillColor(&out, c.r, c.g, c.b, c.alpha), S_OK);
        EXPECT_EQ(out, c.expected) << c.mode;
    }
    log.Clear();
    // A null device is refused with one log line per call, hence two errors.
    EXPECT_EQ(GsBlendFunc::Normal::SetTextureRenderStates(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(GsBlendFunc::GetBlendFunc(6)->SetFillStageStates(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(log.Errors(), 2u);
}

TEST_F(Quads, SnappedAndFloatPositionsOfTheTopLeftVertex) {
    const RECT source = {0, 0, 16, 16};
    Record();
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    EXPECT_EQ(
        DrawTexture(&gfx, nullptr, 10, 20, video, &source, 0.5f, 0.5f, 1, 1, 0, 0xFFFFFF, 255, 0),
        S_OK);
    auto v = DrawnVertices();
    ASSERT_EQ(v.size(), 6u);
    // 10 - 0.5 is 9.5, which is snapped down to 9. Taking off the half pixel that lines texels up
    // with pixels in Direct3D 9 gives 8.5.
    EXPECT_EQ(v[0].x, 8.5f);
    EXPECT_EQ(v[0].y, 18.5f);
    // Clears the recording but leaves the recorder attached, so the next draw is again the only
    // one.
    rec.Clear();
    EXPECT_EQ(DrawTextureF(&gfx, nullptr, 10.0f, 20.0f, video, &source, 0.5f, 0.5f, 1, 1, 0,
                           0xFFFFFF, 255, 0),
              S_OK);
    v = DrawnVertices();
    ASSERT_EQ(v.size(), 6u);
    // No snapping here: 10 - 0.5 - 0.5 = 9.
    EXPECT_EQ(v[0].x, 9.0f);
    EXPECT_EQ(v[0].y, 19.0f);
    gfx.EndScene();
}

TEST_F(Quads, PivotScaleAndTheSixCorners) {
    const RECT source = {8, 4, 72, 36}; // 64 x 32
    Record();
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(
        DrawTexture(&gfx, nullptr, 400, 300, video, &source, 32, 16, 2, 2, 0, 0x030201, 300, 0),
        S_OK);
    gfx.EndScene();
    const auto draws = rec.Find(ED3DCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->primitive, D3DPT_TRIANGLELIST);
    EXPECT_EQ(draws[0]->primitiveCount, 2u);
    // Position with rhw takes 16 bytes, colour 4 and one texture coordinate pair 8. The vertex
    // format 0x144 names the same three parts.
    EXPECT_EQ(draws[0]->stride, 28u);
    EXPECT_EQ(draws[0]->states->fvf, 0x144u);
    const auto v = draws[0]->Vertices();
    // The pivot is scaled too: 400 - 32 * 2 - 0.5 = 335.5 and 300 - 16 * 2 - 0.5 = 267.5. The far
    // corner lies 128 and 64 further on.
    const float x0 = 335.5f, y0 = 267.5f, x1 = 463.5f, y1 = 331.5f;
    // Two triangles sharing the diagonal from top right to bottom left. Index 0 is the top-left
    // corner and index 4 the bottom-right one.
    const float expected[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    // The source reaches column 72 of a 64-texel picture, so u goes up to 1.125; coordinates are
    // not cut at the edge.
    const float uv[6][2] = {{8 / 64.f, 4 / 64.f},  {72 / 64.f, 4 / 64.f},  {8 / 64.f, 36 / 64.f},
                            {72 / 64.f, 4 / 64.f}, {72 / 64.f, 36 / 64.f}, {8 / 64.f, 36 / 64.f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].tex[0][0], uv[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].tex[0][1], uv[i][1]) << i;
        EXPECT_EQ(v[i].z, 0.0f);
        EXPECT_EQ(v[i].rhw, 1.0f);
        EXPECT_EQ(v[i].diffuse, 0xFF010203u); // alpha 300 counts as 255; COLORREF order
    }
    // The states a textured quad sets for itself; the texture is unbound again afterwards.
    const mirabu::SDrawStates& s = *draws[0]->states;
    EXPECT_EQ(s.renderStates[D3DRS_CLIPPING], static_cast<DWORD>(TRUE));
    EXPECT_EQ(s.renderStates[D3DRS_LIGHTING], static_cast<DWORD>(FALSE));
    EXPECT_EQ(s.renderStates[D3DRS_ZENABLE], static_cast<DWORD>(FALSE));
    EXPECT_EQ(s.renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(s.textures[0], static_cast<const void*>(video->GetTexture()));
    const auto binds = rec.Find(ED3DCall::SetTexture);
    ASSERT_FALSE(binds.empty());
    // A texture left bound would still be set for whatever is drawn next.
    EXPECT_EQ(binds.back()->object, nullptr);
}

TEST_F(Quads, RotationTurnsClockwiseAroundThePivot) {
    // A 2 x 2 quad whose pivot is its top-left corner: the right edge goes below the pivot.
    const RECT source = {0, 0, 2, 2};
    Record();
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    // The half in the position cancels the half-pixel shift, so the pivot lands on (100, 50) and
    // the turned corners have whole coordinates.
    ASSERT_EQ(DrawTextureF(&gfx, nullptr, 100.5f, 50.5f, video, &source, 0, 0, 1, 1,
                           3.14159265f / 2, 0xFFFFFF, 255, 0),
              S_OK);
    gfx.EndScene();
    const auto v = DrawnVertices();
    ASSERT_EQ(v.size(), 6u);
    // The pivot stays; the corner two pixels to its right ends two pixels below it.
    EXPECT_NEAR(v[0].x, 100.0f, 1e-4);
    EXPECT_NEAR(v[0].y, 50.0f, 1e-4);
    EXPECT_NEAR(v[1].x, 100.0f, 1e-4);
    EXPECT_NEAR(v[1].y, 52.0f, 1e-4);
    // The corner two pixels below the pivot ends two pixels to its left. Together with the corner
    // before, this rules out a mirrored or anticlockwise turn.
    EXPECT_NEAR(v[2].x, 98.0f, 1e-4);
    EXPECT_NEAR(v[2].y, 50.0f, 1e-4);
}

TEST_F(Quads, ZeroScaleDrawsNothingAndTouchesNoState) {
    Record();
    // One axis close enough to zero is sufficient, whichever it is. S_FALSE still passes
    // SUCCEEDED, so a sprite shrunk to nothing is not treated as an error.
    EXPECT_EQ(DrawTexture(&gfx, nullptr, 0, 0, video, nullptr, 0, 0, 0.00009f, 1, 0, 0, 255, 0),
              S_FALSE);
    EXPECT_EQ(DrawTextureF(&gfx, nullptr, 0, 0, video, nullptr, 0, 0, 1, -0.00001f, 0, 0, 255, 1),
              S_FALSE);
    // The early return comes before any device call, so it also works without a scene.
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Quads, EmptyAndUnknownModesAreRefusedWithTheirLogLines) {
    const std::pair<DWORD, HRESULT> cases[] = {{4, E_NOTIMPL}, {5, E_NOTIMPL}, {7, E_INVALIDARG}};
    for (const auto& [mode, result] : cases) {
        LogLines log;
        Record();
        EXPECT_EQ(DrawTexture(&gfx, nullptr, 0, 0, video, nullptr, 0, 0, 1, 1, 0, 0, 255, mode),
                  result);
        // One line gives the reason and one the result code. The count is taken before the
        // DrawFillRect call, whose own log lines would add to it.
        EXPECT_EQ(log.Errors(), 2u) << mode;
        EXPECT_EQ(log.Count(u"error : hr="), 1u) << mode;
        // The mode is checked before states are set, so a refused quad does not leave the device
        // half configured.
        EXPECT_TRUE(rec.calls.empty());
        EXPECT_EQ(DrawFillRect(&gfx, nullptr, 0, 0, 1, 1, 0, 0, 255, mode), result);
    }
    LogLines log;
    // The graphics object and the texture are both required; the missing clip and source
    // rectangles are allowed.
    EXPECT_EQ(DrawTexture(nullptr, nullptr, 0, 0, video, nullptr, 0, 0, 1, 1, 0, 0, 255, 0),
              E_INVALIDARG);
    EXPECT_EQ(DrawTexture(&gfx, nullptr, 0, 0, nullptr, nullptr, 0, 0, 1, 1, 0, 0, 255, 0),
              E_INVALIDARG);
}

TEST_F(Quads, AClipRectangleBecomesTheViewport) {
    const RECT clip = {100, 100, 300, 200};
    Record();
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(DrawTexture(&gfx, &clip, 0, 0, video, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0),
              S_OK);
    gfx.EndScene();
    // Read back after the scene has ended: drawing leaves the clip viewport set. Width and height
    // are 300 - 100 and 200 - 100, as the rectangle holds edges, not sizes.
    D3DVIEWPORT9 vp = {};
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.X, 100u);
    EXPECT_EQ(vp.Y, 100u);
    EXPECT_EQ(vp.Width, 200u);
    EXPECT_EQ(vp.Height, 100u);
}

TEST_F(Quads, SolidQuadCornersStatesAndTheWholeScreenDefault) {
    const RECT rect = {10, 20, 30, 60};
    Record();
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(DrawFillRect(&gfx, &rect, 5, 4, 1, 1, 0, 0x0000FF, 128, 0), S_OK);
    auto draws = rec.Find(ED3DCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    // As for a textured quad but without the 8 bytes of texture coordinates.
    EXPECT_EQ(draws[0]->stride, 20u);
    EXPECT_EQ(draws[0]->states->fvf, 0x44u);
    EXPECT_EQ(draws[0]->states->textures[0], nullptr);
    auto v = draws[0]->Vertices();
    // 10 - 5 - 0.5 = 4.5 and 20 - 4 - 0.5 = 15.5. The opposite corner follows from the right and
    // bottom edges: 30 - 5 - 0.5 and 60 - 4 - 0.5.
    EXPECT_FLOAT_EQ(v[0].x, 4.5f);
    EXPECT_FLOAT_EQ(v[0].y, 15.5f);
    EXPECT_FLOAT_EQ(v[4].x, 24.5f);
    EXPECT_FLOAT_EQ(v[4].y, 55.5f);
    EXPECT_EQ(v[0].z, 0.5f);
    // 0x0000FF is red in COLORREF order, so it moves to the red byte of the Direct3D colour, with
    // alpha 128 (0x80) on top.
    EXPECT_EQ(v[0].diffuse, 0x80FF0000u);
    rec.Clear();
    ASSERT_EQ(DrawFillRect(&gfx, nullptr, 0, 0, 1, 1, 0, 0, 255, 3), S_OK);
    draws = rec.Find(ED3DCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    v = draws[0]->Vertices();
    // With no rectangle the quad covers the 800 x 600 screen, shifted by the usual half pixel.
    EXPECT_FLOAT_EQ(v[4].x, 799.5f);
    EXPECT_FLOAT_EQ(v[4].y, 599.5f);
    EXPECT_EQ(rec.Count(ED3DCall::SetViewport), 0u); // solid quads are never clipped
    gfx.EndScene();
}

TEST_F(Quads, ScreenLayerCoordinatesFollowTheScreenPosition) {
    CSTexture layerSource;
    ASSERT_EQ(layerSource.Create(&gfx, 256, 0), S_OK);
    CVTexture* layer = nullptr;
    ASSERT_EQ(gfx.CreateVTextureFromSource(&layer, &layerSource, 1, false, u"layer", true), S_OK);
    // Left, top, right and bottom in texels of the layer, so the screen is mapped onto an area of
    // 100 x 60.
    const float region[4] = {16, 32, 116, 92};
    const RECT source = {0, 0, 40, 30};
    Record();
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(DrawTextureScreenLayer(&gfx, nullptr, 200, 100, video, &source, 0, 0, 1, 1, 0, 200,
                                     layer, region, true),
              S_OK);
    gfx.EndScene();
    const auto draws = rec.Find(ED3DCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    // 28 bytes of a plain textured vertex plus 8 for the second coordinate pair.
    EXPECT_EQ(draws[0]->stride, 36u);
    EXPECT_EQ(draws[0]->states->stageStates[1][D3DTSS_COLOROP],
              static_cast<DWORD>(D3DTOP_MODULATE));
    // The layer multiplies the colour, while the alpha comes from the first stage alone.
    EXPECT_EQ(draws[0]->states->stageStates[1][D3DTSS_ALPHAOP], static_cast<DWORD>(D3DTOP_DISABLE));
    const auto v = draws[0]->Vertices();
    for (const auto& vertex : v) {
        // White at alpha 200 (0xC8), so the vertex does not tint the picture.
        EXPECT_EQ(vertex.diffuse, 0xC8FFFFFFu);
        // In texels of the layer: X * width / 800 + left + 0.25.
        EXPECT_NEAR(vertex.tex[1][0] * 256, vertex.x * 100 / 800 + 16.25f, 1e-3);
        // At the top-left vertex x is 199.5, which gives 199.5 * 100 / 800 + 16.25 = 41.1875
        // texels across. Moving the sprite therefore slides it over the layer.
        EXPECT_NEAR(vertex.tex[1][1] * 256, vertex.y * 60 / 600 + 32.25f, 1e-3);
    }
}

// ---------------------------------------------------------------------------------------------
// Rasterised on the software device.

class RasterQuads : public Quads {
protected:
    // Clears the whole target, so what an earlier draw left there cannot affect the pixels being
    // checked.
    void Background(D3DCOLOR color) {
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0), S_OK);
    }
};

TEST_F(RasterQuads, OneToOnePointSampledCopyIsExact) {
    // Red and green encode the column and row in steps of 4, so a copy shifted by a single texel
    // does not match.
    Paint([](UINT x, UINT y) {
        return 0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | ((x ^ y) & 0xFF);
    });
    Background(0xFF000000);
    gfx.RestoreDefaultStates();
    gfx.SetPointFilter(0);
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(DrawTexture(&gfx, nullptr, 100, 50, video, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0),
              S_OK);
    gfx.EndScene();
    const auto px = BackBuffer();
    const auto src = Pixels(picture.GetTexture());
    for (UINT y = 0; y < 64; ++y) {
        for (UINT x = 0; x < 64; ++x) {
            // The back buffer is 800 pixels wide. Alpha is masked out because the copy is compared
            // by colour.
            ASSERT_EQ(px[(50 + y) * 800 + 100 + x] & 0xFFFFFF, src[y * 64 + x] & 0xFFFFFF)
                << x << "," << y;
        }
    }
    // The pixel above the first row and the one right of the last column (100 + 64) stay black, so
    // the quad does not spill over.
    EXPECT_EQ(px[49 * 800 + 100] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[50 * 800 + 164] & 0xFFFFFF, 0u);
}

TEST_F(RasterQuads, EachModeOverAKnownBackground) {
    // Source: colour (200, 100, 50) at alpha 128; background (100, 100, 100).
    Paint([](UINT, UINT) { return 0x80C86432u; });
    struct SCase {
        DWORD mode;
        int r, g, b;
    };
    // Alpha 128 is about 0.502, so mode 0 gives 200 * 0.502 + 100 * 0.498 = 150 in red. Mode 2
    // falls just below zero there and is clamped. Mode 3 gives 200 * 100 / 255 = 78.
    const SCase cases[] = {
        {0, 150, 100, 75},  // src * a + dst * (1 - a)
        {1, 200, 150, 125}, // dst + src * a
        {2, 0, 50, 75},     // dst - src * a
        {3, 78, 39, 20},    // dst * src (the vertex colour is white at full alpha)
        {6, 200, 100, 50},  // alpha 128 reaches the reference 128: drawn opaque
    };
    for (const SCase& c : cases) {
        // Repainted for each mode, because the result depends on what is already in the target.
        Background(0xFF646464);
        gfx.SetPointFilter(0);
        ASSERT_EQ(gfx.BeginScene(), S_OK);
        ASSERT_EQ(DrawTexture(&gfx, nullptr, 10, 10, video, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF,
                              c.mode == 6 ? 128 : 255, c.mode),
                  S_OK);
        gfx.EndScene();
        // Pixel (20, 20) lies well inside the quad, away from edge effects; the tolerance of 1
        // allows for rounding.
        const uint32_t p = BackBuffer()[20 * 800 + 20];
        EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), c.r, 1) << c.mode;
        EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), c.g, 1) << c.mode;
        EXPECT_NEAR(static_cast<int>(p & 0xFF), c.b, 1) << c.mode;
    }
}

TEST_F(RasterQuads, AlphaKeySkipsTexelsBelowTheReference) {
    // The left half has alpha 127 and the right half 128, one on each side of the reference. The
    // test is greater or equal, so 128 passes.
    Paint([](UINT x, UINT) { return x < 32 ? 0x7FFF0000u : 0x80FF0000u; });
    Background(0xFF0000FF);
    gfx.SetPointFilter(0);
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(DrawTexture(&gfx, nullptr, 0, 0, video, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 128, 6),
              S_OK);
    gfx.EndScene();
    const auto px = BackBuffer();
    // Column 10 keeps the blue background, and column 40 shows the red texel fully opaque although
    // its alpha is 128.
    EXPECT_EQ(px[10 * 800 + 10] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(px[10 * 800 + 40] & 0xFFFFFF, 0xFF0000u);
}

TEST_F(RasterQuads, AClippedQuadStopsAtTheClipRectangle) {
    Paint([](UINT, UINT) { return 0xFFFFFFFFu; });
    Background(0xFF000000);
    // Lies wholly inside the quad, which covers columns 100 to 163 and rows 50 to 113, so each of
    // the four sides has something to cut.
    const RECT clip = {120, 70, 140, 90};
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(DrawTexture(&gfx, &clip, 100, 50, video, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255, 0),
              S_OK);
    gfx.EndScene();
    const auto px = BackBuffer();
    int lit = 0;
    // Scans the full screen, so a stray pixel far from the quad is found too.
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            const bool inside = x >= 120 && x < 140 && y >= 70 && y < 90;
            const bool on = (px[y * 800 + x] & 0xFFFFFF) != 0;
            lit += on ? 1 : 0;
            ASSERT_EQ(on, inside) << x << "," << y;
        }
    }
    // 20 columns by 20 rows; right and bottom edges are not included.
    EXPECT_EQ(lit, 400);
}

TEST_F(RasterQuads, ASolidQuadCoversItsRectangleExactly) {
    Background(0xFF000000);
    const RECT rect = {30, 40, 50, 45};
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(DrawFillRect(&gfx, &rect, 0, 0, 1, 1, 0, 0x00FF00, 255, 0), S_OK);
    gfx.EndScene();
    const auto px = BackBuffer();
    int lit = 0;
    // The scan goes a few pixels beyond the rectangle on each side to catch an edge that is one
    // pixel off.
    for (int y = 35; y < 50; ++y) {
        for (int x = 25; x < 55; ++x) {
            // The half-pixel shift puts the edges at 29.5 and 49.5, so the pixel centres 30 to 49
            // are covered: 20 columns, and likewise 5 rows.
            const bool inside = x >= 30 && x < 50 && y >= 40 && y < 45;
            const uint32_t p = px[y * 800 + x] & 0xFFFFFF;
            EXPECT_EQ(p, inside ? 0x00FF00u : 0u) << x << "," << y;
            lit += inside ? 1 : 0;
        }
    }
    EXPECT_EQ(lit, 100);
}

} // namespace
