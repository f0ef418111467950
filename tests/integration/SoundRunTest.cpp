// The program starts its sound on the demo's sounds, headless, with the mix captured to a WAV
// file, and ends cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tools/logdump/LogDump.h"
#include "tools/pavanepack/PavanePack.h"

namespace {

namespace fs = std::filesystem;

std::vector<BYTE> DemoStream(const fs::path& text) {
    std::string source;
    EXPECT_TRUE(mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(text.string()), &source)) << text;
    pavanepack::SStreamSpec spec;
    std::string error;
    EXPECT_TRUE(pavanepack::ParseStreamText(source, &spec, &error)) << error;
    std::vector<BYTE> out;
    EXPECT_TRUE(pavanepack::BuildStream(spec, &out, &error)) << error;
    return out;
}

void WriteFile(const fs::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(SoundRun, TheSoundSystemStartsOnTheDemoSoundsAndEndsCleanly) {
    testsupport::CTempFolder folder;
    ASSERT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    const fs::path demo = fs::path(MIRABU_SOURCE_DIR) / "demo" / "sound";
    WriteFile(folder.Path() / "Data" / "silent.bin", DemoStream(demo / "silent.txt"));
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(demo / "se")) {
        sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    ASSERT_EQ(50u, sources.size());
    std::vector<std::vector<BYTE>> streams;
    for (const auto& source : sources) {
        streams.push_back(DemoStream(source));
    }
    WriteFile(folder.Path() / "Data" / "se0000.bin", pavanepack::BuildBank(streams));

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
