/*
 * Exercises the skin database end to end: script text is turned into CP932 bytes, optionally
 * compiled to the binary form, put in an in-memory file and read through a real file handle, after
 * which the parsed records, the returned HRESULT and the logged message are compared with fixed
 * values. A second group calls the record setters and helpers directly, without a script. The last
 * group works on the global database and a temporary data folder, where the order in which files
 * appear matters. Tests that change process-wide state (data folder, auto-wait times, global
 * database) put it back.
 */
#include "common/windowcontrol/AdvWindowSkinDatabase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/Folders.h"
#include "common/savecontrol/SystemInf.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/StrictRun.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

using AdvWindow::CSkinDatabase;
using AdvWindow::CWindowSkinInfo;

// Literals here are UTF-8, while the loader is handed CP932 bytes, so the text goes through UTF-16
// on the way.
std::string Cp932(const std::string& utf8) {
    return mirabu::Utf16ToCp932(mirabu::Utf8ToUtf16(utf8));
}

// Each test gets its own database and captured log. Several tests call Load more than once on the
// same database, so they also show that a load starts from empty: the full skin gives three skins
// on the second pass too, not six.
class SkinDatabaseTest : public ::testing::Test {
protected:
    ~SkinDatabaseTest() override { mirabu::MemoryFiles::Clear(); }

    // Returns the loader's HRESULT untouched so that callers can test failures as well as success.
    // With compiled set, the same script takes the binary path, which lets one set of expectations
    // cover both forms.
    HRESULT Load(const std::string& utf8, bool compiled = false) {
        std::string bytes = Cp932(utf8);
        if (compiled) {
            std::string binary;
            std::string errors;
            // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void
            // and this one returns an HRESULT.
            EXPECT_TRUE(dtfac::Compile(bytes, "skin.dtax", &binary, &errors)) << errors;
            bytes = binary;
        }
        const std::u16string path = u"/memory/skin.dtax";
        mirabu::MemoryFiles::Put(path, bytes);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        // The size is taken after the optional compile step, since it must describe the bytes in
        // the file and not the script they came from.
        const HRESULT hr = m_Db.Load(file, static_cast<DWORD>(bytes.size()), compiled);
        CloseHandle(file);
        return hr;
    }

    // FindSkin returns an index, and a negative one means the name is unknown; that case becomes
    // null here.
    CSkinDatabase::CSkinData* Skin(const char16_t* name) {
        CSkinDatabase::CSkinData* skin = nullptr;
        return m_Db.FindSkin(name, &skin) >= 0 ? skin : nullptr;
    }

    CSkinDatabase m_Db;
    testsupport::CCapturedLog m_Log;
};

// A skin with every block, in the shape the demo data uses.
constexpr char kFullSkin[] = R"(
Skin "Standard" {
    Option NameExist FaceExist;
    ImageSet "msgwnd.kav";
    MessageWindow {
        MinSize 200 100;
        MaxSize 800 300;
        DefaultSize 760 160;
        Text {
            AreaMargin 24 20 24 16;
            TextFontSize 22;
            RubyFontSize 10;
            LineSpace 6;
            CharAline Start;
            PageFeedTime 500 20;
        }
        Variable {
            AreaMargin { Left Begin 0; Top Begin 0; Right End 0; Bottom End -2; }
            Opacity Base;
            Image 0;
            StatusOffset { Ready 0 0; Select 0 -79; }
            Frame { Left 16; Right 16; Top 16; Bottom 16; HCenter 16; VCenter 16; }
            Parts {
                Left 0 16 Fixed Wrap; Right 32 16 Fixed Wrap;
                Top 16 0 Wrap Fixed; Bottom 16 32 Wrap Fixed;
                TopLeft 0 0 Fixed Fixed; TopRight 32 0 Fixed Fixed;
                BottomLeft 0 32 Fixed Fixed; BottomRight 32 32 Fixed Fixed;
                Center 16 16 Stretch Stretch;
            }
        }
        Fixed {
            AreaMargin { Left End -40; Top Begin 4; }
            Opacity 255;
            Blend Add;
            Image 0 64 0 32 32;
        }
        Variable { Opacity Frame; Image 0; }
    }
    NameWindow {
        Position Begin 10 Begin -36;
        Size { LeftMargin 8; RightMargin 8; WidthMin 80; WidthMax 240; Height 32; }
        Text { TextFontSize 18; }
        Fixed { Image 0 0 96 128 32; }
    }
    FaceWindow {
        Position End -160 Begin 0;
        Face Center 0 End 0;
        DefaultSize 160 160;
        Variable { Image 0; }
    }
    WaitIcon Push {
        Option Window HRight VBottom;
        AreaMargin { Left End -8; Top End -8; }
        Opacity 130;
        Image 0 0 128 24 24;
        Animation { Frame 8; Interval 60; NextCell 24 0; }
    }
    WaitIcon Push { Image 0 0 160 24 24; }
    DefaultPosition 20 420;
}
Skin "Plain" {
    ImageSet "MSGWND.KAV";
    NameWindow { }
}
Skin "standard" { ImageSet "other.kav"; }
)";

