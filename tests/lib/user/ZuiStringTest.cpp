/*
 * Checks how CZuiString stores bounded text: the 1024-byte limit, refusals that leave the old text
 * in place, assignment by count, by terminator and from another string, and clearing. Contents are
 * read back through Text, which goes by the stored length. Each test captures the log, so a
 * refusal shows both in the return value and in an "error" line.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/user/ZuiBinaryTextScript.h"
#include "tests/lib/app/LogTestSupport.h"

using testsupport::CCapturedLog;

namespace {

// Built from pointer and length, so bytes after an inner 0 take part in the comparison.
std::string Text(const CZuiString& s) {
    return std::string(s.GetText(), s.GetLength());
}

TEST(ZuiStringTest, TakesUpTo1024BytesAndKeepsTheOldTextOnRefusal) {
    CCapturedLog log;
    CZuiString s;
    EXPECT_EQ(s.GetBuffer(), nullptr);
    EXPECT_STREQ(s.GetText(), "");

    const std::string full(1024, 'x');
    ASSERT_TRUE(s.Assign(full.data(), 1024));
    EXPECT_EQ(Text(s), full);
    // The terminator sits behind the 1024 text bytes, so a full string needs 1025 bytes of
    // storage.
    EXPECT_EQ(s.GetBuffer()[1024], '\0');
    EXPECT_FALSE(log.Contains(u"error"));

    const std::string over(1025, 'y');
    const struct {
        const char* bytes;
        INT32 length;
    } refused[] = {{over.data(), 1025}, {nullptr, 3}, {"abc", -1}};
    for (const auto& c : refused) {
        log.Clear();
        EXPECT_FALSE(s.Assign(c.bytes, c.length)) << c.length;
        EXPECT_EQ(Text(s), full) << c.length;
        EXPECT_TRUE(log.Contains(u"error")) << c.length;
    }
    // The zero-terminated form measures first and so refuses the same text.
    EXPECT_FALSE(s.Assign(over.c_str()));
    EXPECT_FALSE(s.Assign(static_cast<const char*>(nullptr)));
    EXPECT_EQ(Text(s), full);
}

TEST(ZuiStringTest, AssignsBytesTextsAndOtherStrings) {
    CCapturedLog log;
    CZuiString s;
    // Bytes with an inner 0 are kept by their count.
    ASSERT_TRUE(s.Assign("ab\0cd", 5));
    EXPECT_EQ(Text(s), std::string("ab\0cd", 5));
    ASSERT_TRUE(s.Assign("\x82\xa0\x82\xa2"));
    EXPECT_EQ(s.GetLength(), 4u);

    // A piece of the string itself can be assigned.
    ASSERT_TRUE(s.Assign(s.GetBuffer() + 2, 2));
    // Source and destination overlap here; only the last two of the four bytes remain.
    EXPECT_EQ(Text(s), "\x82\xa2");

    CZuiString copy;
    ASSERT_TRUE(copy.Assign(s));
    EXPECT_EQ(Text(copy), Text(s));
    EXPECT_NE(copy.GetBuffer(), s.GetBuffer());

    // An empty string copies as an empty text.
    CZuiString empty;
    ASSERT_TRUE(copy.Assign(&empty));
    EXPECT_EQ(copy.GetLength(), 0u);
    EXPECT_STREQ(copy.GetBuffer(), "");

    EXPECT_FALSE(log.Contains(u"error"));
    EXPECT_FALSE(s.Assign(&s));
    EXPECT_FALSE(s.Assign(static_cast<const CZuiString*>(nullptr)));
    EXPECT_TRUE(log.Contains(u"error"));
    EXPECT_EQ(Text(s), "\x82\xa2");

    EXPECT_EQ(s.Clear(), S_OK);
    EXPECT_EQ(s.GetLength(), 0u);
    // Clearing gives the buffer up, whereas copying an empty string above left a non-null "".
    EXPECT_EQ(s.GetBuffer(), nullptr);
}

} // namespace
