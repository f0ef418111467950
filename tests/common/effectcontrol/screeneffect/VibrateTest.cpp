// The vibration generator as step tables, the screen vibration drawn over a test scene with the
// pad motor it holds, and its "VIBB" block.
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"

#include <cmath>

#include "common/effectcontrol/screeneffect/Vibrate.h"
#include "common/savecontrol/SystemInf.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"

using namespace transtest;

namespace {

// Amplitudes, scales and speeds are 16.16 fixed point, so 8 * kPx is 8 pixels, a speed of 10 * kPx
// is ten segments a second, and kPx as a scale amplitude is 1.0.
constexpr DWORD kPx = 0x10000;

// Fills five fields only. The scale, angle and decay fields keep what VibrateParams constructs, so
// a test that needs them sets them afterwards.
VibrateParams Params(DWORD ampX, DWORD ampY, DWORD speed, DWORD minTime, DWORD count) {
    VibrateParams p;
    p.amplitudeX = ampX;
    p.amplitudeY = ampY;
    p.speed = speed;
    p.minTime = minTime;
    p.segmentCount = count;
    return p;
}

// The step (1-based) in which the motion leaves the running state, stepping 10 ms.
int StepsUntilEnding(CVibrateMotion* m, int limit) {
    // Returns -1 when the limit is reached, so an endless motion fails the comparison instead of
    // hanging the test.
    for (int i = 1; i <= limit; ++i) {
        m->Advance(10);
        if (m->GetState() != CVibrateMotion::StateRunning) {
            return i;
        }
    }
    return -1;
}

TEST(VibrateMotion, SetupNormalisesTimeAndCount) {
    struct SRow {
        DWORD time, count, wantTime, wantCount;
    };
    // A minimum time of 0 makes the count endless even when 5 was asked for, and an endless count
    // in turn clears a given time. Times above the maximum are cut to it, while a count of 0
    // beside a real time stays 0, leaving the end to the time alone.
    const SRow rows[] = {
        {0, 5, 0, VIBRATE_ENDLESS},
        {3000, VIBRATE_ENDLESS, 0, VIBRATE_ENDLESS},
        {0x200000, 4, VIBRATE_MAX_TIME, 4},
        {500, 0, 500, 0},
    };
    for (const SRow& r : rows) {
        CVibrateMotion m;
        const VibrateParams p = Params(8 * kPx, 8 * kPx, 10 * kPx, r.time, r.count);
        ASSERT_EQ(m.Setup(&p), S_OK);
        EXPECT_EQ(m.Params().minTime, r.wantTime) << r.time;
        EXPECT_EQ(m.Params().segmentCount, r.wantCount) << r.time;
        EXPECT_EQ(m.GetState(), CVibrateMotion::StateRunning);
        EXPECT_EQ(m.GetScaleX(), 0x10000);
    }
    CVibrateMotion m;
    {
        // The object lives in its own scope so that errors are expected from this one call and
        // nowhere else.
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(m.Setup(nullptr), E_INVALIDARG);
    }
}

TEST(VibrateMotion, FirstSegmentForWholeAndOddPixels) {
    // One segment a second, 100 ms steps: the phase grows by 6553 a step and wraps at the 11th.
    VibrateParams even = Params(8 * kPx, 8 * kPx, kPx, 0, 0);
    even.scaleXAmplitude = kPx;
    even.angleAmplitude = 0x8000;
    // Only the y amplitude differs from the other motion: an odd 9 pixels against an even 8.
    VibrateParams odd = Params(8 * kPx, 9 * kPx, kPx, 0, 0);
    CVibrateMotion a;
    CVibrateMotion b;
    ASSERT_EQ(a.Setup(&even), S_OK);
    ASSERT_EQ(b.Setup(&odd), S_OK);
    // An amplitude of 9 pixels follows 4.5 pixels times the phase, cut to whole pixels: at step 3
    // the phase is 19659, about 0.3, which gives 1.35 and so 1; at step 9 it gives 4.05 and so 4.
    // The even amplitude of 8 stays at 0 for the whole first segment.
    const INT32 wantOddY[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    for (int k = 1; k <= 10; ++k) {
        a.Advance(100);
        b.Advance(100);
        EXPECT_EQ(a.GetOffsetX(), 0) << k;
        EXPECT_EQ(a.GetOffsetY(), 0) << k;
        EXPECT_EQ(b.GetOffsetX(), 0) << k;
        EXPECT_EQ(b.GetOffsetY(), wantOddY[k - 1]) << k;
        EXPECT_EQ(a.GetSegment(), 0u);
        // The swing follows the phase; the angle turns over in the middle of the segment.
        EXPECT_EQ(a.GetPhase(), 6553 * k);
        EXPECT_EQ(a.GetScaleX(), 0x10000 + 6553 * k);
        EXPECT_EQ(a.GetScaleY(), 0x10000);
        // The product still fits 32 bits at the tenth step: 0x8000 * 65530 is 2147287040, just
        // below 2^31. The sign turns between step 5 (phase 32765, below 0x8000) and step 6
        // (39318).
        const INT32 angle = (0x8000 * 6553 * k) >> 16;
        EXPECT_EQ(a.GetAngle(), 6553 * k < 0x8000 ? -angle : angle) << k;
    }
    // The eleventh step would reach 72083, past 0x10000. The phase restarts at 0 and the excess of
    // 6547 is dropped, not carried into the next segment, which is why step counts per segment
    // stay constant in these tests.
    a.Advance(100);
    b.Advance(100);
    EXPECT_EQ(a.GetSegment(), 1u);
    EXPECT_EQ(a.GetPhase(), 0);
    EXPECT_EQ(b.GetOffsetY(), 4); // the next segment starts where the first ended
    // The start values differ from the expected results, so an output that is not written fails
    // the test.
    float sx = 0;
    float sy = 0;
    float angle = 1;
    a.GetScaleAndAngle(&sx, &sy, &angle);
    // Odd segments swing back from 1.
    EXPECT_EQ(sx, 2.0f);
    EXPECT_EQ(sy, 1.0f);
    EXPECT_EQ(angle, -0.5f);
    // Null outputs must be accepted.
    a.GetScaleAndAngle(nullptr, nullptr, nullptr);
}

TEST(VibrateMotion, TimeAndCountDecideTheEnd) {
    // 10 segments a second stepped by 10 ms: a segment wraps every 11 steps.
    CVibrateMotion byTime;
    const VibrateParams four = Params(8 * kPx, 8 * kPx, 10 * kPx, 500, 4);
    ASSERT_EQ(byTime.Setup(&four), S_OK);
    // Each step adds 6553 to the phase, so four segments take 44 steps. The motion runs on until
    // the minimum time is reached as well, at step 50: both conditions have to hold.
    EXPECT_EQ(StepsUntilEnding(&byTime, 1000), 50); // the count ran out at 440 ms
    EXPECT_EQ(byTime.GetTime(), 500u);
    EXPECT_EQ(byTime.GetState(), CVibrateMotion::StateEnding);

    CVibrateMotion byCount;
    const VibrateParams twenty = Params(8 * kPx, 8 * kPx, 10 * kPx, 500, 20);
    ASSERT_EQ(byCount.Setup(&twenty), S_OK);
    // Twenty segments take 220 steps, and the last wrap is only noticed one step later. The time
    // of a step does count in that same step, as the 50 above shows.
    EXPECT_EQ(StepsUntilEnding(&byCount, 1000), 221); // the step after the twentieth wrap
    // The clock stops at the minimum time, although 2210 ms were fed in.
    EXPECT_EQ(byCount.GetTime(), 500u);
}

TEST(VibrateMotion, HoldFinishesTheSegmentThenDecays) {
    VibrateParams p = Params(8 * kPx, 8 * kPx, 10 * kPx, 0, 0);
    // The decay is in fixed-point pixels a second and has no effect before the motion is ending.
    p.decayX = 128 * kPx;
    p.decayY = 128 * kPx;
    CVibrateMotion m;
    ASSERT_EQ(m.Setup(&p), S_OK);
    for (int i = 0; i < 5; ++i) {
        m.Advance(10);
    }
    // The phase stands at 32765 here, half way through the first segment.
    m.Hold();
    // Hold leaves a time of 0 with a count of 1, a pair that Setup would have turned into an
    // endless motion. The running segment is therefore the last one.
    EXPECT_EQ(m.Params().minTime, 0u);
    EXPECT_EQ(m.Params().segmentCount, 1u);
    EXPECT_EQ(StepsUntilEnding(&m, 100), 7); // wraps at the sixth step after the hold
    // The step that entered the ending state takes nothing off the amplitude. Six steps remove
    // 7.68 of the 8 pixels and the seventh clears the rest; the bound of 100 keeps a motion that
    // never decays from looping for good.
    int steps = 0;
    while (m.GetState() == CVibrateMotion::StateEnding && steps < 100) {
        m.Advance(10);
        ++steps;
    }
    EXPECT_EQ(m.GetState(), CVibrateMotion::StateIdle);
    EXPECT_EQ(steps, 7); // 8 px at 128 px a second, 1.28 px a step
    EXPECT_EQ(m.Params().amplitudeX, 0u);
    EXPECT_EQ(m.GetOffsetX(), 0);
    EXPECT_EQ(m.GetOffsetY(), 0);
    m.Advance(10); // idle: nothing moves
    EXPECT_EQ(m.GetState(), CVibrateMotion::StateIdle);
}

TEST(VibrateMotion, NoSpeedStaysAtRestAndNoDecayStaysEnding) {
    CVibrateMotion rest;
    VibrateParams still = Params(8 * kPx, 8 * kPx, 0, 0, 0);
    still.scaleXAmplitude = kPx;
    still.angleAmplitude = kPx;
    ASSERT_EQ(rest.Setup(&still), S_OK);
    // Without speed the phase never leaves 0, so neither the offsets nor the scale and angle
    // swings show, whatever their amplitudes.
    for (int i = 0; i < 200; ++i) {
        rest.Advance(16);
    }
    EXPECT_EQ(rest.GetState(), CVibrateMotion::StateRunning);
    EXPECT_EQ(rest.GetOffsetX(), 0);
    EXPECT_EQ(rest.GetOffsetY(), 0);
    EXPECT_EQ(rest.GetScaleX(), 0x10000);
    EXPECT_EQ(rest.GetAngle(), 0);

    CVibrateMotion ending;
    VibrateParams noDecay = Params(8 * kPx, 0, 10 * kPx, 100, 0);
    ASSERT_EQ(ending.Setup(&noDecay), S_OK);
    // The minimum time of 100 ms is long past after these 10 s, but the ending state waits for the
    // amplitudes to reach zero. With no decay they never do, and only Stop brings the motion to
    // idle.
    for (int i = 0; i < 1000; ++i) {
        ending.Advance(10);
    }
    EXPECT_EQ(ending.GetState(), CVibrateMotion::StateEnding);
    EXPECT_EQ(ending.Params().amplitudeX, 8 * kPx);
    ending.Stop();
    EXPECT_EQ(ending.GetState(), CVibrateMotion::StateIdle);
}

class VibrateTest : public EffectTest {
protected:
    void TearDown() override {
        // The flags are global and one test switches them off. Restoring them here rather than in
        // that test also covers a test that leaves early through a failed ASSERT.
        g_SystemInf.SetScreenEffectFlags(1);
        EffectTest::TearDown();
    }
    std::u16string BlockPath() {
        return mirabu::Utf8ToUtf16((OutputFolder("vibrate-test") / "vibb.bin").string());
    }
};

TEST_F(VibrateTest, HoldsThePadMotorUntilReleased) {
    Scene().scene = EScene::Grid;
    VibrateParams p = Params(8 * kPx, 8 * kPx, 10 * kPx, 0, 0);
    p.decayX = 128 * kPx;
    p.decayY = 128 * kPx;
    CTaskInfo*& refused = NewSlot();
    {
        testsupport::CExpectedErrors refusedStart;
        EXPECT_EQ(StartScreenVibrate(&refused, nullptr, nullptr, 0, kEffectDrPrio, 1), E_INVALIDARG);
    }
    EXPECT_EQ(refused, nullptr);
    // The slot is held by reference because it is cleared from outside the test when the task
    // ends; a copied pointer would never become null.
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartScreenVibrate(&slot, nullptr, &p, 0, kEffectDrPrio, 1), S_OK);
    CTaskWork_VibrateB* work = WorkOf<CTaskWork_VibrateB>(slot);
    ASSERT_NE(work, nullptr);
    // The address is kept for the last question to the manager, asked when the task has already
    // ended. By then it must not be used to read the pad.
    const CPadVibration* pad = &work->m_Pad;
    EXPECT_TRUE(g_PadVibManager.Contains(pad));
    EXPECT_EQ(work->m_Pad.GetStrength(0), 0x7FFF);
    EXPECT_EQ(work->m_Pad.GetDuration(0), -1); // endless
    EXPECT_EQ(work->m_Pad.GetStrength(1), 0);
    Frames(30, 16);
    EXPECT_TRUE(g_PadVibManager.Contains(pad));
    EXPECT_EQ(StopScreenVibrate(slot), S_OK);
    // The segment runs out, then the amplitudes decay; the task ends by itself.
    for (int i = 0; i < 40 && slot != nullptr; ++i) {
        Frame(16);
    }
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(g_PadVibManager.Contains(pad));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(StopScreenVibrate(nullptr), E_INVALIDARG);
    }
}

