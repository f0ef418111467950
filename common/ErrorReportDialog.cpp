/*
 * Shows the error report and message boxes through the dialog library. RunErrorDialog registers
 * the dialog's template on first use, then opens it modally and passes the icon and text to
 * ErrorDialogProc. That procedure fills the controls and hands commands to ErrorDialogCommand,
 * which decides whether the dialog ends. Sounds, message boxes and clipboard text are forwarded
 * straight to the platform.
 */
#include "common/ErrorReportDialog.h"

#include <mutex>

#include "common/main.h"
#include "common/utilitys/WindowUtil.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/WindowSystem.h"

namespace {

struct SErrorDialogParam {
    DWORD iconId;
    // Points at the caller's string, which stays valid because the modal call does not return
    // before the dialog ends.
    const std::u16string* text;
};

void RegisterErrorDialogTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        mirabu::dialog::SDialogTemplate t;
        t.id = IDD_ERROR_REPORT;
        // Replaced by g_GameTitle in WM_INITDIALOG.
        t.caption = u"ゲームタイトル";
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 347;
        t.cy = 217;
        t.pointSize = 10;
        // The layout keeps a margin of 7: the text box ends at 36 + 304 = 340 of 347, the buttons
        // at 196 + 14 = 210 of 217.
        t.items = {
            {IDC_ERROR_REPORT_ICON, u"STATIC", u"", WS_VISIBLE | SS_ICON, 7, 7, 20, 20, 0},
            {IDC_ERROR_REPORT_TEXT, u"EDIT", u"",
             WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
                 ES_AUTOVSCROLL,
             36, 7, 304, 186, 0},
            {IDC_ERROR_REPORT_COPY, u"BUTTON", u"クリップボードにコピー(&C)",
             WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 36, 196, 81, 14, 0},
            {IDC_ERROR_REPORT_OK, u"BUTTON", u"OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
             290, 196, 50, 14, 0},
        };
        mirabu::dialog::RegisterDialogTemplate(t);
    });
}

INT_PTR ErrorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            const auto* param = reinterpret_cast<const SErrorDialogParam*>(lParam);
            SetWindowTextW(dialog, g_GameTitle);
            SetDlgItemTextW(dialog, IDC_ERROR_REPORT_TEXT, param->text->c_str());
            const HICON icon =
                LoadIconW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(param->iconId)));
            SendDlgItemMessageW(dialog, IDC_ERROR_REPORT_ICON, STM_SETICON,
                                reinterpret_cast<WPARAM>(icon), 0);
            if (HWND parent = GetParent(dialog); parent != nullptr) {
                CenterWindowOverWindow(parent, dialog, true);
            }
            return TRUE;
        }
        case WM_COMMAND: {
            const HWND box = GetDlgItem(dialog, IDC_ERROR_REPORT_TEXT);
            // One unit more than the length, for the terminator: a text of 120 units gets a buffer
            // of 121, and the resize to the copied count drops the extra one.
            std::u16string text(static_cast<size_t>(GetWindowTextLengthW(box)) + 1, u'\0');
            text.resize(GetWindowTextW(box, text.data(), static_cast<int>(text.size())));
            bool end = false;
            const INT_PTR handled = ErrorDialogCommand(LOWORD(wParam), text, &end);
            if (end) {
                // The value 1 becomes the result of DialogBoxParamW and so of RunErrorDialog.
                EndDialog(dialog, IDC_ERROR_REPORT_OK);
            }
            return handled;
        }
        default:
            return FALSE;
    }
}

} // namespace

void CDialogErrorReportUi::Beep(UINT beepType) {
    MessageBeep(beepType);
}

INT_PTR CDialogErrorReportUi::RunErrorDialog(HWND owner, DWORD iconId, const std::u16string& text) {
    // Must come first: DialogBoxParamW finds the template by its id.
    RegisterErrorDialogTemplate();
    SErrorDialogParam param{iconId, &text};
    return DialogBoxParamW(g_hInstance, MAKEINTRESOURCEW(IDD_ERROR_REPORT), owner, ErrorDialogProc,
                           reinterpret_cast<LPARAM>(&param));
}

int CDialogErrorReportUi::ShowMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption,
                                         UINT type) {
    return MessageBoxW(owner, text, caption, type);
}

bool CDialogErrorReportUi::SetClipboardText(std::u16string_view text) {
    return mirabu::SetClipboardText(text);
}
