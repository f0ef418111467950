/*
 * Asks the user for a comment in a modal dialog and hands the answer back through the caller's
 * parameter struct. ShowCommentDialog registers the dialog's layout, then blocks while the dialog
 * procedure runs. The procedure keeps the struct's address in the window's user data, fills the
 * controls from it at start and writes the results into it as buttons are pressed. The value given
 * to EndDialog becomes the return code.
 */
#include "common/savecontrol/savedatawindow/CommentDialog.h"

#include <mutex>
#include <vector>

#include "common/main.h"
#include "common/savecontrol/LocalSave.h"
#include "common/utilitys/WindowUtil.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/dialog/WinDialog.h"

namespace {

constexpr int kCommentDialogId = 163;
constexpr int kCommentEdit = 1025;
constexpr int kDontAskAgain = 1188;
// A limit on typing only: in Win32, EM_LIMITTEXT does not shorten text set by the program, so a
// longer initial comment stays whole in the box.
constexpr int kCommentLimit = 32;
// The buffer the entered text is read into; 64 characters are taken.
constexpr int kCommentReadChars = 65;

void RegisterCommentDialogTemplate() {
    static std::once_flag once;
    // The layout is registered once per process, however often the dialog is opened, and before
    // the dialog is looked up by its id.
    std::call_once(once, [] {
        mirabu::dialog::SDialogTemplate t;
        t.id = kCommentDialogId;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 283;
        t.cy = 78;
        t.fontFace = u"ＭＳ ゴシック";
        t.pointSize = 10;
        t.items = {
            {IDC_STATIC, u"STATIC", u"セーブデータのコメントを入力して下さい\n※３２文字まで",
             WS_VISIBLE | SS_LEFT, 7, 7, 269, 19, 0},
            {kCommentEdit, u"EDIT", u"", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 7,
             26, 269, 13, 0},
            {kDontAskAgain, u"BUTTON", u"次回からコメントを入力しない(&N)",
             WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 73, 44, 140, 10, 0},
            {IDOK, u"BUTTON", u"OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 55, 57, 74, 14, 0},
            {IDCANCEL, u"BUTTON", u"キャンセル", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 154, 57,
             72, 14, 0},
        };
        mirabu::dialog::RegisterDialogTemplate(t);
    });
}

// Valid only once WM_INITDIALOG has stored the pointer.
SaveCommentDialogParam* ParamOf(HWND dialog) {
    return reinterpret_cast<SaveCommentDialogParam*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

INT_PTR CALLBACK CommentDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* param = reinterpret_cast<SaveCommentDialogParam*>(lParam);
            SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
            WINNLSEnableIME(dialog, TRUE);
            SetDlgItemTextW(dialog, kCommentEdit, u"");
            SendDlgItemMessageW(dialog, kCommentEdit, EM_LIMITTEXT, kCommentLimit, 0);
            if (HWND parent = GetParent(dialog); parent != nullptr) {
                CenterWindowOverWindow(parent, dialog, true);
            }
            WCHAR caption[128];
            // Slot 7 gives "No.07 - " followed by the current scene title.
            mirabu::FormatW(caption, 128, u"No.%02u - %s", param->number,
                            g_SessionHeader.sceneTitle);
            SetWindowTextW(dialog, caption);
            if (param->initialComment != nullptr) {
                SetDlgItemTextW(dialog, kCommentEdit, param->initialComment);
            }
            SetFocus(GetDlgItem(dialog, kCommentEdit));
            return FALSE; // the focus is set
        }
        case WM_COMMAND: {
            SaveCommentDialogParam* param = ParamOf(dialog);
            switch (LOWORD(wParam)) {
                case IDOK: {
                    WCHAR text[kCommentReadChars] = {};
                    GetDlgItemTextW(dialog, kCommentEdit, text, kCommentReadChars);
                    // Written on OK alone, so after Cancel the struct still holds the comment it
                    // came with. The text is copied, as the buffer ends with this case.
                    param->comment = text;
                    WINNLSEnableIME(dialog, FALSE);
                    EndDialog(dialog, IDOK);
                    return TRUE;
                }
                case IDCANCEL:
                    WINNLSEnableIME(dialog, FALSE);
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                case kDontAskAgain:
                    // Recorded at each click, not on OK, so a ticked box still counts when the
                    // dialog is then cancelled.
                    param->dontAskAgain = IsDlgButtonChecked(dialog, kDontAskAgain) == BST_CHECKED;
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

} // namespace

HRESULT ShowCommentDialog(SaveCommentDialogParam* param) {
    if (param == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    RegisterCommentDialogTemplate();
    const INT_PTR result =
        DialogBoxParamW(g_hInstance, MAKEINTRESOURCEW(kCommentDialogId), g_hMainWnd,
                        CommentDialogProc, reinterpret_cast<LPARAM>(param));
    if (result == IDOK) {
        return S_OK;
    }
    if (result == IDCANCEL) {
        return HR_CANCELLED;
    }
    // Reached when the dialog ended with neither button's id, as when DialogBoxParamW fails and
    // returns 0 or -1.
    return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
}
