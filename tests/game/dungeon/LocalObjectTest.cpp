// The dungeon's sprite pool: handed out in order, range problems logged and harmless.
#include <gtest/gtest.h>

#include "game/dungeon/DungeonWork.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Drains both pools through the dungeon's own calls: 8219 sprites give indices 0..8218 and 31
// textures give 0..30. One request more returns -1 and logs the refused index, and lookups outside
// the range answer null.
TEST(DungeonLocalObjectTest, HandsOutInOrderAndLogsPastTheEnd) {
    CTWork_Dungeon work;
    ASSERT_EQ(S_OK, work.m_LocalObjects.Allocate(CDungeonLocalObject::kDungeonSprites,
                                                 CDungeonLocalObject::kDungeonTextures));
    testsupport::CCapturedLog log;
    for (INT32 i = 0; i < 8219; ++i) {
        ASSERT_EQ(i, work.LocalGetNewObject());
    }
    // This fragment occurs in both the sprite and the texture message, so its absence shows that
    // the valid requests logged nothing.
    EXPECT_FALSE(log.Contains(u"作成範囲超えました"));
    EXPECT_EQ(-1, work.LocalGetNewObject());
    EXPECT_TRUE(
        log.Contains(u"コックピットローカルオブジェクト作成範囲超えました\n INDEX = 8219\n"));
    for (INT32 i = 0; i < 31; ++i) {
        ASSERT_EQ(i, work.LocalGetNewTexture());
    }
    EXPECT_EQ(-1, work.LocalGetNewTexture());
    EXPECT_TRUE(log.Contains(u"コックピットローカルテクスチャ作成範囲超えました\n INDEX = 31\n"));

    EXPECT_EQ(nullptr, work.LocalGetObjectPointer(-1));
    EXPECT_EQ(nullptr, work.LocalGetObjectPointer(8219));
    EXPECT_TRUE(log.Contains(u"指定したオブジェクトインデックスが異常です\n INDEX = 8219\n"));
    EXPECT_EQ(nullptr, work.LocalGetTexturePointer(31));
    EXPECT_EQ(nullptr, work.SetDrawFlag(8219, true));
    // A bad index is logged yet still returns S_OK, so a caller that stops on failed results goes
    // on drawing.
    EXPECT_EQ(S_OK, work.Draw(-2));
    EXPECT_TRUE(log.Contains(u"作成済み範囲を超えました\n INDEX = -2\n"));
    EXPECT_NE(nullptr, work.LocalGetTexturePointer(30));
}

TEST(DungeonLocalObjectTest, SpriteValues) {
    CDungeonLocalObject pool;
    ASSERT_EQ(S_OK, pool.Allocate(2, 1));
    SDungeonLocalSprite* sprite = pool.GetObjectPointer(pool.GetNewObject());
    ASSERT_NE(nullptr, sprite);
    // Never set up: not shown, so drawing touches nothing.
    EXPECT_EQ(0, sprite->shown);
    EXPECT_EQ(S_OK, pool.Draw(0));
    EXPECT_EQ(3u, sprite->addressMode);
    EXPECT_EQ(0xFFFFFFu, sprite->colour);
    EXPECT_FLOAT_EQ(1.0f, sprite->scaleX);

    sprite->SetRotation(90);
    // The expected value is 90 * 3.14 / 180; pi / 2, about 1.5708, would fail this comparison.
    EXPECT_FLOAT_EQ(1.57f, sprite->rotation);
    sprite->SetAlpha(0.5f);
    // 0.5 * 255 = 127.5 is cut to 127, not rounded.
    EXPECT_EQ(127u, sprite->alpha);
    // The last two arguments are width and height: right = 4 + 16, bottom = 8 + 32.
    sprite->SetSourceRect(4, 8, 16, 32);
    EXPECT_EQ(20, sprite->source.right);
    EXPECT_EQ(40, sprite->source.bottom);
    sprite->colour = 0x123456;
    sprite->blendMode = 2;
    // Alpha, colour and blend mode were changed above, so the checks below prove that Setup resets
    // them as well as showing the sprite.
    sprite->Setup(RECT{1, 2, 3, 4}, 10, 20);
    EXPECT_EQ(1, sprite->shown);
    EXPECT_EQ(255u, sprite->alpha);
    EXPECT_EQ(0xFFFFFFu, sprite->colour);
    EXPECT_EQ(0u, sprite->blendMode);
    EXPECT_EQ(20, sprite->y);
    EXPECT_EQ(sprite, pool.SetDrawFlag(0, false));
    EXPECT_EQ(0, sprite->shown);
}

} // namespace
