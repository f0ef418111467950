// The kavpack command: a picture list in, a container the game's reader lists back out; list
// errors, a container inside a larger file, and a write that fails.
#include "tools/kavpack/KavPack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/imgsynth/ImgSynth.h"

namespace {

// Calls the kavpack command inside the test process and checks its exit code, its output and
// message strings, and the container it writes. SetUp fills a temporary folder with two pictures
// and a mosaic text; a test then writes a picture list with List and hands its path to Run. List
// reuses one file name, so each list has to be packed before the next is written. The tests expect
// 1 for bad input or a failed write and 2 for wrong arguments.
class KavPackTest : public testing::Test {
protected:
    void SetUp() override {
        imgsynth::SPngSpec spec;
        spec.width = 12;
        spec.height = 8;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("a.png"), imgsynth::MakePng(spec)));
        // Only the colour type changes, to grayscale, so both pictures are 12x8 and g.png can
        // serve as the alpha of a.png.
        spec.colourType = 0;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("g.png"), imgsynth::MakePng(spec)));
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("m.txt"), "1 0 0 4 4\n"));
    }
    int Run(std::vector<std::string> args, std::string* output, std::string* message) {
        std::vector<const char*> argv = {"kavpack"};
        // Taken by reference because argv keeps pointers into these strings; args outlives the
        // call, whereas a copy made per round would leave them dangling.
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        return kavpack::RunCommand(int(argv.size()), argv.data(), output, message);
    }
    std::string List(const std::string& text) {
        // EXPECT, not ASSERT: ASSERT returns without a value and does not compile in a function
        // that returns a string.
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide("list.txt"), text));
        return m_folder.Native("list.txt");
    }
    testsupport::CTempFolder m_folder;
};

TEST_F(KavPackTest, PacksAndListsThroughTheReader) {
    // The tag's space is written %20, since a plain space separates options; the listing below
    // shows it decoded.
    const std::string list = List("# two pictures\n"
                                  "picture a.png alpha=g.png tag=ev\\a%20b.png mosaic=m.txt "
                                  "origin=3,-4 comment=c\n"
                                  "picture g.png pict=a.png\n");
    std::string output;
    std::string message;
    ASSERT_EQ(Run({list, m_folder.Native("bu0000.kav"), "--offset", "1000"}, &output, &message), 0)
        << message;
    ASSERT_EQ(Run({"--list", m_folder.Native("bu0000.kav"), "--offset", "1000"}, &output, &message),
              0)
        << message;
    EXPECT_EQ(output, "owner MIRABU, 2 pictures\n"
                      "0 png 12x8 alpha 12x8 mosaic 33 tag \"ev\\a b.png\"\n"
                      "1 png 12x8\n");
    // Without the offset the header is not where the reader looks.
    EXPECT_EQ(Run({"--list", m_folder.Native("bu0000.kav")}, &output, &message), 1);
    EXPECT_NE(message.find("gr=7"), std::string::npos) << message;
}

TEST_F(KavPackTest, RefusesBadListsAndArguments) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"picture missing.png\n", "line 1: missing.png cannot be read"},
        {"\npicture a.png colour=red\n", "line 2: unknown option colour=red"},
        {"picture a.png origin=3\n", "origin wants X,Y"},
        {"picture m.txt\n", "neither PNG nor JPEG"},
        {"frame a.png\n", "expected"},
        {"owner " + std::string(64, 'x') + "\npicture a.png\n", "longer than 63 bytes"},
    };
    for (const auto& tc : cases) {
        std::string output;
        std::string message;
        EXPECT_EQ(Run({List(tc.text), m_folder.Native("x.kav")}, &output, &message), 1) << tc.text;
        EXPECT_NE(message.find(tc.error), std::string::npos) << message;
    }
    std::string output;
    std::string message;
    EXPECT_EQ(Run({"--fault", "nonsense", "a", "b"}, &output, &message), 2);
    EXPECT_EQ(Run({"only-one"}, &output, &message), 2);
    EXPECT_EQ(Run({"--list"}, &output, &message), 2);
}

TEST_F(KavPackTest, FailedWriteKeepsTheOldFile) {
    const std::string list = List("picture a.png\n");
    std::string output;
    std::string message;
    ASSERT_EQ(Run({list, m_folder.Native("bg0000.kav")}, &output, &message), 0) << message;
    std::string before;
    ASSERT_TRUE(mirabu::ReadWholeFile(m_folder.Wide("bg0000.kav"), &before));
    // The returned path is ignored because it equals list. Naming the other picture lets a
    // replaced container show up in the comparison.
    List("picture g.png\n");
    // Set only after the first pack, which writes the same container name and has to succeed. The
    // fault names the temporary file, not bg0000.kav itself.
    mirabu::FileFaults::FailWrite(u"bg0000.kav.tmp", ERROR_DISK_FULL);
    // EXPECT lets the test go on to Reset even when this fails; the fault is set through static
    // calls, not on an object that ends with the test.
    EXPECT_EQ(Run({list, m_folder.Native("bg0000.kav")}, &output, &message), 1);
    mirabu::FileFaults::Reset();
    std::string after;
    ASSERT_TRUE(mirabu::ReadWholeFile(m_folder.Wide("bg0000.kav"), &after));
    EXPECT_EQ(after, before);
}

} // namespace