TEST_F(VibrateTest, DrawsTheFrameMovedScaledAndTurned) {
    Scene().scene = EScene::Grid;
    VibrateParams p = Params(8 * kPx, 9 * kPx, kPx, 0, 0);
    p.scaleXAmplitude = kPx / 10;
    p.scaleYAmplitude = kPx / 20;
    p.angleAmplitude = kPx / 16;
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartScreenVibrate(&slot, nullptr, &p, 0, kEffectDrPrio, 1), S_OK);
    // A new task is not moved in its first frame, hence nine steps. The phase is then 58977, about
    // 0.9, so the x scale is near 1.09 and the angle, past the middle of the segment, is positive.
    Frames(10, 100); // nine steps: the first segment nearly done, offset (0, 4)
    const CVibrateMotion& m = WorkOf<CTaskWork_VibrateB>(slot)->m_Motion;
    ASSERT_EQ(m.GetOffsetY(), 4);
    ASSERT_GT(m.GetAngle(), 0);
    float sx = 0;
    float sy = 0;
    float angle = 0;
    m.GetScaleAndAngle(&sx, &sy, &angle);
    const std::vector<std::uint32_t> px = BackBuffer();
    ASSERT_TRUE(WritePicture(OutputFolder("vibrate-test") / "vibrated.png", px));
    // Each screen point shows the scene point that the transform about the moved centre maps
    // there; points near a cell border are skipped (filtering).
    const double cx = 400.0 + m.GetOffsetX();
    const double cy = 300.0 + m.GetOffsetY();
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    int checked = 0;
    for (int y = 60; y < 560; y += 23) {
        for (int x = 60; x < 760; x += 29) {
            // This is the drawing transform run backwards: take off the moved centre, turn by the
            // opposite angle, divide by the scale, then add the unmoved centre. With the offset
            // (0, 4), screen point (400, 304) comes from scene point (400, 300).
            const double dx = x - cx;
            const double dy = y - cy;
            const double u = 400.0 + (dx * c + dy * s) / sx;
            const double v = 300.0 + (-dx * s + dy * c) / sy;
            const double fu = std::fmod(u, 20.0);
            const double fv = std::fmod(v, 20.0);
            if (fu < 2.5 || fu > 17.5 || fv < 2.5 || fv > 17.5) {
                continue;
            }
            ++checked;
            EXPECT_EQ(px[static_cast<size_t>(y) * kWidth + x],
                      GridColour(static_cast<int>(u), static_cast<int>(v)))
                << x << "," << y;
        }
    }
    // The loops visit 22 rows of 25 points, 550 in all, and the border test keeps about (15/20)^2
    // of them, roughly 309. The bound stops the test from passing with almost every point skipped.
    EXPECT_GT(checked, 200);
    // Nothing is drawn while the screen effects are off.
    g_SystemInf.SetScreenEffectFlags(0);
    Frame(16);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Grid));
}

