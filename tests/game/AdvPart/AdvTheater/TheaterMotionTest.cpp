// The stage object's placement convention and the motions: their setups, end states, Finish,
// the walk's last step, the random swing's bounds and segments, and the walk's bob axis.
#include <optional>

#include "platform/base/Random.h"
#include "tests/game/AdvPart/AdvTheater/TheaterTestSupport.h"

namespace theatertest {
namespace {

using MotionTest = TheaterTest;

// Drives the theater motions by hand: a test makes an object, gives it a start pose, calls a
// motion's Setup, then Update with chosen milliseconds, and reads the pose back. Set3 and Get3
// take the setter or getter as a member pointer, so one pair serves position, rotation and scale.
// Except for the move of no time, which goes through SetMotion, the motions are locals whose
// object pointer the test fills in before Setup.
void Set3(CAdvTheaterVxo* o, HRESULT (CAdvTheaterVxo::*set)(const float*), float x, float y,
          float z) {
    const float v[3] = {x, y, z};
    ASSERT_EQ((o->*set)(v), S_OK);
}

// Uses EXPECT because gtest's ASSERT works only in functions returning void; if a getter fails
// without writing, the result is zeros.
D3DXVECTOR3 Get3(const CAdvTheaterVxo* o, HRESULT (CAdvTheaterVxo::*get)(float*) const) {
    float v[3] = {};
    EXPECT_EQ((o->*get)(v), S_OK);
    return {v[0], v[1], v[2]};
}

// The root's y is the object's y less 128: a y of 7 is stored as -121 and read back as 7. A new
// object reads 128, which is a root at height 0.
TEST_F(MotionTest, PositionsStand128AboveTheRootAndReadBackUnchanged) {
    CAdvTheaterVxo* o = MakeObject(1);
    EXPECT_EQ(Get3(o, &CAdvTheaterVxo::GetPosition), D3DXVECTOR3(0, 128, 0)); // a new object
    EXPECT_FALSE(o->visible);
    Set3(o, &CAdvTheaterVxo::SetPosition, 5, 7, 9);
    EXPECT_EQ(Get3(o, &CAdvTheaterVxo::GetPosition), D3DXVECTOR3(5, 7, 9));
    EXPECT_EQ(o->vxo.GetRootObject()->m_matrix.m_position, D3DXVECTOR3(5, 7 - 128, 9));
}

TEST_F(MotionTest, AMoveOfNoTimeLandsInItsSetupAndGoesOnTheNextUpdate) {
    CAdvTheaterVxo* o = MakeObject(1);
    auto* move = new CAdvTheaterVxoMotion_Transration;
    ASSERT_EQ(o->SetMotion(move), S_OK);
    // With a time of 0 Setup itself places the object. The object still holds the finished motion
    // until its next Update, even one of 0 ms.
    ASSERT_EQ(move->Setup(o, 10, 20, 30, 0, false), S_OK);
    EXPECT_EQ(Get3(o, &CAdvTheaterVxo::GetPosition), D3DXVECTOR3(10, 20, 30));
    EXPECT_FALSE(move->IsRunning());
    EXPECT_TRUE(move->IsFinished());
    EXPECT_TRUE(o->IsMotionDone());
    ASSERT_EQ(o->Update(0), S_OK);
    EXPECT_EQ(o->GetMotion(), nullptr);
}

TEST_F(MotionTest, FadesEndInsideTheOpacityRange) {
    const struct {
        INT32 alpha;
        bool relative;
        float end;
    } cases[] = {{-300, true, 0.0f}, {300, false, 255.0f}, {-300, false, 0.0f}};
    // From opacity 200, a relative -300 would give -100 and is held at 0; the absolute 300 is held
    // at 255 and -300 at 0. Deleting the object after each case lets the next one make number 1
    // afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " " << c.relative);
        CAdvTheaterVxo* o = MakeObject(1);
        ASSERT_EQ(o->SetOpacity(200.0f), S_OK);
        CAdvTheaterVxoMotion_Opacity fade;
        fade.object = o;
        ASSERT_EQ(fade.Setup(o, c.alpha, 100, c.relative), S_OK);
        EXPECT_EQ(fade.end, c.end);
        ASSERT_EQ(fade.Update(100), S_OK);
        float now = 0.0f;
        ASSERT_EQ(o->GetOpacity(&now), S_OK);
        EXPECT_NEAR(now, fade.end, 1.0f);
        ASSERT_EQ(player->DeleteVxo(1), S_OK);
    }
}

TEST_F(MotionTest, ScalingEndsWithZOneInBothModes) {
    for (const bool relative : {false, true}) {
        CAdvTheaterVxo* o = MakeObject(1);
        Set3(o, &CAdvTheaterVxo::SetScale, 1, 1, 5);
        CAdvTheaterVxoMotion_Scaling scale;
        scale.object = o;
        // Relative mode adds to the current scale rather than multiplying: 1 + 2 = 3 and 1 + 3 =
        // 4. The z of 5 set above becomes 1 either way.
        ASSERT_EQ(scale.Setup(o, 2.0f, 3.0f, 0, relative), S_OK);
        EXPECT_EQ(Get3(o, &CAdvTheaterVxo::GetScale),
                  relative ? D3DXVECTOR3(3, 4, 1) : D3DXVECTOR3(2, 3, 1));
        ASSERT_EQ(player->DeleteVxo(1), S_OK);
    }
}

TEST_F(MotionTest, FinishJumpsToTheEndOrLeavesTheSwingsAsTheyAre) {
    CAdvTheaterVxo* o = MakeObject(1);
    // A running move jumps to its end; an ended one changes nothing more.
    CAdvTheaterVxoMotion_Transration move;
    move.object = o;
    ASSERT_EQ(move.Setup(o, 100, 128, 0, 1000, false), S_OK);
    // A quarter of the 1000 ms takes x from 0 to 25 of 100.
    ASSERT_EQ(move.Update(250), S_OK);
    EXPECT_FLOAT_EQ(Get3(o, &CAdvTheaterVxo::GetPosition).x, 25.0f);
    ASSERT_EQ(move.Finish(), S_OK);
    EXPECT_FLOAT_EQ(Get3(o, &CAdvTheaterVxo::GetPosition).x, 100.0f);
    // Moved away from the end by hand, so that a second Finish writing the end position again
    // would show as 100 instead of 50.
    Set3(o, &CAdvTheaterVxo::SetPosition, 50, 128, 0);
    ASSERT_EQ(move.Finish(), S_OK);
    EXPECT_FLOAT_EQ(Get3(o, &CAdvTheaterVxo::GetPosition).x, 50.0f);

    // A swing stays where it is; a random swing returns to its base z angle.
    Set3(o, &CAdvTheaterVxo::SetRotation, 0, 0, 10);
    CAdvTheaterVxoMotion_Swing swing;
    swing.object = o;
    // Around the base angle 10 with amplitude 20 and period 400 ms, the swing stands at 10 + 20 =
    // 30 after 100 ms.
    ASSERT_EQ(swing.Setup(o, 20, 400, 0, 0, 0, 0), S_OK);
    ASSERT_EQ(swing.Update(100), S_OK);
    const D3DXVECTOR3 swung = Get3(o, &CAdvTheaterVxo::GetRotation);
    EXPECT_FLOAT_EQ(swung.z, 30.0f); // a quarter period: the amplitude
    ASSERT_EQ(swing.Finish(), S_OK);
    EXPECT_EQ(Get3(o, &CAdvTheaterVxo::GetRotation), swung);
    EXPECT_TRUE(swing.IsRunning());
    EXPECT_FALSE(swing.IsFinished());

    // The swing above left z at 30; the random swing takes its base from the object's angle, so 10
    // is set again before Setup.
    Set3(o, &CAdvTheaterVxo::SetRotation, 0, 0, 10);
    CAdvTheaterVxoMotion_RandomSwing rocking;
    rocking.object = o;
    ASSERT_EQ(rocking.Setup(o, 1, 5, 100, 200), S_OK);
    ASSERT_EQ(rocking.Update(50), S_OK);
    EXPECT_NE(Get3(o, &CAdvTheaterVxo::GetRotation).z, 10.0f);
    ASSERT_EQ(rocking.Finish(), S_OK);
    EXPECT_FLOAT_EQ(Get3(o, &CAdvTheaterVxo::GetRotation).z, 10.0f);
}

TEST_F(MotionTest, RandomSwingBounds) {
    // The first row holds the largest accepted values, 360 degrees and 30000 ms. Each other row
    // breaks one rule: maximum too large, longest time too long, minimum too small, amplitudes
    // reversed, times reversed, shortest time zero.
    const struct {
        float minimum, maximum;
        DWORD shortest, longest;
        HRESULT hr;
    } cases[] = {
        {1.0f, 360.0f, 1, 30000, S_OK},         {1.0f, 360.5f, 1, 30000, E_INVALIDARG},
        {1.0f, 360.0f, 1, 30001, E_INVALIDARG}, {0.0005f, 10.0f, 1, 100, E_INVALIDARG},
        {10.0f, 5.0f, 1, 100, E_INVALIDARG},    {1.0f, 10.0f, 100, 50, E_INVALIDARG},
        {1.0f, 10.0f, 0, 50, E_INVALIDARG},
    };
    CAdvTheaterVxo* o = MakeObject(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << " " << c.longest);
        CAdvTheaterVxoMotion_RandomSwing swing;
        swing.object = o;
        // Filled only for rows that must be refused, and alive until the round ends, so the
        // expected errors cover the Setup call but not the accepted row.
        std::optional<testsupport::CExpectedErrors> refused;
        if (FAILED(c.hr)) {
            refused.emplace();
        }
        EXPECT_EQ(swing.Setup(o, c.minimum, c.maximum, c.shortest, c.longest), c.hr);
    }
}

