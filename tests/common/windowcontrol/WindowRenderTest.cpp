// The nine-part frame, the window renders and the window motions on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/directgraphics/Texture.h"
#include "common/savecontrol/SystemInf.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "common/windowcontrol/AdvWindowMotion.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/PolyWindow.h"
#include "common/windowcontrol/PolyWindowSet.h"
#include "platform/base/File.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/support/StrictRun.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"

using namespace gfxtest;
using mirabu::ED3DCall;

namespace {

// The constructor of this global runs before main, so the variable is set before a test creates
// graphics.
struct SHeadless {
    SHeadless() { setenv("MIRABU_HEADLESS", "1", 1); }
} g_headless;

// A 16-texel frame: 16-wide columns and rows, parts laid out on a 64-texel texture.
SPolyWindowDesc FrameDesc(CVTexture* texture, DWORD edgeSizing = 0) {
    SPolyWindowDesc d;
    for (INT32& f : d.frame) {
        f = 16;
    }
    // The four corners come first, then top, bottom, left, right and centre. Together they form a
    // 48-texel square in the texture's upper left corner.
    const INT32 xy[POLY_PART_COUNT][2] = {{0, 0},   {32, 0}, {0, 32},  {32, 32}, {16, 0},
                                          {16, 32}, {0, 16}, {32, 16}, {16, 16}};
    for (DWORD i = 0; i < POLY_PART_COUNT; ++i) {
        d.parts[i] = {xy[i][0], xy[i][1], 0};
    }
    for (DWORD i : {POLY_PART_TOP, POLY_PART_BOTTOM}) {
        d.parts[i].sizing = edgeSizing;
    }
    // The low four bits of the sizing hold the horizontal mode and the next four the vertical one.
    // The centre stretches both ways, the side edges only downward, and the top and bottom edges
    // take the caller's mode across.
    d.parts[POLY_PART_CENTER].sizing = POLY_SIZING_STRETCH | (POLY_SIZING_STRETCH << 4);
    d.parts[POLY_PART_LEFT].sizing = POLY_SIZING_STRETCH << 4;
    d.parts[POLY_PART_RIGHT].sizing = POLY_SIZING_STRETCH << 4;
    d.texture = texture;
    return d;
}

// A graphics object with a 64-texel skin for the frame parts and a 1024-texel texture that stands
// for the captured screen. Tests read geometry straight from the vertices or look at the draws
// caught by the recorder.
class WindowRenderTest : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        ASSERT_EQ(Create(), S_OK);
        dev = gfx.GetDevice();
        ASSERT_EQ(gfx.CreateVTexture(&skin, 64, 1, 0, false, u"skin"), S_OK);
        ASSERT_EQ(gfx.CreateVTexture(&screen, 1024, 1, 0, false, u"screen"), S_OK);
        // The setting is global. The render test expects this 200 as the frame's alpha at its
        // first draw.
        g_SystemInf.SetWindowOpacity(200);
    }
    void TearDown() override {
        // The recorder is a member of the fixture, so the device must let go of it while both
        // still exist. The textures go before the base fixture takes down the graphics.
        mirabu::AttachRecorder(dev, nullptr);
        gfx.DeleteVTexture(skin);
        gfx.DeleteVTexture(screen);
        GraphicsFixture::TearDown();
    }
    void Record() {
        // Earlier calls are dropped, so a test finds only the draws made after this point.
        rec.Clear();
        mirabu::AttachRecorder(dev, &rec, false);
    }
    // Each quad of a frame as {left, top, right, bottom} in pixels and {u0, v0, u1, v1} in texels.
    struct SQuad {
        float x0, y0, x1, y1;
        float u0, v0, u1, v1;
    };
    std::vector<SQuad> Quads(const CPolyWindow& w, float texSize = 64.0f) {
        std::vector<SQuad> out;
        const SSpriteVertex* v = w.GetVertices();
        for (DWORD q = 0; q < w.GetVertexCount() / 4; ++q) {
            // A quad has four vertices, the first at its upper left and the last at its lower
            // right. Adding a half undoes the half-pixel shift of the screen position, and texSize
            // turns texture coordinates into texels.
            const SSpriteVertex* a = v + q * 4;
            out.push_back({a[0].x + 0.5f, a[0].y + 0.5f, a[3].x + 0.5f, a[3].y + 0.5f,
                           a[0].u * texSize, a[0].v * texSize, a[3].u * texSize, a[3].v * texSize});
        }
        return out;
    }

    HRESULT DrawRender(AdvWindow::CWindowRender& render) {
        EXPECT_EQ(gfx.BeginScene(), S_OK);
        const HRESULT hr = render.Draw(&gfx, nullptr);
        // The scene is closed whether or not the draw succeeded, so that a later call can open one
        // again.
        gfx.EndScene();
        return hr;
    }

    IDirect3DDevice9* dev = nullptr;
    CVTexture* skin = nullptr;
    CVTexture* screen = nullptr;
    mirabu::CD3DRecorder rec;
};

