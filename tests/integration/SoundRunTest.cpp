// The program starts its sound on the demo's sounds (the installation folder holds them), headless,
// with the mix captured to a WAV file, and ends cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tools/logdump/LogDump.h"

namespace {

namespace fs = std::filesystem;

TEST(SoundRun, TheSoundSystemStartsOnTheDemoSoundsAndEndsCleanly) {
    testsupport::CTempFolder folder;
    ASSERT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    const std::string capture = folder.Native("capture.wav");
    const std::string command = "cd '" + folder.Path().string() +
                                "' && MIRABU_HEADLESS=1 MIRABU_FRAMES=30 MIRABU_AUDIO_CAPTURE='" +
                                capture + "' timeout 120 ./MirabuOverture >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));

    logdump::SLogContents log;
    ASSERT_TRUE(logdump::ReadLogFile(folder.Native("MirabuOverture.log"), &log)) << log.error;
    bool started = false;
    for (const auto& record : log.records) {
        const std::u16string text = record.MessageText();
        started = started || text == u"サウンドの再生が可能です。";
        EXPECT_EQ(std::u16string::npos, text.find(u"load failed : static se"));
        EXPECT_EQ(std::u16string::npos, text.find(u"無音を"));
    }
    EXPECT_TRUE(started);
    EXPECT_GT(fs::file_size(capture), 44u); // the silent loop was mixed
}

} // namespace
