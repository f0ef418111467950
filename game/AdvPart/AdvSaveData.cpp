/*
 * Holds the adventure's saved state in memory and turns it into a save chunk and back. Write opens
 * the chunk, stores the fixed-size record with its CRC and then appends a state block for each
 * effect or object whose active flag is set. Read goes the same way: the flags decoded from the
 * record decide which blocks it expects next, so the block order in Write and Read must stay the
 * same. One field walk, VisitFields, serves both encoding and decoding, while Reset supplies the
 * values that an older record does not contain.
 */
#include "game/AdvPart/AdvSaveData.h"

#include <cstring>
#include <vector>

#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveFile.h"
#include "game/SaveData/StandInBlock.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/DataFileUtil.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kChunkTag = MakeFourCC('A', 'D', 'V', 'C');
constexpr char kRecordTag[4] = {'A', 'D', 'V', 's'};

// Walks the record's fields in file order; version 0 lacks the call depth and the reserved
// value. The same walk encodes and decodes, so the two cannot drift apart.
template <class Record, class Visitor> void VisitFields(Record& r, Visitor& v, bool version1) {
    // Adding, dropping or moving a visit changes the file layout, and the two size constants must
    // follow. Version 1 has 4 bytes of tag, 3172 of fields and 2 of CRC, together 3178. Version 0
    // lacks two DWORDs, which leaves 3170.
    v.U8(r.startKind);
    v.U8(r.reservedByte1);
    v.U8(r.reservedByte2);
    v.U8(r.reservedByte3);
    v.U8(r.dungeonActive);
    v.U8(r.fieldMapActive);
    v.U8(r.dungeonSaveAllowed);
    v.U8(r.vibrateActive);
    v.U32(r.vibrateValue);
    v.U8(r.shakeActive);
    v.U32(r.shakeValue);
    v.U8(r.focusLineActive);
    v.U32(r.focusLineValue);
    v.U8(r.smoothActive);
    v.U32(r.smoothValue);
    v.U8(r.wedObjectActive);
    v.U32(r.wedObjectValue);
    v.Text(r.wedObjectName);
    v.U8(r.wedObjectVisible);
    v.Text(r.wedSubAnimName);
    v.U8(r.wedSubAnimValue);
    v.Text(r.dungeonScenario);
    v.Text(r.dungeonLabel);
    if (version1) {
        v.U32(r.dungeonCallDepth);
    }
    v.Text(r.fieldMapScenario);
    v.Text(r.fieldMapLabel);
    if (version1) {
        v.U32(r.reservedValue);
    }
    v.U8(r.textDisplayMode);
    v.U32(r.trayButtonMask);
    v.U8(r.reopenGameMenu);
}

// Text writes the whole array and not just the characters up to the terminator, which gives the
// record its fixed length: 260 units take 520 bytes, however short the string is.
struct SEncoder {
    std::vector<BYTE> bytes;
    void U8(BYTE value) { bytes.push_back(value); }
    void U32(DWORD value) {
        BYTE b[4];
        le::Store32(b, value);
        bytes.insert(bytes.end(), b, b + 4);
    }
    template <size_t N> void Text(const WCHAR (&text)[N]) {
        for (WCHAR unit : text) {
            BYTE b[2];
            le::Store16(b, static_cast<WORD>(unit));
            bytes.insert(bytes.end(), b, b + 2);
        }
    }
};

// Advances a bare pointer and does not know where the buffer ends, so the buffer must hold the
// full record size of the version being walked. The method names match those of SEncoder, which
// lets VisitFields take either one.
struct SDecoder {
    const BYTE* at;
    void U8(BYTE& value) { value = *at++; }
    void U32(DWORD& value) {
        value = le::Load32(at);
        at += 4;
    }
    template <size_t N> void Text(WCHAR (&text)[N]) {
        for (WCHAR& unit : text) {
            unit = static_cast<WCHAR>(le::Load16(at));
            at += 2;
        }
        // Names go on to file look-ups: never past the array.
        text[N - 1] = 0;
    }
};

template <size_t N> void ClearText(WCHAR (&text)[N]) {
    std::memset(text, 0, sizeof(text));
}

} // namespace

