// The settings file "MirabuOvertureSys.bin" in the save folder: the save container's start with
// the kind "SYSM" and a zero word under one CRC, the settings record's 99 fields under another,
// then the key assignment's block and the analog settings' block. It is written through the
// save-file writer, so a failed or killed save keeps the previous file.
#pragma once

#include <string>

#include "common/systemoption/KeyAssignInfo.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CSystemInf;
struct SBootBlock;

constexpr WCHAR SYSTEM_FILE_NAME[] = u"MirabuOvertureSys.bin";
constexpr DWORD SYSTEM_FILE_HEADER_SIZE = 28; // through the header CRC
constexpr DWORD SYSTEM_FILE_FIELDS_END = 292; // through the fields' CRC
constexpr DWORD DEFAULT_KEY_ASSIGN_COUNT = 55;

extern CKeyAssignInfo g_KeyAssignInfo;
extern CAnalogKeySettingPack g_AnalogKeySettings;

// The settings file's full path in the save folder.
std::u16string GetSystemSettingsPath();

// The file into (from) the three globals. Saving is refused with 0x80040202 in configuration
// mode, the file untouched.
HRESULT LoadSystemSettings();
HRESULT SaveSystemSettings();
// Defaults into the three globals.
void ResetSystemSettings();

HRESULT ReadSystemFileFromPath(const WCHAR* path, CSystemInf* record, CKeyAssignInfo* keys,
                               CAnalogKeySettingPack* analog, DWORD* bytesRead);
HRESULT WriteSystemFileToPath(const WCHAR* path, CSystemInf* record, CKeyAssignInfo* keys,
                              CAnalogKeySettingPack* analog, DWORD* bytesWritten);
// At the handle's position. A failed read leaves what was read so far (after a header that
// checks out, the defaults and the fields read before the failure).
HRESULT ReadSystemFile(HANDLE file, CSystemInf* record, CKeyAssignInfo* keys,
                       CAnalogKeySettingPack* analog, DWORD* bytesRead);
HRESULT WriteSystemFile(HANDLE file, CSystemInf* record, CKeyAssignInfo* keys,
                        CAnalogKeySettingPack* analog, DWORD* bytesWritten);
// The body after the header: the fields, their CRC, then the two blocks.
HRESULT ReadSystemFileFields(HANDLE file, CSystemInf* record, CKeyAssignInfo* keys,
                             CAnalogKeySettingPack* analog);

// Clears the assignment and adds the 55 default rows in order.
bool SetDefaultKeyAssign(CKeyAssignInfo* keys);
HRESULT SetDefaultAnalogSettings(CAnalogKeySettingPack* analog);

// False for device choices no device accepts (an unknown device type, a texture filter above
// anisotropic x32, anti-aliasing other than 0 or 2 to 16): start-up treats such a file as
// damaged rather than failing to create the device on every start.
bool IsBootSettingUsable(const SBootBlock* block);
