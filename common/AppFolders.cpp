/*
 * Carries the program through its first steps: it opens the log beside the executable, derives the
 * install, data, voice and save folders from the executable's own path, creates the save folder
 * and reads the command line. InitLogFile drives the sequence, and its steps hand results on
 * through the global folder buffers: the executable's folder gives the install folder, which gives
 * the save folder, which is then looked up on disk and made if missing. A step that returns false
 * ends the sequence at once. The settings-only run stands apart and works through a replaceable
 * ISettingsStartup object.
 */
#include "common/AppFolders.h"

#include <vector>

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "common/utilitys/WindowUtil.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/base/Path.h"
#include "platform/base/Sync.h"
#include "platform/base/SystemInfo.h"
#include "platform/base/Text.h"
#include "platform/dialog/CommCtrl.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

bool g_SoundEnabled = false;

namespace {

constexpr WCHAR kLogFileName[] = u"MirabuOverture.log";
constexpr WCHAR kProductSignature[] = u"MirabuOverture";
constexpr WCHAR kProductName[] = u"Mirabu overture";

bool s_MultiUserSaveFolder = false;

// Windows takes both marks in a path, so either one ends a folder name here.
bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

// Index just after the last separator (0 when there is none).
size_t AfterLastSeparator(const WCHAR* path) {
    // For C:\Game\a.exe the result is 8, so the first 8 units are the folder with its separator. A
    // bare file name gives 0, an empty folder.
    size_t cut = 0;
    for (size_t i = 0; path[i] != 0; ++i) {
        if (IsSeparator(path[i])) {
            cut = i + 1;
        }
    }
    return cut;
}

// MessageBoxW without an owner, with the game title: what the start-up shows before any window.
void ShowStartupMessage(const std::u16string& text, UINT type) {
    GetErrorReportUi().ShowMessageBox(nullptr, text.c_str(), g_GameTitle, type);
}

// Logs (level 1) and shows a folder problem, then logs "error".
void ReportFolderProblem(const SSrcLocation* at, const std::u16string& text) {
    // The text is passed as an argument, not as the format: it holds a path, and a percent sign in
    // a folder name would otherwise be read as a format code.
    LogPrintf(at, LogLevelInfo, u"%s", text.c_str());
    ShowStartupMessage(text, MB_ICONERROR);
    LogPrintf(at, LogLevelError, u"error");
}

std::u16string Quoted(std::u16string_view path) {
    return u"\"" + std::u16string(path) + u"\"";
}

// Shows the message of a folder that is too long; true when the folder fits.
bool CheckFolderLength(const WCHAR* folder, const WCHAR* message) {
    // Counts UTF-16 units without the terminator, so 210 passes and 211 fails. The folders tested
    // here end in a separator, and that unit counts too.
    if (lstrlenW(folder) <= FOLDER_PATH_LIMIT) {
        return true;
    }
    MsgBox(g_hMainWnd, MB_ICONERROR, g_GameTitle, u"%s", message);
    LogPrintf(SRCLOC, LogLevelError, u"error");
    return false;
}

void ReportExePathTooLong() {
    MsgBox(g_hMainWnd, MB_ICONERROR, g_GameTitle, u"実行ファイルのパスが長すぎます。");
    LogPrintf(SRCLOC, LogLevelError, u"error");
}

// Gives INVALID_FILE_ATTRIBUTES when nothing can be found at the path. That value has every bit
// set, the directory bit included, so callers must compare against it before they test
// FILE_ATTRIBUTE_DIRECTORY.
DWORD AttributesOf(const std::u16string& path) {
    return GetFileAttributesW(path.c_str());
}

// Loading fails each time, so while this object is installed RunSettingsOnly goes through its
// branch for new settings. Saving reports success without writing anything.
class CStandInSettingsStartup final : public ISettingsStartup {
public:
    HRESULT LoadSystemSettings() override { return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); }
    void ResetSystemSettings() override {}
    void RunSettingsDialog() override {}
    HRESULT SaveSystemSettings() override { return S_OK; }
};

CStandInSettingsStartup s_StandInSettings;
ISettingsStartup* s_Settings = &s_StandInSettings;

} // namespace

