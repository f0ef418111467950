// Runs the program itself, headless, in a folder of its own, and reads what it logged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <iterator>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/KeyAssignInfo.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/ProcessSupport.h"
#include "tools/logdump/LogDump.h"
#include "tools/savetool/SaveTool.h"

namespace {

namespace fs = std::filesystem;

using testsupport::RunShell;

// The program copied into a fresh installation folder: its log goes beside it.
class CInstalledProgram {
public:
    CInstalledProgram() { testsupport::PrepareInstallFolder(m_folder.Path()); }
    int Run(const std::string& environment, const std::string& arguments = "") {
        return RunShell("cd '" + m_folder.Path().string() + "' && " + environment +
                        " timeout 120 ./MirabuOverture " + arguments + " >/dev/null 2>&1");
    }
    std::string LogPath() const { return m_folder.Native("MirabuOverture.log"); }
    fs::path Path(const std::string& name) const { return m_folder.Path() / name; }

private:
    testsupport::CTempFolder m_folder;
};

TEST(HeadlessRun, FramesLimitEndsTheRunCleanlyWithAReadableLog) {
    CInstalledProgram program;
    ASSERT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=5"), 0);

    logdump::SLogContents log;
    ASSERT_TRUE(logdump::ReadLogFile(program.LogPath(), &log)) << log.error;
    std::vector<std::u16string> milestones;
    for (const auto& record : log.records) {
        const std::u16string text = record.MessageText();
        for (const auto* milestone : {u"main massage loop - enter", u"Recept Quit message",
                                      u"main massage loop - leave", u"GameMain leave"}) {
            if (text == milestone) {
                milestones.push_back(text);
                EXPECT_EQ(record.level, 1u);
            }
        }
    }
    EXPECT_EQ(milestones,
              (std::vector<std::u16string>{u"main massage loop - enter", u"Recept Quit message",
                                           u"main massage loop - leave", u"GameMain leave"}));
}

TEST(HeadlessRun, PadLinesInTheInputScriptRunToTheEnd) {
    CInstalledProgram program;
    testsupport::CTempFolder scripts;
    const std::string script = scripts.Native("pads.txt");
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("pad connect 0 controller\npad connect 1 joystick\n@2 pad press 0 A\n"
               "@3 pad hat 1 0 up\n@4 pad axis 0 LT 32767\n@5 pad disconnect 0\n",
               f);
    std::fclose(f);
    EXPECT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=8 MIRABU_INPUT='" + script + "'"), 0);
    // A pad line that does not parse stops the run before it starts.
    f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("pad press 0 Q\n", f);
    std::fclose(f);
    EXPECT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=8 MIRABU_INPUT='" + script + "'"), 2);
}

TEST(HeadlessRun, ASecondRunReplacesTheLog) {
    CInstalledProgram program;
    ASSERT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=2"), 0);
    logdump::SLogContents first;
    ASSERT_TRUE(logdump::ReadLogFile(program.LogPath(), &first)) << first.error;
    ASSERT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=2"), 0);
    logdump::SLogContents second;
    ASSERT_TRUE(logdump::ReadLogFile(program.LogPath(), &second)) << second.error;
    // A fresh file: one run's records, not the old ones and the new ones.
    int leaves = 0;
    for (const auto& record : second.records) {
        leaves += record.MessageText() == u"GameMain leave";
    }
    EXPECT_EQ(leaves, 1);
    EXPECT_FALSE(second.records.empty());
}

// Every file of a folder by name, with its bytes.
std::vector<std::pair<std::string, std::string>> ReadFolder(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Headless time is virtual: frame N is the same picture whatever the machine's speed, its load
// or the worker's timing. The second run shares one processor with everything it starts.
TEST(HeadlessRun, FrameNIsTheSamePictureOnEveryRun) {
    const std::string script = "@10 mouse move 100 100\n"
                               "@40 mouse click left 400 300\n"
                               "@70 key press RETURN\n"
                               "@100 wheel -120\n";
    std::vector<std::vector<std::pair<std::string, std::string>>> dumps;
    for (const char* prefix : {"", "taskset -c 0 "}) {
        CInstalledProgram program;
        std::ofstream(program.Path("input.txt")) << script;
        // The click skips the logo; the last two pictures fall in the title's fade in.
        ASSERT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=100 MIRABU_DUMP_EVERY=25 "
                              "MIRABU_INPUT=input.txt MIRABU_DUMP=frames " +
                              std::string(prefix)),
                  0);
        dumps.push_back(ReadFolder(program.Path("frames")));
    }
    ASSERT_EQ(dumps[0].size(), 4u);
    EXPECT_TRUE(dumps[0] == dumps[1]);
    // The pictures change as time passes.
    EXPECT_NE(dumps[0][2].second, dumps[0][3].second);
}

