// The roll flip, scroll, slide, wipe and zoom: their clocks and parameters, their geometry, and
// frames drawn at chosen times over a red old screen and a blue new scene.
#include "TransitionTestSupport.h"

#include <cmath>

#include "common/effectcontrol/transition/Trans_RollFlip.h"
#include "common/effectcontrol/transition/Trans_Scroll.h"
#include "common/effectcontrol/transition/Trans_Slide.h"
#include "common/effectcontrol/transition/Trans_Wipe.h"
#include "common/effectcontrol/transition/Trans_Zoom.h"

using namespace transtest;

namespace {

// Rounded to float once, so that the exact comparisons with m_Angle below use the same value a
// finished flip holds.
const float kHalfPi = static_cast<float>(3.14159265358979323846 * 0.5);

class TransGeometricTest : public EffectTest {
protected:
    // Started over red; captured; the scene is blue from the copy frame on; then a frame of 0 ms.
    template <typename Work, typename Start> Work* StartOverRed(CTaskInfo** slot, Start start) {
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. The
        // callers therefore check the returned work with ASSERT_NE before they use it.
        EXPECT_EQ(start(slot), S_OK);
        Frame(16); // capture
        // The order fixes the two pictures: the capture frame has already stored red as the old
        // screen, and the copy frame draws blue as the new one. Changing the scene before the
        // capture would make both blue.
        Scene().scene = EScene::Blue;
        Frame(16); // copy
        Frame(16); // 0 ms
        Work* work = nullptr;
        EXPECT_EQ(GetTaskWork(*slot, &work), S_OK);
        return work;
    }
    // Frames until the work's clock reaches ms or the transition ends (its work then is gone).
    template <typename Work> void RunTo(CTaskInfo*& slot, Work* work, DWORD ms) {
        // The slot is tested first because the work may be read only while the transition lives.
        // The slot comes in by reference, so the loop sees it nulled by the frame that ends the
        // transition.
        while (slot != nullptr && work->m_Elapsed < ms) {
            // The last step is shortened so that the clock lands exactly on ms: from 480 to 500 it
            // runs one frame of 20. The loop condition keeps the subtraction from wrapping.
            const DWORD left = ms - work->m_Elapsed;
            Frame(left < 50 ? left : 50);
        }
    }
    // The two thresholds leave a gap, so a blend such as red 128 with blue 127 counts neither as
    // red nor as blue.
    static bool IsRed(std::uint32_t px) { return Red(px) > 200 && Blue(px) < 60; }
    static bool IsBlue(std::uint32_t px) { return Blue(px) > 200 && Red(px) < 60; }
};

// Directions 0 and 1 turn the new screen in, 2 and 3 turn the old one away; the even ones use the
// vertical axis. 7 behaves as 0, a fallback and not a mask: its low two bits would give 3, whose
// row differs in both columns.
TEST_F(TransGeometricTest, RollFlipDirectionsAndClock) {
    struct {
        DWORD direction;
        BYTE vertical;
        BYTE newIn;
    } const table[] = {{0, 1, 1}, {1, 0, 1}, {2, 1, 0}, {3, 0, 0}, {7, 1, 1}};
    for (const auto& row : table) {
        CTaskInfo*& slot = NewSlot();
        ASSERT_EQ(StartTransRollFlip(&slot, nullptr, 1000, row.direction, kEffectDrPrio), S_OK);
        auto* work = WorkOf<CTWork_Trans_RollFlip>(slot);
        EXPECT_EQ(work->m_VerticalAxis, row.vertical) << row.direction;
        EXPECT_EQ(work->m_NewTurnsIn, row.newIn) << row.direction;
        EXPECT_EQ(work->m_Angle, 0.0f);
        StopTaskAndClearSlot(slot);
    }
    // A bare task and work on the stack let the clock be stepped without frames. The last argument
    // is a step, not a time: 500 and then 600 make 1100, which is cut to 1000, so the angle ends
    // exactly at kHalfPi and the move flag is cleared.
    CTaskInfo task;
    task.SetFlags(TASKFLAG_MOVE | TASKFLAG_DRAW);
    CTWork_Trans_RollFlip work;
    work.m_Duration = 1000;
    ApplyRollFlipTime(&task, &work, 500);
    EXPECT_EQ(work.m_Angle, 0.5f * kHalfPi);
    ApplyRollFlipTime(&task, &work, 600);
    EXPECT_EQ(work.m_Elapsed, 1000u);
    EXPECT_EQ(work.m_Angle, kHalfPi);
    EXPECT_EQ(task.GetFlags() & TASKFLAG_MOVE, 0u);
}

// With a duration of 1 ms the frame of 0 ms still draws the start position. The next frame of 16
// ms runs past the end, drops the transition and already shows the new scene alone.
TEST_F(TransGeometricTest, RollFlipOfOneMillisecond) {
    CTaskInfo*& slot = NewSlot();
    auto* work = StartOverRed<CTWork_Trans_RollFlip>(
        &slot, [](CTaskInfo** s) { return StartTransRollFlip(s, nullptr, 1, 0, kEffectDrPrio); });
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->m_Angle, 0.0f);
    // Turning in at angle 0: the new screen is edge-on, the old one shows alone.
    EXPECT_EQ(Pixel(100, 100), 0xFF0000u);
    Frame(16);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Blue));
}

