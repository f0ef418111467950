// The cross fade, the dissolve and the mosaic: their progress over time in the frames they draw,
// their ends, and reference frames of a dissolve at its middle and a mosaic at block 12.
#include "TransitionTestSupport.h"

#include "common/effectcontrol/transition/Trans_CrossFade.h"
#include "common/effectcontrol/transition/Trans_Dissolve.h"
#include "common/effectcontrol/transition/Trans_Mosaic.h"

using namespace transtest;

namespace {

class TransKindsTest : public EffectTest {
protected:
    // Starts the transition over the red scene and runs its capture and copy frames; the scene
    // is blue from the copy frame on. The kind's clock starts at 0 after the frame of 0 ms that
    // follows the copy.
    template <typename Start> void StartOverRed(CTaskInfo** slot, Start start) {
        ASSERT_EQ(start(slot), S_OK);
        Frame(16); // capture
        Scene().scene = EScene::Blue;
        Frame(16); // copy; the kind draws progress 0
        Frame(16); // 0 ms
    }
};

TEST_F(TransKindsTest, CrossFadeOfOneSecondInQuarters) {
    CTaskInfo*& slot = NewSlot();
    StartOverRed(
        &slot, [](CTaskInfo** s) { return StartTransCrossFade(s, nullptr, 1000, kEffectDrPrio); });
    CTWork_Trans_CrossFade* work = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
    // The old screen (red) over the new (blue) at 255 (256 clamped), 192, 128, 64.
    const int opacities[] = {255, 192, 128, 64};
    for (int quarter = 0; quarter < 4; ++quarter) {
        if (quarter > 0) {
            Frames(5, 50);
        }
        EXPECT_EQ(work->m_Elapsed, static_cast<DWORD>(quarter * 250));
        const std::uint32_t px = Pixel(400, 300);
        EXPECT_NEAR(Red(px), opacities[quarter], 1) << quarter;
        EXPECT_NEAR(Blue(px), 255 - opacities[quarter], 1) << quarter;
    }
    Frames(4, 50);
    ASSERT_NE(slot, nullptr);
    Frame(50); // 1000 ms: stopped in this frame, the new scene alone
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Blue));
}

TEST_F(TransKindsTest, DissolveOfOneSecond) {
    CTaskInfo*& slot = NewSlot();
    StartOverRed(&slot,
                 [](CTaskInfo** s) { return StartTransDissolve(s, nullptr, 1000, kEffectDrPrio); });
    CTWork_Trans_Dissolve* work = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
    EXPECT_EQ(work->m_Middle, 500u);
    struct {
        DWORD elapsed;
        bool firstHalf;
        DWORD opacity;
        int red;  // old screen
        int blue; // new screen
    } const table[] = {
        {0, true, 0, 255, 0},        {250, true, 128, 255, 128},  {499, true, 255, 255, 255},
        {500, false, 255, 255, 255}, {501, false, 255, 255, 255}, {750, false, 128, 128, 255},
    };
    for (const auto& row : table) {
        while (work->m_Elapsed < row.elapsed) {
            const DWORD left = row.elapsed - work->m_Elapsed;
            Frame(left < 50 ? left : 50);
        }
        ASSERT_EQ(work->m_Elapsed, row.elapsed);
        EXPECT_EQ(work->m_FirstHalf != 0, row.firstHalf) << row.elapsed;
        EXPECT_EQ(work->m_Opacity, row.opacity) << row.elapsed;
        const std::uint32_t px = Pixel(123, 456);
        EXPECT_NEAR(Red(px), row.red, 1) << row.elapsed;
        EXPECT_NEAR(Blue(px), row.blue, 1) << row.elapsed;
    }
    Frames(5, 50);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Blue));
}

TEST_F(TransKindsTest, DissolveOfOneMillisecond) {
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartTransDissolve(&slot, nullptr, 1, kEffectDrPrio), S_OK);
    CTWork_Trans_Dissolve* work = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
    EXPECT_EQ(work->m_Middle, 0u);
    Frame(16);
    Scene().scene = EScene::Blue;
    Frame(16);
    // The first drawn frame: the old screen with the new one added at 0.
    EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
    Frame(16);
    // A move of 0 ms: the second half, the old screen added over the new scene in full.
    EXPECT_EQ(work->m_FirstHalf, 0);
    EXPECT_EQ(work->m_Opacity, 255u);
    EXPECT_EQ(Pixel(5, 5), 0xFF00FFu);
    Frame(1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Pixel(5, 5), 0x0000FFu);
}

