// vxobuild [--fault NAME]... OUT MOTIONS.txt
// vxobuild --list FILE.vxo MOTION
// Writes a VXO file from its text, or lists a file as the game reads it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/Text.h"
#include "tools/vxobuild/VxoText.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: vxobuild [--fault NAME]... OUT MOTIONS.txt\n"
                         "       vxobuild --list FILE.vxo MOTION\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--list") == 0) {
        std::string text;
        const bool ok =
            vxobuild::ListVxo(mirabu::Utf8ToUtf16(argv[2]), mirabu::Utf8ToUtf16(argv[3]), &text);
        std::fputs(text.c_str(), stdout);
        return ok ? 0 : 1;
    }
    std::vector<std::string> faults;
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--fault") == 0; i += 2)
        faults.emplace_back(argv[i + 1]);
    if (argc - i != 2)
        return Usage();
    std::ifstream in(argv[i + 1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vxobuild: cannot read \"%s\"\n", argv[i + 1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<vxobuild::SMotion> motions;
    vxobuild::SOptions options;
    std::string error;
    if (!vxobuild::ParseVxoText(text.str(), &motions, &options, &error)) {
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
    std::ofstream out(argv[i], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "vxobuild: cannot write \"%s\"\n", argv[i]);
        return 1;
    }
    return 0;
}
