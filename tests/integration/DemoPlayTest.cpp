// The demo played headless by its input script (demo/play.input) on the built demo data: the
// frames the script names against golden pictures, the saves it makes, a clean log and exit, and
// the page the quick load brings back.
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
constexpr size_t kTrayLeft = 660;
constexpr const char* kQuickLoadKey = "key press F9";
// The frame after the quick load is compared with the one at the save, not with a golden one.
constexpr const char* kQuickLoadDump = "quick-load";
constexpr const char* kQuickSaveDump = "sea";
constexpr size_t kTrayTop = 440;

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

// The script up to the line that loads the quick save (its frame ends the run), written to out.
SPlayScript WriteScriptBeforeQuickLoad(const fs::path& input, const fs::path& out) {
    std::ifstream in(input);
    std::ofstream prefix(out);
    std::string line;
    int frames = 0;
    while (std::getline(in, line)) {
        if (line.find(kQuickLoadKey) != std::string::npos) {
            frames = std::atoi(line.c_str() + 1);
            break;
        }
        prefix << line << "\n";
    }
    prefix.close();
    SPlayScript script = ReadPlayScript(out);
    script.frames = frames;
    return script;
}

// A frame the script names, as 0xAARRGGBB.
std::vector<std::uint32_t> ReadDump(const fs::path& frames, const std::string& name) {
    std::vector<std::uint32_t> frame;
    DWORD w = 0;
    DWORD h = 0;
    EXPECT_TRUE(goldentest::ReadPngArgb(frames / (name + ".png"), &frame, &w, &h)) << name;
    return frame;
}

// Plays the demo with its input script in a fresh installation folder; the exit code.
int PlayDemo(const testsupport::CTempFolder& folder, const SPlayScript& script,
             const fs::path& input, const fs::path& frames,
             const std::string& backend = "MIRABU_HEADLESS=1") {
    EXPECT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    EXPECT_TRUE(testsupport::CopyBuiltDemoData(folder.Path()));
    fs::remove_all(frames);
    fs::create_directories(frames);
    const std::string command =
        "cd '" + folder.Path().string() + "' && env " + backend +
        " MIRABU_FRAMES=" + std::to_string(script.frames) + " MIRABU_INPUT='" + input.string() +
        "' MIRABU_DUMP='" + frames.string() +
        "' MIRABU_DUMP_EVERY=4294967295 MIRABU_AUDIO_CAPTURE='" + folder.Native("capture.wav") +
        "' timeout 300 ./MirabuOverture >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : (status >> 8) & 0xFF;
}

// The demo up to the quick load: the lines, the effect, the choice and the quick save.
TEST(DemoPlay, TheInputScriptPlaysTheDemoUpToTheQuickLoad) {
    testsupport::CTempFolder folder;
    const fs::path input = folder.Path() / "play.input";
    const SPlayScript script =
        WriteScriptBeforeQuickLoad(fs::path(MIRABU_SOURCE_DIR) / "demo" / "play.input", input);
    ASSERT_GT(script.frames, 0);
    ASSERT_FALSE(script.dumps.empty());
    const fs::path frames = fs::path(MIRABU_BUILD_DIR) / "demo-play";
    EXPECT_EQ(PlayDemo(folder, script, input, frames), 0);

    logdump::SLogContents log;
    ASSERT_TRUE(logdump::ReadLogFile(folder.Native("MirabuOverture.log"), &log)) << log.error;
    for (const auto& record : log.records) {
        EXPECT_NE(record.level, 0u) << mirabu::Utf16ToUtf8(record.MessageText());
    }

    const fs::path golden = fs::path(MIRABU_SOURCE_DIR) / "tests" / "integration" / "golden";
    for (const std::string& name : script.dumps) {
        SCOPED_TRACE(name);
        const std::vector<std::uint32_t> frame = ReadDump(frames, name);
        ASSERT_EQ(frame.size(), 800u * 600u);
        goldentest::ExpectGolden(frame, frames / (name + ".png"), golden, "demo_" + name,
                                 kTolerance, kOffShare);
    }

    // The auto save after the choice and the quick save.
    for (const char* slot : {"SaveData/MirabuOverture101.bin", "SaveData/MirabuOverture111.bin"}) {
        EXPECT_EQ(savetool::VerifySaveFile(folder.Wide(slot)), S_OK) << slot;
    }
    // The music and the voices were mixed: the capture is not all silence.
    std::ifstream capture(folder.Native("capture.wav"), std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(capture)),
                          std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), kWavHeaderSize);
    EXPECT_NE(wav.find_first_not_of('\0', kWavHeaderSize), std::string::npos);
}

// The whole script: the quick load brings the page back as it was saved (the frame matches the
// one at the save outside the tray and the wait icon) and the run logs no error.
TEST(DemoPlay, TheQuickLoadBringsBackTheSavedPage) {
    testsupport::CTempFolder folder;
    const fs::path input = fs::path(MIRABU_SOURCE_DIR) / "demo" / "play.input";
    const SPlayScript script = ReadPlayScript(input);
    const fs::path frames = fs::path(MIRABU_BUILD_DIR) / "demo-play-load";
    ASSERT_EQ(PlayDemo(folder, script, input, frames), 0);
    logdump::SLogContents log;
    ASSERT_TRUE(logdump::ReadLogFile(folder.Native("MirabuOverture.log"), &log)) << log.error;
    for (const auto& record : log.records) {
        EXPECT_NE(record.level, 0u) << mirabu::Utf16ToUtf8(record.MessageText());
    }
    std::vector<std::uint32_t> saved = ReadDump(frames, kQuickSaveDump);
    std::vector<std::uint32_t> loaded = ReadDump(frames, kQuickLoadDump);
    ASSERT_EQ(saved.size(), 800u * 600u);
    ASSERT_EQ(loaded.size(), saved.size());
    // The tray and the wait icon stand in the message window's lower right corner.
    for (size_t i = 0; i < saved.size(); ++i) {
        if (i % 800 >= kTrayLeft && i / 800 >= kTrayTop) {
            saved[i] = loaded[i] = 0;
        }
    }
    EXPECT_LE(goldentest::CountOffPixels(loaded, saved, kTolerance),
              size_t(kOffShare * double(saved.size())));
}

// The same script in a window on the virtual clock, where a display exists: it plays through
// to the title's Exit.
TEST(DemoPlay, TheScriptPlaysInAWindowToItsEnd) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        GTEST_SKIP() << "no display";
    }
    testsupport::CTempFolder folder;
    const fs::path input = fs::path(MIRABU_SOURCE_DIR) / "demo" / "play.input";
    const SPlayScript script = ReadPlayScript(input);
    const fs::path frames = fs::path(MIRABU_BUILD_DIR) / "demo-play-window";
    ASSERT_EQ(
        PlayDemo(folder, script, input, frames,
                 std::string("-u MIRABU_HEADLESS MIRABU_CLOCK=virtual LSAN_OPTIONS=suppressions=") +
                     MIRABU_SOURCE_DIR + "/scripts/lsan.supp"),
        0);
    EXPECT_TRUE(fs::exists(frames / "quick-load.png"));
}

} // namespace
