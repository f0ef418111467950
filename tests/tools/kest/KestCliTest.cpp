// The packer and lister as a user runs them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ProcessSupport.h"
#include "platform/base/Text.h"
#include "tools/kestls/KestLs.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty one, so a missing
// output shows up as a failed comparison in the caller.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Missing parent folders are made first, and an existing file is replaced. The stream is a
// temporary, so it is closed, and the bytes handed over, before the next shell command runs.
void Spill(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

using testsupport::RunShell;
using testsupport::ShellQuote;

// Works in a folder named after the process and the test, so tests run at the same time do not
// share files. Archives and captured output go beside "in", never inside it, or the next pack
// would take them up as entries.
class KestCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Root = fs::temp_directory_path() /
                 ("mirabu-kestcli-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder of the same name; removing a path that does
        // not exist is no error.
        fs::remove_all(m_Root);
        m_Binary.resize(5000);
        for (size_t i = 0; i < m_Binary.size(); ++i) {
            // The first term alone would repeat every 256 bytes; the shifted one changes it every
            // 8 bytes, so misplaced blocks do not compare equal. Byte 0 is 0x00, byte 1 is 0x83
            // and byte 8 is 1048 ^ 1 = 1049, cut to 0x19.
            m_Binary[i] = char((i * 131) ^ (i >> 3));
        }
        // Title.txt comes after sub only if order ignores case: as plain bytes T (0x54) would sort
        // before s (0x73).
        Spill(m_Root / "in" / "Title.txt", "hello");
        Spill(m_Root / "in" / "sub" / "b.bin", m_Binary);
        Spill(m_Root / "in" / "sub" / "deeper" / "empty.dat", "");
        Spill(m_Root / "in" / "日本.txt", "nihon");
    }
    void TearDown() override { fs::remove_all(m_Root); }

    // Only builds the command line; RunShell runs it. The extra text is appended unquoted, so it
    // has to start with its own space, as " --split 2" does.
    std::string Pack(const std::string& extra = "") {
        return std::string(KESTPACK_EXE) + " " + ShellQuote((m_Root / "out.arc").string()) + " " +
               ShellQuote((m_Root / "in").string()) + extra;
    }
    // Without a name the command lists the archive; with one it writes that entry's bytes to
    // standard output. Quoting carries the backslash of a name such as sub\b.bin through the
    // shell.
    std::string List(const std::string& name = "") {
        return std::string(KESTLS_EXE) + " " + ShellQuote((m_Root / "out.arc").string()) +
               (name.empty() ? "" : " " + ShellQuote(name));
    }

    fs::path m_Root;
    std::string m_Binary;
};

