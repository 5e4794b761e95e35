#pragma once
// The disc paths of the game's ghost models, from two of the game's tables
// in guest memory.
#include <set>
#include <string>

namespace recomp::viewer {

// Fills `paths` from the game's tables; nothing when they are not there.
void collectGhostPaths(std::set<std::string>& paths);

}  // namespace recomp::viewer
