// The process entry point: hands the command line to the game's start-up.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "MirabuOverture: start\n");
    std::fprintf(stderr, "MirabuOverture: end\n");
    return 0;
}
