/*
 * Runs the object3d script commands in a test adventure and checks what they leave behind in the
 * object's task, its settings and the adventure's save data. A test hands script lines to Begin,
 * moves the game on with Frame, FramesToNext or DrawFrame, and reads $gStep through Step to learn
 * how far the script has come. Sub-animations are loaded by name, so their files must be written
 * before the script asks for them. The last test goes the other way: it fills in the save data by
 * hand and has the adventure rebuild the object from it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/FrameStep.h"
#include "game/AdvPart/AdvPartWedObjectWork.h"
#include "tests/common/advobject/AdvObjectTestSupport.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/game/AdvPart/AdvCommandTestSupport.h"
#include "tests/support/StrictRun.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

// Four such frames make up the 200 ms that both sub-animations below last, so the frame count
// expected of the wait depends on this value.
constexpr DWORD kFrameMs = 50;
// The colour stays red while alpha climbs from 0 to 255, so reaching the end shows as an opaque
// fill of 0xFF0000.
constexpr char kFade[] = "KeyFrame 0 { FadeColor 255 0 0 0 linear; }\n"
                         "KeyFrame 200 { FadeColor 255 0 0 255 none; }\n";
// As long as kFade but without a FadeColor key, to show that a playing sub-animation does not
// bring a fill with it.
constexpr char kCameraOnly[] =
    "KeyFrame 0 { CamFov 100 linear; }\nKeyFrame 200 { CamFov 200 none; }\n";

class Object3DCommandsTest : public advcommandtest::AdvCommandTest {
protected:
    void SetUp() override {
        AdvCommandTest::SetUp();
        g_FrameElapsedMs = kFrameMs;
    }
    void TearDown() override {
        // The frame time is a global that outlives the fixture, so it must not stay at 50 ms for
        // the tests that follow.
        g_FrameElapsedMs = 0;
        AdvCommandTest::TearDown();
    }

    // A sub-animation in the object archive's loose folder: the text form, or compiled.
    void WriteAnimation(const std::string& name, const std::string& text, bool compiled) {
        std::string bytes = text;
        if (compiled) {
            std::string errors;
            // A failed ASSERT returns from this helper only. The calling test goes on without the
            // file and then fails where it loads it.
            ASSERT_TRUE(dtfac::Compile(text, name, &bytes, &errors)) << errors;
        }
        // The extension separates the two forms, so a text and a compiled file can stand side by
        // side under one name.
        const std::filesystem::path path =
            m_Data.Path() / "o3d" / "anim" / (name + (compiled ? ".dta" : ".def"));
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps compiled bytes free of newline translation, and the temporary stream
        // closes at the end of the statement, so the file is complete before a script loads it.
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result. The pointer may
    // therefore be null, and tests that keep it check it first.
    CTWork_AdvWedObject* Object() {
        CTWork_AdvWedObject* work = nullptr;
        EXPECT_EQ(S_OK, GetAdvWedObjectWork(adventure->wedObjectTask, &work));
        return work;
    }

    // The frame drawn over a black screen, as 0x00RRGGBB.
    std::vector<std::uint32_t> DrawFrame() {
        // Clearing first keeps the previous picture from passing for a new one. Frame also moves
        // the script and a running sub-animation on by 50 ms, so calling this is never just a look
        // at the screen.
        EXPECT_EQ(S_OK, g_Graphics.Clear());
        EXPECT_TRUE(Frame());
        return gfxtest::BackBufferRgb();
    }
};

TEST_F(Object3DCommandsTest, StartTakesTheDrawPriorityOfItsType) {
    struct SCase {
        int type;
        int sub;
        DWORD priority;
        bool error;
    };
    // The type supplies the high part of the priority and the second argument the low part: type 2
    // with 5 gives 0x04000005, while types 0 and 1 add nothing. Type 3 with 0x1000000 gives
    // 0x07000000, the argument reaching into the type's part, and type 9 is unknown. Both are
    // reported as errors, yet the object still starts with the priority listed.
    const SCase kCases[] = {
        {2, 5, 0x04000005, false},        {0, 5, 5, false}, {1, 5, 5, false},
        {3, 0x1000000, 0x07000000, true}, {9, 7, 7, true},
    };
    for (const SCase& c : kCases) {
        testsupport::CCapturedLog log;
        Begin("    object3d_start " + std::to_string(c.type) + ", " + std::to_string(c.sub) +
              ", \"box\", 1\n    object3d_wait_load\n    object3d_reserved1\n"
              "    object3d_reserved2");
        // Zero further frames means that the start, the load wait and the two reserved commands
        // all went through in the frame that Begin ran.
        EXPECT_EQ(0, FramesToNext()) << c.type;
        ASSERT_NE(nullptr, adventure->wedObjectTask);
        EXPECT_EQ(c.priority, adventure->wedObjectTask->DrPrio()) << c.type;
        EXPECT_EQ(c.priority, adventure->saveData.wedObjectValue);
        EXPECT_EQ(1, adventure->saveData.wedObjectActive);
        EXPECT_EQ(0, adventure->saveData.wedObjectVisible);
        EXPECT_EQ(u"box", std::u16string(adventure->saveData.wedObjectName));
        bool reported = false;
        for (const auto& line : log.Lines()) {
            // Both words must stand in one line, so an error from another source file does not
            // count as this command's report.
            reported = reported || (line.text.find(u"APS_Object3D.cpp") != std::u16string::npos &&
                                    line.text.find(u"error") != std::u16string::npos);
        }
        EXPECT_EQ(c.error, reported) << c.type;
    }
}

TEST_F(Object3DCommandsTest, ShowCameraAndStop) {
    Begin("    object3d_start 3, 0, \"box\", 0\n    object3d_show 1\n"
          "    object3d_cam_position 1, -2, 3\n    object3d_cam_lookat 4, 5, -6\n"
          "    object3d_cam_fov 4500\n    set $gStep, 3\n    yield\n    object3d_show 0\n"
          "    object3d_stop");
    // The script stands at its yield here, with the object shown and the camera set, so the state
    // can be read before the remaining lines hide and stop it.
    ASSERT_EQ(3, Step());
    CTWork_AdvWedObject* object = Object();
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(1, adventure->saveData.wedObjectVisible);
    EXPECT_TRUE(adventure->wedObjectTask->GetFlags() & TASKFLAG_DRAW);
    EXPECT_FLOAT_EQ(-2.0f, object->settings.camPosition[1]);
    EXPECT_FLOAT_EQ(-6.0f, object->settings.camLookAt[2]);
    // The command stores the number as given. A CamFov key in a sub-animation is scaled instead:
    // 4500 there reads back as 45.
    EXPECT_FLOAT_EQ(4500.0f, object->settings.camFov);
    // After the yield: hide, then stop, which ends its frame.
    EXPECT_EQ(2, FramesToNext());
    EXPECT_EQ(nullptr, adventure->wedObjectTask);
    EXPECT_EQ(0, adventure->saveData.wedObjectActive);
    EXPECT_EQ(0, adventure->saveData.wedObjectVisible);
}

TEST_F(Object3DCommandsTest, TheFadeFillDrawsOnlyWithFadeKeys) {
    // The picture goes to the build folder, not to the test's data folder, so that it can be
    // looked at after the run.
    const std::filesystem::path folder =
        std::filesystem::path(MIRABU_BUILD_DIR) / "advpart-object3d";
    std::filesystem::create_directories(folder);
    WriteAnimation("fade", kFade, false);
    WriteAnimation("camera", kCameraOnly, false);
    Begin("    object3d_start 4, 0, \"box\", 0\n    object3d_show 1\n"
          "    object3d_play_sub_animation \"camera\", 1\n    set $gStep, 3\n    yield\n    yield\n"
          "    object3d_play_sub_animation \"fade\", 0\n    set $gStep, 4\n    yield\n"
          "    object3d_wait_sub_animation 0");
    ASSERT_EQ(3, Step());
    // This frame takes the script from its first yield to the second, with only the camera
    // sub-animation playing.
    const std::vector<std::uint32_t> none = DrawFrame();
    // Row 300, column 400 of a picture 800 pixels wide: index 240400.
    EXPECT_NE(0xFF0000u, none[300 * 800 + 400]);
    EXPECT_FALSE(Object()->subAnimation.HasTrack(AdvPart::SubAnimTrackFadeColor));
    EXPECT_TRUE(AdvWedObjectIsLooping(adventure->wedObjectTask));

    // Passes the second yield: the fade replaces the looping camera animation, and $gStep becomes
    // 4 before the script yields again.
    ASSERT_TRUE(Frame());
    ASSERT_EQ(4, Step());
    EXPECT_FALSE(AdvWedObjectIsLooping(adventure->wedObjectTask));
    EXPECT_EQ(u"fade", std::u16string(adventure->saveData.wedSubAnimName));
    // The wait ends in the frame in which the sub-animation stops at its end (200 ms).
    int frames = 0;
    std::vector<std::uint32_t> full;
    // The lines above set only 3 and 4, so a 2 means that the script has got past the wait. The
    // limit of 10 frames turns a wait that never ends into a failed count instead of a hang.
    while (Step() != 2 && frames < 10) {
        full = DrawFrame();
        ++frames;
    }
    // Four frames of 50 ms.
    EXPECT_EQ(4, frames);
    EXPECT_FALSE(AdvWedObjectIsPlaying(adventure->wedObjectTask));
    EXPECT_EQ(255u, Object()->settings.fadeAlpha);
    EXPECT_EQ(0xFF0000u, Object()->settings.fadeColor);
    // Drawn once more after playing has stopped, so the check covers the values the sub-animation
    // left in the settings and not a frame from the middle of the fade.
    full = DrawFrame();
    EXPECT_TRUE(advtest::WriteFramePng((folder / "fade-fill.png").string(), full));
    // The first, a middle and the last pixel stand for the whole screen: the fill must reach both
    // corners.
    for (size_t at : {size_t(0), size_t(300 * 800 + 400), full.size() - 1}) {
        EXPECT_EQ(0xFF0000u, full[at]) << at;
    }
}

TEST_F(Object3DCommandsTest, SubAnimationFilesAndPlaying) {
    WriteAnimation("both", kFade, false);
    WriteAnimation("both", kFade, true);
    WriteAnimation("text", kFade, false);
    WriteAnimation("still", "KeyFrame 0 { FadeColor 1 2 3 4 none; }\n", false);
    Begin("    object3d_start 4, 0, \"box\", 0");
    CTaskInfo* task = adventure->wedObjectTask;
    CTWork_AdvWedObject* object = Object();
    ASSERT_NE(nullptr, object);
    {
        testsupport::CExpectedErrors nothingToPlay;
        // The object exists but has no sub-animation yet, so playing is refused with E_ABORT.
        EXPECT_EQ(E_ABORT, object->Play());
    }

    ASSERT_EQ(S_OK, adventure->StartWedSubAnimation(u"both", false));
    // With both forms present under one name, the compiled one wins. The next start finds only a
    // text file and must turn the flag off again.
    EXPECT_TRUE(object->compiledAnimation);
    ASSERT_EQ(S_OK, adventure->StartWedSubAnimation(u"text", false));
    EXPECT_FALSE(object->compiledAnimation);
    EXPECT_EQ(200u, object->subAnimation.GetLength());

    // Nothing to play in a file whose only keys are at 0.
    ASSERT_EQ(S_OK, adventure->StartWedSubAnimation(u"still", false));
    {
        testsupport::CExpectedErrors nothingToPlay;
        // Loading such a file succeeds and only playing it is refused, because its length is 0.
        EXPECT_EQ(E_ABORT, AdvWedObjectPlaySubAnimation(task));
    }

    testsupport::CCapturedLog log;
    EXPECT_TRUE(FAILED(adventure->StartWedSubAnimation(u"missing", false)));
    // A failed start also empties the saved name, so a save made now does not point to a
    // sub-animation that could not be loaded.
    EXPECT_EQ(0, adventure->saveData.wedSubAnimName[0]);
    EXPECT_EQ(E_INVALIDARG, adventure->StartWedSubAnimation(nullptr, false));
    // A name of 261 characters is refused as too long, with an error of its own, and not as an
    // invalid argument.
    EXPECT_EQ(HR_INSUFFICIENT_BUFFER,
              adventure->StartWedSubAnimation(std::u16string(261, u'a').c_str(), false));
}

TEST_F(Object3DCommandsTest, WaitAndStopOfTheSubAnimation) {
    WriteAnimation("fade", kFade, false);
    struct SCase {
        const char* lines;
        bool skipMode;
        bool emptied;
    };
    const SCase kCases[] = {
        // A looping sub-animation has no end to wait for.
        {"    object3d_play_sub_animation \"fade\", 1\n    object3d_wait_sub_animation 0", false,
         false},
        // Under skip, a skippable wait jumps to the end and drops the sub-animation.
        {"    object3d_play_sub_animation \"fade\", 0\n    object3d_wait_sub_animation 1", true,
         true},
        {"    object3d_play_sub_animation \"fade\", 0\n    object3d_stop_sub_animation", false,
         true},
    };
    for (const SCase& c : kCases) {
        g_SkipMode = 0;
        Begin("    object3d_start 4, 0, \"box\", 0\n    set $gStep, 3\n    yield\n" +
              std::string(c.lines));
        // Skip goes on only after Begin, so the object starts under normal conditions and just the
        // lines after the yield run with it.
        g_SkipMode = c.skipMode ? 1 : 0;
        ASSERT_TRUE(Frame());
        // The frame above must have been enough in all three cases, although the fade lasts four
        // frames.
        EXPECT_EQ(0, FramesToNext()) << c.lines;
        CTWork_AdvWedObject* object = Object();
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(c.emptied, object->subAnimation.GetLength() == 0) << c.lines;
        EXPECT_EQ(c.emptied, adventure->saveData.wedSubAnimName[0] == 0) << c.lines;
        if (c.emptied) {
            // Left at its last frame; nothing is drawn any more.
            EXPECT_EQ(255u, object->settings.fadeAlpha) << c.lines;
            EXPECT_FALSE(object->playing);
        }
    }
    g_SkipMode = 0;
}

TEST_F(Object3DCommandsTest, ARestoredObjectKeepsItsSettingsAndVisibility) {
    Begin("");
    for (BYTE visible : {BYTE(0), BYTE(1)}) {
        // The object from the previous round is still running and has to go before the save record
        // is filled in for the next one.
        adventure->StopWedObject();
        adventure->saveData.wedObjectActive = 1;
        adventure->saveData.wedObjectVisible = visible;
        // The saved value is the finished draw priority, type part included. A restart uses it
        // unchanged and does not build it again from a type and a number.
        adventure->saveData.wedObjectValue = 0x06000010;
        mirabu::WStrCopy(adventure->saveData.wedObjectName, ADV_NAME_CHARS, u"box");
        adventure->saveData.wedObjectState = SAdvWedObjectSettings();
        adventure->saveData.wedObjectState.fadeColor = 0x123456;
        adventure->saveData.wedObjectState.camFov = 30.0f;
        ASSERT_EQ(S_OK, adventure->RestartWedObject());
        ASSERT_NE(nullptr, adventure->wedObjectTask);
        EXPECT_EQ(0x06000010u, adventure->wedObjectTask->DrPrio());
        EXPECT_EQ(visible != 0, (adventure->wedObjectTask->GetFlags() & TASKFLAG_DRAW) != 0);
        EXPECT_EQ(0x123456u, Object()->settings.fadeColor);
        EXPECT_FLOAT_EQ(30.0f, Object()->settings.camFov);
        // A save takes the running object's settings.
        ASSERT_EQ(S_OK, AdvWedObjectSetCamFov(adventure->wedObjectTask, 12.0f));
        ASSERT_EQ(S_OK, adventure->PrepareSave());
        EXPECT_FLOAT_EQ(12.0f, adventure->saveData.wedObjectState.camFov);
    }
}

} // namespace
