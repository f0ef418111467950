#include "game/AdvPart/AdvPartWedObject.h"

#include <cstring>

#include "common/effectcontrol/screeneffect/SaveBlock.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr char kWedObjectTag[4] = {'A', 'd', 'W', 'O'};

} // namespace

HRESULT WriteAdvWedObjectState(IRWFile* file, const SAdvWedObjectSettings* settings) {
    if (file == nullptr || settings == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    DWORD words[ADV_WED_OBJECT_WORDS];
    std::memcpy(words, settings, sizeof(words));
    CSaveBlockWriter writer(file);
    writer.Bytes(kWedObjectTag, 4);
    for (DWORD i = 0; i + 1 < ADV_WED_OBJECT_WORDS; ++i) {
        writer.U32(words[i]);
    }
    const BYTE alpha = static_cast<BYTE>(words[ADV_WED_OBJECT_WORDS - 1]);
    writer.Bytes(&alpha, 1);
    return writer.Finish(SRCLOC);
}

HRESULT ReadAdvWedObjectState(IRFile* file, SAdvWedObjectSettings* settings) {
    if (file == nullptr || settings == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CSaveBlockReader reader(file);
    HRESULT hr = reader.Tag(SRCLOC, kWedObjectTag);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD words[ADV_WED_OBJECT_WORDS] = {};
    for (DWORD i = 0; i + 1 < ADV_WED_OBJECT_WORDS; ++i) {
        reader.U32(&words[i]);
    }
    BYTE alpha = 0;
    reader.Bytes(&alpha, 1);
    words[ADV_WED_OBJECT_WORDS - 1] = alpha;
    hr = reader.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    std::memcpy(settings, words, sizeof(words));
    return S_OK;
}