// Runs the same checks on the text form and then on the compiled form, so both must produce
// identical records. A statement added to the script needs to be understood by the compiler as
// well as by the text reader.
TEST_F(SkinDatabaseTest, FullSkinLoadsInBothForms) {
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled);
        ASSERT_EQ(Load(kFullSkin, compiled), S_OK);
        EXPECT_EQ(m_Db.GetParseState(), nullptr);
        ASSERT_EQ(m_Db.GetSkinCount(), 3u);
        // Image-set names differing in case share one entry, as first written.
        ASSERT_EQ(m_Db.GetImageSetCount(), 2u);
        // Three skins name two distinct sets: the first two differ only in case and share entry 0,
        // the third gets entry 1.
        EXPECT_EQ(std::u16string(m_Db.GetImageSetNameAt(0)), u"msgwnd.kav");
        EXPECT_EQ(m_Db.FindImageSetIndex(u"MsgWnd.Kav"), 0);
        EXPECT_EQ(m_Db.FindImageSetIndex(u"other.kav"), 1);
        // "Standard" is entry 0 and "standard" entry 2, so the lookup must not fold case as the
        // image-set lookup does.
        EXPECT_EQ(m_Db.FindSkin(u"standard", nullptr), 2); // skin names are exact

        auto* skin = Skin(u"Standard");
        ASSERT_NE(skin, nullptr);
        // NameExist and FaceExist together read back as 3.
        EXPECT_EQ(skin->GetOption(), 3u);
        EXPECT_EQ(skin->GetDefaultPosition().x, 20);
        EXPECT_EQ(skin->GetDefaultPosition().y, 420);

        const CWindowSkinInfo& message = skin->MessageWindow();
        SIZE size = {};
        message.GetDefaultSize(&size);
        EXPECT_EQ(size.cx, 760);
        EXPECT_EQ(message.GetMinSize().cy, 100);
        EXPECT_EQ(message.GetMaxSize().cx, 800);
        const SSkinTextStyle& text = message.TextStyle();
        EXPECT_EQ(text.areaMargin[0], 24);
        EXPECT_EQ(text.areaMargin[3], 16);
        EXPECT_EQ(text.textFontSize, 22);
        // The script sets no weights, font face or character feed time, so 600, 600, 2 and the -1
        // further down are what a Text block holds when those statements are absent.
        EXPECT_EQ(text.textFontWeight, 600);
        EXPECT_EQ(text.rubyFontWeight, 600);
        EXPECT_EQ(text.fontFace, 2u);
        EXPECT_EQ(text.lineSpace, 6);
        EXPECT_EQ(text.charAline, 56);
        EXPECT_EQ(text.charFeedTime, -1);
        EXPECT_EQ(text.pageFeedTimeBase, 500);
        EXPECT_EQ(text.pageFeedTimePerChar, 20);

        // Layers in file order, parts into their record slots.
        ASSERT_EQ(message.GetLayerCount(), 3u);
        ASSERT_EQ(message.GetLayer(0)->type, SkinLayerVariable);
        const auto* frame = static_cast<const SSkinVariableLayer*>(message.GetLayer(0));
        // Margins are indexed left, top, right, bottom, so slot 3 is the script's "Bottom End -2".
        EXPECT_EQ(frame->areaMargin[3].kind, SkinAnchorEnd);
        EXPECT_EQ(frame->areaMargin[3].offset, -2);
        EXPECT_EQ(frame->statusOffset[1].y, -79);
        EXPECT_EQ(frame->frame[4], 16);
        // The script's MaxSize belongs to the window. The layer has none of its own and reads -1.
        EXPECT_EQ(frame->maxSize[0], -1);
        // Slots follow the part's name and not its place in the script, where Left comes first yet
        // lands in slot 6. Of the two sizing words the first is horizontal and the second
        // vertical: Top "Wrap Fixed" gives HWrap, Left "Fixed Wrap" gives VWrap.
        EXPECT_EQ(frame->parts[0].x, 0);                    // TopLeft
        EXPECT_EQ(frame->parts[1].x, 32);                   // TopRight
        EXPECT_EQ(frame->parts[4].sizing, SkinSizingHWrap); // Top
        EXPECT_EQ(frame->parts[6].sizing, SkinSizingVWrap); // Left
        EXPECT_EQ(frame->parts[8].sizing, SkinSizingHStretch | SkinSizingVStretch);
        ASSERT_EQ(message.GetLayer(1)->type, SkinLayerFixed);
        const auto* fixed = static_cast<const SSkinFixedLayer*>(message.GetLayer(1));
        // Numeric opacities are stored raised by 2, which leaves room below them for keywords: 255
        // becomes 257, the icon's 130 becomes 132, and the keyword Frame reads back as 1.
        EXPECT_EQ(fixed->opacity, 257u);
        EXPECT_EQ(fixed->blend, 1u);
        EXPECT_EQ(fixed->srcX, 64);
        EXPECT_EQ(fixed->srcW, 32);
        EXPECT_EQ(fixed->areaMargin[0].offset, -40);
        EXPECT_EQ(static_cast<const SSkinVariableLayer*>(message.GetLayer(2))->opacity, 1u);

        // The name plate keeps the Text block's kept fields and its own values.
        const SNameWindowSkin* name = skin->GetNameWindowSkin();
        // The record points at the window held by the same skin, so layers and text style are
        // reached through it.
        EXPECT_EQ(name->info, &skin->NameWindow());
        EXPECT_EQ(name->position[1].offset, -36);
        EXPECT_EQ(name->widthMax, 240);
        EXPECT_EQ(name->info->TextStyle().textFontSize, 18);
        // The message window's ruby size of 10 does not carry over; a Text block without
        // RubyFontSize gives 1.
        EXPECT_EQ(name->info->TextStyle().rubyFontSize, 1);
        const SFaceWindowSkin* face = skin->GetFaceWindowSkin();
        EXPECT_EQ(face->position[0].kind, SkinAnchorEnd);
        EXPECT_EQ(face->origin[1].kind, SkinAnchorEnd);
        EXPECT_EQ(face->info->GetLayerCount(), 1u);

        // The second Push block starts from the first (Frame and Interval reset) and
        // replaces it.
        SWaitIconSkin icon;
        skin->GetWaitIcon(true, WaitIconPush, &icon);
        EXPECT_EQ(icon.srcY, 160);
        EXPECT_EQ(icon.frame, 1);
        EXPECT_EQ(icon.interval, 100);
        // The second block states only an Image, so the cell step, option bits and opacity checked
        // from here on come from the first block.
        EXPECT_EQ(icon.nextCell[0], 24);
        EXPECT_EQ(icon.option, 0x221u);
        EXPECT_EQ(icon.opacity, 132u);
        // A repeated icon is logged but the load still returns S_OK, unlike a repeated
        // MessageWindow, Text or ImageSet, which stops it.
        EXPECT_TRUE(m_Log.Contains(u"WaitIcon : Push は既に定義されています。"));

        // A NameWindow without Size takes the previous block's values.
        const SNameWindowSkin* plainName = Skin(u"Plain")->GetNameWindowSkin();
        EXPECT_EQ(plainName->widthMin, 80);
        EXPECT_EQ(plainName->height, 32);
        // Only the size carries over from the earlier skin. Its vertical offset of -36 does not.
        EXPECT_EQ(plainName->position[1].offset, 0);
    }
}

