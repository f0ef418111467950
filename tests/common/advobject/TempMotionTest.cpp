// The shake and vibrate modules on objects of a live manager.
#include <cmath>

#include "AdvObjectTestSupport.h"
#include "common/advobject/AdvObjectTempMotion.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/Random.h"
#include "tests/support/StrictRun.h"

namespace advtest {
namespace {

// Tests put a module into slot 21 of object 11, pass time in as Update arguments and read back the
// offset, scale or rotation that results. Because the frame lengths are chosen by hand, the
// expected positions follow from plain arithmetic on the record's time and range.
class TempMotionTest : public AdvObjectFixture {
protected:
    void SetUp() override {
        AdvObjectFixture::SetUp();
        // The fixture stands a test module in for the shake; these tests want the real one.
        ASSERT_EQ(manager.RegisterModuleCreator(kModuleTypeShake, CModule_TempMotion_Shake::Create),
                  S_OK);
        // A fixed seed makes the process-wide random numbers the same on each run;
        // VibratePointsComeFromTheNoiseTable seeds again with its own value just before it
        // installs its module.
        mirabu::CrtSrand(7);
        object = manager.CreateObject(11, 0, 0, u"o");
        ASSERT_NE(object, nullptr);
    }
    // The record goes in before Start, which works from it. Both calls must succeed even for
    // records the module refuses to play, so a refusal shows up later as IsRunning() being false.
    // A failed creation is recorded as a test failure and returns null, which callers don't check.
    CModule* Install(BYTE type, const void* record, DWORD size, DWORD slot = 21) {
        CModule* module = CreateModuleInSlot(&manager, object, slot, type, 0);
        EXPECT_NE(module, nullptr);
        if (module == nullptr) {
            return nullptr;
        }
        EXPECT_TRUE(module->SetParameters(record, size));
        EXPECT_EQ(module->Start(), S_OK);
        return module;
    }
    // Interval 16, range 10 by 4 and the last field 0 stay fixed, so a test varies just the wave,
    // the time, the number of swings and the end action.
    CModule* Shake(DWORD mode, DWORD time, DWORD cycle = kShakeCycleInfinite, DWORD option = 0) {
        const SShakeParams p{option, mode, 16, 10, 4, time, cycle, 0};
        return Install(kModuleTypeShake, &p, sizeof(p));
    }
    CModule* Vibrate(const SVibrateParams& p) { return Install(kModuleTypeVibrate, &p, sizeof(p)); }
    int X() const { return object->GetModuleOffset().x; }
    CObject* object = nullptr;
};

TEST_F(TempMotionTest, ShakeSwingsAlongItsWave) {
    // Triangle, range x 10, time 200: 100 ms swings, the second one to the other side.
    Shake(SHAKE_TRIANGLE, 200);
    const int triangle[] = {5, 10, 5, 0, -5, -10, -5, 0};
    // A swing lasts half of the time, 200 / 2 = 100 ms, and peaks in its middle. After 25 ms the
    // triangle is halfway up, 25 / 50 x 10 = 5; at 150 ms it stands at the second swing's peak,
    // -10.
    for (int expected : triangle) {
        ASSERT_EQ(object->Update(25), S_OK);
        EXPECT_EQ(X(), expected);
    }
    EXPECT_EQ(object->GetModuleOffset().y, 0); // range y 4 at the ends of the swings

    // Slot 21 is emptied first, so the sine shake starts with its own first swing. Unlike the
    // triangle, the sine goes to the negative side first.
    object->DeleteAllModules();
    Shake(SHAKE_SINE, 200);
    ASSERT_EQ(object->Update(25), S_OK);
    EXPECT_EQ(X(), -7); // sin(-pi/4) x 10
    ASSERT_EQ(object->Update(25), S_OK);
    EXPECT_EQ(X(), -10);
    EXPECT_EQ(object->GetModuleOffset().y, -4);
    // This brings the total to 125 ms, 25 ms into the second swing: the same height as at 25 ms
    // but on the other side, 7.07 cut to 7.
    ASSERT_EQ(object->Update(75), S_OK);
    EXPECT_EQ(X(), 7);

    // A long frame shows the swing's peak, not the time it reached.
    object->DeleteAllModules();
    Shake(SHAKE_TRIANGLE, 200);
    // The frame jumps over the peak at 50 ms. The plain wave value at 60 ms would be 40 / 50 x 10
    // = 8, so 10 proves that a skipped peak is still shown.
    ASSERT_EQ(object->Update(60), S_OK);
    EXPECT_EQ(X(), 10);
}

TEST_F(TempMotionTest, ShakeEndsAfterItsCycle) {
    CModule* shake = Shake(SHAKE_TRIANGLE, 200, 3, TEMPMOTION_REMOVE);
    // The cycle counts swings, not full periods: 3 x 100 ms = 300 ms. Five frames reach 250 ms,
    // inside the third swing, and the sixth frame ends it.
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_EQ(object->Update(50), S_OK);
    }
    EXPECT_TRUE(shake->IsRunning());
    ASSERT_EQ(object->Update(50), S_OK);
    EXPECT_EQ(object->FindModule(21), nullptr); // three swings: removed