TEST_F(TransGeometricTest, RollFlipPictures) {
    // Turning away about the vertical axis: flat at 0, a trapezoid at pi/4, gone at the end.
    CTaskInfo*& slot = NewSlot();
    auto* work = StartOverRed<CTWork_Trans_RollFlip>(&slot, [](CTaskInfo** s) {
        return StartTransRollFlip(s, nullptr, 1000, 2, kEffectDrPrio);
    });
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Red));
    RunTo(slot, work, 500);
    const std::vector<std::uint32_t> px = BackBuffer();
    // The red quad's height at its left and right ends: one edge comes nearer, the other recedes.
    int firstColumn = -1;
    int lastColumn = -1;
    // Row 300 crosses the middle of the quad, so its first and last red pixels give the quad's
    // left and right ends.
    for (int x = 0; x < kWidth; ++x) {
        if (IsRed(px[300 * kWidth + x])) {
            lastColumn = x;
            firstColumn = firstColumn < 0 ? x : firstColumn;
        }
    }
    ASSERT_GE(firstColumn, 0);
    const auto height = [&](int x) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y) {
            n += IsRed(px[y * kWidth + x]) ? 1 : 0;
        }
        return n;
    };
    EXPECT_GT(firstColumn, 0);
    EXPECT_LT(lastColumn, kWidth - 1);
    // The columns are taken two pixels inside the ends, away from partly covered edge pixels. A
    // flat picture squeezed without perspective would have equal heights and fail here.
    EXPECT_NE(height(firstColumn + 2), height(lastColumn - 2));
    // Either side is accepted, so the check does not depend on which way the narrowed quad leans;
    // it asks for the new scene beside the old screen.
    EXPECT_TRUE(IsBlue(px[300 * kWidth + 2]) || IsBlue(px[300 * kWidth + kWidth - 3]));
    // About the horizontal axis, turning in half way: the new screen's rows narrow one way.
    RunTo(slot, work, 1000);
    EXPECT_EQ(slot, nullptr);
    CTaskInfo*& tip = NewSlot();
    // The first transition left the scene blue. StartOverRed captures whatever scene is set, so
    // red must be restored before the second start.
    Scene().scene = EScene::Red;
    auto* tipWork = StartOverRed<CTWork_Trans_RollFlip>(
        &tip, [](CTaskInfo** s) { return StartTransRollFlip(s, nullptr, 1000, 1, kEffectDrPrio); });
    ASSERT_NE(tipWork, nullptr);
    EXPECT_EQ(Pixel(400, 300), 0xFF0000u);
    RunTo(tip, tipWork, 500);
    const std::vector<std::uint32_t> half = BackBuffer();
    const auto width = [&](int y) {
        int n = 0;
        for (int x = 0; x < kWidth; ++x) {
            n += IsBlue(half[y * kWidth + x]) ? 1 : 0;
        }
        return n;
    };
    int top = -1, bottom = -1;
    for (int y = 0; y < kHeight; ++y) {
        if (IsBlue(half[y * kWidth + 400])) {
            bottom = y;
            top = top < 0 ? y : top;
        }
    }
    // top starts at -1, so this one check covers both a column without blue and a quad that still
    // touches the upper border.
    ASSERT_GT(top, 0);
    EXPECT_LT(bottom, kHeight - 1);
    EXPECT_NE(width(top + 2), width(bottom - 2));
}