// A script holding nothing but a comment is a valid, empty database and not an error.
TEST_F(SkinDatabaseTest, FileWithoutStatementsLoadsNothing) {
    EXPECT_EQ(Load("# no skins yet\n"), S_OK);
    EXPECT_EQ(m_Db.GetSkinCount(), 0u);
    EXPECT_EQ(m_Db.GetImageSetCount(), 0u);
}

// One row of the failure table: a single faulty body, the HRESULT it must give and the text it
// must log.
struct SBadSkin {
    const char* body; // inside Skin "S" { ... }
    HRESULT result;
    const char* message; // expected in the log, or null
};

// Each body is wrapped in the same skin "S" and loaded into the same database. A repeated skin
// name is itself an error, so the rows only work because every load discards what the previous one
// left.
TEST_F(SkinDatabaseTest, BadSkinsFailWithTheirMessage) {
    // Opacity 256 is refused as a number out of range, while -1 gets the message used for unknown
    // words such as Half. The DefaultSize row expects E_INVALIDARG, the result SetDefaultSize
    // gives for a negative size, and has no message to look for.
    const SBadSkin cases[] = {
        {"MessageWindow { Variable { Opacity 256; } }", HR_RECORD_CHECK,
         "Opacity : \"256\" は無効な不透明度です。"},
        {"MessageWindow { Variable { Opacity -1; } }", HR_RECORD_CHECK,
         "Opacity : \"-1\" は無効な不透明属性です。"},
        {"MessageWindow { Fixed { Opacity Half; } }", HR_RECORD_CHECK,
         "Opacity : \"Half\" は無効な不透明属性です。"},
        {"WaitIcon Push { Animation { Frame 0; } }", HR_RECORD_CHECK,
         "Frame : フレーム数は 1 ～ 32767 の範囲内で指定してください。"},
        {"WaitIcon Push { Animation { Interval 40000; } }", HR_RECORD_CHECK,
         "Interval : 表示時間は数は 1 ～ 32767 の範囲内で指定してください。"},
        {"WaitIcon Push { Image 0 0 0 -1 4; }", HR_RECORD_CHECK,
         "Image : 不の値は指定できません。"},
        {"WaitIcon Pull { }", HR_RECORD_CHECK, "WaitIcon : Pull は無効な名前です。"},
        {"WaitIcon Push { Blend Over; }", HR_RECORD_CHECK,
         "Blend : \"Over\" は無効な合成方法です。"},
        {"WaitIcon Push { Option Window Middle; }", HR_RECORD_CHECK,
         "Option : \"Middle\" は無効な指定です。"},
        {"Option NameExist Bold;", HR_RECORD_CHECK, "Option : Bold は無効なフラグです。"},
        {"ImageSet \"a\"; ImageSet \"b\";", HR_RECORD_CHECK, "ImageSet : 既に定義されています。"},
        {"MessageWindow { } MessageWindow { }", HR_RECORD_CHECK,
         "MessageWindow : 既に定義されています。"},
        {"MessageWindow { Text { } Text { } }", HR_RECORD_CHECK, "Text : 既に定義されています。"},
        {"MessageWindow { DefaultSize -1 5; }", E_INVALIDARG, nullptr},
        {"MessageWindow { Text { FontFace Serif; } }", HR_RECORD_CHECK,
         "FontFace : \"Serif\" は無効なフォントフェイスです。"},
        {"MessageWindow { Text { TextFontWeight Fat; } }", HR_RECORD_CHECK,
         "TextFontWeight : \"Fat\" は無効なフォントウェイトです。"},
        {"MessageWindow { Text { RubyFontSize 0; } }", HR_RECORD_CHECK,
         "RubyFontSize : サイズは 1 ～ 32767 の範囲で指定してください。"},
        {"MessageWindow { Text { CharAline Left; } }", HR_RECORD_CHECK,
         "CharAline : \"Left\" は無効な文字揃え指定です。"},
        {"MessageWindow { Text { LineSpace 40000; } }", HR_RECORD_CHECK,
         "LineSpace : 無効な値です。"},
        {"MessageWindow { Text { LineHeight Tall; } }", HR_RECORD_CHECK,
         "LineHeight : \"Tall\" は無効な指定です。"},
        {"MessageWindow { Variable { Image -1; } }", HR_RECORD_CHECK,
         "Image : 不の値は指定できません。"},
        {"MessageWindow { Variable { Frame { Left -3; } } }", HR_RECORD_CHECK,
         "Left : 不の値は指定できません。"},
        {"MessageWindow { Variable { AreaMargin { Left Middle 0; } } }", HR_RECORD_CHECK,
         "Left : \"Middle\" は無効な指定です。"},
        {"NameWindow { Position Begin 0 Top 0; }", HR_RECORD_CHECK,
         "Position : \"Top\" は無効な原点指定です。"},
    };
    for (const SBadSkin& row : cases) {
        SCOPED_TRACE(row.body);
        // Some rows expect the same text, such as the two negative Image rows, so a message left
        // by an earlier row could satisfy a later one.
        m_Log.Clear();
        EXPECT_EQ(Load(std::string("Skin \"S\" {\n") + row.body + "\n}\n"), row.result);
        if (row.message != nullptr) {
            EXPECT_TRUE(m_Log.Contains(mirabu::Utf8ToUtf16(row.message)));
        }
        // What was read before the failing statement stays until the next clear.
        EXPECT_EQ(m_Db.GetSkinCount(), 1u);
        // The parse state is kept after a failure; it is null after a successful load and after
        // Clear.
        EXPECT_NE(m_Db.GetParseState(), nullptr);
    }
}

