// The dungeon's effect bank on the null sound device: effects from "dgse", the battle's
// "se0000" for one that is missing, nothing at all without sound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/Folders.h"
#include "common/savecontrol/SystemInf.h"
#include "game/dungeon/DungeonSound.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/NullSoundFixture.h"
#include "tools/pavanepack/PavanePack.h"

namespace {

namespace fs = std::filesystem;

// Exercises CDungeonSound against a throwaway data folder instead of the game's own files. Tones
// are synthesised, encoded as Ogg Vorbis and written where the bank looks for them; the fixture
// points the global data folder there and puts the saved globals back afterwards. Playback is
// judged by the peak level the null device puts out while a call runs, and load failures by the
// captured log. A second, fixture-free test covers the bank when no sound system was started.
void WriteTone(const fs::path& path, int pitch) {
    pavanepack::SStreamSpec spec;
    std::string error;
    ASSERT_TRUE(pavanepack::ParseStreamText("tone " + std::to_string(pitch) + " 20000 200\n", &spec,
                                            &error))
        << error;
    std::vector<BYTE> ogg;
    ASSERT_TRUE(pavanepack::EncodeOggVorbis(spec, &ogg, &error)) << error;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
}

class CDungeonSoundTest : public testsupport::CNullSoundTest {
protected:
    void SetUp() override {
        CNullSoundTest::SetUp();
        m_Root = fs::path(testing::TempDir()) / "dungeon_sound_data";
        fs::remove_all(m_Root);
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        // The folder string ends in a slash, like the paths the tests build below it.
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(m_Root.string() + "/"));
        m_SavedSe = g_SystemInf.IsSeEnabled();
        g_SystemInf.SetSeEnabled(true);
    }
    void TearDown() override {
        g_SystemInf.SetSeEnabled(m_SavedSe);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        fs::remove_all(m_Root);
        CNullSoundTest::TearDown();
    }

    fs::path m_Root;
    WCHAR m_SavedFolder[MAX_PATH] = {};
    bool m_SavedSe = true;
};

TEST_F(CDungeonSoundTest, AMissingEffectGetsTheSubstitute) {
    // An ASSERT inside WriteTone only returns from WriteTone, so this wrapper is what stops the
    // test when a file could not be made.
    ASSERT_NO_FATAL_FAILURE(WriteTone(m_Root / "dgse" / "SE105.ogg", 440));
    ASSERT_NO_FATAL_FAILURE(WriteTone(m_Root / "BtlSe" / "se0000.ogg", 880));
    testsupport::CCapturedLog log;
    CDungeonSound sound;
    sound.LoadAll();
    // Slot n is named SE(101 + n): slot 4 is SE105, which has its own file, while slot 0 is SE101,
    // which has none and must sound through the substitute.
    EXPECT_EQ(u"SE101", sound.GetName(0));
    EXPECT_EQ(u"SE117", sound.GetName(16));
    EXPECT_FALSE(log.Contains(u"SE load failed : SE105"));
    EXPECT_TRUE(log.Contains(u"SE load failed : SE101"));
    EXPECT_TRUE(log.Contains(u"代わりのＳＥをロードします"));
    EXPECT_GT(PeakWhile([&] { EXPECT_TRUE(sound.Play(4)); }), 0);
    EXPECT_GT(PeakWhile([&] { EXPECT_TRUE(sound.Play(0)); }), 0);
    // Without this the tail of either tone could still be heard in the zero-peak check below.
    mirabu::audio::StepNullDevice(32768); // both tones to their ends
    // Effects switched off: nothing plays.
    g_SystemInf.SetSeEnabled(false);
    EXPECT_EQ(0, PeakWhile([&] { EXPECT_FALSE(sound.Play(4)); }));
}

// A plain TEST on purpose: the fixture would open the null device and switch effects on.
TEST(CDungeonSoundOffTest, WithoutSoundNothingLoadsOrPlays) {
    testsupport::CCapturedLog log;
    CDungeonSound sound;
    sound.LoadAll();
    for (DWORD n = 0; n < CDungeonSound::kSlots; ++n) {
        EXPECT_FALSE(sound.HasSound(n));
    }
    EXPECT_FALSE(log.Contains(u"SE load failed"));
    EXPECT_FALSE(sound.Play(6));
    EXPECT_TRUE(log.Contains(u"nSoundIndex = 6"));
}

} // namespace
