// mozpack SHAPES.txt OUT.moz
// Writes the "MOZ0" mosaic data for the shapes listed one a line as
// "KIND X Y W H" (KIND 0: centre and half sizes; 1: left, top, width, height).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/mozpack/MozPack.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mozpack SHAPES.txt OUT.moz\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mozpack: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<mozpack::SShape> shapes;
    std::string error;
    if (!mozpack::ParseShapeList(text, &shapes, &error)) {
        std::fprintf(stderr, "mozpack: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::vector<BYTE> data = mozpack::BuildMoz0(shapes);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) {
        std::fprintf(stderr, "mozpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
