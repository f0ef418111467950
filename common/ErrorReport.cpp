/*
 * Keeps one pending fatal error and turns it into the report the player sees. An error is logged,
 * and recorded unless one is already pending. Callers may first note which data file failed; a
 * recorded HRESULT equal to the noted one picks up that file's line. ReportExitError builds the
 * text from the record, shows it through the installed IErrorReportUi and frees the slot. The
 * message boxes share the formatter and its text limit.
 */
#include "common/ErrorReport.h"
#include "common/ErrorReportDialog.h"
#include "common/ErrorReportFile.h"

#include <cstdarg>
#include <mutex>

#include "common/main.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

// The kind alone marks a record as pending: after a report the type and code keep their old
// values, so they mean something only while HasExitError() is true.
DWORD g_ExitErrorKind = EXIT_ERROR_NONE;
DWORD g_ExitErrorType = EXIT_CODE_NONE;
DWORD g_ExitErrorCode = 0;

namespace {

// Message-box and beep values the report uses (MB_..., IDI_...).
constexpr UINT kMbIconHand = 0x00000010;
constexpr UINT kMbIconExclamation = 0x00000030;
constexpr UINT kMbIconAsterisk = 0x00000040;
constexpr UINT kMbSetForeground = 0x00010000;
constexpr DWORD kIdiHand = 32513;
constexpr DWORD kIdiExclamation = 32515;
constexpr DWORD kIdiAsterisk = 32516;
constexpr int kIdOk = 1;

DWORD s_ReportCount = 0; // main thread only

// The program's own codes that name a kind.
constexpr DWORD kHrSaveDataBroken = 0x80040205u;
constexpr DWORD kHrReadInUse = 0x80040206u;
constexpr DWORD kHrWriteInUse = 0x80040207u;
constexpr DWORD kHrReadDenied = 0x80040208u;
constexpr DWORD kHrWriteDenied = 0x80040209u;

// Indexed by the EXIT_ERROR_ kinds, so the order must follow those constants. Raising
// EXIT_ERROR_KIND_COUNT without adding a text leaves a null pointer here, which
// BuildExitErrorReport would read as a string.
constexpr const WCHAR* kKindTexts[EXIT_ERROR_KIND_COUNT] = {
    u"",
    u"エラーが発生しました。",
    u"正しくインストールが完了していない可能性があります。再インストールをしてください。",
    u"インストールしたデータが破損している可能性があります。再インストールをしてください。",
    u"セーブデータが破損している可能性があります。",
    u"ファイルアクセス権がありませんでした。",
    u"ファイル読み取り権がありませんでした。",
    u"ファイル書き込み権がありませんでした。",
    u"ファイルが他のアプリケーションによって使用されていたためアクセスできませんでした。",
    u"ファイルが他のアプリケーションによって使用されていたため読み取ることができませんでした。",
    u"ファイルが他のアプリケーションによって使用されていたため書き込むことができませんでした。",
    u"Direct3D を初期化できませんでした。",
    u"Direct3D のデバイスを初期化できませんでした。\n他のモードをお試しください。",
    u"3D デバイスは指定されたモードをサポートしていませんでした。\n他のモードをお試しください。",
    u"Direct3D が処理を行うために必要なディスプレイメモリがありませんでした。",
    u"エラーが発生しました。",
    u"セーブデータのバージョンが対応していないものです。最新の修正ファイルを適用後してください。",
};

// Indexed by the EXIT_CODE_ types; BuildExitErrorReport checks against the literal 4, which has to
// change together with this array.
constexpr const WCHAR* kCodePrefixes[] = {u"", u"gr", u"xr", u"hr"};

// The report window and message boxes of the dialog library (headless runs answer them
// from the input script or with their default button).
CDialogErrorReportUi s_DefaultUi;
IErrorReportUi* s_Ui = &s_DefaultUi;

// The last data file that failed to open, and the line of the pending error.
struct SDataFailure {
    std::mutex mx;
    HRESULT hr = S_OK;
    std::u16string text;
    // A copy taken when the error is recorded, so a file that fails later cannot change the line
    // of the report.
    std::u16string pendingDetail;
};
SDataFailure& DataFailure() {
    static SDataFailure* failure = new SDataFailure(); // worker threads may note one at exit
    return *failure;
}

bool RecordExitError(const SSrcLocation* at, DWORD kind, DWORD type, DWORD code) {
    // Logged before the pending check, so errors that come too late to be recorded still leave a
    // trace.
    LogPrintf(at, LogLevelError, u"ExitErrorReprot entry : error=%u, type=%u, code=0x%08x", kind,
              type, code);
    if (HasExitError()) {
        return true;
    }
    g_ExitErrorKind = kind;
    g_ExitErrorType = type;
    g_ExitErrorCode = code;
    SDataFailure& f = DataFailure();
    std::lock_guard<std::mutex> lk(f.mx);
    // After a noted 0x80070002, recording hr 0x80070002 takes the file's line, while 0x80070005
    // gets an empty one. FAILED keeps the initial S_OK from matching a recorded code 0.
    const bool fromFile = type == EXIT_CODE_HR && FAILED(f.hr) && static_cast<DWORD>(f.hr) == code;
    // Assigned in both cases, which wipes the line of an earlier, already reported error.
    f.pendingDetail = fromFile ? f.text : std::u16string();
    return false;
}

const WCHAR* DataFileFailureReason(HRESULT hr) {
    switch (static_cast<DWORD>(hr)) {
        case static_cast<DWORD>(HR_FILE_NOT_FOUND):
        case static_cast<DWORD>(HR_PATH_NOT_FOUND):
        case static_cast<DWORD>(HR_NOT_FOUND):
            return u"ファイルが見つかりません";
        case static_cast<DWORD>(HR_HANDLE_EOF):
            return u"ファイルが途中で切れています";
        case static_cast<DWORD>(HR_INVALID_DATA):
        case static_cast<DWORD>(HR_RECORD_CHECK):
            return u"ファイルが壊れているか、途中で切れています";
        case static_cast<DWORD>(E_ACCESSDENIED):
            return u"読み取りが許されていません";
        case static_cast<DWORD>(HR_SHARING_VIOLATION):
            return u"他のアプリケーションが使用中です";
        default:
            return nullptr;
    }
}

// Formats into at most ERROR_TEXT_MAX_CHARS units; *cut tells whether the text was longer.
std::u16string FormatCut(const WCHAR* format, va_list args, bool* cut) {
    // A null format gives an empty text. Exactly 2047 units pass whole; 2048 lose the last one and
    // set *cut.
    std::u16string text = format ? mirabu::VFormatToString(format, args) : std::u16string();
    *cut = text.size() > ERROR_TEXT_MAX_CHARS;
    if (*cut) {
        text.resize(ERROR_TEXT_MAX_CHARS);
    }
    return text;
}

DWORD LevelOfIconType(DWORD iconType) {
    switch (iconType) {
        case ERROR_ICON_WARNING:
            return LogLevelWarning;
        case ERROR_ICON_INFORMATION:
            return LogLevelInfo;
        default:
            return LogLevelError;
    }
}

} // namespace

