// varwriter LIST.txt OUT.var     writes the variable definition file
// varwriter --list FILE.var      prints its definitions, read through the game's reader
#include <cstdio>
#include <string>

#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/varwriter/VarWriter.h"

namespace {

int Usage() {
    std::fputs("usage: varwriter LIST.txt OUT.var\n       varwriter --list FILE.var\n", stderr);
    return 2;
}

// Both forms take exactly two arguments, so argc must be 3 before argv[1] and argv[2] are read.
// Usage errors return 2, failed work returns 1.
int Run(int argc, char** argv) {
    if (argc != 3) {
        return Usage();
    }
    const std::string first = argv[1];
    if (first == "--list") {
        std::string text;
        const HRESULT hr = varwriter::ListVarFile(mirabu::Utf8ToUtf16(argv[2]), &text);
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: not a readable definition file (hr=0x%08X)\n", argv[2],
                         static_cast<unsigned>(hr));
            return 1;
        }
        toolio::Print(text);
        return 0;
    }
    // A mistyped option stops here instead of being opened as a list file. A list whose name
    // starts with a dash has to be given with a path, such as ./-a.txt.
    if (!first.empty() && first[0] == '-') {
        return Usage();
    }
    std::string errors;
    const HRESULT hr = varwriter::WriteVarFileFromList(mirabu::Utf8ToUtf16(argv[1]),
                                                       mirabu::Utf8ToUtf16(argv[2]), &errors);
    // Printed before the result is looked at; after a run without messages the string is empty and
    // nothing appears.
    std::fputs(errors.c_str(), stderr);
    return SUCCEEDED(hr) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("varwriter", Run(argc, argv));
}
