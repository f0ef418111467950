/*
 * Checks how an error is recorded, turned into report text and shown, with a recording UI in place
 * of dialogs, beeps and clipboard, and a captured log. The pending error lives in three globals:
 * kind, type and code. The SetExitError calls fill them, and ReportExitError shows the result and
 * clears the kind, which is what marks an error as pending. Because that state is global, the
 * fixture resets it around each of its tests. The plain TEST cases cover functions whose results
 * are compared directly, without the fixture.
 */
#include "common/ErrorReport.h"
#include "common/ErrorReportFile.h"

#include <gtest/gtest.h>

#include <string>

#include "common/main.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using testsupport::CCapturedLog;

class ErrorReportTest : public ::testing::Test {
protected:
    // The error globals outlive a test, and a pending error would keep a later one from being
    // recorded, so they start at zero here and are zeroed again in TearDown.
    void SetUp() override {
        g_ExitErrorKind = g_ExitErrorType = g_ExitErrorCode = 0;
        SetErrorReportUi(&m_ui);
    }
    void TearDown() override {
        // The reporter holds a pointer to m_ui, so it must let go before the fixture and its
        // members are destroyed.
        SetErrorReportUi(nullptr);
        g_ExitErrorKind = g_ExitErrorType = g_ExitErrorCode = 0;
    }

    // Counts the captured lines that contain the part anywhere, so callers can leave out prefixes.
    // A line holding it twice still counts once.
    int CountLines(std::u16string_view part) {
        int n = 0;
        for (const auto& line : m_log.Lines()) {
            n += line.text.find(part) != std::u16string::npos;
        }
        return n;
    }

    CRecordingErrorReportUi m_ui;
    CCapturedLog m_log;
};

TEST_F(ErrorReportTest, TheFirstErrorWinsAndEveryEntryIsLogged) {
    EXPECT_FALSE(HasExitError());
    // The return value tells whether an error was already pending: false for the first call, true
    // for the two after it.
    EXPECT_FALSE(SetExitErrorHr(SRCLOC, E_FAIL));
    EXPECT_TRUE(HasExitError());
    EXPECT_TRUE(SetExitError(SRCLOC, EXIT_ERROR_D3D_INIT, EXIT_CODE_NONE, 0));
    EXPECT_TRUE(SetExitErrorHr(SRCLOC, MakeHr(0x8876017Cu)));

    // The globals still hold the E_FAIL of the first call; the later two reach only the log, each
    // with its own kind, type and code.
    EXPECT_EQ(g_ExitErrorKind, EXIT_ERROR_GENERIC);
    EXPECT_EQ(g_ExitErrorType, EXIT_CODE_HR);
    EXPECT_EQ(g_ExitErrorCode, 0x80004005u);
    EXPECT_EQ(CountLines(u"ExitErrorReprot entry : error=1, type=3, code=0x80004005"), 1);
    EXPECT_EQ(CountLines(u"ExitErrorReprot entry : error=11, type=0, code=0x00000000"), 1);
    EXPECT_EQ(CountLines(u"ExitErrorReprot entry : error=14, type=3, code=0x8876017c"), 1);
    // An HRESULT also gets a line of its own with its symbolic name.
    EXPECT_EQ(CountLines(u"error : hr=0x80004005 [E_FAIL]"), 1);
}

TEST_F(ErrorReportTest, ASuccessRecordsNothing) {
    EXPECT_FALSE(SetExitErrorHr(SRCLOC, S_OK));
    EXPECT_FALSE(HasExitError());
    // With no error pending the report returns without opening a dialog.
    ReportExitError(nullptr);
    EXPECT_TRUE(m_ui.dialogs.empty());
}

// Success codes, including the nonzero 0x00000001, give kind 0, which means no error. Failures
// without a kind of their own, such as 0x8007000D in the last row, fall back to the generic kind
// 1.
TEST(ExitErrorKind, FromHResult) {
    const struct {
        DWORD hr;
        DWORD kind;
    } cases[] = {
        {0x00000000u, 0},  {0x00000001u, 0}, {0x80070002u, 3}, {0x80070003u, 3},  {0x80070026u, 3},
        {0x8007049Cu, 3},  {0x80070005u, 6}, {0x80070020u, 9}, {0x80040205u, 4},  {0x80040206u, 9},
        {0x80040207u, 10}, {0x80040208u, 6}, {0x80040209u, 7}, {0x8876017Cu, 14}, {0x8876086Au, 13},
        {0x80004005u, 1},  {0x8007000Du, 1}, {0x88760868u, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExitErrorKindFromHResult(MakeHr(c.hr)), c.kind) << std::hex << c.hr;
    }
}

