// Runs whose frames stop: the program waits for messages because its main window is not active
// or minimised. A scripted run must go on (the script's next event comes at once), and a run
// that can never go on must end by the watchdog instead of hanging.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/WindowSystem.h"
#include "tests/integration/ScriptedRun.h"
#include "tests/support/InstallFolder.h"

namespace {

namespace fs = std::filesystem;

using scriptedrun::PlayInputInFolder;

// The seeded run that stopped at its frame 2920, reduced: New game, the game menu (right click),
// its settings button on the bottom row, whose dialog takes the activation from the main window.
// With the stop-when-inactive setting the frames stop there; the script's later lines must still
// come (Escape closes the dialog), and the run reaches its frame limit.
TEST(StoppedFrames, SettingsOpenedFromTheGameMenuLeaveAScriptedRunGoingOn) {
    testsupport::CTempFolder folder;
    ASSERT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    ASSERT_TRUE(testsupport::CopyBuiltDemoData(folder.Path()));
    const scriptedrun::SRunResult run = PlayInputInFolder(folder,
                                  "@470 mouse click left 394 435\n"
                                  "@500 mouse click left 394 435\n"
                                  "@760 mouse click right 400 300\n"
                                  "@820 mouse click left 216 552\n"
                                  "@830 key press ESCAPE\n",
                                  900);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.find("watchdog"), std::string::npos) << run.errors;
    scriptedrun::ExpectNoErrorLine(folder);
}

// The other places a player can leave the program from while a menu or a modal state is up: New
// game, the game menu (right click), then one of its screens or queries from the bottom row;
// there the focus goes to another program and comes back, or the window in front is minimised
// and restored. The run must go on to its last frame each time (Escape then closes what is up;
// on the queries it answers no), with no watchdog and no error in the log.
struct SAwayCase {
    const char* name;
    const char* lines; // after the game menu is open
};

const SAwayCase kAwayCases[] = {
    {"game menu, focus lost", "@800 focus lose\n+30 focus gain\n@860 key press ESCAPE\n"},
    {"save screen, focus lost",
     "@800 mouse click left 580 552\n@860 focus lose\n+30 focus gain\n@900 key press ESCAPE\n"},
    {"load screen, minimised",
     "@800 mouse click left 457 552\n@860 minimize\n+30 restore\n@900 key press ESCAPE\n"},
    {"quit query, focus lost",
     "@800 mouse click left 703 552\n@860 focus lose\n+30 focus gain\n@900 key press ESCAPE\n"},
    {"back-to-title query, minimised",
     "@800 mouse click left 88 552\n@860 minimize\n+30 restore\n@900 key press ESCAPE\n"},
    // The settings dialog has the activation: the lines after the click come at once.
    {"settings, focus lost",
     "@800 mouse click left 216 552\n@830 focus lose\n+30 focus gain\n+1 key press ESCAPE\n"},
    {"settings, minimised",
     "@800 mouse click left 216 552\n@830 minimize\n+30 restore\n+1 key press ESCAPE\n"},
};

TEST(StoppedFrames, LeavingTheProgramFromAMenuOrAModalStateLetsTheRunGoOn) {
    constexpr unsigned kFrames = 1000;
    const std::size_t count = std::size(kAwayCases);
    std::vector<std::unique_ptr<testsupport::CTempFolder>> folders;
    for (std::size_t i = 0; i < count; ++i) {
        folders.push_back(std::make_unique<testsupport::CTempFolder>());
        ASSERT_TRUE(testsupport::PrepareInstallFolder(folders.back()->Path()));
        ASSERT_TRUE(testsupport::CopyBuiltDemoData(folders.back()->Path()));
        fs::create_directories(folders.back()->Path() / "frames");
    }
    std::vector<std::future<scriptedrun::SRunResult>> runs;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string script = std::string("@470 mouse click left 394 435\n"
                                               "@500 mouse click left 394 435\n"
                                               "@760 mouse click right 400 300\n") +
                                   kAwayCases[i].lines + "@990 dump last\n";
        runs.push_back(std::async(std::launch::async, [&folder = *folders[i], script] {
            return PlayInputInFolder(folder, script, kFrames,
                                     "MIRABU_DUMP=frames MIRABU_DUMP_EVERY=4294967295");
        }));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const scriptedrun::SRunResult run = runs[i].get();
        SCOPED_TRACE(kAwayCases[i].name);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        // Exit code 0 comes with a confirmed quit too: the last frames were really shown.
        EXPECT_TRUE(fs::exists(folders[i]->Path() / "frames" / "last.png"));
        scriptedrun::ExpectNoErrorLine(*folders[i]);
    }
}

// Focus lost and never given back: the frames stop for good. The watchdog names what the run
// waits for and ends it with its own exit code.
TEST(StoppedFrames, TheWatchdogEndsARunWhoseFocusIsLostForGood) {
    testsupport::CTempFolder folder;
    ASSERT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    const scriptedrun::SRunResult run = PlayInputInFolder(folder, "@20 focus lose\n", 100);
    EXPECT_EQ(run.exitCode, mirabu::STALLED_EXIT_CODE) << run.errors;
    // One line, saying what it waited for.
    ASSERT_FALSE(run.errors.empty());
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    for (const char* part :
         {"watchdog: no frame for 600 s of the run's clock while waiting for messages",
          "after frame 20;", "active window none (not the main window", "focus none;",
          "another program has the focus;", "the input script has no event left"}) {
        EXPECT_NE(run.errors.find(part), std::string::npos) << part << "\n" << run.errors;
    }

}

} // namespace
