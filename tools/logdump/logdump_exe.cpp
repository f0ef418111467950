#include <iostream>
#include <sstream>

#include "platform/base/File.h"
#include "tools/logdump/LogDump.h"

int main(int argc, char** argv) {
    std::ostringstream out;
    const int code = logdump::RunLogDump(argc, argv, out, std::cerr);
    if (!mirabu::WriteStandardOutputAndClose(out.str())) {
        std::cerr << "logdump: the output cannot be written\n";
        return 2;
    }
    return code;
}
