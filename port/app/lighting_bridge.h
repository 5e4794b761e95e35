#pragma once
// The lighting features on the program's road: their settings from the
// settings record ([enhanced_lighting] and the shadow switches of
// [rendering]) and their hooks on the game's functions. Called once at
// start-up by program main and qvrun, before the game module is loaded.
#include "src/recomp/game/lights/map_lamps.h"

namespace port {

void connectLighting();

// The map lamps' tables of map m: "/Map/map<m>.szp" from the disc, through
// the archive readers and the JMP reader (installed by connectLighting).
bool readMapTables(int map, recomp::lights::MapTables& out);

}  // namespace port