// Frames that cannot be written are lost test evidence: the first is named with its reason,
// once, the run goes on, and its exit code says frames are missing.
TEST(HeadlessRun, DumpedFramesThatCannotBeWrittenEndTheRunWithExitCode3) {
    CInstalledProgram program;
    // A folder where a frame's file belongs: the dump folder itself is fine at the start.
    fs::create_directories(program.Path("frames/frame-000002.png"));
    fs::create_directories(program.Path("frames/frame-000003.png"));
    const std::string err = program.Path("err.txt").string();
    EXPECT_EQ(RunShell("cd '" + program.Path("").string() +
                       "' && MIRABU_HEADLESS=1 MIRABU_FRAMES=5 MIRABU_DUMP=frames "
                       "MIRABU_LOG_STDERR=0 timeout 120 ./MirabuOverture >/dev/null 2>'" +
                       err + "'"),
              3);
    std::ifstream in(err);
    const std::string said(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(said.find("MIRABU_DUMP: frames/frame-000002.png cannot be written: "),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("frame-000003.png"), std::string::npos) << said;
    for (const char* written : {"frame-000001.png", "frame-000004.png", "frame-000005.png"}) {
        EXPECT_TRUE(fs::is_regular_file(program.Path("frames") / written)) << written;
    }
    // Without the obstacles the same run ends normally.
    fs::remove_all(program.Path("frames"));
    EXPECT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=5 MIRABU_DUMP=frames"), 0);
}

TEST(HeadlessRun, AnUnknownClockOrSoundBackendIsRefusedBeforeTheStart) {
    CInstalledProgram program;
    for (const char* bad : {"MIRABU_CLOCK=fast", "MIRABU_AUDIO=speaker"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(program.Run(std::string("MIRABU_HEADLESS=1 MIRABU_FRAMES=5 ") + bad), 2);
        EXPECT_FALSE(fs::exists(program.LogPath()));
    }
    EXPECT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=5 MIRABU_CLOCK=real MIRABU_AUDIO=null"),
              0);
}

// New game on the title starts the adventure, whose text waits open the system functions.
TEST(HeadlessRun, TheSettingsActionOpensTheSettingsOverTheGame) {
    // After the logo New game is clicked (again, should the buttons not be live yet); F1 opens
    // the configuration mode; Enter is its OK, which makes the settings live and writes them
    // with the page the dialog showed. The game runs on while its dialog has the focus, so that
    // the script's frames keep coming.
    CInstalledProgram program;
    fs::create_directories(program.Path("SaveData"));
    const std::u16string file =
        mirabu::Utf8ToUtf16(program.Path("SaveData/MirabuOvertureSys.bin").string());
    std::ostringstream err;
    ASSERT_TRUE(savetool::BuildSettingsFile(file, {"StopWhenInactive=0"}, err)) << err.str();
    std::ofstream(program.Path("input.txt"))
        << "@470 mouse click left 394 435\n@500 mouse click left 394 435\n"
           "@810 key down F1\n@812 key up F1\n@840 key press RETURN\n";
    ASSERT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=870 MIRABU_INPUT=input.txt"), 0);
    CSystemInf record;
    CKeyAssignInfo keys;
    CAnalogKeySettingPack analog;
    ASSERT_EQ(ReadSystemFileFromPath(file.c_str(), &record, &keys, &analog, nullptr), S_OK);
    EXPECT_EQ(record.GetLastSettingsPage(), 1);
}

} // namespace

namespace {

TEST(HeadlessRun, TheReportNamesTheDataFileThatFailed) {
    // The table archive cut in half: New game reads a character table from it and ends through
    // the fatal-error report, which names the archive, the member and the reason.
    CInstalledProgram program;
    ASSERT_TRUE(testsupport::CopyBuiltDemoData(program.Path("")));
    const fs::path tables = program.Path("Data/DC.arc");
    fs::resize_file(tables, fs::file_size(tables) / 2);
    std::ofstream(program.Path("input.txt"))
        << "@470 mouse click left 394 435\n@500 mouse click left 394 435\n";
    EXPECT_EQ(program.Run("MIRABU_HEADLESS=1 MIRABU_FRAMES=1200 MIRABU_INPUT=input.txt"), 1);

    logdump::SLogContents log;
    ASSERT_TRUE(logdump::ReadLogFile(program.LogPath(), &log)) << log.error;
    std::vector<std::u16string> reports;
    for (const auto& record : log.records) {
        const std::u16string text = record.MessageText();
        if (text.find(u"【エラー内容】") != std::u16string::npos) {
            reports.push_back(text);
        }
    }
    ASSERT_EQ(reports.size(), 1u);
    const std::u16string& report = reports.front();
    const std::size_t content =
        report.find(u"【エラー内容】\nエラーが発生しました。\nData\\DC.arc の「");
    ASSERT_NE(content, std::u16string::npos) << mirabu::Utf16ToUtf8(report);
    EXPECT_NE(
        report.find(u"」を読み込めませんでした（ファイルが壊れているか、途中で切れています）。\n",
                    content),
        std::u16string::npos)
        << mirabu::Utf16ToUtf8(report);
}

} // namespace
