// The adventure's sound commands run as assembled scripts on the live sound manager and the
// null audio device: the clamps of times and volumes with their skip rules, the stack, and the
// frames in which the waits let the next command run.
#include <gtest/gtest.h>

#include "common/scenariocontrol/ScenarioSkip.h"
#include "tests/common/soundcontrol/SoundSceneTestSupport.h"
#include "tests/game/AdvPart/SceneCommandsTestSupport.h"
#include "tests/support/StrictRun.h"

using AdvSound::CSndObject;
using namespace soundtest;

namespace {

constexpr UINT64 kClick = scenarioaction::kLeftClick;
constexpr UINT64 kFastForward = scenarioaction::kFastForward;

class SoundCommandsTest : public SoundSceneTest {
protected:
    void SetUp() override {
        SoundSceneTest::SetUp();
        script = std::make_unique<scenecmd::CSceneScript>();
        script->SetUp();
    }
    void TearDown() override {
        script->TearDown();
        script.reset();
        SoundSceneTest::TearDown();
    }
    void Start(const std::string& body) { script->Start(m_Folder.Path() / "Data", body); }
    // The frame in which "set $a, 1" after the commands ran; -1 when it did not within limit.
    int MarkerFrame(int limit = 10) {
        return script->FrameOfMarker(1, limit, [this] { SoundSceneTest::Frame(); });
    }
    // Frames of machine and sound with the player's input.
    void Frames(int count, UINT64 held, UINT64 pressed = 0) {
        for (int i = 0; i < count; ++i) {
            script->Frame(held, pressed);
            SoundSceneTest::Frame();
        }
    }
    // A scripted command with the player's input held through its frame.
    int MarkerFrameHeld(UINT64 held) {
        script->Frame(held);
        SoundSceneTest::Frame();
        return script->Marker() == 1 ? script->FrameNumber() : -1;
    }
    static INT32 Volume(DWORD kind, INT32 number) {
        CSndObject* object = Sound(kind, number);
        return object != nullptr ? static_cast<INT32>(object->GetVolume()) : -1;
    }

    std::unique_ptr<scenecmd::CSceneScript> script;
};

// Each row: one command, the skip mode, then the volume of the sound 20 frames (320 ms) later: a
// fade of 30000 ms has reached 2 or 3, one of 2000 ms about 41, none the full volume.
TEST_F(SoundCommandsTest, TimesAndVolumesAreClampedAndSkippingCutsTheFades) {
    struct SRow {
        const char* command;
        BYTE skipMode;
        INT32 low;
        INT32 high;
    };
    const SRow rows[] = {
        {"bgm_play 1, -5, 256", 0, 1, 4},       // 30000 ms
        {"bgm_play 1, 40000, 256", 0, 1, 4},    // 30000 ms
        {"bgm_play 1, 2000, 256", 0, 35, 45},   // as given
        {"bgm_play 1, 2000, 256", 1, 256, 256}, // skip mode: at once
        {"bgm_play_once 1, 2000, 256", 1, 256, 256},
        {"bgm_change 0, 1, -5", 0, 256, 256}, // below 1: at once
        {"bgm_play 1, 0, 300", 0, 256, 256},
        {"bgm_play 1, 0, -4", 0, 0, 0},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.command);
        TearDown();
        SetUp();
        g_SkipMode = row.skipMode;
        Start(std::string("    ") + row.command + "\n    set $a, 1");
        EXPECT_EQ(1, MarkerFrame());
        SoundSceneTest::Frames(19);
        const INT32 volume = Volume(SOUND_KIND_BGM, 1);
        EXPECT_GE(volume, row.low);
        EXPECT_LE(volume, row.high);
    }
}

TEST_F(SoundCommandsTest, APlayOrVolumeChangeOfNumberZeroStopsTheScenario) {
    for (const char* command :
         {"bgm_play 0, 0, 256", "bgm_volume 0, 0, 256", "se_volume 0, 0, 9"}) {
        SCOPED_TRACE(command);
        TearDown();
        SetUp();
        testsupport::CExpectedErrors stops; // number 0 is refused
        Start(std::string("    ") + command + "\n    set $a, 1");
        EXPECT_EQ(-1, MarkerFrame(3));
        EXPECT_TRUE(script->Stopped());
        EXPECT_EQ(static_cast<DWORD>(E_INVALIDARG), script->stopCode);
    }
}

