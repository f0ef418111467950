// mozpack SHAPES.txt OUT.moz
// Writes the "MOZ0" mosaic data for the shapes listed one a line as
// "KIND X Y W H" (KIND 0: centre and half sizes; 1: left, top, width, height).
#include <cstdio>
#include <string>

#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/mozpack/MozPack.h"

namespace {

int Run(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mozpack SHAPES.txt OUT.moz\n");
        return 2;
    }
    std::string error;
    if (!mozpack::PackShapeFile(mirabu::Utf8ToUtf16(argv[1]), mirabu::Utf8ToUtf16(argv[2]),
                                &error)) {
        std::fprintf(stderr, "mozpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("mozpack", Run(argc, argv));
}
