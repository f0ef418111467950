// vgsbuild [--fault NAME]... OUT SCENE.txt
// vgsbuild --list SCENE.vgs
// Writes a VGS scene from its text, or lists a scene as the game reads it: the result, the
// element counts by kind and the objects with their meshes.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/vgsbuild/VgsBuild.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: vgsbuild [--fault NAME]... OUT SCENE.txt\n"
                         "       vgsbuild --list SCENE.vgs\n");
    return 2;
}

int Run(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
        if (!toolio::CheckInput(argv[2])) {
            return 1;
        }
        std::string text;
        const bool ok = vgsbuild::ListScene(mirabu::Utf8ToUtf16(argv[2]), &text);
        toolio::Print(text);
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
    std::string text;
    if (!toolio::ReadInput(argv[i + 1], &text)) {
        return 1;
    }
    vgsbuild::SScene scene;
    std::string error;
    if (!vgsbuild::ParseSceneText(text, &scene, &error)) {
        std::fprintf(stderr, "vgsbuild: %s: %s\n", argv[i + 1], error.c_str());
        return 1;
    }
    const std::vector<BYTE> bytes = vgsbuild::BuildScene(scene, faults);
    // Through a temporary file and a rename: a failed write leaves the old scene as it was.
    if (!mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16(argv[i]),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        std::fprintf(stderr, "vgsbuild: cannot write \"%s\"\n", argv[i]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("vgsbuild", Run(argc, argv));
}