// Turning in, the old screen is drawn only around what the turning quad surely covers; the frame
// is the whole sequence's (the old screen drawn whole, then the quad) at every angle about both
// axes, from edge-on to flat, over whatever the back buffer held.
TEST_F(TransGeometricTest, RollFlipTurningInEqualsTheWholeSequence) {
    // The grid serves as the old screen and the bands as the new one. Both pictures vary over the
    // screen, so a misplaced pixel shows where two plain colours could hide it.
    CVTexture* old = CaptureScenePicture(EScene::Grid);
    ASSERT_NE(old, nullptr);
    CTaskInfo task;
    CTWork_Trans_RollFlip work;
    work.m_pManager = &g_TransManager;
    work.m_pCapturedTexture = old;
    work.m_Duration = 1000;
    work.m_NewTurnsIn = 1;
    // The draw procedure finds its work through the task, so the hand-filled work is attached here
    // instead of being created by a start call.
    task.SetWork(&work);
    for (const BYTE vertical : {BYTE{1}, BYTE{0}}) {
        work.m_VerticalAxis = vertical;
        for (const DWORD elapsed : {0u, 1u, 90u, 250u, 500u, 731u, 999u, 1000u}) {
            // ApplyRollFlipTime adds its step to the clock, so the clock goes back to 0 before
            // each entry of the list. The task argument is null because these calls need just the
            // angle, not the change of flags at the end.
            work.m_Elapsed = 0;
            ApplyRollFlipTime(nullptr, &work, elapsed);
            // Paints the bands into the back buffer in a scene of their own, closes it and then
            // lets draw run, since the reference drawing opens its own scene. Both drawings thus
            // start from the same pixels.
            auto run = [&](auto draw) {
                EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
                g_Graphics.RestoreDefaultStates();
                DrawScene(EScene::Bands);
                g_Graphics.EndScene();
                draw();
                return BackBuffer();
            };
            const auto actual = run([&] { RollFlipDrawProc(&task); });
            const auto expected = run([&] {
                EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
                g_Graphics.ResetViewport();
                g_Graphics.RestoreDefaultStates();
                g_Graphics.ApplyTextureFilter(0);
                // The new screen must be taken from the back buffer before the old one is drawn
                // over it; in the other order the turning quad would carry the old picture.
                g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
                DrawScreenPicture(old, 255, BLEND_NORMAL);
                IDirect3DDevice9* device = g_Graphics.GetDevice();
                // Turning in runs the angle backwards: m_Angle 0 gives a quarter turn, which is
                // edge-on, and m_Angle kHalfPi gives 0, which is flat.
                SetRollFlipTransforms(device, kWidth, kHeight, kHalfPi - work.m_Angle,
                                      vertical != 0);
                SRollFlipVertex quad[6];
                BuildRollFlipQuad(quad, kWidth, kHeight,
                                  static_cast<float>(g_ScreenTexture->GetSize()));
                SetNormalPrimitiveStates(device, FVF_ROLLFLIP, g_ScreenTexture->GetTexture());
                device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(SRollFlipVertex));
                device->SetTexture(0, nullptr);
                g_Graphics.EndScene();
            });
            // The frames must match pixel for pixel, without a tolerance, so a covered area
            // estimated slightly too large would show as bands left in the picture.
            EXPECT_TRUE(actual == expected) << "axis " << int{vertical} << ", " << elapsed << " ms";
        }
    }
    // The work was declared after the task and is destroyed before it, so the task lets go of it
    // first. The texture belongs to this test: the work's pointer is cleared and the texture is
    // then deleted here, once.
    task.SetWork(nullptr);
    work.m_pCapturedTexture = nullptr;
    g_Graphics.DeleteVTexture(old);
}

