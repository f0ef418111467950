// Sound objects played by kind and number on the null device: fades, the end of a sound,
// replays, queries, a missing bank, and the object's saved record.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/soundcontrol/module/Asm_FX_Fade.h"
#include "lib/app/CRC.h"
#include "platform/sound/WaveFile.h"
#include "tests/common/soundcontrol/SoundSceneTestSupport.h"

using namespace soundtest;
using AdvSound::CSndObject;

namespace {

void WriteWave(const std::string& path, const std::vector<std::int16_t>& samples) {
    std::vector<BYTE> bytes(mirabu::audio::kWaveHeaderBytes + samples.size() * 2);
    mirabu::audio::MakeWaveHeader(bytes.data(), 2, 44100, static_cast<DWORD>(samples.size() * 2));
    mirabu::audio::PutSamples(bytes.data() + mirabu::audio::kWaveHeaderBytes, samples.data(),
                              samples.size());
    WriteBytes(path, bytes);
}

TEST_F(SoundSceneTest, APlayWithAFadeGrowsLouderFrameByFrame) {
    mirabu::audio::StartNullCapture();
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 1, true, 1000, 256));
    CSndObject* bgm = Sound(SOUND_KIND_BGM, 1);
    ASSERT_NE(nullptr, bgm);
    EXPECT_EQ(0u, bgm->GetVolume()); // a new object fades in from 0
    EXPECT_TRUE(bgm->IsLooping());

    // The fade's volume and the player's attenuation, per frame; kept beside the capture.
    std::string table = "frame  ms    volume  player (1/100 dB)\n";
    DWORD last = 0;
    int lowered = -1;
    for (int frame = 1; frame <= 70; ++frame) {
        Frame();
        const DWORD volume = bgm->GetVolume();
        EXPECT_GE(volume, last) << frame;
        EXPECT_EQ(VolumeToDecibel(static_cast<INT32>((volume * 255) >> 8)), bgm->GetDsVolume());
        if (volume == 256 && lowered < 0) {
            lowered = frame;
        }
        last = volume;
        char line[64];
        std::snprintf(line, sizeof line, "%5d  %4d  %6u  %6d\n", frame, frame * 16, volume,
                      bgm->GetDsVolume());
        table += line;
    }
    // The new object's task first runs in the next frame; 63 frames of 16 ms later the fade has
    // passed 1000 ms and is gone.
    EXPECT_EQ(64, lowered);
    EXPECT_EQ(nullptr, bgm->GetModule(SOUND_FADE_KEY));
    EXPECT_TRUE(bgm->IsPlayerPlaying());
    const std::vector<std::int16_t> capture = mirabu::audio::TakeNullCapture();
    std::ofstream(std::string(MIRABU_BUILD_DIR) + "/bgm-fade-in.txt") << table;
    WriteWave(std::string(MIRABU_BUILD_DIR) + "/bgm-fade-in.wav", capture);
    // Louder tenth by tenth of the second.
    int previous = 0;
    for (size_t tenth = 1; tenth < 10; ++tenth) {
        const int peak = Peak(capture, tenth * 4410, (tenth + 1) * 4410);
        EXPECT_GT(peak, previous) << tenth;
        previous = peak;
    }
    EXPECT_GT(Peak(capture, 44100, 48000), 4000);
}

TEST_F(SoundSceneTest, AStopWithAFadeRemovesTheObjectAfterTheFade) {
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 1, true, 0, 256));
    Frames(3);
    ASSERT_EQ(S_FALSE, ControlBgm(SOUND_OP_STOP, 1, false, 1000, 256));
    CSndObject* bgm = Sound(SOUND_KIND_BGM, 1);
    ASSERT_NE(nullptr, bgm);
    EXPECT_TRUE(IsSoundFadingToStop(&g_SoundManager, bgm));
    Frames(62); // 992 ms
    ASSERT_EQ(bgm, Sound(SOUND_KIND_BGM, 1));
    EXPECT_EQ(3u, bgm->GetVolume()); // 256 - (253 x 256 >> 8)
    Frame();                         // 1008 ms: silent and stopped
    ASSERT_EQ(bgm, Sound(SOUND_KIND_BGM, 1));
    EXPECT_FALSE(bgm->IsPlaying());
    Frame(); // its task ends and takes the object with it
    EXPECT_EQ(nullptr, Sound(SOUND_KIND_BGM, 1));
    EXPECT_EQ(SOUND_QUERY_NONE, QuerySound(1, SOUND_KIND_BGM, true));
}

