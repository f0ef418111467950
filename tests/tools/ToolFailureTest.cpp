// The tools run as a user runs them, on inputs that are not what they expect and onto outputs
// that cannot take what they write: every failure is a non-zero exit with a reason, and what
// was on disk before stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/ProcessSupport.h"
#include "tools/ToolIo.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunShell;
using testsupport::ShellQuote;

std::string Tool(const std::string& name) {
    return ShellQuote(std::string(MIRABU_BUILD_DIR) + "/tools/" + name + "/" + name);
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One good file of each kind, written by the tools from the demo's sources.
class ToolFailure : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new testsupport::CTempFolder();
        for (const char* make : {"dtfac --utf8 %D/system/eudd.dtax %F/good.dtb",
                                 "vgsbuild %F/good.vgs %D/btf/fb01_01.txt",
                                 "vxobuild %F/good.vxo %D/ef/efdemo.txt",
                                 "tablec %D/DC/SkillDefine.txt %F/good.tbl",
                                 "pavanepack stream %F/good.pav %D/sound/silent.txt"}) {
            ASSERT_EQ(RunShell(Expand(make) + " 2>&1"), 0) << make;
        }
        std::ofstream(Path("empty.bin")).close();
        // A definition file that compiles to more than a 512-byte block.
        std::ofstream many(Path("many.dtax"));
        for (int i = 0; i < 100; ++i) {
            many << "Entry \"entry" << i << "\" " << i << " 0x10;\n";
        }
        many.close();
        fs::create_directories(Path("folder"));
        // Sparse: no disk, but one byte more than any data file the game opens.
        std::ofstream(Path("big.bin")).close();
        fs::resize_file(Path("big.bin"), toolio::kMaxInputBytes + 1);
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }

    static fs::path Path(const std::string& name) { return s_folder->Path() / name; }

    // The first word names the tool; %D/... is a demo source, %F/... a file of the test's folder.
    static std::string Expand(const std::string& command) {
        std::string out;
        const size_t space = command.find(' ');
        out = Tool(command.substr(0, space));
        for (size_t i = space; i < command.size(); ++i) {
            if (command[i] == '%' && i + 1 < command.size()) {
                const char what = command[++i];
                std::string path;
                size_t end = i + 1;
                while (end < command.size() && command[end] != ' ') {
                    ++end;
                }
                const std::string rest = command.substr(i + 1, end - i - 1);
                path = what == 'D' ? std::string(MIRABU_SOURCE_DIR) + "/demo" + rest
                                   : s_folder->Path().string() + rest;
                out += ShellQuote(path);
                i = end - 1;
            } else {
                out += command[i];
            }
        }
        return out;
    }

    // The exit code; standard error in *said.
    static int Run(const std::string& command, std::string* said,
                   const std::string& output = "/dev/null") {
        const fs::path err = Path("err.txt");
        const int code =
            RunShell(Expand(command) + " > " + output + " 2> " + ShellQuote(err.string()));
        *said = Slurp(err);
        return code;
    }

    inline static testsupport::CTempFolder* s_folder = nullptr;
};

// A listing that never arrived is a failure, not a success with nothing shown; the same listing
// into a file is a success.
TEST_F(ToolFailure, EveryListerFailsWhenItsOutputCannotBeWritten) {
    const char* const kListers[] = {
        "dtfac --utf8 --list %F/good.dtb",   "vgsbuild --list %F/good.vgs",
        "vxobuild --list %F/good.vxo 出力",  "tablec --list SkillDefine %F/good.tbl",
        "rpgpack --list SkillDefine %F/good.tbl", "pavanepack --list %F/good.pav",
    };
    for (const char* lister : kListers) {
        SCOPED_TRACE(lister);
        std::string said;
        EXPECT_EQ(Run(lister, &said, ShellQuote(Path("listing.txt").string())), 0) << said;
        EXPECT_FALSE(Slurp(Path("listing.txt")).empty());
        EXPECT_EQ(Run(lister, &said, "/dev/full"), 1);
        EXPECT_NE(said.find("the output cannot be written: No space left on device"),
                  std::string::npos)
            << said;
    }
}

