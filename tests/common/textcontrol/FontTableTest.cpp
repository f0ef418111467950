/*
 * Registers fonts in the global font table and checks, against the installed IPA fonts, which face
 * and which file GDI then picks. The fixture releases the global table and the external-font
 * database before and after each test, so no registration carries over. Tests with an external
 * font first set up a copy and its database entry through InstallExternalFont, then pass a record
 * list to RegisterFontList. Handles from CreateFont go to Select, which reads the outcome and
 * deletes them.
 */
#include "common/textcontrol/FontTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/textcontrol/EudcDatabase.h"
#include "lib/app/File.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"
#include "platform/gdi/FontContext.h"
#include "platform/gdi/WinGdi.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

namespace fs = std::filesystem;

const char kIpaPGothic[] = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";

// The face and file GDI selects for a font of the table.
struct SSelected {
    std::u16string face;   // as created
    std::u16string result; // as selected
    std::string file;
};

// Takes ownership of the font: it is deleted here, so a handle can come straight from CreateFont
// but must not be used afterwards. The requested name is read from the LOGFONT, while the result
// and the file need a device context with the font selected, where GDI has mapped the face to a
// real font.
SSelected Select(HFONT font) {
    SSelected s;
    LOGFONTW lf{};
    if (GetObjectW(font, sizeof(lf), &lf) != 0) {
        s.face = lf.lfFaceName;
    }
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    WCHAR face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    s.result = face;
    s.file = mirabu::GetSelectedFontFile(dc);
    // The old object goes back first, since a font must not be deleted while it is still selected
    // into a device context.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return s;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FontTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kIpaPGothic)) << "fonts-ipafont-gothic is needed";
        ReleaseFonts();
        ReleaseEudc();
    }
    void TearDown() override {
        ReleaseFonts();
        ReleaseEudc();
    }

    // The IPA P Gothic file copied under another name, its digest in the database as the
    // double-byte font 3.
    void InstallExternalFont(const std::string& bytes) {
        // The caller's bytes go into the file the records name, while the digest below is taken
        // from the untouched system font. Passing altered bytes therefore gives a copy that
        // disagrees with its database entry. Each temporary stream closes at the end of its
        // statement, so the files are complete before they are read.
        std::ofstream(m_Folder.Native("gaiji03.ttf"), std::ios::binary) << bytes;
        const std::string original = ReadBytes(kIpaPGothic);
        std::ofstream(m_Folder.Native("original.ttf"), std::ios::binary) << original;
        CRWFile file;
        ASSERT_EQ(file.Open(m_Folder.Wide("original.ttf").c_str(), true, false, false), S_OK);
        BYTE digest[16];
        ASSERT_EQ(file.CalcFileMd5(digest), S_OK);
        std::string hex;
        for (BYTE b : digest) {
            WCHAR two[3];
            mirabu::FormatW(two, 3, u"%02x", b);
            hex += mirabu::Utf16ToUtf8(two);
        }
        // The number 3 pairs with the low part of the record id 0x2000003 used by the tests, whose
        // upper part 0x2000000 marks a double-byte font.
        std::ofstream(m_Folder.Native("eudd.dtax"))
            << "ExternalDoubleByteFont 3 \"" << hex << "\" { char \"x\" 0xF040 0; }\n";
        ASSERT_EQ(InitializeEudc(m_Folder.Wide("").c_str()), S_OK);
    }

    std::u16string Folder() const { return m_Folder.Wide(""); }

    testsupport::CTempFolder m_Folder;
    testsupport::CCapturedLog m_Log;
};

// An external double-byte font record for the copy.
SFontRecord ExternalRecord(DWORD id, const WCHAR* face) {
    // The face arrives as a pointer, which cannot initialise an array member, so it starts empty
    // and is copied in with a length limit.
    SFontRecord r{id, {}, u"gaiji03.ttf", SHIFTJIS_CHARSET, VARIABLE_PITCH};
    mirabu::WStrCopy(r.face, kFontFaceChars, face);
    return r;
}

