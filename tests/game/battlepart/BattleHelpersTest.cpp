/*
 * Checks the sprite-list drawing helpers through recorded vertices, and the test for skip input
 * through hand-made input states. The drawing half sends two sprites with an offset, one centred
 * and an empty list, then reads back positions and colours. The input half builds on one
 * CInputPlus, step by step, so its checks depend on their order.
 */
#include <gtest/gtest.h>

#include "common/directgraphics/Texture.h"
#include "game/battlepart/BattleTask.h"
#include "lib/app/InputPlus.h"
#include "tests/platform/d3d/D3DTestUtil.h"

TEST(BattleHelpers, SpriteListsAndSkipInput) {
    mirabu::test::DeviceFixture fx;
    CVTexture texture;
    ASSERT_EQ(texture.CTexture::Create(fx.dev.get(), 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED),
              S_OK);
    mirabu::CD3DRecorder rec;
    mirabu::AttachRecorder(fx.dev.get(), &rec, false);
    ASSERT_EQ(fx.dev->BeginScene(), D3D_OK);
    CWork_Battle work;
    work.m_Quad.Begin(fx.dev.get());
    const SBattleSprite sprites[] = {
        {100, 50, 40, 20, {0, 0, 80, 40}, 0xAB123456, 0x80},
        {300, 200, 41, 21, {0, 0, 41, 21}, 0x00FF00, 0xFF},
    };
    ASSERT_EQ(DrawSprites(&work, &texture, 2, sprites, 10, 20), S_OK);
    ASSERT_EQ(DrawSpritesCentred(&work, &texture, 1, sprites + 1, 0, 0), S_OK);
    ASSERT_EQ(DrawSprites(&work, &texture, 0, sprites, 0, 0), S_OK); // nothing
    fx.dev->EndScene();
    mirabu::AttachRecorder(fx.dev.get(), nullptr);

    const auto draws = rec.Find(mirabu::ED3DCall::Draw);
    // Two quads from the first call, one from the centred call and none from the empty list.
    ASSERT_EQ(draws.size(), 3u);
    const auto first = draws[0]->Vertices();
    // Sprite position plus the call's offset: 100 + 10 and 50 + 20.
    EXPECT_FLOAT_EQ(first[0].x, 110);
    EXPECT_FLOAT_EQ(first[0].y, 70);
    EXPECT_FLOAT_EQ(first[3].x, 150); // stretched to the sprite's size
    EXPECT_FLOAT_EQ(first[3].y, 90);
    // The sprite's separate alpha 0x80 replaces the top byte 0xAB of its colour.
    EXPECT_EQ(first[0].diffuse, 0x80123456u);
    // Centred: the halves rounded down.
    const auto centred = draws[2]->Vertices();
    // 41 / 2 gives 20 and 21 / 2 gives 10, so the corner is 300 - 20 and 200 - 10.
    EXPECT_FLOAT_EQ(centred[0].x, 280);
    EXPECT_FLOAT_EQ(centred[0].y, 190);
    EXPECT_EQ(centred[0].diffuse, 0xFF00FF00u);

    CInputPlus input;
    EXPECT_FALSE(IsSkipInput(&input, false));
    input.MergeActions(0, 0, 0x80, 0, 0, 0, 0, 0); // decide pressed
    EXPECT_TRUE(IsSkipInput(&input, false));
    // With the flag set a decide press is not enough; only the held fast forward below counts.
    EXPECT_FALSE(IsSkipInput(&input, true));
    input.MergeActions(0x1000, 0, 0, 0, 0, 0, 0, 0); // fast forward held
    EXPECT_TRUE(IsSkipInput(&input, true));
    EXPECT_FALSE(IsSkipInput(nullptr, false));
}
