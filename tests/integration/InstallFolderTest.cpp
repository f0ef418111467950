// The program installed where a new user might put it: folders of every length around the
// limits, a read-only folder, a file where its save folder belongs; and run controls it cannot
// use. Each start that cannot go on says why and ends with a non-zero exit code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/ProcessSupport.h"
#include "tools/logdump/LogDump.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunShell;
using testsupport::ShellQuote;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file and folder under root, relative, with the size and a digest of each file (the
// executable: its size and whether it is still the installed file).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            entries[name] = "<folder>";
        } else if (name == "MirabuOverture") {
            entries[name] = std::to_string(entry.file_size()) +
                            (fs::equivalent(entry.path(), MIRABU_EXE_PATH) ? " linked" : " copied");
        } else {
            const std::string bytes = Slurp(entry.path());
            entries[name] = std::to_string(bytes.size()) + " bytes, digest " +
                            std::to_string(std::hash<std::string>()(bytes));
        }
    }
    return entries;
}

// What a run may add beside the executable: its log, the instance lock and the save folder.
bool MayAppear(const std::string& name) {
    return name == "MirabuOverture.log" ||
           name == "Quon_MirabuOverture_{4B1E7C20-9A3D-4f62-B8C5-17E0D9A6F3B4}.lock" ||
           name == "SaveData" || name.rfind("SaveData/", 0) == 0;
}

// The sentinels carry the names a cut log path would have taken.
const char* const kSentinels[] = {"MirabuOverture.lo", "MirabuOverture.l", "MirabuOverture.",
                                  "MirabuOvertu", "M"};

// One installation: the program (linked, when the file system allows, so that a hundred
// installations cost nothing) and its sentinels in a folder of the given length.
struct SInstall {
    size_t length = 0;
    fs::path folder;
    std::map<std::string, std::string> before;
};

