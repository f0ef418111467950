/*
 * Converts g_SystemInf to a checksummed file image and back. Saving runs BuildPayload inside
 * BuildSystemSettingsImage and hands the bytes to WriteSaveFile; loading limits the file size,
 * checks the header and both CRCs, then lets ParsePayload fill a copy that replaces the global
 * only on full success. The payload has no field tags, so BuildPayload and ParsePayload must list
 * the same fields in the same order and widths.
 */
#include "common/systemoption/SystemSettingsFile.h"

#include <cstring>

#include "common/Folders.h"
#include "common/directgraphics/DeviceCaps.h"
#include "common/savecontrol/SaveFile.h"
#include "common/systemoption/SystemInf.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"

namespace {

// The save container's start with the kind "SYSM" and a zero word, under one CRC from byte 0;
// then the fields and their own CRC.
constexpr size_t kHeaderSize = SAVE_START_SIZE + 4 + 4;
constexpr size_t kCrcSize = 2;

class CWriter {
public:
    void U8(BYTE v) { m_Data.push_back(static_cast<char>(v)); }
    // Writes the low byte first whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
    void U32(DWORD v) {
        for (int i = 0; i < 4; ++i) {
            U8(static_cast<BYTE>(v >> (8 * i)));
        }
    }
    void I32(INT32 v) { U32(static_cast<DWORD>(v)); }
    std::string& Data() { return m_Data; }

private:
    std::string m_Data;
};

// Reads what CWriter wrote, checking the bounds first; a failed read moves neither the position
// nor the output. It only views the data, which must outlive the reader.
class CReader {
public:
    explicit CReader(std::string_view data) : m_Data(data) {}
    bool U8(BYTE* v) {
        if (m_Pos + 1 > m_Data.size()) {
            return false;
        }
        *v = static_cast<BYTE>(m_Data[m_Pos++]);
        return true;
    }
    bool U32(DWORD* v) {
        if (m_Pos + 4 > m_Data.size()) {
            return false;
        }
        DWORD r = 0;
        for (int i = 0; i < 4; ++i) {
            // The cast to BYTE comes first because a signed char holding 0xFF would widen to
            // 0xFFFFFFFF and overwrite the other bytes.
            r |= static_cast<DWORD>(static_cast<BYTE>(m_Data[m_Pos + i])) << (8 * i);
        }
        m_Pos += 4;
        *v = r;
        return true;
    }
    bool I32(INT32* v) {
        DWORD u = 0;
        if (!U32(&u)) {
            return false;
        }
        *v = static_cast<INT32>(u);
        return true;
    }
    bool AtEnd() const { return m_Pos == m_Data.size(); }

private:
    std::string_view m_Data;
    size_t m_Pos = 0;
};

void WriteBootBlock(CWriter* w, const SBootBlock& b) {
    w->U32(b.adapter);
    w->U32(b.deviceType);
    w->U32(b.screenFormat);
    w->U32(b.textureFormat);
    w->U32(b.textureFilter);
    w->U32(b.antiAliasing);
    w->U8(b.hardwareTnL);
    w->U8(b.vsync);
    w->U8(b.pixelShader);
    w->U8(b.vertexShader);
    w->U8(b.mipmap);
    // Three filler bytes bring the block to 32: six words are 24, and five flags make 29.
    w->U8(0);
    w->U8(0);
    w->U8(0);
}

bool ReadBootBlock(CReader* r, SBootBlock* b) {
    BYTE pad = 0;
    // && evaluates left to right and stops at the first failure, which fixes the read order. The
    // filler bytes are read only to step over them.
    return r->U32(&b->adapter) && r->U32(&b->deviceType) && r->U32(&b->screenFormat) &&
           r->U32(&b->textureFormat) && r->U32(&b->textureFilter) && r->U32(&b->antiAliasing) &&
           r->U8(&b->hardwareTnL) && r->U8(&b->vsync) && r->U8(&b->pixelShader) &&
           r->U8(&b->vertexShader) && r->U8(&b->mipmap) && r->U8(&pad) && r->U8(&pad) &&
           r->U8(&pad);
}

std::string BuildPayload(const CSystemInf& s) {
    CWriter w;
    // GetBootSetting puts the current adapter into the block, so a change made through SetAdapter
    // alone is saved too.
    WriteBootBlock(&w, s.GetBootSetting());
    w.U8(s.IsWindowed() ? 1 : 0);
    w.I32(s.GetWindowPosX());
    w.I32(s.GetWindowPosY());
    w.U8(s.IsShowBootDialog() ? 1 : 0);
    w.U32(s.GetFrameRateChoice());
    w.U8(s.IsStopWhenInactive() ? 1 : 0);
    w.U8(s.IsKeepDisplayOn() ? 1 : 0);
    w.U8(s.GetOptionFlag242() ? 1 : 0);
    w.U32(s.GetConfirmationMask());
    w.U32(s.GetCursorType());
    w.U32(s.GetCursorHideDelay());
    w.U8(s.IsCursorToDefaultButton() ? 1 : 0);
    w.U32(s.GetCursorMoveTime());
    w.U8(s.IsCancelAutoMoveOnMouse() ? 1 : 0);
    w.U32(s.GetPadType());
    w.U8(s.IsPadVibrationOn() ? 1 : 0);
    w.U32(s.GetDiVibrationDevice());
    w.U32(s.GetDiHighFreqEffect());
    w.U32(s.GetDiLowFreqEffect());
    return std::move(w.Data());
}

// Choices no run writes: kept, they would make every later start fail (the device refuses an
// unknown filter or sample count) or run unpaced.
bool IsBootBlockSound(const SBootBlock& b) {
    // The sample count may be 0 or 2 to 16; 1 is refused.
    return b.textureFilter < static_cast<DWORD>(kTextureFilterCount) &&
           (b.antiAliasing == 0 || (b.antiAliasing >= 2 && b.antiAliasing <= 16)) &&
           (b.deviceType == D3DDEVTYPE_HAL || b.deviceType == D3DDEVTYPE_REF ||
            b.deviceType == D3DDEVTYPE_SW);
}

bool ParsePayload(std::string_view payload, CSystemInf* s) {
    CReader r(payload);
    SBootBlock boot;
    BYTE windowed = 0, showBoot = 0, stop = 0, keepOn = 0, opt242 = 0, toDefault = 0,
         cancelMove = 0, vibration = 0;
    INT32 x = 0, y = 0;
    DWORD frameRate = 0, confirm = 0, cursorType = 0, hideDelay = 0, moveTime = 0, padType = 0,
          diDevice = 0, diHigh = 0, diLow = 0;
    // Everything lands in locals first, so s is untouched if a read or a check fails. AtEnd also
    // refuses a payload with bytes left over.
    if (!(ReadBootBlock(&r, &boot) && r.U8(&windowed) && r.I32(&x) && r.I32(&y) &&
          r.U8(&showBoot) && r.U32(&frameRate) && r.U8(&stop) && r.U8(&keepOn) && r.U8(&opt242) &&
          r.U32(&confirm) && r.U32(&cursorType) && r.U32(&hideDelay) && r.U8(&toDefault) &&
          r.U32(&moveTime) && r.U8(&cancelMove) && r.U32(&padType) && r.U8(&vibration) &&
          r.U32(&diDevice) && r.U32(&diHigh) && r.U32(&diLow) && r.AtEnd())) {
        return false;
    }
    if (!IsBootBlockSound(boot) || frameRate > 3 || padType > 2) {
        return false;
    }
    s->SetBootSetting(&boot);
    s->SetWindowed(windowed != 0);
    s->SetWindowPos(x, y);
    s->SetShowBootDialog(showBoot != 0);
    s->SetFrameRateChoice(frameRate);
    s->SetStopWhenInactive(stop != 0);
    s->SetKeepDisplayOn(keepOn != 0);
    s->SetOptionFlag242(opt242 != 0);
    s->SetConfirmationMask(confirm);
    s->SetCursorType(cursorType);
    s->SetCursorHideDelay(hideDelay);
    s->SetCursorToDefaultButton(toDefault != 0);
    // The setter clamps to 1..30000, so a stored 0 comes back as 1 instead of failing the load.
    s->SetCursorMoveTime(moveTime);
    s->SetCancelAutoMoveOnMouse(cancelMove != 0);
    s->SetPadType(padType);
    s->SetPadVibrationOn(vibration != 0);
    s->SetDiVibrationDevice(diDevice);
    s->SetDiEffectAxes(diHigh, diLow);
    return true;
}

} // namespace

