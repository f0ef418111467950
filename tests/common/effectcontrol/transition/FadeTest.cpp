// The fade task: its integer law, its clock through the task passes, its hold and pause, and the
// pictures it leaves in headless frames.
#include "TransitionTestSupport.h"

#include "common/effectcontrol/transition/Fade.h"

using namespace transtest;

namespace {

using FadeTest = EffectTest;

// The law drops the fraction after adding the share to the start value, not before. At 50 of 200
// ms the share is 63.75, so the fade from 0 gives 63 and the fade from 255 gives 191.25, stored as
// 191. Cutting the share to 63 first would give 192.
TEST(FadeLaw, TwoHundredMillisecondsBothWays) {
    struct {
        DWORD elapsed;
        int fromClear;
        int fromColour;
    } const table[] = {{0, 0, 255}, {50, 63, 191}, {100, 127, 127}, {150, 191, 63}, {200, 255, 0}};
    for (const auto& row : table) {
        EXPECT_EQ(FadeOpacity(0, 255, row.elapsed, 200), row.fromClear) << row.elapsed;
        EXPECT_EQ(FadeOpacity(255, -255, row.elapsed, 200), row.fromColour) << row.elapsed;
    }
    // The longest fade near its end: the ratio still fits and the end is exact.
    EXPECT_EQ(FadeOpacity(0, 255, 30000, 30000), 255);
    // 255 - 255 * 29999 / 30000 leaves about 0.0085, which drops to 0 one millisecond before the
    // end. Truncating the product to 254 first would leave 1.
    EXPECT_EQ(FadeOpacity(255, -255, 29999, 30000), 0);
}

// Seven frames hold six moves, 300 ms in total, for a fade of 200 ms, so the last two moves check
// that the clock and the opacity stay at the end.
TEST_F(FadeTest, RunsThroughTheTaskPassesAndHoldsItsEnd) {
    // Keep this a reference to the slot. The start call fills the pointer and the stop call nulls
    // it through its address, so a plain copy would still hold the old value once the task is
    // gone.
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartFade(&slot, nullptr, 200, 0, 0, BLEND_NORMAL, 0, kEffectDrPrio), S_OK);
    ASSERT_NE(slot, nullptr);
    CTWrok_Fade* work = WorkOf<CTWrok_Fade>(slot);
    EXPECT_EQ(work->m_pTask, slot);
    EXPECT_EQ(slot->MvPrio(), 0u);
    EXPECT_EQ(slot->DrPrio(), kEffectDrPrio);
    EXPECT_TRUE(IsFadeRunning(slot));
    // The start frame draws at the set-up opacity; moves begin in the next frame.
    const int expected[] = {0, 63, 127, 191, 255, 255, 255};
    for (int i = 0; i < 7; ++i) {
        Frame(50);
        EXPECT_EQ(work->m_Opacity, expected[i]) << i;
        // The fade counts as running at 0, 50, 100 and 150 ms. Frame 4 brings the clock to 200 and
        // ends that, although the task itself stays active and goes on drawing.
        EXPECT_EQ(IsFadeRunning(slot), i < 4) << i;
    }
    EXPECT_EQ(work->m_Elapsed, 200u);
    // It holds the end until its owner stops it.
    Frames(20, 100);
    ASSERT_EQ(slot, work->m_pTask);
    EXPECT_TRUE(IsTaskActive(slot));
    EXPECT_EQ(Pixel(400, 300), 0u);
    StopTaskAndClearSlot(slot);
    EXPECT_EQ(slot, nullptr);
    // The back buffer keeps the covered picture until another frame is drawn, so the red scene
    // shows after this frame and not right after the stop.
    Frame(16);
    EXPECT_EQ(Pixel(400, 300), 0xFF0000u);
}

// The fifth argument, 1, runs the fade from 255 down to 0. The values are those of the reversed
// case in the law's table, here reached through frames.
TEST_F(FadeTest, FromTheColourMirrorsTheFadeToIt) {
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartFade(&slot, nullptr, 200, 0, 1, BLEND_NORMAL, 0, kEffectDrPrio), S_OK);
    CTWrok_Fade* work = WorkOf<CTWrok_Fade>(slot);
    const int expected[] = {255, 191, 127, 63, 0};
    for (int i = 0; i < 5; ++i) {
        Frame(50);
        EXPECT_EQ(work->m_Opacity, expected[i]) << i;
    }
    KillTask(slot);
    EXPECT_EQ(slot, nullptr);
}

