// The mozpack command's work: a list in, "MOZ0" data out, and a write that fails.
#include "tools/mozpack/MozPack.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// The second half repeats the call with an injected disk error, then with a missing list, and
// tells the two failures apart by their error text.
TEST(MozPack, WritesTheListsDataAndKeepsTheOldFileWhenTheDiskIsFull) {
    testsupport::CTempFolder folder;
    ASSERT_TRUE(
        mirabu::WriteWholeFileAtomic(folder.Wide("shapes.txt"), "0 10 20 5 5\n1 0 0 8 8\n"));
    std::string error;
    ASSERT_TRUE(mozpack::PackShapeFile(folder.Wide("shapes.txt"), folder.Wide("out.moz"), &error))
        << error;
    std::string written;
    ASSERT_TRUE(mirabu::ReadWholeFile(folder.Wide("out.moz"), &written));
    // Built from the shape values directly, so the comparison covers reading the text list and
    // writing the file. Both sides use BuildMoz0, so its byte layout is not checked here.
    const std::vector<BYTE> expected = mozpack::BuildMoz0({{0, 10, 20, 5, 5}, {1, 0, 0, 8, 8}});
    EXPECT_EQ(written, std::string(expected.begin(), expected.end()));

    // The list has to differ from the first one. With the same shapes an overwritten out.moz would
    // still equal the old bytes, and the comparison below would prove nothing.
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(folder.Wide("shapes.txt"), "1 1 1 1 1\n"));
    // The fault is tied to the temporary name: the data goes to out.moz.tmp first, so a failure
    // there leaves out.moz as it was.
    mirabu::FileFaults::FailWrite(u"out.moz.tmp", ERROR_DISK_FULL);
    EXPECT_FALSE(mozpack::PackShapeFile(folder.Wide("shapes.txt"), folder.Wide("out.moz"), &error));
    mirabu::FileFaults::Reset();
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    std::string after;
    ASSERT_TRUE(mirabu::ReadWholeFile(folder.Wide("out.moz"), &after));
    EXPECT_EQ(after, written);
    EXPECT_FALSE(mirabu::FileExists(folder.Wide("out.moz.tmp")));

    EXPECT_FALSE(mozpack::PackShapeFile(folder.Wide("missing.txt"), folder.Wide("x.moz"), &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

} // namespace
