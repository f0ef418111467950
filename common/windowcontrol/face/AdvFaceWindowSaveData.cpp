#include "common/windowcontrol/face/AdvFaceWindowSaveData.h"

#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace AdvFaceWindow {

namespace {

constexpr BYTE kTag[4] = {'F', 'A', 'M', 's'};

HRESULT FileFailure() {
    const HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : E_FAIL;
}

} // namespace

HRESULT CFaceSaveData::CopyFrom(const CFaceSaveData* other) {
    if (other == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    Clear();
    return S_OK;
}

HRESULT CFaceSaveData::Save(HANDLE file) const {
    BYTE block[kFaceSaveHeaderSize + 2] = {};
    std::memcpy(block, kTag, 4);
    le::Store32(block + 4, 0);
    const WORD crc = CalcCrc16(block, 8, nullptr);
    block[8] = crc16::StoredHigh(crc);
    block[9] = crc16::StoredLow(crc);
    // No records: their CRC is 0.
    if (!WriteFileCrc(file, block, sizeof(block), nullptr)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CFaceSaveData::Load(HANDLE file) {
    Clear();
    BYTE header[kFaceSaveHeaderSize];
    WORD crc = GetCrc16Init();
    if (!ReadFileCrc(file, header, 4, &crc)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    if (std::memcmp(header, kTag, 4) != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    if (!ReadFileCrc(file, header + 4, 6, &crc)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    if (crc != 0 || le::Load32(header + 4) != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    BYTE stored[2];
    crc = GetCrc16Init();
    if (!ReadFileCrc(file, stored, 2, &crc)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    if (crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

} // namespace AdvFaceWindow
