#include "common/savecontrol/GlobalSave.h"

#include "common/Folders.h"
#include "common/savecontrol/RecordFile.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/Logger.h"

namespace {

constexpr char kSignature[4] = {'M', 'O', 'G', 'S'};
constexpr DWORD kVersion = 1;

// The progress the global save carries; nothing is recorded in it yet, so the record is the
// fixed header and a reserved word.
struct SGlobalProgress {
    DWORD reserved = 0;
};
constexpr size_t kPayloadSize = 4;
SGlobalProgress s_Progress;

} // namespace

std::u16string GetGlobalSavePath() {
    return std::u16string(g_SaveFolder) + GLOBAL_SAVE_FILE_NAME;
}

std::string BuildGlobalSaveImage() {
    BYTE payload[kPayloadSize];
    le::Store32(payload, s_Progress.reserved);
    return BuildRecordImage(kSignature, kVersion,
                            std::string_view(reinterpret_cast<const char*>(payload), kPayloadSize));
}

HRESULT ParseGlobalSaveImage(std::string_view image) {
    std::string_view payload;
    if (FAILED(SplitRecordImage(image, kSignature, kVersion, &payload)) ||
        payload.size() != kPayloadSize) {
        return HR_RECORD_CHECK;
    }
    s_Progress.reserved = le::Load32(reinterpret_cast<const BYTE*>(payload.data()));
    return S_OK;
}

HRESULT LoadGlobalSave() {
    std::string image;
    HRESULT hr = ReadRecordFile(GetGlobalSavePath(), kPayloadSize, &image);
    if (SUCCEEDED(hr)) {
        hr = ParseGlobalSaveImage(image);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return hr;
}

HRESULT SaveGlobalSave() {
    return WriteRecordFile(GetGlobalSavePath(), BuildGlobalSaveImage());
}

void ResetGlobalSave() {
    s_Progress = SGlobalProgress();
}
