// Prints the processor's x86-64 level as the game module's build reads it
// (support::hostX86Level), for the native benchmark builds: they take the same
// -march as the module, so that both sides of a comparison use the same
// instructions.
#include <cstdio>

#include "support/host_cpu.h"

int main() {
    std::printf("%d", support::hostX86Level());
    return 0;
}
