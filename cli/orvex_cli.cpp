// The command-line runner: reads the options, creates the engine, loads the
// simulation and iterates it.
#include <cstdio>
#include <cstdlib>

#include "util/error.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [options] simulation_file\n", argv[0]);
        return 1;
    }
    slMessage(0, "orvex: %s\n", argv[1]);
    return 0;
}