TEST_F(WindowRenderTest, SizesClampAndSmallMinimumSharesTheWidth) {
    CPolyWindow w;
    SPolyWindowDesc d = FrameDesc(skin);
    ASSERT_EQ(w.Setup(&d), S_OK);
    w.SetSize(10, 10);
    EXPECT_EQ(w.GetWidth(), 48); // natural minimum 16 + 16 + 16
    EXPECT_EQ(w.GetHeight(), 48);
    w.SetSize(5000, 5000);
    // A size that is too large is clamped to 800 x 600 and not refused.
    EXPECT_EQ(w.GetWidth(), 800);
    EXPECT_EQ(w.GetHeight(), 600);

    d.minWidth = 21; // below Left + Right: the columns share, right takes the odd pixel
    // The minimum is part of the description, so the window must be set up again before it accepts
    // a width of 21.
    ASSERT_EQ(w.Setup(&d), S_OK);
    w.SetSize(21, 48);
    ASSERT_EQ(w.Update(), S_OK);
    const auto quads = Quads(w);
    ASSERT_FALSE(quads.empty());
    EXPECT_EQ(quads[0].x1 - quads[0].x0, 10.0f); // TopLeft
    EXPECT_EQ(quads[1].x1 - quads[1].x0, 11.0f); // TopRight
    // The part spans texels 32 to 48 and only 11 of its 16 fit, so the first 5 are left out and u
    // starts at 37.
    EXPECT_EQ(quads[1].u0, 32.0f + 5.0f);        // cut from the inside: keeps the outer texels
    for (const SQuad& q : quads) {
        EXPECT_LE(q.x1, 21.0f);
    }
}

TEST_F(WindowRenderTest, WrapTilesCutTowardTheOutside) {
    CPolyWindow w;
    SPolyWindowDesc d = FrameDesc(skin, POLY_SIZING_WRAP);
    d.parts[POLY_PART_RIGHT].sizing = POLY_SIZING_WRAP << 4;
    ASSERT_EQ(w.Setup(&d), S_OK);
    w.SetPosition(100, 50);
    w.SetSize(72, 72); // centre cell 40 = 16 + 16 + 8
    ASSERT_EQ(w.Update(), S_OK);
    const auto quads = Quads(w);
    // TopLeft, TopRight, BottomLeft, BottomRight, then the three tiles of Top.
    ASSERT_GE(quads.size(), 7u);
    const float widths[3] = {16, 16, 8};
    for (int i = 0; i < 3; ++i) {
        // The four corners take the first places, so the tiles of the top edge begin at index 4.
        // The first starts at 100 + 16 = 116, right after the left column.
        const SQuad& q = quads[4 + i];
        EXPECT_EQ(q.x0, 116.0f + 16.0f * i);
        EXPECT_EQ(q.x1 - q.x0, widths[i]);
        EXPECT_EQ(q.u0, 16.0f);
        EXPECT_EQ(q.u1, 16.0f + widths[i]); // the first 8 texels in the last
    }
    // The right edge wraps down the middle row: cut at its far end, like the top edge.
    std::vector<SQuad> right;
    for (const SQuad& q : quads) {
        // The right column begins at 100 + 72 - 16 = 156, and the middle row runs from 50 + 16 =
        // 66 to 66 + 40 = 106. The limits on y leave out the two right corners, which share the
        // same x.
        if (q.x0 == 156.0f && q.y0 >= 66.0f && q.y1 <= 106.0f) {
            right.push_back(q);
        }
    }
    ASSERT_EQ(right.size(), 3u);
    EXPECT_EQ(right[2].y1 - right[2].y0, 8.0f);
    EXPECT_EQ(right[2].v0, 16.0f);
    EXPECT_EQ(right[2].v1, 24.0f);
}

