/*
 * Formats text through VFormatW, FormatW, wsprintfW and FormatToString and compares the resulting
 * UTF-16 with exact strings. Calls about conversions go through F, which gives a fresh string per
 * call, while the truncation cases call the functions directly so that return value and buffer can
 * be checked. The last test also requires that formatting leaves the thread's last error alone.
 */
#include "platform/base/Format.h"
#include "platform/base/LastError.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

using namespace mirabu;

namespace {
// Results must fit in 255 characters plus the terminator; the returned string ends at the first
// zero.
std::u16string F(const WCHAR* fmt, ...) {
    WCHAR buf[256];
    va_list args;
    va_start(args, fmt);
    VFormatW(buf, 256, fmt, args);
    va_end(args);
    return buf;
}
} // namespace

TEST(Format, Integers) {
    EXPECT_EQ(F(u"%d|%i|%u", -42, 7, 4000000000u), u"-42|7|4000000000");
    EXPECT_EQ(F(u"%x|%X|%08x|%#x|%o", 0xBEEFu, 0xBEEFu, 0x1Au, 255u, 8u),
              u"beef|BEEF|0000001a|0xff|10");
    EXPECT_EQ(F(u"[%5d][%-5d][%05d][%+d][% d]", 42, 42, -42, 42, 42),
              u"[   42][42   ][-0042][+42][ 42]");
    // A precision of 0 prints nothing for the value 0, and %5.3d makes -5 into -005 before padding
    // it to five.
    EXPECT_EQ(F(u"%.3d|%.0d|%5.3d", 5, 0, -5), u"005|| -005");
    // %hd and %hu keep the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(
        F(u"%ld|%lu|%hd|%hu", static_cast<LONG>(-1), static_cast<DWORD>(0xFFFFFFFFu), 70000, 70000),
        u"-1|4294967295|4464|4464");
    EXPECT_EQ(F(u"%I64d|%lld|%I64X", INT64_MIN, 1234567890123LL, 0x123456789ABCull),
              u"-9223372036854775808|1234567890123|123456789ABC");
    EXPECT_EQ(F(u"%d", INT_MIN), u"-2147483648");
}

TEST(Format, StarWidthsAndPrecisions) {
    EXPECT_EQ(F(u"%0*u|%*d|%-*d|", 6, 42u, 4, 7, 3, 1), u"000042|   7|1  |");
    EXPECT_EQ(F(u"%*d|", -4, 7), u"7   |"); // a negative width left-justifies
    EXPECT_EQ(F(u"%.*s|%.*f", 3, u"abcdef", 1, 2.26), u"abc|2.3");
}

TEST(Format, TextAndCharacters) {
    EXPECT_EQ(F(u"%s,%ls,%S,%hs", u"幅", u"広", "narrow", "\x83\x65\x83\x58\x83\x67"),
              u"幅,広,narrow,テスト");
    // The precision of %S counts bytes of the narrow text, so 2 keeps one double-byte character.
    EXPECT_EQ(F(u"[%6s][%-6s][%.2S]", u"ab", u"ab", "\x82\xA0\x82\xA2"), u"[    ab][ab    ][あ]");
    EXPECT_EQ(F(u"%c%c%C|%%|%lc", u'字', 'A', 'b', u'x'), u"字Ab|%|x");
    EXPECT_EQ(F(u"%s|%S", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr)),
              u"(null)|(null)");
}

TEST(Format, FloatingPoint) {
    EXPECT_EQ(F(u"%.2f|%f|%5.1f|%-6.1f|%+.0f", 3.14159, 0.5, 2.26, -1.0, 2.6),
              u"3.14|0.500000|  2.3|-1.0  |+3");
    EXPECT_EQ(F(u"%e|%g|%G", 12345.678, 0.0001, 1e20), u"1.234568e+04|0.0001|1E+20");
}

TEST(Format, TruncatesAtTheBufferAndTerminates) {
    struct Case {
        size_t cap;
        std::u16string text;
        int result;
    } cases[] = {
        {1, u"", 0}, {4, u"123", 3}, {8, u"1234567", 7}, {9, u"12345678", 8}, {20, u"12345678", 8}};
    for (const auto& c : cases) {
        WCHAR buf[24];
        std::fill(std::begin(buf), std::end(buf), u'#');
        int n = FormatW(buf, c.cap, u"%d%s", 1234, u"5678");
        EXPECT_EQ(n, c.result) << c.cap;
        EXPECT_EQ(std::u16string(buf), c.text) << c.cap;
        // The cell just after the capacity must keep its filler; the largest capacity, 20, still
        // lies inside the 24 cells.
        EXPECT_EQ(buf[c.cap], u'#') << "wrote past the buffer, cap " << c.cap;
    }
    EXPECT_EQ(FormatW(nullptr, 0, u"%d", 1), 0);
    // A padded field cut in the middle.
    WCHAR buf[6];
    // The full field would be 000000ab; six cells hold five characters and the terminator, and the
    // result counts what was written.
    EXPECT_EQ(FormatW(buf, 6, u"%08x", 0xABu), 5);
    EXPECT_EQ(std::u16string(buf), u"00000");
}

TEST(Format, WsprintfHasNoFloatingPointAndStopsAt1024) {
    WCHAR buf[1100];
    EXPECT_EQ(wsprintfW(buf, u"%d %.2f %d", 1, 2), 5); // the %f consumes nothing
    EXPECT_EQ(std::u16string(buf), u"1 f 2");
    std::u16string longText(2000, u'z');
    // The limit of 1024 includes the terminator, hence 1023 characters.
    EXPECT_EQ(wsprintfW(buf, u"%s", longText.c_str()), 1023);
    EXPECT_EQ(buf[1023], 0);
}

TEST(Format, UnknownConversionsAndTheCallersLastError) {
    SetLastError(ERROR_HANDLE_EOF);
    // %n prints nothing and must not write through its pointer, which is null here.
    EXPECT_EQ(F(u"%y|%n|end%", static_cast<int*>(nullptr)), u"y||end%");
    EXPECT_EQ(FormatToString(u"%s-%d", u"long", 5), u"long-5");
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
}