TEST_F(FontTableTest, TheBuiltInFacesAreRegisteredWithTheirSubstitutes) {
    ASSERT_EQ(g_FontTable.RegisterBuiltInFonts(Folder().c_str()), S_OK);
    EXPECT_EQ(g_FontTable.GetCount(), 4u);
    const std::u16string notes[][2] = {
        {u"id=0x00000000\nrequest=\"ＭＳ ゴシック\"\nresult =\"IPAゴシック\"", u"IPAゴシック"},
        {u"id=0x00000001\nrequest=\"ＭＳ Ｐゴシック\"\nresult =\"IPA Pゴシック\"",
         u"IPA Pゴシック"},
        {u"id=0x00000002\nrequest=\"ＭＳ 明朝\"\nresult =\"IPA明朝\"", u"IPA明朝"},
        {u"id=0x00000003\nrequest=\"ＭＳ Ｐ明朝\"\nresult =\"IPA P明朝\"", u"IPA P明朝"},
    };
    int substitutes = 0;
    int differs = 0;
    for (const auto& line : m_Log.Lines()) {
        if (line.text.find(u"異なるフォントが選択されました\n") != std::u16string::npos) {
            EXPECT_EQ(line.level, LogLevelInfo);
            // The running count picks the row, so the four notes have to be logged in id order.
            EXPECT_NE(line.text.find(notes[differs][0]), std::u16string::npos)
                << mirabu::Utf16ToUtf8(line.text);
            ++differs;
        }
        if (line.text.find(u"標準フォントは代替フォントを使用します。") != std::u16string::npos) {
            EXPECT_EQ(line.level, LogLevelWarning);
            ++substitutes;
        }
        EXPECT_NE(line.level, LogLevelError) << mirabu::Utf16ToUtf8(line.text);
    }
    EXPECT_EQ(differs, 4);
    EXPECT_EQ(substitutes, 4);

    for (DWORD id = 0; id < 4; ++id) {
        SCOPED_TRACE(id);
        const SSelected horizontal = Select(g_FontTable.CreateFont(id, 24, false, FW_NORMAL));
        EXPECT_EQ(horizontal.face, g_FontTable.Find(id)->face);
        EXPECT_EQ(horizontal.result, notes[id][1]);
        // The vertical form is the face with "@" in front.
        const SSelected vertical = Select(g_FontTable.CreateFont(id, 24, true, FW_BOLD));
        EXPECT_EQ(vertical.face, u"@" + std::u16string(g_FontTable.Find(id)->face));
        EXPECT_EQ(vertical.result, u"@" + notes[id][1]);
    }
}

