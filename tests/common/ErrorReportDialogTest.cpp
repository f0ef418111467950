// The report window of a fatal error, shown through the dialog library headless.
#include "common/ErrorReport.h"

#include <gtest/gtest.h>

#include "lib/app/Logger.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/WindowSystem.h"

namespace {

// The driver plays the user over two calls: the first reads the box and presses copy, the second
// presses OK. Copy has to come first, because OK ends the dialog and its controls go with it.
TEST(ErrorReportDialog, ShowsTheTextAndCopiesAllOfItBeforeOk) {
    // Longer than the 1024 characters the copy button once took: the whole text must arrive.
    std::u16string body(1500, u'x');
    body += u"END";
    std::u16string boxText;
    std::u16string caption;
    int icon = 0;
    int step = 0;
    mirabu::dialog::SetDialogDriver([&](HWND dialog) {
        if (step == 0) {
            HWND box = GetDlgItem(dialog, IDC_ERROR_REPORT_TEXT);
            // The reported length leaves out the terminator, so one more character is reserved for
            // GetWindowTextW to write it. Resizing to the returned count drops it again, which
            // keeps the comparisons below exact.
            std::u16string text(static_cast<size_t>(GetWindowTextLengthW(box)) + 1, u'\0');
            text.resize(GetWindowTextW(box, text.data(), static_cast<int>(text.size())));
            boxText = text;
            WCHAR title[64] = {};
            GetWindowTextW(dialog, title, 64);
            caption = title;
            icon = mirabu::dialog::SystemIconId(reinterpret_cast<HICON>(
                SendDlgItemMessageW(dialog, IDC_ERROR_REPORT_ICON, STM_GETICON, 0, 0)));
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ERROR_REPORT_COPY, BN_CLICKED), 0);
        } else {
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ERROR_REPORT_OK, BN_CLICKED), 0);
        }
        ++step;
        return true;
    });
    const INT_PTR result =
        ShowErrorDialog(SRCLOC, nullptr, ERROR_ICON_WARNING, u"line one\n%s", body.c_str());
    // The driver holds references to this test's locals, so it is removed before they go out of
    // scope.
    mirabu::dialog::SetDialogDriver({});

    EXPECT_EQ(result, 1);
    // The line feed of the format arrives as CR LF, so the box holds 10 + 1503 = 1513 characters.
    EXPECT_EQ(boxText, u"line one\r\n" + body);
    EXPECT_EQ(icon, 32515);
    const auto clip = mirabu::GetClipboardText();
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(*clip, boxText);

    const auto records = mirabu::dialog::TakeDialogRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().templateId, IDD_ERROR_REPORT);
    EXPECT_EQ(caption, u"Kanuwel Overture");
}

} // namespace
