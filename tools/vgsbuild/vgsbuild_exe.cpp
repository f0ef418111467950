// vgsbuild --list SCENE.vgs
// Lists a VGS scene as the game reads it: the result, the element counts by kind and the
// objects with their meshes.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/Text.h"
#include "tools/vgsbuild/VgsBuild.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--list") != 0) {
        std::fprintf(stderr, "usage: vgsbuild --list SCENE.vgs\n");
        return 2;
    }
    std::string text;
    const bool ok = vgsbuild::ListScene(mirabu::Utf8ToUtf16(argv[2]), &text);
    std::fputs(text.c_str(), stdout);
    return ok ? 0 : 1;
}
