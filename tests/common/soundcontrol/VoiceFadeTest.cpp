// The music going down while a voice plays, on 16 ms frames.
#include <gtest/gtest.h>

#include "common/systemoption/SettingListPropProc.h"
#include "tests/common/soundcontrol/SoundSceneTestSupport.h"

using namespace soundtest;
using AdvSound::CSndObject;

namespace {

// Checks how the music volume follows the voices registered for a fade. SetUp starts the music
// with lowering switched on; the tests then register kVoice and let time pass, either through 16
// ms frames or by handing milliseconds straight to UpdateVoiceFade. Results are read from the
// shared fade state and position, the entry count and the volume of the playing music. A voice has
// to be registered before its state can be set, and its entry has to go before the music rises
// again.
constexpr DWORD kVoice = 1 * VOICE_ID_CHARACTER_UNIT + 1; // voice 1 of character 1
constexpr INT32 kLowered = 100;                           // the music's level during voices

class VoiceFadeTest : public SoundSceneTest {
protected:
    void SetUp() override {
        SoundSceneTest::SetUp();
        g_SystemInf.SetBgmFadeOnVoice(true);
        g_SystemInf.SetVolume(4, kLowered);
        ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 1, true, 0, 256));
        m_Bgm = Sound(SOUND_KIND_BGM, 1);
        ASSERT_NE(nullptr, m_Bgm);
    }
    // The frames until the fade reaches the state.
    int FramesUntil(DWORD state) {
        // Counting from 1 makes the result the number of frames run. 500 frames of 16 ms allow a
        // fade 8 seconds before -1 reports that the state was not reached.
        for (int frame = 1; frame <= 500; ++frame) {
            Frame();
            if (g_VoiceFadeState == state) {
                return frame;
            }
        }
        return -1;
    }

    CSndObject* m_Bgm = nullptr;
};

TEST_F(VoiceFadeTest, TheMusicGoesDownInTheFadeTimeAndComesBackInTheSame) {
    EXPECT_EQ(VOICEFADE_FULL, GetBgmDuckState());
    // DirectSound volumes are attenuations, so 0 means full loudness, not silence.
    EXPECT_EQ(0, m_Bgm->GetDsVolume());
    ASSERT_TRUE(RegisterVoiceFade(kVoice));
    EXPECT_EQ(VOICEFADE_MOVING, g_VoiceFadeState);
    EXPECT_EQ(63, FramesUntil(VOICEFADE_LOWERED)); // 63 x 16 ms pass 1000 ms
    // 63 frames make 1008 ms, but the position stops at the fade time.
    EXPECT_EQ(1000, GetVoiceFadePosition());
    EXPECT_EQ(kLowered, GetFadedBgmVolume(255));
    EXPECT_EQ(VolumeToDecibel(kLowered), m_Bgm->GetDsVolume());
    EXPECT_EQ(VOICEFADE_LOWERED, GetBgmDuckState());

    // The voice plays; its entry ends with it, and the music rises in the same time.
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 1, 1, false, 0));
    ASSERT_TRUE(SetVoiceFadeState(kVoice, VPFVS_STARTED));
    Frames(10);
    EXPECT_EQ(1u, GetVoiceFadeEntryCount());
    EXPECT_EQ(VOICEFADE_LOWERED, g_VoiceFadeState);
    int ended = 0;
    // The bound of 200 frames, 3200 ms, keeps a voice that does not end from hanging the test.
    while (GetVoiceFadeEntryCount() != 0 && ended < 200) {
        Frame();
        ++ended;
    }
    ASSERT_EQ(0u, GetVoiceFadeEntryCount());
    EXPECT_EQ(VOICEFADE_MOVING, g_VoiceFadeState);
    EXPECT_EQ(62, FramesUntil(VOICEFADE_FULL)); // the frame that released it rose first
    EXPECT_EQ(0, GetVoiceFadePosition());
    EXPECT_EQ(0, m_Bgm->GetDsVolume());
}

