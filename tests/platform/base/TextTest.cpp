/*
 * Checks the base layer's text conversion, last-error, random-number and system-information
 * functions against fixed values and simple bounds. The case tables pair one input with its exact
 * result and print that input on a mismatch, which points at the failing row. The last-error and
 * random tests depend on state that outlives a call, so they set the error or the seed before they
 * read anything.
 */
#include "platform/base/LastError.h"
#include "platform/base/Random.h"
#include "platform/base/SystemInfo.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace mirabu;

TEST(Text, Utf8AndUtf16RoundTrip) {
    const std::string utf8 = "Data/セーブ\xF0\x9F\x8E\xB5.dat"; // includes a non-BMP character
    const std::u16string wide = Utf8ToUtf16(utf8);
    EXPECT_EQ(wide, u"Data/セーブ\U0001F3B5.dat");
    EXPECT_EQ(Utf16ToUtf8(wide), utf8);
}

// The number of replacement characters is checked too: the two bytes C0 AF give two of them, while
// the three bytes of an encoded surrogate give one.
TEST(Text, IllFormedInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                 // byte that never starts a sequence
        {"a\xE3\x81", u"a\uFFFD"},     // sequence cut at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"}, // over-long form
        {"\xED\xA0\x80x", u"\uFFFDx"}, // encoded surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    }
    // A lone high surrogate becomes U+FFFD, which is EF BF BD in UTF-8, and the unit after it is
    // kept.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(Text, CopyAndCatTruncateAndTerminate) {
    WCHAR buf[6];
    // The capacity includes the terminator, so six units hold five characters.
    EXPECT_EQ(WStrCopy(buf, 6, u"abcdefgh"), 5u);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(WStrCopy(buf, 6, u"ab"), 2u);
    // The result is the whole length in the buffer, 2 + 3 = 5, not the three units added.
    EXPECT_EQ(WStrCat(buf, 6, u"cdefg"), 5u);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(WStrCopy(buf, 1, u"xyz"), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(lstrlenW(nullptr), 0u);
    EXPECT_EQ(lstrlenW(u"日本語"), 3u);
    EXPECT_LT(WStrCompare(u"abc", u"abd"), 0);
    EXPECT_GT(WStrCompare(u"\uFF21", u"a"), 0); // code-unit order, no folding
    EXPECT_EQ(WStrCompare(nullptr, u""), 0);
}

TEST(LastError, ErrnoBecomesWin32Codes) {
    struct Case {
        int err;
        bool parentMissing;
        DWORD code;
    } cases[] = {
        {ENOENT, false, ERROR_FILE_NOT_FOUND},
        {ENOENT, true, ERROR_PATH_NOT_FOUND},
        {EACCES, false, ERROR_ACCESS_DENIED},
        {EPERM, false, ERROR_ACCESS_DENIED},
        {EEXIST, false, ERROR_ALREADY_EXISTS},
        {ENOSPC, false, ERROR_DISK_FULL},
        {EMFILE, false, ERROR_TOO_MANY_OPEN_FILES},
        {ENOTEMPTY, false, ERROR_DIR_NOT_EMPTY},
        {0, false, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Win32ErrorFromErrno(c.err, c.parentMissing), c.code) << c.err;
    }
}

TEST(LastError, IsPerThreadAndSurvivesAKeeper) {
    SetLastError(ERROR_SHARING_VIOLATION);
    // Starts at 1 so that the expected 0 can come only from the new thread's own last error.
    DWORD seenByOther = 1;
    std::thread([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_DISK_FULL);
    }).join();
    EXPECT_EQ(seenByOther, 0u);
    {
        CLastErrorKeeper keep;
        // The keeper goes out of scope after this, and the value from before it must be back.
        SetLastError(ERROR_INVALID_DATA); // e.g. the logger failing to write
    }
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST(Random, MatchesTheCLibrarySequence) {
    CrtSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) {
        EXPECT_EQ(CrtRand(), e);
    }
    CCrtRandom r(1);
    for (int e : expected) {
        EXPECT_EQ(r.Next(), e);
    }
    // Seeding again with the same value has to restart the sequence.
    CrtSrand(12345);
    int first = CrtRand();
    CrtSrand(12345);
    EXPECT_EQ(CrtRand(), first);
    for (int i = 0; i < 1000; ++i) {
        int v = CrtRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, CRT_RAND_MAX);
    }
}

TEST(SystemInfo, ReportsProcessorsAndMemoryInUse) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    MEMORYSTATUSEX ms{};
    // The structure's size is filled in before the call, as the Win32 function requires.
    ms.dwLength = sizeof(ms);
    ASSERT_TRUE(GlobalMemoryStatusEx(&ms));
    EXPECT_GT(ms.ullTotalPhys, 0u);
    EXPECT_LE(ms.ullAvailPhys, ms.ullTotalPhys);
    PROCESS_MEMORY_COUNTERS pmc;
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc)));
    EXPECT_GT(pmc.WorkingSetSize, 0u);
    EXPECT_GE(pmc.PeakWorkingSetSize, pmc.WorkingSetSize);
}
