// dtfac [--utf8] IN.dtax OUT.bin    compiles a definition file (IN is code page 932 text, or
//                                   UTF-8 with --utf8)
// dtfac [--utf8] --list FILE.bin    prints a compiled definition file as text
#include <cstdio>
#include <string>
#include <vector>

#include "lib/app/LogSinks.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

int Usage() {
    std::fputs("usage: dtfac [--utf8] IN.dtax OUT.bin\n"
               "       dtfac [--utf8] --list FILE.bin\n",
               stderr);
    return 2;
}

int ListFile(const std::string& path, bool utf8) {
    std::string binary;
    if (!toolio::ReadInput(path, &binary)) {
        return 1;
    }
    std::string text;
    std::string error;
    bool exact = false;
    if (!dtfac::List(binary, utf8, &text, &exact, &error)) {
        std::fprintf(stderr, "%s: not a readable compiled definition file: %s\n", path.c_str(),
                     error.c_str());
        return 1;
    }
    toolio::Print(text);
    if (!exact) {
        std::fprintf(stderr, "%s: the listing does not compile to the same bytes\n", path.c_str());
        return 1;
    }
    return 0;
}

int Run(int argc, char** argv) {
    SetLogHook(&DropLogLine); // the reader's lines say less than the tool's own messages
    std::vector<std::string> args(argv + 1, argv + argc);
    bool utf8 = false;
    if (!args.empty() && args[0] == "--utf8") {
        utf8 = true;
        args.erase(args.begin());
    }
    if (args.size() == 2 && args[0] == "--list") {
        return ListFile(args[1], utf8);
    }
    if (args.size() != 2 || args[0].empty() || args[0][0] == '-') {
        return Usage();
    }
    std::string errors;
    const HRESULT hr = dtfac::CompileFile(mirabu::Utf8ToUtf16(args[0]),
                                          mirabu::Utf8ToUtf16(args[1]), utf8, &errors);
    std::fputs(errors.c_str(), stderr);
    return SUCCEEDED(hr) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("dtfac", Run(argc, argv));
}
