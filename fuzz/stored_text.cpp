// The stored record of a shown text: the data chunk's header, the "ATxI" record and all its
// blocks (ZBTS, RUBY, HYLK, FONT, INDT, CDCl, FAMs), on arbitrary bytes. Read as it stands and
// once more with the chunk header's and the record header's CRCs stamped to match. A pack that
// loads copies into another and finds the end of its text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/textcontrol/AdvTextInfoPack.h"
#include "fuzz/support/FuzzSupport.h"
#include "lib/app/CRC.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

namespace {

void LoadPack(const std::string& bytes) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"text.atxi", bytes);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    CAdvTextInfoPack pack;
    const HRESULT hr = pack.Load(file);
    CloseHandle(file);
    if (FAILED(hr)) {
        return;
    }
    CAdvTextInfoPack copy;
    copy.CopyFrom(&pack);
    copy.UpdateTextEnd();
    for (DWORD i = 0; i <= copy.m_VoiceCount; ++i) {
        copy.GetVoiceId(i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    LoadPack(bytes);
    if (bytes.size() >= DATA_CHUNK_HEADER_SIZE + kTextInfoHeaderSize + 2) {
        fuzzsupport::StampCrc(&bytes, 0, 6, 6);
        const DWORD voices = fuzzsupport::GetU32(bytes, DATA_CHUNK_HEADER_SIZE + 8);
        const size_t covered = kTextInfoHeaderSize + 4 * size_t(voices % 13);
        if (bytes.size() >= DATA_CHUNK_HEADER_SIZE + covered + 2) {
            fuzzsupport::StampCrc(&bytes, DATA_CHUNK_HEADER_SIZE, covered,
                                  DATA_CHUNK_HEADER_SIZE + covered);
        }
        LoadPack(bytes);
    }
    mirabu::MemoryFiles::Clear();
    return 0;
}