TEST_F(WindowRenderTest, WrapInTheRightColumnKeepsTheLastTexels) {
    CPolyWindow w;
    SPolyWindowDesc d = FrameDesc(skin);
    d.frame[POLY_FRAME_RIGHT] = 24; // natural 24, cell only 16 when the width is short
    // Without this, SetSize would raise the width to the natural 16 + 16 + 24 = 56 and the columns
    // would not have to share.
    d.minWidth = 0;
    d.parts[POLY_PART_TOPRIGHT].sizing = POLY_SIZING_WRAP;
    ASSERT_EQ(w.Setup(&d), S_OK);
    w.SetSize(32, 48); // below Left + Right: 16 / 16
    ASSERT_EQ(w.Update(), S_OK);
    const auto quads = Quads(w);
    ASSERT_GE(quads.size(), 2u);
    // Left and right need 40 pixels but have 32, so each gets half. The right part loses 8 of its
    // 24 texels.
    EXPECT_EQ(quads[1].x1 - quads[1].x0, 16.0f);
    EXPECT_EQ(quads[1].u0, 32.0f + 8.0f); // the last 16 of the part's 24 texels
    EXPECT_EQ(quads[1].u1, 32.0f + 24.0f);
}

TEST_F(WindowRenderTest, StatusOffsetPivotScaleAndBackdrop) {
    CPolyWindow w;
    SPolyWindowDesc d = FrameDesc(skin);
    // A status moves the source of the parts, not their place on the screen. Status 1 reads 79
    // texels higher up.
    const POINT offsets[2] = {{0, 0}, {0, -79}};
    d.statusOffsets = offsets;
    d.statusCount = 2;
    ASSERT_EQ(w.Setup(&d), S_OK);
    w.SetPosition(400, 300);
    w.SetSize(100, 100);
    ASSERT_EQ(w.Update(), S_OK);
    // Quads returns copied values, so this set survives the later Update that rebuilds the
    // vertices.
    const auto ready = Quads(w);
    ASSERT_EQ(w.SetStatus(1), S_OK);
    {
        testsupport::CExpectedErrors refused;
        // With two statuses the valid indices are 0 and 1. The refused call leaves status 1 in
        // place.
        EXPECT_EQ(w.SetStatus(2), E_INVALIDARG);
    }
    EXPECT_EQ(w.GetStatus(), 1u);
    ASSERT_EQ(w.Update(), S_OK);
    const auto hold = Quads(w);
    ASSERT_EQ(ready.size(), hold.size());
    for (size_t i = 0; i < ready.size(); ++i) {
        // The shift is not clamped to the texture: a part at v 0 ends up at -79.
        EXPECT_EQ(hold[i].v0, ready[i].v0 - 79.0f);
        EXPECT_EQ(hold[i].u0, ready[i].u0);
    }

    // Pivot at the centre, vertical scale 0.7: 70 tall, centred on the position.
    w.SetPivotXY(50.7f, 50.2f);
    w.SetScaleXY(1.0f, 0.7f);
    ASSERT_EQ(w.Update(), S_OK);
    float top = 1e9f, bottom = -1e9f, left = 1e9f;
    for (const SQuad& q : Quads(w)) {
        top = std::min(top, q.y0);
        bottom = std::max(bottom, q.y1);
        left = std::min(left, q.x0);
    }
    EXPECT_FLOAT_EQ(top, 300.0f - 35.0f);
    EXPECT_FLOAT_EQ(bottom, 300.0f + 35.0f);
    // 400 - 50 = 350. A pivot of 50.7 would give 349.3, so the fraction is dropped before the
    // pivot is applied.
    EXPECT_FLOAT_EQ(left, 350.0f);

    // Backdrop coordinates: the screen point under each vertex in the half-size capture.
    const RECT half = {0, 0, 400, 300};
    ASSERT_EQ(w.SetBackdrop(screen, &half, 90), S_OK);
    ASSERT_EQ(w.Update(), S_OK);
    const SLayerVertex& b = w.GetBackdropVertices()[0];
    const SSpriteVertex& s = w.GetVertices()[0];
    // The capture is half the screen's size, so x is scaled by 400 / 800 and then divided by the
    // texture's side. Here x is 349.5, which gives 174.75 texels. The added 0.25 is the half-pixel
    // shift at half scale and brings it to 175, half of 350.
    EXPECT_FLOAT_EQ(b.lu, s.x * 400.0f / (1024.0f * 800.0f) + 0.25f / 1024.0f);
    EXPECT_FLOAT_EQ(b.lv, s.y * 300.0f / (1024.0f * 600.0f) + 0.25f / 1024.0f);
    // The backdrop's opacity of 90 is 0x5A in the alpha byte over white.
    EXPECT_EQ(b.diffuse, 0x5AFFFFFFu);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(w.SetBackdrop(screen, nullptr, 90), E_INVALIDARG);
    }
}