TEST(MosaicTime, BlockSizesOfOneSecond) {
    CTaskInfo task;
    task.SetFlags(TASKFLAG_MOVE | TASKFLAG_DRAW);
    CTWork_Trans_Mosaic work;
    work.m_Duration = 1000;
    work.m_Middle = 500;
    work.m_LargestBlock = MOSAIC_LARGEST_BLOCK;
    work.m_Block = 1;
    struct {
        DWORD at;
        DWORD block;
    } const table[] = {{0, 1}, {250, 12}, {499, 99}, {500, 100}, {750, 12}, {999, 1}, {1000, 1}};
    for (const auto& row : table) {
        ApplyMosaicTime(&task, &work, row.at - work.m_Elapsed);
        EXPECT_EQ(work.m_Elapsed, row.at);
        EXPECT_EQ(work.m_Block, row.block) << row.at;
        EXPECT_EQ(task.IsActive(), row.at < 1000) << row.at;
    }
}

TEST_F(TransKindsTest, MosaicDurationsBelowTenRunTenMilliseconds) {
    for (DWORD duration = 0; duration <= 9; ++duration) {
        CTaskInfo*& slot = NewSlot();
        ASSERT_EQ(StartTransMosaic(&slot, nullptr, duration, kEffectDrPrio), S_OK);
        CTWork_Trans_Mosaic* work = nullptr;
        ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
        EXPECT_EQ(work->m_Duration, 10u);
        EXPECT_EQ(work->m_Middle, 5);
        Frames(3, 16); // capture, copy, 0 ms
        Frame(9);
        ASSERT_NE(slot, nullptr) << duration;
        Frame(1);
        EXPECT_EQ(slot, nullptr) << duration;
    }
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartTransMosaic(&slot, nullptr, 30001, kEffectDrPrio), S_OK);
    CTWork_Trans_Mosaic* work = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
    EXPECT_EQ(work->m_Duration, 30000u);
    CTaskInfo*& other = NewSlot();
    ASSERT_EQ(StartTransCrossFade(&other, nullptr, 0, kEffectDrPrio), S_OK);
    CTWork_Trans_CrossFade* cross = nullptr;
    ASSERT_EQ(GetTaskWork(other, &cross), S_OK);
    EXPECT_EQ(cross->m_Duration, 1u);
}