// Covers failures outside a single record: a repeated skin name, which gives E_FAIL instead of
// HR_RECORD_CHECK, and scripts the parser itself rejects, where only failure is required and no
// particular code.
TEST_F(SkinDatabaseTest, StructuralFailures) {
    EXPECT_EQ(Load("Skin \"A\" { } Skin \"A\" { }"), E_FAIL);
    EXPECT_TRUE(m_Log.Contains(u"Skin : 既に定義されています。"));
    EXPECT_EQ(m_Db.GetSkinCount(), 1u);

    // Ends inside a block: the parser's failure; what was read stays.
    EXPECT_TRUE(FAILED(Load("Skin \"A\" { ImageSet \"x.kav\"; ")));
    EXPECT_EQ(m_Db.GetSkinCount(), 1u);
    EXPECT_EQ(m_Db.GetImageSetCount(), 1u);
    m_Db.Clear();
    EXPECT_EQ(m_Db.GetSkinCount(), 0u);
    EXPECT_EQ(m_Db.GetParseState(), nullptr);

    // A number where the format asks for an identifier.
    EXPECT_TRUE(FAILED(Load("Skin \"A\" { MessageWindow { Text { LineHeight 20; } } }")));
}

// One statement with two faults, a negative position and an unknown sizing word, must log both, so
// the reader may not return at the first. The failure table holds one message per row and can't
// express this.
TEST_F(SkinDatabaseTest, PartRefusalLogsEveryFaultOnce) {
    m_Log.Clear();
    EXPECT_EQ(
        Load("Skin \"S\" { MessageWindow { Variable { Parts { Left -1 0 Strech Fixed; } } } }"),
        HR_RECORD_CHECK);
    EXPECT_TRUE(m_Log.Contains(u"Left : サイズに不の値は指定できません。"));
    EXPECT_TRUE(m_Log.Contains(u"Left : \"Strech\" は無効なサイジング指定です。"));
}