std::u16string GetSystemSettingsPath() {
    // The two parts are joined without adding a separator.
    return std::u16string(g_SaveFolder) + SYSTEM_SETTINGS_FILE_NAME;
}

std::string BuildSystemSettingsImage() {
    // The zero fill also supplies the zero word after the kind, which the parser checks.
    std::string image(kHeaderSize, '\0');
    BYTE* head = reinterpret_cast<BYTE*>(image.data());
    std::memcpy(head, SAVE_MAGIC, sizeof(SAVE_MAGIC));
    std::memcpy(head + 4, SAVE_SIGNATURE, sizeof(SAVE_SIGNATURE));
    std::memcpy(head + SAVE_START_SIZE, SAVE_KIND_SETTINGS, sizeof(SAVE_KIND_SETTINGS));
    // Covers the bytes from the given offset to the current end, so each call must come right
    // after its section is complete. The data pointer is fetched anew each time because appending
    // can move the string's buffer.
    const auto appendCrc = [&image](size_t from) {
        const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(image.data()) + from,
                                       image.size() - from);
        // The high byte goes first; in that order, running the CRC on over the stored value ends
        // at 0, which is the parser's test.
        image.push_back(static_cast<char>(crc16::StoredHigh(crc)));
        image.push_back(static_cast<char>(crc16::StoredLow(crc)));
    };
    appendCrc(0);
    image += BuildPayload(g_SystemInf);
    // Starting past the header and its CRC makes the second CRC cover the payload alone.
    appendCrc(kHeaderSize + kCrcSize);
    return image;
}

