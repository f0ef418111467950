/*
 * Plays key tracks on the box scene and checks the offsets, texture coordinates and alpha values
 * after given frame times. SObjectScene puts tracks on the scene's object and SGroupScene puts
 * keys on its material; both build and load the scene in their constructor, after which a test
 * calls Animate and reads the result. Key durations are in seconds, while frame times and step
 * intervals are in milliseconds. Tracks loop, so a long wait after a move holds its end value.
 */
#include <gtest/gtest.h>

#include "game/vgssceneutil/VGScene.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

using vgstest::Key;
using vgstest::ReadBytes;

namespace {

using namespace vgstest::tracks;

// One object on the box with the given tracks.
struct SObjectScene {
    CVGScene scene;
    CVGSObject* object = nullptr;

    // Each inner vector becomes the track of the same index. The read is checked with EXPECT
    // because ASSERT returns from the function, which a constructor does not allow; a failed read
    // is recorded and the test goes on.
    explicit SObjectScene(std::vector<std::vector<vgsbuild::SKey>> tracks) {
        vgsbuild::SScene s = vgstest::BoxScene();
        for (size_t i = 0; i < tracks.size(); ++i) {
            s.objects[0].tracks[i] = tracks[i];
        }
        EXPECT_EQ(S_OK, ReadBytes(&scene, vgsbuild::BuildScene(s)));
        object = scene.GetObject(0);
    }
    void Frames(int n, DWORD ms) {
        for (int i = 0; i < n; ++i) {
            scene.Animate(ms);
        }
    }
};

// The box whose material animates its first layer with the given keys.
struct SGroupScene {
    CVGScene scene;
    CVGSMesh* mesh = nullptr;

    explicit SGroupScene(std::vector<vgsbuild::SKey> keys) {
        vgsbuild::SScene s = vgstest::BoxScene();
        s.materials[0].keys[0] = std::move(keys);
        EXPECT_EQ(S_OK, ReadBytes(&scene, vgsbuild::BuildScene(s)));
        mesh = scene.GetMesh(0);
    }
    // Coordinates lie as u, v pairs, so vertex 3 has its u at index 6 and its v at index 7.
    float U(DWORD v) { return mesh->GetTexCoords(false, 0)[v * 2]; }
    float V(DWORD v) { return mesh->GetTexCoords(false, 0)[v * 2 + 1]; }
    // Alpha is the top byte of the colour.
    DWORD Alpha(DWORD v) { return mesh->GetColours(false)[v] >> 24; }
};

} // namespace

TEST(VgsTrackTest, TweenEasings) {
    // With half the time gone, accelerating gives 10 * 0.5 * 0.5 = 2.5 and decelerating gives 10 *
    // (1 - 0.25) = 7.5.
    struct SCase {
        int mode;
        float atHalf;
    } cases[] = {{CVGSTween::ModeLinear, 5.0f},
                 {CVGSTween::ModeAccelerate, 2.5f},
                 {CVGSTween::ModeDecelerate, 7.5f}};
    for (const SCase& c : cases) {
        CVGSTween t;
        t.Init(1000, 0, 10, c.mode);
        // Advance returns 1 while time is left and 0 on the call that reaches the end.
        EXPECT_EQ(1, t.Advance(500));
        EXPECT_FLOAT_EQ(c.atHalf, t.current) << c.mode;
        EXPECT_EQ(0, t.Advance(500));
        EXPECT_EQ(10.0f, t.current);
    }
    EXPECT_EQ(CVGSTween::ModeAccelerate, CVGSTween::ModeFromEasing(1));
    EXPECT_EQ(CVGSTween::ModeDecelerate, CVGSTween::ModeFromEasing(2));
    // An easing number without a mode of its own falls back to linear.
    EXPECT_EQ(CVGSTween::ModeLinear, CVGSTween::ModeFromEasing(7));
}

TEST(VgsTrackTest, MoveEasesOverItsDuration) {
    for (const auto& [easing, half] : {std::pair{1u, 2.5f}, std::pair{2u, 7.5f}}) {
        SObjectScene s({{Key(kMove, 1, easing, {10, 0, 0}), Key(kWait, 10)}});
        s.Frames(5, 100);
        EXPECT_NEAR(half, s.object->positionOffset[0], 1e-4f) << easing;
        s.Frames(5, 100);
        EXPECT_NEAR(10.0f, s.object->positionOffset[0], 1e-4f);
    }
}

TEST(VgsTrackTest, MoveStepAddsAtMostOneStepPerFrame) {
    SObjectScene s({{Key(kMoveStep, 1, 300, {1, 0, 0}), Key(kWait, 10)}});
    std::vector<float> seen;
    for (int i = 0; i < 10; ++i) {
        s.scene.Animate(100);
        seen.push_back(s.object->positionOffset[0]);
    }
    // Steps fall due at 300, 600 and 900 ms, which are frames 3, 6 and 9.
    EXPECT_EQ((std::vector<float>{0, 0, 1, 1, 1, 2, 2, 2, 3, 3}), seen);

    SObjectScene slow({{Key(kMoveStep, 1, 300, {1, 0, 0}), Key(kWait, 10)}});
    // 700 ms hold two intervals of 300 ms, yet a single frame adds one step only.
    slow.scene.Animate(700);
    EXPECT_EQ(1.0f, slow.object->positionOffset[0]);
}

