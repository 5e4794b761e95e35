// The program with a test title for its game, as the menu's window probe
// runs it (program main, its loop and every service of the default host;
// the start screen passed over for PROBE_DISC and PROBE_MODULE), with one
// known outfit texture added for the title's own image: PROBE_KNOWN_TEXTURE
// is "hash,format,width,height,classifier" (the hash in hexadecimal), since
// a test title has none of the game's textures.
#include <cstdio>
#include <cstdlib>

#include "port/app/program.h"
#include "src/recomp/game/options/silly_outfit.h"
#include "tests/port/menu/probe_host.h"

namespace {

void addKnownTexture() {
    const char* row = std::getenv("PROBE_KNOWN_TEXTURE");
    unsigned long long hash = 0;
    unsigned format = 0, width = 0, height = 0;
    int classifier = 0;
    if (row && std::sscanf(row, "%llx,%u,%u,%u,%d", &hash, &format, &width, &height, &classifier) == 5)
        recomp::silly::testing::addKnownTexture({hash, format, width, height, classifier});
}

}  // namespace

int main(int argc, char** argv) {
    addKnownTexture();
    static probetest::ProbeHost host;
    return port::programMain(argc, argv, host);
}
