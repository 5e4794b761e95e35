// The program with a test title for its game: program main, its loop and
// every service of the default host, except that the start screen is passed
// over for the disc and game module the test names (PROBE_DISC,
// PROBE_MODULE) and the title's executable counts as the USA release (for
// online play's identity too).
#include "port/app/program.h"
#include "tests/port/menu/probe_host.h"

int main(int argc, char** argv) {
    static probetest::ProbeHost host;
    return port::programMain(argc, argv, host);
}