// The distance is limited to the screen's extent along the direction: 600 for 0 and 2, 800 for 1
// and 3. Direction 5 becomes 1, so its 700 fits, while 650 in direction 2 is cut to 600. A
// duration of 0 is stored as 1.
TEST_F(TransGeometricTest, ScrollParametersAndHalfWay) {
    struct {
        DWORD direction;
        DWORD distance;
        DWORD wantDirection;
        DWORD wantDistance;
    } const table[] = {{0, 0xFFFFFFFF, 0, 600},
                       {1, 0xFFFFFFFF, 1, 800},
                       {5, 700, 1, 700},
                       {2, 650, 2, 600},
                       {3, 10, 3, 10}};
    for (const auto& row : table) {
        CTaskInfo*& slot = NewSlot();
        ASSERT_EQ(StartTransScroll(&slot, nullptr, 0, row.direction, row.distance, kEffectDrPrio),
                  S_OK);
        auto* work = WorkOf<CTWork_Trans_Scroll>(slot);
        EXPECT_EQ(work->m_Direction, row.wantDirection);
        EXPECT_EQ(work->m_Distance, row.wantDistance);
        EXPECT_EQ(work->m_Duration, 1u);
        StopTaskAndClearSlot(slot);
    }
    Frame(16);
    CTaskInfo*& slot = NewSlot();
    auto* work = StartOverRed<CTWork_Trans_Scroll>(&slot, [](CTaskInfo** s) {
        return StartTransScroll(s, nullptr, 1000, 0, 0xFFFFFFFF, kEffectDrPrio);
    });
    ASSERT_NE(work, nullptr);
    RunTo(slot, work, 500);
    // Half of the 600 pixel distance at half the time. The seam therefore lies between rows 299
    // and 300, which the next two pixels pin down exactly.
    EXPECT_EQ(ScrollOffset(work), 300);
    EXPECT_EQ(Pixel(400, 299), 0xFF0000u);
    EXPECT_EQ(Pixel(400, 300), 0x0000FFu);
    RunTo(slot, work, 1000);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(TransGeometricTest, SlideInAndOut) {
    CTaskInfo*& odd = NewSlot();
    // Direction 9 ends as a diagonal: the full width to the right and, with y growing downwards,
    // the full height upwards.
    ASSERT_EQ(StartTransSlideOut(&odd, nullptr, 100, 9, kEffectDrPrio), S_OK);
    EXPECT_EQ(WorkOf<CTWork_Trans_Slide>(odd)->m_TotalX, 800);
    EXPECT_EQ(WorkOf<CTWork_Trans_Slide>(odd)->m_TotalY, -600);
    StopTaskAndClearSlot(odd);
    Frame(16);

    CTaskInfo*& slot = NewSlot();
    auto* work = StartOverRed<CTWork_Trans_Slide>(
        &slot, [](CTaskInfo** s) { return StartTransSlideIn(s, nullptr, 1000, 2, kEffectDrPrio); });
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Red));
    RunTo(slot, work, 500);
    // Halfway through 800 pixels the new screen has come in by 400 from the right, so the old one
    // still fills columns 0 to 399.
    EXPECT_EQ(Pixel(399, 300), 0xFF0000u);
    EXPECT_EQ(Pixel(400, 300), 0x0000FFu);
    RunTo(slot, work, 1000);
    EXPECT_EQ(slot, nullptr);

    // Out upwards: the old screen leaves through the top and uncovers the new scene.
    Scene().scene = EScene::Red;
    CTaskInfo*& out = NewSlot();
    auto* outWork = StartOverRed<CTWork_Trans_Slide>(
        &out, [](CTaskInfo** s) { return StartTransSlideOut(s, nullptr, 1000, 0, kEffectDrPrio); });
    ASSERT_NE(outWork, nullptr);
    RunTo(out, outWork, 500);
    EXPECT_EQ(Pixel(400, 299), 0xFF0000u);
    EXPECT_EQ(Pixel(400, 300), 0x0000FFu);
}

