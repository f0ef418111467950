/*
 * Writes small definition files into a temporary folder, loads them into the global
 * external-character database and checks what can be looked up afterwards. A definition names
 * fonts by kind, number and MD5, and each font lists placeholders that map to character codes. The
 * tests cover the text and the compiled form, the statements that are refused, and a folder
 * without a definition. Because the database is global, it is released around each test and again
 * before each reload within one.
 */
#include "common/textcontrol/EudcDatabase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/base/CodePage.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

// 32 hexadecimal digits make 16 bytes; both letter cases occur, so the reader has to accept
// either.
const std::string kMd5 = "0123456789abcdef0123456789ABCDEF";

class EudcDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { ReleaseEudc(); }
    void TearDown() override { ReleaseEudc(); }

    // "eudd.dtax" in the data folder, from UTF-8 text.
    void WriteText(const std::string& utf8) {
        // The file is replaced as a whole and holds CP932, converted from the UTF-8 of the test
        // source. Binary mode keeps the line ends as written.
        std::ofstream(m_Folder.Native("eudd.dtax"), std::ios::binary | std::ios::trunc)
            << mirabu::Utf16ToCp932(mirabu::Utf8ToUtf16(utf8));
    }
    HRESULT Initialize() { return InitializeEudc(m_Folder.Wide("").c_str()); }

    testsupport::CTempFolder m_Folder;
    testsupport::CCapturedLog m_Log;
};

TEST_F(EudcDatabaseTest, PlaceholdersTurnIntoCodesOfTheirExternalFonts) {
    // Three fonts and three entries: single-byte font 7 has two placeholders, double-byte font 255
    // has one, and double-byte font 0 has none but still counts as a font.
    const std::string source = "ExternalSingleByteFont 7 \"" + kMd5 +
                               "\" {\n"
                               "    char \"a\" 0x41 0x80;\n"
                               "    char \"ab\" 2 3;\n"
                               "}\n"
                               "ExternalDoubleByteFont 255 \"" +
                               kMd5 +
                               "\" {\n"
                               "    char \"〓\" 0xF040 9;\n"
                               "}\n"
                               "ExternalDoubleByteFont 0 \"" +
                               kMd5 + "\";\n";
    // The text form, then the compiled form alone.
    for (const bool compiled : {false, true}) {
        SCOPED_TRACE(compiled);
        ReleaseEudc();
        WriteText(source);
        if (compiled) {
            std::string binary;
            std::string errors;
            ASSERT_TRUE(dtfac::Compile(mirabu::Utf16ToCp932(mirabu::Utf8ToUtf16(source)), "eudd",
                                       &binary, &errors))
                << errors;
            std::ofstream(m_Folder.Native("eudd.bin"), std::ios::binary) << binary;
            // With the text form gone, a successful load can only have come from the compiled
            // file.
            std::remove(m_Folder.Native("eudd.dtax").c_str());
        }
        ASSERT_EQ(Initialize(), S_OK);
        EXPECT_EQ(g_EudcDatabase.GetEntryCount(), 3u);
        EXPECT_EQ(g_EudcDatabase.GetFontCount(), 3u);
        const SEudcFont* font = g_EudcDatabase.FindFont(EudcFontDoubleByte, 0);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->md5[0], 0x01);
        EXPECT_EQ(font->md5[15], 0xEF);
        // The two kinds number their fonts separately, so double-byte font 0 is not found as a
        // single-byte one.
        EXPECT_EQ(g_EudcDatabase.FindFont(EudcFontSingleByte, 0), nullptr);

        WORD code = u'A'; // without regard to case
        DWORD face = 0;
        ASSERT_TRUE(LookupEudcChar(&code, &face));
        // For a single-byte font the code is the second number of the statement, 0x80 here, not
        // the 0x41 before it.
        EXPECT_EQ(code, 0x80);
        // The face combines the kind and the font number: 0x1000000 + 7 here, and 0x2000000 + 255
        // for the double-byte font below.
        EXPECT_EQ(face, 0x1000007u);
        code = u'〓';
        ASSERT_TRUE(LookupEudcChar(&code, &face));
        EXPECT_EQ(code, 0xF040);
        EXPECT_EQ(face, 0x20000FFu);

        // A miss changes nothing; a longer placeholder can never match.
        code = u'b';
        face = 0x1234;
        EXPECT_FALSE(LookupEudcChar(&code, &face));
        EXPECT_EQ(code, u'b');
        EXPECT_EQ(face, 0x1234u);
        // The two-character entry is present and found by name, again without regard to case; only
        // the lookup of a single character cannot reach it.
        EXPECT_NE(g_EudcDatabase.FindEntry(u"AB"), nullptr);
    }
    // After a release the same lookup that worked before has to miss.
    ReleaseEudc();
    WORD code = u'a';
    DWORD face = 0;
    EXPECT_FALSE(LookupEudcChar(&code, &face));
    EXPECT_EQ(g_EudcDatabase.GetFontCount(), 0u);
}