TEST_F(MotionTest, RandomSwingSegmentsComeFromTheSeededGenerator) {
    CAdvTheaterVxo* o = MakeObject(1);
    Set3(o, &CAdvTheaterVxo::SetRotation, 0, 0, 10);
    // Seeded before Setup so that the draws start at the head of the sequence.
    mirabu::CrtSrand(1); // rand() gives 41, 18467, 6334, 26500 ...
    CAdvTheaterVxoMotion_RandomSwing swing;
    swing.object = o;
    ASSERT_EQ(swing.Setup(o, 2, 10, 100, 300), S_OK);
    // (elapsed, z angle reached): the first segment rises to the maximum in 150 ms, the next
    // ones swing to the other side with amplitude 2 + 8 x (r mod 256) / 256 and last
    // 100 + (200 x (r mod 256)) >> 8 ms.
    const struct {
        DWORD ms;
        float z;
        DWORD nextDuration;
    } steps[] = {{150, 20.0f, 127}, {127, 10.0f - 3.28125f, 203}, {203, 10.0f + 7.9375f, 0}};
    // Each segment after the first takes two draws, amplitude then duration. 41 gives 2 + 8 x 41 /
    // 256 = 3.28125, and 18467 mod 256 = 35 gives 100 + 27 = 127 ms. Then 6334 mod 256 = 190 gives
    // 7.9375, and 26500 mod 256 = 132 gives 203 ms. Each Update lasts exactly one segment, so z
    // stands at its end and the next duration is already drawn.
    for (const auto& s : steps) {
        ASSERT_EQ(swing.Update(s.ms), S_OK);
        EXPECT_NEAR(Get3(o, &CAdvTheaterVxo::GetRotation).z, s.z, 1e-4f);
        // A 0 in the table leaves the duration after the last step unchecked.
        if (s.nextDuration != 0) {
            EXPECT_EQ(swing.duration, s.nextDuration);
        }
    }
}

