#include "platform/base/CodePage.h"
#include "platform/base/LastError.h"
#include "platform/base/NameCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace mirabu;

TEST(CodePage932, CharactersThatDifferBetweenShiftJisTables) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"\x81\x60", u"\uFF5E"}, // wave dash row: full-width tilde in this table
        {"\x81\x5F", u"\uFF3C"}, // full-width reverse solidus
        {"\x87\x40", u"\u2460"}, // circled digit one (NEC row 13)
        {"\x5C", u"\u005C"},     // the backslash stays a backslash
        {"\x7E", u"\u007E"},
        {"\x81\x7C", u"\uFF0D"}, // full-width hyphen-minus
        {"\xA6", u"\uFF66"},     // half-width katakana
        {"\x82\xA0\x83\x41\x8E\x9A", u"あア字"},
        {"\xFA\x40", u"\u2170"}, // IBM extension: small roman numeral one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp932ToUtf16(c.bytes), c.text) << std::hex << int(BYTE(c.bytes[0]));
        EXPECT_EQ(Utf16ToCp932(c.text), c.bytes);
    }
}

TEST(CodePage932, BadBytesAreSubstitutedNeverFatal) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"a\x85\x40z", u"a\u30FBz"},             // a pair the table leaves empty
        {"a\x81 z", u"a\u30FB z"},               // lead byte with a byte that cannot trail
        {"ab\x82", u"ab\u30FB"},                 // lead byte cut at the end
        {"\x80\xA0\xFD", u"\u0080\uF8F0\uF8F1"}, // undefined single bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp932ToUtf16(c.bytes), c.text);
        WCHAR buf[16];
        const int n = MultiByteToWideChar(CP_ACP, 0, c.bytes.data(), int(c.bytes.size()), buf, 16);
        EXPECT_EQ(std::u16string(buf, std::max(n, 0)), c.text);
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_932, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      int(c.bytes.size()), buf, 16),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
    // Unmappable characters and lone surrogates become the default character.
    const WCHAR text[] = {u'a', 0x00A6, 0xD800, u'b', 0};
    char out[16];
    BOOL used = FALSE;
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, 16, nullptr, &used);
    EXPECT_EQ(std::string(out, n), std::string("a??b\0", 5));
    EXPECT_TRUE(used);
    n = WideCharToMultiByte(CP_ACP, 0, u"ok", 2, out, 16, "*", &used);
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(used);
}

// Bytes below 0x80 at the start of a text are taken without the converter; after another
// character the converter takes them. Both must give the same units, and a text longer than the
// converter's piece (256 units) must come out whole, bad sequences in any piece included.
TEST(CodePage932, AsciiAndLongTextsDecodeAsTheConverterDoes) {
    const std::u16string hiraganaA = u"\u3042";
    for (int b = 0; b < 0x80; ++b) {
        const std::string alone(1, char(b));
        EXPECT_EQ(Cp932ToUtf16(alone), std::u16string(1, char16_t(b))) << b;
        EXPECT_EQ(Cp932ToUtf16("\x82\xA0" + alone), hiraganaA + char16_t(b)) << b;
        EXPECT_EQ(Cp932ToUtf16(alone + "\x82\xA0" + alone),
                  char16_t(b) + hiraganaA + char16_t(b))
            << b;
    }
    // A trail byte in the ASCII range stays with its lead byte.
    const std::u16string bar = Cp932ToUtf16("\x81\x5C");
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_NE(bar[0], u'\\');
    EXPECT_EQ(Cp932ToUtf16("ab\x81\x5C" "cd"), u"ab" + bar + u"cd");

    struct Case {
        std::string bytes;
        std::u16string text;
    };
    std::vector<Case> cases;
    std::string bytes;
    std::u16string text;
    for (int i = 0; i < 400; ++i) {
        bytes += "a\x82\xA0";
        text += u"a" + hiraganaA;
    }
    cases.push_back({bytes, text});
    cases.push_back({std::string(300, 'x') + bytes, std::u16string(300, u'x') + text});
    // Bad sequences past the first piece: an empty pair, a lead byte before a space, one cut
    // by the end.
    cases.push_back({bytes + "\x85\x40" + bytes + "\x81 " + bytes + "\x82",
                     text + u"\u30FB" + text + u"\u30FB " + text + u"\u30FB"});
    cases.push_back({std::string(1000, 'q'), std::u16string(1000, u'q')});
    for (const Case& c : cases) {
        EXPECT_EQ(Cp932ToUtf16(c.bytes), c.text) << c.bytes.size();
        std::vector<WCHAR> wide(c.text.size() + 1);
        const int n = MultiByteToWideChar(CP_932, 0, c.bytes.data(), int(c.bytes.size()),
                                          wide.data(), int(wide.size()));
        EXPECT_EQ(std::u16string(wide.data(), std::max(n, 0)), c.text) << c.bytes.size();
    }
}