TEST_F(WindowRenderTest, RefusalsAndDraws) {
    CPolyWindow w;
    SPolyWindowDesc d = FrameDesc(skin);
    SPolyWindowDesc bad = d;
    {
        testsupport::CExpectedErrors refused;
        bad.frame[POLY_FRAME_TOP] = -1;
        EXPECT_EQ(w.Setup(&bad), E_INVALIDARG);
        // Each case starts again from the good description, so exactly one kind of error is
        // present when Setup refuses it.
        bad = d;
        bad.parts[3].x = -1;
        EXPECT_EQ(w.Setup(&bad), E_INVALIDARG);
        bad = d;
        bad.texture = nullptr;
        EXPECT_EQ(w.Setup(&bad), E_INVALIDARG);
        bad = d;
        bad.minWidth = 900;
        bad.maxWidth = 800;
        EXPECT_EQ(w.Setup(&bad), E_INVALIDARG);
        // A 1-texel wrapped centre at 800 x 600 would need more quads than 16-bit indices reach.
        bad = d;
        bad.frame[POLY_FRAME_HCENTER] = 1;
        bad.frame[POLY_FRAME_VCENTER] = 1;
        // The centre would be 768 x 568 single-texel tiles, over 436000 quads. With four vertices
        // each, 16-bit indices reach 16384 quads.
        bad.parts[POLY_PART_CENTER].sizing = POLY_SIZING_WRAP | (POLY_SIZING_WRAP << 4);
        EXPECT_EQ(w.Setup(&bad), E_INVALIDARG);
    }
    // 160 - 32 = 128 and 152 - 32 = 120, so the centre takes 15360 quads or 61440 vertices. That
    // stays under 65536 with room for the edges and corners. The check uses the maximum size, not
    // the current one.
    bad.maxWidth = 160; // 128 x 120 tiles fit
    bad.maxHeight = 152;
    EXPECT_EQ(w.Setup(&bad), S_OK);

    ASSERT_EQ(w.Setup(&d), S_OK);
    w.SetSize(100, 100);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(w.SetDrawMode(7), E_INVALIDARG);
    }
    // The setter accepts these two modes, and the failure appears only when Update builds the
    // window.
    for (DWORD mode : {4u, 5u}) {
        EXPECT_EQ(w.SetDrawMode(mode), S_OK);
        {
            testsupport::CExpectedErrors noBlend; // modes 4 and 5 have no blend function
            EXPECT_EQ(w.Update(), E_FAIL);
        }
    }
    // A mode with a blend function must be set again here, since the window would otherwise keep
    // mode 5 and fail to update.
    ASSERT_EQ(w.SetDrawMode(BLEND_ADD), S_OK);
    w.SetColor(0x102030);
    w.SetOpacity(128);
    Record();
    const RECT half = {0, 0, 400, 300};
    ASSERT_EQ(w.SetBackdrop(screen, &half, 77), S_OK);
    const RECT clip = {10, 20, 110, 220};
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(w.Draw(&gfx, &clip), S_OK);
    gfx.EndScene();
    const auto draws = rec.Find(ED3DCall::Draw);
    // The backdrop is drawn first, with its own vertex format, and the frame goes over it as a
    // second draw.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->value, FVF_SCREEN_LAYER);
    EXPECT_EQ(draws[1]->value, FVF_SPRITE);
    EXPECT_EQ(draws[1]->indices.size(), w.GetTriangleCount() * 3);
    EXPECT_EQ(draws[0]->states->textures[1], screen->GetTexture());
    EXPECT_EQ(draws[1]->states->renderStates[D3DRS_DESTBLEND], D3DBLEND_ONE);
    EXPECT_EQ(draws[1]->states->renderStates[D3DRS_CLIPPING], FALSE);
    // The opacity of 128 becomes the alpha byte 0x80 in front of the colour 0x102030. The backdrop
    // keeps its own opacity, 77 or 0x4D, and stays white.
    EXPECT_EQ(draws[1]->Vertices()[0].diffuse, 0x80102030u);
    EXPECT_EQ(draws[0]->Vertices()[0].diffuse, 0x4DFFFFFFu);
    // The clip rectangle reaches the device as a viewport: it starts at x 10 and is 220 - 20 = 200
    // high.
    EXPECT_EQ(draws[1]->states->viewport.X, 10u);
    EXPECT_EQ(draws[1]->states->viewport.Height, 200u);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(w.Draw(nullptr, nullptr), E_INVALIDARG);
    }
}

// ---- window renders

struct SRenderSkin {
    AdvWindow::CWindowSkinInfo window;
    AdvWindow::CSkinVTextureList textures;
};