TEST_F(SkinDatabaseTest, TextValuesOfTheReaders) {
    ASSERT_EQ(Load(R"(Skin "S" { MessageWindow {
        Text { LineSpace abc; LineHeight Default; CharSpace 99999999999999999999; }
    } })"),
              HR_RECORD_CHECK); // CharSpace saturates and is out of 16 bits
    // The same text without CharSpace loads, which shows that "abc" was not what failed above: a
    // non-numeric LineSpace reads as 0, and the word Default for LineHeight as -1.
    ASSERT_EQ(Load(R"(Skin "S" { MessageWindow {
        Text { LineSpace abc; LineHeight Default; }
        Fixed { }
    } })"),
              S_OK);
    const CWindowSkinInfo& window = Skin(u"S")->MessageWindow();
    EXPECT_EQ(window.TextStyle().lineSpace, 0);
    EXPECT_EQ(window.TextStyle().lineHeight, -1);
    EXPECT_EQ(window.TextStyle().textFontSize, 1);
    const auto* fixed = static_cast<const SSkinFixedLayer*>(window.GetLayer(0));
    // An empty Fixed block still adds a layer, with image 0 and no source size.
    EXPECT_EQ(fixed->image, 0u);
    EXPECT_EQ(fixed->srcW, 0);
}

