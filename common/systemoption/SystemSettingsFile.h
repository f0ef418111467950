// The settings file "MirabuOvertureSys.bin" in the save folder: the save container's start
// with the kind "SYSM", then the settings record written field by field and closed by a CRC.
// It is written through the save-file writer, so a failed write keeps the previous file.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr WCHAR SYSTEM_SETTINGS_FILE_NAME[] = u"MirabuOvertureSys.bin";

// The settings file's full path in the save folder.
std::u16string GetSystemSettingsPath();
// Reads the file into g_SystemInf. A missing file gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
// a damaged one (or one holding choices no run writes) HR_RECORD_CHECK; the record is left as
// it was in both cases.
HRESULT LoadSystemSettings();
// Writes g_SystemInf; a failed write leaves the old file as it was.
HRESULT SaveSystemSettings();
// Default values into g_SystemInf.
void ResetSystemSettings();

class ISettingsStartup;
// The settings file for the "setting" run (SetSettingsStartup).
ISettingsStartup* GetProgramSettingsStartup();

// The file's bytes for the current record, and the record from such bytes (tests, tools).
std::string BuildSystemSettingsImage();
HRESULT ParseSystemSettingsImage(std::string_view image);
