// imgsynth png OUT [options]    a PNG of a known pattern (colour type, depth, interlace, tRNS,
//                               a damaged chunk CRC, cut short)
// imgsynth jpeg OUT [options]   a JPEG of a known pattern (gray, RGB, CMYK, progressive, cut
//                               short)
#include <cstdio>
#include <string>

#include "tools/ToolIo.h"
#include "tools/imgsynth/ImgSynth.h"

namespace {

int Run(int argc, char** argv) {
    std::string message;
    const int code = imgsynth::RunCommand(argc, argv, &message);
    if (!message.empty()) {
        std::fputs(("imgsynth: " + message).c_str(), stderr);
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("imgsynth", Run(argc, argv));
}
