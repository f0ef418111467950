/*
 * Checks the log reader against logs written by the real logger, so that the two cannot drift
 * apart in format. The fixture writes one good log and keeps its bytes; tests change a copy, then
 * parse it directly or pass it through the command's entry point. Reading stops at the first
 * damage and keeps the records before it. The exit code tells the outcomes apart: 0 for a whole
 * log, 1 for a damaged one, 2 for bad usage, a file that cannot be opened or output that cannot be
 * written.
 */
#include "tools/logdump/LogDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/ProcessSupport.h"

namespace {

// A log written by the logger itself: the header and three records.
class LogDumpTest : public ::testing::Test {
protected:
    // The order matters: the file is opened after LogInit and read back only after LogTerm, when
    // the logger is done with it.
    void SetUp() override {
        testsupport::CCapturedLog quiet;
        LogInit();
        ASSERT_TRUE(LogOpenFile(m_folder.Wide("MirabuOverture.log").c_str()));
        // All three records share this location, which is why each printed line is expected to
        // hold "Main.cpp(10) : ".
        const SSrcLocation at{"Main.cpp", 10};
        LogPrintf(&at, LogLevelInfo, u"first");
        LogPrintf(&at, LogLevelError, u"二番目");
        LogPrintf(&at, LogLevelWarning, u"third");
        LogTerm();
        ASSERT_TRUE(mirabu::ReadWholeFile(m_folder.Wide("MirabuOverture.log"), &m_bytes));
    }

    // Offsets of the records, as the reader finds them.
    std::vector<size_t> Offsets() {
        // Asking the parser spares the tests from working out record lengths, which vary with the
        // path and the message.
        logdump::SLogContents contents;
        EXPECT_TRUE(logdump::ParseLog(m_bytes, &contents));
        std::vector<size_t> offsets;
        for (const auto& r : contents.records) {
            offsets.push_back(static_cast<size_t>(r.offset));
        }
        return offsets;
    }

    // Runs the command inside this process on a file holding the given bytes, with string streams
    // for its two outputs, and returns its exit code.
    int RunCli(const std::string& bytes, std::string* out, std::string* err) {
        const std::string path = m_folder.Native("dump.log");
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("dump.log"), bytes));
        const char* argv[] = {"logdump", path.c_str()};
        std::ostringstream o;
        std::ostringstream e;
        const int code = logdump::RunLogDump(2, argv, o, e);
        *out = o.str();
        *err = e.str();
        return code;
    }

    testsupport::CTempFolder m_folder;
    std::string m_bytes;
};