// Texts decode by a table of what the converter makes of each byte and byte pair; a text must
// come out as the converter alone gives it, substitutions and refusals included: every one- and
// two-byte text, each also after a character that is not ASCII (so that a byte below 0x80 goes
// through the table too) and before a third byte, then longer texts of random bytes.
TEST(CodePage932, TheTableDecodesAsTheConverterDoes) {
    std::vector<std::string> mismatches;
    auto check = [&mismatches](const std::string& bytes) {
        for (const bool strict : {false, true}) {
            std::u16string expected;
            const bool converted = Cp932ToUtf16ByConverter(bytes, &expected, strict);
            // A byte that could trail a pair follows the text in memory: the text's length
            // ends it.
            std::vector<char> buffer(bytes.begin(), bytes.end());
            buffer.push_back('\xA0');
            std::vector<WCHAR> wide(bytes.size() + 1, 0);
            SetLastError(0);
            const int n = MultiByteToWideChar(CP_932, strict ? MB_ERR_INVALID_CHARS : 0,
                                              buffer.data(), int(bytes.size()), wide.data(),
                                              int(wide.size()));
            bool same = (n > 0) == converted;
            if (converted) {
                same = same && std::u16string(wide.data(), std::max(n, 0)) == expected;
            } else {
                same = same && GetLastError() == ERROR_NO_UNICODE_TRANSLATION;
            }
            if (!strict) {
                same = same && Cp932ToUtf16(bytes) == expected;
            }
            if (!same && mismatches.size() < 20) {
                std::string hex;
                for (const char c : bytes) {
                    hex += "0123456789ABCDEF"[BYTE(c) >> 4];
                    hex += "0123456789ABCDEF"[BYTE(c) & 15];
                    hex += ' ';
                }
                mismatches.push_back(hex + (strict ? "(strict)" : ""));
            }
        }
    };
    for (int first = 0; first < 256; ++first) {
        const std::string one(1, char(first));
        check(one);
        check("\xA6" + one);
        for (int second = 0; second < 256; ++second) {
            const std::string two = one + char(second);
            check(two);
            check("\xA6" + two);
        }
        // A third byte after a lead byte and each byte that can trail it or not.
        for (const char* third : {"a", "\x40", "\x82", "\xFF"}) {
            for (const int second : {0x00, 0x3F, 0x40, 0x7F, 0x80, 0x9F, 0xA0, 0xFC, 0xFD}) {
                check(one + char(second) + third);
            }
        }
    }
    // Random texts over bytes weighted to lead bytes, trail bytes and bytes of neither kind;
    // one in fifty longer than the decoder's piece of 256 units.
    std::mt19937 random(932);
    const std::string pool = "aZ \x40\x5C\x7E\x7F\x80\x81\x82\x85\x88\x9F\xA0\xA6\xDF\xE0\xEA"
                             "\xED\xF0\xFA\xFC\xFD\xFE\xFF";
    for (int i = 0; i < 3000; ++i) {
        std::string bytes(1 + random() % (i % 50 == 0 ? 900 : 48), '\0');
        for (char& c : bytes) {
            c = random() % 3 == 0 ? char(random() % 256) : pool[random() % pool.size()];
        }
        check(bytes);
    }
    std::string listed;
    for (const std::string& m : mismatches) {
        listed += "\n" + m;
    }
    EXPECT_TRUE(mismatches.empty()) << "texts decoded otherwise (at most 20):" << listed;
}

