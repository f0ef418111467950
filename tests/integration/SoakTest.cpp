// Random input through the whole game: a few seeds of the soak script played headless, each run
// checked for a crash, a sanitizer report, frames that stopped (the watchdog), an error-level
// log record and a save that does not verify. Longer soaks run by hand (scripts/soak).
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WindowSystem.h"
#include "tests/integration/ScriptedRun.h"
#include "tests/support/InstallFolder.h"
#include "tools/savetool/SaveTool.h"
#include "tools/soak/SoakScript.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kSoakFrames = 1200;

TEST(SoakScript, TheSameSeedGivesTheSameScriptAndAnotherSeedAnother) {
    EXPECT_EQ(soak::MakeSoakScript(7, 5000), soak::MakeSoakScript(7, 5000));
    EXPECT_NE(soak::MakeSoakScript(7, 5000), soak::MakeSoakScript(8, 5000));
}

// Every script parses, names its frame count, and holds nothing that would end the run before
// its frames or answer for the player: no close, no dialog answer, no click on the title's Exit
// or the game menu's Quit.
TEST(SoakScript, ItParsesAndNeverClosesAnswersOrClicksTheTitlesExit) {
    for (std::uint64_t seed : {1ull, 2ull, 3ull, 99ull, 123456789ull}) {
        const std::string script = soak::MakeSoakScript(seed, 20000);
        SCOPED_TRACE(seed);
        std::vector<mirabu::SInputEvent> events;
        std::vector<std::u16string> answers;
        std::string error;
        ASSERT_TRUE(mirabu::ParseInputScript(script, &events, &answers, &error)) << error;
        EXPECT_TRUE(answers.empty());
        EXPECT_NE(script.find("# frames: 20000\n"), std::string::npos);
        ASSERT_GT(events.size(), 500u);
        EXPECT_LT(events.back().frame, 20000u);
        for (const auto& e : events) {
            EXPECT_NE(e.kind, mirabu::EInputKind::Close) << e.source;
            EXPECT_NE(e.kind, mirabu::EInputKind::SysCommand) << e.source;
            EXPECT_EQ(e.source.find("F4"), std::string::npos) << e.source;
        }
        std::istringstream lines(script);
        std::string line;
        while (std::getline(lines, line)) {
            int x = 0, y = 0;
            char button[16] = {};
            const auto at = line.find("mouse ");
            if (at == std::string::npos || line.find("move") != std::string::npos) {
                continue;
            }
            if (std::sscanf(line.c_str() + at, "mouse %*s %15s %d %d", button, &x, &y) == 3) {
                for (const soak::SRect& r : soak::kNoClickAreas) {
                    EXPECT_FALSE(x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                        << line;
                }
            }
        }
        // Lost focus and minimised windows always come back.
        int away = 0;
        for (const auto& e : events) {
            away += e.kind == mirabu::EInputKind::FocusLoss || e.kind == mirabu::EInputKind::Minimize;
            away -= e.kind == mirabu::EInputKind::FocusGain || e.kind == mirabu::EInputKind::Restore;
            EXPECT_GE(away, 0);
            EXPECT_LE(away, 1);
        }
        EXPECT_EQ(away, 0);
    }
}

// The buttons whose question a scripted run answers at once, so that deciding one ends the run:
// the title's Exit, the game menu's Quit and the save screen's Quit (left, top, width, height on
// the 800x600 frame, as the screens place them).
struct SButton {
    const char* name;
    int x, y, width, height;
    bool Holds(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};
constexpr SButton kQuitButtons[] = {
    {"title's Exit", 287, 539, 214, 47},
    {"game menu's Quit", 661, 539, 94, 27},
    {"save screen's Quit", 590, 567, 148, 31},
};

// No click lands on a Quit, and every key or pad press that can decide comes with the pointer
// moved in its frame onto a point off the Quits: a pointer that moves gives the focus to what lies
// under it, so the arrows or Tab cannot have left the focus on a Quit for the press to decide.
TEST(SoakScript, NoClickOrDecisionByKeysOrPadLandsOnAQuit) {
    for (std::uint64_t seed : {1ull, 5ull, 6ull, 7ull, 8ull, 9ull, 10ull, 4242ull}) {
        SCOPED_TRACE(seed);
        std::istringstream lines(soak::MakeSoakScript(seed, 20000));
        std::string line;
        int x = -1, y = -1;
        unsigned frame = 0, movedAt = 0;
        bool moved = false;
        int decisions = 0;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "@%u", &frame) != 1) {
                continue;
            }
            const std::string what = line.substr(line.find(' ') + 1);
            int nx = 0, ny = 0;
            if (what.rfind("mouse ", 0) == 0 &&
                std::sscanf(what.c_str() + what.rfind(' ', what.rfind(' ') - 1), "%d %d", &nx,
                            &ny) == 2) {
                moved = nx != x || ny != y;
                movedAt = frame;
                x = nx;
                y = ny;
                for (const SButton& b : kQuitButtons) {
                    EXPECT_FALSE(b.Holds(x, y)) << line << " (" << b.name << ")";
                }
                continue;
            }
            const bool pad = what.rfind("pad press ", 0) == 0 && what.find("UP") == std::string::npos &&
                             what.find("DOWN") == std::string::npos &&
                             what.find("LEFT") == std::string::npos &&
                             what.find("RIGHT") == std::string::npos;
            const bool key = what == "key press RETURN" || what == "key press SPACE" ||
                             what == "key press Z";
            if (pad || key) {
                ++decisions;
                EXPECT_TRUE(moved && movedAt == frame) << line;
            }
            moved = false;
        }
        EXPECT_GT(decisions, 100);
    }
}