TEST_F(MotionTest, AWalkCompletesItsStepAfterTheDuration) {
    CAdvTheaterVxo* o = MakeObject(1);
    CAdvTheaterVxoMotion_Walking walk;
    walk.object = o;
    // Two clocks run here: 150 ms for the way and 100 ms for a step. The way adds 100 / 3 to x
    // every 50 ms and stops at 100, while the bob of height 10 is added to y. The motion counts as
    // running until 200 ms, when the step begun before the end is complete.
    ASSERT_EQ(walk.Setup(o, 10, 100, 100, 128, 0, 150, false), S_OK);
    const struct {
        DWORD ms;
        float x, y;
    } frames[] = {
        {50, 100.0f / 3, 128 + 10}, // half a step: at the top
        {50, 200.0f / 3, 128},      // a step done: on the ground
        {50, 100, 128 + 10},        // the duration is over, the second step goes on
        {50, 100, 128},             // and ends on the ground
    };
    for (const auto& f : frames) {
        ASSERT_EQ(walk.Update(f.ms), S_OK);
        const D3DXVECTOR3 p = Get3(o, &CAdvTheaterVxo::GetPosition);
        EXPECT_NEAR(p.x, f.x, 1e-3f);
        EXPECT_NEAR(p.y, f.y, 1e-3f);
    }
    EXPECT_FALSE(walk.IsRunning());
    EXPECT_TRUE(walk.IsFinished());
}

