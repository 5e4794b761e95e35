// The program with its default host, on two test discs that stand for the
// two releases: their executables count as the supported ones (PROBE_USA_DOL
// and PROBE_EU_DOL give their SHA-1s in hex). Everything else is the real
// program: the start screen with its setup job, the boot and the main loop.
#include <cstdlib>
#include <cstring>

#include "port/app/command_line.h"
#include "port/app/program.h"
#include "port/setup/main_dol.h"

namespace {

bool digestOf(const char* hex, std::uint8_t (&out)[20]) {
    if (!hex || std::strlen(hex) != 40) return false;
    for (int i = 0; i < 20; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            const char ch = hex[2 * i + k];
            v = v * 16 + unsigned(ch >= 'a' ? ch - 'a' + 10 : ch >= 'A' ? ch - 'A' + 10 : ch - '0');
        }
        out[i] = std::uint8_t(v);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static std::uint8_t usa[20], europe[20];
    if (!digestOf(std::getenv("PROBE_USA_DOL"), usa) || !digestOf(std::getenv("PROBE_EU_DOL"), europe)) return 97;
    port::setSupportedDigest(1, usa);
    port::setSupportedDigest(2, europe);
    return port::programMain(argc, argv, port::defaultHost());
}
