// A seeded walk through the demo dungeon, played twice by its input script
// (tests/integration/dungeon/walk.input) from a small scenario of its own: both runs log the
// same lines and quick-save the same dungeon block; the first run's corridor, half-done turn, big
// map and mask fade are compared with their golden pictures. A second walk
// (tests/integration/dungeon/staged.input) shows a label's talk and a staged scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "game/dungeon/DungeonSaveData.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tools/logdump/LogDump.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWalkTolerance = 8;
constexpr double kWalkOffShare = 0.002;
constexpr DWORD kQuickSaveSlot = 111;

fs::path WalkFolder() {
    return fs::path(MIRABU_SOURCE_DIR) / "tests" / "integration" / "dungeon";
}

int ScriptFrames(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# frames:", 0) == 0) {
            return std::atoi(line.c_str() + 9);
        }
    }
    return 0;
}

// The demo data with a walk's scenario as the new game and its event labels.
bool InstallWalk(const testsupport::CTempFolder& folder, const char* scenario = "walk.txt",
                 const char* events = "dg_event.txt") {
    if (!testsupport::PrepareInstallFolder(folder.Path()) ||
        !testsupport::CopyBuiltDemoData(folder.Path())) {
        return false;
    }
    for (const auto& [source, name] : {std::pair{scenario, "main2"}, {events, "dg_event"}}) {
        std::string text;
        std::string binary;
        std::string errors;
        if (!mirabu::ReadWholeFile(mirabu::Utf8ToUtf16((WalkFolder() / source).string()), &text) ||
            !tavoasm::Assemble(text, name, &binary, &errors) ||
            !mirabu::WriteWholeFileAtomic(
                folder.Wide((std::string("Data/zui/") + name + ".bin").c_str()), binary)) {
            ADD_FAILURE() << source << ": " << errors;
            return false;
        }
    }
    return true;
}

int PlayWalk(const testsupport::CTempFolder& folder, const fs::path& frames,
             const char* script = "walk.input") {
    const fs::path input = WalkFolder() / script;
    fs::remove_all(frames);
    fs::create_directories(frames);
    const std::string command =
        "cd '" + folder.Path().string() +
        "' && env MIRABU_HEADLESS=1 MIRABU_SEED=7 MIRABU_FRAMES=" +
        std::to_string(ScriptFrames(input)) + " MIRABU_INPUT='" + input.string() +
        "' MIRABU_DUMP='" + frames.string() +
        "' MIRABU_DUMP_EVERY=4294967295 timeout 900 ./MirabuOverture >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : (status >> 8) & 0xFF;
}

// The log's lines without their time and thread, and without what differs between two
// installations and machines: the folder, thread ids (and other hexadecimal figures) and the
// memory figure.
std::vector<std::string> LogLines(const testsupport::CTempFolder& folder) {
    logdump::SLogContents log;
    EXPECT_TRUE(logdump::ReadLogFile(folder.Native("MirabuOverture.log"), &log)) << log.error;
    const std::regex machine("0x[0-9A-Fa-f]+|sysmem : [0-9.]+MB");
    std::vector<std::string> lines;
    for (const auto& record : log.records) {
        std::string text = mirabu::Utf16ToUtf8(record.MessageText());
        for (size_t at = text.find(folder.Path().string()); at != std::string::npos;
             at = text.find(folder.Path().string())) {
            text.replace(at, folder.Path().string().size(), "<install>");
        }
        lines.push_back(std::to_string(record.level) + " " + record.path + ":" +
                        std::to_string(record.line) + " " + std::regex_replace(text, machine, "#"));
    }
    return lines;
}

void ExpectDumpsMatch(const fs::path& frames, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::vector<std::uint32_t> frame;
        DWORD w = 0;
        DWORD h = 0;
        ASSERT_TRUE(goldentest::ReadPngArgb(frames / (std::string(name) + ".png"), &frame, &w, &h));
        goldentest::ExpectGolden(frame, frames / (std::string(name) + ".png"), WalkFolder(), name,
                                 kWalkTolerance, kWalkOffShare);
    }
}

// The dungeon's block of the quick save (its UTF-16 tag, then the state block) as stored.
std::string QuickSavedDungeon(const testsupport::CTempFolder& folder) {
    char name[64];
    std::snprintf(name, sizeof(name), "SaveData/MirabuOverture%03u.bin", kQuickSaveSlot);
    std::string image;
    EXPECT_TRUE(mirabu::ReadWholeFile(folder.Wide(name), &image)) << name;
    const size_t at = image.find(std::string("D\0U\0N\0G\0", 8));
    EXPECT_NE(std::string::npos, at) << name;
    return at == std::string::npos ? std::string() : image.substr(at, kDungeonStateBlockSize);
}

TEST(DungeonWalk, TwoSeededRunsWalkAlikeAndShowTheDungeon) {
    const fs::path frames[2] = {fs::path(MIRABU_BUILD_DIR) / "dungeon-walk",
                                fs::path(MIRABU_BUILD_DIR) / "dungeon-walk-2"};
    testsupport::CTempFolder folders[2];
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(InstallWalk(folders[run]));
        ASSERT_EQ(0, PlayWalk(folders[run], frames[run])) << "run " << run;
    }
    const std::vector<std::string> lines = LogLines(folders[0]);
    const std::vector<std::string> again = LogLines(folders[1]);
    EXPECT_EQ(lines.size(), again.size());
    for (size_t i = 0; i < std::min(lines.size(), again.size()); ++i) {
        ASSERT_EQ(lines[i], again[i]) << "line " << i;
    }
    EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("dungeon Init End.") != std::string::npos;
              }));
    const std::string dungeon = QuickSavedDungeon(folders[0]);
    EXPECT_EQ(size_t(kDungeonStateBlockSize), dungeon.size());
    EXPECT_EQ(dungeon, QuickSavedDungeon(folders[1]));

    ExpectDumpsMatch(frames[0],
                     {"dungeon-turn", "dungeon-corridor", "dungeon-big-map", "dungeon-mask-fade"});
    fs::remove_all(frames[1]);
}

// A label's talk shows over the maze (the cockpit hidden), and a staged scene's stages play in
// the screen's middle strip under the sliding banner.
TEST(DungeonWalk, ALabelTalksOverTheMazeAndACellPlaysItsStagedScene) {
    const fs::path frames = fs::path(MIRABU_BUILD_DIR) / "dungeon-staged";
    testsupport::CTempFolder folder;
    ASSERT_TRUE(InstallWalk(folder, "staged.txt", "staged_event.txt"));
    ASSERT_EQ(0, PlayWalk(folder, frames, "staged.input"));
    const std::vector<std::string> lines = LogLines(folder);
    EXPECT_EQ(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("ＶＸＯファイルが存在しません") != std::string::npos;
              }));
    ExpectDumpsMatch(frames, {"staged-label-talk", "staged-scene", "staged-scene-second"});
}

} // namespace