HRESULT ParseSystemSettingsImage(std::string_view image) {
    // Every field has a fixed width, so a default record gives the size of any payload: 84 bytes.
    static const size_t payloadSize = BuildPayload(CSystemInf()).size();
    // The exact size is settled before any byte is read, which keeps all the offsets below in
    // range. Adding or removing a field changes this size, so files written before such a change
    // are refused.
    if (image.size() != kHeaderSize + kCrcSize + payloadSize + kCrcSize) {
        return HR_RECORD_CHECK;
    }
    const BYTE* bytes = reinterpret_cast<const BYTE*>(image.data());
    const std::string_view payload = image.substr(kHeaderSize + kCrcSize, payloadSize);
    // Each CRC over its bytes and the stored value comes back to 0 for an intact file.
    if (std::memcmp(bytes, SAVE_MAGIC, sizeof(SAVE_MAGIC)) != 0 ||
        std::memcmp(bytes + 4, SAVE_SIGNATURE, sizeof(SAVE_SIGNATURE)) != 0 ||
        std::memcmp(bytes + SAVE_START_SIZE, SAVE_KIND_SETTINGS, sizeof(SAVE_KIND_SETTINGS)) != 0 ||
        le::Load32(bytes + SAVE_START_SIZE + 4) != 0 ||
        crc16::Update(0, bytes, kHeaderSize + kCrcSize) != 0 ||
        crc16::Update(0, bytes + kHeaderSize + kCrcSize, payloadSize + kCrcSize) != 0) {
        return HR_RECORD_CHECK;
    }
    // Parsed into a copy first: a record that does not parse changes nothing.
    CSystemInf parsed = g_SystemInf;
    if (!ParsePayload(payload, &parsed)) {
        return HR_RECORD_CHECK;
    }
    g_SystemInf = parsed;
    return S_OK;
}

// On failure g_SystemInf keeps its values; going back to the defaults is left to the caller
// through ResetSystemSettings.
HRESULT LoadSystemSettings() {
    static const size_t fileSize = BuildSystemSettingsImage().size();
    std::string image;
    // A file no record can fill is not read at all (a huge one would cost seconds and memory).
    if (!mirabu::ReadWholeFile(GetSystemSettingsPath(), &image, fileSize)) {
        // The error is fetched before another call can overwrite it. A file that is too large
        // counts as a bad record, and a failure that set no error counts as a missing file.
        const DWORD error = GetLastError();
        const HRESULT hr = error == ERROR_FILE_TOO_LARGE ? HR_RECORD_CHECK
                           : error != 0                  ? HRESULT_FROM_WIN32(error)
                                                         : HR_FILE_NOT_FOUND;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = ParseSystemSettingsImage(image);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return hr;
}

HRESULT SaveSystemSettings() {
    const std::string image = BuildSystemSettingsImage();
    return WriteSaveFile(GetSystemSettingsPath().c_str(), [&image](HANDLE file) {
        // The head, then the fields.
        const DWORD head = static_cast<DWORD>(kHeaderSize + kCrcSize);
        HRESULT hr = WriteSaveBytes(file, image.data(), head, nullptr);
        if (SUCCEEDED(hr)) {
            // Runs only if the head was written, and sends the remaining 86 bytes: the payload and
            // its CRC.
            hr = WriteSaveBytes(file, image.data() + head, static_cast<DWORD>(image.size()) - head,
                                nullptr);
        }
        return hr;
    });
}

void ResetSystemSettings() {
    // Changes memory only, including settings the file does not hold; the file stays as it is
    // until SaveSystemSettings.
    g_SystemInf = CSystemInf();
}
