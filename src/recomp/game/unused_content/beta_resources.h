#pragma once
// Two early resources the game's files still hold: the beta sky dome (its
// model and animation under /orvath/vrbox, asked for in place of the sky's
// own while a sky load takes the beta descriptor) and the early picture of
// Ollo on the Scryglass map (gide_oll.bin in the map archive
// /Orvath/map2/gidemap.szp, handed to the game's lookups in place of the
// retail one). Game thread only.
#include <string>

#include "src/recomp/ctx.h"

namespace recomp::unused2 {

// QV_BETA_SKY or [enhancements] beta_skybox; QV_BETA_MAP_OLLO or
// [enhancements] beta_map_ollo.
bool betaSkyOn();
bool betaMapOlloOn();

// True inside a sky load (fn_8002F4DC) that takes the beta descriptor.
bool betaSkyLoading();

// The archive lookup's first step: during a beta sky load, the sky dome's
// names ("/vrball01.bmd", "/vrball01.btk") are looked up in the archive the
// game's fn_80066FB4 gives, under their beta paths (r3 and r4 set). False,
// with r3 and r4 as they were, otherwise.
bool redirectBetaSky(Ctx& c, const std::string& name);

// The early picture, read and copied into guest memory on the first call
// only; address 0 when it could not be loaded (the lookup stays the game's).
struct BetaPicture {
    u32 address = 0, size = 0;
};
BetaPicture loadBetaMapOllo();

namespace detail {
void resetBetaForTest();
}

}  // namespace recomp::unused2