bool HasExitError() {
    return g_ExitErrorKind != EXIT_ERROR_NONE;
}

bool SetExitError(const SSrcLocation* at, DWORD kind, DWORD type, DWORD code) {
    return RecordExitError(at, kind, type, code);
}

// Plain Windows codes for access denied and sharing violation count as failed reads; the write
// kinds come only from the program's own codes. A failure not listed becomes EXIT_ERROR_GENERIC,
// never "nothing pending".
DWORD ExitErrorKindFromHResult(HRESULT hr) {
    if (SUCCEEDED(hr)) {
        return EXIT_ERROR_NONE;
    }
    switch (static_cast<DWORD>(hr)) {
        case 0x80070002u: // file not found
        case 0x80070003u: // path not found
        case 0x80070026u: // end of file
        case 0x8007049Cu: // failed record check
            return EXIT_ERROR_INSTALL_BROKEN;
        case 0x80070005u:
            return EXIT_ERROR_READ_ACCESS;
        case 0x80070020u:
            return EXIT_ERROR_READ_IN_USE;
        case kHrSaveDataBroken:
            return EXIT_ERROR_SAVEDATA_BROKEN;
        case kHrReadInUse:
            return EXIT_ERROR_READ_IN_USE;
        case kHrWriteInUse:
            return EXIT_ERROR_WRITE_IN_USE;
        case kHrReadDenied:
            return EXIT_ERROR_READ_ACCESS;
        case kHrWriteDenied:
            return EXIT_ERROR_WRITE_ACCESS;
        case 0x8876017Cu: // D3DERR_OUTOFVIDEOMEMORY
            return EXIT_ERROR_VIDEO_MEMORY;
        case 0x8876086Au: // D3DERR_NOTAVAILABLE
            return EXIT_ERROR_MODE_UNSUPPORTED;
        default:
            return EXIT_ERROR_GENERIC;
    }
}

