// vxobuild [--fault NAME]... OUT MOTIONS.txt
// vxobuild --list FILE.vxo MOTION
// Writes a VXO file from its text, or lists a file as the game reads it.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/vxobuild/VxoText.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: vxobuild [--fault NAME]... OUT MOTIONS.txt\n"
                         "       vxobuild --list FILE.vxo MOTION\n");
    return 2;
}

int Run(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--list") == 0) {
        if (!toolio::CheckInput(argv[2])) {
            return 1;
        }
        std::string text;
        const bool ok =
            vxobuild::ListVxo(mirabu::Utf8ToUtf16(argv[2]), mirabu::Utf8ToUtf16(argv[3]), &text);
        toolio::Print(text);
        return ok ? 0 : 1;
    }
    std::vector<std::string> faults;
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--fault") == 0; i += 2) {
        faults.emplace_back(argv[i + 1]);
    }
    if (argc - i != 2) {
        return Usage();
    }
    std::string text;
    if (!toolio::ReadInput(argv[i + 1], &text)) {
        return 1;
    }
    std::vector<vxobuild::SMotion> motions;
    vxobuild::SOptions options;
    std::string error;
    if (!vxobuild::ParseVxoText(text, &motions, &options, &error)) {
        std::fprintf(stderr, "vxobuild: %s: %s\n", argv[i + 1], error.c_str());
        return 1;
    }
    for (const std::string& fault : faults) {
        if (!vxobuild::ApplyFault(fault, &motions, &options)) {
            std::fprintf(stderr, "vxobuild: no fault \"%s\"\n", fault.c_str());
            return 2;
        }
    }
    const std::vector<BYTE> bytes = vxobuild::Build(motions, options);
    // Through a temporary file and a rename: a failed write leaves the old file as it was.
    if (!mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16(argv[i]),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        std::fprintf(stderr, "vxobuild: cannot write \"%s\"\n", argv[i]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("vxobuild", Run(argc, argv));
}
