#include <iostream>
#include <sstream>

#include "tools/ToolIo.h"
#include "tools/logdump/LogDump.h"

int main(int argc, char** argv) {
    std::ostringstream out;
    const int code = logdump::RunLogDump(argc, argv, out, std::cerr);
    toolio::Print(out.str());
    // A dump that never arrived is a failure of its own kind (2), as a damaged file is 1.
    return toolio::Finish("logdump", code, 2);
}