TEST_F(ErrorReportTest, SaveDataVariantReadsBrokenInstallAsBrokenSaveData) {
    SetExitErrorHrSaveData(SRCLOC, HR_FILE_NOT_FOUND);
    EXPECT_EQ(g_ExitErrorKind, EXIT_ERROR_SAVEDATA_BROKEN);
    // Only the kind marks an error as pending, so clearing it alone lets the next call record;
    // otherwise the first error would win and the check below would still see the broken save
    // data.
    g_ExitErrorKind = 0;
    SetExitErrorHrSaveData(SRCLOC, MakeHr(0x80070005u));
    // A refused access is not turned into broken save data; it keeps the kind for read access.
    EXPECT_EQ(g_ExitErrorKind, EXIT_ERROR_READ_ACCESS);
}

// The type chooses the prefix of the number: 3 gives hr, 2 gives xr and 0 gives none. The code
// follows as eight lower-case hex digits padded with zeros, so type 2 with 0xABCD reads
// xr0000abcd. The kind chooses the sentence under the error content.
TEST(ExitErrorReport, ExactText) {
    const std::u16string rule(26, u'─');
    const std::u16string tail =
        u"\n" + rule +
        u"\nユーザーサポートにお問い合わせの際には、エラー内容として上記内容をお伝えください。\n"
        u"　e-mail：support@mirabu.example\n\n"
        u"SOLANCE オフィシャルサイト上でサポート情報を提供しております。\n"
        u"　URL：https://mirabu.example/support/\n";
    const std::u16string head =
        u"エラーが発生したため、アプリケーションを終了します。\n" + rule + u"\n【エラー番号】\n";
    EXPECT_EQ(BuildExitErrorReport(1, 3, 0x80004005u),
              head + u"hr80004005\n\n【エラー内容】\nエラーが発生しました。\n" + tail);
    EXPECT_EQ(BuildExitErrorReport(11, 0, 0),
              head + u"00000000\n\n【エラー内容】\nDirect3D を初期化できませんでした。\n" + tail);
    EXPECT_EQ(BuildExitErrorReport(12, 2, 0xABCDu),
              head +
                  u"xr0000abcd\n\n【エラー内容】\nDirect3D "
                  u"のデバイスを初期化できませんでした。\n他のモードをお試しください。\n" +
                  tail);
}

TEST_F(ErrorReportTest, ReportShowsThePendingErrorOnceWithWindowsLineBreaks) {
    SetExitErrorHr(SRCLOC, E_FAIL);
    ReportExitError(nullptr);
    // The first report cleared the kind, so this second call must add no dialog.
    ReportExitError(nullptr);

    ASSERT_EQ(m_ui.dialogs.size(), 1u);
    EXPECT_FALSE(HasExitError());
    EXPECT_EQ(g_ExitErrorType, EXIT_CODE_HR); // type and code stay
    EXPECT_EQ(g_ExitErrorCode, 0x80004005u);

    const auto& dialog = m_ui.dialogs[0];
    EXPECT_EQ(dialog.owner, g_hMainWnd);
    EXPECT_EQ(dialog.iconId, 32513u); // IDI_HAND
    EXPECT_EQ(m_ui.beeps, std::vector<UINT>{0x10});
    // The builder separates lines with a bare line feed, while the dialog receives CR LF, so the
    // expected text gets a carriage return before each line feed.
    std::u16string expected;
    for (WCHAR c : BuildExitErrorReport(1, 3, 0x80004005u)) {
        if (c == u'\n') {
            expected += u'\r';
        }
        expected += c;
    }
    EXPECT_EQ(dialog.text, expected);
    EXPECT_EQ(CountLines(u"hr80004005"), 1); // the report is logged too
}

// Each icon type sets the icon, the log level and whether it beeps. The unknown type 7 takes the
// icon and level of type 0 but stays silent.
TEST_F(ErrorReportTest, ErrorDialogIconsAndLevels) {
    const struct {
        DWORD iconType;
        DWORD icon;
        DWORD level;
        bool beeps;
    } cases[] = {
        {0, 32513, 0, true}, {1, 32515, 2, true}, {2, 32516, 1, true}, {7, 32513, 0, false}};
    for (const auto& c : cases) {
        // The recorders add up over calls, so they are emptied for each row; the size checks then
        // count this call alone.
        m_ui.dialogs.clear();
        m_ui.beeps.clear();
        m_log.Clear();
        ShowErrorDialog(SRCLOC, nullptr, c.iconType, u"text %d", 5);
        ASSERT_EQ(m_ui.dialogs.size(), 1u);
        EXPECT_EQ(m_ui.dialogs[0].iconId, c.icon);
        EXPECT_EQ(m_ui.dialogs[0].text, u"text 5");
        EXPECT_EQ(m_ui.beeps.size(), c.beeps ? 1u : 0u);
        ASSERT_EQ(m_log.Lines().size(), 1u);
        EXPECT_EQ(m_log.Lines()[0].level, c.level);
    }
}

