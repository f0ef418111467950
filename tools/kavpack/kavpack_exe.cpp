// kavpack LIST.txt OUT.kav [--offset N] [--fault ...]
// kavpack --list FILE.kav [--offset N]
// Writes a Kav picture container from a picture list, or lists one through the game's reader.
#include <cstdio>
#include <string>

#include "platform/base/File.h"
#include "tools/kavpack/KavPack.h"

int main(int argc, char** argv) {
    std::string output;
    std::string message;
    const int code = kavpack::RunCommand(argc, argv, &output, &message);
    if (!message.empty()) {
        std::fprintf(stderr, "kavpack: %s%s", message.c_str(), message.back() == '\n' ? "" : "\n");
    }
    if (code == 0 && !mirabu::WriteStandardOutputAndClose(output)) {
        std::fprintf(stderr, "kavpack: the listing could not be written\n");
        return 1;
    }
    return code;
}