SSkinVariableLayer VariableLayer(DWORD opacity) {
    SSkinVariableLayer v;
    for (INT32& f : v.frame) {
        f = 16;
    }
    const INT32 xy[9][2] = {{0, 0},   {32, 0}, {0, 32},  {32, 32}, {16, 0},
                            {16, 32}, {0, 16}, {32, 16}, {16, 16}};
    for (int i = 0; i < 9; ++i) {
        // The corners keep their size. The edges and the centre have mode 1 in both halves of the
        // sizing, across and down.
        v.parts[i] = {xy[i][0], xy[i][1], i >= 4 ? 0x11u : 0u};
    }
    v.opacity = opacity;
    // The right and bottom margins hang on the window's far edges with no distance, so the layer
    // covers the whole window and follows its size.
    v.areaMargin[2] = {SkinAnchorEnd, 0};
    v.areaMargin[3] = {SkinAnchorEnd, 0};
    return v;
}

TEST_F(WindowRenderTest, RenderLaysOutOnOpacitySettingAndModes) {
    SRenderSkin s;
    const DWORD sides[1] = {64};
    ASSERT_EQ(s.textures.Create(&gfx, 1, sides), S_OK);
    const SSkinVariableLayer frame = VariableLayer(SkinOpacityBase);
    ASSERT_EQ(s.window.AddLayer(&frame), S_OK);
    SSkinFixedLayer fixed;
    fixed.opacity = 130; // constant 128
    // Measured on the window used below, this gives x = 100 + 600 - 20 = 680 and y = 400 + 75 + 4
    // = 479.
    fixed.areaMargin[0] = {SkinAnchorEnd, -20};
    fixed.areaMargin[1] = {SkinAnchorCenter, 4};
    fixed.srcW = 16;
    fixed.srcH = 16;
    ASSERT_EQ(s.window.AddLayer(&fixed), S_OK);

    AdvWindow::CWindowRender render;
    ASSERT_EQ(render.SetLayers(&s.window, &s.textures), S_OK);
    ASSERT_EQ(render.GetLayerCount(), 2u);
    const POINT pos = {100, 400};
    const SIZE size = {600, 150};
    ASSERT_EQ(render.SetPosition(&pos), S_OK);
    ASSERT_EQ(render.SetSize(&size), S_OK);
    const SIZE negative = {-1, 5};
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(render.SetSize(&negative), E_INVALIDARG);
    }
    // A finished fade passes 256, and the render clamps it to 255.
    ASSERT_EQ(render.SetOpacity(256), S_OK);
    EXPECT_EQ(render.GetOpacity(), 255);
    ASSERT_EQ(DrawRender(render), S_OK);

    // Layers keep the order in which they were added, and both casts rely on it: the variable
    // layer is 0 and the fixed one 1.
    auto* variable = static_cast<AdvWindow::CWindowRender_VariableLayer*>(render.GetLayer(0));
    auto* image = static_cast<AdvWindow::CWindowRender_FixedLayer*>(render.GetLayer(1));
    EXPECT_EQ(variable->Frame().GetX(), 100);
    EXPECT_EQ(variable->Frame().GetWidth(), 600);
    EXPECT_EQ(variable->Frame().GetVertices()[0].diffuse >> 24, 200u);
    EXPECT_EQ(image->GetDrawPosition().x, 680);
    EXPECT_EQ(image->GetDrawPosition().y, 479);
    EXPECT_EQ(image->GetImageAlpha(), 128);

    // Only the setting changes: the next draw lays out again with the new value.
    g_SystemInf.SetWindowOpacity(100);
    // No setter of the render is called before this draw, so the draw itself must notice that the
    // global setting differs.
    ASSERT_EQ(DrawRender(render), S_OK);
    EXPECT_EQ(variable->Frame().GetVertices()[0].diffuse >> 24, 100u);
    EXPECT_EQ(image->GetImageAlpha(), 128);

    // A layer whose image index the list lacks leaves the render empty.
    SSkinFixedLayer missing;
    // The texture list holds one picture, so index 3 does not exist.
    missing.image = 3;
    ASSERT_EQ(s.window.AddLayer(&missing), S_OK);
    {
        testsupport::CExpectedErrors missingImage;
        EXPECT_EQ(render.SetLayers(&s.window, &s.textures),
                  HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    }
    // The two layers that worked before are gone as well. A failed SetLayers does not fall back to
    // the previous set.
    EXPECT_EQ(render.GetLayerCount(), 0u);
    EXPECT_EQ(render.GetTextureList(), nullptr);
}

