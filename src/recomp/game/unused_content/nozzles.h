#pragma once
// The air and water nozzles the game never shows: with QV_NOZZLES or
// [enhancements] air_water_nozzles, the Hoovrix's mode selector re-types
// the nozzle actor: blowing air (mode 3) shows the air nozzle (type 8),
// spraying water (mode 6) the water nozzle (type 9). Their resources are
// loaded on first use, so the nozzle changes a few frames later; switching
// off puts the retail nozzle back at the next mode selection.
#include "src/recomp/ctx.h"

namespace recomp::nozzles {

// The game's mode selector (fn_800B36B8, r3 = the player actor).
void hle_fn_800B36B8(Ctx& c);
void connectSetting(bool (*airWaterNozzles)());

namespace detail {
void resetForTest();
}

}  // namespace recomp::nozzles