    Shake(SHAKE_TRIANGLE, 200, 3, TEMPMOTION_STOP_TASK | TEMPMOTION_REMOVE);
    ASSERT_TRUE(IsTaskActive(object->GetTask()));
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_EQ(object->Update(50), S_OK);
    }
    EXPECT_FALSE(IsTaskActive(object->GetTask()));
    ASSERT_NE(object->FindModule(21), nullptr); // stopping wins over removing
    EXPECT_FALSE(object->FindModule(21)->IsRunning());

    // Without an end action the shake goes on moving.
    object->DeleteAllModules();
    // One swing is over after 100 ms and IsRunning() turns false, yet the next 50 ms still carry
    // the object to the second swing's peak at -10. IsRunning() therefore doesn't tell whether the
    // object has come to rest.
    CModule* endless = Shake(SHAKE_TRIANGLE, 200, 1);
    ASSERT_EQ(object->Update(50), S_OK);
    ASSERT_EQ(object->Update(50), S_OK);
    EXPECT_FALSE(endless->IsRunning());
    ASSERT_EQ(object->Update(50), S_OK);
    EXPECT_EQ(X(), -10);
}

// Refusal must not count as an ending: although TEMPMOTION_REMOVE is set, the module stays in its
// slot, and the offset stays 0.
TEST_F(TempMotionTest, RefusedShakesLeaveTheObjectAlone) {
    // A time of 1 ms would give swings of no length; mode 2 is unknown.
    for (const auto& [mode, time] : {std::pair{SHAKE_TRIANGLE, 1u}, std::pair{2u, 200u}}) {
        SCOPED_TRACE(time);
        object->DeleteAllModules();
        testsupport::CExpectedErrors refused;
        CModule* shake = Shake(mode, time, 3, TEMPMOTION_REMOVE);
        ASSERT_EQ(object->Update(50), S_OK);
        EXPECT_EQ(X(), 0);
        EXPECT_FALSE(shake->IsRunning());
        EXPECT_EQ(object->FindModule(21), shake);
    }
}

TEST_F(TempMotionTest, ShakeRecordDescriptionAndSave) {
    CModule_TempMotion_Shake shake;
    // The structure has tail padding, so two sizes matter: SetParameters wants sizeof(p) and
    // refuses 29, while the saved form is exactly 29 bytes. The negative range and the set last
    // field check the sign and the final byte on the way through.
    const SShakeParams p{0x20000000, 1, 16, -3, 4, 200, kShakeCycleInfinite, 1};
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(shake.SetParameters(&p, 29));
        EXPECT_FALSE(shake.SetParameters(nullptr, sizeof(p)));
    }
    ASSERT_TRUE(shake.SetParameters(&p, sizeof(p)));
    WCHAR text[200];
    ASSERT_TRUE(shake.GetDescription(text, 200));
    EXPECT_EQ(std::u16string(text), u"Option=0x20000000, Mode=1, Interval=16, RangeX=-3, RangeY=4, "
                                    u"Time=200, Cycle=infinity, +Half=yes");

    std::vector<BYTE> bytes(shake.GetSaveSize());
    ASSERT_EQ(bytes.size(), 29u);
    BYTE* cursor = bytes.data();
    DWORD room = 29;
    WORD crc = 0;
    ASSERT_EQ(shake.Save(&cursor, &room, &crc), S_OK);
    CModule_TempMotion_Shake copy;
    const BYTE* in = bytes.data();
    // One byte less than the record needs; Load has to fail instead of reading past the given
    // room.
    DWORD remaining = 28;
    WORD crc2 = 0;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(copy.Load(&in, &remaining, &crc2), E_FAIL);
    }
    in = bytes.data();
    // Load takes the cursor, the remaining size and the checksum by address, so all three are set
    // afresh before the second attempt; otherwise leftovers of the failed one could spoil the
    // checksum comparison.
    remaining = 29;
    crc2 = 0;
    ASSERT_EQ(copy.Load(&in, &remaining, &crc2), S_OK);
    EXPECT_EQ(crc2, crc);
    SShakeParams back{};
    ASSERT_TRUE(copy.GetParameters(&back, sizeof(back)));
    // Comparing 29 bytes leaves out the padding, whose content is not part of the record.
    EXPECT_EQ(std::memcmp(&back, &p, 29), 0);
}

