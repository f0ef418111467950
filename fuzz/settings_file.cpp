// The settings file's reader on arbitrary bytes, as it stands and once more with both CRCs
// stamped to match, so that mutations of the fields get past the checks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "fuzz/support/FuzzSupport.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"

namespace {

// Computes the CRC of bytes [from, crcAt) and stores it right after them, high byte first. The
// caller must keep from <= crcAt, or the unsigned length wraps.
void StampCrc(std::string* bytes, size_t from, size_t crcAt) {
    // Both CRC bytes must fit: with crcAt 10, 12 bytes are enough, while 11 leave the string
    // unchanged.
    if (crcAt + 2 > bytes->size()) {
        return;
    }
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(bytes->data()) + from, crcAt - from);
    (*bytes)[crcAt] = static_cast<char>(crc16::StoredHigh(crc));
    (*bytes)[crcAt + 1] = static_cast<char>(crc16::StoredLow(crc));
}

void Read(const std::string& bytes) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"MirabuOvertureSys.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return;
    }
    CSystemInf record;
    CKeyAssignInfo keys;
    CAnalogKeySettingPack analog;
    DWORD bytesRead = 0;
    // The result is dropped because refusing arbitrary bytes is a normal outcome.
    ReadSystemFile(file.GetHandle(), &record, &keys, &analog, &bytesRead);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Read(bytes);
    std::string stamped = bytes;
    StampCrc(&stamped, 0, SYSTEM_FILE_HEADER_SIZE - 2);
    // The second CRC covers the fields from the header's end, so neither stamp changes bytes the
    // other covers.
    StampCrc(&stamped, SYSTEM_FILE_HEADER_SIZE, SYSTEM_FILE_FIELDS_END - 2);
    // Equal when the input is too short to stamp or its CRCs already match; a second read would
    // only repeat the first.
    if (stamped != bytes) {
        Read(stamped);
    }
    return 0;
}