TEST_F(VibrateTest, BlockRoundTripAndDamage) {
    VibrateParams p;
    // Fills the parameters as 13 consecutive DWORDs, which relies on their order and number from
    // amplitudeX on. The multiples differ from word to word, so swapped or missing fields show up
    // in the comparison.
    DWORD* words = &p.amplitudeX;
    for (DWORD i = 0; i < 13; ++i) {
        words[i] = 0x01020304u * (i + 1);
    }
    const std::u16string path = BlockPath();
    {
        // The file object goes out of scope before the block is read back by path.
        CRWFile file;
        ASSERT_EQ(file.Open(path.c_str(), true, true, true), S_OK);
        ASSERT_EQ(SaveScreenVibrateState(&file, &p), S_OK);
        {
            // The refused calls come after the good save, so the exact size check below also
            // proves that they wrote nothing.
            testsupport::CExpectedErrors refused;
            EXPECT_EQ(SaveScreenVibrateState(nullptr, &p), E_INVALIDARG);
            EXPECT_EQ(SaveScreenVibrateState(&file, nullptr), E_INVALIDARG);
        }
    }
    std::string bytes;
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &bytes));
    ASSERT_EQ(bytes.size(), VIBRATE_BLOCK_SIZE);
    EXPECT_EQ(bytes.substr(0, 4), "VIBB");
    // The first word, 0x01020304, is stored with its low byte first, directly after the tag.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x04\x03\x02\x01", 4));
    // Replaces the file with the given bytes and loads from it, so each damaged block takes the
    // same path as a good one.
    const auto load = [&](const std::string& block, VibrateParams* out) {
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, block));
        CRWFile file;
        EXPECT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
        return LoadScreenVibrateState(&file, out);
    };
    VibrateParams back;
    ASSERT_EQ(load(bytes, &back), S_OK);
    EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0);
    // Flips one bit in each byte in turn, tag and check included. Every such block must be refused
    // with the same code, and the output must keep its old values, so a loader may fill it only
    // after the check has passed.
    for (size_t i = 0; i < bytes.size(); ++i) {
        testsupport::CExpectedErrors damagedBlock;
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        VibrateParams untouched = Params(1, 2, 3, 4, 5);
        const VibrateParams before = untouched;
        EXPECT_EQ(load(damaged, &untouched), HR_RECORD_CHECK) << i;
        EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0) << i;
    }
    VibrateParams untouched;
    {
        testsupport::CExpectedErrors cut;
        // For a block cut to 30 bytes any failure code will do.
        EXPECT_TRUE(FAILED(load(bytes.substr(0, 30), &untouched)));
    }
}

} // namespace
