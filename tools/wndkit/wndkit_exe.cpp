// wndkit skin OUT.dtax
// wndkit art SET OUT.png [--side N] [--image N]
// Writes the demo's window skin file, or the placeholder art of one of its image sets.
#include <cstdio>
#include <string>

#include "tools/ToolIo.h"
#include "tools/wndkit/WndKit.h"

namespace {

int Run(int argc, char** argv) {
    std::string message;
    const int code = wndkit::RunCommand(argc, argv, &message);
    if (!message.empty()) {
        std::fprintf(stderr, "wndkit: %s%s", message.c_str(), message.back() == '\n' ? "" : "\n");
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("wndkit", Run(argc, argv));
}
