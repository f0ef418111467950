// The chunks of a stored text's decorations ("CDCl", "FONT", "HYLK", "INDT", "RUBY"). Input: a
// byte choosing the kind, then the chunk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/textcontrol/TextInfoBuffer.h"
#include "fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

namespace {

template <class TBuffer> void ReadChunk(const std::u16string& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    TBuffer buffer;
    DWORD size = 0;
    if (SUCCEEDED(buffer.Read(file, &size))) {
        // What was read copies and closes like any other entry list.
        TBuffer copy;
        copy.CopyFrom(&buffer);
    }
    CloseHandle(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::u16string path = fuzzsupport::PutMemoryFile(
        u"chunk.bin", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    switch (data[0] % 5) {
        case 0:
            ReadChunk<CTextCharDefColorInfoBuffer>(path);
            break;
        case 1:
            ReadChunk<CTextFontInfoBuffer>(path);
            break;
        case 2:
            ReadChunk<CTextHyperlinkInfoBuffer>(path);
            break;
        case 3:
            ReadChunk<CTextIndentInfoBuffer>(path);
            break;
        default:
            ReadChunk<CTextRubyInfoBuffer>(path);
            break;
    }
    mirabu::MemoryFiles::Remove(path);
    return 0;
}