TEST(SkinRecords, AnchorsSizesIconsAndTextTime) {
    testsupport::CCapturedLog log;
    // The centre of 10 and 21 is 15.5 and comes out as 15. End counts from 21, so -4 gives 17. An
    // unknown kind logs an error and then counts from the start: 10 + 3 = 13.
    EXPECT_EQ(ResolveAnchor(10, 21, {SkinAnchorCenter, 0}), 15);
    EXPECT_EQ(ResolveAnchor(10, 21, {SkinAnchorEnd, -4}), 17);
    EXPECT_EQ(ResolveAnchor(10, 21, {7, 3}), 13);
    EXPECT_TRUE(log.Contains(u"error"));

    CWindowSkinInfo window;
    SIZE size = {};
    EXPECT_EQ(window.SetDefaultSize(nullptr), S_OK);
    window.GetDefaultSize(&size);
    EXPECT_EQ(size.cx, 100);
    EXPECT_EQ(size.cy, 100);
    const SIZE bad = {-1, 5};
    // A refused size leaves the earlier one in place.
    EXPECT_EQ(window.SetDefaultSize(&bad), E_INVALIDARG);
    window.GetDefaultSize(&size);
    EXPECT_EQ(size.cx, 100);

    AdvWindow::CSkinInfo skin;
    SWaitIconSkin icon;
    icon.frame = 1;
    icon.interval = 1;
    // 257 is the stored form of opacity 255 and the highest value accepted; 258 is refused.
    icon.opacity = 257;
    EXPECT_EQ(skin.SetWaitIcon(true, 6, &icon), S_OK);
    icon.opacity = 258;
    EXPECT_EQ(skin.SetWaitIcon(true, 6, &icon), E_INVALIDARG);
    // Lowered from the refused 258, so that the next refusal is owed to the frame count of 0.
    icon.opacity = 0;
    icon.frame = 0;
    EXPECT_EQ(skin.SetWaitIcon(false, 0, &icon), E_INVALIDARG);
    EXPECT_EQ(skin.SetWaitIcon(false, 7, &icon), E_INVALIDARG);

    // The setter refuses an unknown anchor kind, whereas ResolveAnchor tolerates one.
    const SSkinAnchor badKind = {3, 0};
    const SSkinAnchor good = {SkinAnchorEnd, 4};
    EXPECT_EQ(skin.SetFaceOrigin(&good, &badKind), E_INVALIDARG);
    EXPECT_EQ(skin.GetFaceWindowSkin()->origin[0].offset, 4); // x stored before y is checked
    EXPECT_EQ(skin.SetFaceOrigin(nullptr, nullptr), E_INVALIDARG);

    // The auto-wait times are global, so they are saved here and restored at the end. The checks
    // between are EXPECTs, which let the test run on to the restore.
    const DWORD base = g_SystemInf.GetAutoWaitBase();
    const DWORD perChar = g_SystemInf.GetAutoWaitPerChar();
    g_SystemInf.SetAutoWaitBase(2000);
    g_SystemInf.SetAutoWaitPerChar(80);
    // The window has no page feed times of its own yet, so the system values apply: 2000 + 10 * 80
    // = 2800.
    EXPECT_EQ(window.CalcTextTime(10), 2800u);
    SSkinTextStyle style;
    style.pageFeedTimeBase = 500;
    style.pageFeedTimePerChar = 20;
    window.SetTextStyle(&style);
    // The style's own times now take precedence: 500 + 10 * 20 = 700.
    EXPECT_EQ(window.CalcTextTime(10), 700u);
    g_SystemInf.SetAutoWaitBase(base);
    g_SystemInf.SetAutoWaitPerChar(perChar);
}

