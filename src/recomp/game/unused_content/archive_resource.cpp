// The game's archive resource lookup by name (getResource__10JKRArchiveFPCc;
// r3 the archive, r4 the guest address of the name): during a beta sky load
// the sky dome's files from the beta archive; else the colour variants'
// parameter files under their restored names, or the early picture of Ollo
// for the Scryglass map, returned without the game's body. Then the game's
// body runs and the world lights hear of the result.
#include <string>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/lights/world_effects.h"
#include "src/recomp/game/unused_content/beta_resources.h"
#include "src/recomp/game/unused_content/variant_swaps.h"

namespace recomp::unused2 {

namespace {

// The name, when it is a terminated string of at most 255 bytes in main RAM.
bool guestPath(u32 at, std::string& out) {
    out.clear();
    for (u32 i = 0; i < 256; ++i) {
        if (!isGuestRange(at + i, 1, regions::kMainRam)) return false;
        const char ch = char(rd8(at + i));
        if (!ch) return true;
        out += ch;
    }
    return false;
}

void archiveResource(Ctx& c) {
    std::string name;
    const bool named = guestPath(c.r[4], name);
    if (named && !redirectBetaSky(c, name)) {
        if (const u32 swapped = swapParamFiles(name.c_str())) {
            c.r[4] = swapped;
        } else if (name == "/gide_oll.bin" && betaMapOlloOn()) {
            if (const BetaPicture p = loadBetaMapOllo(); p.address != 0) {
                c.r[3] = p.address;
                return;
            }
        }
    }
    callOriginal(c, "getResource__10JKRArchiveFPCc");
    if (named) lights::logResource(name.c_str(), c.r[3]);
}

const HleRegistrar s_hook("getResource__10JKRArchiveFPCc", archiveResource);

}  // namespace

}  // namespace recomp::unused2
