// The global save "MirabuOverture000.bin": progress kept across games, written beside the
// settings in the save folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr WCHAR GLOBAL_SAVE_FILE_NAME[] = u"MirabuOverture000.bin";

// The game's part of the global save.
class IGlobalSaveData {
public:
    virtual ~IGlobalSaveData() = default;
    // Prepares the game's part; called before the global save is read.
    virtual HRESULT Initialize() = 0;
};

std::u16string GetGlobalSavePath();
// A missing file gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), a damaged one HR_RECORD_CHECK.
HRESULT LoadGlobalSave();
// A failed write leaves the old file as it was.
HRESULT SaveGlobalSave();
void ResetGlobalSave();

// The file's bytes and their check (tests, tools).
std::string BuildGlobalSaveImage();
HRESULT ParseGlobalSaveImage(std::string_view image);
