// A headless demo: roll flips turning in and away, a scroll, slides in and out, a 45-degree
// wipe, zoom variants 0 and 3, focus lines with a flickering blur, a three-cycle flash, a
// decaying shake and a surprise, with PNGs of chosen frames in <build>/screeneffect-demo.
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"

#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/screeneffect/Flash.h"
#include "common/effectcontrol/screeneffect/Shake.h"
#include "common/effectcontrol/screeneffect/Surprise.h"
#include "common/effectcontrol/transition/Trans_RollFlip.h"
#include "common/effectcontrol/transition/Trans_Scroll.h"
#include "common/effectcontrol/transition/Trans_Slide.h"
#include "common/effectcontrol/transition/Trans_Wipe.h"
#include "common/effectcontrol/transition/Trans_Zoom.h"
#include "platform/base/Random.h"

#include <map>

using namespace transtest;

namespace {

// Runs transitions and screen effects one after another in 20 ms frames and writes three pictures
// of each. Switch starts a transition, gives it one frame to capture the old scene, changes the
// scene and then checks that the task ended by itself on the plain new scene. Effect has no such
// end to check, so it stops whatever is still running. Both hand their slot to RunAndShoot, which
// takes a null slot as the end of the task and adds to a shared count of pictures, compared with
// the expected total at the end.
class ScreenEffectDemo : public EffectTest {
protected:
    // Frames of 20 ms; the frames whose index is listed are written.
    void RunAndShoot(const std::string& name, CTaskInfo** slot,
                     const std::map<int, std::string>& shots, int frames) {
        // A fatal failure stays recorded for the rest of the test, so after one the later runs
        // advance no frame and write no picture either.
        for (int i = 0; i < frames && !HasFatalFailure(); ++i) {
            Frame(20);
            if (const auto it = shots.find(i); it != shots.end()) {
                const std::filesystem::path path = folder / (name + "-" + it->second + ".png");
                EXPECT_TRUE(WritePicture(path, BackBuffer())) << path;
                ++written;
            }
            // The picture is written before this check, so a listed frame in which the task ends
            // is still kept.
            if (slot != nullptr && *slot == nullptr) {
                break;
            }
        }
    }
    template <typename Start> void Switch(const std::string& name, EScene next, Start start) {
        CTaskInfo*& slot = NewSlot();
        ASSERT_EQ(start(&slot), S_OK) << name;
        Frame(20); // the capture
        Scene().scene = next;
        RunAndShoot(name, &slot, {{1, "start"}, {13, "quarter"}, {26, "half"}}, 80);
        EXPECT_EQ(slot, nullptr) << name;
        // The loop breaks in the frame that clears the slot, so that same frame must already show
        // the bare new scene.
        EXPECT_EQ(BackBuffer(), ScenePicture(next)) << name;
    }
    template <typename Start> void Effect(const std::string& name, Start start) {
        CTaskInfo*& slot = NewSlot();
        ASSERT_EQ(start(&slot), S_OK) << name;
        RunAndShoot(name, &slot, {{3, "a"}, {8, "b"}, {14, "c"}}, 80);
        StopTaskAndClearSlot(slot);
        Frame(20);
    }

    std::filesystem::path folder = OutputFolder("screeneffect-demo");
    int written = 0;
};

TEST_F(ScreenEffectDemo, TransitionsAndEffects) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove(entry.path());
    }
    // The scenes alternate from here, with Grid on screen when the first switch starts towards
    // Bands. Old and new picture thus differ in each switch; with equal ones the final comparison
    // would hold even if nothing had moved.
    Scene().scene = EScene::Grid;
    Frames(2, 20);
    Switch("rollflip-in", EScene::Bands,
           [](CTaskInfo** s) { return StartTransRollFlip(s, nullptr, 1000, 0, kEffectDrPrio); });
    Switch("rollflip-away", EScene::Grid,
           [](CTaskInfo** s) { return StartTransRollFlip(s, nullptr, 1000, 3, kEffectDrPrio); });
    Switch("scroll", EScene::Bands, [](CTaskInfo** s) {
        return StartTransScroll(s, nullptr, 1000, 3, 0xFFFFFFFF, kEffectDrPrio);
    });
    Switch("slide-in", EScene::Grid,
           [](CTaskInfo** s) { return StartTransSlideIn(s, nullptr, 1000, 3, kEffectDrPrio); });
    Switch("slide-out", EScene::Bands,
           [](CTaskInfo** s) { return StartTransSlideOut(s, nullptr, 1000, 6, kEffectDrPrio); });
    Switch("wipe-45", EScene::Grid, [](CTaskInfo** s) {
        return StartTransWipe(s, nullptr, 1000, 0.785398f, 160, kEffectDrPrio);
    });
    Switch("zoom-0", EScene::Bands, [](CTaskInfo** s) {
        return StartTransZoom(s, nullptr, 1000, 0x1000, 50.0f, kEffectDrPrio);
    });
    Switch("zoom-3", EScene::Grid, [](CTaskInfo** s) {
        return StartTransZoom(s, nullptr, 1000, 0x1003, 2.2f, kEffectDrPrio);
    });

    mirabu::CrtSrand(5);
    FocusLineParam lines;
    ASSERT_EQ(MakeFocusLinePreset(&lines, 5, nullptr, ToFillColour(0xFFFFFF), 1, 1), S_OK);
    Effect("focuslines", [&](CTaskInfo** s) {
        return StartFocusLine(s, nullptr, 0, &lines, 0, kEffectDrPrio, 1);
    });
    Effect("flash", [](CTaskInfo** s) {
        return StartScreenFlash(s, nullptr, ToFillColour(0xFFFFFF), 200, BLEND_ADD, 60, 20, 60, 3,
                                0, kEffectDrPrio);
    });
    const ShakeParams shake{16, 8, 120, 8, SHAKE_WAVE_SINE, 1};
    Effect("shake", [&](CTaskInfo** s) {
        return StartScreenShake(s, nullptr, &shake, 0, kEffectDrPrio, 1);
    });
    Effect("surprise", [](CTaskInfo** s) {
        return StartScreenSurprise(s, nullptr, 0, kEffectDrPrio, 400, 0.04f, 0.04f, 200,
                                   BLEND_NORMAL, 6, ToFillColour(0xFFFFFF), 128, BLEND_ADD);
    });
    // Eight switches and four effects with three pictures each make 36. An effect that ended too
    // early would lower the count: the flash lasts 3 * (60 + 20 + 60) = 420 ms, or 21 frames, so
    // its last picture at index 14 still falls inside.
    EXPECT_EQ(written, 8 * 3 + 4 * 3);
}

} // namespace
