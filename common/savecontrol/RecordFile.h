// The framing the settings file and the global save share until the save container takes them
// over: a 4-byte signature, a u32 version, a u32 payload size, the payload and its CRC-16 (high
// byte first). Whole files are read at once and written through a temporary file and a rename.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

std::string BuildRecordImage(const char (&signature)[4], DWORD version, std::string_view payload);
// The payload of an intact image; HR_RECORD_CHECK for another signature or version, a size
// that does not match the bytes, or a CRC that does not come back to 0.
HRESULT SplitRecordImage(std::string_view image, const char (&signature)[4], DWORD version,
                         std::string_view* payload);

// The bytes of a record whose payload holds at most maxPayload bytes.
constexpr size_t RecordImageSize(size_t maxPayload) {
    return 12 + maxPayload + 2;
}
// The whole file; a missing or unreadable file gives its Win32 error as HRESULT, a file larger
// than a record with maxPayload bytes HR_RECORD_CHECK before anything is read (both logged).
HRESULT ReadRecordFile(const std::u16string& path, size_t maxPayload, std::string* image);
// A failed write leaves the old file as it was (logged).
HRESULT WriteRecordFile(const std::u16string& path, const std::string& image);