TEST_F(SoundCommandsTest, StopAllAndChangeFromAllOthersFadeEveryOtherTuneOut) {
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 1, true, 0, 256));
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 2, true, 0, 256));
    SoundSceneTest::Frames(2);
    Start("    bgm_stop 0, 500\n    set $a, 1");
    EXPECT_EQ(1, MarkerFrame());
    for (INT32 number : {1, 2}) {
        ASSERT_NE(nullptr, Sound(SOUND_KIND_BGM, number));
        EXPECT_TRUE(IsSoundFadingToStop(&g_SoundManager, Sound(SOUND_KIND_BGM, number)));
    }

    TearDown();
    SetUp();
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 1, true, 0, 256));
    SoundSceneTest::Frames(2);
    Start("    bgm_change 0, 2, 1000\n    set $a, 1");
    EXPECT_EQ(1, MarkerFrame());
    EXPECT_TRUE(IsSoundFadingToStop(&g_SoundManager, Sound(SOUND_KIND_BGM, 1)));
    CSndObject* next = Sound(SOUND_KIND_BGM, 2);
    ASSERT_NE(nullptr, next);
    EXPECT_TRUE(next->IsLooping());
    EXPECT_TRUE(HasSoundFade(&g_SoundManager, next));
    EXPECT_FALSE(IsSoundFadingToStop(&g_SoundManager, next));
}

TEST_F(SoundCommandsTest, EffectsUnderFastForwardPlayOnlyWhenTheyLoop) {
    struct SRow {
        const char* command;
        UINT64 held;
        INT32 volume; // of SE 1 in the frame after; -1 for none
        bool looping;
        bool reported;
    };
    const SRow rows[] = {
        {"se_play 1, 500, 200, 0", kFastForward, -1, false, false},
        {"se_play 1, 500, 200, 1", kFastForward, 200, true, false},
        {"se_play 1, 0, 200, 0", 0, 200, false, false},
        {"se_play 0, 500, 200, 1", 0, 0, false, true}, // SE 1 once, silent
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.command);
        TearDown();
        SetUp();
        testsupport::CCapturedLog log;
        Start(std::string("    ") + row.command + "\n    set $a, 1");
        EXPECT_EQ(1, MarkerFrameHeld(row.held));
        EXPECT_EQ(row.volume, Volume(SOUND_KIND_SE, 1));
        if (CSndObject* se = Sound(SOUND_KIND_SE, 1); se != nullptr) {
            EXPECT_EQ(row.looping, se->IsLooping());
        }
        EXPECT_EQ(row.reported, log.Contains(u"ＳＥの番号には１以上の値を指定してください。"));
    }
}

TEST_F(SoundCommandsTest, AVoiceUnderTheSkipModeIsNotPlayed) {
    g_SkipMode = 1;
    Start("    voice_play[value=100001]\n    set $a, 1");
    EXPECT_EQ(1, MarkerFrame());
    EXPECT_FALSE(IsVoicePlaying(0, true));
}