TEST_F(LogDumpTest, PrintsEveryRecord) {
    std::string out;
    std::string err;
    EXPECT_EQ(RunCli(m_bytes, &out, &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_NE(out.find("level=1"), std::string::npos);
    EXPECT_NE(out.find("Main.cpp(10) : first\n"), std::string::npos);
    EXPECT_NE(out.find("Main.cpp(10) : 二番目\n"), std::string::npos);
    EXPECT_NE(out.find("Main.cpp(10) : third\n"), std::string::npos);
}

TEST_F(LogDumpTest, StopsAtTheFirstDamagedRecord) {
    // The flips below index the second and third offsets, so the test has to stop here if there
    // are fewer.
    const std::vector<size_t> offsets = Offsets();
    ASSERT_EQ(offsets.size(), 3u);
    // Damage the second record in each of its parts; a cut file is damage too.
    const struct {
        const char* name;
        size_t at;
    } flips[] = {{"magic", offsets[1]},
                 {"level", offsets[1] + 5},
                 {"path length", offsets[1] + 24},
                 {"message", offsets[2] - 4},
                 {"crc", offsets[2] - 1}};
    for (const auto& f : flips) {
        SCOPED_TRACE(f.name);
        std::string bad = m_bytes;
        // Flipping one bit always changes the byte.
        bad[f.at] = static_cast<char>(bad[f.at] ^ 0x40);
        logdump::SLogContents contents;
        EXPECT_FALSE(logdump::ParseLog(bad, &contents));
        EXPECT_TRUE(contents.damaged);
        // The offset reported is where the damaged record starts, not the byte that was changed.
        EXPECT_EQ(contents.damagedOffset, offsets[1]);
        ASSERT_EQ(contents.records.size(), 1u);

        std::string out;
        std::string err;
        // Damage still prints what came before it: the first record is there, the intact third is
        // not.
        EXPECT_EQ(RunCli(bad, &out, &err), 1);
        EXPECT_NE(out.find("first"), std::string::npos);
        EXPECT_EQ(out.find("third"), std::string::npos);
        EXPECT_NE(err.find("offset " + std::to_string(offsets[1])), std::string::npos);
    }

    logdump::SLogContents cut;
    // One byte short leaves only the third record incomplete, so the first two are kept.
    EXPECT_FALSE(logdump::ParseLog(m_bytes.substr(0, m_bytes.size() - 1), &cut));
    EXPECT_EQ(cut.records.size(), 2u);
}

TEST_F(LogDumpTest, RefusesABadHeaderAndBadUsage) {
    std::string bad = m_bytes;
    // This byte lies in the header, and without a good header no record is read, though all three
    // are intact.
    bad[10] = static_cast<char>(bad[10] ^ 1);
    logdump::SLogContents contents;
    EXPECT_FALSE(logdump::ParseLog(bad, &contents));
    EXPECT_FALSE(contents.headerOk);
    EXPECT_TRUE(contents.records.empty());

    std::ostringstream out;
    std::ostringstream err;
    const char* none[] = {"logdump"};
    EXPECT_EQ(logdump::RunLogDump(1, none, out, err), 2);
    // A file that is not there counts with bad usage as 2, apart from the 1 of a damaged log.
    const char* missing[] = {"logdump", "/nonexistent/MirabuOverture.log"};
    EXPECT_EQ(logdump::RunLogDump(2, missing, out, err), 2);
}

// A file that only looks large is refused by its header, or by a size no log reaches, before
// its body is read.
TEST_F(LogDumpTest, AHugeFileIsRefusedUnread) {
    for (const bool goodHeader : {false, true}) {
        SCOPED_TRACE(goodHeader);
        const std::string path = m_folder.Native("huge.log");
        // Zeros fail at the magic; a real log passes the header check, so only its size is left to
        // refuse it.
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("huge.log"),
                                                 goodHeader ? m_bytes : std::string(26, '\0')));
        // Growing the file to 2 GiB adds zeros after the bytes just written, leaving the start as
        // it was.
        std::filesystem::resize_file(path, 2ull << 30);
        const testsupport::CPeakMemoryGrowth memory;
        logdump::SLogContents contents;
        EXPECT_FALSE(logdump::ReadLogFile(path, &contents));
        EXPECT_TRUE(contents.damaged);
        EXPECT_TRUE(contents.records.empty());
        EXPECT_NE(contents.error.find(goodHeader ? "larger than any log" : "bad magic"),
                  std::string::npos)
            << contents.error;
        // Reading the body would take about 2048 MiB, far over this bound.
        EXPECT_LT(memory.GrowthMiB(), 64);
    }
}

TEST_F(LogDumpTest, OutputThatCannotBeWrittenFails) {
    const std::string path = m_folder.Native("MirabuOverture.log");
    const std::string err = " 2> " + testsupport::ShellQuote(m_folder.Native("err.txt"));
    // The same command with a working output succeeds, so the failure below comes from /dev/full
    // and not from the log.
    EXPECT_EQ(testsupport::RunShell(std::string(LOGDUMP_EXE) + " " + testsupport::ShellQuote(path) +
                                    " > /dev/null" + err),
              0);
    EXPECT_EQ(testsupport::RunShell(std::string(LOGDUMP_EXE) + " " + testsupport::ShellQuote(path) +
                                    " > /dev/full" + err),
              2);
    std::string said;
    ASSERT_TRUE(mirabu::ReadWholeFile(m_folder.Wide("err.txt"), &said));
    EXPECT_NE(said.find("cannot be written"), std::string::npos) << said;
}

} // namespace
