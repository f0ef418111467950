// kavpack LIST.txt OUT.kav [--offset N] [--fault ...]
// kavpack --list FILE.kav [--offset N]
// Writes a Kav picture container from a picture list, or lists one through the game's reader.
#include <cstdio>
#include <string>

#include "platform/base/File.h"
#include "tools/ToolIo.h"
#include "tools/kavpack/KavPack.h"

namespace {

int Run(int argc, char** argv) {
    std::string output;
    std::string message;
    const int code = kavpack::RunCommand(argc, argv, &output, &message);
    if (!message.empty()) {
        std::fprintf(stderr, "kavpack: %s%s", message.c_str(), message.back() == '\n' ? "" : "\n");
    }
    if (code == 0) {
        toolio::Print(output);
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("kavpack", Run(argc, argv));
}
