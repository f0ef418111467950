// soak SEED FRAMES: writes the random input script of the seed on standard output.
#include "tools/soak/SoakScript.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Takes a decimal number up to max. *out is written only on success, so "12x", "-1" or an empty
// argument leaves it as it was.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long* out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the value, so "-1" would come out as the largest
    // number; hence the look at the first character.
    if (errno != 0 || *end != '\0' || text[0] == '-' || v > max) {
        return false;
    }
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 0, frames = 0;
    if (argc != 3 || !ParseNumber(argv[1], ~0ull, &seed) ||
        !ParseNumber(argv[2], 0xFFFFFFFFull, &frames) || frames == 0) {
        std::fprintf(stderr, "usage: soak SEED FRAMES   (FRAMES 1..4294967295)\n");
        return 2;
    }
    const std::string script = soak::MakeSoakScript(seed, static_cast<std::uint32_t>(frames));
    std::fwrite(script.data(), 1, script.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