TEST(VgsTrackTest, ANegativeStepOfADamagedSceneStepsEveryFrameWithoutOverflow) {
    // Every frame is a step and carries the frame's time over, up to the most the time holds;
    // the sanitizer build stops at an overflow of the carried time.
    SObjectScene s({{Key(kMoveStep, 1000, DWORD(-8519680), {1, 0, 0})}});
    // The frame time is the largest signed 32-bit value, so adding any positive carried time to it
    // would overflow. One step of 1 in each of four frames gives the minimum of 4.
    s.Frames(4, 0x7FFFFFFF);
    EXPECT_GE(s.object->positionOffset[0], 4.0f);
}

TEST(VgsTrackTest, RotateContinuesFromTheLastAngle) {
    SObjectScene s({{Key(kRotate, 1, 0, {0, 90, 0}), Key(kRotate, 1, 0, {0, 90, 0})}});
    // 1.5 s finish the first turn of 90 degrees and half of the second: 90 + 45 = 135. The second
    // key adds to the angle reached and does not aim for 90 again.
    s.Frames(15, 100);
    EXPECT_NEAR(135.0f, s.object->rotationOffset[1], 1e-3f);
    s.Frames(5, 100);
    EXPECT_NEAR(180.0f, s.object->rotationOffset[1], 1e-3f);
}

TEST(VgsTrackTest, RecoverSnapsBackOncePerLoop) {
    // The move runs at 1 unit per second on track 0 while track 1 waits 1 s and then recovers.
    SObjectScene s({{Key(kMove, 100, 0, {100, 0, 0})}, {Key(kWait, 1), Key(kRecoverPos, 0)}});
    s.Frames(9, 100);
    EXPECT_NEAR(0.9f, s.object->positionOffset[0], 1e-4f);
    s.Frames(1, 100); // the wait ends at 1 s and the recover runs in the same frame
    EXPECT_EQ(0.0f, s.object->positionOffset[0]);
    s.Frames(5, 100);
    // The move goes on from the start position: 0.5 s after the recover the offset is 0.5, not
    // 1.5. A recover in every frame would have held it at 0.
    EXPECT_NEAR(0.5f, s.object->positionOffset[0], 1e-4f);
}

TEST(VgsTrackTest, ZeroDurationKeysHandOverTheFrame) {
    // Objects: the following key gets the whole frame.
    SObjectScene object({{Key(kWait, 0), Key(kMove, 1, 0, {10, 0, 0})}});
    object.Frames(1, 100);
    EXPECT_NEAR(1.0f, object.object->positionOffset[0], 1e-4f);

    // Face groups: the following key starts in the same frame with 0 ms.
    SGroupScene group({Key(kWait, 0), Key(kAlphaChange, 1, 0, {-1})});
    group.scene.Animate(100);
    EXPECT_EQ(255u, group.Alpha(0));
    group.scene.Animate(100);
    // A tenth of the fade leaves 255 * 0.9 = 229.5, rounded to 230.
    EXPECT_EQ(230u, group.Alpha(0));
}

TEST(VgsTrackTest, AlphaChangeFadesAndClamps) {
    // The second key goes on fading after alpha has reached 0, which is what tests the lower
    // limit.
    SGroupScene s({Key(kAlphaChange, 1, 0, {-1}), Key(kAlphaChange, 1, 0, {-1})});
    for (int i = 0; i < 10; ++i) {
        s.scene.Animate(100);
    }
    EXPECT_EQ(0u, s.Alpha(0));
    EXPECT_EQ(0xFFFFFFu, s.mesh->GetColours(false)[0] & 0xFFFFFF);
    s.scene.Animate(500);
    EXPECT_EQ(0u, s.Alpha(0)); // never below 0
}

TEST(VgsTrackTest, TexStepExStepsCellsAndRows) {
    SGroupScene s({Key(kTexStepEx, 100, 100, {0.25f, 0.5f}, 0)});
    const float u0 = s.U(0), v0 = s.V(0);
    std::vector<std::pair<float, float>> seen;
    for (int i = 0; i < 5; ++i) {
        s.scene.Animate(100);
        seen.emplace_back(s.U(0) - u0, s.V(0) - v0);
    }
    // Four cells of 0.25 fill a row, so the fourth step also moves v by 0.5. U is not set back at
    // the new row but keeps growing past 1.
    const std::vector<std::pair<float, float>> expected = {
        {0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {1.0f, 0.5f}, {1.25f, 0.5f}};
    EXPECT_EQ(expected, seen);
}

TEST(VgsTrackTest, AZeroTimeTrackEndsTheFrame) {
    // No key on either track uses up time, so Animate has to stop by itself instead of looping
    // until the frame is spent.
    SObjectScene s({{Key(kWait, 0)}, {Key(kRecoverPos, 0), Key(kWait, 0)}});
    s.Frames(3, 100); // would loop forever without the bound
    EXPECT_EQ(0u, s.object->GetTrack(0).GetIndex());

    SGroupScene g({Key(kWait, 0)});
    g.scene.Animate(100);
    // Getting here is the check: Animate has returned.
    SUCCEED();
}
