#pragma once
// The lighting features on the program's road: their settings from the
// settings record ([enhanced_lighting] and the shadow switches of
// [rendering]) and their hooks on the game's functions. Called once at
// start-up by program main and qvrun, before the game module is loaded.
namespace port {

void connectLighting();

}  // namespace port
