/*
 * Frames a payload as a record image and moves such images to and from disk. An image is a 12-byte
 * header, the payload and a two-byte CRC, with header numbers in little-endian order. Building and
 * splitting work in memory only; the file functions carry the bytes without checking them, so an
 * image that was read still has to go through SplitRecordImage.
 */
#include "common/savecontrol/RecordFile.h"

#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"

namespace {
constexpr size_t kHeaderSize = 12; // signature, version, payload size
static_assert(RecordImageSize(0) == kHeaderSize + 2);
} // namespace

std::string BuildRecordImage(const char (&signature)[4], DWORD version, std::string_view payload) {
    std::string image(kHeaderSize, '\0');
    std::memcpy(image.data(), signature, 4);
    le::Store32(reinterpret_cast<BYTE*>(image.data()) + 4, version);
    le::Store32(reinterpret_cast<BYTE*>(image.data()) + 8, static_cast<DWORD>(payload.size()));
    image += payload;
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(payload.data()), payload.size());
    // High byte first: this order lets SplitRecordImage run the CRC on over both bytes and end at
    // 0.
    image.push_back(static_cast<char>(crc16::StoredHigh(crc)));
    image.push_back(static_cast<char>(crc16::StoredLow(crc)));
    return image;
}

// On success the payload is a view into the image's bytes, so it must not outlive them; on failure
// it is left unchanged.
HRESULT SplitRecordImage(std::string_view image, const char (&signature)[4], DWORD version,
                         std::string_view* payload) {
    // The length test comes first: it keeps the header reads in bounds and the subtraction below
    // from wrapping.
    if (image.size() < kHeaderSize + 2 || std::memcmp(image.data(), signature, 4) != 0) {
        return HR_RECORD_CHECK;
    }
    const BYTE* bytes = reinterpret_cast<const BYTE*>(image.data());
    const DWORD size = le::Load32(bytes + 8);
    // A 19-byte image must state 19 - 12 - 2 = 5, so cut or extended files fail here.
    if (le::Load32(bytes + 4) != version || size != image.size() - kHeaderSize - 2) {
        return HR_RECORD_CHECK;
    }
    // The CRC over the payload and its stored value comes back to 0 for an intact record.
    const std::string_view checked = image.substr(kHeaderSize);
    if (crc16::Update(0, reinterpret_cast<const BYTE*>(checked.data()), checked.size()) != 0) {
        return HR_RECORD_CHECK;
    }
    *payload = image.substr(kHeaderSize, size);
    return S_OK;
}

HRESULT ReadRecordFile(const std::u16string& path, size_t maxPayload, std::string* image) {
    // A file no record can fill is not read at all (a huge one would cost seconds and memory).
    if (!mirabu::ReadWholeFile(path, image, RecordImageSize(maxPayload))) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_TOO_LARGE) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        // HRESULT_FROM_WIN32(0) is S_OK, so without the substitute code a failed read could pass
        // as success.
        return LogPrintfHr(HRESULT_FROM_WIN32(error != 0 ? error : ERROR_FILE_NOT_FOUND), SRCLOC,
                           LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT WriteRecordFile(const std::u16string& path, const std::string& image) {
    if (!mirabu::WriteWholeFileAtomic(path, image)) {
        const DWORD error = GetLastError();
        return LogPrintfHr(HRESULT_FROM_WIN32(error != 0 ? error : ERROR_WRITE_FAULT), SRCLOC,
                           LogLevelError, u"error");
    }
    return S_OK;
}