TEST_F(SoundSceneTest, ANonLoopingEffectEndsWithItsSoundALoopingTuneStays) {
    ASSERT_EQ(S_OK, ControlSe(SOUND_OP_PLAY, 1, false, 0, 256)); // 60 ms of tone, 20 of silence
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 2, true, 0, 256)); // 3.2 s, looping whole
    int goneAt = -1;
    for (int frame = 1; frame <= 250; ++frame) {
        Frame();
        if (goneAt < 0 && Sound(SOUND_KIND_SE, 1) == nullptr) {
            goneAt = frame * 16;
        }
    }
    // The player sees its end at the next mixing period; the object goes in the frame after.
    EXPECT_GE(goneAt, 80);
    EXPECT_LE(goneAt, 80 + 12 + 2 * 16);
    CSndObject* bgm = Sound(SOUND_KIND_BGM, 2);
    ASSERT_NE(nullptr, bgm); // 4 s later
    EXPECT_TRUE(bgm->IsPlayerPlaying());
}

class SoundReplayTest : public SoundSceneTest {
protected:
    void SetUp() override {
        SoundSceneTest::SetUp();
        // Three tunes of 5 s.
        std::vector<std::vector<BYTE>> tunes;
        for (int tune = 0; tune < 3; ++tune) {
            pavanepack::SStreamSpec spec;
            std::string error;
            ASSERT_TRUE(pavanepack::ParseStreamText(
                "tone " + std::to_string(300 + 100 * tune) + " 6000 5000", &spec, &error));
            tunes.emplace_back();
            ASSERT_TRUE(pavanepack::BuildStream(spec, &tunes.back(), &error)) << error;
        }
        WriteBytes(m_Folder.Path() / "Data" / "bgm0000.bin", pavanepack::BuildBank(tunes));
    }

    static DWORD Position(CSndObject* object) {
        DWORD sample = 0;
        EXPECT_EQ(S_OK, object->GetPlayer()->GetCurrentSample(&sample));
        return sample;
    }
};

TEST_F(SoundReplayTest, APlayingTuneIsReplayedOnlyForARestartOrAnotherLoopFlag) {
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 3, true, 0, 256));
    CSndObject* bgm = Sound(SOUND_KIND_BGM, 3);
    ASSERT_NE(nullptr, bgm);
    EXPECT_EQ(u"BGM-2", bgm->GetName());
    // A stream tells its position by the quarter of its buffer (half a second) it plays.
    Frames(50);
    const DWORD before = Position(bgm);
    EXPECT_GT(before, 0u);

    // The same loop flag: it goes on.
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 3, true, 0, 200));
    EXPECT_EQ(bgm, Sound(SOUND_KIND_BGM, 3));
    EXPECT_GE(Position(bgm), before);
    EXPECT_EQ(200u, bgm->GetVolume());

    // The other flag: played again from the start, with the flag asked for.
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 3, false, 0, 256));
    EXPECT_FALSE(bgm->IsLooping());
    EXPECT_EQ(0u, Position(bgm));
    Frames(50);
    EXPECT_GT(Position(bgm), 0u);

    // A restart.
    ASSERT_EQ(S_OK,
              PlaySoundObject(&g_SoundManager, AdvSound::SndMakeId(SOUND_KIND_BGM, 3),
                              AdvSound::SndMakeId(SOUND_KIND_BGM, 3), 0, 0, 256, false, true));
    EXPECT_EQ(0u, Position(bgm));
    EXPECT_TRUE(bgm->IsPlayerPlaying());
}

