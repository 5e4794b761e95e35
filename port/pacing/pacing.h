#pragma once
// Frame pacing as the menu and its notices see it.
#include <string>

namespace port::pacing {

// The rate pacing delivers for a target: the refresh rate divided by a whole
// divisor; 0 without VSync or with variable refresh.
float pacedRate(int targetFps);
// The game runs under the Gamescope compositor (detected once).
bool underGamescope();
// A short description of the pacing state (empty when none).
std::string statusText();

}  // namespace port::pacing