bool SetExitErrorHr(const SSrcLocation* at, HRESULT hr) {
    LogHResultError(at, hr);
    // A success maps to EXIT_ERROR_NONE, so with nothing pending the record step writes kind 0 and
    // HasExitError() stays false.
    return RecordExitError(at, ExitErrorKindFromHResult(hr), EXIT_CODE_HR, static_cast<DWORD>(hr));
}

bool SetExitErrorHrSaveData(const SSrcLocation* at, HRESULT hr) {
    LogHResultError(at, hr);
    DWORD kind = ExitErrorKindFromHResult(hr);
    // While save data are read, a missing or truncated file points at the save, not the
    // installation: 0x80070002 first maps to kind 3 and is recorded as 4. Other kinds pass
    // unchanged.
    if (kind == EXIT_ERROR_INSTALL_BROKEN) {
        kind = EXIT_ERROR_SAVEDATA_BROKEN;
    }
    return RecordExitError(at, kind, EXIT_CODE_HR, static_cast<DWORD>(hr));
}

// Keeps the latest failure only. Call it before the error is recorded, because RecordExitError
// copies the line at that moment. The text is built before the mutex is taken.
void NoteDataFileFailure(const WCHAR* archive, const WCHAR* entry, DWORD index, HRESULT hr,
                         const WCHAR* reason) {
    std::u16string text = DataFileFailureText(archive, entry, index, hr, reason);
    SDataFailure& f = DataFailure();
    std::lock_guard<std::mutex> lk(f.mx);
    f.hr = hr;
    f.text = std::move(text);
}

// The reason is chosen in three steps: the caller's text, then the wording for hr, then the bare
// code, so an hr of 0x80004005 without a reason reads "hr80004005".
std::u16string DataFileFailureText(const WCHAR* archive, const WCHAR* entry, DWORD index,
                                   HRESULT hr, const WCHAR* reason) {
    WCHAR text[512];
    WCHAR member[64];
    if (entry == nullptr) {
        mirabu::FormatW(member, 64, u"%u 番目の項目", index);
    }
    if (reason == nullptr) {
        reason = DataFileFailureReason(hr);
    }
    WCHAR code[32];
    if (reason == nullptr) {
        mirabu::FormatW(code, 32, u"hr%08x", static_cast<DWORD>(hr));
        reason = code;
    }
    mirabu::FormatW(text, 512, u"Data\\%s の「%s」を読み込めませんでした（%s）。",
                    archive ? archive : u"", entry ? entry : member, reason);
    return text;
}

std::u16string GetExitErrorDetail() {
    SDataFailure& f = DataFailure();
    std::lock_guard<std::mutex> lk(f.mx);
    // The stored line outlives its report, so the pending check keeps an old one from being
    // returned.
    return HasExitError() ? f.pendingDetail : std::u16string();
}

std::u16string BuildExitErrorReport(DWORD kind, DWORD type, DWORD code) {
    return BuildExitErrorReport(kind, type, code, {});
}

// Type 3 with code 0x80070002 gives the number "hr80070002", type 0 with code 5 gives "00000005".
// An unknown type has no prefix and an unknown kind gets the generic text.
std::u16string BuildExitErrorReport(DWORD kind, DWORD type, DWORD code,
                                    std::u16string_view detail) {
    const std::u16string rule(26, u'─');
    WCHAR number[64];
    const WCHAR* prefix = type < 4 ? kCodePrefixes[type] : u"";
    mirabu::FormatW(number, 64, u"%s%08x", prefix, code);
    const WCHAR* kindText = kind < EXIT_ERROR_KIND_COUNT ? kKindTexts[kind] : kKindTexts[1];

    std::u16string text;
    auto line = [&text](std::u16string_view s) {
        text.append(s);
        text.push_back(u'\n');
    };
    line(u"エラーが発生したため、アプリケーションを終了します。");
    line(rule);
    line(u"【エラー番号】");
    line(number);
    line(u"");
    line(u"【エラー内容】");
    line(kindText);
    if (!detail.empty()) {
        line(detail);
    }
    line(u"");
    line(rule);
    line(u"ユーザーサポートにお問い合わせの際には、エラー内容として上記内容をお伝えください。");
    line(std::u16string(u"　e-mail：") + SUPPORT_MAIL_ADDRESS);
    line(u"");
    line(u"SOLANCE オフィシャルサイト上でサポート情報を提供しております。");
    line(std::u16string(u"　URL：") + SUPPORT_SITE_URL);
    return text;
}

