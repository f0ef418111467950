// The wait screen: the fade-in, the shown second and the fade-out around a hide request, the two
// looping tracks, the immediate hide, a missing picture and the frame drawn at full alpha.
#include <gtest/gtest.h>

#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/tasks/WaitScreen.h"
#include "common/utilitys/DataFile.h"
#include "platform/base/File.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/StrictRun.h"
#include "tools/wndkit/WndKit.h"

namespace {

using transtest::WorkOf;

// The seed whose first draw picks the picture row.
unsigned SeedForRow(DWORD row) {
    for (unsigned seed = 1;; ++seed) {
        mirabu::CCrtRandom random(seed);
        if (static_cast<DWORD>(random.Next()) % kWaitScreenPictures == row) {
            return seed;
        }
    }
}

class WaitScreenTest : public transtest::EffectTest {
protected:
    void SetUp() override {
        transtest::EffectTest::SetUp();
        folder = std::filesystem::temp_directory_path() /
                 ("waitscreentest-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(testsupport::WriteDemoWaitScreens(folder));
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(folder.string() + "/"));
        savedSourceMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
        g_WaitScreenTask = nullptr;
    }
    void TearDown() override {
        controller.ReleaseAll();
        g_WaitScreenTask = nullptr;
        transtest::EffectTest::TearDown();
        SetDataSourceMode(savedSourceMode);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    static std::string PictureName(DWORD n) { return "WaitScreen0" + std::to_string(n) + ".png"; }

    // Creates the wait screen and loads the picture of the row.
    CTaskWork_WaitScreen* Start(DWORD row = 0) {
        EXPECT_EQ(InitWaitScreen(), S_OK);
        mirabu::CrtSrand(SeedForRow(row));
        EXPECT_EQ(LoadWaitScreenPicture(0), S_OK);
        return g_WaitScreenTask != nullptr ? WorkOf<CTaskWork_WaitScreen>(g_WaitScreenTask)
                                           : nullptr;
    }

    std::filesystem::path folder;
    DWORD savedSourceMode = DataSourceLooseFirst;
};

// Frames of 10 ms; the time (since the load) at which each phase was first seen.
struct SPhaseTimes {
    DWORD at[6] = {};
    DWORD stopped = 0;
};

TEST_F(WaitScreenTest, AnEarlyHideStillShowsTheWholeFadeInSecondAndFadeOut) {
    CTaskWork_WaitScreen* work = Start();
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(IsWaitScreenShown());
    EXPECT_EQ(work->m_pPicture, &g_WaitScreenPictures[0]);
    SPhaseTimes times;
    DWORD now = 0;
    for (int i = 0; i < 300 && IsWaitScreenShown(); ++i) {
        if (now == 50) {
            ASSERT_EQ(HideWaitScreen(false), S_OK); // during the fade-in
        }
        Frame(10);
        now += 10;
        if (IsWaitScreenShown() && times.at[work->m_Phase] == 0) {
            times.at[work->m_Phase] = now;
        }
        if (!IsWaitScreenShown() && times.stopped == 0) {
            times.stopped = now;
        }
    }
    // A new task moves from its second frame on; phase 1 takes a frame, the fade-in 200 ms
    // (float steps may need one frame more).
    EXPECT_EQ(times.at[2], 20u);
    EXPECT_GE(times.at[3], 220u);
    EXPECT_LE(times.at[3], 230u);
    EXPECT_EQ(times.at[4], times.at[3] + 1000);
    EXPECT_EQ(times.at[5], times.at[4] + 10);
    EXPECT_GE(times.stopped, times.at[5] + 190);
    EXPECT_LE(times.stopped, times.at[5] + 210);
    EXPECT_FALSE(IsTaskActive(g_WaitScreenTask));
    // Shown once per run: the stopped task answers as a missing one.
    Frame(10);
    EXPECT_EQ(LoadWaitScreenPicture(0), HR_MISSING_OBJECT);
    EXPECT_EQ(HideWaitScreen(false), HR_MISSING_OBJECT);
}

TEST_F(WaitScreenTest, ALateHideFadesOutFromTheNextFrame) {
    CTaskWork_WaitScreen* work = Start();
    ASSERT_NE(work, nullptr);
    Frames(150, 10); // well past the shown second
    EXPECT_EQ(work->m_Phase, 3u);
    EXPECT_EQ(work->m_ShownTime, 1000u);
    EXPECT_FLOAT_EQ(work->m_Alpha, 1.0f);
    ASSERT_EQ(HideWaitScreen(false), S_OK);
    Frame(10);
    EXPECT_EQ(work->m_Phase, 4u);
    Frame(50);
    EXPECT_EQ(work->m_Phase, 5u);
    EXPECT_FLOAT_EQ(work->m_Alpha, 1.0f);
    Frame(50);
    EXPECT_NEAR(work->m_Alpha, 0.75f, 1e-4);
    Frames(2, 50);
    EXPECT_TRUE(IsWaitScreenShown());
    Frames(2, 50); // the float steps may end one frame late
    EXPECT_FALSE(IsWaitScreenShown());
}

TEST_F(WaitScreenTest, TracksSkipWholeFramesAndLoop) {
    struct SCase {
        DWORD elapsed;
        DWORD aFrame, aTime, bFrame, bTime;
    } cases[] = {
        {1000, 1, 400, 2, 200},
        {2000, 1, 200, 1, 0}, // a whole 1200 ms cycle of track A skipped
        {0, 0, 0, 0, 0},
        {599, 0, 599, 1, 199},
    };
    CTaskWork_WaitScreen* work = Start();
    ASSERT_NE(work, nullptr);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.elapsed);
        for (auto& track : work->m_Tracks) {
            track = {};
        }
        work->Update(c.elapsed);
        EXPECT_EQ(work->m_Tracks[0].frame, c.aFrame);
        EXPECT_EQ(work->m_Tracks[0].time, c.aTime);
        EXPECT_EQ(work->m_Tracks[1].frame, c.bFrame);
        EXPECT_EQ(work->m_Tracks[1].time, c.bTime);
        EXPECT_EQ(work->m_Tracks[2].time, 0u); // no third track
    }
}