TEST_F(TransGeometricTest, WipeGeometry) {
    CTWork_Trans_Wipe work;
    // Wiping along x with an edge of 100, the band starts at -100 so that its soft edge lies
    // wholly outside the screen. The travel is 800 + 100 = 900, enough to carry the edge off the
    // far side.
    WipeSetupGeometry(&work, 0.0f, 100.0f);
    EXPECT_FLOAT_EQ(work.m_StartX, -100.0f);
    EXPECT_FLOAT_EQ(work.m_StartY, 0.0f);
    EXPECT_FLOAT_EQ(work.m_TotalTravel, 900.0f);
    EXPECT_FLOAT_EQ(work.m_BandLength, 600.0f);
    EXPECT_FLOAT_EQ(work.m_DirX, 1.0f);
    EXPECT_NEAR(work.m_BandY, 600.0f, 1e-3);
    // 45 degrees: the rotated bounding box.
    WipeSetupGeometry(&work, kHalfPi / 2.0f, 0.0f);
    // Both extents are 800 * cos + 600 * sin of 45 degrees, about 989.95, and half of that is
    // 494.97. The edge width of 0 adds nothing to the travel.
    EXPECT_NEAR(work.m_TotalTravel / 2.0f, 494.97f, 0.01f);
    EXPECT_NEAR(work.m_BandLength / 2.0f, 494.97f, 0.01f);
    // Pi/2 wipes from top to bottom.
    WipeSetupGeometry(&work, kHalfPi, 0.0f);
    EXPECT_NEAR(work.m_DirY, 1.0f, 1e-6);
    EXPECT_NEAR(work.m_StartY, 0.0f, 1e-3);

    CTaskInfo*& slot = NewSlot();
    // An edge width of 5000 is cut to 1000 when the wipe starts.
    ASSERT_EQ(StartTransWipe(&slot, nullptr, 1000, 0.0f, 5000, kEffectDrPrio), S_OK);
    EXPECT_EQ(WorkOf<CTWork_Trans_Wipe>(slot)->m_EdgeWidth, 1000.0f);
    StopTaskAndClearSlot(slot);
}

TEST_F(TransGeometricTest, WipeEdges) {
    // A soft edge of 200 pixels half way: old (red) beyond it, rising across it.
    CTaskInfo*& slot = NewSlot();
    auto* work = StartOverRed<CTWork_Trans_Wipe>(&slot, [](CTaskInfo** s) {
        return StartTransWipe(s, nullptr, 1000, 0.0f, 200, kEffectDrPrio);
    });
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Red));
    RunTo(slot, work, 500);
    // Travel 500 from -200: the edge runs from x = 300 to 500.
    const std::vector<std::uint32_t> px = BackBuffer();
    const std::uint32_t* row = &px[300 * kWidth];
    // The samples at 290 and 510 lie ten pixels outside the soft edge, so they must hold the pure
    // new and old colours.
    EXPECT_EQ(row[290], 0x0000FFu);
    EXPECT_EQ(row[510], 0xFF0000u);
    int previous = -1;
    for (int x = 300; x < 500; x += 10) {
        // Equal neighbours are allowed; what must not happen is a step back towards blue between
        // samples ten pixels apart.
        EXPECT_GE(Red(row[x]), previous) << x;
        previous = Red(row[x]);
    }
    EXPECT_NEAR(Red(row[400]), 128, 4);
    RunTo(slot, work, 1000);
    EXPECT_EQ(slot, nullptr);

    // Width 0: a hard edge at the travel.
    Scene().scene = EScene::Red;
    CTaskInfo*& hard = NewSlot();
    auto* hardWork = StartOverRed<CTWork_Trans_Wipe>(&hard, [](CTaskInfo** s) {
        return StartTransWipe(s, nullptr, 1000, 0.0f, 0, kEffectDrPrio);
    });
    ASSERT_NE(hardWork, nullptr);
    RunTo(hard, hardWork, 500);
    // The travel is 800 without an edge, so half the time puts the boundary at x = 400. That
    // column lies on the boundary itself and is left out.
    EXPECT_EQ(Pixel(399, 300), 0x0000FFu);
    EXPECT_EQ(Pixel(401, 300), 0xFF0000u);
}

