// The window skin database on arbitrary text: every statement table and argument reader of the
// skin file. When dtfac compiles the input, the compiled form must load with the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/File.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

HRESULT LoadBytes(std::string_view bytes, bool compiled, DWORD* skins) {
    const std::u16string path = fuzzsupport::PutMemoryFile(u"skin.dtax", bytes);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::abort();
    }
    static AdvWindow::CSkinDatabase database;
    const HRESULT hr = database.Load(file, static_cast<DWORD>(bytes.size()), compiled);
    CloseHandle(file);
    *skins = database.GetSkinCount();
    for (DWORD i = 0; i < database.GetImageSetCount(); ++i) {
        if (database.FindImageSetIndex(database.GetImageSetNameAt(i)) != static_cast<INT32>(i)) {
            std::abort(); // every name is kept once
        }
    }
    database.Clear();
    return hr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    DWORD textSkins = 0;
    const HRESULT textResult = LoadBytes(input, false, &textSkins);
    std::string binary;
    std::string errors;
    if (dtfac::Compile(input, "fuzz", &binary, &errors)) {
        DWORD compiledSkins = 0;
        if (LoadBytes(binary, true, &compiledSkins) != textResult || compiledSkins != textSkins) {
            std::abort(); // the two forms disagree
        }
    }
    return 0;
}