// The constructor and Read both depend on this list being complete. A version 0 record does not
// set dungeonCallDepth and reservedValue, so they keep the zeros given here. A new field belongs
// here and in CopyFrom, and in VisitFields too if the record is to store it.
HRESULT CAdvSaveData::Reset() {
    startKind = AdvStartNewGame;
    reservedByte1 = 0;
    reservedByte2 = 0;
    reservedByte3 = 0;
    dungeonActive = 0;
    fieldMapActive = 0;
    dungeonSaveAllowed = 0;
    vibrateActive = 0;
    vibrateValue = 0;
    vibrateState = VibrateParams();
    shakeActive = 0;
    shakeValue = 0;
    shakeState = ShakeParams();
    focusLineActive = 0;
    focusLineValue = 0;
    focusLineState = FocusLineParam();
    smoothActive = 0;
    smoothValue = 0;
    smoothState = SmoothParams();
    wedObjectActive = 0;
    wedObjectValue = 0;
    ClearText(wedObjectName);
    wedObjectVisible = 0;
    ClearText(wedSubAnimName);
    wedSubAnimValue = 0;
    wedObjectState = SAdvWedObjectSettings();
    ClearText(dungeonScenario);
    ClearText(dungeonLabel);
    dungeonCallDepth = 0;
    ClearText(fieldMapScenario);
    ClearText(fieldMapLabel);
    reservedValue = 0;
    textDisplayMode = 0;
    // A set bit means enabled, so the tray buttons start out enabled; a zero mask would disable
    // them.
    trayButtonMask = 0xFFFFFFFFu;
    reopenGameMenu = 0;
    return S_OK;
}

