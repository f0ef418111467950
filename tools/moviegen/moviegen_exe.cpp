// moviegen OUT [--size WxH] [--rate FPS] [--frames N] [--tone HZ] [--change-at N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ToolIo.h"
#include "tools/moviegen/MovieGen.h"

namespace {

int Usage() {
    std::fputs("usage: moviegen OUT [--size WxH] [--rate FPS] [--frames N] [--tone HZ]"
               " [--change-at N]\n"
               "  defaults: 320x240, 30 fps, 64 frames, 440 Hz (0: no sound)\n"
               "  --change-at N: from frame N on, half-size pictures and one-channel sound\n",
               stderr);
    // Run passes this on as the exit code for a bad command line, distinct from 1 for a movie that
    // could not be made.
    return 2;
}

// Accepts 0 to 1,000,000 with nothing after the digits. Overlong numbers are refused too, because
// strtol returns its largest or smallest value for them. *out is written only on success.
bool ParseInt(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || v < 0 || v > 1000000) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

int Run(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        return Usage();
    }
    moviegen::SMovieSpec spec;
    // Options come in name and value pairs after OUT, and the last of a repeated option wins.
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return Usage();
        }
        const char* value = argv[i + 1];
        // Stays false for an unknown option, so that ends in the usage text just as a bad value
        // does. Whether the numbers suit a movie is left to MakeMovie.
        bool ok = false;
        if (std::strcmp(argv[i], "--size") == 0) {
            ok = std::sscanf(value, "%dx%d", &spec.width, &spec.height) == 2;
        } else if (std::strcmp(argv[i], "--rate") == 0) {
            ok = ParseInt(value, &spec.rate);
        } else if (std::strcmp(argv[i], "--frames") == 0) {
            ok = ParseInt(value, &spec.frames);
        } else if (std::strcmp(argv[i], "--tone") == 0) {
            ok = ParseInt(value, &spec.toneHz);
        } else if (std::strcmp(argv[i], "--change-at") == 0) {
            ok = ParseInt(value, &spec.changeAt);
        }
        if (!ok) {
            return Usage();
        }
    }
    std::string error;
    if (!moviegen::WriteMovieFile(spec, argv[1], &error)) {
        std::fprintf(stderr, "moviegen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("moviegen", Run(argc, argv));
}