TEST_F(EudcDatabaseTest, RefusedStatementsEndTheLoadAndKeepWhatCameBefore) {
    const std::string single = "ExternalSingleByteFont 1 \"" + kMd5 + "\"";
    const std::string twin = "ExternalDoubleByteFont 2 \"" + kMd5 + "\"";
    // A font whose char statement is refused still counts in fonts, because it was defined before
    // its list was read. A font whose own statement is refused does not.
    struct SCase {
        std::string source;
        const char16_t* logged;
        DWORD entries; // kept
        DWORD fonts;
    };
    // Placeholders share one set across both kinds of font, so a duplicate is refused between
    // fonts too, with the message of the later statement's kind. Full-width letters also compare
    // without case. The MD5 cases are one digit short, one too many, and the right length with a
    // letter that is no digit. Numeric limits are probed just past the end, as with 0x10000 and
    // 0x100, and in the last case a placeholder of 67 characters is kept while 68 are refused.
    const SCase cases[] = {
        {single + " { char \"x\" 1 1; char \"X\" 2 2; }",
         u"char : スクリプトプレースホルダが重複しています。", 1, 1},
        {twin + " { char \"ｘ\" 1 0; char \"Ｘ\" 2 0; }",
         u"char : プレースホルダが重複しています。", 1, 1},
        {single + " { char \"x\" 1 1; }\n" + twin + " { char \"x\" 1 0; }",
         u"char : プレースホルダが重複しています。", 1, 2},
        {twin + " { char \"x\" 1 0; }\n" + single + " { char \"x\" 1 1; }",
         u"char : スクリプトプレースホルダが重複しています。", 1, 2},
        {"ExternalSingleByteFont 256 \"" + kMd5 + "\";",
         u"ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。", 0, 0},
        {"ExternalDoubleByteFont -1 \"" + kMd5 + "\";",
         u"ExternalDoubleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。", 0, 0},
        {"ExternalSingleByteFont 1 \"" + kMd5.substr(1) + "\";",
         u"ExternalSingleByteFont : MD5 の指定が不正です。", 0, 0},
        {"ExternalDoubleByteFont 1 \"" + kMd5 + "0\";",
         u"ExternalDoubleByteFont : MD5 の指定が不正です。", 0, 0},
        {"ExternalDoubleByteFont 1 \"" + kMd5.substr(1) + "x\";",
         u"ExternalDoubleByteFont : MD5 の指定が不正です。", 0, 0},
        {single + ";\n" + single + ";",
         u"ExternalSingleByteFont : 既に同じフォントが定義されています。", 0, 1},
        {single + " { char \"\" 1 1; }",
         u"char : スクリプトプレースホルダに空の文字列は指定できません。", 0, 1},
        {single + " { char \"x\" 0x10000 1; }",
         u"char : テキストプレースホルダが２バイトの範囲を超えています。", 0, 1},
        {single + " { char \"x\" 1 0x100; }", u"char : 文字コードが１バイトの範囲を超えています。",
         0, 1},
        {twin + " { char \"\" 1 0; }", u"char : プレースホルダに空の文字列は指定できません。", 0,
         1},
        {twin + " { char \"x\" 0x10000 0; }", u"char : 文字コードが２バイトの範囲を超えています。",
         0, 1},
        {twin + " { char \"" + std::string(67, 'p') + "\" 1 0; char \"" + std::string(68, 'q') +
             "\" 1 0; }",
         u"char : プレースホルダが長すぎます。", 1, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.source);
        // A refused load leaves its earlier entries in place, so without a release they would add
        // to the counts of the next case.
        ReleaseEudc();
        // Several cases expect the same message, so one left from an earlier case could hide a
        // missing one.
        m_Log.Clear();
        WriteText(c.source);
        // The load reports failure even when entries were kept, so the result alone does not tell
        // whether the database is empty.
        EXPECT_EQ(Initialize(), HR_RECORD_CHECK);
        EXPECT_TRUE(m_Log.Contains(c.logged));
        EXPECT_EQ(g_EudcDatabase.GetEntryCount(), c.entries);
        EXPECT_EQ(g_EudcDatabase.GetFontCount(), c.fonts);
    }
}

TEST_F(EudcDatabaseTest, WithoutADefinitionFileTheDatabaseStaysEmpty) {
    EXPECT_EQ(Initialize(), HR_FILE_NOT_FOUND);
    EXPECT_EQ(g_EudcDatabase.GetEntryCount(), 0u);
    EXPECT_EQ(g_EudcDatabase.GetFontCount(), 0u);
    WORD code = u'x';
    DWORD face = 0;
    EXPECT_FALSE(LookupEudcChar(&code, &face));
    EXPECT_EQ(InitializeEudc(nullptr), E_INVALIDARG);

    // A statement the grammar does not know is a parse failure.
    WriteText("Unknown 1;");
    // This code differs from the one for a statement that parses but is refused for its values.
    EXPECT_EQ(Initialize(), E_FAIL);
}

} // namespace