TEST_F(MotionTest, AWalkWithoutStepPeriodMovesWithoutBob) {
    CAdvTheaterVxo* o = MakeObject(1);
    CAdvTheaterVxoMotion_Walking walk;
    walk.object = o;
    // A step period of 0 switches the bob off: the height of 10 has no effect and y stays 128.
    // With no step to complete, the walk ends exactly at its 100 ms.
    ASSERT_EQ(walk.Setup(o, 10, 0, 100, 128, 0, 100, false), S_OK);
    ASSERT_EQ(walk.Update(50), S_OK);
    EXPECT_EQ(Get3(o, &CAdvTheaterVxo::GetPosition), D3DXVECTOR3(50, 128, 0));
    EXPECT_TRUE(walk.IsRunning());
    ASSERT_EQ(walk.Update(50), S_OK);
    EXPECT_EQ(Get3(o, &CAdvTheaterVxo::GetPosition), D3DXVECTOR3(100, 128, 0));
    EXPECT_FALSE(walk.IsRunning());
}

TEST_F(MotionTest, TheBobFollowsTheObjectsAngles) {
    const struct {
        float x, y, z;
        D3DXVECTOR3 bob;
    } cases[] = {
        {0, 0, 0, {0, 10, 0}},
        {90, 0, 0, {0, 0, 10}},  // pitch
        {0, 90, 0, {0, 10, 0}},  // yaw leaves the up axis
        {0, 0, 90, {-10, 0, 0}}, // roll
    };
    CAdvTheaterVxo* o = MakeObject(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        // The angles must be set before Setup, which works out the bob vector from them; no Update
        // is needed to read it.
        Set3(o, &CAdvTheaterVxo::SetRotation, c.x, c.y, c.z);
        CAdvTheaterVxoMotion_Walking walk;
        walk.object = o;
        // The relative move of zero keeps the walk in place. Its height of 10 points along the
        // object's own up axis, so a pitch of 90 degrees turns it to +z and a roll of 90 degrees
        // to -x.
        ASSERT_EQ(walk.Setup(o, 10, 100, 0, 0, 0, 100, true), S_OK);
        EXPECT_NEAR(walk.bob[0], c.bob.x, 1e-4f);
        EXPECT_NEAR(walk.bob[1], c.bob.y, 1e-4f);
        EXPECT_NEAR(walk.bob[2], c.bob.z, 1e-4f);
    }
}

} // namespace
} // namespace theatertest
