// Runs whose frames stop: the program waits for messages because its main window is not active
// or minimised. A scripted run must go on (the script's next event comes at once), and a run
// that can never go on must end by the watchdog instead of hanging.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/window/WindowSystem.h"
#include "tests/integration/ScriptedRun.h"
#include "tests/support/InstallFolder.h"

namespace {

namespace fs = std::filesystem;

struct SRun {
    int exitCode = -1;
    std::string errors; // standard error
};

// The demo installed in a fresh folder, played headless with the script for `frames` frames.
SRun PlayInFolder(const testsupport::CTempFolder& folder, const std::string& script,
                  unsigned frames, const std::string& environment = "") {
    std::ofstream(folder.Path() / "input.txt") << script;
    const std::string command = "cd '" + folder.Path().string() +
                                "' && env MIRABU_HEADLESS=1 MIRABU_LOG_STDERR=0 MIRABU_FRAMES=" +
                                std::to_string(frames) + " MIRABU_INPUT=input.txt " + environment +
                                " timeout 300 ./MirabuOverture >/dev/null 2>stderr.txt";
    SRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && (status & 0x7F) == 0) {
        run.exitCode = (status >> 8) & 0xFF;
    }
    std::ifstream in(folder.Path() / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    run.errors = text.str();
    return run;
}

// The seeded run that stopped at its frame 2920, reduced: New game, the game menu (right click),
// its settings button on the bottom row, whose dialog takes the activation from the main window.
// With the stop-when-inactive setting the frames stop there; the script's later lines must still
// come (Escape closes the dialog), and the run reaches its frame limit.
TEST(StoppedFrames, SettingsOpenedFromTheGameMenuLeaveAScriptedRunGoingOn) {
    testsupport::CTempFolder folder;
    ASSERT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    ASSERT_TRUE(testsupport::CopyBuiltDemoData(folder.Path()));
    const SRun run = PlayInFolder(folder,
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

// Focus lost and never given back: the frames stop for good. The watchdog names what the run
// waits for and ends it with its own exit code.
TEST(StoppedFrames, TheWatchdogEndsARunWhoseFocusIsLostForGood) {
    testsupport::CTempFolder folder;
    ASSERT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    const SRun run = PlayInFolder(folder, "@20 focus lose\n", 100);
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
