// The read-text record "SWTC" of the global save on arbitrary bytes: read as it stands and once
// more with the header's and every entry's CRCs stamped to match, so that mutated counts, names
// and sizes get past the checks. A record that reads answers and grows as a fresh one does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "lib/user/SkipText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

namespace {

constexpr size_t kEntryHead = 132;

void ReadRecord(const std::string& bytes) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"record.swtc", bytes);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    CBitSwitchDynamic record;
    const HRESULT hr = record.Read(file);
    CloseHandle(file);
    if (FAILED(hr)) {
        return;
    }
    const DWORD words = record.GetWordCount(u"a");
    if (words % kBitSwitchGrowWords != 0 || words > kBitSwitchMaxWords) {
        std::abort(); // a set the reader should have refused
    }
    if (FAILED(record.Set(u"a", 4096)) || !record.IsSet(u"a", 4096) || record.IsSet(u"a", 4097)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    ReadRecord(bytes);
    if (bytes.size() >= kBitSwitchHeaderSize) {
        fuzzsupport::StampCrc(&bytes, 0, 8, 8);
        // Each entry's head; the words keep their CRC, so a size mismatch still shows.
        size_t at = kBitSwitchHeaderSize;
        while (at + kEntryHead + 2 <= bytes.size()) {
            fuzzsupport::StampCrc(&bytes, at, kEntryHead, at + kEntryHead);
            const size_t setBytes = fuzzsupport::GetU32(bytes, at + 128);
            at += kEntryHead + 2 + (setBytes != 0 ? setBytes + 2 : 0);
        }
        ReadRecord(bytes);
    }
    mirabu::MemoryFiles::Clear();
    return 0;
}
