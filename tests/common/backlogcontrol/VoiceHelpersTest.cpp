// The backlog's voice helpers on the null sound device: a voice id names its speaker, a switched-
// off speaker plays nothing but still gets its character flag, a text's voices play at once, and
// a fading voice still counts as playing.
#include "common/backlogcontrol/BackLog.h"
#include "common/backlogcontrol/TextHistory.h"
#include "common/savecontrol/GlobalSave.h"
#include "tests/common/soundcontrol/SoundSceneTestSupport.h"

namespace {

using namespace soundtest;

constexpr DWORD kVoice = 1 * VOICE_ID_CHARACTER_UNIT + 1; // voice 1 of character 1

class VoiceHelpersTest : public SoundSceneTest {
protected:
    void SetUp() override {
        SoundSceneTest::SetUp();
        g_GlobalSaveRecord.characterFlags = 0;
    }
};

TEST_F(VoiceHelpersTest, SpeakerSwitchAndFlag) {
    g_SystemInf.SetCharacterVoiceEnabled(1, false);
    EXPECT_EQ(PlayCharacterVoice(kVoice), 1);
    EXPECT_TRUE(IsCharacterFlagSet(1));
    Frame();
    EXPECT_FALSE(IsAnyVoicePlaying());

    g_SystemInf.SetCharacterVoiceEnabled(1, true);
    EXPECT_EQ(PlayCharacterVoice(kVoice), S_OK);
    Frame();
    EXPECT_TRUE(IsAnyVoicePlaying());
}

TEST_F(VoiceHelpersTest, ListPlaysAndAFadingVoiceStillCounts) {
    CTextLine line;
    line.m_VoiceCount = 1;
    line.m_VoiceIds[0] = kVoice;
    PlayVoiceList(&line);
    Frame();
    ASSERT_TRUE(IsAnyVoicePlaying());
    // The backlog's 100 ms fade: playing until it has run out.
    ASSERT_EQ(ControlVoice(SOUND_OP_STOP, 0, 0, false, 100), S_OK);
    Frame();
    EXPECT_TRUE(IsAnyVoicePlaying());
    Frames(10);
    EXPECT_FALSE(IsAnyVoicePlaying());
    PlayVoiceList(nullptr);
}

} // namespace
