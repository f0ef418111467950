// The "ZBTS" block of a message's text on arbitrary bytes: read as it stands and once more with
// its CRCs stamped to match, so that mutated sizes, marks and records get past the checks. A
// stream that reads must hold records that fill exactly its used size and keep working.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "lib/app/ByteOrder.h"
#include "lib/user/ZuiBinaryTextScript.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

namespace {

void ReadStream(const std::string& bytes) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"text.zbts", bytes);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    CZbtsStream s;
    const HRESULT hr = s.Read(file);
    CloseHandle(file);
    if (FAILED(hr)) {
        return;
    }
    DWORD offset = s.GetUsed() != 0 ? 4 : 0;
    for (DWORD i = 0; i < s.GetRecordCount(); ++i) {
        const BYTE* record = s.GetRecord(i);
        offset += 4 + le::Load32(record);
        ZbtsRecordCharCount(record);
    }
    if (offset != s.GetUsed() || s.GetMarkCount() != s.GetRecordCount()) {
        std::abort(); // the records do not fill the stream, or the mark was not rolled back to
    }
    s.AppendText("A\nB");
    s.SetMark();
    s.NewRecord();
    s.Rollback();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    ReadStream(bytes);
    if (bytes.size() >= kZbtsHeaderSize) {
        fuzzsupport::StampCrc(&bytes, 0, 16, 16);
        const size_t dataSize = fuzzsupport::GetU32(bytes, 4);
        if (dataSize <= bytes.size() && bytes.size() - kZbtsHeaderSize >= dataSize + 2) {
            fuzzsupport::StampCrc(&bytes, kZbtsHeaderSize, dataSize, kZbtsHeaderSize + dataSize);
        }
        ReadStream(bytes);
    }
    mirabu::MemoryFiles::Clear();
    return 0;
}
