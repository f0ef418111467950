// tablec IN.txt OUT.bin [FAULTS...]   compiles a table source into an LsBinary2 table file
// tablec --list KIND FILE.bin         prints a table file back as source
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/app/LogSinks.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/tablec/TableCompiler.h"

namespace {

// Returns 2, the exit code for a bad command line, so that a caller can write return Usage().
// Failures with a file or its contents return 1 instead.
int Usage() {
    std::fputs("usage: tablec IN.txt OUT.bin [--count N] [--flip RECORD FIELD [BYTE]]...\n"
               "              [--string-length RECORD FIELD LENGTH] [--truncate BYTES]\n"
               "       tablec --list KIND FILE.bin\n",
               stderr);
    return 2;
}

// Takes a whole argument as an unsigned 32-bit number; base 0 lets strtoull read 16, 0x10 and 020
// as the same value. The empty string needs its own test, because strtoull leaves end at its
// start, where *end is 0 as well. *out is written on success only.
bool ToNumber(const char* text, DWORD* out) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (*text == 0 || *end != 0 || *text == '-' || value > 0xFFFFFFFFull) {
        return false;
    }
    *out = static_cast<DWORD>(value);
    return true;
}

// The kind is looked up before the file is read, so an unknown kind returns 2 like a usage error,
// while an unreadable or refused file returns 1.
int ListFile(const std::string& kind, const std::string& path) {
    const STableLayout* layout = FindTableLayout(kind.c_str());
    if (layout == nullptr) {
        std::fprintf(stderr, "unknown record kind \"%s\"\n", kind.c_str());
        return 2;
    }
    std::string bytes;
    if (!toolio::ReadInput(path, &bytes)) {
        return 1;
    }
    std::string text;
    HRESULT hr = S_OK;
    if (!tablec::List(bytes, *layout, &text, &hr)) {
        std::fprintf(stderr, "%s: the game refuses the table (hr=0x%08X)\n", path.c_str(),
                     static_cast<unsigned>(hr));
        return 1;
    }
    toolio::Print(text);
    return 0;
}

int Run(int argc, char** argv) {
    SetLogHook(&DropLogLine); // the reader's lines say less than the tool's own messages
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--list") {
        return ListFile(args[1], args[2]);
    }
    if (args.size() < 2) {
        return Usage();
    }
    tablec::SFaults faults;
    for (size_t i = 2; i < args.size(); ++i) {
        // Reads count numbers after the option at args[i] and moves i onto the last of them, so
        // that the loop's ++i reaches the next option. On failure i stays put, no later branch
        // matches and the chain ends in Usage().
        auto numbers = [&](size_t count, DWORD* out) {
            if (i + count >= args.size()) {
                return false;
            }
            for (size_t k = 0; k < count; ++k) {
                if (!ToNumber(args[i + 1 + k].c_str(), &out[k])) {
                    return false;
                }
            }
            i += count;
            return true;
        };
        DWORD v[3] = {};
        if (args[i] == "--count" && numbers(1, v)) {
            faults.headerCount = v[0];
        } else if (args[i] == "--truncate" && numbers(1, v)) {
            faults.truncate = v[0];
        } else if (args[i] == "--string-length" && numbers(3, v)) {
            faults.stringLength = tablec::SFaults::SStringLength{v[0], v[1], v[2]};
        } else if (args[i] == "--flip" && numbers(2, v)) {
            // BYTE is optional: in "--flip 3 1 --count 5" the next argument starts with "--", so
            // v[2] keeps its 0 and the first stored byte of the field is flipped.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                if (!numbers(1, v + 2)) {
                    return Usage();
                }
            }
            faults.flips.push_back({v[0], v[1], v[2]});
        } else {
            return Usage();
        }
    }
    std::string source;
    if (!toolio::ReadInput(args[0], &source)) {
        return 1;
    }
    tablec::STable table;
    std::string error;
    if (!tablec::ParseSource(source, &table, &error)) {
        // The error already begins with its line number, so no blank follows the colon:
        // "IN.txt:12: message".
        std::fprintf(stderr, "%s:%s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    if (!tablec::WriteTableFile(mirabu::Utf8ToUtf16(args[1]), table, faults, &error)) {
        std::fprintf(stderr, "%s: %s\n", args[1].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("tablec", Run(argc, argv));
}
