// tavoasm [--set SET] [--vars LIST.txt] IN.txt OUT.bin   assembles a scenario script; LIST.txt
//                                     is the variable definition list of varwriter
// tavoasm [--set SET] --list FILE.bin   prints a compiled scenario in the same syntax
// --set battle or --set theater takes the battle or the theater script's command table.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/tavoasm/TavoAssembler.h"
#include "tools/varwriter/VarWriter.h"

namespace {

int Usage() {
    std::fputs("usage: tavoasm [--set battle|theater] [--vars LIST.txt] IN.txt OUT.bin\n"
               "       tavoasm [--set battle|theater] --list FILE.bin\n",
               stderr);
    return 2;
}

// The names of a varwriter definition list, checked as the variable file's reader would.
bool ReadVariableList(const char* path, std::vector<tavoasm::SVariableName>* names) {
    std::string text;
    if (!mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(path), &text)) {
        std::fprintf(stderr, "%s: cannot be read\n", path);
        return false;
    }
    std::vector<varwriter::SVarDef> defs;
    std::string errors;
    if (!varwriter::ParseDefinitions(text, path, &defs, &errors) ||
        !varwriter::CheckDefinitions(defs, &errors)) {
        std::fputs(errors.c_str(), stderr);
        return false;
    }
    for (const varwriter::SVarDef& d : defs) {
        names->push_back({d.name, static_cast<WORD>(d.indexWord)});
    }
    return true;
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tavoasm::ECommandSet set = tavoasm::ECommandSet::Scenario;
    if (args.size() >= 2 && args[0] == "--set") {
        if (args[1] == "battle") {
            set = tavoasm::ECommandSet::Battle;
        } else if (args[1] == "theater") {
            set = tavoasm::ECommandSet::Theater;
        } else {
            return Usage();
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() == 2 && args[0] == "--list") {
        std::string text;
        const HRESULT hr = tavoasm::ListFile(mirabu::Utf8ToUtf16(args[1]), &text, set);
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: not a readable compiled scenario (hr=0x%08X)\n",
                         args[1].c_str(), static_cast<unsigned>(hr));
            return 1;
        }
        toolio::Print(text);
        return 0;
    }
    std::vector<tavoasm::SVariableName> predefined;
    if (args.size() == 4 && args[0] == "--vars") {
        if (!ReadVariableList(args[1].c_str(), &predefined)) {
            return 1;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2 || args[0].empty() || args[0][0] == '-') {
        return Usage();
    }
    std::string errors;
    const HRESULT hr = tavoasm::AssembleFile(
        mirabu::Utf8ToUtf16(args[0]), mirabu::Utf8ToUtf16(args[1]), &errors, predefined, set);
    std::fputs(errors.c_str(), stderr);
    return SUCCEEDED(hr) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("tavoasm", Run(argc, argv));
}
