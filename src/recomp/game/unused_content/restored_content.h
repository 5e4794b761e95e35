#pragma once
// The restored content as the developer tools see it: its step once per game
// frame (from the developer hub) and its steps at every map set-up. Its
// viewer windows are the menu's (port/menu/viewer_windows.h).
#include "src/recomp/ctx.h"

namespace recomp::unused2 {

// Game thread, once per game frame, these steps in this order:
//   1. the restored-content settings into the guest: patch switch 50
//      (the bordered view; restored_switches.h)
//   2. player 2's Brann model (play_as_brann.h, checkPlayer2)
//   3. the texture gallery's ending test (ending_pictures.h)
//   4. the player-state driver (setPlayerStateSteps)
//   5. the jukebox (src/recomp/console/audio/jukebox.h): its schedules, the
//      menu's picks and stops, the music ids it publishes
//   6. the restored-content viewers' frame (particle test, character spawn;
//      viewer_frame.h)
//   7. the actor dump (QV_ACTOR_DUMP), then the live actors' texture sets
//      (variant_swaps.h)
// A step that is not built does nothing; the feature that builds it fills
// its function in restored_content.cpp, keeping the order.
void perGuestFrame(Ctx& c);

// The player states' driver and reset, from the gameplay feature above this
// one; set once at start-up (unset: nothing).
struct PlayerStateSteps {
    void (*frame)(Ctx& c) = nullptr;
    void (*reset)() = nullptr;
};
void setPlayerStateSteps(const PlayerStateSteps& steps);

// At every map set-up, before the game's own: the helper character's
// texture set (green_pilz.cpp), then (after the co-op set-up) the player
// states' reset and the placements' texture sets.
void applyPilzTextureSet();
// Each Scryglass HUD update: the green Pilz's dialogue icon, texture set
// and actor patterns (QV_GREEN_PILZ or [enhancements] green_pilz).
void updateGreenPilz();

namespace detail {
void resetGreenPilzForTest();
}
void applyTextureSets(Ctx& c);

}  // namespace recomp::unused2