void ReportExitError(HWND owner) {
    if (!HasExitError()) {
        return;
    }
    const std::u16string text = BuildExitErrorReport(g_ExitErrorKind, g_ExitErrorType,
                                                     g_ExitErrorCode, GetExitErrorDetail());
    ++s_ReportCount;
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    ShowErrorDialog(SRCLOC, owner, ERROR_ICON_ERROR, u"%s", text.c_str());
    // Cleared after the dialog closes: an error raised while it is open finds this one pending and
    // is only logged.
    g_ExitErrorKind = EXIT_ERROR_NONE;
}

DWORD GetExitErrorReportCount() {
    return s_ReportCount;
}

INT_PTR ShowErrorDialog(const SSrcLocation* at, HWND owner, DWORD iconType, const WCHAR* format,
                        ...) {
    if (owner == nullptr) {
        owner = g_hMainWnd;
    }
    DWORD icon = kIdiHand;
    DWORD level = LogLevelError;
    switch (iconType) {
        case ERROR_ICON_ERROR:
            s_Ui->Beep(kMbIconHand);
            break;
        case ERROR_ICON_WARNING:
            s_Ui->Beep(kMbIconExclamation);
            icon = kIdiExclamation;
            level = LogLevelWarning;
            break;
        case ERROR_ICON_INFORMATION:
            s_Ui->Beep(kMbIconAsterisk);
            icon = kIdiAsterisk;
            level = LogLevelInfo;
            break;
        default:
            break;
    }
    va_list args;
    va_start(args, format);
    bool cut = false;
    const std::u16string text = FormatCut(format, args, &cut);
    va_end(args);
    LogPrintf(at, level, u"%s", text.c_str());

    // The edit box breaks lines at "\r\n" only.
    std::u16string shown;
    shown.reserve(text.size() + 32);
    for (WCHAR c : text) {
        if (c == u'\n') {
            // The limit is checked again because a line break now takes two units. At 2046 units a
            // "\n" would need 2048 and ends the loop, leaving no lone '\r'; an ordinary character
            // still fits.
            if (shown.size() + 2 > ERROR_TEXT_MAX_CHARS) {
                break;
            }
            shown.push_back(u'\r');
        } else if (shown.size() + 1 > ERROR_TEXT_MAX_CHARS) {
            break;
        }
        shown.push_back(c);
    }
    return s_Ui->RunErrorDialog(owner, icon, shown);
}

// Leaves closing the window to the caller, which acts on *endDialog; endDialog may be null. The
// flag is cleared first, so it is set for OK alone.
INT_PTR ErrorDialogCommand(int id, std::u16string_view boxText, bool* endDialog) {
    if (endDialog) {
        *endDialog = false;
    }
    if (id == IDC_ERROR_REPORT_OK) {
        if (endDialog) {
            *endDialog = true;
        }
        return TRUE;
    }
    if (id == IDC_ERROR_REPORT_COPY) {
        // The whole text of the box, however long: a report cut on the clipboard would lose
        // its support lines.
        s_Ui->SetClipboardText(boxText);
        return TRUE;
    }
    return FALSE;
}

int MsgBox(HWND owner, UINT type, const WCHAR* caption, const WCHAR* format, ...) {
    if (caption == nullptr) {
        caption = g_GameTitle;
    }
    va_list args;
    va_start(args, format);
    bool cut = false;
    const std::u16string text = FormatCut(format, args, &cut);
    va_end(args);
    if (cut) {
        LogHResultError(SRCLOC, HR_INSUFFICIENT_BUFFER);
    }
    static constexpr SSrcLocation kMsgBoxLocation{"MsgBox", 0};
    LogPrintf(&kMsgBoxLocation, LogLevelInfo, u"%s", text.c_str());
    return s_Ui->ShowMessageBox(owner, text.c_str(), caption, type | kMbSetForeground);
}

// Returns the OK answer at once, so callers written for a real message box go on without waiting.
int DebugMsgBox(const SSrcLocation* at, HWND /*owner*/, DWORD iconType, const WCHAR* title,
                const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    bool cut = false;
    const std::u16string text = FormatCut(format, args, &cut);
    va_end(args);
    LogPrintf(at, LevelOfIconType(iconType), u"%s\n%s", title ? title : u"", text.c_str());
    return kIdOk;
}

// ui is not owned and must outlive its installation. The built-in default is reported as null, so
// passing the result back to this function restores the earlier state in either case.
IErrorReportUi* SetErrorReportUi(IErrorReportUi* ui) {
    IErrorReportUi* previous = s_Ui;
    s_Ui = ui ? ui : &s_DefaultUi;
    return previous == &s_DefaultUi ? nullptr : previous;
}

IErrorReportUi& GetErrorReportUi() {
    return *s_Ui;
}