TEST(InstallFolder, EveryFolderLengthFrom200To300KeepsTheProgramAndRefusesWhatDoesNotFit) {
    // Beside the executable, so that a hard link works; the base stays well below 200.
    const fs::path base =
        fs::path(MIRABU_BUILD_DIR) / ("install-lengths-" + std::to_string(getpid()));
    fs::remove_all(base);
    ASSERT_LT(base.string().size(), 150u);
    const std::uintmax_t exeSize = fs::file_size(MIRABU_EXE_PATH);

    // The data the start needs, compiled once and copied into every installation.
    fs::create_directories(base);
    ASSERT_TRUE(testsupport::PrepareInstallFolder(base));
    const fs::path eudd = base / testsupport::kInstalledEudd;
    const fs::path variables = base / testsupport::kInstalledVariables;

    std::vector<SInstall> installs;
    for (size_t length = 200; length <= 300; ++length) {
        SInstall install;
        install.length = length;
        std::string path = (base / std::to_string(length)).string();
        while (path.size() < length) {
            const size_t room = length - path.size();
            path += room <= 2 ? std::string(room, 'x')
                              : "/" + std::string(std::min<size_t>(room - 1, 90), 'd');
        }
        install.folder = path;
        ASSERT_EQ(install.folder.string().size(), length);
        fs::create_directories(install.folder);
        std::error_code linkError;
        fs::create_hard_link(MIRABU_EXE_PATH, install.folder / "MirabuOverture", linkError);
        if (linkError) {
            fs::copy_file(MIRABU_EXE_PATH, install.folder / "MirabuOverture");
        }
        std::error_code dataError;
        fs::create_directories(install.folder / "Data", dataError);
        if (!dataError) {
            fs::copy_file(eudd, install.folder / testsupport::kInstalledEudd, dataError);
        }
        if (!dataError) {
            fs::create_directories(install.folder / "Data" / "zui", dataError);
        }
        if (!dataError) {
            fs::copy_file(variables, install.folder / testsupport::kInstalledVariables, dataError);
        }
        for (const char* sentinel : kSentinels) {
            std::ofstream(install.folder / sentinel) << "sentinel " << sentinel;
        }
        install.before = Snapshot(install.folder);
        installs.push_back(std::move(install));
    }

    // Several at a time; a run that fits only goes as far as one frame.
    std::ofstream list(base / "folders.txt");
    for (const SInstall& install : installs) {
        list << install.folder.string() << "\n";
    }
    list.close();
    const std::string run =
        "cd \"$0\" && MIRABU_HEADLESS=1 MIRABU_FRAMES=1 timeout 120 ./MirabuOverture "
        ">out.txt 2>err.txt; echo $? >rc.txt";
    ASSERT_EQ(RunShell("xargs -P 6 -d '\\n' -n 1 sh -c " + ShellQuote(run) + " < " +
                       ShellQuote((base / "folders.txt").string())),
              0);

    for (const SInstall& install : installs) {
        SCOPED_TRACE(install.length);
        const fs::path& folder = install.folder;
        const int exitCode = std::stoi(Slurp(folder / "rc.txt"));
        const std::string err = Slurp(folder / "err.txt");
        for (const char* output : {"rc.txt", "err.txt", "out.txt"}) {
            fs::remove(folder / output);
        }
        // The executable is the one installed, untouched; every sentinel is as it was.
        EXPECT_EQ(fs::file_size(folder / "MirabuOverture"), exeSize);
        const auto after = Snapshot(folder);
        for (const auto& [name, content] : install.before) {
            const auto found = after.find(name);
            ASSERT_NE(found, after.end()) << name;
            EXPECT_EQ(found->second, content) << name;
        }
        for (const auto& [name, content] : after) {
            EXPECT_TRUE(install.before.count(name) != 0 || MayAppear(name)) << name;
        }

        // The folder with its separator: up to 210 characters, and the save folder 9 more.
        const size_t withSeparator = install.length + 1;
        const bool logFits = install.length + 1 + 18 <= 259;
        EXPECT_EQ(fs::exists(folder / "MirabuOverture.log"), logFits);
        if (logFits) {
            logdump::SLogContents log;
            EXPECT_TRUE(logdump::ReadLogFile((folder / "MirabuOverture.log").string(), &log))
                << log.error;
        }
        if (withSeparator + 9 <= 210) {
            EXPECT_EQ(exitCode, 0) << err;
            continue;
        }
        EXPECT_NE(exitCode, 0) << err;
        const char* said = withSeparator > 210 ? "実行ファイルのパスが長すぎます。"
                           : withSeparator + 6 > 210 ? "インストール先のパスが長すぎます。(Voice)"
                                                     : "セーブフォルダのパスが長すぎます。";
        EXPECT_NE(err.find(said), std::string::npos) << err;
        EXPECT_NE(err.find("エラーが発生したため、アプリケーションを終了します。"),
                  std::string::npos)
            << err;
    }
    fs::remove_all(base);
}

// The program in a fresh folder of its own, with its standard error kept.
class CInstalledCopy {
public:
    CInstalledCopy() { testsupport::PrepareInstallFolder(m_folder.Path()); }
    const fs::path& Folder() const { return m_folder.Path(); }
    // `prefix` comes before the program (a user switch); `environment` is handed to env.
    int Run(const std::string& environment, std::string* err, const std::string& prefix = "") {
        const fs::path errPath =
            m_folder.Path().parent_path() / (m_folder.Path().filename().string() + "-err.txt");
        const int code = RunShell("cd " + ShellQuote(m_folder.Path().string()) + " && " + prefix +
                                  " env MIRABU_HEADLESS=1 " + environment +
                                  " timeout 120 ./MirabuOverture > /dev/null 2> " +
                                  ShellQuote(errPath.string()));
        *err = Slurp(errPath);
        fs::remove(errPath);
        return code;
    }

private:
    testsupport::CTempFolder m_folder;
};