TEST_F(SoundSceneTest, NumbersNameStreamsOfTheirKindsBank) {
    // A volume change of an effect that does not exist creates nothing.
    EXPECT_EQ(S_FALSE, ControlSe(SOUND_OP_VOLUME, 5, false, 0, 100));
    EXPECT_EQ(nullptr, g_SoundManager.GetFirstObject());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, ControlSe(SOUND_OP_PLAY, 0, false, 0, 256));
        EXPECT_EQ(E_INVALIDARG, ControlSe(7, 1, false, 0, 256));
    }

    WriteBytes(m_Folder.Path() / "Data" / "se0001.bin", DemoBank("cgv"));
    ASSERT_EQ(S_OK, ControlSe(SOUND_OP_PLAY, 257, false, 0, 256));
    CSndObject* se = Sound(SOUND_KIND_SE, 257);
    ASSERT_NE(nullptr, se);
    EXPECT_EQ(AdvSound::SndMakeId(SOUND_KIND_SE, 257), se->GetSoundId());
    EXPECT_EQ(m_Folder.Wide("Data/") + u"se0001.bin(1)", se->GetFileName());
    EXPECT_TRUE(se->IsPlayerPlaying());

    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 1, true, 0, 256));
    EXPECT_EQ(m_Folder.Wide("Data/") + u"bgm0000.bin(0)", Sound(SOUND_KIND_BGM, 1)->GetFileName());
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 3, 2, false, 0));
    EXPECT_EQ(m_Folder.Wide("Voice/") + u"v0000(0)", Sound(SOUND_KIND_VOICE, 3)->GetFileName());
    EXPECT_EQ(2u, Sound(SOUND_KIND_VOICE, 3)->GetVoiceParam());
    ASSERT_EQ(S_OK, ControlSound(SOUND_OP_PLAY, 2, 0, false, 0, 256, SOUND_KIND_CGVOICE));
    EXPECT_EQ(m_Folder.Wide("Data/") + u"cgv.bin(1)", Sound(SOUND_KIND_CGVOICE, 2)->GetFileName());

    // Stop by kind: every tune, none of the others.
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 2, true, 0, 256));
    ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_STOP, 0, false, 0, 256));
    EXPECT_FALSE(Sound(SOUND_KIND_BGM, 1)->IsPlaying());
    EXPECT_FALSE(Sound(SOUND_KIND_BGM, 2)->IsPlaying());
    EXPECT_TRUE(Sound(SOUND_KIND_VOICE, 3)->IsPlaying());
    Frames(2);
    EXPECT_EQ(nullptr, Sound(SOUND_KIND_BGM, 1));
    EXPECT_EQ(nullptr, Sound(SOUND_KIND_BGM, 2));
}

TEST_F(SoundSceneTest, QueriesCountAFadeOnlyWhenAsked) {
    EXPECT_EQ(SOUND_QUERY_NONE, QuerySound(-1, SOUND_KIND_VOICE, true));
    EXPECT_EQ(SOUND_QUERY_STOPPED, QuerySound(0, SOUND_KIND_VOICE, true));
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 2, 1, false, 0));
    Frame();
    EXPECT_EQ(SOUND_QUERY_PLAYING, QuerySound(2, SOUND_KIND_VOICE, false));
    EXPECT_TRUE(IsVoicePlaying(2, false));
    EXPECT_TRUE(IsVoicePlaying(0, false));

    // Fading out to a stop.
    ASSERT_EQ(S_FALSE, ControlVoice(SOUND_OP_STOP, 2, 0, false, 300));
    Frame();
    EXPECT_EQ(SOUND_QUERY_STOPPED, QuerySound(2, SOUND_KIND_VOICE, false));
    EXPECT_EQ(SOUND_QUERY_FADING, QuerySound(2, SOUND_KIND_VOICE, true));
    EXPECT_FALSE(IsVoicePlaying(2, false));
    EXPECT_TRUE(IsVoicePlaying(2, true));
    EXPECT_FALSE(IsVoicePlaying(0, false));
    EXPECT_TRUE(IsVoicePlaying(0, true));

    // A fade that does not stop counts as playing unless fades are counted.
    ASSERT_EQ(S_OK, ControlSe(SOUND_OP_PLAY, 3, true, 500, 256));
    EXPECT_EQ(SOUND_QUERY_PLAYING, QuerySound(3, SOUND_KIND_SE, false));
    EXPECT_EQ(SOUND_QUERY_FADING, QuerySound(3, SOUND_KIND_SE, true));

    Frames(20);
    EXPECT_EQ(SOUND_QUERY_NONE, QuerySound(2, SOUND_KIND_VOICE, true));
    EXPECT_FALSE(IsVoicePlaying(0, true));
    EXPECT_TRUE(IsSePlaying(3));
}