// Round numbers keep the sums simple: 1000 ms at interval 10 makes 100 steps, and the x range
// grows by 10 from 4 to 14.
SVibrateParams SteadyVibration() {
    SVibrateParams p{};
    p.time = 1000;
    p.interval = 10;
    p.speed = 125;
    p.begin = {4, 2, 10, 20, 0};
    p.end = {14, 12, 30, 40, 100};
    return p;
}

TEST_F(TempMotionTest, VibrateStepsThroughItsPoints) {
    auto* vibrate = static_cast<CModule_TempMotion_Vibrate*>(Vibrate(SteadyVibration()));
    const auto& v = vibrate->GetVibrator();
    ASSERT_TRUE(v.active);
    EXPECT_EQ(v.rangeX, 4); // taken as given until the first step computes it in 16.16
    EXPECT_EQ(v.rangeScaleY, 20.0f);
    EXPECT_EQ(v.x[0], 0);
    for (DWORD step = 1; step <= 9; ++step) {
        ASSERT_EQ(object->Update(10), S_OK);
        // speed 125 gives 65,536 a step: the phase wraps, the next segment begins.
        EXPECT_EQ(v.phase, 0u);
        EXPECT_EQ(v.segment, step % 8);
        // The integer ranges grow in 1/256 parts of the time, rounded down. At step 1, f = 2560 /
        // 1000 = 2, so rangeX is 4 x 65536 + 5120 = 267264, about 4.08. The angle range uses the
        // unrounded fraction and is already 1.0 there.
        const INT64 f = INT64(step) * 10 * 256 / 1000;
        EXPECT_EQ(v.rangeX, (4 << 16) + (((10LL << 16) * f) >> 8));
        EXPECT_FLOAT_EQ(v.rangeAngle, 100.0f * float(step) * 10.0f / 1000.0f);
        // At step 8 the segment is 0 again, so v.x[8] would not be its first point.
        if (step < 8) {
            // At phase 0 the object sits on the segment's first point.
            EXPECT_EQ(X(), INT32(((INT64(v.x[step]) * v.rangeX) >> 16) >> 16));
        }
    }
    // The ninth step began a new batch that starts where the last one ended.
    ASSERT_EQ(object->Update(990), S_OK);
    // 90 + 990 ms would be 1080; the elapsed time is held at 1000, which lands the range exactly
    // on its end value instead of beyond it.
    EXPECT_EQ(v.elapsed, 1000u);
    EXPECT_EQ(v.rangeX, 14 << 16);
    EXPECT_FALSE(vibrate->IsRunning());
}

TEST_F(TempMotionTest, VibratePointsComeFromTheNoiseTable) {
    mirabu::CCrtRandom generator(1);
    for (DWORD i = 0; i < 16; ++i) {
        EXPECT_EQ(g_VibrateNoise[i], static_cast<signed char>(generator.Next() & 0xFF));
    }
    // The table repeats its opening entries past kVibrateNoiseSize, so an index a few entries
    // beyond that size still reads a wrapped value.
    EXPECT_EQ(g_VibrateNoise[kVibrateNoiseSize + 3], g_VibrateNoise[3]);

    mirabu::CrtSrand(99);
    // A private generator with the same seed predicts the draws of the process-wide one. This
    // holds as long as nothing else draws between CrtSrand and Vibrate.
    mirabu::CCrtRandom process(99);
    auto* vibrate = static_cast<CModule_TempMotion_Vibrate*>(Vibrate(SteadyVibration()));
    const auto& v = vibrate->GetVibrator();
    // Point 0 is the rest position, so drawing starts at 1. Each point takes a single draw r, and
    // its x, y, scale and angle come from neighbouring entries. A noise byte of -128 gives x =
    // -65536, which is -1.0 in 16.16, but a scale of just -0.25.
    for (int i = 1; i < CModule_TempMotion_Vibrate::kPoints; ++i) {
        const int r = process.Next();
        EXPECT_EQ(v.x[i], g_VibrateNoise[r] * 512);
        EXPECT_EQ(v.y[i], g_VibrateNoise[r + 1] * 512);
        EXPECT_EQ(v.scaleX[i], float(g_VibrateNoise[r + 3]) / 512.0f);
        EXPECT_EQ(v.angle[i], float(g_VibrateNoise[r + 5]) / 512.0f);
    }
}

