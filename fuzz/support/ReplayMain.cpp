// Replays inputs through a fuzz target's entry function without libFuzzer, so that a build with
// g++ runs every target's seeds and regressions once: the empty input and three one-byte inputs
// first, then each file named on the command line and each file of each folder named (in name
// order). A reader that crashes or trips a sanitizer on
// a known input ends the run with a failure.
//   fuzz_replay_TARGET PATH...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

void ReplayBytes(const std::string& bytes) {
    // A copy of its own, as libFuzzer hands it: a read past the end is caught.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

bool Replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string bytes = whole.str();
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    ReplayBytes(bytes);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    // The first inputs libFuzzer tries, whatever the seeds: nothing, and single bytes.
    size_t replayed = 0;
    for (const std::string& tiny :
         {std::string(), std::string(1, '\0'), std::string(1, '\n'), std::string(1, '\xFF')}) {
        ReplayBytes(tiny);
        ++replayed;
    }
    const size_t tinyInputs = replayed;
    for (int i = 1; i < argc; ++i) {
        const fs::path given = argv[i];
        std::error_code ec;
        std::vector<fs::path> files;
        if (fs::is_directory(given, ec)) {
            for (const auto& entry : fs::directory_iterator(given, ec)) {
                if (entry.is_regular_file(ec)) {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end());
        } else if (fs::is_regular_file(given, ec)) {
            files.push_back(given);
        } else {
            std::fprintf(stderr, "no such file or folder: %s\n", given.c_str());
            return 2;
        }
        for (const fs::path& file : files) {
            if (!Replay(file)) {
                return 1;
            }
            ++replayed;
        }
    }
    if (replayed == tinyInputs) {
        std::fprintf(stderr, "no inputs replayed\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", replayed);
    return 0;
}
