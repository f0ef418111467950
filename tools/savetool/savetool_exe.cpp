/*
 * Runs the tool with its output collected in memory, then writes it in one go; a failed write
 * gives 2.
 */
#include <iostream>
#include <sstream>

#include "platform/base/File.h"
#include "tools/savetool/SaveTool.h"

int main(int argc, char** argv) {
    std::ostringstream out;
    const int code = savetool::RunSaveTool(argc, argv, out, std::cerr);
    if (!mirabu::WriteStandardOutputAndClose(out.str())) {
        std::cerr << "savetool: the output cannot be written\n";
        return 2;
    }
    return code;
}
