// The screen effects' fixed save records ("FCSL", "SHAK") on arbitrary bytes. The first byte
// picks the reader; the rest is the block, tried as it stands and once more with its CRC
// stamped to match, so that mutated fields get past the check. A refused block must leave the
// caller's record as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/screeneffect/Shake.h"
#include "fuzz/support/FuzzSupport.h"
#include "lib/app/File.h"

namespace {

// A recognisable pattern in every byte of a record (its padding included), so a refused block
// that wrote into the caller's record shows.
template <typename Record> void FillBytes(Record* record) {
    static_assert(std::is_trivially_copyable_v<Record>);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(record);
    std::fill(bytes, bytes + sizeof(Record), static_cast<unsigned char>(0x5A));
}

template <typename Record, typename Load>
void ReadBlock(const std::string& bytes, const Record& sentinel, Load load) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"block.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return;
    }
    Record record = sentinel;
    if (FAILED(load(&file, &record)) && std::memcmp(&record, &sentinel, sizeof(record)) != 0) {
        std::abort(); // a refused block wrote into the caller's record
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool focusLines = (data[0] & 1) == 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t blockSize = focusLines ? FOCUSLINE_BLOCK_SIZE : SHAKE_BLOCK_SIZE;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (bytes.size() < blockSize) {
                break;
            }
            fuzzsupport::StampCrc(&bytes, 0, blockSize - 2, blockSize - 2);
        }
        if (focusLines) {
            FocusLineParam sentinel;
            FillBytes(&sentinel);
            ReadBlock(bytes, sentinel,
                      [](IRFile* f, FocusLineParam* p) { return LoadFocusLineState(f, p); });
        } else {
            ShakeParams sentinel;
            FillBytes(&sentinel);
            ReadBlock(bytes, sentinel,
                      [](IRFile* f, ShakeParams* p) { return LoadScreenShakeState(f, p); });
        }
    }
    return 0;
}
