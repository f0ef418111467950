// VXO sounds on the null sound device: loaded from the battle sounds, played at 70 percent of
// the effect volume, and loaded but silent while effects are switched off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/Folders.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "game/vxo/VxoPlay.h"
#include "lib/dx/OVStatic.h"
#include "platform/base/Text.h"
#include "tests/support/NullSoundFixture.h"
#include "tests/support/StrictRun.h"
#include "tools/pavanepack/PavanePack.h"

namespace {

namespace fs = std::filesystem;

// Compares peak levels measured on the null device: a generated tone goes once through the
// player's shared sound records and then through a COVStatic opened on the same file. The data
// folder, volume 1 and the effects switch are process-wide, so SetUp saves them and TearDown
// writes them back. The loaded sounds are shared between players too and have to be released
// between tests.
class VxoSoundTest : public testsupport::CNullSoundTest {
protected:
    void SetUp() override {
        CNullSoundTest::SetUp();
        m_root = fs::path(testing::TempDir()) / "vxo_sound_data";
        fs::remove_all(m_root);
        fs::create_directories(m_root / "BtlSe");
        pavanepack::SStreamSpec spec;
        std::string error;
        ASSERT_TRUE(pavanepack::ParseStreamText("tone 440 20000 200\n", &spec, &error)) << error;
        std::vector<BYTE> ogg;
        ASSERT_TRUE(pavanepack::EncodeOggVorbis(spec, &ogg, &error)) << error;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test opens the file.
        std::ofstream(m_root / "BtlSe" / "hit.ogg", std::ios::binary)
            .write(reinterpret_cast<const char*>(ogg.data()),
                   static_cast<std::streamsize>(ogg.size()));
        mirabu::WStrCopy(m_savedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(m_root.string() + "/"));
        m_savedVolume = g_SystemInf.GetVolume(1);
        m_savedSe = g_SystemInf.IsSeEnabled();
    }
    void TearDown() override {
        g_SystemInf.SetVolume(1, static_cast<INT32>(m_savedVolume));
        g_SystemInf.SetSeEnabled(m_savedSe);
        // Sounds are found by name, so a "hit" left here would answer the next test's load without
        // reading that test's file.
        CTestVXOPlay::ReleaseAllShared();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_savedFolder);
        fs::remove_all(m_root);
        CNullSoundTest::TearDown();
    }

    fs::path m_root;
    WCHAR m_savedFolder[MAX_PATH] = {};
    DWORD m_savedVolume = 0;
    bool m_savedSe = true;
};

TEST_F(VxoSoundTest, EffectsPlayAtSeventyPercentOfTheirVolume) {
    const INT32 index = CTestVXOPlay::AudioLoad(u"hit");
    ASSERT_GE(index, 0);
    EXPECT_EQ(CTestVXOPlay::AudioLoad(u"hit"), index); // found by name
    CTestVXOPlay player;
    g_SystemInf.SetSeEnabled(true);
    g_SystemInf.SetVolume(1, 200);
    const int played = PeakWhile([&] { player.AudioPlay(index); });
    // Otherwise the player's sound could still be running and add to the peaks measured next.
    CTestVXOPlay::StopAllSounds();

    // The same sound played straight at 140 and at 200.
    auto direct = [&](INT32 volume) {
        COVStatic sound;
        const std::string path = (m_root / "BtlSe" / "hit.ogg").string();
        EXPECT_EQ(sound.OpenFile(mirabu::Utf8ToUtf16(path).c_str()), 0);
        sound.SetVolume(VolumeToDecibel(volume));
        const int peak = PeakWhile([&] { sound.Play(false); });
        sound.Stop();
        return peak;
    };
    EXPECT_GT(played, 0);
    // 70 percent of 200 is 140. Both paths play the same samples, so the peaks must match exactly,
    // not just roughly.
    EXPECT_EQ(played, direct(140));
    // Shows that the peak does follow the volume; without this the equality would also hold on a
    // device that ignored it.
    EXPECT_LT(played, direct(200));

    // The volume stays at 200, so the silence can only come from the switch.
    g_SystemInf.SetSeEnabled(false);
    EXPECT_EQ(PeakWhile([&] { player.AudioPlay(index); }), 0);
}

TEST_F(VxoSoundTest, AMissingSoundStillGetsItsRecord) {
    // Neither the sound nor the stand-in is there: reported at the load and at the play.
    testsupport::CExpectedErrors missing;
    const INT32 index = CTestVXOPlay::AudioLoad(u"missing");
    EXPECT_GE(index, 0);
    ASSERT_NE(GetVxoSoundRecord(index), nullptr);
    CTestVXOPlay player;
    player.AudioPlay(index); // nothing to play, nothing touched
    player.AudioPlay(-1);
}

} // namespace