TEST_F(ErrorReportTest, LongTextsAreCutAndTheCopyButtonCopiesAllOfIt) {
    const std::u16string longText(3000, u'x');
    ShowErrorDialog(SRCLOC, nullptr, 0, u"%s", longText.c_str());
    ASSERT_EQ(m_ui.dialogs.size(), 1u);
    const std::u16string shown = m_ui.dialogs[0].text;
    EXPECT_EQ(shown.size(), ERROR_TEXT_MAX_CHARS);

    // Starts as true so that the check after the copy command proves the command wrote false and
    // did not just leave the flag alone.
    bool end = true;
    EXPECT_EQ(ErrorDialogCommand(IDC_ERROR_REPORT_COPY, shown, &end), TRUE);
    EXPECT_FALSE(end);
    EXPECT_EQ(m_ui.clipboard, shown); // all 2047 characters, not the first 1024

    // Emptied first, so that an empty clipboard afterwards shows nothing was written. A clipboard
    // that does not open still counts as a handled command.
    m_ui.clipboard.clear();
    m_ui.clipboardOpens = false;
    EXPECT_EQ(ErrorDialogCommand(IDC_ERROR_REPORT_COPY, shown, &end), TRUE);
    EXPECT_TRUE(m_ui.clipboard.empty());

    EXPECT_EQ(ErrorDialogCommand(IDC_ERROR_REPORT_OK, shown, &end), TRUE);
    EXPECT_TRUE(end);
    // The return value says whether the command was handled; an id other than the two buttons
    // gives FALSE.
    EXPECT_EQ(ErrorDialogCommand(2, shown, &end), FALSE);
}

TEST_F(ErrorReportTest, MsgBoxShowsAndLogs) {
    m_ui.answer = 6;
    // The text goes in as an argument, and its percent sign must come through both the box and the
    // log unchanged, which would fail if the finished text were used as a format again. A null
    // caption selects the default title.
    EXPECT_EQ(MsgBox(nullptr, 0x24, nullptr, u"%s", u"50% done"), 6);
    ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
    const auto& box = m_ui.messageBoxes[0];
    EXPECT_EQ(box.caption, u"Kanuwel Overture");
    EXPECT_EQ(box.text, u"50% done");
    EXPECT_EQ(box.type, 0x24u | 0x10000u); // MB_SETFOREGROUND added
    ASSERT_EQ(m_log.Lines().size(), 1u);
    EXPECT_EQ(m_log.Lines()[0].level, LogLevelInfo);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // of the line.
    EXPECT_EQ(m_log.Lines()[0].text.rfind(u"MsgBox(0) : ", 0), 0u);
    EXPECT_NE(m_log.Lines()[0].text.find(u"50% done\n"), std::u16string::npos);

    MsgBox(nullptr, 0, u"Caption", u"%s", u"x");
    EXPECT_EQ(m_ui.messageBoxes[1].caption, u"Caption");
}

TEST_F(ErrorReportTest, MsgBoxCutsOnlyTextsLongerThanTheLimit) {
    // Exactly the limit fits and logs nothing. One character more logs the buffer error once and
    // shows the first ERROR_TEXT_MAX_CHARS characters, without the final b.
    const std::u16string exact(ERROR_TEXT_MAX_CHARS, u'a');
    MsgBox(nullptr, 0, nullptr, u"%s", exact.c_str());
    EXPECT_EQ(CountLines(u"ERROR_INSUFFICIENT_BUFFER"), 0);
    const std::u16string longer = exact + u"b";
    MsgBox(nullptr, 0, nullptr, u"%s", longer.c_str());
    EXPECT_EQ(CountLines(u"error : hr=0x8007007a [ERROR_INSUFFICIENT_BUFFER]"), 1);
    ASSERT_EQ(m_ui.messageBoxes.size(), 2u);
    EXPECT_EQ(m_ui.messageBoxes[1].text, exact);
}