TEST_F(WaitScreenTest, AnImmediateHideIsGoneInItsFrame) {
    transtest::Scene().scene = transtest::EScene::Blue;
    ASSERT_NE(Start(), nullptr);
    Frames(3, 16);
    EXPECT_EQ(Pixel(10, 10), 0u); // the black cover
    ASSERT_EQ(HideWaitScreen(true), S_OK);
    EXPECT_FALSE(IsWaitScreenShown());
    Frame(16);
    EXPECT_EQ(Pixel(10, 10), 0x0000FFu);
}

TEST_F(WaitScreenTest, RefusedCallsAndAMissingPicture) {
    testsupport::CExpectedErrors refused; // each call here is refused or misses its picture
    EXPECT_EQ(LoadWaitScreenPicture(0), HR_MISSING_OBJECT); // before the task exists
    EXPECT_EQ(HideWaitScreen(true), HR_MISSING_OBJECT);
    CTaskInfo* other = nullptr;
    EXPECT_EQ(CreateWaitScreenTask(nullptr, &other, 1, 10, 0), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);

    ASSERT_EQ(InitWaitScreen(), S_OK);
    ASSERT_NE(g_WaitScreenTask, nullptr);
    EXPECT_FALSE(IsWaitScreenShown()); // made, not shown yet
    EXPECT_EQ(LoadWaitScreenPicture(1), E_INVALIDARG);
    auto* work = WorkOf<CTaskWork_WaitScreen>(g_WaitScreenTask);
    EXPECT_EQ(work->m_Loaded, 0);

    // The draw picks the third picture, which is not there: nothing shows, the wait is over.
    std::filesystem::remove(folder / "gd" / PictureName(3));
    mirabu::CrtSrand(SeedForRow(2));
    EXPECT_EQ(LoadWaitScreenPicture(0), S_OK);
    EXPECT_EQ(work->m_pPicture, nullptr);
    EXPECT_FALSE(IsWaitScreenShown());
    Frame(16);
    EXPECT_EQ(work->m_Phase, 0u);
    EXPECT_FALSE(IsWaitScreenShown());
}

TEST_F(WaitScreenTest, TheFrameStepSeesTheWaitScreen) {
    IFrameServices* saved = SetFrameServices(nullptr);
    ASSERT_NE(Start(), nullptr);
    EXPECT_TRUE(GetFrameServices().IsWaitScreenShown()); // frames are paced to 33 ms
    ASSERT_EQ(HideWaitScreen(true), S_OK);
    EXPECT_FALSE(GetFrameServices().IsWaitScreenShown());
    SetFrameServices(saved);
}

TEST_F(WaitScreenTest, FullAlphaFrameShowsBothTracksOnBlack) {
    CTaskWork_WaitScreen* work = Start(3);
    ASSERT_NE(work, nullptr);
    Frames(40, 10); // faded in
    ASSERT_EQ(work->m_Phase, 3u);
    work->m_Tracks[0] = {0, 1};
    work->m_Tracks[1] = {0, 2};
    Frame(0);
    const std::vector<std::uint32_t> drawn = BackBuffer();
    WritePicture(OutputFolder("waitscreen") / "wait_screen_full.png", drawn);

    std::vector<std::uint32_t> art;
    std::string error;
    ASSERT_TRUE(wndkit::PaintWaitScreenArt(4, &art, &error)) << error;
    std::vector<std::uint32_t> expected(static_cast<size_t>(transtest::kWidth) *
                                        transtest::kHeight);
    auto place = [&](int x, int y, int sx, int sy, int w, int h) {
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                expected[static_cast<size_t>(y + row) * transtest::kWidth + x + col] =
                    art[static_cast<size_t>(sy + row) * wndkit::kWaitScreenArtSide + sx + col] &
                    0xFFFFFF;
            }
        }
    };
    place(308, 338, 256, 256, 256, 256); // track A, frame 1
    place(537, 529, 0, 128, 256, 64);    // track B, frame 2
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        differing += drawn[i] != expected[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
}

} // namespace