TEST_F(KestCliTest, PackListAndExtract) {
    // The split pass packs over the archive of the first pass, and a reader must see no difference
    // between the two.
    for (const std::string mode : {"", " --split 2"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(RunShell(Pack(mode)), 0);
        ASSERT_EQ(RunShell(List() + " > " + ShellQuote((m_Root / "list.txt").string())), 0);
        // Entry order is name order; sub-folders are joined with a backslash.
        EXPECT_EQ(Slurp(m_Root / "list.txt"), "0 5000 sub\\b.bin\n"
                                              "1 0 sub\\deeper\\empty.dat\n"
                                              "2 5 Title.txt\n"
                                              "3 5 日本.txt\n");
        // The entry was packed as sub\b.bin, so this finds it only if lookup ignores case.
        ASSERT_EQ(RunShell(List("SUB\\B.BIN") + " > " + ShellQuote((m_Root / "b.out").string())),
                  0);
        EXPECT_EQ(Slurp(m_Root / "b.out"), m_Binary);
        ASSERT_EQ(RunShell(List("日本.txt") + " > " + ShellQuote((m_Root / "n.out").string())), 0);
        EXPECT_EQ(Slurp(m_Root / "n.out"), "nihon");
    }
    EXPECT_TRUE(fs::exists(m_Root / "out001.dat")); // the second part of the split archive
}

TEST_F(KestCliTest, FailuresEndWithAnError) {
    // Each command truncates err.txt as it starts, so the file holds the messages of the last one
    // only.
    const std::string quiet = " 2> " + ShellQuote((m_Root / "err.txt").string());
    // Bad usage exits with 2, while input that is refused exits with 1, as the refusal test
    // checks.
    EXPECT_EQ(RunShell(std::string(KESTPACK_EXE) + quiet), 2);
    EXPECT_NE(RunShell(List() + quiet), 0); // not packed yet
    ASSERT_EQ(RunShell(Pack()), 0);
    EXPECT_NE(RunShell(List("missing.txt") + " > /dev/null" + quiet), 0);
    EXPECT_NE(Slurp(m_Root / "err.txt").find("hr=0x8007049c"), std::string::npos);
    // A folder without files gives no entries, and an archive needs at least one.
    fs::create_directories(m_Root / "emptyfolder");
    EXPECT_NE(RunShell(std::string(KESTPACK_EXE) + " " + ShellQuote((m_Root / "e.arc").string()) +
                       " " + ShellQuote((m_Root / "emptyfolder").string()) + quiet),
              0);
}

// What is not a regular file inside DIR is left out at once: reading a FIFO would block, a
// link to /dev/zero never ends, links back up the tree loop. Links are never followed.
TEST_F(KestCliTest, LinksFifosAndLoopsAreSkippedNotRead) {
    ASSERT_EQ(mkfifo((m_Root / "in" / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", m_Root / "in" / "zero");
    // A link's target is relative to the folder holding the link, so both this one and upup lead
    // back to "in" itself.
    fs::create_directory_symlink("..", m_Root / "in" / "sub" / "up");
    fs::create_directory_symlink("../..", m_Root / "in" / "sub" / "deeper" / "upup");
    // The target is a regular file already in the tree; following the link would add a fifth entry
    // to the list.
    fs::create_symlink("Title.txt", m_Root / "in" / "title-link");
    fs::create_symlink("missing", m_Root / "in" / "dangling");
    const std::string err = ShellQuote((m_Root / "err.txt").string());
    // The timeout only keeps a regression from hanging the suite.
    ASSERT_EQ(RunShell("timeout 60 " + Pack() + " 2> " + err), 0) << Slurp(m_Root / "err.txt");
    ASSERT_EQ(RunShell(List() + " > " + ShellQuote((m_Root / "list.txt").string())), 0);
    EXPECT_EQ(Slurp(m_Root / "list.txt"), "0 5000 sub\\b.bin\n"
                                          "1 0 sub\\deeper\\empty.dat\n"
                                          "2 5 Title.txt\n"
                                          "3 5 日本.txt\n");
    // The list command leaves its error stream alone, so this is still what the packer said.
    const std::string skipped = Slurp(m_Root / "err.txt");
    for (const char* name : {"pipe", "zero", "up", "upup", "title-link", "dangling"}) {
        // The slash and the bracket pin the whole name: "/up (" does not match inside "/upup (".
        EXPECT_NE(skipped.find(std::string("/") + name + " ("), std::string::npos) << name;
    }
}

TEST_F(KestCliTest, RefusalsSayWhatIsWrong) {
    ASSERT_EQ(RunShell(Pack()), 0);
    const std::string before = Slurp(m_Root / "out.arc");
    const struct {
        const char* name;
        void (*arrange)(const fs::path& in);
        const char* said;
    } cases[] = {
        {"a tab in a name", [](const fs::path& in) { Spill(in / "a\tb.txt", "x"); },
         "control characters"},
        {"a newline in a name", [](const fs::path& in) { Spill(in / "a\nb.txt", "x"); },
         "control characters"},
        {"names that differ in case", [](const fs::path& in) { Spill(in / "TITLE.TXT", "x"); },
         "differ only in letter case"},
        // Sparse: refused by its size, never read.
        {"an entry over 2 GiB",
         [](const fs::path& in) {
             std::ofstream(in / "huge.bin").close();
             // 0x80000001 is 2 GiB plus one byte, the smallest size over the limit.
             fs::resize_file(in / "huge.bin", 0x80000001ull);
         },
         "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the good tree; a bad file left by the case before
        // could be refused in its place.
        fs::remove_all(m_Root / "bad");
        fs::copy(m_Root / "in", m_Root / "bad", fs::copy_options::recursive);
        c.arrange(m_Root / "bad");
        const std::string command = std::string(KESTPACK_EXE) + " " +
                                    ShellQuote((m_Root / "out.arc").string()) + " " +
                                    ShellQuote((m_Root / "bad").string()) + " 2> " +
                                    ShellQuote((m_Root / "err.txt").string());
        EXPECT_EQ(RunShell(command), 1);
        const std::string err = Slurp(m_Root / "err.txt");
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        // Names outside code page 932 have a message of their own, which must not be given for
        // these faults.
        EXPECT_EQ(err.find("code page 932"), std::string::npos) << err;
        EXPECT_EQ(Slurp(m_Root / "out.arc"), before); // the archive there is kept
    }
}

// kestls tells a missing entry from a damaged archive, and fails when its output is lost.
TEST_F(KestCliTest, ListerErrorsAndLostOutput) {
    ASSERT_EQ(RunShell(Pack()), 0);
    const std::string err = " 2> " + ShellQuote((m_Root / "err.txt").string());
    EXPECT_EQ(RunShell(List("missing.txt") + " > /dev/null" + err), 1);
    EXPECT_NE(Slurp(m_Root / "err.txt").find("missing.txt: no such entry"), std::string::npos)
        << Slurp(m_Root / "err.txt");

    std::string damaged = Slurp(m_Root / "out.arc");
    // XOR with a non-zero value changes the byte whatever it was.
    damaged[9] = char(damaged[9] ^ 0x5A); // the header's CRC
    Spill(m_Root / "out.arc", damaged);
    EXPECT_EQ(RunShell(List("Title.txt") + " > /dev/null" + err), 1);
    EXPECT_NE(Slurp(m_Root / "err.txt").find(": damaged archive"), std::string::npos)
        << Slurp(m_Root / "err.txt");

    // Packed again because the archive was just damaged; otherwise the next two runs would fail
    // for that and not for their output.
    ASSERT_EQ(RunShell(Pack()), 0);
    // Every write to /dev/full fails for lack of space. Buffered output may meet that only when it
    // is flushed, so listing and extraction must both check that late.
    EXPECT_EQ(RunShell(List() + " > /dev/full" + err), 1);
    EXPECT_EQ(RunShell(List("sub\\b.bin") + " > /dev/full" + err), 1);
    EXPECT_NE(Slurp(m_Root / "err.txt").find("cannot be written"), std::string::npos);
}

// A file that only looks large costs nothing: the header is read and refused.
TEST_F(KestCliTest, AHugeFileIsRefusedByItsHeader) {
    const fs::path huge = m_Root / "huge.arc";
    std::ofstream(huge).close();
    fs::resize_file(huge, 2ull << 30);
    // Created after the file is made, so that the growth measured is that of the call below.
    const testsupport::CPeakMemoryGrowth memory;
    std::string text;
    DWORD xr = 0;
    EXPECT_TRUE(FAILED(kestls::ListArchive(mirabu::Utf8ToUtf16(huge.string()), &text, &xr)));
    // Searching backwards from position 0 can match only there, so this tests how the text begins.
    EXPECT_EQ(kestls::DescribeResult(xr).rfind("not an archive", 0), 0u);
    EXPECT_LT(memory.GrowthMiB(), 64);
}

} // namespace