// A copied skin must stand alone: its records point at its own windows and its layers are separate
// objects. A plain member-wise copy would leave the info pointers aimed at the source.
TEST(SkinRecords, CopyKeepsOwnWindows) {
    AdvWindow::CSkinInfo source;
    source.SetImageSetName(u"a.kav");
    SSkinFixedLayer layer;
    layer.srcW = 9;
    source.FaceWindow().AddLayer(&layer);
    source.SetNameHeight(12);
    AdvWindow::CSkinInfo copy;
    ASSERT_EQ(copy.CopyFrom(source), S_OK);
    EXPECT_EQ(std::u16string(copy.GetImageSetName()), u"a.kav");
    EXPECT_EQ(copy.GetFaceWindowSkin()->info, &copy.FaceWindow());
    ASSERT_EQ(copy.FaceWindow().GetLayerCount(), 1u);
    EXPECT_NE(copy.FaceWindow().GetLayer(0), source.FaceWindow().GetLayer(0));
    EXPECT_EQ(copy.GetNameWindowSkin()->height, 12);
    SSkinLayer odd;
    odd.type = 2;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(copy.FaceWindow().AddLayer(&odd), E_INVALIDARG);
        // One character more than MAX_PATH (260).
        const std::u16string longName(261, u'a');
        EXPECT_EQ(copy.SetImageSetName(longName.c_str()), E_INVALIDARG);
    }
}

// LoadWindowSkin looks in the global data folder and fills the global database, so the fixture
// points the folder at a temporary one and undoes both afterwards. Restoring in TearDown matters
// because GoogleTest runs it even when an ASSERT ends the test body early.
class LoadWindowSkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::copy(std::begin(g_DataFolder), std::end(g_DataFolder), m_SavedFolder);
        const std::u16string folder = m_Folder.Wide("");
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, folder);
    }
    void TearDown() override {
        std::copy(std::begin(m_SavedFolder), std::end(m_SavedFolder), g_DataFolder);
        g_SkinDatabase.Clear();
    }
    testsupport::CTempFolder m_Folder;
    WCHAR m_SavedFolder[MAX_PATH] = {};
};

// The steps build on each other: an empty folder fails, then the compiled file alone is used, then
// the text file is added beside it and wins.
TEST_F(LoadWindowSkinTest, PrefersTextFormThenCompiled) {
    testsupport::CCapturedLog log;
    EXPECT_TRUE(FAILED(LoadWindowSkin()));

    std::string binary;
    std::string errors;
    ASSERT_TRUE(dtfac::Compile("Skin \"Bin\" { }", "skin.dtax", &binary, &errors)) << errors;
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the loader opens the file.
    std::ofstream(m_Folder.Native("skin.bin"), std::ios::binary) << binary;
    ASSERT_EQ(LoadWindowSkin(), S_OK);
    EXPECT_NE(FindSkinData(u"Bin"), nullptr);

    std::ofstream(m_Folder.Native("skin.dtax"), std::ios::binary) << "Skin \"Text\" { }";
    ASSERT_EQ(LoadWindowSkin(), S_OK);
    EXPECT_EQ(FindSkinIndex(u"Text"), 0);
    // skin.bin is still on disk, but its skin is gone: a load replaces the database's contents,
    // and the two files are not merged.
    EXPECT_EQ(FindSkinData(u"Bin"), nullptr);
    EXPECT_EQ(FindSkinIndex(u"Bin"), -1);
}

} // namespace
