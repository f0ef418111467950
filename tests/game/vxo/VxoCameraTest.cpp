// The shared VXO camera: orbit and zoom, mirroring, shake, and the presets a motion fills.
#include <gtest/gtest.h>

#include <cmath>

#include "game/vxo/VxoCommand.h"
#include "game/vxo/VxoFileRead.h"
#include "platform/base/Random.h"
#include "tests/support/StrictRun.h"

namespace {

// Allows an absolute error of 1e-3 per axis, since rotated float positions need not come out
// exact.
void ExpectNear(const D3DXVECTOR3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-3f);
    EXPECT_NEAR(v.y, y, 1e-3f);
    EXPECT_NEAR(v.z, z, 1e-3f);
}

TEST(VxoCamera, ZoomMovesTheEyeAlongTheOrbit) {
    CTest3DCamera camera;
    camera.Update();
    ExpectNear(camera.m_eye, 0, 0, -750);
    ExpectNear(camera.m_target, 0, 0, 0);
    ExpectNear(camera.m_up, 0, 1, 0);
    // The distance changes at once, 750 x 2 = 1500, while the eye is checked only after the next
    // Update. A larger zoom raises m_distance and brings the eye closer.
    camera.SetZoom(2.0f);
    EXPECT_EQ(camera.m_distance, 1500.0f);
    camera.Update();
    ExpectNear(camera.m_eye, 0, 0, -375); // radius 750 x 750 / 1500
    EXPECT_FLOAT_EQ(camera.GetZoom(), 2.0f);
}

// Both cameras get the same input and differ only in m_mirrored, so the plain one supplies the
// expected numbers.
TEST(VxoCamera, MirroringNegatesEyeTargetAndRoll) {
    CTest3DCamera plain, mirrored;
    for (CTest3DCamera* c : {&plain, &mirrored}) {
        c->SetEye(100, 50, -700);
        c->SetTarget(20, 0, 0);
        c->SetAngles(0, 0, 30);
    }
    mirrored.m_mirrored = true;
    plain.Update();
    mirrored.Update();
    ExpectNear(mirrored.m_eye, -plain.m_eye.x, plain.m_eye.y, plain.m_eye.z);
    ExpectNear(mirrored.m_target, -plain.m_target.x, plain.m_target.y, plain.m_target.z);
    EXPECT_NEAR(mirrored.m_roll, -plain.m_roll, 1e-4f);
    ExpectNear(mirrored.m_up, -plain.m_up.x, plain.m_up.y, 0);
}

TEST(VxoCamera, ShakeChangesEverySecondFrameWithinItsRange) {
    // A fixed seed keeps the offsets independent of numbers drawn by earlier tests.
    mirabu::CrtSrand(7);
    CTest3DCamera camera;
    camera.SetShake(2, 5, 10, 0, 0, 0, 0, 0, 40);
    float previous = 0.0f;
    bool varied = false;
    for (int frame = 0; frame < 40; ++frame) {
        camera.ShakeStep();
        const float x = camera.m_shakeOffset.x;
        if (frame == 39) {
            EXPECT_EQ(x, 0.0f); // back to rest at the end frame
            break;
        }
        // A half range of 5 and a full range of 10 give whole offsets from 0 - 5 to 9 - 5.
        EXPECT_GE(x, -5.0f);
        EXPECT_LE(x, 4.0f);
        EXPECT_EQ(camera.m_shakeOffset.y, 0.0f);
        if (frame % 2 == 1) {
            EXPECT_EQ(x, previous) << frame;
        }
        // Frame 0 is left out because previous still holds its starting 0. One change is enough,
        // as two draws in a row may be equal.
        varied = varied || (frame > 0 && x != previous);
        previous = x;
    }
    EXPECT_TRUE(varied);
    // Period 0 and full range 0 do not divide by zero.
    camera.SetShake(0, 3, 0, 0, 0, 0, 0, 0, 2);
    // The half range of 3 must not leak through as -3 when the full range is 0.
    camera.ShakeStep();
    EXPECT_EQ(camera.m_shakeOffset.x, 0.0f);
}

TEST(VxoCamera, PresetsTakeTheFinalValuesOfTheirCameras) {
    VxoMotion motion;
    VxoCommandRecord records[5];
    records[0].id = 1; // camera object, number 3, on layer 2
    records[0].layer = 2;
    records[0].p[7] = 4;
    records[0].p[10] = 3;
    records[1].id = 13; // its eye
    records[1].layer = 2;
    records[1].SetF(0, 500);
    records[1].SetF(1, 100);
    records[1].SetF(2, -900);
    records[2].id = 19;
    records[2].layer = 2;
    records[2].SetF(0, 1500);
    records[3].id = 17;
    records[3].layer = 2;
    records[3].SetF(0, 20);
    records[4].id = 11; // a layer without camera: reported, written nowhere
    records[4].layer = 7;
    motion.commands = records;
    motion.commandCount = motion.commandsRead = 5;
    VxoMotionSet set;
    set.selected = &motion;
    // Starts above zero so that the check for 0 below proves the build resets it.
    set.markCountA = 4;
    CTest3DCamera presets[VXO_CAMERA_PRESETS];
    {
        testsupport::CExpectedErrors noCamera; // the layer without a camera
        EXPECT_EQ(BuildVxoCameraPresets(&set, presets), 1);
    }
    EXPECT_EQ(set.markCountA, 0u);
    // Screen position 500, 100 becomes 500 - 400 = 100 and 300 - 100 = 200, which fits the centre
    // of an 800 x 600 canvas; z is kept.
    ExpectNear(presets[3].m_baseEye, 100, 200, -900);
    EXPECT_EQ(presets[3].m_distance, 1500.0f);
    EXPECT_EQ(presets[3].m_anglesB.y, -20.0f);
    ExpectNear(presets[0].m_baseEye, 0, 0, -750);
    // The set and the motion only borrow objects on the stack, so both pointers are dropped before
    // the destructors run.
    set.selected = nullptr;
    motion.commands = nullptr;
}

} // namespace
