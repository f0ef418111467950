#include "common/savecontrol/GlobalSave.h"

#include <cstring>

#include "common/Folders.h"
#include "lib/app/CRC.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"

namespace {

constexpr char kSignature[4] = {'M', 'O', 'G', 'S'};
constexpr DWORD kVersion = 1;
constexpr size_t kHeaderSize = 12;

// The progress the global save carries; nothing is recorded in it yet, so the record is the
// fixed header and a reserved word.
struct SGlobalProgress {
    DWORD reserved = 0;
};
SGlobalProgress s_Progress;

void PutU32(std::string* out, DWORD v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<char>(v >> (8 * i)));
    }
}

DWORD GetU32(std::string_view data, size_t at) {
    DWORD r = 0;
    for (int i = 0; i < 4; ++i) {
        r |= static_cast<DWORD>(static_cast<BYTE>(data[at + i])) << (8 * i);
    }
    return r;
}

} // namespace

std::u16string GetGlobalSavePath() {
    return std::u16string(g_SaveFolder) + GLOBAL_SAVE_FILE_NAME;
}

std::string BuildGlobalSaveImage() {
    std::string payload;
    PutU32(&payload, s_Progress.reserved);
    std::string image(kSignature, 4);
    PutU32(&image, kVersion);
    PutU32(&image, static_cast<DWORD>(payload.size()));
    image += payload;
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(payload.data()), payload.size());
    image.push_back(static_cast<char>(crc16::StoredHigh(crc)));
    image.push_back(static_cast<char>(crc16::StoredLow(crc)));
    return image;
}

HRESULT ParseGlobalSaveImage(std::string_view image) {
    if (image.size() < kHeaderSize + 2 || std::memcmp(image.data(), kSignature, 4) != 0) {
        return HR_RECORD_CHECK;
    }
    const DWORD size = GetU32(image, 8);
    if (GetU32(image, 4) != kVersion || size != 4 || image.size() != kHeaderSize + size + 2) {
        return HR_RECORD_CHECK;
    }
    const std::string_view checked = image.substr(kHeaderSize);
    if (crc16::Update(0, reinterpret_cast<const BYTE*>(checked.data()), checked.size()) != 0) {
        return HR_RECORD_CHECK;
    }
    s_Progress.reserved = GetU32(image, kHeaderSize);
    return S_OK;
}

HRESULT LoadGlobalSave() {
    std::string image;
    if (!mirabu::ReadWholeFile(GetGlobalSavePath(), &image)) {
        const DWORD error = GetLastError();
        return LogPrintfHr(HRESULT_FROM_WIN32(error != 0 ? error : ERROR_FILE_NOT_FOUND), SRCLOC,
                           LogLevelError, u"error");
    }
    const HRESULT hr = ParseGlobalSaveImage(image);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT SaveGlobalSave() {
    if (!mirabu::WriteWholeFileAtomic(GetGlobalSavePath(), BuildGlobalSaveImage())) {
        const DWORD error = GetLastError();
        return LogPrintfHr(HRESULT_FROM_WIN32(error != 0 ? error : ERROR_WRITE_FAULT), SRCLOC,
                           LogLevelError, u"error");
    }
    return S_OK;
}

void ResetGlobalSave() {
    s_Progress = SGlobalProgress();
}
