// The boss tooling is not built: its map set-up and frame step do nothing.
#include "src/recomp/game/options/boss.h"

namespace recomp::boss {

void onMapSetup() {}
void frame(Ctx&) {}

}  // namespace recomp::boss