TEST_F(WindowRenderTest, CrossingAnchorsAndBackdropAlphaZero) {
    SRenderSkin s;
    const DWORD sides[1] = {64};
    ASSERT_EQ(s.textures.Create(&gfx, 1, sides), S_OK);
    SSkinVariableLayer crossing = VariableLayer(SkinOpacityFrame);
    // The window spans x 100 to 300, so the left edge lies at 310 and the right edge at 290. The
    // result is a frame at 290 with width 0, not a negative width.
    crossing.areaMargin[0] = {SkinAnchorEnd, 10}; // left beyond right
    crossing.areaMargin[2] = {SkinAnchorEnd, -10};
    // Allows the width to fall to 0 and not be held at a minimum.
    crossing.minSize[0] = 0;
    ASSERT_EQ(s.window.AddLayer(&crossing), S_OK);
    SSkinFixedLayer fixed;
    fixed.srcW = 16;
    fixed.srcH = 16;
    ASSERT_EQ(s.window.AddLayer(&fixed), S_OK);

    AdvWindow::CWindowRender render;
    ASSERT_EQ(render.SetLayers(&s.window, &s.textures), S_OK);
    const POINT pos = {100, 100};
    const SIZE size = {200, 100};
    render.SetPosition(&pos);
    render.SetSize(&size);
    const RECT half = {0, 0, 400, 300};
    ASSERT_EQ(render.SetBackdrop(screen, &half), S_OK);
    ASSERT_EQ(render.SetOpacity(0), S_OK); // a fade at its start
    Record();
    ASSERT_EQ(DrawRender(render), S_OK);
    auto* variable = static_cast<AdvWindow::CWindowRender_VariableLayer*>(render.GetLayer(0));
    EXPECT_EQ(variable->Frame().GetX(), 290);
    EXPECT_EQ(variable->Frame().GetWidth(), 0);
    auto* image = static_cast<AdvWindow::CWindowRender_FixedLayer*>(render.GetLayer(1));
    EXPECT_EQ(image->GetBackdropAlpha(), 0);
    // A backdrop with alpha 0 is left out entirely, so no draw with the layered vertex format
    // appears at the start of a fade.
    for (const auto* draw : rec.Find(ED3DCall::Draw)) {
        EXPECT_NE(draw->value, FVF_SCREEN_LAYER);
    }

    ASSERT_EQ(render.SetOpacity(255), S_OK);
    Record();
    ASSERT_EQ(DrawRender(render), S_OK);
    size_t layered = 0;
    for (const auto* draw : rec.Find(ED3DCall::Draw)) {
        layered += draw->value == FVF_SCREEN_LAYER ? 1 : 0;
    }
    EXPECT_EQ(layered, 1u); // the fixed image only: the zero-width frame draws nothing
}

// An image list of count pictures of that side, decoded from a generated container.
void FillImageList(CGraphics* gfx, AdvWindow::CSkinImageList* list, DWORD count, UINT side) {
    // The pictures are packed into a container in memory and put under a made-up path, so that the
    // list loads them through an ordinary file handle. The function returns void because the
    // ASSERT macros need that, and a failed step leaves the list unfilled.
    kavpack::SContainer c;
    imgsynth::SPngSpec spec;
    spec.width = side;
    spec.height = side;
    for (DWORD i = 0; i < count; ++i) {
        c.pictures.emplace_back();
        c.pictures.back().stream = imgsynth::MakePng(spec);
    }
    std::string bytes;
    std::string error;
    ASSERT_TRUE(kavpack::BuildContainerForName(c, u"set.kav", {}, &bytes, &error)) << error;
    const std::u16string path = u"/memory/set.kav";
    mirabu::MemoryFiles::Put(path, bytes);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(list->Load(gfx, nullptr, file, u"set.kav", nullptr, nullptr), S_OK);
    // The caller of Load keeps the file handle and closes it after the call.
    CloseHandle(file);
    mirabu::MemoryFiles::Clear();
}

