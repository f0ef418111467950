// The demo played headless by its input script (demo/play.input) on the built demo data: the
// frames the script names against golden pictures, the saves it makes, a clean log and exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tools/logdump/LogDump.h"
#include "tools/savetool/SaveTool.h"

namespace {

namespace fs = std::filesystem;

// A channel may be this far off; at most this share of the pixels beyond it.
constexpr int kTolerance = 8;
constexpr double kOffShare = 0.002;
constexpr size_t kWavHeaderSize = 44;

struct SPlayScript {
    int frames = 0;
    std::vector<std::string> dumps;
};

// The frame count ("# frames: N") and the dump names of the input script.
SPlayScript ReadPlayScript(const fs::path& path) {
    SPlayScript script;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# frames:", 0) == 0) {
            script.frames = std::atoi(line.c_str() + 9);
        }
        const size_t dump = line.find("dump ");
        if (dump != std::string::npos && line[0] != '#') {
            script.dumps.push_back(line.substr(dump + 5));
        }
    }
    return script;
}

TEST(DemoPlay, TheInputScriptPlaysTheDemoToItsEnd) {
    testsupport::CTempFolder folder;
    ASSERT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    ASSERT_TRUE(testsupport::CopyBuiltDemoData(folder.Path()));
    const fs::path input = fs::path(MIRABU_SOURCE_DIR) / "demo" / "play.input";
    const SPlayScript script = ReadPlayScript(input);
    ASSERT_GT(script.frames, 0);
    ASSERT_FALSE(script.dumps.empty());
    const fs::path frames = fs::path(MIRABU_BUILD_DIR) / "demo-play";
    fs::remove_all(frames);
    fs::create_directories(frames);
    const std::string command =
        "cd '" + folder.Path().string() +
        "' && MIRABU_HEADLESS=1 MIRABU_FRAMES=" + std::to_string(script.frames) +
        " MIRABU_INPUT='" + input.string() + "' MIRABU_DUMP='" + frames.string() +
        "' MIRABU_DUMP_EVERY=4294967295 MIRABU_AUDIO_CAPTURE='" + folder.Native("capture.wav") +
        "' timeout 300 ./MirabuOverture >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_NE(status, -1);
    EXPECT_EQ((status >> 8) & 0xFF, 0);

    logdump::SLogContents log;
    ASSERT_TRUE(logdump::ReadLogFile(folder.Native("MirabuOverture.log"), &log)) << log.error;
    for (const auto& record : log.records) {
        EXPECT_NE(record.level, 0u) << mirabu::Utf16ToUtf8(record.MessageText());
    }

    const fs::path golden = fs::path(MIRABU_SOURCE_DIR) / "tests" / "integration" / "golden";
    for (const std::string& name : script.dumps) {
        SCOPED_TRACE(name);
        const fs::path out = frames / (name + ".png");
        std::vector<std::uint32_t> frame;
        DWORD w = 0;
        DWORD h = 0;
        ASSERT_TRUE(goldentest::ReadPngArgb(out, &frame, &w, &h)) << out;
        goldentest::ExpectGolden(frame, out, golden, "demo_" + name, kTolerance, kOffShare);
    }

    // The auto save after the choice.
    const std::u16string autoSave = folder.Wide("SaveData/MirabuOverture101.bin");
    EXPECT_EQ(savetool::VerifySaveFile(autoSave), S_OK);
    // The music and the voices were mixed: the capture is not all silence.
    std::ifstream capture(folder.Native("capture.wav"), std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(capture)),
                          std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), kWavHeaderSize);
    EXPECT_NE(wav.find_first_not_of('\0', kWavHeaderSize), std::string::npos);
}

} // namespace