TEST_F(SoundSceneTest, AMissingBankMutesItsKindUntilSwitchedOnAgain) {
    std::filesystem::remove(m_Folder.Path() / "Data" / "bgm0000.bin");
    testsupport::CCapturedLog log;
    EXPECT_EQ(S_FALSE, ControlBgm(SOUND_OP_PLAY, 1, true, 0, 256));
    const std::u16string name = m_Folder.Wide("Data/") + u"bgm0000.bin(0)";
    EXPECT_TRUE(log.Contains(u"ファイル \"" + name + u"\" を開けませんでした。"));
    EXPECT_FALSE(log.Contains(u"再生を開始できませんでした"));
    EXPECT_TRUE(log.Contains(u"BGM をミュートにします。"));
    EXPECT_FALSE(g_SystemInf.IsBgmEnabled());
    CSndObject* bgm = Sound(SOUND_KIND_BGM, 1);
    ASSERT_NE(nullptr, bgm);
    EXPECT_TRUE(bgm->IsPlaying()); // meant to be heard
    EXPECT_FALSE(bgm->IsPlayerPlaying());
    Frames(3);
    ASSERT_EQ(bgm, Sound(SOUND_KIND_BGM, 1)); // a looping sound of a muted kind stays

    // While muted a play does not try the bank again.
    EXPECT_EQ(S_OK, bgm->Play());

    WriteBytes(m_Folder.Path() / "Data" / "bgm0000.bin", DemoBank("bgm"));
    g_SystemInf.SetBgmEnabled(true);
    ASSERT_TRUE(g_SoundManager.ReplayPlaying());
    EXPECT_TRUE(bgm->IsPlayerPlaying());
}

TEST_F(SoundSceneTest, KindAndBankNamesAreShorterThanSixteenCharacters) {
    testsupport::CExpectedErrors refused; // most of the calls are refused
    AdvSound::CSndManager manager;
    const auto state = [](DWORD, DWORD) -> DWORD { return 0; };
    const auto open = [](DWORD, CPavaneAudioPlayer*, WCHAR*) -> HRESULT { return S_OK; };
    EXPECT_FALSE(manager.RegisterType(4, u"SixteenCharName!", state));
    EXPECT_TRUE(manager.RegisterType(4, u"FifteenCharName", state));
    EXPECT_FALSE(manager.RegisterType(4, u"Again", state));
    EXPECT_FALSE(manager.RegisterType(256, u"Big", state));
    EXPECT_FALSE(manager.RegisterType(5, u"Null", nullptr));
    EXPECT_TRUE(manager.RegisterType(5, nullptr, state));
    EXPECT_EQ(std::u16string(u"FifteenCharName"), manager.GetTypeName(4));
    EXPECT_EQ(std::u16string(u"Type5"), manager.GetTypeName(5));
    EXPECT_EQ(std::u16string(u"not registered"), manager.GetTypeName(6));
    EXPECT_FALSE(manager.RegisterBank(1, u"SixteenCharName!", open));
    EXPECT_TRUE(manager.RegisterBank(1, nullptr, open));
    EXPECT_EQ(std::u16string(u"Bank1"), manager.GetBankName(1));
    EXPECT_EQ(0u, manager.GetKindVolume(9, 0));
    EXPECT_FALSE(manager.IsKindDisabled(9));
    EXPECT_FALSE(manager.SetKindDisabled(9, true));
    EXPECT_EQ(nullptr, manager.CreateObject(0, 0, u"snapshot")); // not live
}

} // namespace