// A scale of 2 keeps half the width and height around the centre: 400 plus and minus 200, 300 plus
// and minus 150. At 51 the half width is 7.84, giving 392.16 and 407.84; the right side becomes
// 408 and the bottom 306, where truncation would give 407 and 305.
TEST_F(TransGeometricTest, ZoomSourceRectsAndClocks) {
    const RECT screen{0, 0, 800, 600};
    const RECT at2 = ComputeZoomSourceRect(screen, 2.0f, 2.0f);
    EXPECT_EQ(at2.left, 200);
    EXPECT_EQ(at2.top, 150);
    EXPECT_EQ(at2.right, 600);
    EXPECT_EQ(at2.bottom, 450);
    const RECT at51 = ComputeZoomSourceRect(screen, 51.0f, 51.0f);
    EXPECT_EQ(at51.left, 392);
    EXPECT_EQ(at51.top, 294);
    EXPECT_EQ(at51.right, 408);
    EXPECT_EQ(at51.bottom, 306);

    struct {
        DWORD mode;
        float magnitude;
        DWORD duration;
        DWORD easing;
        float magnitudeWanted;
        DWORD durationWanted;
        float scaleA; // after the start's clock of 0 ms
        float scaleB;
    } const table[] = {
        {0x1003, 2.2f, 1000, 0x1000, 2.2f, 1000, 3.2f, 1.0f},
        {4, 80.0f, 5, 0, 50.0f, 10, 51.0f, 0.0f},
        {1, -80.0f, 40000, 0, -50.0f, 30000, 1.0f, 0.0f},
    };
    // The flag 0x1000 of the mode is kept apart as the easing. Magnitudes are limited to the range
    // from -50 to 50 and durations to 10 to 30000. In the first two rows the starting scale is the
    // magnitude plus 1, in the third it is 1.
    for (const auto& row : table) {
        CTaskInfo*& slot = NewSlot();
        ASSERT_EQ(
            StartTransZoom(&slot, nullptr, row.duration, row.mode, row.magnitude, kEffectDrPrio),
            S_OK);
        auto* work = WorkOf<CTWork_Trans_Zoom>(slot);
        EXPECT_EQ(work->m_Easing, row.easing) << row.mode;
        EXPECT_EQ(work->m_Magnitude, row.magnitudeWanted) << row.mode;
        EXPECT_EQ(work->m_Duration, row.durationWanted) << row.mode;
        EXPECT_FLOAT_EQ(work->m_ScaleA, row.scaleA) << row.mode;
        EXPECT_FLOAT_EQ(work->m_ScaleB, row.scaleB) << row.mode;
        StopTaskAndClearSlot(slot);
    }

    CTaskInfo task;
    task.SetFlags(TASKFLAG_MOVE | TASKFLAG_DRAW);
    CTWork_Trans_Zoom split;
    split.m_Duration = 1000;
    split.m_Magnitude = 50.0f;
    // The steps add up to 500 and then 750 ms. At the middle the scale peaks at 50 + 1 = 51 under
    // full opacity. At 750 half of the second half remains, and 0.5 to the fifth power times 50,
    // plus 1, gives 2.5625.
    ApplyZoomTimeSplit(&task, &split, 500);
    EXPECT_EQ(split.m_Opacity, 255u);
    EXPECT_FLOAT_EQ(split.m_ScaleA, 51.0f);
    ApplyZoomTimeSplit(&task, &split, 250);
    EXPECT_EQ(split.m_Opacity, 0u);
    EXPECT_FLOAT_EQ(split.m_ScaleA, std::pow(0.5f, 5.0f) * 50.0f + 1.0f);
}

TEST_F(TransGeometricTest, ZoomPictures) {
    // Variant 0: the old screen opaque over a zoomed new one, then the new scene alone.
    CTaskInfo*& slot = NewSlot();
    auto* work = StartOverRed<CTWork_Trans_Zoom>(&slot, [](CTaskInfo** s) {
        return StartTransZoom(s, nullptr, 1000, 0x1000, 50.0f, kEffectDrPrio);
    });
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Red));
    RunTo(slot, work, 1000);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Blue));

    // Variant 1 with a magnitude that takes the scale below 0: drawn at the floored scale, the
    // old screen at 255 - 127 over the new scene.
    Scene().scene = EScene::Red;
    CTaskInfo*& neg = NewSlot();
    auto* negWork = StartOverRed<CTWork_Trans_Zoom>(&neg, [](CTaskInfo** s) {
        return StartTransZoom(s, nullptr, 1000, 1, -50.0f, kEffectDrPrio);
    });
    ASSERT_NE(negWork, nullptr);
    RunTo(neg, negWork, 500);
    // The work keeps the negative scale even after the frame was drawn, so the floor applies to
    // the drawing and not to the stored value.
    EXPECT_LT(negWork->m_ScaleA, 0.0f);
    EXPECT_EQ(negWork->m_Opacity, 127u);
    EXPECT_NEAR(Red(Pixel(400, 300)), 128, 2);
    EXPECT_NEAR(Blue(Pixel(400, 300)), 127, 2);
}

} // namespace
