// The fatal-error record (the first error recorded wins) and its report at the end of the
// program, and the core's message boxes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/utilitys/Utility.h" // LogMessageBox
#include "lib/app/Logger.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The pending record ("ExitErrorReprot"): kind 0 means nothing is pending.
extern DWORD g_ExitErrorKind;
extern DWORD g_ExitErrorType;
extern DWORD g_ExitErrorCode;

// Kinds (the text shown under the error content heading).
constexpr DWORD EXIT_ERROR_NONE = 0;
constexpr DWORD EXIT_ERROR_GENERIC = 1;
constexpr DWORD EXIT_ERROR_INSTALL_INCOMPLETE = 2;
constexpr DWORD EXIT_ERROR_INSTALL_BROKEN = 3;
constexpr DWORD EXIT_ERROR_SAVEDATA_BROKEN = 4;
constexpr DWORD EXIT_ERROR_ACCESS = 5;
constexpr DWORD EXIT_ERROR_READ_ACCESS = 6;
constexpr DWORD EXIT_ERROR_WRITE_ACCESS = 7;
constexpr DWORD EXIT_ERROR_IN_USE = 8;
constexpr DWORD EXIT_ERROR_READ_IN_USE = 9;
constexpr DWORD EXIT_ERROR_WRITE_IN_USE = 10;
constexpr DWORD EXIT_ERROR_D3D_INIT = 11;
constexpr DWORD EXIT_ERROR_D3D_DEVICE = 12;
constexpr DWORD EXIT_ERROR_MODE_UNSUPPORTED = 13;
constexpr DWORD EXIT_ERROR_VIDEO_MEMORY = 14;
constexpr DWORD EXIT_ERROR_TASK_RESULT = 15; // a task proc returned an invalid result
constexpr DWORD EXIT_ERROR_SAVEDATA_VERSION = 16;
constexpr DWORD EXIT_ERROR_KIND_COUNT = 17;

// Code types: the prefix of the error number.
constexpr DWORD EXIT_CODE_NONE = 0; // no prefix
constexpr DWORD EXIT_CODE_GR = 1;   // "gr"
constexpr DWORD EXIT_CODE_XR = 2;   // "xr"
constexpr DWORD EXIT_CODE_HR = 3;   // "hr": the code is an HRESULT

// Icon types of ShowErrorDialog and DebugMsgBox.
constexpr DWORD ERROR_ICON_ERROR = 0;
constexpr DWORD ERROR_ICON_WARNING = 1;
constexpr DWORD ERROR_ICON_INFORMATION = 2;

// The error dialog (resource 236) and its controls.
constexpr int IDD_ERROR_REPORT = 236;
constexpr int IDC_ERROR_REPORT_ICON = 1329;
constexpr int IDC_ERROR_REPORT_TEXT = 1177;
constexpr int IDC_ERROR_REPORT_COPY = 1289;
constexpr int IDC_ERROR_REPORT_OK = 1;

// Where the report sends the player; settings of ours.
constexpr const WCHAR* SUPPORT_MAIL_ADDRESS = u"support@mirabu.example";
constexpr const WCHAR* SUPPORT_SITE_URL = u"https://mirabu.example/support/";

// Longest text of the report and the message boxes, without the terminator.
constexpr size_t ERROR_TEXT_MAX_CHARS = 2047;

bool HasExitError();
// Logs the entry; records it unless an error is pending. True when one was already pending.
bool SetExitError(const SSrcLocation* at, DWORD kind, DWORD type, DWORD code);
DWORD ExitErrorKindFromHResult(HRESULT hr);
// Logs hr with its name and records (kind of hr, "hr", hr); a success records nothing.
// True when an error was already pending.
bool SetExitErrorHr(const SSrcLocation* at, HRESULT hr);
// The same, with "installed data broken" read as "save data broken" (used while save data
// are read at start).
bool SetExitErrorHrSaveData(const SSrcLocation* at, HRESULT hr);
// Shows the pending error (if any) and clears its kind.
void ReportExitError(HWND owner);
// How many reports ReportExitError has shown in this process (the exit code tells a run that
// ended through one).
DWORD GetExitErrorReportCount();
// The report text for a record: lines joined and ended with "\n".
std::u16string BuildExitErrorReport(DWORD kind, DWORD type, DWORD code);

// The modal error dialog with its copy button; a null owner means the main window.
INT_PTR ShowErrorDialog(const SSrcLocation* at, HWND owner, DWORD iconType, const WCHAR* format,
                        ...);
// Shows and logs; a null caption means the game title. Returns the message box's answer.
int MsgBox(HWND owner, UINT type, const WCHAR* caption, const WCHAR* format, ...);
// Only logs (level 0, 2, 1 for icon types 0, 1, 2) and returns OK. LogMessageBox, its
// twin shaped like MessageBoxW, comes from common/utilitys/Utility.h.
int DebugMsgBox(const SSrcLocation* at, HWND owner, DWORD iconType, const WCHAR* title,
                const WCHAR* format, ...);

// What the report and the message boxes show on screen. The default shows nothing and
// answers with the default button (a headless run: the texts are already in the log).
class IErrorReportUi {
public:
    virtual ~IErrorReportUi() = default;
    // MessageBeep.
    virtual void Beep(UINT beepType) = 0;
    // The modal error dialog: the game title as caption, the system icon (IDI_...) and the
    // text with "\r\n" line breaks in a read-only box. Returns the dialog's result.
    virtual INT_PTR RunErrorDialog(HWND owner, DWORD iconId, const std::u16string& text) = 0;
    // MessageBoxW.
    virtual int ShowMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) = 0;
    // Puts text on the clipboard as Unicode text; false when the clipboard cannot be opened.
    virtual bool SetClipboardText(std::u16string_view text) = 0;
};

// Installs ui (null: the default); returns the one installed before.
IErrorReportUi* SetErrorReportUi(IErrorReportUi* ui);
IErrorReportUi& GetErrorReportUi();

// The dialog's command handling, shared by every dialog backend: OK ends the dialog with 1
// (*endDialog set), the copy button copies the whole text of the box. Returns TRUE when
// the command was handled.
INT_PTR ErrorDialogCommand(int id, std::u16string_view boxText, bool* endDialog);

// A stand-in that records what would have been shown (tests).
class CRecordingErrorReportUi : public IErrorReportUi {
public:
    struct SDialog {
        HWND owner;
        DWORD iconId;
        std::u16string text;
    };
    struct SMessageBox {
        HWND owner;
        std::u16string text;
        std::u16string caption;
        UINT type;
    };

    void Beep(UINT beepType) override { beeps.push_back(beepType); }
    INT_PTR RunErrorDialog(HWND owner, DWORD iconId, const std::u16string& text) override {
        dialogs.push_back({owner, iconId, text});
        return 1;
    }
    int ShowMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) override {
        messageBoxes.push_back({owner, text ? text : u"", caption ? caption : u"", type});
        return answer;
    }
    bool SetClipboardText(std::u16string_view text) override {
        if (!clipboardOpens) {
            return false;
        }
        clipboard.assign(text);
        return true;
    }

    std::vector<UINT> beeps;
    std::vector<SDialog> dialogs;
    std::vector<SMessageBox> messageBoxes;
    std::u16string clipboard;
    bool clipboardOpens = true;
    int answer = 1; // IDOK
};
