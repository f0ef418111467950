// The key assignment's "KyAI" block and the 17 "AKSt" analog chunks on arbitrary bytes. The first
// byte picks the reader; the rest is the block, tried as it stands and, for the key block, once
// more with the header's and every record's CRC stamped to match, so that mutated records get
// past the checks and reach the set's own rules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/systemoption/KeyAssignInfo.h"
#include "fuzz/support/FuzzSupport.h"
#include "lib/app/File.h"

namespace {

constexpr size_t kHeadSize = 8;
constexpr size_t kRecordSize = 19;

void StampKeyBlock(std::string* bytes) {
    if (bytes->size() < kHeadSize + 2) {
        return;
    }
    fuzzsupport::StampCrc(bytes, 0, kHeadSize, kHeadSize);
    for (size_t at = kHeadSize + 2; at + kRecordSize + 2 <= bytes->size(); at += kRecordSize + 2) {
        fuzzsupport::StampCrc(bytes, at, kRecordSize, at + kRecordSize);
    }
}

void Read(const std::string& bytes, bool keys) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"block.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return;
    }
    if (keys) {
        CKeyAssignInfo set;
        set.Read(file.GetHandle());
        // Whatever was read keeps the set's rules, so it writes and reads back.
        CKeyAssignInfo copy;
        copy.Assign(set);
    } else {
        CAnalogKeySettingPack pack;
        pack.ReadFromHandle(file.GetHandle());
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
    const bool keys = (data[0] & 1) == 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    Read(bytes, keys);
    if (keys) {
        StampKeyBlock(&bytes);
        Read(bytes, keys);
    }
    return 0;
}
