// pavanepack bank OUT.bin STREAM.txt...   a "PAVANE" bank of the streams, in order
// pavanepack stream OUT.bin STREAM.txt    a single "PAVANe" stream
// pavanepack ogg OUT.ogg STREAM.txt       plain Ogg Vorbis
// pavanepack --list FILE                  the streams as the game's reader sees them
// Before OUT: --fault first-crc|second-crc|entry-crc|marker|zero-entry|bad-loop damages the
// written file on purpose (for tests of the reader).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/pavanepack/PavanePack.h"

namespace {

// The result 2 marks a command line that was not understood; work that was started and failed
// returns 1 from Run.
int Usage() {
    std::fprintf(stderr, "usage: pavanepack [--fault NAME] bank|stream|ogg OUT STREAM.txt...\n"
                         "       pavanepack --list FILE\n");
    return 2;
}

// Reads and parses one stream text. ReadWholeFile reports only failure here, so the reason is
// asked for separately with the same size limit, and both kinds of error get the path in front, so
// that a bank of many texts shows which one failed.
bool LoadSpec(const char* path, pavanepack::SStreamSpec* spec, std::string* error) {
    std::string text;
    if (!mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(path), &text, toolio::kMaxInputBytes)) {
        *error = std::string("cannot read ") + path + ": " +
                 toolio::DescribeReadFailure(path, toolio::kMaxInputBytes);
        return false;
    }
    if (!pavanepack::ParseStreamText(text, spec, error)) {
        *error = std::string(path) + ": " + *error;
        return false;
    }
    return true;
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    if (args.size() == 2 && args[0] == "--list") {
        std::string listing;
        const bool ok = pavanepack::ListFile(mirabu::Utf8ToUtf16(args[1]), &listing, &error);
        // Printed before the result is looked at, so text gathered ahead of a failure still comes
        // out.
        toolio::Print(listing);
        if (!ok) {
            std::fprintf(stderr, "pavanepack: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    bool faulty = false;
    pavanepack::EFault fault{};
    if (args.size() >= 2 && args[0] == "--fault") {
        if (!pavanepack::ParseFault(args[1], &fault)) {
            return Usage();
        }
        faulty = true;
        // With the option and its name removed, args[0] is the kind, args[1] is OUT and the texts
        // start at args[2], whether or not a fault was given.
        args.erase(args.begin(), args.begin() + 2);
    }
    // A bank takes one or more texts, the other kinds exactly one: "bank OUT a b" passes, "ogg OUT
    // a b" does not. An unknown kind with three words gets past this test and is refused by the
    // last else below.
    if (args.size() < 3 || (args[0] != "bank" && args.size() != 3)) {
        return Usage();
    }
    std::vector<BYTE> out;
    if (args[0] == "bank") {
        std::vector<std::vector<BYTE>> streams;
        for (size_t i = 2; i < args.size(); ++i) {
            pavanepack::SStreamSpec spec;
            std::vector<BYTE> stream;
            // The parse must come first, since it fills the spec that BuildStream reads. One bad
            // text ends the run with OUT not yet touched.
            if (!LoadSpec(args[i].c_str(), &spec, &error) ||
                !pavanepack::BuildStream(spec, &stream, &error)) {
                std::fprintf(stderr, "pavanepack: %s\n", error.c_str());
                return 1;
            }
            streams.push_back(std::move(stream));
        }
        out = pavanepack::BuildBank(streams);
    } else if (args[0] == "stream" || args[0] == "ogg") {
        pavanepack::SStreamSpec spec;
        const bool built = LoadSpec(args[2].c_str(), &spec, &error) &&
                           (args[0] == "stream" ? pavanepack::BuildStream(spec, &out, &error)
                                                : pavanepack::EncodeOggVorbis(spec, &out, &error));
        if (!built) {
            std::fprintf(stderr, "pavanepack: %s\n", error.c_str());
            return 1;
        }
    } else {
        return Usage();
    }
    // The damage is done to the finished bytes in memory. A fault that does not fit the kind of
    // file therefore ends the run before the write.
    if (faulty && !pavanepack::ApplyFault(&out, fault, &error)) {
        std::fprintf(stderr, "pavanepack: %s\n", error.c_str());
        return 1;
    }
    if (!mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16(args[1]),
            std::string_view(reinterpret_cast<const char*>(out.data()), out.size()))) {
        std::fprintf(stderr, "pavanepack: cannot write %s\n", args[1].c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("pavanepack", Run(argc, argv));
}
