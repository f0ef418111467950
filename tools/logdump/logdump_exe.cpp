#include <iostream>

#include "tools/logdump/LogDump.h"

int main(int argc, char** argv) {
    return logdump::RunLogDump(argc, argv, std::cout, std::cerr);
}
