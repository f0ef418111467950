// A headless demo: two scenes of its own, switched by a fade out and in, a cross fade, a
// dissolve and a mosaic, with PNGs of chosen frames in <build>/transition-demo.
#include "TransitionTestSupport.h"

#include "common/effectcontrol/transition/Fade.h"
#include "common/effectcontrol/transition/Trans_CrossFade.h"
#include "common/effectcontrol/transition/Trans_Dissolve.h"
#include "common/effectcontrol/transition/Trans_Mosaic.h"

#include <map>

using namespace transtest;

namespace {

class TransitionDemo : public EffectTest {
protected:
    // Runs frames of 20 ms and writes the frames whose kind-time index is listed.
    void RunAndShoot(const std::string& name, CTaskInfo** slot,
                     const std::map<int, std::string>& shots, int frames) {
        for (int i = 0; i < frames && !HasFatalFailure(); ++i) {
            Frame(20);
            if (const auto it = shots.find(i); it != shots.end()) {
                const std::filesystem::path path = folder / (name + "-" + it->second + ".png");
                EXPECT_TRUE(WritePicture(path, BackBuffer())) << path;
                written.push_back(path);
            }
            if (slot != nullptr && *slot == nullptr) {
                break;
            }
        }
    }
    // A transition from the scene shown to the next: started, captured, then the scene changes.
    template <typename Start> void Switch(const std::string& name, EScene next, Start start) {
        CTaskInfo*& slot = NewSlot();
        ASSERT_EQ(start(&slot), S_OK);
        Frame(20); // the capture
        Scene().scene = next;
        RunAndShoot(name, &slot,
                    {{1, "start"}, {13, "quarter"}, {26, "half"}, {38, "three-quarters"}}, 80);
        EXPECT_EQ(slot, nullptr) << name;
        EXPECT_EQ(BackBuffer(), ScenePicture(next)) << name;
    }

    std::filesystem::path folder = OutputFolder("transition-demo");
    std::vector<std::filesystem::path> written;
};

TEST_F(TransitionDemo, FadeCrossFadeDissolveAndMosaic) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove(entry.path());
    }
    Scene().scene = EScene::Grid;
    Frames(2, 20);

    // Fade out to black over 400 ms, the scene changes under the black, fade in over 400 ms.
    CTaskInfo*& fade = NewSlot();
    ASSERT_EQ(StartFade(&fade, nullptr, 400, RGB(0, 0, 0), 0, BLEND_NORMAL, 0, kEffectDrPrio),
              S_OK);
    RunAndShoot("fade-out", nullptr, {{10, "half"}, {20, "black"}}, 21);
    EXPECT_FALSE(IsFadeRunning(fade));
    EXPECT_EQ(Pixel(400, 300), 0u);
    StopTaskAndClearSlot(fade);
    Scene().scene = EScene::Bands;
    ASSERT_EQ(StartFade(&fade, nullptr, 400, RGB(0, 0, 0), 1, BLEND_NORMAL, 0, kEffectDrPrio),
              S_OK);
    RunAndShoot("fade-in", nullptr, {{0, "black"}, {11, "half"}}, 22);
    EXPECT_FALSE(IsFadeRunning(fade));
    StopTaskAndClearSlot(fade);
    Frame(20);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Bands));

    Switch("crossfade", EScene::Grid, [](CTaskInfo** slot) {
        return StartTransCrossFade(slot, nullptr, 1000, kEffectDrPrio);
    });
    Switch("dissolve", EScene::Bands,
           [](CTaskInfo** slot) { return StartTransDissolve(slot, nullptr, 1000, kEffectDrPrio); });
    Switch("mosaic", EScene::Grid,
           [](CTaskInfo** slot) { return StartTransMosaic(slot, nullptr, 1000, kEffectDrPrio); });
    EXPECT_EQ(written.size(), 16u);
    for (const auto& path : written) {
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
}

} // namespace
