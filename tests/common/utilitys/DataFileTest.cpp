/*
 * Checks the path, string and number helpers and the lookup that serves a data file either from a
 * loose folder or from an archive. The helper tests run tables of input and expected output
 * through pure calls. The lookup tests build small archives and loose files under a temporary data
 * folder, choose a source mode, open or find an entry by name or index, and compare the bytes, the
 * source flag and the HRESULT. The source mode and the recorded exit error live outside the reader
 * object, so tests set them before the calls that depend on them. Calls that should fail run while
 * a CExpectedErrors object is in scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/ErrorReport.h"
#include "common/ErrorReportFile.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/File.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/support/StrictRun.h"
#include "tools/kestpack/KestPack.h"

namespace {

// Returns the whole file whatever position the open left behind, because it seeks to the start
// before reading. An empty file skips the read and gives an empty string. The checks are EXPECT,
// so a failure is recorded and the caller still gets a string to compare.
std::string ReadAll(IRFile* file) {
    DWORD size = 0;
    EXPECT_EQ(file->GetSize32(&size), S_OK);
    std::string bytes(size, '\0');
    EXPECT_EQ(file->Seek64(0, FILE_BEGIN), S_OK);
    if (size != 0) {
        EXPECT_EQ(file->Read(bytes.data(), size), S_OK);
    }
    return bytes;
}

// Runs CombinePath on a buffer that already holds "untouched", so a caller can tell a refused call
// that wrote nothing from one that left a partial path. The buffer has MAX_PATH characters, so
// size must not be larger than that.
std::u16string Combine(const WCHAR* folder, const WCHAR* relative, DWORD* result,
                       DWORD size = MAX_PATH) {
    WCHAR out[MAX_PATH] = u"untouched";
    *result = CombinePath(out, size, folder, relative);
    return out;
}

// The leading separator keeps the form it was given, while later ones become backslashes:
// "/tmp/game" turns into "/tmp\game". Repeated separators in the folder collapse, so "//a//./b"
// with "c" gives "/a\b\c". The result ends in a separator only when the relative name does or when
// the path is the bare root: "." gives "C:\Data" but ".\" gives "C:\Data\".
TEST(CombinePathTest, ResolvesDotsInsideTheFolder) {
    struct Case {
        const WCHAR* folder;
        const WCHAR* relative;
        const WCHAR* expected;
    };
    const Case cases[] = {
        {u"C:\\Data\\wnd\\", u"a.bin", u"C:\\Data\\wnd\\a.bin"},
        {u"C:\\Data\\wnd\\", u"sub\\..\\a.bin", u"C:\\Data\\wnd\\a.bin"},
        {u"C:\\Data\\wnd\\", u".\\sub\\.\\a.bin", u"C:\\Data\\wnd\\sub\\a.bin"},
        {u"C:\\Data\\wnd\\", u"sub/x.bin", u"C:\\Data\\wnd\\sub\\x.bin"},
        {u"C:\\Data\\wnd\\", u"sub\\", u"C:\\Data\\wnd\\sub\\"},
        {u"C:\\Data\\..\\Data\\zui\\", u"a", u"C:\\Data\\zui\\a"},
        {u"/tmp/game/Data/zui\\", u"x\\y.bin", u"/tmp\\game\\Data\\zui\\x\\y.bin"},
        {u"C:\\Data", u"a", u"C:\\Data\\a"},
        {u"C:\\Data\\", u"", u"C:\\Data"},
        {u"C:\\Data\\", u".", u"C:\\Data"},
        {u"C:\\Data\\", u".\\", u"C:\\Data\\"},
        {u"C:\\Data\\", u"a\\b\\..\\..\\c", u"C:\\Data\\c"},
        {u"C:\\Data\\", u"sub\\x\\..\\", u"C:\\Data\\sub\\"},
        {u"C:\\Data\\wnd\\", u"ab\\..\\cd\\..\\e", u"C:\\Data\\wnd\\e"},
        {u"/a/b/../c/", u"d", u"/a\\c\\d"},
        {u"//a//./b", u"c", u"/a\\b\\c"},
        {u"/", u"a", u"/a"},
        {u"\\", u"a\\..", u"\\"},
        {u"\\", u"a\\..\\", u"\\"},
        {u"data", u"x\\..\\y", u"data\\y"},
    };
    for (const Case& c : cases) {
        DWORD result = 99;
        const std::u16string out = Combine(c.folder, c.relative, &result);
        EXPECT_EQ(result, CombinePathOk) << mirabu::Utf16ToUtf8(c.relative);
        EXPECT_EQ(out, c.expected) << mirabu::Utf16ToUtf8(c.relative);
    }
}

// The relative name may climb only as far as it has descended: "a/../../b" goes down one level,
// back to the folder, then above it, and is refused. Rooted names, drive prefixes, doubled
// separators and "..." are refused as well, even where the folder argument would accept a doubled
// separator.
TEST(CombinePathTest, RefusesNamesThatLeaveTheFolder) {
    const WCHAR* const refused[] = {
        u"..\\a.bin",   u"sub\\..\\..\\a.bin", u"..",        u"\\etc\\passwd",
        u"/etc/passwd", u"C:\\Windows\\x",     u"c:x",       u"a\\\\b",
        u"...\\a",      u"sub\\...",           u"a/../../b",
    };
    for (const WCHAR* relative : refused) {
        DWORD result = 99;
        Combine(u"C:\\Data\\zui\\", relative, &result);
        EXPECT_EQ(result, CombinePathBadName) << mirabu::Utf16ToUtf8(relative);
    }
    // A folder may contain ".." as long as it stays below its own root. "C:\Data\..\Data\zui\"
    // resolves in the test above, while "C:\..\Data\" would climb over the drive and "..\Data\"
    // has nothing to climb from.
    const WCHAR* const refusedFolders[] = {u"C:\\..\\Data\\", u"..\\Data\\", u"C:\\...\\"};
    for (const WCHAR* folder : refusedFolders) {
        DWORD result = 99;
        Combine(folder, u"a", &result);
        EXPECT_EQ(result, CombinePathBadName) << mirabu::Utf16ToUtf8(folder);
    }
    DWORD result = 99;
    Combine(u"C:\\Data\\zui\\", u"a.bin", &result, 8);
    EXPECT_EQ(result, CombinePathTooLong);
    // A null output buffer is reported as too long, whatever size is passed with it.
    EXPECT_EQ(CombinePath(nullptr, 10, u"a", u"b"), CombinePathTooLong);
    // What was refused leaves the output as it was.
    EXPECT_EQ(Combine(u"C:\\Data\\", u"..\\a", &result), u"untouched");
    // The folder alone, 8 characters, would fit in 12, but the full path needs 16 and a
    // terminator. The buffer must stay unchanged, with no folder part copied into it.
    EXPECT_EQ(Combine(u"C:\\Data\\", u"abcdefgh", &result, 12), u"untouched");
    EXPECT_EQ(result, CombinePathTooLong);
}

TEST(CombinePathTest, OnlyTheResolvedPathMustFit) {
    // "C:\D\a.bin" is 10 characters: it fits 11, not 10.
    DWORD result = 99;
    EXPECT_EQ(Combine(u"C:\\D\\", u"a.bin", &result, 11), u"C:\\D\\a.bin");
    EXPECT_EQ(result, CombinePathOk);
    Combine(u"C:\\D\\", u"a.bin", &result, 10);
    EXPECT_EQ(result, CombinePathTooLong);
    // The trailing separator counts too: "C:\D\a.bin\" is 11 characters and needs 12 with the
    // terminator.
    Combine(u"C:\\D\\", u"a.bin\\", &result, 11);
    EXPECT_EQ(result, CombinePathTooLong);

    // Names far longer than the output (and than any path the game names) that resolve to a
    // short path, and one that resolves to a long one.
    const std::u16string folder = u"C:\\" + std::u16string(200, u'x') + u"\\";
    // Joined without resolving, even the shorter name gives 204 + 105 = 309 characters, more than
    // MAX_PATH. Resolved, the path is 205, so the length check has to come after the dots are
    // removed and long input must not be cut beforehand.
    for (const size_t longName : {size_t{100}, size_t{3000}}) {
        const std::u16string relative = std::u16string(longName, u'y') + u"\\..\\a";
        EXPECT_EQ(Combine(folder.c_str(), relative.c_str(), &result), folder + u"a") << longName;
        EXPECT_EQ(result, CombinePathOk) << longName;
    }
    const std::u16string longFolder = u"/" + std::u16string(1500, u'f') + u"/";
    const std::u16string relative = u"g\\" + std::u16string(700, u'h') + u"\\..\\i";
    std::u16string out(4000, u'?');
    EXPECT_EQ(CombinePath(out.data(), DWORD(out.size()), longFolder.c_str(), relative.c_str()),
              CombinePathOk);
    // Going through c_str() stops at the terminator and drops the '?' filler behind it.
    EXPECT_EQ(std::u16string(out.c_str()), u"/" + std::u16string(1500, u'f') + u"\\g\\i");
    // The resolved path is 1 + 1500 + 4 = 1505 characters, so a buffer of 1505 is one short of
    // holding the terminator.
    EXPECT_EQ(CombinePath(out.data(), 1505, longFolder.c_str(), relative.c_str()),
              CombinePathTooLong);
}

TEST(PathHelpersTest, FindExtensionAndFileNamePart) {
    struct Case {
        const WCHAR* path;
        size_t extension; // offset FindExtension returns
        size_t name;      // offset GetFileNamePart returns
    };
    // The last dot of the file name starts the extension, so "a/b.c.d" gives 5, and a leading dot
    // as in ".hidden" does not count. Without an extension the result is the end of the string,
    // except that for "C:\dir.x\file" it is offset 8, the separator before the name, because the
    // search does not go back into the folder part.
    const Case cases[] = {
        {u"zui.arc", 3, 0}, {u"C:\\dir.x\\file", 8, 9}, {u"noext", 5, 0},
        {u".hidden", 7, 0}, {u"a/b.c.d", 5, 2},         {u"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindExtension(c.path) - c.path, static_cast<ptrdiff_t>(c.extension))
            << mirabu::Utf16ToUtf8(c.path);
        EXPECT_EQ(GetFileNamePart(c.path) - c.path, static_cast<ptrdiff_t>(c.name))
            << mirabu::Utf16ToUtf8(c.path);
    }
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(FindExtension(static_cast<const WCHAR*>(nullptr)), nullptr);
}

TEST(StringHelpersTest, SmallHelpers) {
    WCHAR text[32] = u"abc-xyzｚ";
    StringToUpper(text);
    EXPECT_EQ(std::u16string(text), u"ABC-XYZＺ");
    // An empty string passes, so a caller that needs at least one digit has to check the length
    // itself.
    EXPECT_TRUE(IsDigitString(u""));
    EXPECT_TRUE(IsDigitString(u"0123"));
    EXPECT_FALSE(IsDigitString(u"12a"));
    EXPECT_EQ(std::u16string(EmptyIfNull(nullptr)), u"");
    const WCHAR* source = u"hello world";
    WCHAR dest[32] = u">";
    // The range is half open: characters 6 to 10 are copied after the text already in dest, and
    // the one at source + 11 is not.
    AppendRange(dest, source + 6, source + 11);
    EXPECT_EQ(std::u16string(dest), u">world");
}

// The longest text accepted is 1023 characters. One more gives an empty string instead of a
// shortened one, so a caller never gets half a path or message. A null format also gives an empty
// string.
TEST(StringHelpersTest, FormatStringKeepsOnlyWhatFits) {
    WCHAR buffer[kFormatStringChars];
    const std::u16string fits(1023, u'x');
    EXPECT_EQ(std::u16string(FormatStringW(buffer, u"%s", fits.c_str())), fits);
    const std::u16string tooLong(1024, u'x');
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(std::u16string(FormatStringW(buffer, u"%s", tooLong.c_str())), u"");
    EXPECT_EQ(std::u16string(FormatStringW(buffer, nullptr)), u"");
}

TEST(StringHelpersTest, FormatByteCount) {
    struct Case {
        UINT64 bytes;
        const WCHAR* text;
    };
    // The value is divided by 1024 until it drops below 1024 or reaches E, and below 1024 it has
    // no unit letter: 1536 / 1024 = 1.50K. The largest UINT64 is just under 16 E and rounds up to
    // 16.00E.
    const Case cases[] = {
        {0, u"0.00"},
        {1023, u"1023.00"},
        {1024, u"1.00K"},
        {1536, u"1.50K"},
        {1024ull * 1024 * 3, u"3.00M"},
        {1ull << 40, u"1.00T"},
        {1ull << 60, u"1.00E"},
        {~0ull, u"16.00E"},
    };
    for (const Case& c : cases) {
        WCHAR out[kByteCountChars];
        EXPECT_TRUE(FormatByteCount(out, c.bytes));
        EXPECT_EQ(std::u16string(out), c.text) << c.bytes;
    }
}

TEST(StringHelpersTest, ParseNumberList) {
    struct Case {
        const WCHAR* text;
        DWORD expected;
        bool ok;
    };
    // The list must hold exactly the expected count, so missing, extra and empty items all fail,
    // including the one after a trailing comma. Spaces and tabs around a number are allowed.
    // 4294967295 is the largest value that fits a DWORD and 4294967296 is refused; "00000000001"
    // is refused for its eleven digits although its value is 1.
    const Case cases[] = {
        {u"1,2,3", 3, true},
        {u" 10 ,\t20 , 4294967295 ", 3, true},
        {u"", 0, true},
        {u"1,2", 3, false},
        {u"1,2,3,4", 3, false},
        {u"1,2,", 2, false},
        {u"1,,2", 2, false},
        {u"4294967296", 1, false},
        {u"00000000001", 1, false},
        {u"-1", 1, false},
        {u"1;2", 2, false},
    };
    for (const Case& c : cases) {
        DWORD values[4] = {};
        EXPECT_EQ(ParseNumberList(c.text, c.expected, values), c.ok) << mirabu::Utf16ToUtf8(c.text);
    }
    DWORD values[3] = {};
    ASSERT_TRUE(ParseNumberList(u" 10 ,\t20 , 4294967295 ", 3, values));
    EXPECT_EQ(values[0], 10u);
    EXPECT_EQ(values[1], 20u);
    EXPECT_EQ(values[2], 4294967295u);
}

TEST(ArcResultTest, MapsArchiveCodes) {
    // Later tests depend on these distinctions, since they compare HR_RECORD_CHECK and
    // HR_FILE_NOT_FOUND exactly.
    const std::pair<DWORD, HRESULT> cases[] = {
        {0, S_OK},     {2, HR_CANCELLED},     {7, E_OUTOFMEMORY},      {12, HR_RECORD_CHECK},
        {16, HR_SEEK}, {19, HR_INVALID_DATA}, {22, HR_FILE_NOT_FOUND}, {23, HR_PATH_NOT_FOUND},
        {24, E_FAIL},
    };
    for (const auto& [code, hr] : cases) {
        EXPECT_EQ(ArcResultToHResult(code), hr) << code;
    }
}

class OpenDataFileTest : public CDataFolderTest {
protected:
    // Packs the entries in the order given. The test that opens by index relies on this: its first
    // pair is index 0.
    void WriteArchive(const std::string& name,
                      std::initializer_list<std::pair<const char16_t*, std::string>> entries) {
        std::vector<kestpack::SPackEntry> pack;
        for (const auto& [entry, data] : entries) {
            kestpack::SPackEntry e;
            e.name = entry;
            e.data = data;
            pack.push_back(e);
        }
        // ASSERT leaves only this helper when it fails; the calling test continues and its later
        // opens then fail too.
        ASSERT_EQ(kestpack::WriteArchive(PathOf(name), pack), S_OK);
    }
};

TEST_F(OpenDataFileTest, ModesChooseLooseFileOrArchive) {
    WriteArchive("wnd.arc", {{u"a.bin", "archived"}, {u"only.bin", "only in archive"}});
    WriteFile("wnd/a.bin", "loose");
    std::filesystem::create_directories(m_Root / "wnd" / "dir.bin");
    WriteArchive("zz.arc", {{u"dir.bin", "from archive"}});
    // A directory carries the entry's name here, so loose-first must look for a regular file and
    // not just an existing path, and then fall back to zz.arc.
    std::filesystem::create_directories(m_Root / "zz" / "dir.bin");

    struct Case {
        DWORD mode;
        const WCHAR* archive;
        const WCHAR* entry;
        HRESULT hr;
        bool fromArchive;
        const char* bytes;
    };
    // The error tells which lookup failed last: an entry absent from an existing archive gives
    // HR_RECORD_CHECK, while an absent archive or loose file gives HR_FILE_NOT_FOUND. A mode
    // outside the known values opens nothing and gives E_FAIL.
    const Case cases[] = {
        {DataSourceLooseFirst, u"wnd.arc", u"a.bin", S_OK, false, "loose"},
        {DataSourceLooseFirst, u"wnd.arc", u"only.bin", S_OK, true, "only in archive"},
        {DataSourceLooseFirst, u"zz.arc", u"dir.bin", S_OK, true, "from archive"},
        {DataSourceArchiveOnly, u"wnd.arc", u"a.bin", S_OK, true, "archived"},
        {DataSourceLooseOnly, u"wnd.arc", u"a.bin", S_OK, false, "loose"},
        {DataSourceLooseOnly, u"wnd.arc", u"only.bin", HR_FILE_NOT_FOUND, false, ""},
        {DataSourceArchiveOnly, u"none.arc", u"a.bin", HR_FILE_NOT_FOUND, false, ""},
        {DataSourceLooseFirst, u"wnd.arc", u"missing.bin", HR_RECORD_CHECK, false, ""},
        {7, u"wnd.arc", u"a.bin", E_FAIL, false, ""},
    };
    for (const Case& c : cases) {
        SetDataSourceMode(c.mode);
        CArchiveReader file;
        // Starts as the opposite of the expected answer, so a successful open that forgets to set
        // the flag fails the check.
        bool fromArchive = !c.fromArchive;
        // Created only for rows that should fail, so the successful rows run without expecting an
        // error.
        std::optional<testsupport::CExpectedErrors> refused;
        if (FAILED(c.hr)) {
            refused.emplace();
        }
        EXPECT_EQ(OpenDataFile(&file, c.archive, c.entry, &fromArchive), c.hr)
            << c.mode << " " << mirabu::Utf16ToUtf8(c.entry);
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(fromArchive, c.fromArchive) << mirabu::Utf16ToUtf8(c.entry);
            EXPECT_EQ(ReadAll(&file), c.bytes);
        } else {
            EXPECT_EQ(file.GetHandle(), INVALID_HANDLE_VALUE);
        }
    }
}

TEST_F(OpenDataFileTest, EntryNamesStayInsideTheLooseFolder) {
    WriteFile("zui/a.bin", "inside");
    // This file really exists one level above the loose folder, so the refusal below comes from
    // the name and not from a missing file.
    WriteFile("secret.bin", "outside");
    CArchiveReader file;
    bool fromArchive = true;
    // The dots are resolved in the text of the name: the test creates no "sub" folder, yet the
    // open succeeds.
    ASSERT_EQ(OpenDataFile(&file, u"zui.arc", u"sub\\..\\a.bin", &fromArchive), S_OK);
    EXPECT_FALSE(fromArchive);
    EXPECT_EQ(ReadAll(&file), "inside");

    testsupport::CExpectedErrors refused;
    EXPECT_EQ(OpenDataFile(&file, u"zui.arc", u"..\\secret.bin", nullptr), E_FAIL);
    EXPECT_EQ(OpenDataFile(&file, u"zui.arc", u"/etc/passwd", nullptr), E_FAIL);
    // The archive name is held to the same rule, since the loose folder is derived from it.
    EXPECT_EQ(OpenDataFile(&file, u"..\\zui.arc", u"a.bin", nullptr), E_FAIL);
    EXPECT_EQ(OpenDataFile(&file, nullptr, u"a.bin", nullptr), E_INVALIDARG);
    // The reader had zui/a.bin open before these calls, so a refused open also lets go of the
    // earlier file.
    EXPECT_EQ(file.GetHandle(), INVALID_HANDLE_VALUE);
}

TEST_F(OpenDataFileTest, LooseFilesOf256MiBAreRefused) {
    const std::filesystem::path big = m_Root / "gd" / "big.bin";
    std::filesystem::create_directories(big.parent_path());
    WriteFile("gd/big.bin", "");
    // The limit itself is already refused; the largest accepted size is one byte less, as the
    // second half checks.
    std::filesystem::resize_file(big, kMaxLooseDataFileSize); // sparse
    CArchiveReader file;
    {
        // The inner block ends this before the second open, which has to succeed without an
        // expected error.
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(OpenDataFile(&file, u"gd.arc", u"big.bin", nullptr), HR_RECORD_CHECK);
    }
    std::filesystem::resize_file(big, kMaxLooseDataFileSize - 1);
    EXPECT_EQ(OpenDataFile(&file, u"gd.arc", u"big.bin", nullptr), S_OK);
    DWORD size = 0;
    EXPECT_EQ(file.GetSize32(&size), S_OK);
    EXPECT_EQ(size, kMaxLooseDataFileSize - 1);
}

// The index picks a record in the archive, and the name stored there is then looked up as a loose
// file. Index 1 is "e1.bin", so ef/e1.bin wins over the packed bytes, while index 0 has no loose
// copy and comes from the archive.
TEST_F(OpenDataFileTest, ByIndexUsesTheRecordedNameForTheLooseCopy) {
    WriteArchive("ef.arc", {{u"e0.bin", "zero"}, {u"e1.bin", "one"}});
    WriteFile("ef/e1.bin", "loose one");
    CArchiveReader file;
    bool fromArchive = false;
    ASSERT_EQ(OpenDataFileByIndex(&file, u"ef.arc", 0, &fromArchive), S_OK);
    EXPECT_TRUE(fromArchive);
    EXPECT_EQ(ReadAll(&file), "zero");
    ASSERT_EQ(OpenDataFileByIndex(&file, u"ef.arc", 1, &fromArchive), S_OK);
    EXPECT_FALSE(fromArchive);
    EXPECT_EQ(ReadAll(&file), "loose one");
    testsupport::CExpectedErrors refused;
    EXPECT_TRUE(FAILED(OpenDataFileByIndex(&file, u"ef.arc", 5, nullptr)));
}

// A missing entry and a missing archive both give HR_NOT_FOUND here, unlike OpenDataFile, which
// tells them apart. No CExpectedErrors is in scope, because not finding a file is an ordinary
// answer to this question.
TEST_F(OpenDataFileTest, FindDataFileFollowsTheSameRules) {
    WriteArchive("fm.arc", {{u"in.bin", "x"}});
    WriteFile("fm/loose.bin", "y");
    bool inArchive = false;
    EXPECT_EQ(FindDataFile(u"fm.arc", u"in.bin", &inArchive), S_OK);
    EXPECT_TRUE(inArchive);
    EXPECT_EQ(FindDataFile(u"fm.arc", u"loose.bin", &inArchive), S_OK);
    EXPECT_FALSE(inArchive);
    EXPECT_EQ(FindDataFile(u"fm.arc", u"none.bin", &inArchive), HR_NOT_FOUND);
    EXPECT_EQ(FindDataFile(u"missing.arc", u"in.bin", &inArchive), HR_NOT_FOUND);
    SetDataSourceMode(DataSourceArchiveOnly);
    EXPECT_EQ(FindDataFile(u"fm.arc", u"loose.bin", &inArchive), HR_NOT_FOUND);
    SetDataSourceMode(DataSourceLooseOnly);
    EXPECT_EQ(FindDataFile(u"fm.arc", u"in.bin", &inArchive), HR_NOT_FOUND);
}

TEST_F(OpenDataFileTest, FindDefFilePrefersTheTextForm) {
    const std::u16string base = PathOf("def/skin");
    WCHAR out[MAX_PATH] = {};
    bool compiled = true;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(FindDefFile(out, base.c_str(), &compiled), HR_FILE_NOT_FOUND);
    }
    WriteFile("def/skin.bin", "b");
    ASSERT_EQ(FindDefFile(out, base.c_str(), &compiled), S_OK);
    EXPECT_TRUE(compiled);
    EXPECT_EQ(std::u16string(out), base + u".bin");
    // With both forms on disk the .dtax file wins, and compiled, still true from the previous
    // call, must be switched to false.
    WriteFile("def/skin.dtax", "t");
    ASSERT_EQ(FindDefFile(out, base.c_str(), &compiled), S_OK);
    EXPECT_FALSE(compiled);
    EXPECT_EQ(std::u16string(out), base + u".dtax");

    // 261 characters exceed MAX_PATH before an extension is added, so the argument is rejected
    // instead of being reported as a missing file.
    const std::u16string tooLong(261, u'a');
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(FindDefFile(out, tooLong.c_str(), &compiled), E_INVALIDARG);
    }

    WriteArchive("gd.arc", {{u"menu.bin", "m"}});
    // The archive variant returns the entry name with the extension it found, "menu.bin", and not
    // a path on disk.
    ASSERT_EQ(FindDefDataFile(u"gd.arc", out, u"menu", &compiled), S_OK);
    EXPECT_TRUE(compiled);
    EXPECT_EQ(std::u16string(out), u"menu.bin");
}

} // namespace

// A data file that does not open is named for the fatal-error report: the archive, the entry and
// what went wrong, when the error recorded is that failure.
TEST_F(OpenDataFileTest, AFailedOpenNamesTheArchiveAndTheEntryForTheReport) {
    WriteArchive("DC.arc", {{u"Rein_Grow.bin", std::string(4096, 'g')}});
    // The same archive cut in half.
    std::filesystem::copy_file(m_Root / "DC.arc", m_Root / "Cut.arc");
    std::filesystem::resize_file(m_Root / "Cut.arc",
                                 std::filesystem::file_size(m_Root / "DC.arc") / 2);
    struct SCase {
        const WCHAR* archive;
        const WCHAR* entry;
        const char16_t* line;
    } cases[] = {
        {u"Cut.arc", u"Rein_Grow.bin",
         u"Data\\Cut.arc "
         u"の「Rein_Grow."
         u"bin」を読み込めませんでした（ファイルが壊れているか、途中で切れています）。"},
        {u"DC.arc", u"Rein_Grow2.bin",
         u"Data\\DC.arc "
         u"の「Rein_Grow2.bin」を読み込めませんでした（アーカイブの中にありません）。"},
        {u"Missing.arc", u"a.bin",
         u"Data\\Missing.arc の「a.bin」を読み込めませんでした（ファイルが見つかりません）。"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(c.archive));
        // Clears the recorded kind so that the detail checked below belongs to this row.
        g_ExitErrorKind = EXIT_ERROR_NONE;
        CArchiveReader file;
        testsupport::CExpectedErrors refused;
        const HRESULT hr = OpenDataFile(&file, c.archive, c.entry, nullptr);
        ASSERT_TRUE(FAILED(hr));
        // Passing on the HRESULT of the open is what links the report to the names kept from that
        // failure.
        SetExitErrorHr(SRCLOC, hr);
        EXPECT_EQ(GetExitErrorDetail(), c.line);
    }
    // An error of another cause names no file.
    g_ExitErrorKind = EXIT_ERROR_NONE;
    testsupport::CExpectedErrors recorded;
    // The failed open of Missing.arc is still the latest one at this point, so the empty detail
    // shows that its names are used only when the HRESULT matches.
    SetExitErrorHr(SRCLOC, E_OUTOFMEMORY);
    EXPECT_EQ(GetExitErrorDetail(), u"");
    g_ExitErrorKind = EXIT_ERROR_NONE;
}
