// The first steps of the start-up: the log file beside the executable with its system report,
// the folders every other part reads from, the save folder, and the command line.
#pragma once

#include <string>

#include "lib/app/Logger.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Longest folder path (other than the executable's own folder checks) so that file names fit.
constexpr size_t FOLDER_PATH_LIMIT = 210;

// The program's own "FileVersion" string (major, minor, build, revision).
inline constexpr WCHAR PROGRAM_FILE_VERSION_TEXT[] = u"1, 0, 0, 0";

// The sound system starts only while this is on; the install paths turn it on.
extern bool g_SoundEnabled;

// Log file, folders, report; false stops the start-up with a generic fatal error.
bool InitLogFile();
bool InitExePaths();
// The executable's folder from its full path; false (with the message) when too long.
bool SetExeFolderFromModulePath(const WCHAR* modulePath);
bool InitInstallPaths();
bool InitSaveFolder();
bool EnsureSaveFolder();
// Creates the folder and every missing parent, the shallowest first.
bool CreateFolderTree(const WCHAR* path);

void LogSystemInfo(const WCHAR* exePath, DWORD version);
void LogFolders();
// "sysmem : %sB" with the process's working set.
void LogProcessMemory(const SSrcLocation* at);

// The multi-user save folder under the documents folder; the start-up turns it off.
void SetMultiUserSaveFolder(bool on);
bool IsMultiUserSaveFolder();

// The version of an executable file, one byte a number from the highest down; 0xFFFFFFFF when
// it cannot be read.
DWORD GetFileVersionNumber(const WCHAR* path);
// A "FileVersion" string of four numbers 0..255 packed the same way; 0xFFFFFFFF (logged) else.
DWORD PackFileVersion(const WCHAR* text);
// The display devices for the report.
void QueryDisplayDevices(std::u16string* out);

// The command line's first word, matched exactly: "setting" runs the settings dialog alone and
// ends the run (false); "boot" forces the boot-settings dialog. True when the start-up goes on.
bool ReadCommandLine(const WCHAR* commandLine, bool* bootDialogForced);
// The "setting" run; always true.
bool RunSettingsOnly();
// Stores a window position that centres the window on the primary work area (new settings).
void StoreCenteredWindowPosition();

// The settings subsystem's part in the "setting" run. SetSettingsStartup(nullptr) installs the
// stand-in: no settings file yet, nothing to show.
class ISettingsStartup {
public:
    virtual ~ISettingsStartup() = default;
    virtual HRESULT LoadSystemSettings() = 0;
    virtual void ResetSystemSettings() = 0;
    // Modal, for the global settings record, the key assignment and the analog settings.
    virtual void RunSettingsDialog() = 0;
    virtual HRESULT SaveSystemSettings() = 0;
};
ISettingsStartup* SetSettingsStartup(ISettingsStartup* services);