// Nothing in a script opens the settings dialog: neither its key (F1) nor a click on the game
// menu's Settings button or the text window's tray button for it (left, top, width, height as the
// screens place them). The dialog is a window of its own that only its buttons close; while it is
// up, the script's events go to it at once, so the game would get none of them for thousands of
// frames. Each seed 1-10 of the 100,000-frame soak drew F1 at least once from the old scripts.
TEST(SoakScript, NoKeyOrClickOpensTheSettingsDialog) {
    constexpr SButton kSettingsButtons[] = {
        {"game menu's Settings", 169, 539, 94, 27},
        {"tray's Settings", 776, 561, 22, 21},
    };
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        std::istringstream lines(soak::MakeSoakScript(seed, 100000));
        std::string line;
        int clicks = 0;
        while (std::getline(lines, line)) {
            const auto space = line.find(' ');
            if (line.empty() || line[0] != '@' || space == std::string::npos) {
                continue;
            }
            const std::string what = line.substr(space + 1);
            EXPECT_FALSE(what.rfind("key ", 0) == 0 &&
                         (what.ends_with(" F1") || what.ends_with(" VK_F1") ||
                          what.ends_with(" 0x70") || what.ends_with(" 112")))
                << line;
            int x = 0, y = 0;
            if (std::sscanf(what.c_str(), "mouse %*s %*s %d %d", &x, &y) == 2) {
                ++clicks;
                for (const SButton& b : kSettingsButtons) {
                    EXPECT_FALSE(b.Holds(x, y)) << line << " (" << b.name << ")";
                }
            }
        }
        EXPECT_GT(clicks, 1000);
    }
}

struct SSoakRun {
    std::uint64_t seed = 0;
    scriptedrun::SRunResult result;
};

SSoakRun PlaySeed(const testsupport::CTempFolder& folder, std::uint64_t seed) {
    return {seed, scriptedrun::PlayInputInFolder(folder, soak::MakeSoakScript(seed, kSoakFrames),
                                                 kSoakFrames,
                                                 "MIRABU_SEED=" + std::to_string(seed), 600)};
}

TEST(Soak, ThreeSeedsPlayTheirFramesWithoutAFault) {
    std::vector<std::unique_ptr<testsupport::CTempFolder>> folders;
    for (int i = 0; i < 3; ++i) {
        folders.push_back(std::make_unique<testsupport::CTempFolder>());
        ASSERT_TRUE(testsupport::PrepareInstallFolder(folders.back()->Path()));
        ASSERT_TRUE(testsupport::CopyBuiltDemoData(folders.back()->Path()));
    }
    std::vector<std::future<SSoakRun>> runs;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(std::async(std::launch::async, PlaySeed, std::cref(*folders[i]), i + 1));
    }
    for (int i = 0; i < 3; ++i) {
        const SSoakRun run = runs[i].get();
        SCOPED_TRACE("seed " + std::to_string(run.seed));
        // A crash or a sanitizer report ends the run with another code; the watchdog with its own.
        EXPECT_EQ(run.result.exitCode, 0) << run.result.errors;
        EXPECT_EQ(run.result.errors, "");
        scriptedrun::ExpectNoErrorLine(*folders[i]);
        const fs::path saves = folders[i]->Path() / "SaveData";
        if (!fs::exists(saves)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(saves)) {
            if (entry.path().extension() != ".bin") {
                continue;
            }
            EXPECT_EQ(savetool::VerifySaveFile(mirabu::Utf8ToUtf16(entry.path().string())), S_OK)
                << entry.path();
        }
    }
}

} // namespace
