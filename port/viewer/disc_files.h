#pragma once
// Disc files for the viewer's host-side readers (main thread): the file
// providers first, as the game's own opens ask them, then prism's DVD layer.
// Never the guest's DVD entry points, which belong to guest threads.
#include <string>

#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

// The whole file; empty when it cannot be opened or read.
Bytes readDiscFile(const std::string& path);

}  // namespace recomp::viewer