// A duration of 0 is stored as 1 and the fade is set up at its end, with opacity 255 and not
// running before a frame has passed. Two opaque black fades lie over a white scene, so killing one
// must leave black and killing both must bring the white back.
TEST_F(FadeTest, InstantFadesShowTheEndInTheirFirstFrame) {
    Scene().scene = EScene::White;
    Frame(16);
    CTaskInfo** slots[2] = {&NewSlot(), &NewSlot()};
    ASSERT_EQ(StartFade(slots[0], nullptr, 0, 0, 0, BLEND_NORMAL, 0, kEffectDrPrio), S_OK);
    ASSERT_EQ(StartFadeBlackInstant(slots[1], nullptr), S_OK);
    for (CTaskInfo** slot : slots) {
        EXPECT_FALSE(IsFadeRunning(*slot));
        EXPECT_EQ(WorkOf<CTWrok_Fade>(*slot)->m_Duration, 1u);
        EXPECT_EQ(WorkOf<CTWrok_Fade>(*slot)->m_Opacity, 255);
    }
    // Drawn last of all (the priority compares unsigned).
    EXPECT_EQ((*slots[1])->DrPrio(), static_cast<DWORD>(-16));
    Frame(16);
    EXPECT_EQ(Pixel(10, 10), 0u);
    EXPECT_EQ(Pixel(799, 599), 0u);
    KillTask(*slots[0]);
    Frame(16);
    EXPECT_EQ(Pixel(10, 10), 0u);
    KillTask(*slots[1]);
    Frame(16);
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFu);
}

TEST_F(FadeTest, LongDurationsClampAndALongFrameEndsExactly) {
    CTaskInfo*& clamped = NewSlot();
    CTaskInfo*& longest = NewSlot();
    CTaskInfo*& shortFade = NewSlot();
    ASSERT_EQ(StartFade(&clamped, nullptr, 30001, 0, 0, BLEND_NORMAL, 0, kEffectDrPrio), S_OK);
    ASSERT_EQ(StartFade(&longest, nullptr, 30000, 0, 0, BLEND_NORMAL, 0, kEffectDrPrio), S_OK);
    ASSERT_EQ(StartFade(&shortFade, nullptr, 120, 0, 1, BLEND_NORMAL, 0, kEffectDrPrio), S_OK);
    EXPECT_EQ(WorkOf<CTWrok_Fade>(clamped)->m_Duration, 30000u);
    Frames(3, 100);
    EXPECT_EQ(WorkOf<CTWrok_Fade>(clamped)->m_Elapsed, WorkOf<CTWrok_Fade>(longest)->m_Elapsed);
    EXPECT_EQ(WorkOf<CTWrok_Fade>(clamped)->m_Opacity, WorkOf<CTWrok_Fade>(longest)->m_Opacity);
    // 200 ms of frames over a 120 ms fade: the clock stops at the end.
    EXPECT_EQ(WorkOf<CTWrok_Fade>(shortFade)->m_Elapsed, 120u);
    EXPECT_EQ(WorkOf<CTWrok_Fade>(shortFade)->m_Opacity, 0);
    EXPECT_FALSE(IsFadeRunning(shortFade));
}

TEST_F(FadeTest, PauseKeepsOpacityAndRunning) {
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartFade(&slot, nullptr, 400, 0, 0, BLEND_NORMAL, 0, kEffectDrPrio), S_OK);
    Frames(3, 50); // 100 ms
    CTWrok_Fade* work = WorkOf<CTWrok_Fade>(slot);
    ASSERT_EQ(work->m_Elapsed, 100u);
    const BYTE opacity = work->m_Opacity;
    EXPECT_EQ(PauseFade(slot, 1), S_OK);
    // 1000 ms of paused frames outlast the whole 400 ms fade. A clock that leaked through the
    // pause would reach the end and fail the three checks below.
    Frames(10, 100);
    EXPECT_EQ(work->m_Elapsed, 100u);
    EXPECT_EQ(work->m_Opacity, opacity);
    EXPECT_TRUE(IsFadeRunning(slot));
    EXPECT_EQ(PauseFade(slot, 0), S_OK);
    // The paused time is not caught up: this frame takes the clock from 100 to 150. The opacity is
    // then 255 * 150 / 400 = 95.625, stored as 95.
    Frame(50);
    EXPECT_EQ(work->m_Elapsed, 150u);
    EXPECT_EQ(work->m_Opacity, FadeOpacity(0, 255, 150, 400));
}