// A folder, a missing file and a file larger than any the game reads are refused with the
// reason before anything is read, and nothing is written in place of the output.
TEST_F(ToolFailure, ReadersRefuseFoldersMissingAndOversizedFilesByTheirReason) {
    const char* const kReaders[] = {
        "dtfac --utf8 %F/IN %F/out.bin",     "dtfac --utf8 --list %F/IN",
        "vgsbuild %F/out.bin %F/IN",         "vgsbuild --list %F/IN",
        "vxobuild %F/out.bin %F/IN",         "vxobuild --list %F/IN 出力",
        "tablec %F/IN %F/out.bin",           "tablec --list SkillDefine %F/IN",
        "rpgpack --list SkillDefine %F/IN",  "rpgpack weapontree %F/IN %F/out.bin",
        "pavanepack stream %F/out.bin %F/IN",
    };
    const struct {
        const char* input;
        const char* reason;
    } kInputs[] = {
        {"folder", "a folder, not a file"},
        {"missing.bin", "no such file"},
        {"big.bin", "268435456 bytes, more than the format can hold (at most 268435455 bytes)"},
    };
    for (const char* reader : kReaders) {
        for (const auto& input : kInputs) {
            std::string command = reader;
            command.replace(command.find("IN"), 2, input.input);
            SCOPED_TRACE(command);
            std::string said;
            EXPECT_EQ(Run(command, &said), 1);
            EXPECT_NE(said.find(input.reason), std::string::npos) << said;
            EXPECT_FALSE(fs::exists(Path("out.bin")));
        }
    }
}

// A write that fails half way (here the file size limit, as a full disk does) leaves the file
// that was there as it was, and no temporary file beside it.
TEST_F(ToolFailure, AFailedWriteLeavesTheOldFileAsItWas) {
    const struct {
        const char* command;
        const char* output;
    } kWriters[] = {
        {"vgsbuild %F/out.bin %D/btf/fb01_01.txt", "out.bin"},
        {"vxobuild %F/out.bin %D/ef/efdemo.txt", "out.bin"},
        {"dtfac --utf8 %F/many.dtax %F/out.bin", "out.bin"},
        {"tablec %D/DC/SkillDefine.txt %F/out.bin", "out.bin"},
        {"pavanepack stream %F/out.bin %D/sound/silent.txt", "out.bin"},
    };
    const std::string old = "what was there before\n";
    for (const auto& writer : kWriters) {
        SCOPED_TRACE(writer.command);
        std::ofstream(Path(writer.output), std::ios::binary) << old;
        // 512-byte blocks: the write past the first block fails with EFBIG, not a signal.
        const int code = RunShell("trap '' XFSZ; ulimit -f 1; " + Expand(writer.command) +
                                  " > /dev/null 2>&1");
        EXPECT_EQ(code, 1);
        EXPECT_EQ(Slurp(Path(writer.output)), old);
        EXPECT_FALSE(fs::exists(Path(std::string(writer.output) + ".tmp")));
        // Without the limit the same command replaces it.
        EXPECT_EQ(RunShell(Expand(writer.command) + " > /dev/null 2>&1"), 0);
        EXPECT_NE(Slurp(Path(writer.output)), old);
        fs::remove(Path(writer.output));
    }
}

TEST_F(ToolFailure, RpgpackNamesItsKindsAndTellsAnEmptyFile) {
    std::string said;
    EXPECT_EQ(Run("rpgpack", &said), 2);
    for (const char* kind : {"floor", "fieldmap", "training", "weapontree", "FloorData", "Hosuu",
                             "SkillDefine", "EnsyutuFileList"}) {
        EXPECT_NE(said.find(std::string(" ") + kind), std::string::npos) << kind << "\n" << said;
    }
    EXPECT_EQ(Run("rpgpack --list FloorData %F/empty.bin", &said), 1);
    EXPECT_NE(said.find("empty.bin: empty file"), std::string::npos) << said;
    EXPECT_EQ(said.find("unknown kind"), std::string::npos) << said;
    EXPECT_EQ(Run("rpgpack --list Nonsense %F/good.tbl", &said), 2);
    EXPECT_NE(said.find("unknown kind \"Nonsense\"; KIND: floor"), std::string::npos) << said;
}

} // namespace