TEST_F(VoiceFadeTest, ANewFadeTimeKeepsTheLevelAndStretchesTheRest) {
    ASSERT_TRUE(RegisterVoiceFade(kVoice));
    ASSERT_TRUE(UpdateVoiceFade(500));
    EXPECT_EQ(500, GetVoiceFadePosition());
    const INT32 level = GetFadedBgmVolume(255);
    g_SystemInf.SetVoiceFadeTime(2000);
    // An update of 0 ms takes in the new time without moving on: 500 of 1000 becomes 1000 of 2000,
    // still half way, so the level stays the same.
    ASSERT_TRUE(UpdateVoiceFade(0));
    EXPECT_EQ(1000, GetVoiceFadePosition());
    EXPECT_EQ(2000, GetVoiceFadeTime());
    EXPECT_EQ(level, GetFadedBgmVolume(255));
    // 1000 + 999 is 1999, one short of the new time; the next millisecond completes the fade.
    ASSERT_TRUE(UpdateVoiceFade(999));
    EXPECT_EQ(VOICEFADE_MOVING, g_VoiceFadeState);
    ASSERT_TRUE(UpdateVoiceFade(1));
    EXPECT_EQ(VOICEFADE_LOWERED, g_VoiceFadeState);

    // A frame of five minutes counts 100,000 ms; one of 2^32 - 1 ms does not run backwards.
    ReleaseVoiceFade(0);
    // Releasing 0 dropped the entry of kVoice although 0 is not its number, so the fade turns back
    // towards full.
    EXPECT_EQ(VOICEFADE_MOVING, g_VoiceFadeState);
    ASSERT_TRUE(UpdateVoiceFade(5 * 60 * 1000));
    EXPECT_EQ(VOICEFADE_FULL, g_VoiceFadeState);
    ASSERT_TRUE(RegisterVoiceFade(kVoice));
    // As a signed number this would be -1; the position has to end at the fade time instead.
    ASSERT_TRUE(UpdateVoiceFade(0xFFFFFFFFu));
    EXPECT_EQ(2000, GetVoiceFadePosition());
    EXPECT_EQ(VOICEFADE_LOWERED, g_VoiceFadeState);
}

TEST_F(VoiceFadeTest, WithLoweringOffTheMusicNeverChanges) {
    g_SystemInf.SetBgmFadeOnVoice(false);
    ASSERT_TRUE(RegisterVoiceFade(kVoice));
    for (int frame = 0; frame < 70; ++frame) {
        Frame();
        ASSERT_EQ(0, m_Bgm->GetDsVolume()) << frame;
    }
    // 70 frames are 1120 ms, so the position still runs to its end with lowering off; the volume
    // and the duck state do not follow it.
    EXPECT_EQ(1000, GetVoiceFadePosition());
    EXPECT_EQ(0u, GetBgmDuckState());
}

TEST_F(VoiceFadeTest, EntriesAreOnePerVoice) {
    testsupport::CCapturedLog log;
    ASSERT_TRUE(RegisterVoiceFade(kVoice));
    // A second registration of the same voice is refused with a warning and leaves the first entry
    // in place.
    EXPECT_FALSE(RegisterVoiceFade(kVoice));
    EXPECT_TRUE(log.Contains(u"warning"));
    EXPECT_EQ(1u, GetVoiceFadeEntryCount());
    EXPECT_FALSE(SetVoiceFadeState(kVoice + 1, VPFVS_STARTED));
    ReleaseVoiceFade(kVoice + 1);
    EXPECT_EQ(1u, GetVoiceFadeEntryCount());
    ReleaseVoiceFade(kVoice);
    EXPECT_EQ(0u, GetVoiceFadeEntryCount());

    // Voices switched off register nothing; neither does a run without sound.
    g_SystemInf.SetVoiceEnabled(false);
    // Registering still reports success here, so callers need not treat a disabled voice as an
    // error.
    EXPECT_TRUE(RegisterVoiceFade(kVoice));
    EXPECT_EQ(0u, GetVoiceFadeEntryCount());
    g_SystemInf.SetVoiceEnabled(true);
    ASSERT_TRUE(RegisterVoiceFade(kVoice));
    g_SoundEnabled = false;
    // An update without sound succeeds too, and drops the entry registered just before.
    EXPECT_TRUE(UpdateVoiceFade(16));
    g_SoundEnabled = true;
    EXPECT_EQ(0u, GetVoiceFadeEntryCount());
}

TEST_F(VoiceFadeTest, TheSettingsReachTheSoundsThroughTheirLink) {
    ISettingsSound* link = GetSoundSettingsLink();
    ASSERT_NE(nullptr, link);
    g_SystemInf.SetVolume(0, 128);
    // Storing a volume does not touch sounds that already play; the link has to pass it on.
    EXPECT_EQ(0, m_Bgm->GetDsVolume());
    link->UpdateAllVolumes();
    EXPECT_EQ(VolumeToDecibel(128), m_Bgm->GetDsVolume());

    // A new fade time is taken as it is: the position stays where it was.
    ASSERT_TRUE(RegisterVoiceFade(kVoice));
    ASSERT_TRUE(UpdateVoiceFade(500));
    g_SystemInf.SetVoiceFadeTime(2000);
    link->RefreshVoiceFadeTime();
    EXPECT_EQ(2000, GetVoiceFadeTime());
    // The refresh has already taken the 2000, so this update finds no change to rescale. Without
    // the refresh, 500 would become 1000, as in the stretching test above.
    ASSERT_TRUE(UpdateVoiceFade(0));
    EXPECT_EQ(500, GetVoiceFadePosition());
}

} // namespace
