/*
 * Checks how UTF-16 paths with either separator are mapped to native ones, split, joined and kept
 * below a root. The mapping tests build a real tree in a temporary folder, because letter case is
 * resolved against the names found on disk. The confinement and splitting tests work on strings
 * alone, and the last test looks at the running executable.
 */
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/platform/base/TempFolder.h"

using namespace mirabu;

TEST(Path, ResolvesEachComponentWithoutRegardToCase) {
    CTempFolder dir;
    std::filesystem::create_directories(dir.Native() + "/Data/BG");
    std::ofstream(dir.Native() + "/Data/BG/Title01.png") << "x";
    EXPECT_EQ(ToNativePath(dir.Path(u"data\\bg\\TITLE01.PNG")),
              dir.Native() + "/Data/BG/Title01.png");
    // A missing last component keeps its spelling (a file about to be made).
    EXPECT_EQ(ToNativePath(dir.Path(u"DATA/bg/New.dat")), dir.Native() + "/Data/BG/New.dat");
    // Nothing exists below a missing folder, so the rest of the path keeps its spelling too.
    EXPECT_EQ(ToNativePath(dir.Path(u"nope/BG")), dir.Native() + "/nope/BG");
    EXPECT_TRUE(FileExists(dir.Path(u"DATA\\BG\\title01.png")));
    EXPECT_TRUE(FolderExists(dir.Path(u"data/bg")));
    EXPECT_FALSE(FolderExists(dir.Path(u"data/bg/title01.png")));

    EXPECT_TRUE(CreateFolders(dir.Path(u"data/SaveData/slot")));
    // Looks through the native spelling: the new folders must land in the existing Data, not in a
    // second folder named data.
    EXPECT_TRUE(std::filesystem::is_directory(dir.Native() + "/Data/SaveData/slot"));
    EXPECT_TRUE(CreateFolders(dir.Path(u"data/SaveData/slot"))); // already there
}

// A path with a .. component is refused even when it would stay inside the root, as bg/.. would.
// The case with an embedded zero is built with its length, since a plain literal would end at the
// zero.
TEST(Path, ConfinementRefusesEscapes) {
    struct Case {
        std::u16string rel;
        bool ok;
    } cases[] = {
        {u"bg/title.png", true},
        {u"bg\\title.png", true},
        {u"a", true},
        {u"../x", false},
        {u"bg/../../x", false},
        {u"bg/..", false},
        {u"/etc/passwd", false},
        {u"\\x", false},
        {u"C:\\x", false},
        {u"c:x", false},
        {u"", false},
        {u"a//b", false},
        {u"a/", false},
        {u"./a", false},
        {std::u16string(u"a\0b", 3), false},
    };
    for (const auto& c : cases) {
        std::u16string out = u"unchanged";
        HRESULT hr = ResolveConfined(u"/root/Data", c.rel, &out);
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << Utf16ToUtf8(c.rel);
        if (c.ok) {
            EXPECT_EQ(out, u"/root/Data/" + NormalizeSeparators(c.rel));
        } else {
            EXPECT_EQ(hr, HR_INVALID_NAME);
            // A refusal must leave the caller's output untouched.
            EXPECT_EQ(out, u"unchanged");
        }
    }
}

TEST(Path, PartsAndJoins) {
    EXPECT_EQ(JoinPath(u"a", u"b"), u"a/b");
    EXPECT_EQ(JoinPath(u"a/", u"b"), u"a/b");
    EXPECT_EQ(JoinPath(u"", u"b"), u"b");
    EXPECT_EQ(ParentPath(u"a/b\\c.txt"), u"a/b");
    EXPECT_EQ(ParentPath(u"c.txt"), u"");
    EXPECT_EQ(ParentPath(u"/c.txt"), u"/");
    EXPECT_EQ(FileNamePart(u"a\\b/c.txt"), u"c.txt");
}

TEST(Path, ExecutablePath) {
    const std::u16string exe = GetExecutablePath();
    // Holds only while the test binary carries this name.
    EXPECT_EQ(FileNamePart(exe), u"test_platform_base");
    EXPECT_EQ(GetExecutableFolder(), ParentPath(exe));
    WCHAR buf[1024];
    DWORD n = GetModuleFileNameW(nullptr, buf, 1024);
    EXPECT_EQ(std::u16string(buf, n), exe);
    WCHAR small[5];
    // When the path is too long the result is the buffer size, 5, and the text is cut to four
    // characters plus the terminator.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), exe.substr(0, 4));
}
