// tavoasm IN.txt OUT.bin      assembles a scenario script
// tavoasm --list FILE.bin     prints a compiled scenario in the same syntax
#include <cstdio>
#include <string>

#include "platform/base/Text.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace {

int Usage() {
    std::fputs("usage: tavoasm IN.txt OUT.bin\n       tavoasm --list FILE.bin\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return Usage();
    }
    const std::string first = argv[1];
    if (first == "--list") {
        std::string text;
        const HRESULT hr = tavoasm::ListFile(mirabu::Utf8ToUtf16(argv[2]), &text);
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: not a readable compiled scenario (hr=0x%08X)\n", argv[2],
                         static_cast<unsigned>(hr));
            return 1;
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (!first.empty() && first[0] == '-') {
        return Usage();
    }
    std::string errors;
    const HRESULT hr =
        tavoasm::AssembleFile(mirabu::Utf8ToUtf16(argv[1]), mirabu::Utf8ToUtf16(argv[2]), &errors);
    std::fputs(errors.c_str(), stderr);
    return SUCCEEDED(hr) ? 0 : 1;
}