TEST(InstallFolder, AFileWhereTheSaveFolderBelongsEndsWithTheReportAndAFailure) {
    CInstalledCopy program;
    std::ofstream(program.Folder() / "SaveData") << "a file";
    std::string err;
    EXPECT_EQ(program.Run("MIRABU_FRAMES=5", &err), 1);
    EXPECT_NE(err.find("セーブフォルダと同名のファイルが既に存在しています。"), std::string::npos)
        << err;
    EXPECT_NE(err.find("エラーが発生したため"), std::string::npos) << err;
    EXPECT_EQ(Slurp(program.Folder() / "SaveData"), "a file");
}

// A folder the user may not write to: the instance lock cannot be made there. That is no
// other instance: the failure is reported with its code and the run fails.
TEST(InstallFolder, AReadOnlyFolderIsReportedAndFails) {
    CInstalledCopy program;
    std::string prefix;
    if (geteuid() == 0) {
        // Root writes anywhere: run as nobody instead.
        if (RunShell("command -v setpriv > /dev/null") != 0) {
            GTEST_SKIP() << "root without setpriv";
        }
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    fs::permissions(program.Folder(), fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    std::string err;
    const int code = program.Run("MIRABU_FRAMES=5", &err, prefix);
    fs::permissions(program.Folder(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find("hr=0x80070005"), std::string::npos) << err; // access denied
    EXPECT_NE(err.find("エラーが発生したため"), std::string::npos) << err;
    // Nothing was made beside the program, its data and its voices.
    EXPECT_EQ(std::distance(fs::directory_iterator(program.Folder()), fs::directory_iterator()), 3);
}

// A run control the program cannot use stops it before anything starts: no window, no log.
TEST(InstallFolder, UnusableRunControlsAreRefusedBeforeTheStart) {
    CInstalledCopy program;
    std::ofstream(program.Folder() / "plain") << "x";
    std::ofstream(program.Folder() / "bad-script.txt") << "@1 fly away\n";
    std::ofstream(program.Folder() / "dump-script.txt") << "@1 dump title\n";
    const std::string folder = program.Folder().string();
    const struct {
        std::string environment;
        const char* said;
    } cases[] = {
        {"MIRABU_FRAMES=abc", "MIRABU_FRAMES"},
        {"MIRABU_FRAMES=0", "MIRABU_FRAMES"},
        {"MIRABU_FRAMES=-1", "MIRABU_FRAMES"},
        {"MIRABU_FRAMES=4294967296", "MIRABU_FRAMES"},
        {"MIRABU_FRAMES=' 5'", "MIRABU_FRAMES"},
        {"MIRABU_DUMP_EVERY=x", "MIRABU_DUMP_EVERY"},
        {"MIRABU_INPUT=" + folder + "/missing.txt", "MIRABU_INPUT"},
        {"MIRABU_INPUT=" + folder, "MIRABU_INPUT"},
        {"MIRABU_INPUT=" + folder + "/bad-script.txt", "MIRABU_INPUT"},
        {"MIRABU_INPUT=" + folder + "/dump-script.txt", "MIRABU_INPUT"}, // no MIRABU_DUMP
        {"MIRABU_DUMP=" + folder + "/plain", "MIRABU_DUMP"},
        {"MIRABU_DUMP=" + folder + "/plain/frames", "MIRABU_DUMP"},
        {"MIRABU_SEED=-3", "MIRABU_SEED"},
        {"MIRABU_RASTER_THREADS=0", "MIRABU_RASTER_THREADS"},
        {"MIRABU_RASTER_THREADS=65", "MIRABU_RASTER_THREADS"},
        {"MIRABU_RASTER_THREADS=two", "MIRABU_RASTER_THREADS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        std::string err;
        EXPECT_EQ(program.Run(c.environment, &err), 2);
        EXPECT_EQ(err.rfind(c.said, 0), 0u) << err;
        EXPECT_FALSE(fs::exists(program.Folder() / "MirabuOverture.log"));
    }
    // The limits themselves are fine.
    std::string err;
    EXPECT_EQ(program.Run("MIRABU_FRAMES=1 MIRABU_RASTER_THREADS=64 MIRABU_DUMP_EVERY=4294967295 MIRABU_DUMP=" + folder +
                              "/frames",
                          &err),
              0)
        << err;
}

} // namespace