TEST_F(FontTableTest, UnknownIdsAndSecondRegistrationsAreRefused) {
    // The table is empty here, so the id has no record; the answer is a null handle and a log
    // line, not a substitute font.
    EXPECT_EQ(g_FontTable.CreateFont(0x2000005, 24, false, 0), nullptr);
    EXPECT_TRUE(m_Log.Contains(u"not found : face=0x02000005"));

    SFontRecord first{1, u"ＭＳ 明朝", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
    ASSERT_EQ(g_FontTable.Register(&first, nullptr), S_OK);
    SFontRecord second{1, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
    EXPECT_EQ(g_FontTable.Register(&second, nullptr), HR_OBJECT_EXISTS);
    EXPECT_EQ(std::u16string(g_FontTable.Find(1)->face), u"ＭＳ 明朝");
    SFontRecord kind3{0x3000000, u"ＭＳ 明朝", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
    EXPECT_EQ(g_FontTable.Register(&kind3, nullptr), E_INVALIDARG);
    EXPECT_EQ(g_FontTable.Register(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(g_FontTable.GetCount(), 1u);
}

TEST_F(FontTableTest, AnExternalFontIsCheckedAddedAndSelectedFromItsFile) {
    const std::string bytes = ReadBytes(kIpaPGothic);
    InstallExternalFont(bytes);
    // The record with the id kFontListEnd closes the list. No length is passed, so without it the
    // reading would run past the array.
    const SFontRecord list[] = {
        {0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH},
        ExternalRecord(0x2000003, u"IPA Pゴシック"),
        {kFontListEnd, u"", u"", 0, 0},
    };
    ASSERT_EQ(g_FontTable.RegisterFontList(Folder().c_str(), list), S_OK);
    ASSERT_NE(g_FontTable.Find(0x2000003), nullptr);
    const std::string copy = m_Folder.Native("gaiji03.ttf");
    EXPECT_EQ(g_FontTable.Find(0x2000003)->file, m_Folder.Wide("gaiji03.ttf"));
    SSelected selected = Select(g_FontTable.CreateFont(0x2000003, 32, false, 0));
    EXPECT_EQ(selected.result, u"IPA Pゴシック");
    // The system has a font of the same face name, so only the path shows that the added copy was
    // chosen.
    EXPECT_EQ(selected.file, copy);

    // Released: the face comes from the system's file again.
    ReleaseFonts();
    EXPECT_EQ(g_FontTable.GetCount(), 0u);
    EXPECT_NE(Select(CreateFontW(32, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 2, u"IPA Pゴシック")).file,
              copy);
}

TEST_F(FontTableTest, AChangedFontFileIsNeverAdded) {
    std::string bytes = ReadBytes(kIpaPGothic);
    bytes[bytes.size() / 2] ^= 0x01;
    InstallExternalFont(bytes);
    const SFontRecord list[] = {
        ExternalRecord(0x2000003, u"IPA Pゴシック"),
        {kFontListEnd, u"", u"", 0, 0},
    };
    EXPECT_EQ(g_FontTable.RegisterFontList(Folder().c_str(), list), HR_RECORD_CHECK);
    EXPECT_EQ(g_FontTable.Find(0x2000003), nullptr);
    EXPECT_TRUE(m_Log.Contains(u"フォントの登録に失敗 : id=0x02000003, face=\"IPA Pゴシック\", "
                               u"code=0x8007049c"));
    EXPECT_NE(Select(CreateFontW(32, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 2, u"IPA Pゴシック")).file,
              m_Folder.Native("gaiji03.ttf"));
    EXPECT_EQ(VerifyFontFileMD5(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(FontTableTest, AFaceTheFileDoesNotProvideIsLeftOutAndTheListGoesOn) {
    InstallExternalFont(ReadBytes(kIpaPGothic));
    const SFontRecord list[] = {
        ExternalRecord(0x2000003, u"No Such Face"),
        {2, u"ＭＳ 明朝", u"", SHIFTJIS_CHARSET, FIXED_PITCH},
        {kFontListEnd, u"", u"", 0, 0},
    };
    // The missing face is reported in the result, yet record 2 after it is still registered. A
    // failure here does not mean that the table is empty.
    EXPECT_EQ(g_FontTable.RegisterFontList(Folder().c_str(), list), HR_WRONG_THREAD);
    EXPECT_EQ(g_FontTable.Find(0x2000003), nullptr);
    EXPECT_NE(g_FontTable.Find(2), nullptr);
    // The file was added for the check and removed again.
    EXPECT_NE(Select(CreateFontW(32, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 2, u"IPA Pゴシック")).file,
              m_Folder.Native("gaiji03.ttf"));
}

TEST_F(FontTableTest, ErrorsInTheListStopItQuietly) {
    InstallExternalFont(ReadBytes(kIpaPGothic));
    struct SCase {
        DWORD id;
        const char* why;
    };
    // The id holds the kind in its top byte and the number below it: 0x2000103 is kind 2 with
    // number 0x103, or 259, which is past 255.
    const SCase cases[] = {
        {0x2000004, "a double-byte font the database lacks"},
        {0x1000003, "a single-byte font the database lacks"},
        {0x2000103, "a number beyond 255"},
        {0x3000000, "an unknown kind"},
    };
    // The table is not released between passes, and each pass still has to end with S_OK and one
    // record.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Otherwise the error logged by an earlier pass would satisfy the check at the end of this
        // one.
        m_Log.Clear();
        const SFontRecord list[] = {
            {0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH},
            ExternalRecord(c.id, u"IPA Pゴシック"),
            {1, u"ＭＳ Ｐゴシック", u"", SHIFTJIS_CHARSET, VARIABLE_PITCH},
            {kFontListEnd, u"", u"", 0, 0},
        };
        // Unlike a face the file does not provide, a record refused here ends the list while the
        // result stays S_OK, so the result alone does not show that record 1 was skipped.
        EXPECT_EQ(g_FontTable.RegisterFontList(Folder().c_str(), list), S_OK);
        EXPECT_EQ(g_FontTable.GetCount(), 1u); // the records after it are not registered
        EXPECT_TRUE(m_Log.Contains(u"error"));
    }
}

} // namespace