HRESULT CAdvSaveData::CopyFrom(const CAdvSaveData* source) {
    if (source == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // memcpy must not be given overlapping ranges, so a copy onto itself ends here.
    if (source == this) {
        return S_OK;
    }
    startKind = source->startKind;
    reservedByte1 = source->reservedByte1;
    reservedByte2 = source->reservedByte2;
    reservedByte3 = source->reservedByte3;
    dungeonActive = source->dungeonActive;
    fieldMapActive = source->fieldMapActive;
    dungeonSaveAllowed = source->dungeonSaveAllowed;
    vibrateActive = source->vibrateActive;
    vibrateValue = source->vibrateValue;
    vibrateState = source->vibrateState;
    shakeActive = source->shakeActive;
    shakeValue = source->shakeValue;
    shakeState = source->shakeState;
    focusLineActive = source->focusLineActive;
    focusLineValue = source->focusLineValue;
    focusLineState = source->focusLineState;
    smoothActive = source->smoothActive;
    smoothValue = source->smoothValue;
    smoothState = source->smoothState;
    wedObjectActive = source->wedObjectActive;
    wedObjectValue = source->wedObjectValue;
    // Whole arrays are copied, including what follows the terminator, so the copy encodes to the
    // same bytes as its source.
    std::memcpy(wedObjectName, source->wedObjectName, sizeof(wedObjectName));
    wedObjectVisible = source->wedObjectVisible;
    std::memcpy(wedSubAnimName, source->wedSubAnimName, sizeof(wedSubAnimName));
    wedSubAnimValue = source->wedSubAnimValue;
    wedObjectState = source->wedObjectState;
    std::memcpy(dungeonScenario, source->dungeonScenario, sizeof(dungeonScenario));
    std::memcpy(dungeonLabel, source->dungeonLabel, sizeof(dungeonLabel));
    dungeonCallDepth = source->dungeonCallDepth;
    std::memcpy(fieldMapScenario, source->fieldMapScenario, sizeof(fieldMapScenario));
    std::memcpy(fieldMapLabel, source->fieldMapLabel, sizeof(fieldMapLabel));
    reservedValue = source->reservedValue;
    textDisplayMode = source->textDisplayMode;
    trayButtonMask = source->trayButtonMask;
    reopenGameMenu = source->reopenGameMenu;
    return S_OK;
}

bool CAdvSaveData::IsTrayButtonEnabled(DWORD button) const {
    // The bound also keeps the shift below in range; shifting a 32-bit value by 32 or more is
    // undefined.
    if (button >= ADV_TRAY_BUTTON_COUNT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return (trayButtonMask & (1u << button)) != 0;
}

void CAdvSaveData::SetTrayButtonEnabled(DWORD button, bool on) {
    if (button >= ADV_TRAY_BUTTON_COUNT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    if (on) {
        trayButtonMask |= 1u << button;
    } else {
        // Switching off button 1 turns 0xFFFFFFFF into 0xFFFFFFFD; the other bits stay as they
        // are.
        trayButtonMask &= ~(1u << button);
    }
}

HRESULT CAdvSaveData::Write(IRWFile* file, DWORD version) const {
    if (file == nullptr || version > ADV_CHUNK_VERSION) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, kChunkTag, version);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = WriteRecord(file, version);
    // Each step runs only while hr is still a success, so a failure skips the remaining blocks and
    // keeps its own code.
    if (SUCCEEDED(hr) && vibrateActive != 0) {
        hr = SaveScreenVibrateState(file, &vibrateState);
    }
    if (SUCCEEDED(hr) && shakeActive != 0) {
        hr = SaveScreenShakeState(file, &shakeState);
    }
    if (SUCCEEDED(hr) && focusLineActive != 0) {
        hr = SaveFocusLineState(file, &focusLineState);
    }
    if (SUCCEEDED(hr) && smoothActive != 0) {
        hr = SaveScreenSmoothState(file, &smoothState);
    }
    if (SUCCEEDED(hr) && wedObjectActive != 0) {
        hr = WriteAdvWedObjectState(file, &wedObjectState);
    }
    // EndChunk runs after a failed step as well and is handed that result, so a chunk that was
    // begun is also ended.
    hr = EndChunk(&chunk, hr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CAdvSaveData::Read(IRFile* file) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    UINT64 end = 0;
    DWORD version = 0;
    HRESULT hr = ReadChunkStart(file, kChunkTag, ADV_CHUNK_VERSION, &end, nullptr, &version);
    if (FAILED(hr)) {
        return hr;
    }
    // The old contents are dropped only after the chunk start has been read, so a failure up to
    // that point leaves them untouched. Without the reset, an effect that is inactive in this save
    // would keep its state from an earlier load.
    Reset();
    hr = version == 0 ? ReadRecordV0(file) : ReadRecordV1(file);
    if (SUCCEEDED(hr) && vibrateActive != 0) {
        hr = LoadScreenVibrateState(file, &vibrateState);
    }
    if (SUCCEEDED(hr) && shakeActive != 0) {
        hr = LoadScreenShakeState(file, &shakeState);
    }
    if (SUCCEEDED(hr) && focusLineActive != 0) {
        hr = LoadFocusLineState(file, &focusLineState);
    }
    if (SUCCEEDED(hr) && smoothActive != 0) {
        hr = LoadScreenSmoothState(file, &smoothState);
    }
    if (SUCCEEDED(hr) && wedObjectActive != 0) {
        hr = ReadAdvWedObjectState(file, &wedObjectState);
    }
    if (SUCCEEDED(hr)) {
        // Checked last, once the record and its blocks have been consumed, against the end that
        // ReadChunkStart delivered.
        hr = CheckInsideChunk(file, end);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

std::vector<BYTE> CAdvSaveData::EncodeRecord(DWORD version) const {
    SEncoder encoder;
    encoder.bytes.reserve(ADV_RECORD_SIZE_V1);
    encoder.bytes.insert(encoder.bytes.end(), kRecordTag, kRecordTag + 4);
    VisitFields(*this, encoder, version != 0);
    // The CRC covers the tag and the fields, so it is taken before its own two bytes are appended.
    WORD crc = GetCrc16Init();
    CalcCrc16(encoder.bytes.data(), static_cast<DWORD>(encoder.bytes.size()), &crc);
    // The high byte goes first. In this stored form and order, running the CRC on over these two
    // bytes brings it to 0, which is what ReadRecord tests.
    encoder.bytes.push_back(crc16::StoredHigh(crc));
    encoder.bytes.push_back(crc16::StoredLow(crc));
    return encoder.bytes;
}

HRESULT CAdvSaveData::WriteRecord(IRWFile* file, DWORD version) const {
    const std::vector<BYTE> record = EncodeRecord(version);
    const HRESULT hr = file->Write(record.data(), static_cast<DWORD>(record.size()));
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CAdvSaveData::ReadRecordV0(IRFile* file) {
    return ReadRecord(file, 0);
}

HRESULT CAdvSaveData::ReadRecordV1(IRFile* file) {
    return ReadRecord(file, 1);
}

HRESULT CAdvSaveData::ReadRecord(IRFile* file, DWORD version) {
    const DWORD size = version == 0 ? ADV_RECORD_SIZE_V0 : ADV_RECORD_SIZE_V1;
    std::vector<BYTE> bytes(size);
    WORD crc = GetCrc16Init();
    // The tag is read on its own, so a foreign record is refused after 4 bytes. Both reads feed
    // the same crc variable because the stored CRC covers the tag too.
    HRESULT hr = file->ReadCrc(bytes.data(), 4, &crc);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (std::memcmp(bytes.data(), kRecordTag, 4) != 0) {
        return LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"error");
    }
    hr = file->ReadCrc(bytes.data() + 4, size - 4, &crc);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The two stored CRC bytes were fed in as well, so an intact record ends at 0. The fields are
    // decoded only after this test, so a record that fails it changes none of them.
    if (crc != 0) {
        return LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"error");
    }
    // Decoding starts behind the tag and ends two bytes before the end of the buffer, where the
    // CRC lies.
    SDecoder decoder{bytes.data() + 4};
    VisitFields(*this, decoder, version != 0);
    return S_OK;
}
