// rpgpack floor SRC OUTDIR [--rows N] [--cell LAYER X Y TEXT]...   a floor's four layer files
// rpgpack dungeon SRC OUTDIR [--count MEMBER N]...                  the dungeon's tables
// rpgpack fieldmap SRC OUT                                          a field-map definition
// rpgpack training SRC OUT [--records N]                            the training table
// rpgpack weapontree SRC OUT.bin                                    a character's weapon tree
// rpgpack --list KIND FILE                                          a file read back as text
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lib/app/LogSinks.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/rpgpack/FieldMapPack.h"
#include "tools/rpgpack/RpgPack.h"
#include "tools/rpgpack/TrainingPack.h"

namespace {

// Returns 2, the result for a wrong command line, so callers can return it directly; failed work
// returns 1.
int Usage() {
    std::fputs("usage: rpgpack floor SRC OUTDIR [--rows N] [--cell LAYER X Y TEXT]...\n"
               "       rpgpack dungeon SRC OUTDIR [--count MEMBER N]...\n"
               "       rpgpack fieldmap SRC OUT\n"
               "       rpgpack training SRC OUT [--records N]\n"
               "       rpgpack weapontree SRC OUT.bin\n"
               "       rpgpack --list KIND FILE\n",
               stderr);
    std::fprintf(stderr, "KIND: %s\n", rpgpack::ListKinds().c_str());
    return 2;
}

// Base 0 lets strtoull take decimal, 0x hex and leading-zero octal, so "010" is 8. Empty text
// needs its own test because strtoull then stops at the terminator and looks finished; the minus
// test is there because strtoull accepts a sign and wraps the value.
bool ToNumber(const std::string& text, DWORD* out) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || text[0] == '-' || value > 0xFFFFFFFFull) {
        return false;
    }
    *out = static_cast<DWORD>(value);
    return true;
}

// The parsers' errors begin with the line number, so joining without a space gives "SRC:12:
// message".
int Fail(const std::string& where, const std::string& error) {
    std::fprintf(stderr, "%s:%s\n", where.c_str(), error.c_str());
    return 1;
}

int ListFile(const std::string& kind, const std::string& path) {
    // The kind is checked before the file is read, so a mistyped kind is a usage error (2) and is
    // not reported as a refused file.
    if (!rpgpack::IsListKind(kind)) {
        std::fprintf(stderr, "unknown kind \"%s\"; KIND: %s\n", kind.c_str(),
                     rpgpack::ListKinds().c_str());
        return 2;
    }
    std::string bytes;
    if (!toolio::ReadInput(path, &bytes)) {
        return 1;
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: empty file\n", path.c_str());
        return 1;
    }
    std::string text;
    HRESULT hr = S_OK;
    if (!rpgpack::List(kind, bytes, &text, &hr)) {
        std::fprintf(stderr, "%s: the game refuses the file (hr=0x%08X)\n", path.c_str(),
                     static_cast<unsigned>(hr));
        return 1;
    }
    toolio::Print(text);
    return 0;
}

// Run calls this with three or five arguments, so args[1] and args[2] exist, and five means that
// an option and its value follow OUT.
int WriteTrainingCommand(const std::vector<std::string>& args) {
    std::optional<DWORD> records;
    if (args.size() == 5) {
        DWORD n = 0;
        if (args[3] != "--records" || !ToNumber(args[4], &n)) {
            return Usage();
        }
        records = n;
    }
    std::string source;
    if (!toolio::ReadInput(args[1], &source)) {
        return 1;
    }
    tablec::STable table;
    std::string error;
    // The || writes only after a successful parse, so a bad source leaves OUT untouched.
    if (!rpgpack::ParseTrainingSource(source, &table, &error) ||
        !rpgpack::WriteTraining(table, records, mirabu::Utf8ToUtf16(args[2]), &error)) {
        return Fail(args[1], error);
    }
    return 0;
}

int Run(int argc, char** argv) {
    SetLogHook(&DropLogLine); // the reader's lines say less than the tool's own messages
    // args starts after the program name: args[0] is the command, args[1] and args[2] its first
    // two operands. The branches below test the size before they index.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--list") {
        return ListFile(args[1], args[2]);
    }
    if (args.size() == 3 && args[0] == "fieldmap") {
        std::string source;
        std::string error;
        if (!toolio::ReadInput(args[1], &source)) {
            return 1;
        }
        // WriteFieldMap is given the source's name as well, and its message is printed without a
        // prefix instead of through Fail.
        if (!rpgpack::WriteFieldMap(source, args[1], mirabu::Utf8ToUtf16(args[2]), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if ((args.size() == 3 || args.size() == 5) && args[0] == "training") {
        return WriteTrainingCommand(args);
    }
    if (args.size() == 3 && args[0] == "weapontree") {
        std::string source;
        std::string error;
        tablec::STable table;
        if (!toolio::ReadInput(args[1], &source)) {
            return 1;
        }
        if (!rpgpack::ParseWeaponTreeSource(source, &table, &error)) {
            return Fail(args[1], error);
        }
        if (!tablec::WriteTableFile(mirabu::Utf8ToUtf16(args[2]), table, {}, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    // Commands with a wrong number of arguments land here too, for example fieldmap with four,
    // since no branch above took them.
    if (args.size() < 3 || (args[0] != "floor" && args[0] != "dungeon")) {
        return Usage();
    }
    std::string source;
    if (!toolio::ReadInput(args[1], &source)) {
        return 1;
    }
    const std::u16string out = mirabu::Utf8ToUtf16(args[2]);
    std::string error;
    if (args[0] == "floor") {
        rpgpack::SFloorFaults faults;
        // An option whose values are missing or not numbers ends in Usage. i moves past the values
        // and the loop's ++i past the option: "--rows 8" at 3 leaves i at 5, "--cell 1 4 7 TEXT"
        // at 3 leaves it at 8.
        for (size_t i = 3; i < args.size(); ++i) {
            DWORD n[3];
            if (args[i] == "--rows" && i + 1 < args.size() && ToNumber(args[i + 1], &n[0])) {
                // A repeated --rows replaces the earlier count, while a repeated --cell adds
                // another cell.
                faults.rows = n[0];
                i += 1;
            } else if (args[i] == "--cell" && i + 4 < args.size() && ToNumber(args[i + 1], &n[0]) &&
                       ToNumber(args[i + 2], &n[1]) && ToNumber(args[i + 3], &n[2])) {
                faults.cells.push_back({n[0], n[1], n[2], mirabu::Utf8ToUtf16(args[i + 4])});
                i += 4;
            } else {
                return Usage();
            }
        }
        rpgpack::SFloorSource floor;
        // The options were read first, so a bad one ends the run before the floor is parsed or
        // written.
        if (!rpgpack::ParseFloorSource(source, &floor, &error) ||
            !rpgpack::WriteFloor(out, floor, faults, &error)) {
            return Fail(args[1], error);
        }
        return 0;
    }
    rpgpack::SDungeonFaults faults;
    for (size_t i = 3; i < args.size(); ++i) {
        DWORD n = 0;
        // The member name is taken as given here and is not compared with the source's sections.
        if (args[i] == "--count" && i + 2 < args.size() && ToNumber(args[i + 2], &n)) {
            faults.counts.emplace_back(args[i + 1], n);
            i += 2;
        } else {
            return Usage();
        }
    }
    std::vector<rpgpack::SDungeonFile> files;
    if (!rpgpack::ParseDungeonSource(source, &files, &error) ||
        !rpgpack::WriteDungeon(out, files, faults, &error)) {
        return Fail(args[1], error);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("rpgpack", Run(argc, argv));
}