TEST_F(ErrorReportTest, DebugMsgBoxOnlyLogs) {
    const struct {
        DWORD iconType;
        DWORD level;
    } debugCases[] = {{0, 0}, {1, 2}, {2, 1}, {9, 0}};
    // The result is 1 for each row although no box is shown, and the unknown type 9 logs at level
    // 0 like type 0. Title and body share one log entry, joined by a line feed.
    for (const auto& c : debugCases) {
        m_log.Clear();
        EXPECT_EQ(DebugMsgBox(SRCLOC, nullptr, c.iconType, u"Title", u"body %d", 1), 1);
        ASSERT_EQ(m_log.Lines().size(), 1u);
        EXPECT_EQ(m_log.Lines()[0].level, c.level);
        EXPECT_NE(m_log.Lines()[0].text.find(u"Title\nbody 1"), std::u16string::npos);
    }
    EXPECT_TRUE(m_ui.messageBoxes.empty());
    EXPECT_TRUE(m_ui.dialogs.empty());
}

} // namespace

namespace {

// Puts a carriage return before every line feed, so the input must use bare line feeds: text that
// already has CR LF would end up with two carriage returns.
std::u16string WithWindowsBreaks(const std::u16string& text) {
    std::u16string out;
    for (WCHAR c : text) {
        if (c == u'\n') {
            out += u'\r';
        }
        out += c;
    }
    return out;
}

} // namespace

// A data file that could not be opened is named on the line after the error content, when the
// error recorded is that file's failure; another failure later or an error of another code does
// not take its line.
TEST_F(ErrorReportTest, TheReportNamesTheDataFileWhoseFailureEndedTheGame) {
    const std::u16string named =
        u"Data\\DC.arc "
        u"の「Rein_Grow."
        u"bin」を読み込めませんでした（ファイルが壊れているか、途中で切れています）。";
    // The failure has to be noted before the error is set, since recording the error is what ties
    // the file to it. Both carry the same HRESULT, so the report gets the line.
    NoteDataFileFailure(u"DC.arc", u"Rein_Grow.bin", 0, HR_INVALID_DATA);
    SetExitErrorHr(SRCLOC, HR_INVALID_DATA);
    NoteDataFileFailure(u"Voice.arc", u"v0001.ogg", 0, HR_INVALID_DATA); // too late to count
    ReportExitError(nullptr);
    ASSERT_EQ(m_ui.dialogs.size(), 1u);
    EXPECT_EQ(m_ui.dialogs[0].text,
              WithWindowsBreaks(BuildExitErrorReport(1, 3, 0x8007000Du, named)));
    // Fixes the place of the line: directly under the error content and followed by an empty line.
    EXPECT_NE(m_ui.dialogs[0].text.find(u"【エラー内容】\r\nエラーが発生しました。\r\n" + named +
                                        u"\r\n\r\n"),
              std::u16string::npos);

    // An error with another code names no file.
    NoteDataFileFailure(u"DC.arc", u"Rein_Grow.bin", 0, HR_FILE_NOT_FOUND);
    // The first report cleared the kind, so this error can be recorded. Its code differs from the
    // one just noted, and the expected text is therefore built without a file line.
    SetExitErrorHr(SRCLOC, E_OUTOFMEMORY);
    ReportExitError(nullptr);
    ASSERT_EQ(m_ui.dialogs.size(), 2u);
    EXPECT_EQ(m_ui.dialogs[1].text, WithWindowsBreaks(BuildExitErrorReport(1, 3, 0x8007000Eu)));
}

TEST(ExitErrorReport, DataFileLinesNameTheFileTheMemberAndTheReason) {
    struct SCase {
        const char16_t* archive;
        const char16_t* entry;
        // Used only when the entry has no name: the row with a null entry and index 12 names item
        // 12, while the named rows leave their index out of the text.
        DWORD index;
        // Selects the reason in brackets. A code without a sentence of its own, here E_FAIL, is
        // printed as hr and eight hex digits.
        HRESULT hr;
        const char16_t* expected;
    } cases[] = {
        {u"DC.arc", u"Rein_Grow.bin", 0, HR_HANDLE_EOF,
         u"Data\\DC.arc "
         u"の「Rein_Grow.bin」を読み込めませんでした（ファイルが途中で切れています）。"},
        {u"Script.arc", u"start.vgs", 0, HR_PATH_NOT_FOUND,
         u"Data\\Script.arc の「start.vgs」を読み込めませんでした（ファイルが見つかりません）。"},
        {u"BGM.arc", nullptr, 12, E_ACCESSDENIED,
         u"Data\\BGM.arc の「12 "
         u"番目の項目」を読み込めませんでした（読み取りが許されていません）。"},
        {u"DC.arc", u"a.bin", 0, E_FAIL,
         u"Data\\DC.arc の「a.bin」を読み込めませんでした（hr80004005）。"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(DataFileFailureText(c.archive, c.entry, c.index, c.hr), c.expected);
    }
}
