// One sound of a bank at the settings' effect volume: silent while effects are off.
#include <gtest/gtest.h>

#include "common/AppFolders.h"
#include "common/Folders.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "game/training/SZSound.h"
#include "platform/sound/AudioSystem.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/NullSoundFixture.h"

namespace {

// Plays one sound of a small demo bank through the null sound device and checks what comes out
// with effects off, with effects on and with the sound system shut down. Set-up writes the bank
// into a temporary folder and points the global data folder at it. The tests then load an entry,
// let it take its volume from the global settings, play it and measure the captured output.
// Settings and data folder are shared by the whole program, so tear-down resets them.
class SZSoundTest : public testsupport::CNullSoundTest {
protected:
    void SetUp() override {
        CNullSoundTest::SetUp();
        const std::filesystem::path demo = std::filesystem::path(MIRABU_SOURCE_DIR) / "demo" / "sound";
        const std::vector<BYTE> bank = testsupport::BuildDemoBank(demo / "gd" / "BrandVoice0000");
        std::filesystem::create_directories(m_Folder.Path() / "gd");
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_Folder.Wide("gd/bank.bin"),
                                                 std::string(bank.begin(), bank.end())));
        // The silence the sound system loops from its start.
        const std::vector<BYTE> silent = testsupport::BuildDemoStream(demo / "silent.txt");
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_Folder.Wide("silent.bin"),
                                                 std::string(silent.begin(), silent.end())));
        mirabu::WStrCopy(m_Saved, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_Folder.Wide("") + u"/");
        SetDataSourceMode(DataSourceLooseFirst);
        CSystemInf::SetDefaults(&g_SystemInf);
        g_SystemInf.SetVolume(1, 255);
        g_SoundEnabled = true;
        // The system starts looping its silence here, so the files, the data folder and the
        // loose-file mode have to be set up before this call.
        ASSERT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        mirabu::audio::StartNullCapture();
    }
    void TearDown() override {
        // The member is destroyed only after TearDown, so it is closed by hand before the sound
        // system goes down.
        sound.Close();
        ShutdownSoundSystem();
        CSystemInf::SetDefaults(&g_SystemInf);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_Saved);
        CNullSoundTest::TearDown();
    }
    // Loudest absolute sample of the next 4410 frames, a tenth of a second at 44100 Hz. The
    // capture is started afresh afterwards, so a later call does not measure this stretch again.
    static int Peak() {
        mirabu::audio::StepNullDevice(4410);
        int peak = 0;
        for (std::int16_t s : mirabu::audio::TakeNullCapture()) {
            peak = std::max(peak, std::abs(int(s)));
        }
        mirabu::audio::StartNullCapture();
        return peak;
    }

    testsupport::CTempFolder m_Folder;
    WCHAR m_Saved[MAX_PATH] = {};
    CSZSound sound;
};

TEST_F(SZSoundTest, EffectsSwitchedOffPlayNothingAndSucceed) {
    {
        testsupport::CExpectedErrors refused; // no bank yet, then a stream past the bank's end
        EXPECT_EQ(sound.Load(0), E_INVALIDARG);
        EXPECT_EQ(sound.SetBank(u"gd.arc", u"bank.bin", 0), 0);
        // 0x80070490 is the Win32 error ERROR_NOT_FOUND as an HRESULT.
        EXPECT_EQ(sound.Load(5), HRESULT(0x80070490));
    }
    // Off comes first, so no tail of an audible pass can reach the silent one; the second pass
    // also shows that the mute is lifted again.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        ASSERT_EQ(sound.Load(1), S_OK);
        g_SystemInf.SetChannelEnabled(1, on);
        sound.UseSeVolume();
        EXPECT_EQ(sound.IsMuted(), !on);
        EXPECT_EQ(sound.Play(), S_OK);
        EXPECT_EQ(sound.IsPlaying(), on);
        EXPECT_EQ(Peak() > 0, on);
        EXPECT_EQ(sound.Stop(), S_OK);
    }
}

// A machine without a sound device still opens the training screens: loading and playing succeed
// silently.
TEST_F(SZSoundTest, WithoutASoundDeviceLoadAndPlaySucceedSilently) {
    // Tear-down closes the sound and shuts the system down once more, so both calls must cope with
    // a system that is already down.
    ShutdownSoundSystem();
    EXPECT_EQ(sound.SetBank(u"gd.arc", u"bank.bin", 0), 0);
    EXPECT_EQ(sound.Load(1), S_OK);
    EXPECT_EQ(sound.Play(), S_OK);
    EXPECT_FALSE(sound.IsPlaying());
}

} // namespace
