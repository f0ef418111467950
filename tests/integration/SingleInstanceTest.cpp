// Two copies of the program started from one installation: the second ends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/ProcessSupport.h"
#include "tools/logdump/LogDump.h"

namespace {

namespace fs = std::filesystem;

using testsupport::RunShell;

// Polls (real time) until the predicate holds; false after about a minute.
template <class F> bool WaitFor(F predicate) {
    for (int i = 0; i < 1200; ++i) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(SingleInstance, ASecondStartEndsWithExitCodeZeroAndNoLogOfItsOwn) {
    testsupport::CTempFolder folder;
    const fs::path dir = folder.Path();
    ASSERT_TRUE(testsupport::PrepareInstallFolder(dir));
    const std::string cd = "cd '" + dir.string() + "' && ";
    const std::string env = "MIRABU_HEADLESS=1 MIRABU_LOG_STDERR=0 ";

    // The first runs a few hundred frames in the background and leaves its exit code.
    ASSERT_EQ(RunShell(cd + "( " + env +
                       "MIRABU_FRAMES=300 timeout 120 ./MirabuOverture >/dev/null 2>&1; "
                       "echo $? > first.rc ) >/dev/null 2>&1 &"),
              0);
    // Its log exists once it holds the instance lock.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "MirabuOverture.log"); }));

    // The second, with a command word it would log if it got that far.
    EXPECT_EQ(RunShell(cd + env + "timeout 60 ./MirabuOverture boot >/dev/null 2>&1"), 0);
    EXPECT_FALSE(fs::exists(dir / "first.rc")) << "the first ended before the second started";

    ASSERT_TRUE(WaitFor(
        [&] { return fs::exists(dir / "first.rc") && fs::file_size(dir / "first.rc") > 0; }));
    std::ifstream rc(dir / "first.rc");
    int firstExit = -1;
    rc >> firstExit;
    EXPECT_EQ(firstExit, 0);

    logdump::SLogContents log;
    ASSERT_TRUE(logdump::ReadLogFile((dir / "MirabuOverture.log").string(), &log)) << log.error;
    int boots = 0;
    int leaves = 0;
    for (const auto& record : log.records) {
        const std::u16string text = record.MessageText();
        boots += text == u"\"MirabuOverture\" boot.";
        leaves += text == u"GameMain leave";
        EXPECT_EQ(text.find(u"command line option"), std::u16string::npos);
    }
    EXPECT_EQ(boots, 1);
    EXPECT_EQ(leaves, 1);
}

} // namespace
