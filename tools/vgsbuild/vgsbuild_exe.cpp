// vgsbuild [--fault NAME]... OUT SCENE.txt
// vgsbuild --list SCENE.vgs
// Writes a VGS scene from its text, or lists a scene as the game reads it: the result, the
// element counts by kind and the objects with their meshes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/Text.h"
#include "tools/vgsbuild/VgsBuild.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: vgsbuild [--fault NAME]... OUT SCENE.txt\n"
                         "       vgsbuild --list SCENE.vgs\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
        std::string text;
        const bool ok = vgsbuild::ListScene(mirabu::Utf8ToUtf16(argv[2]), &text);
        std::fputs(text.c_str(), stdout);
        return ok ? 0 : 1;
    }
    vgsbuild::SFaults faults;
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--fault") == 0; i += 2) {
        if (!vgsbuild::SetFault(argv[i + 1], &faults)) {
            std::fprintf(stderr, "vgsbuild: no fault \"%s\"\n", argv[i + 1]);
            return 2;
        }
    }
    if (argc - i != 2) {
        return Usage();
    }
    std::ifstream in(argv[i + 1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vgsbuild: cannot read \"%s\"\n", argv[i + 1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    vgsbuild::SScene scene;
    std::string error;
    if (!vgsbuild::ParseSceneText(text.str(), &scene, &error)) {
        std::fprintf(stderr, "vgsbuild: %s: %s\n", argv[i + 1], error.c_str());
        return 1;
    }
    const std::vector<BYTE> bytes = vgsbuild::BuildScene(scene, faults);
    std::ofstream out(argv[i], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "vgsbuild: cannot write \"%s\"\n", argv[i]);
        return 1;
    }
    return 0;
}
