// The camera move to a preset on the demo's first theater actor, whose motion holds two camera
// presets: the eye goes from the current preset to the chosen one, and the chosen one becomes the
// object's camera only when asked.
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/game/AdvPart/AdvTheater/TheaterTestSupport.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/vxobuild/VxoText.h"

namespace theatertest {
namespace {

class TheaterCameraTest : public TheaterTest {
protected:
    void SetUp() override {
        TheaterTest::SetUp();
        std::ifstream in(std::filesystem::path(MIRABU_SOURCE_DIR) / "demo/atcp/theater_a.txt");
        std::stringstream text;
        text << in.rdbuf();
        std::vector<vxobuild::SMotion> motions;
        vxobuild::SOptions options;
        std::string error;
        ASSERT_TRUE(vxobuild::ParseVxoText(text.str(), &motions, &options, &error)) << error;
        const std::vector<BYTE> bytes = vxobuild::Build(motions, options);
        WriteFile("atcp/actor.vxo", std::string(bytes.begin(), bytes.end()));
        // The actor's picture, which its texture names.
        imgsynth::SPngSpec picture;
        picture.width = 16;
        picture.height = 32;
        picture.colourType = 2;
        picture.pattern = imgsynth::EPattern::Checker;
        WriteFile("atsg/theater_a.png", imgsynth::MakePng(picture));
    }
    // The eye as the frame's drawing computes it.
    std::array<float, 3> Eye() {
        GetVxoSharedCamera().Update();
        std::array<float, 3> eye{};
        EXPECT_EQ(player->GetCameraEye(eye.data()), S_OK);
        return eye;
    }

    CHeadlessDevice m_Device; // the actor's picture becomes a texture
};

TEST_F(TheaterCameraTest, TheEyeMovesToTheChosenPreset) {
    // first: how far along the eye is after the first frame of 16 ms.
    const struct {
        int select, ease, time;
        DWORD cameraAfter;
        float first;
    } cases[] = {{1, 0, 32, 1, 0.5f},
                 {0, 0, 32, 0, 0.5f},
                 {0, 0, 0, 0, 1.0f},
                 {1, 0, 0, 1, 1.0f},
                 {1, 1, 48, 1, 0.25f}}; // eased: a quarter of the way after a third of the time
    std::array<float, 3> end{};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "select " << c.select << " ease " << c.ease << " time "
                                        << c.time);
        // A fresh player and shared camera for each case.
        player.reset();
        CTestVXOPlay::ReleaseAllShared();
        CTestVXOPlay::SetPackNames(kTheaterArchive, u"atcp");
        player = std::make_unique<CAdvTheaterPlayer>();
        ASSERT_EQ(player->Initialize(), S_OK);
        Run("vxo_create 1, \"actor.vxo\", \"main\", \"\", 1, 0, 0\nvxo_visible 1, 1\n"
            "vxo_play 1\nwait 48\ncamera_preset 1, 1, " +
            std::to_string(c.select) + ", " + std::to_string(c.ease) + ", " + std::to_string(c.time) +
            "\nvxo_create 9, \"stage.vxo\", \"main\", \"\", 0, 0, 0\n");
        ASSERT_NE(FrameWhen([&] { return Object(1) != nullptr; }), -1);
        ASSERT_EQ(Object(1)->GetCameraCount(), 2u);
        const std::array<float, 3> start = Eye();
        // The distinct eyes from the start to the marker.
        std::vector<std::array<float, 3>> eyes{start};
        ASSERT_NE(FrameWhen([&] {
                      if (Eye() != eyes.back()) {
                          eyes.push_back(Eye());
                      }
                      return Object(9) != nullptr;
                  }),
                  -1);
        ASSERT_EQ(eyes.size(), c.time == 0 ? 2u : size_t(c.time / 16 + 1));
        // In a straight line from the start to the end.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(eyes[1][i], eyes[0][i] + (eyes.back()[i] - eyes[0][i]) * c.first, 0.01f)
                << i;
        }
        if (end == std::array<float, 3>{}) {
            end = eyes.back();
            EXPECT_GT(std::abs(end[0] - start[0]) + std::abs(end[1] - start[1]), 100.0f);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(eyes.back()[i], end[i], 0.01f) << i;
        }
        EXPECT_EQ(Object(1)->GetCameraIndex(), c.cameraAfter);
    }
}

} // namespace
} // namespace theatertest
