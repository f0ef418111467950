/*
 * Checks the quad renderer and the number sprites by recording the Direct3D calls they make and
 * comparing the vertices, texture coordinates, colours and indices. The fixture opens a scene,
 * starts the renderer and then empties the record, so draw 0 is the first quad of the test. The
 * draw numbers run on through a whole test, so a quad added in the middle shifts the later ones.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/directgraphics/Texture.h"
#include "game/battlepart/QuadRender.h"
#include "tests/platform/d3d/D3DTestUtil.h"

namespace {

struct SQuadFixture {
    mirabu::test::DeviceFixture fx;
    mirabu::CD3DRecorder rec;
    CVTexture texture;
    CQuadRender quad;

    SQuadFixture() {
        EXPECT_EQ(
            texture.CTexture::Create(fx.dev.get(), 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED),
            S_OK);
        mirabu::AttachRecorder(fx.dev.get(), &rec, false);
        fx.dev->BeginScene();
        quad.Begin(fx.dev.get());
        // Drops the calls made by Begin, which would otherwise be counted with those of the test.
        rec.Clear();
    }
    ~SQuadFixture() {
        fx.dev->EndScene();
        // The recorder is detached here because it is destroyed before the device, which would be
        // left with a dangling pointer.
        mirabu::AttachRecorder(fx.dev.get(), nullptr);
    }

    std::vector<mirabu::SRecordedVertex> Draw(size_t n) const {
        const auto draws = rec.Find(mirabu::ED3DCall::Draw);
        // A draw that never happened gives an empty list, so the size checks fail instead of
        // reading past the end.
        return n < draws.size() ? draws[n]->Vertices() : std::vector<mirabu::SRecordedVertex>{};
    }
};

// Corners come in the order top left, top right, bottom left, bottom right of the unturned,
// unmirrored quad.
void ExpectCorners(const std::vector<mirabu::SRecordedVertex>& v,
                   const std::vector<std::pair<float, float>>& want) {
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(v[i].x, want[i].first, 1e-4f) << i;
        EXPECT_NEAR(v[i].y, want[i].second, 1e-4f) << i;
    }
}

} // namespace

TEST(QuadRender, MirrorTurnCentreAndTextureCoordinates) {
    SQuadFixture f;
    const RECT rect = {10, 20, 74, 52}; // 64 x 32
    ASSERT_EQ(f.quad.DrawQuad(100, 50, &f.texture, rect, -1, 1, 0), 0);
    // Mirrored within the same rectangle: the left vertices stand on the right.
    ExpectCorners(f.Draw(0), {{164, 50}, {100, 50}, {164, 82}, {100, 82}});
    const auto draw = f.rec.Find(mirabu::ED3DCall::Draw)[0];
    EXPECT_EQ(draw->value, kQuadFvf);
    EXPECT_EQ(draw->stride, 28u);
    // Two triangles that share the diagonal between vertices 1 and 2.
    EXPECT_EQ(draw->indices, (std::vector<UINT>{2, 1, 0, 3, 1, 2}));
    const auto v = f.Draw(0);
    // Coordinates aim at texel centres: 10 becomes 10.5 / 256. Vertex 0 keeps the left edge of the
    // source though it now stands at x 164, so mirroring moves the positions and not the
    // coordinates. The far edges get 0.00005 more.
    EXPECT_FLOAT_EQ(v[0].tex[0][0], 10.5f / 256);
    EXPECT_FLOAT_EQ(v[0].tex[0][1], 20.5f / 256);
    EXPECT_FLOAT_EQ(v[3].tex[0][0], 74.5f / 256 + 0.00005f);
    EXPECT_FLOAT_EQ(v[3].tex[0][1], 52.5f / 256 + 0.00005f);

    // 90, -90 and 270 degrees: the offset (px, py) becomes (-py, px) or (py, -px).
    const RECT unit = {0, 0, 10, 4};
    ASSERT_EQ(f.quad.DrawQuad(100, 100, &f.texture, unit, 1, 1, 90), 0);
    ASSERT_EQ(f.quad.DrawQuad(100, 100, &f.texture, unit, 1, 1, -90), 0);
    ASSERT_EQ(f.quad.DrawQuad(100, 100, &f.texture, unit, 1, 1, 270), 0);
    // The turn is about the given point (100, 100): the corner (10, 0) goes to (0, 10) and (0, 4)
    // goes to (-4, 0), which gives (100, 110) and (96, 100).
    ExpectCorners(f.Draw(1), {{100, 100}, {100, 110}, {96, 100}, {96, 110}});
    ExpectCorners(f.Draw(2), {{100, 100}, {100, 90}, {104, 100}, {104, 90}});
    ExpectCorners(f.Draw(3), {{100, 100}, {100, 90}, {104, 100}, {104, 90}});

    ASSERT_EQ(f.quad.DrawQuadCentred(400, 300, &f.texture, rect, 1, 1, 0), 0);
    // Half of 64 x 32 is taken off the centre: 400 - 32 = 368 and 300 - 16 = 284.
    ExpectCorners(f.Draw(4), {{368, 284}, {432, 284}, {368, 316}, {432, 316}});
    // The texture was set once for all five quads.
    EXPECT_EQ(f.rec.Count(mirabu::ED3DCall::SetTexture), 1u);

    // Without a texture: the destination in the vertex colours, texture unset.
    f.quad.SetColourARGB(0x80102030);
    // The scale of 3 and the angle of 45 have no effect on this path; the corners are those of the
    // destination.
    ASSERT_EQ(f.quad.DrawRect({5, 6, 25, 16}, nullptr, rect, 3, 3, 45), 0);
    const auto plain = f.Draw(5);
    ExpectCorners(plain, {{5, 6}, {25, 6}, {5, 16}, {25, 16}});
    EXPECT_EQ(plain[2].diffuse, 0x80102030u);
    EXPECT_EQ(f.rec.Find(mirabu::ED3DCall::SetTexture).back()->object, nullptr);
}

TEST(NumberSprite, DigitsAlignmentAndSign) {
    SQuadFixture f;
    // Sixteen glyph records of five values: left, top, right, bottom and advance.
    INT32 table[80] = {};
    for (int g = 0; g < 16; ++g) {
        // Glyph g at x = 16 g, 10 wide; advance 10 (the sign glyphs 6).
        const INT32 advance = g >= 14 ? 6 : 10;
        const INT32 record[5] = {16 * g, 0, 16 * g + 10, 12, advance};
        std::copy(record, record + 5, table + 5 * g);
    }
    CNumberSprite digits;
    ASSERT_EQ(digits.Load(table, nullptr), S_OK);
    f.quad.SetColourARGB(0xFF112233);

    struct SCase {
        INT32 value;
        INT32 align;
        std::vector<INT32> glyphs; // drawn glyphs in order
        float firstX;
    };
    const SCase cases[] = {
        {0, 0, {0}, 200},             // 0 draws digit 0 once
        {-57, 0, {5, 7}, 200},        // the sign is ignored
        {1234, 1, {1, 2, 3, 4}, 160}, // right-aligned: ends at x
        {123, 2, {1, 2, 3}, 185},     // centred: 30 >> 1 left of x
    };
    size_t draw = 0;
    for (const SCase& c : cases) {
        ASSERT_EQ(digits.Draw(&f.quad, &f.texture, 200, 40, c.value, 0x40, c.align), 0);
        // The draw counter is not reset between cases. It ends at 1 + 2 + 4 + 3 = 10, where the
        // signed number below begins.
        for (size_t i = 0; i < c.glyphs.size(); ++i, ++draw) {
            const auto v = f.Draw(draw);
            ASSERT_EQ(v.size(), 4u);
            EXPECT_FLOAT_EQ(v[0].x, c.firstX + 10.0f * i) << c.value;
            EXPECT_FLOAT_EQ(v[0].tex[0][0], (16 * c.glyphs[i] + 0.5f) / 256) << c.value;
            EXPECT_EQ(v[0].diffuse, 0x40112233u);
        }
    }
    // The colour comes back, the alpha stays.
    EXPECT_EQ(f.quad.GetColour(0), 0x40112233u);

    // Signed, right-aligned with the suffix: sign 6 + digits 20 + suffix 10 end at x.
    ASSERT_EQ(digits.DrawSigned(&f.quad, &f.texture, 200, 0, -42, 0xFF, true, 1), 0);
    // The whole is 36 wide, so it starts at 200 - 36 = 164. The sign moves on by 6, each digit by
    // 10. Glyph 15 is the minus and 13 the suffix.
    const float xs[] = {164, 170, 180, 190};
    const INT32 glyphs[] = {15, 4, 2, 13};
    for (int i = 0; i < 4; ++i) {
        const auto v = f.Draw(draw + i);
        EXPECT_FLOAT_EQ(v[0].x, xs[i]);
        EXPECT_FLOAT_EQ(v[0].tex[0][0], (16 * glyphs[i] + 0.5f) / 256);
    }
    EXPECT_EQ(digits.Draw(&f.quad, nullptr, 0, 0, 1, 0, 0), E_FAIL);
}