TEST_F(WindowRenderTest, VideoTexturesBindToImageLists) {
    AdvWindow::CSkinVTextureList videos;
    const DWORD sides[2] = {64, 64};
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(videos.Create(nullptr, 2, sides), E_INVALIDARG);
        EXPECT_EQ(videos.Create(&gfx, 0, sides), E_INVALIDARG);
    }
    ASSERT_EQ(videos.Create(&gfx, 2, sides), S_OK);
    // These pointers belong to the list. They are kept to see which source each texture has after
    // the calls below.
    CVTexture* slot[2] = {};
    ASSERT_EQ(videos.GetTexture(0, &slot[0]), S_OK);
    ASSERT_EQ(videos.GetTexture(1, &slot[1]), S_OK);
    CVTexture* none = nullptr;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(videos.GetTexture(2, &none), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    }

    AdvWindow::CSkinImageList three;
    // Three pictures cannot be spread over two textures, so the list is refused before the sizes
    // matter.
    FillImageList(&gfx, &three, 3, 64);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(videos.BindImageList(&three), E_INVALIDARG);
    }

    AdvWindow::CSkinImageList one;
    FillImageList(&gfx, &one, 1, 64);
    ASSERT_EQ(videos.BindImageList(&one), S_OK);
    CSTexture* source = nullptr;
    ASSERT_EQ(one.GetTexture(0, &source), S_OK);
    EXPECT_EQ(slot[0]->GetSource(), source);
    // Fewer pictures than textures is allowed, and a texture without a picture has no source.
    EXPECT_EQ(slot[1]->GetSource(), nullptr);
    EXPECT_EQ(videos.Upload(true), S_OK);

    // Another side: the attach is refused and nothing stays attached.
    AdvWindow::CSkinImageList larger;
    FillImageList(&gfx, &larger, 2, 128);
    {
        testsupport::CExpectedErrors otherSide;
        EXPECT_FALSE(SUCCEEDED(videos.BindImageList(&larger)));
    }
    // The first texture had a picture from the earlier list. The failed bind removes that too, so
    // a caller must bind again after a failure.
    EXPECT_EQ(slot[0]->GetSource(), nullptr);
    EXPECT_EQ(slot[1]->GetSource(), nullptr);

    CSTexture* out = nullptr;
    {
        testsupport::CExpectedErrors refused;
        // This list reports an index past its end as an invalid argument, while the texture list
        // above answers that there are no more items.
        EXPECT_EQ(one.GetTexture(1, &out), E_INVALIDARG);
    }
    one.Release();
    EXPECT_EQ(one.GetCount(), 0u);
}

TEST(SkinImageSets, FoundByNameWithoutCaseAndReleased) {
    // The database is global, so the test begins by emptying it and empties it again near its end.
    ReleaseSkinDatabase();
    EXPECT_EQ(g_SkinDatabase.AddImageSetName(u"msgwnd.kav"), 0);
    // The name differs only in case, so the index of the existing entry comes back and no second
    // one is added.
    EXPECT_EQ(g_SkinDatabase.AddImageSetName(u"MsgWnd.KAV"), 0);
    EXPECT_EQ(g_SkinDatabase.AddImageSetName(u"other.kav"), 1);
    {
        testsupport::CExpectedErrors notMade;
        EXPECT_EQ(FindSkinImageSet(u"msgwnd.kav"), nullptr); // lists not made yet
    }
    ASSERT_EQ(CreateSkinImageLists(), S_OK);
    AdvWindow::CSkinImageList* first = FindSkinImageSet(u"MSGWND.kav");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(FindSkinImageSet(u"other.kav"), first);
    {
        testsupport::CExpectedErrors notFound;
        EXPECT_EQ(FindSkinImageSet(u"none.kav"), nullptr);
        EXPECT_EQ(FindSkinImageSet(u""), nullptr); // a skin without ImageSet
    }
    ReleaseSkinDatabase();
    {
        testsupport::CExpectedErrors released;
        EXPECT_EQ(FindSkinImageSet(u"msgwnd.kav"), nullptr);
    }
    EXPECT_EQ(g_SkinDatabase.GetImageSetCount(), 0u);
    EXPECT_FALSE(IsWindowSkinLoaded());
}

TEST(QueryButtonCaption, Table) {
    EXPECT_EQ(std::u16string(GetQueryButtonCaption(0)), u"はい");
    EXPECT_EQ(std::u16string(GetQueryButtonCaption(1)), u"いいえ");
    EXPECT_EQ(std::u16string(GetQueryButtonCaption(2)), u"キャンセル");
    EXPECT_EQ(std::u16string(GetQueryButtonCaption(3)), u"リトライ");
    // An index past the table gives an empty string and not null, so the caller can use the result
    // without a check.
    EXPECT_EQ(std::u16string(GetQueryButtonCaption(4)), u"");
}

// ---- motions

// Records what the fade asks of a window text.
class CWindowTextProbe final : public IAdvWindowText {
public:
    HRESULT SetOpacity(INT32 value) override {
        opacity = value;
        return S_OK;
    }
    HRESULT EnableInput(bool on) override {
        input = on;
        return S_OK;
    }
    // Neither start value is one the fade would set at its beginning, so a call that does not come
    // is noticed.
    INT32 opacity = -1;
    bool input = true;
};

// The three renders and two texts that one fade drives together. The setup holds pointers into the
// rig, so the rig must outlive the motion that uses it.
struct SFadeRig {
    AdvWindow::CWindowRender renders[3];
    CWindowTextProbe texts[2];
    SAdvWindowFadeSetup Setup(DWORD in, DWORD duration) {
        return {in, duration, &renders[0], &renders[1], &renders[2], &texts[0], &texts[1]};
    }
};

