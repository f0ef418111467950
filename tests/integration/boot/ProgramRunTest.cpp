// The whole program started in a fresh installation folder: headless runs steered by the input
// script and the display setting, and one run on the real backend when a display exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/SystemFile.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tools/logdump/LogDump.h"

namespace {

namespace fs = std::filesystem;

int RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || (status & 0x7F) != 0) {
        return -1;
    }
    return (status >> 8) & 0xFF;
}

class CInstalledProgram {
public:
    CInstalledProgram() {
        // This process draws nothing; a child run chooses its own backend.
        setenv("MIRABU_HEADLESS", "1", 1);
        testsupport::PrepareInstallFolder(m_Folder.Path());
    }

    // A small cursor picture where the program looks for its own cursor.
    void AddCursor() {
        const std::vector<std::uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
        ASSERT_TRUE(mirabu::WritePng((m_Folder.Path() / "Data" / "cursor.png").string(),
                                     pixels.data(), 16, 16, 16 * 4));
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        fs::create_directories((m_Folder.Path() / name).parent_path());
        std::ofstream(m_Folder.Path() / name, std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(m_Folder.Path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const { return fs::exists(m_Folder.Path() / name); }
    // The settings file the run left, into the program's own settings.
    HRESULT LoadSettings() const {
        const std::u16string path =
            mirabu::Utf8ToUtf16((m_Folder.Path() / "SaveData" / "MirabuOvertureSys.bin").string());
        return ReadSystemFileFromPath(path.c_str(), &g_SystemInf, &g_KeyAssignInfo,
                                      &g_AnalogKeySettings, nullptr);
    }
    void Remove(const std::string& name) const { fs::remove(m_Folder.Path() / name); }

    // Headless unless `environment` unsets it; `script` becomes the input script.
    int Run(const std::string& environment, const std::string& script = "",
            const std::string& arguments = "") {
        std::string env = environment;
        if (!script.empty()) {
            WriteFile("input.txt", script);
            env += " MIRABU_INPUT=" + (m_Folder.Path() / "input.txt").string();
        }
        return RunShell("cd '" + m_Folder.Path().string() + "' && env " + env +
                        " timeout -k 10 120 ./MirabuOverture " + arguments + " >/dev/null 2>&1");
    }

    // The log's message texts in order; with `errorsOnly`, those of the error level alone.
    std::vector<std::u16string> Log(bool errorsOnly = false) const {
        logdump::SLogContents log;
        EXPECT_TRUE(logdump::ReadLogFile((m_Folder.Path() / "MirabuOverture.log").string(), &log))
            << log.error;
        std::vector<std::u16string> texts;
        for (const auto& record : log.records) {
            if (!errorsOnly || record.level == 0) {
                texts.push_back(record.MessageText());
            }
        }
        return texts;
    }

private:
    testsupport::CTempFolder m_Folder;
};

// Index of the first message that starts with `prefix`; -1 when none does.
int Find(const std::vector<std::u16string>& log, std::u16string_view prefix) {
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind(prefix, 0) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const std::string kHeadless = "MIRABU_HEADLESS=1";

TEST(ProgramRun, AFirstStartCreatesTheSettingsAndRunsIntoANewGame) {
    CInstalledProgram program;
    program.AddCursor();
    // The logo, then New game on the title (clicked again should the buttons not be live yet).
    ASSERT_EQ(program.Run(kHeadless + " MIRABU_FRAMES=650",
                          "@470 mouse click left 394 435\n@500 mouse click left 394 435\n"),
              0);

    const auto log = program.Log();
    const int created = Find(log, u"システム設定を新規作成");
    const int bootSetting = Find(log, u"BootSetting :");
    const int loop = Find(log, u"main massage loop - enter");
    const int teardown = Find(log, u"Main window destruction - start");
    ASSERT_GE(created, 0);
    EXPECT_LT(created, bootSetting);
    EXPECT_LT(bootSetting, loop);
    EXPECT_LT(loop, teardown);
    EXPECT_GE(Find(log, u"AvailableTextureMem : "), 0);
    EXPECT_EQ(Find(log, u"ExitErrorReprot entry"), -1);
    // Nothing went wrong from the start to the teardown, the cursor included.
    EXPECT_EQ(program.Log(true), std::vector<std::u16string>{});

    // The window was centred on the work area (1280x760) and stayed there.
    ASSERT_EQ(program.LoadSettings(), S_OK);
    const INT32 width = 800 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const INT32 height = 600 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(g_SystemInf.GetWindowX(), (1280 - width) >> 1);
    EXPECT_EQ(g_SystemInf.GetWindowY(), (760 - height) >> 1);
    EXPECT_TRUE(g_SystemInf.IsWindowed());
    EXPECT_TRUE(program.Exists("SaveData/MirabuOverture000.bin"));
    // New game on the title: its restore points were written on the way into the adventure.
    EXPECT_TRUE(program.Exists("SaveData/MirabuOverture122.bin"));
    EXPECT_TRUE(program.Exists("SaveData/MirabuOverture125.bin"));
    g_SystemInf = CSystemInf();
}

TEST(ProgramRun, BrokenSettingsAnsweredNoEndWithoutAReport) {
    CInstalledProgram program;
    program.WriteFile("SaveData/MirabuOvertureSys.bin", "not a settings file");
    // The game did not start: whoever started it is told so.
    ASSERT_EQ(program.Run(kHeadless + " MIRABU_FRAMES=50", "dialog no\n"), PROCESS_EXIT_FAILED);
    const auto log = program.Log();
    EXPECT_GE(Find(log, u"アプリケーション初期化開始..."), 0);
    EXPECT_EQ(Find(log, u"window was created."), -1);
    EXPECT_EQ(Find(log, u"main massage loop - enter"), -1);
    EXPECT_EQ(Find(log, u"ExitErrorReprot entry"), -1);
    EXPECT_GE(Find(log, u"GameMain leave"), 0);
    EXPECT_EQ(program.ReadFile("SaveData/MirabuOvertureSys.bin"), "not a settings file");
}

TEST(ProgramRun, ALowColourDesktopRunsFullScreenOrEndsOnNo) {
    {
        CInstalledProgram program;
        program.AddCursor();
        ASSERT_EQ(program.Run(kHeadless + " MIRABU_FRAMES=20 MIRABU_DISPLAY=1280x800x8"), 0);
        const auto log = program.Log();
        EXPECT_GE(Find(log, u"desktop resolution : 1280x800 pixel 8 bit colors"), 0);
        // The boot dialog offers only full-screen entries and takes the first of them.
        EXPECT_GE(Find(log, u"BootMode : adapter=0, type=1, screen=2"), 0);
        EXPECT_GE(Find(log, u"main massage loop - enter"), 0);
        ASSERT_EQ(program.LoadSettings(), S_OK);
        EXPECT_FALSE(g_SystemInf.IsWindowed());
        EXPECT_NE(g_SystemInf.GetBootSetting()->ScreenFormat, 0u);
        g_SystemInf = CSystemInf();
    }
    {
        CInstalledProgram program;
        ASSERT_EQ(program.Run(kHeadless + " MIRABU_DISPLAY=1280x800x8", "dialog no\n"),
                  PROCESS_EXIT_FAILED);
        const auto log = program.Log();
        EXPECT_GE(Find(log, u"ユーザーはフルスクリーン起動をキャンセルしました。"), 0);
        EXPECT_EQ(Find(log, u"window was created."), -1);
        EXPECT_EQ(Find(log, u"ExitErrorReprot entry"), -1);
    }
}

TEST(ProgramRun, AMissingCursorIsReportedAndTheStartGoesOn) {
    CInstalledProgram program; // no cursor picture
    ASSERT_EQ(program.Run(kHeadless + " MIRABU_FRAMES=5"), 0);
    const auto log = program.Log();
    // The failed cursor is logged as an error between the monitor check and the window.
    const int monitor = Find(log, u"desktop resolution : ");
    const int window = Find(log, u"window was created.");
    ASSERT_GE(monitor, 0);
    ASSERT_GT(window, monitor);
    EXPECT_NE(std::find(log.begin() + monitor, log.begin() + window, u"error"),
              log.begin() + window);
    EXPECT_GE(Find(log, u"main massage loop - enter"), 0);
}

TEST(ProgramRun, WithoutTheUserDefinedCharactersTheStartEndsWithAReport) {
    CInstalledProgram program;
    program.AddCursor();
    program.Remove(testsupport::kInstalledEudd);
    program.Run(kHeadless + " MIRABU_FRAMES=20");
    const auto log = program.Log();
    const int window = Find(log, u"window was created.");
    const int report = Find(log, u"ExitErrorReprot entry : error=3, type=3, code=0x80070002");
    ASSERT_GE(window, 0);
    EXPECT_GT(report, window);
    EXPECT_EQ(Find(log, u"main massage loop - enter"), -1);
    EXPECT_GE(Find(log, u"GameMain leave"), 0);
}

TEST(ProgramRun, WithoutTheScriptVariablesTheStartEndsWithAReport) {
    CInstalledProgram program;
    program.AddCursor();
    program.Remove(testsupport::kInstalledVariables);
    program.Run(kHeadless + " MIRABU_FRAMES=20");
    const auto log = program.Log();
    const int start = Find(log, u"アプリケーション初期化開始...");
    const int report = Find(log, u"ExitErrorReprot entry : error=3, type=3, code=0x80070002");
    ASSERT_GE(start, 0);
    EXPECT_GT(report, start);
    EXPECT_EQ(Find(log, u"window was created."), -1);
    EXPECT_GE(Find(log, u"GameMain leave"), 0);
}

TEST(ProgramRun, ClosingAtOnceEndsWithoutAQuestionAndStoresTheSettings) {
    CInstalledProgram program;
    program.AddCursor();
    // The boot dialog is answered first.
    ASSERT_EQ(program.Run(kHeadless + " MIRABU_FRAMES=500", "dialog ok\n@1 close\n"), 0);
    const auto log = program.Log();
    EXPECT_GE(Find(log, u"Main window destruction - complete"), 0);
    EXPECT_FALSE(program.Exists("SaveData/MirabuOverture122.bin")); // no game was started
    EXPECT_EQ(Find(log, u"ExitErrorReprot entry"), -1);
    EXPECT_EQ(program.LoadSettings(), S_OK);
    g_SystemInf = CSystemInf();
}

TEST(ProgramRun, TheSettingCommandWritesTheSettingsAndEnds) {
    CInstalledProgram program;
    ASSERT_EQ(program.Run(kHeadless, "", "setting"), 0);
    const auto log = program.Log();
    EXPECT_GE(Find(log, u"command line option : setting"), 0);
    EXPECT_GE(Find(log, u"system setting is newly created."), 0);
    EXPECT_EQ(Find(log, u"window was created."), -1);
    EXPECT_EQ(program.LoadSettings(), S_OK);
    g_SystemInf = CSystemInf();
}

TEST(ProgramRun, TheRealBackendOpensTheWindowAndEndsOnAScriptedClose) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        GTEST_SKIP() << "no display";
    }
    CInstalledProgram program;
    program.AddCursor();
    const std::string dump = "frames";
    // The desktop's own libraries keep some memory to the end; the usual suppressions apply.
    const std::string lsan =
        std::string(" LSAN_OPTIONS=suppressions=") + MIRABU_SOURCE_DIR + "/scripts/lsan.supp";
    // On the virtual clock the frames the script counts are the same however loaded the machine
    // is; the close comes after the start-up's wait screen has gone. The boot dialog and any
    // notice on the way (a desktop without sound) take their default answers: the script steers
    // the run, so nothing waits for a player.
    ASSERT_EQ(program.Run("-u MIRABU_HEADLESS MIRABU_CLOCK=virtual MIRABU_FRAMES=300 MIRABU_DUMP=" +
                              dump + lsan,
                          "@150 close\n+20 key press LEFT\n+2 key press RETURN\n"),
              0);
    const auto log = program.Log();
    EXPECT_GE(Find(log, u"main massage loop - enter"), 0);
    EXPECT_GE(Find(log, u"Main window destruction - complete"), 0);
    EXPECT_GE(Find(log, u"GameMain leave"), 0);
    EXPECT_TRUE(program.Exists("frames/frame-000001.png"));
    // The close asks; "はい" ends the run before the frame limit.
    EXPECT_FALSE(program.Exists("frames/frame-000250.png"));
}

} // namespace