ISettingsStartup* SetSettingsStartup(ISettingsStartup* services) {
    ISettingsStartup* previous = s_Settings;
    s_Settings = services ? services : &s_StandInSettings;
    return previous == &s_StandInSettings ? nullptr : previous;
}

void SetMultiUserSaveFolder(bool on) {
    s_MultiUserSaveFolder = on;
}

bool IsMultiUserSaveFolder() {
    return s_MultiUserSaveFolder;
}

// ---- log file and report --------------------------------------------------------------------

bool InitLogFile() {
    // One unit more than a path may have: a path cut to MAX_PATH names another file.
    WCHAR exePath[MAX_PATH + 1] = {};
    // A path too long for the buffer comes back cut, with length 261; one of exactly 260 units
    // comes back whole. Both are over 259, the longest path that fits MAX_PATH with its
    // terminator, so one test refuses both.
    const DWORD length = GetModuleFileNameW(nullptr, exePath, MAX_PATH + 1);
    if (length > MAX_PATH - 1) {
        ReportExePathTooLong();
        return false;
    }
    // With length 0 only the log file is skipped here; InitExePaths asks for the path again and
    // stops the start-up if it still gets none.
    if (length != 0) {
        // The log replaces whatever has its name: a name that does not fit is refused whole,
        // never cut (the cut name could be the executable itself).
        const std::u16string logPath =
            std::u16string(exePath, AfterLastSeparator(exePath)) + kLogFileName;
        // The log's name takes 18 units, so a folder of more than 241 is refused here even when
        // the executable's own path fits.
        if (logPath.size() > MAX_PATH - 1) {
            ReportExePathTooLong();
            return false;
        }
        // Opened ahead of the remaining steps, so that what they report can reach the file.
        LogOpenFile(logPath.c_str());
    }
    // No log line is needed here: InitExePaths has logged or shown the reason on each of its false
    // returns.
    if (!InitExePaths()) {
        return false;
    }
    const DWORD version = length != 0 ? GetFileVersionNumber(exePath) : 0xFFFFFFFFu;
    if (length == 0 || version == 0xFFFFFFFFu) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    g_ProgramVersion = version;
    LogSystemInfo(exePath, version);
    // This build's own hooks (the line on stderr; no debugger trace).
    SetTraceHook(nullptr);
    SetLogHook(nullptr);
    InitCommonControls();
    // The next three calls depend on this order: InitInstallPaths copies g_ExeFolder,
    // InitSaveFolder appends to g_InstallFolder, and EnsureSaveFolder looks both results up on
    // disk.
    if (!InitInstallPaths()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        // Stands for a folder path that is too long: InitInstallPaths reads no registry and has no
        // other way to fail.
        LogPrintf(SRCLOC, LogLevelInfo, u"read registry failed.");
        return false;
    }
    if (!InitSaveFolder()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (!EnsureSaveFolder()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    LogFolders();
    return true;
}

void LogSystemInfo(const WCHAR* exePath, DWORD version) {
    LogPrintf(SRCLOC, LogLevelInfo, u"exe : \"%s\"", exePath);
    LogPrintf(SRCLOC, LogLevelInfo, u"\"%s\" boot.", kProductSignature);
    LogPrintf(SRCLOC, LogLevelInfo, u"%s : release build", kProductName);
    // Undoes the packing of PackFileVersion, highest byte first: 0x01020304 is written as 1.2.3.4.
    LogPrintf(SRCLOC, LogLevelInfo, u"exe ver. %u.%u.%u.%u", (version >> 24) & 0xFF,
              (version >> 16) & 0xFF, (version >> 8) & 0xFF, version & 0xFF);
    LogPrintf(SRCLOC, LogLevelInfo, u"Main Thread ID : 0x%x", GetCurrentThreadId());
    std::u16string devices;
    QueryDisplayDevices(&devices);
    LogPrintf(SRCLOC, LogLevelInfo, u"video spec.\n%s", devices.c_str());
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    LogPrintf(SRCLOC, LogLevelInfo,
              u"pc spec.\n  active processor mask = 0x%08x \n  number of processer = %u \n  "
              u"processer architecture = %u \n  processer type = %u \n  processer level = "
              u"0x%08x \n  processer revision = 0x%08x \n",
              static_cast<DWORD>(info.dwActiveProcessorMask), info.dwNumberOfProcessors,
              static_cast<DWORD>(info.wProcessorArchitecture), info.dwProcessorType,
              static_cast<DWORD>(info.wProcessorLevel),
              static_cast<DWORD>(info.wProcessorRevision));
}

void LogFolders() {
    LogPrintf(SRCLOC, LogLevelInfo,
              u"マルチユーザー環境 : %s\r\nインストール先 : %s\r\nData データフォルダ : "
              u"%s\r\nVoice データフォルダ: %s\r\nセーブデータフォルダ: %s\r\n",
              IsMultiUserSaveFolder() ? u"有効" : u"無効", g_InstallFolder, g_DataFolder,
              g_VoiceFolder, g_SaveFolder);
}

void LogProcessMemory(const SSrcLocation* at) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    // A failed query just leaves the line out; nothing else depends on the figure.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        return;
    }
    WCHAR size[kByteCountChars];
    FormatByteCount(size, counters.WorkingSetSize);
    LogPrintf(at, LogLevelInfo, u"sysmem : %sB", size);
}

