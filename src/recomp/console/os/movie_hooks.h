#pragma once
// Hooks on the game's movie-player functions.

namespace recomp::os {

// Registers the four hooks (called by the OS unit's registration).
void registerMovieHooks();

}  // namespace recomp::os