TEST_F(TempMotionTest, VibrateScalesAndTurnsTheObject) {
    SVibrateParams p = SteadyVibration();
    p.option = TEMPMOTION_UNIFORM_SCALE | TEMPMOTION_REMOVE;
    Vibrate(p);
    // Equal scales would also hold for an object that never changes; this flag makes sure that the
    // vibration really had an effect.
    bool moved = false;
    // 99 frames reach 990 ms, so the module must still be there; the frame after the loop
    // completes the 1000 ms.
    for (int frame = 0; frame < 99; ++frame) {
        ASSERT_EQ(object->Update(10), S_OK);
        const SFloatPair scale = object->GetModuleScale();
        EXPECT_EQ(scale.x, scale.y);
        EXPECT_LT(std::fabs(object->GetModuleRotation()), 3600.0f);
        moved = moved || scale.y != 100.0f || object->GetModuleRotation() != 0.0f;
    }
    EXPECT_TRUE(moved);
    ASSERT_NE(object->FindModule(21), nullptr);
    ASSERT_EQ(object->Update(10), S_OK);
    EXPECT_EQ(object->FindModule(21), nullptr); // its second is up: removed
}

TEST_F(TempMotionTest, RefusedVibrationsLeaveTheObjectStill) {
    // Each triple has a single zero, so each of the three fields is shown to be enough for a
    // refusal by itself.
    for (const auto& [time, interval, speed] :
         {std::tuple{1000u, 10u, 0u}, std::tuple{0u, 10u, 125u}, std::tuple{1000u, 0u, 125u}}) {
        object->DeleteAllModules();
        SVibrateParams p = SteadyVibration();
        p.time = time;
        p.interval = interval;
        p.speed = speed;
        p.option = TEMPMOTION_REMOVE;
        testsupport::CExpectedErrors refused;
        CModule* vibrate = Vibrate(p);
        ASSERT_EQ(object->Update(10), S_OK);
        EXPECT_EQ(X(), 0);
        EXPECT_EQ(object->GetModuleScale().x, 100.0f);
        EXPECT_FALSE(vibrate->IsRunning());
        EXPECT_EQ(object->FindModule(21), vibrate);
    }
    CModule_TempMotion_Vibrate plain;
    const SVibrateParams p = SteadyVibration();
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(plain.SetParameters(&p, 52));
    }
    ASSERT_TRUE(plain.SetParameters(&p, sizeof(p)));
    WCHAR text[200];
    ASSERT_TRUE(plain.GetDescription(text, 200));
    EXPECT_EQ(std::u16string(text),
              u"Option=0x00000000, Time=1000, Interval=10, Speed=125, [ BeginRange x=4, y=2, "
              u"sx=10, sy=20, ang=0 ] [ EndRange x=14, y=12, sx=30, sy=40, ang=100 ]");
}

TEST_F(TempMotionTest, MotionsSurviveASavedScene) {
    Shake(SHAKE_TRIANGLE, 200, 3);
    // Both modules go to slot 21, and it is the vibration that is found there after loading.
    Vibrate(SteadyVibration());
    static_cast<void>(CreateModuleInSlot(&manager, object, 22, kModuleTypeNull, 0));
    CModule* vibrate = object->FindModule(21);
    ASSERT_NE(vibrate, nullptr);
    ASSERT_EQ(object->Update(30), S_OK);
    std::vector<BYTE> bytes;
    ASSERT_EQ(manager.SaveState(&bytes), S_OK);
    CManager other;
    CTaskController otherController;
    ASSERT_TRUE(otherController.Init(&router, &g_Graphics));
    GiveFrameInput(&otherController);
    otherController.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
    ASSERT_EQ(other.Init(800, 600, &otherController, &g_Graphics, 10), S_OK);
    // LoadState comes before RestoreAllObjects; the module is looked up and its vibrator checked
    // once both have run.
    ASSERT_EQ(other.LoadState(&bytes), S_OK);
    ASSERT_EQ(other.RestoreAllObjects(), S_OK);
    auto* restored =
        dynamic_cast<CModule_TempMotion_Vibrate*>(other.FindObject(11)->FindModule(21));
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->GetVibrator().active);
    EXPECT_EQ(restored->GetVibrator().elapsed, 0u); // a restored vibration starts anew
    SVibrateParams back{};
    ASSERT_TRUE(restored->GetParameters(&back, sizeof(back)));
    EXPECT_EQ(back.end.angle, 100);
    // The manager was initialised with this controller, so it is released while the controller
    // still has its tasks.
    other.Release();
    otherController.ReleaseAll();
}

} // namespace
} // namespace advtest