// Shifts the numbers in from the left, one byte each: "1, 2, 3, 4" grows from 0x01 through 0x0102
// and 0x010203 to 0x01020304. Packed versions therefore compare in the right order as plain
// integers.
DWORD PackFileVersion(const WCHAR* text) {
    DWORD numbers[4];
    if (!ParseNumberList(text, 4, numbers)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0xFFFFFFFFu;
    }
    DWORD version = 0;
    for (const DWORD n : numbers) {
        // A number over 255 would set bits in the byte of the number before it, so the whole text
        // is refused.
        if (n > 255) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return 0xFFFFFFFFu;
        }
        version = version << 8 | n;
    }
    return version;
}

DWORD GetFileVersionNumber(const WCHAR* path) {
    if (path == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0xFFFFFFFFu;
    }
    // Executables here carry no version resource: the program's string is built in.
    if (!FileExists(path)) {
        return 0xFFFFFFFFu;
    }
    // The path only decides between success and failure. Each file that exists gets the same
    // built-in number, 0x01000000 for "1, 0, 0, 0".
    return PackFileVersion(PROGRAM_FILE_VERSION_TEXT);
}

void QueryDisplayDevices(std::u16string* out) {
    out->clear();
    CMonitorList monitors;
    if (FAILED(monitors.Enumerate()) || monitors.GetCount() == 0) {
        *out = u"取得できませんでした";
        return;
    }
    for (DWORD i = 0; i < monitors.GetCount(); ++i) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        // A monitor that gives no information is left out, but the others keep their numbers: if
        // the second of three fails, the report lists DISPLAY1 and DISPLAY3.
        if (FAILED(monitors.GetMonitorInfo(i, &info))) {
            continue;
        }
        WCHAR line[128];
        // Sizes are taken as differences because a monitor left of the primary one has negative
        // coordinates: -1920 to 0 is still 1920 wide. The colour depth is the desktop's, the same
        // figure on each line.
        mirabu::FormatW(line, 128, u"  DISPLAY%u : %d x %d, %d bit\n", i + 1,
                        info.rcMonitor.right - info.rcMonitor.left,
                        info.rcMonitor.bottom - info.rcMonitor.top, mirabu::GetDesktopColorDepth());
        *out += line;
    }
}

// ---- folders --------------------------------------------------------------------------------