TEST_F(SoundCommandsTest, TheStackTakesTenStatesAndPopsByItsFlags) {
    testsupport::CCapturedLog log;
    std::string body;
    for (int i = 0; i < 11; ++i) {
        body += "    sound_push\n";
    }
    Start(body + "    set $a, 1");
    EXPECT_EQ(1, MarkerFrame());
    EXPECT_EQ(10u, g_SoundStack.GetDepth());
    EXPECT_TRUE(log.Contains(u"サウンドスタックが満杯です。"));

    struct SRow {
        const char* flags;
        bool bgm1;      // the pushed tune is there again
        bool bgm2Stops; // the tune started after the push fades out
        bool se;        // the effect started after the push plays on
    };
    const SRow rows[] = {
        {"0x01", true, true, false},
        {"0x44", true, false, true},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.flags);
        TearDown();
        SetUp();
        ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 1, true, 0, 256));
        SoundSceneTest::Frames(2);
        Start(std::string("    sound_push\n    bgm_change 1, 2, 0\n    se_play 1, 0, 256, 1\n"
                          "    yield\n    sound_pop 500, ") +
              row.flags + "\n    set $a, 1");
        EXPECT_EQ(2, MarkerFrame());
        EXPECT_EQ(0u, g_SoundStack.GetDepth());
        EXPECT_EQ(row.bgm1, Sound(SOUND_KIND_BGM, 1) != nullptr);
        CSndObject* bgm2 = Sound(SOUND_KIND_BGM, 2);
        ASSERT_NE(nullptr, bgm2);
        EXPECT_EQ(row.bgm2Stops, IsSoundFadingToStop(&g_SoundManager, bgm2));
        EXPECT_EQ(row.se, Sound(SOUND_KIND_SE, 1) != nullptr);
    }

    TearDown();
    SetUp();
    testsupport::CCapturedLog empty;
    Start("    sound_pop 0, 1\n    set $a, 1");
    EXPECT_EQ(1, MarkerFrame());
    EXPECT_TRUE(empty.Contains(u"サウンドスタックが空です。"));
}

// The effect wait: no effect, a skip click, the skip mode. The voice wait: the skip mode alone
// does not end it, a skip click does. Each row names the frame of the next command: a stopped
// sound is gone in the frame after the stop, the wait ends there and the next command runs in
// the frame after that.
TEST_F(SoundCommandsTest, TheWaitsEndWhenTheSoundsDoOrASkipStopsThem) {
    struct SRow {
        const char* wait;
        bool se;
        bool voice;
        BYTE skipMode;
        int clickFrame; // 0: none
        int markerFrame;
    };
    const SRow rows[] = {
        {"se_wait", false, false, 0, 0, 2},   {"se_wait", true, false, 0, 3, 5},
        {"se_wait", true, false, 1, 0, 3},    {"voice_wait", false, true, 1, 0, -1},
        {"voice_wait", false, true, 0, 3, 5},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(std::string(row.wait) + " " + std::to_string(row.clickFrame) + " " +
                     std::to_string(row.skipMode));
        TearDown();
        SetUp();
        if (row.se) {
            // A long effect: the tunes' bank in the effects' place.
            WriteBytes(m_Folder.Path() / "Data" / "se0000.bin", DemoBank("bgm"));
            ASSERT_EQ(S_OK, ControlSe(SOUND_OP_PLAY, 1, true, 0, 256));
        }
        if (row.voice) {
            ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 1, 0, true, 0));
        }
        SoundSceneTest::Frames(2);
        g_SkipMode = row.skipMode;
        Start(std::string("    ") + row.wait + "\n    set $a, 1");
        int marker = -1;
        bool clickWaitSeen = false;
        for (int frame = 1; frame <= 8 && marker < 0; ++frame) {
            Frames(1, 0, frame == row.clickFrame ? kClick : 0);
            clickWaitSeen = clickWaitSeen || script->adventure.clickWaitActive;
            if (script->Marker() == 1) {
                marker = frame;
            }
        }
        EXPECT_EQ(row.markerFrame, marker);
        // While an effect plays the adventure waits as for a click (the icon shows Push); the
        // end of the wait ends that.
        EXPECT_EQ(clickWaitSeen, row.se);
        EXPECT_FALSE(script->adventure.clickWaitActive);
    }
}

TEST_F(SoundCommandsTest, AFadeInFromTheScriptGrowsLouderInTheDevicesSamples) {
    mirabu::audio::StartNullCapture();
    Start("    bgm_play 1, 1000, 256\n    set $a, 1");
    EXPECT_EQ(1, MarkerFrame());
    SoundSceneTest::Frames(69);
    const std::vector<std::int16_t> capture = mirabu::audio::TakeNullCapture();
    int previous = 0;
    for (size_t tenth = 1; tenth < 10; ++tenth) {
        const int peak = Peak(capture, tenth * 4410, (tenth + 1) * 4410);
        EXPECT_GT(peak, previous) << tenth;
        previous = peak;
    }
}

} // namespace