TEST(CodePage932, Win32LengthRules) {
    const char* src = "\x93\xFA\x96\x7B\x8C\xEA";                      // 日本語
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, src, -1, nullptr, 0), 4); // with the terminator
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, src, 6, nullptr, 0), 3);
    WCHAR wide[4];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, src, -1, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide), u"日本語");
    // Too small: what fits is written, the call fails.
    WCHAR small[2] = {0, 0};
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, src, -1, small, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small, 2), u"日本");

    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"日本語", -1, nullptr, 0, nullptr, nullptr), 7);
    char narrow[5] = "####";
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"日本語", 3, narrow, 5, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(narrow, 4), std::string(src, 4)); // never half a character
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"é", 1, narrow, 5, nullptr, nullptr), 2);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, src, 0, wide, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePage932, LeadBytes) {
    int leads = 0;
    for (int b = 0; b < 256; ++b) {
        const bool expected = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(IsDBCSLeadByte(BYTE(b)) != FALSE, expected) << b;
        leads += expected;
    }
    EXPECT_EQ(leads, 60);
}

// The one cut rule of the formatter's precision, the converter's short buffer and the log's
// field limit: a two-byte character is kept whole or left out whole.
TEST(CodePage932, FitLengthNeverSplitsACharacter) {
    const std::string text = "a\x82\xA0"
                             "b\x88\x9F"; // a, hiragana A, b, a kanji
    const struct {
        std::string_view s;
        size_t limit;
        size_t fit;
    } cases[] = {
        {text, 0, 0},
        {text, 1, 1},
        {text, 2, 1},
        {text, 3, 3},
        {text, 4, 4},
        {text, 5, 4},
        {text, 6, 6},
        {text, 100, 6},
        {std::string_view(text.data(), 5), 100, 4}, // a lead byte cut off by the end
        {"\x81", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp932FitLength(c.s, c.limit), c.fit) << c.s.size() << "/" << c.limit;
    }
}

TEST(CodePage932, EveryDefinedPairRoundTripsOnSeveralThreads) {
    // Each thread has its own converter; all of them must agree.
    auto sweep = [](std::vector<int>* mismatches) {
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsDBCSLeadByte(BYTE(lead))) {
                continue;
            }
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F) {
                    continue;
                }
                const char pair[2] = {char(lead), char(trail)};
                std::u16string w = Cp932ToUtf16(std::string_view(pair, 2));
                if (w.size() != 1 || w[0] == CP932_DEFAULT_UNICODE_CHAR) {
                    continue;
                }
                // Duplicates in the table come back as their preferred code; the text holds.
                if (Cp932ToUtf16(Utf16ToCp932(w)) != w) {
                    mismatches->push_back(lead << 8 | trail);
                }
            }
        }
    };
    std::vector<int> a, b;
    std::thread t(sweep, &b);
    sweep(&a);
    t.join();
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
}

TEST(NameCompare, FoldsAsciiAndFullWidthLatinThenCodeUnitOrder) {
    struct Case {
        std::u16string a;
        std::u16string b;
        int sign;
    } cases[] = {
        {u"SAVE01.DAT", u"save01.dat", 0},
        {u"ＡＢＣ", u"ａｂｃ", 0}, // full-width Latin folds too
        {u"ＡＢＣ", u"abc", 1},    // but is not ASCII
        {u"a_b", u"aB", -1},       // '_' (0x5F) sorts before 'b' (0x62), not 'B' (0x42)
        {u"Z", u"[", 1},           // folded 'z' (0x7A) > '[' (0x5B)
        {u"abc", u"abcd", -1},
        {u"Ä", u"ä", -1}, // only ASCII and full-width Latin fold
        {u"か", u"カ", -1},
        {u"", u"", 0},
    };
    for (const auto& c : cases) {
        const int r = CompareNamesNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << Utf16ToCp932(c.a) << " / " << Utf16ToCp932(c.b);
        const int back = CompareNamesNoCase(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
        EXPECT_EQ(
            CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.a.c_str(), -1, c.b.c_str(), -1),
            CSTR_EQUAL + c.sign);
    }
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"A", -1, u"a", -1), CSTR_LESS_THAN);
    std::vector<std::u16string> names = {u"b.png", u"A_1.png", u"a.png", u"A1.png", u"_x.png"};
    std::sort(names.begin(), names.end(), SNameLessNoCase());
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"_x.png", u"a.png", u"A1.png", u"A_1.png", u"b.png"}));
}