bool InitExePaths() {
    WCHAR modulePath[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, modulePath, MAX_PATH + 1);
    if (length == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (length > MAX_PATH - 1) {
        ReportExePathTooLong();
        return false;
    }
    return SetExeFolderFromModulePath(modulePath);
}

bool SetExeFolderFromModulePath(const WCHAR* modulePath) {
    const size_t folderLength = AfterLastSeparator(modulePath);
    if (folderLength > FOLDER_PATH_LIMIT) {
        ReportExePathTooLong();
        return false;
    }
    // The size given is the folder plus its terminator, which ends the copy just after the last
    // separator. The stored folder keeps that separator, and the paths built from it rely on this.
    mirabu::WStrCopy(g_ExeFolder, folderLength + 1, modulePath);
    return true;
}

bool InitInstallPaths() {
    LogPrintf(SRCLOC, LogLevelInfo, u"using module path. for trial.");
    mirabu::WStrCopy(g_InstallFolder, MAX_PATH, g_ExeFolder);
    mirabu::FormatW(g_DataFolder, MAX_PATH, u"%sData\\", g_ExeFolder);
    mirabu::FormatW(g_VoiceFolder, MAX_PATH, u"%sVoice\\", g_ExeFolder);
    SetMultiUserSaveFolder(false);
    g_SoundEnabled = true;
    return CheckFolderLength(g_InstallFolder, u"インストール先のパスが長すぎます。(Install)") &&
           CheckFolderLength(g_VoiceFolder, u"インストール先のパスが長すぎます。(Voice)") &&
           CheckFolderLength(g_DataFolder, u"インストール先のパスが長すぎます。(Data)");
}

bool InitSaveFolder() {
    mirabu::FormatW(g_SaveFolder, MAX_PATH, u"%sSaveData\\", g_InstallFolder);
    LogPrintf(SRCLOC, LogLevelInfo, u"セーブデータフォルダ：\"%s\"", g_SaveFolder);
    return CheckFolderLength(g_SaveFolder, u"セーブフォルダのパスが長すぎます。");
}

bool EnsureSaveFolder() {
    const DWORD installAttributes = GetFileAttributesW(g_InstallFolder);
    // The comparison comes first because the failure value also has the directory bit set.
    if (installAttributes == INVALID_FILE_ATTRIBUTES ||
        (installAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const std::u16string text =
            u"インストール先のフォルダ " + Quoted(g_InstallFolder) +
            u" が存在していません。\n正しくインストールされていないか、構成が破壊されている可能"
            u"性があります。\n";
        ReportFolderProblem(SRCLOC, text);
        return false;
    }
    std::u16string folder = g_SaveFolder;
    // CreateFolderTree needs a path without a final separator: it would treat the separator as one
    // more missing level, and after making SaveData it would try to make the same folder again and
    // fail.
    while (!folder.empty() && IsSeparator(folder.back())) {
        folder.pop_back();
    }
    const DWORD attributes = AttributesOf(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            LogPrintf(SRCLOC, LogLevelInfo, u"セーブフォルダは存在。\n");
            return true;
        }
        ReportFolderProblem(
            SRCLOC, u"セーブフォルダの作成に失敗しました。\nセーブフォルダと同名のファイルが既に"
                    u"存在しています。\nファイルの名前を変更するか、他のフォルダへ移動、または削"
                    u"除してください。\n\npath=" +
                        Quoted(folder));
        return false;
    }
    LogPrintf(SRCLOC, LogLevelInfo, u"セーブフォルダを作成。\n");
    if (!CreateFolderTree(folder.c_str())) {
        // Read at once, before formatting or logging can change the thread's last error. Error 5,
        // for instance, becomes code=0x80070005 in the message.
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        WCHAR code[16];
        mirabu::FormatW(code, 16, u"0x%08x", static_cast<DWORD>(hr));
        const std::u16string text =
            u"セーブフォルダの作成に失敗しました。\n\npath=" + Quoted(folder) + u"\ncode=" + code;
        LogPrintf(SRCLOC, LogLevelInfo, u"%s", text.c_str());
        ShowStartupMessage(text, MB_ICONERROR);
        LogHResultError(SRCLOC, hr);
        return false;
    }
    LogPrintf(SRCLOC, LogLevelInfo, u"セーブフォルダ作成完了。\n");
    return true;
}

bool CreateFolderTree(const WCHAR* path) {
    if (path == nullptr || path[0] == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    std::u16string buffer = path;
    if (buffer.size() >= MAX_PATH) {
        // Cut, it would name another folder.
        LogPrintf(SRCLOC, LogLevelError, u"error");
        // No system call has failed at this point, so the code is set by hand for
        // EnsureSaveFolder, which builds its message from GetLastError.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // Walk back to the deepest folder that exists, remembering the missing tails.
    std::vector<std::u16string> tails;
    bool found = false;
    // For C:\Game\SaveData where only C:\Game exists, the separator at 7 finds the whole path
    // missing, stores \SaveData and cuts the buffer to C:\Game; the separator at 2 then finds that
    // folder and stops. A path that already exists stops at its first separator with no tails, and
    // nothing is created.
    for (size_t i = buffer.size(); i-- > 0;) {
        if (!IsSeparator(buffer[i])) {
            continue;
        }
        const DWORD attributes = AttributesOf(buffer);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // The tail keeps its leading separator, so the loop that creates the folders can
            // simply append it.
            tails.push_back(buffer.substr(i));
            buffer.resize(i);
            continue;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            found = true;
            break;
        }
        // Something that is not a folder holds this name, so no folder can be made below it.
        ReportFolderProblem(SRCLOC,
                            u"フォルダの作成に失敗しました。\nフォルダと同名のファイルが既に存在し"
                            u"ています。\nファイルの名前を変更するか、他のフォルダへ移動、または削"
                            u"除してください。\n\npath=" +
                                Quoted(buffer));
        return false;
    }
    if (!found) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The shallowest first: each folder's parent exists when it is made.
    for (auto tail = tails.rbegin(); tail != tails.rend(); ++tail) {
        buffer += *tail;
        if (!CreateDirectoryW(buffer.c_str(), nullptr)) {
            const DWORD error = GetLastError();
            WCHAR code[16];
            mirabu::FormatW(code, 16, u"%u", error);
            ReportFolderProblem(SRCLOC, u"フォルダの作成に失敗しました。\n\ncode=" +
                                            std::u16string(code) + u"\npath=" + Quoted(buffer));
            // Logging and the message box may have changed the last error, so it is put back for
            // the caller.
            SetLastError(error);
            return false;
        }
    }
    return true;
}

// ---- command line ---------------------------------------------------------------------------

bool ReadCommandLine(const WCHAR* commandLine, bool* bootDialogForced) {
    *bootDialogForced = false;
    if (commandLine == nullptr) {
        return true;
    }
    // Only the first argument counts; quotes group, as the system splits arguments.
    const WCHAR* p = commandLine;
    while (*p == u' ' || *p == u'\t') {
        ++p;
    }
    std::u16string word;
    // A quoted word ends at the next quote, or at the end of the line if there is none, and may
    // hold spaces. An empty line leaves the word empty, and the start-up goes on as usual.
    if (*p == u'"') {
        for (++p; *p != 0 && *p != u'"'; ++p) {
            word.push_back(*p);
        }
    } else {
        for (; *p != 0 && *p != u' ' && *p != u'\t'; ++p) {
            word.push_back(*p);
        }
    }
    if (word == u"setting") {
        LogPrintf(SRCLOC, LogLevelInfo, u"command line option : setting");
        // RunSettingsOnly returns true, so the negation gives the false that ends the run after
        // the dialog.
        return !RunSettingsOnly();
    }
    if (word == u"boot") {
        LogPrintf(SRCLOC, LogLevelInfo, u"command line option : boot");
        *bootDialogForced = true;
    }
    return true;
}

bool RunSettingsOnly() {
    if (FAILED(s_Settings->LoadSystemSettings())) {
        ShowStartupMessage(u"システム設定が見つかりませんでした。\n新規に作成します。",
                           MB_ICONINFORMATION);
        LogPrintf(SRCLOC, LogLevelInfo, u"system setting is newly created.\n");
        s_Settings->ResetSystemSettings();
        // Stored before the dialog and the save, so the new settings already hold a position.
        StoreCenteredWindowPosition();
    }
    s_Settings->RunSettingsDialog();
    s_Settings->SaveSystemSettings();
    return true;
}

void StoreCenteredWindowPosition() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Turns the 800 x 600 client area into the outer size. With a dialog frame of 3 the width is
    // 806, and on a work area ending at 1920 the left edge becomes (1920 - 806) / 2 = 557.
    const INT32 width = 800 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const INT32 height = 600 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    // From the right and bottom edges, as the settings have always stored it.
    g_SystemInf.SetWindowPos((work.right - width) >> 1, (work.bottom - height) >> 1);
}
