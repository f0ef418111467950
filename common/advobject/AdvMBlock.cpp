/*
 * Writes and reads one tagged block with two checksums, one over the header and one over the tag
 * and body. Both directions rest on the same rule: a CRC run on over its own two stored bytes ends
 * at 0, so the reader compares against 0. The reader goes strictly forward from the file's
 * position and hands the body over after the second check.
 */
#include "common/advobject/AdvMBlock.h"

#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

// The failure of ReadFileCrc or WriteFileCrc as an HRESULT (they have logged the cause).
HRESULT FileFailure() {
    const HRESULT hr = HResultFromLastError();
    // A failure with no system error set would otherwise come back as S_OK.
    return hr != S_OK ? hr : E_FAIL;
}

HRESULT Damaged(const SSrcLocation* at) {
    return LogPrintfHr(HR_RECORD_CHECK, at, LogLevelError, u"error");
}

// The body CRC starts from the tag's CRC.
WORD TagCrc() {
    WORD crc = GetCrc16Init();
    CalcCrc16(kAdvMBlockTag, sizeof(kAdvMBlockTag), &crc);
    return crc;
}

bool WriteStoredCrc(HANDLE file, WORD crc) {
    const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    return WriteFileCrc(file, stored, sizeof(stored), nullptr);
}

} // namespace

HRESULT WriteAdvMBlock(HANDLE file, const BYTE* body, DWORD size) {
    if (body == nullptr && size != 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    BYTE header[8];
    std::memcpy(header, kAdvMBlockTag, sizeof(kAdvMBlockTag));
    le::Store32(header + 4, size);
    WORD crc = GetCrc16Init();
    if (!WriteFileCrc(file, header, sizeof(header), &crc) || !WriteStoredCrc(file, crc)) {
        return FileFailure();
    }
    crc = TagCrc();
    if ((size != 0 && !WriteFileCrc(file, body, size, &crc)) || !WriteStoredCrc(file, crc)) {
        return FileFailure();
    }
    return S_OK;
}

HRESULT ReadAdvMBlock(HANDLE file, std::vector<BYTE>* body) {
    if (body == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    body->clear();
    WORD crc = GetCrc16Init();
    BYTE header[kAdvMBlockHeaderSize];
    if (!ReadFileCrc(file, header, 4, &crc)) {
        return FileFailure();
    }
    if (std::memcmp(header, kAdvMBlockTag, sizeof(kAdvMBlockTag)) != 0) {
        return Damaged(SRCLOC);
    }
    // Six bytes are the size and the header's stored CRC, so crc must be 0 afterwards.
    if (!ReadFileCrc(file, header + 4, 6, &crc)) {
        return FileFailure();
    }
    if (crc != 0) {
        return Damaged(SRCLOC);
    }
    const DWORD size = le::Load32(header + 4);
    // The size is checked against the bytes really there before anything is allocated.
    UINT64 left = 0;
    const HRESULT hr = GetFileBytesLeft(file, &left);
    if (FAILED(hr)) {
        return hr;
    }
    // Widened to 64 bits because a damaged size of 0xFFFFFFFF plus 2 would wrap to 1 and pass.
    if (left < UINT64(size) + kAdvMBlockTrailerSize) {
        return LogPrintfHr(HR_HANDLE_EOF, SRCLOC, LogLevelError, u"error");
    }
    // Read into a local vector so that *body stays empty if a later step fails.
    std::vector<BYTE> bytes(size);
    crc = TagCrc();
    BYTE stored[kAdvMBlockTrailerSize];
    if ((size != 0 && !ReadFileCrc(file, bytes.data(), size, &crc)) ||
        !ReadFileCrc(file, stored, sizeof(stored), &crc)) {
        return FileFailure();
    }
    if (crc != 0) {
        return Damaged(SRCLOC);
    }
    *body = std::move(bytes);
    return S_OK;
}