// The mosaic frame copies only the shrunk corner the second time, draws nothing at blocks of
// one pixel and, in the old screen's half, draws the old screen only where the corner is made;
// all give the frame of the whole sequence (the old screen drawn, two whole captures, both
// draws) over whatever the back buffer held, and leave the same screen texture behind.
TEST_F(TransKindsTest, MosaicFrameEqualsTheWholeSequence) {
    const RECT screen = {0, 0, kWidth, kHeight};
    CVTexture* old = CaptureScenePicture(EScene::Grid);
    ASSERT_NE(old, nullptr);
    CTWork_Trans_Mosaic work;
    work.m_pManager = &g_TransManager;
    work.m_pCapturedTexture = old;
    work.m_Duration = 1000;
    work.m_Middle = 500;
    // The old screen's half, then the new one's (the back buffer coarsened as it stands).
    for (const DWORD elapsed : {250u, 600u}) {
        work.m_Elapsed = elapsed;
        for (const DWORD block : {1u, 2u, 7u, 12u, 99u, 100u}) {
            work.m_Block = block;
            // The frame, then the screen texture drawn out.
            auto run = [&](auto draw) {
                std::vector<std::uint32_t> frame, texture;
                EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
                g_Graphics.RestoreDefaultStates();
                DrawScene(EScene::Bands);
                draw();
                g_Graphics.EndScene();
                frame = BackBuffer();
                EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
                g_Graphics.RestoreDefaultStates();
                DrawScreenPicture(g_ScreenTexture, 255, BLEND_NORMAL);
                g_Graphics.EndScene();
                texture = BackBuffer();
                return std::pair{frame, texture};
            };
            const auto actual = run([&] { DrawMosaicScreen(&work); });
            const auto expected = run([&] {
                g_Graphics.RestoreDefaultStates();
                g_Graphics.ResetViewport();
                if (elapsed < 500) {
                    DrawScreenPicture(old, 255, BLEND_NORMAL);
                }
                const float scale = static_cast<float>(block);
                const RECT corner = {0, 0, kWidth / static_cast<LONG>(block) + 1,
                                     kHeight / static_cast<LONG>(block) + 1};
                g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
                DrawTexture(&g_Graphics, nullptr, 0, 0, g_ScreenTexture, &screen, 0.0f, 0.0f,
                            1.0f / scale, 1.0f / scale, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
                g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
                DrawTexture(&g_Graphics, nullptr, 0, 0, g_ScreenTexture, &corner, 0.0f, 0.0f, scale,
                            scale, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
            });
            EXPECT_TRUE(actual.first == expected.first) << "frame, " << elapsed << " ms, " << block;
            // Blocks of one pixel capture nothing.
            EXPECT_TRUE(block == 1 || actual.second == expected.second)
                << "screen texture, " << elapsed << " ms, " << block;
        }
    }
    work.m_pCapturedTexture = nullptr;
    g_Graphics.DeleteVTexture(old);
}

// Counts the pixels that differ from the reference by more than the tolerance in any channel.
size_t CountDifferences(const std::vector<std::uint32_t>& actual,
                        const std::vector<std::uint32_t>& expected, int tolerance) {
    size_t n = 0;
    for (size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>((actual[i] >> shift) & 0xFF);
            const int e = static_cast<int>((expected[i] >> shift) & 0xFF);
            if (a - e > tolerance || e - a > tolerance) {
                ++n;
                break;
            }
        }
    }
    return n + (actual.size() != expected.size() ? 1 : 0);
}

TEST_F(TransKindsTest, ReferenceFramesOfTheDissolveMiddleAndTheMosaic) {
    const std::filesystem::path folder = OutputFolder("transition-reference");
    Scene().scene = EScene::Grid;
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartTransDissolve(&slot, nullptr, 1000, kEffectDrPrio), S_OK);
    Frame(16);
    Scene().scene = EScene::Bands;
    Frames(2, 16);
    Frames(10, 50); // 500 ms: the middle, both pictures summed
    std::vector<std::uint32_t> expected;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t a = GridColour(x, y);
            const std::uint32_t b = BandsColour(x, y);
            std::uint32_t sum = 0;
            for (int shift : {0, 8, 16}) {
                const std::uint32_t c = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
                sum |= (c > 255 ? 255 : c) << shift;
            }
            expected.push_back(sum);
        }
    }
    std::vector<std::uint32_t> actual = BackBuffer();
    EXPECT_TRUE(WritePicture(folder / "dissolve-middle.png", actual));
    EXPECT_TRUE(WritePicture(folder / "dissolve-middle-expected.png", expected));
    // Tolerance: 1 per channel (the rounding of the add), on every pixel.
    EXPECT_EQ(CountDifferences(actual, expected, 1), 0u);
    Frames(12, 50);
    ASSERT_EQ(slot, nullptr);

    // The mosaic over the grid at 250 of 1000 ms: blocks of 12, each the colour of the old
    // screen at the block's sample point (its corner plus 6, point-sampled when shrunk).
    ASSERT_EQ(StartTransMosaic(&slot, nullptr, 1000, kEffectDrPrio), S_OK);
    Scene().scene = EScene::Grid;
    Frame(16);
    Scene().scene = EScene::Bands;
    Frames(2, 16);
    Frames(5, 50);
    CTWork_Trans_Mosaic* work = nullptr;
    ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
    ASSERT_EQ(work->m_Block, 12u);
    expected.clear();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int sx = x / 12 * 12 + 6;
            const int sy = y / 12 * 12 + 6;
            expected.push_back(
                GridColour(sx < kWidth ? sx : kWidth - 1, sy < kHeight ? sy : kHeight - 1));
        }
    }
    actual = BackBuffer();
    EXPECT_TRUE(WritePicture(folder / "mosaic-12.png", actual));
    EXPECT_TRUE(WritePicture(folder / "mosaic-12-expected.png", expected));
    // Tolerance: exact colours; no sample point lies within a texel of a cell edge.
    EXPECT_EQ(CountDifferences(actual, expected, 0), 0u);
}

} // namespace