TEST_F(FadeTest, HalfWayBlackOverWhiteAndAnAddedColourBrightens) {
    Scene().scene = EScene::White;
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartFade(&slot, nullptr, 200, RGB(0, 0, 0), 0, BLEND_NORMAL, 0, kEffectDrPrio),
              S_OK);
    Frames(3, 50); // 100 ms: opacity 127
    ASSERT_EQ(WorkOf<CTWrok_Fade>(slot)->m_Opacity, 127);
    for (const std::uint32_t px : {Pixel(0, 0), Pixel(400, 300), Pixel(799, 599)}) {
        // Black at 127 of 255 leaves 255 * 128 / 255 = 128 of the white; the tolerance of 1 covers
        // rounding in the blend.
        EXPECT_NEAR(Red(px), 128, 1);
        EXPECT_EQ(Red(px), Green(px));
        EXPECT_EQ(Red(px), Blue(px));
    }
    KillTask(slot);

    Scene().scene = EScene::Grey; // 64 in every channel
    // KillTask has nulled the slot, so it can take the next fade. The three channels of the added
    // colour differ, so swapped channels would show, and the blue share of 0 must leave 64 as it
    // is.
    ASSERT_EQ(StartFade(&slot, nullptr, 200, RGB(200, 100, 0), 0, BLEND_ADD, 0, kEffectDrPrio),
              S_OK);
    Frames(3, 50);
    std::uint32_t half = Pixel(400, 300);
    // The integer terms give 64 + 99 = 163 for red and 64 + 49 = 113 for green.
    EXPECT_NEAR(Red(half), 64 + 200 * 127 / 255, 1);
    EXPECT_NEAR(Green(half), 64 + 100 * 127 / 255, 1);
    EXPECT_EQ(Blue(half), 64);
    Frames(2, 50);
    const std::uint32_t full = Pixel(400, 300);
    EXPECT_EQ(Red(full), 255); // 64 + 200 saturates
    EXPECT_NEAR(Green(full), 164, 1);
    EXPECT_EQ(Blue(full), 64);
    EXPECT_GT(Red(full), Red(half));
}

TEST_F(FadeTest, RefusalsAndForeignWorks) {
    LogLines log;
    CTaskInfo*& slot = NewSlot();
    EXPECT_EQ(StartFade(&slot, nullptr, 100, 0, 0, 7, 0, 0), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
    CTWrok_Fade loose;
    EXPECT_EQ(loose.Setup(nullptr, 100, 0, 0, 0, 0, 0), E_INVALIDARG);
    EXPECT_FALSE(IsFadeRunning(nullptr));
    EXPECT_EQ(PauseFade(nullptr, 1), S_FALSE);

    CTaskInfo* foreign = CreateTask(SRCLOC, nullptr, u"Foreign");
    CTaskWorkAlloc<CForeignWork> factory;
    ASSERT_NE(AttachTaskWork(foreign, DeleteTaskWorkProc, &factory, &typeid(CForeignWork)),
              nullptr);
    // Emptied so that the count of 2 below stands for one line from IsFadeRunning and one from
    // PauseFade.
    log.Lines().clear();
    EXPECT_FALSE(IsFadeRunning(foreign));
    EXPECT_EQ(PauseFade(foreign, 1), HR_BAD_WORK_TYPE);
    EXPECT_EQ(log.Count(u"bad cast : from \"transtest::CForeignWork\""), 2u);
    // The query and the pause report the wrong work type without touching the exit code. The move
    // and draw procedures below return Error and set it.
    EXPECT_EQ(g_ExitErrorCode, 0u);
    EXPECT_EQ(FadeMoveProc(foreign), CTaskResult::Error);
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(HR_BAD_WORK_TYPE));
    // Without this reset the code left by FadeMoveProc would satisfy the check that follows
    // FadeDrawProc.
    ClearExitError();
    EXPECT_EQ(FadeDrawProc(foreign), CTaskResult::Error);
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(HR_BAD_WORK_TYPE));
    DeleteTask(foreign, __FILE__, __LINE__);
}

} // namespace