TEST(WindowMotion, FadeInStepsFinishAndFadeOut) {
    SFadeRig rig;
    CAdvWindowMotion_Fade fade;
    EXPECT_EQ(fade.GetOpacity(), -1);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(fade.Setup(nullptr), E_INVALIDARG);
        SAdvWindowFadeSetup missing = rig.Setup(1, 200);
        // All other targets are present, so a single missing one is enough for a refusal.
        missing.nameText = nullptr;
        EXPECT_EQ(fade.Setup(&missing), E_INVALIDARG);
    }

    SAdvWindowFadeSetup setup = rig.Setup(1, 200);
    ASSERT_EQ(fade.Setup(&setup), S_OK);
    // Setup already applies the starting state: the texts are transparent and take no input before
    // the first Update.
    EXPECT_EQ(rig.texts[0].opacity, 0);
    EXPECT_FALSE(rig.texts[1].input);
    // The opacity grows by 256 * 50 / 200 = 64 a step. The texts receive the full 256 at the end,
    // the renders hold 255, and input returns only with the last step.
    const INT32 expected[4] = {64, 128, 192, 256};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(fade.IsFinished());
        ASSERT_EQ(fade.Update(50), S_OK);
        EXPECT_EQ(rig.texts[0].opacity, expected[i]);
        EXPECT_EQ(rig.renders[2].GetOpacity(), std::min(expected[i], 255));
        EXPECT_EQ(rig.texts[1].input, i == 3);
    }
    EXPECT_TRUE(fade.IsFinished());

    CAdvWindowMotion_Fade half;
    ASSERT_EQ(half.Setup(&setup), S_OK);
    ASSERT_EQ(half.Update(100), S_OK);
    // Called halfway, it jumps to the end state, including the return of input.
    ASSERT_EQ(half.Finish(), S_OK);
    EXPECT_EQ(rig.texts[0].opacity, 256);
    EXPECT_TRUE(rig.texts[0].input);

    CAdvWindowMotion_Fade out;
    SAdvWindowFadeSetup outSetup = rig.Setup(0, 200);
    ASSERT_EQ(out.Setup(&outSetup), S_OK);
    ASSERT_EQ(out.Update(150), S_OK);
    // Fading out counts down: 256 - 256 * 150 / 200 = 64.
    EXPECT_EQ(rig.texts[1].opacity, 64);
    // The time is now far past the 200 ms, and the opacity stops at 0 instead of going negative.
    ASSERT_EQ(out.Update(500), S_OK);
    EXPECT_EQ(rig.texts[1].opacity, 0);
    EXPECT_FALSE(rig.texts[1].input);
    EXPECT_TRUE(out.IsFinished());

    // A zero duration ends at once instead of dividing by zero.
    CAdvWindowMotion_Fade instant;
    SAdvWindowFadeSetup zero = rig.Setup(1, 0);
    ASSERT_EQ(instant.Setup(&zero), S_OK);
    ASSERT_EQ(instant.Update(16), S_OK);
    EXPECT_TRUE(instant.IsFinished());
    EXPECT_EQ(rig.texts[0].opacity, 256);
}

TEST(WindowMotion, DelayedLinearMotionCarriesTheRest) {
    CDelayedLinearMotion m;
    const INT32 start[3] = {0, 100, -50};
    const INT32 end[3] = {200, 100, 50};
    // A delay of 100 ms comes first, then a move of 200 ms.
    m.Start(start, end, 100, 200);
    EXPECT_TRUE(m.Step(60));
    EXPECT_EQ(m.GetValue(0), 0);
    // During the delay the values stay at their start and the motion reports no change, so a
    // caller has nothing to lay out again.
    EXPECT_FALSE(m.IsChanged());
    EXPECT_TRUE(m.Step(90)); // 150: 50 ms past the delay
    EXPECT_EQ(m.GetPhase(), CDelayedLinearMotion::PhaseMove);
    // The 50 ms past the delay are a quarter of the move: 200 / 4 = 50. The third value goes from
    // -50 by 100 / 4 to -25, and the second has equal ends and stays at 100.
    EXPECT_EQ(m.GetValue(0), 50);
    EXPECT_EQ(m.GetValue(1), 100);
    EXPECT_EQ(m.GetValue(2), -25);
    EXPECT_TRUE(m.IsChanged());
    // The step that overshoots still returns true, and the values land exactly on their ends.
    EXPECT_TRUE(m.Step(1000));
    EXPECT_EQ(m.GetPhase(), CDelayedLinearMotion::PhaseDone);
    EXPECT_EQ(m.GetValue(0), 200);
    EXPECT_EQ(m.GetValue(2), 50);
}

} // namespace
