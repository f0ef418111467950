// The system voices on the null device, with the demo's four banks as loose entries of
// "gd.arc". Stream k of each demo bank is k + 1 loud blocks of 100 ms, so the length of what
// played tells the stream.
#include "common/gameres/SystemVoice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/Random.h"
#include "tests/common/soundcontrol/SoundSceneTestSupport.h"
#include "tests/support/NullSoundFixture.h"

namespace {

using soundtest::DemoBank;
using soundtest::WriteBytes;

class SystemVoiceTest : public testsupport::CNullSoundTest {
protected:
    void SetUp() override {
        testsupport::CNullSoundTest::SetUp();
        const std::u16string data = m_Folder.Wide("Data/");
        std::copy(data.begin(), data.end(), g_DataFolder);
        g_DataFolder[data.size()] = u'\0';
        WriteBytes(m_Folder.Path() / "Data" / "silent.bin", soundtest::DemoSilence());
        for (const char* bank :
             {"SaveVoice0000", "LoadVoice0000", "BreakVoice0000", "TitleVoice0000"}) {
            WriteBytes(m_Folder.Path() / "Data" / "gd" / (std::string(bank) + ".bin"),
                       DemoBank(std::string("gd/") + bank));
        }
        CSystemInf::SetDefaults(&g_SystemInf);
        g_SoundEnabled = true;
        ASSERT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        mirabu::CrtSrand(7);
    }
    void TearDown() override {
        m_Voice.Release();
        m_Voice.GetPlayer()->Close();
        ShutdownSoundSystem();
        CSystemInf::SetDefaults(&g_SystemInf);
        mirabu::CrtSrand(1);
        testsupport::CNullSoundTest::TearDown();
    }

    // Plays what is prepared for two seconds and keeps what was heard.
    std::vector<std::int16_t> PlayAndCapture() {
        mirabu::audio::StartNullCapture();
        m_Voice.Play();
        for (int step = 0; step < 200; ++step) {
            EXPECT_TRUE(mirabu::audio::StepNullDevice(441));
        }
        return mirabu::audio::TakeNullCapture();
    }

    // The loud part's length in 100 ms blocks, and its peak.
    static int LoudBlocks(const std::vector<std::int16_t>& capture, int* peak) {
        size_t first = capture.size();
        size_t last = 0;
        *peak = 0;
        for (size_t i = 0; i < capture.size(); ++i) {
            const int magnitude = std::abs(static_cast<int>(capture[i]));
            *peak = std::max(*peak, magnitude);
            if (magnitude > 300) {
                first = std::min(first, i);
                last = i;
            }
        }
        if (first > last) {
            return 0;
        }
        return static_cast<int>(std::lround(static_cast<double>(last - first) / 2 / 4410));
    }

    testsupport::CTempFolder m_Folder;
    CSystemVoice m_Voice;
};

TEST_F(SystemVoiceTest, APreparedVoiceIsARandomStreamOfItsSetAtTheSystemSoundVolume) {
    g_SystemInf.SetVolume(3, 128);
    mirabu::CCrtRandom expected(7);
    const int stream = expected.Next() % 10;
    m_Voice.Prepare(SYSTEM_VOICE_LOAD);
    int peak = 0;
    EXPECT_EQ(stream + 1, LoudBlocks(PlayAndCapture(), &peak));
    // 128 is about 12 dB down from the 7000 of a loud block.
    const double heard = 7000.0 * std::pow(10.0, VolumeToDecibel(128) / 2000.0);
    EXPECT_NEAR(heard, peak, heard * 0.25);

    // The next draw picks the next stream; the break set has five.
    const int next = expected.Next() % 5;
    m_Voice.Prepare(SYSTEM_VOICE_BREAK);
    g_SystemInf.SetVolume(3, 255);
    EXPECT_EQ(next + 1, LoudBlocks(PlayAndCapture(), &peak));
    EXPECT_NEAR(7000, peak, 7000 * 0.25);
}

TEST_F(SystemVoiceTest, NothingIsPreparedOrPlayedWhenItMayNotSound) {
    testsupport::CCapturedLog log;
    m_Voice.Prepare(4);
    EXPECT_TRUE(log.Contains(u"error"));
    g_SystemInf.SetSystemSeEnabled(false);
    m_Voice.Prepare(SYSTEM_VOICE_SAVE);
    // Neither drew from the generator.
    EXPECT_EQ(mirabu::CCrtRandom(7).Next(), mirabu::CrtRand());

    g_SystemInf.SetSystemSeEnabled(true);
    m_Voice.Prepare(SYSTEM_VOICE_TITLE);
    g_SystemInf.SetSystemSeEnabled(false);
    int peak = 0;
    EXPECT_EQ(0, LoudBlocks(PlayAndCapture(), &peak));
    EXPECT_FALSE(m_Voice.GetPlayer()->IsPlaying());

    // A missing bank leaves the player closed; playing it is silent.
    g_SystemInf.SetSystemSeEnabled(true);
    m_Voice.Load(u"gd.arc", u"NoSuchVoice.bin", 0);
    EXPECT_EQ(0, LoudBlocks(PlayAndCapture(), &peak));
    m_Voice.Load(u"gd.arc", nullptr, 0);
}

} // namespace
