#pragma once
// The restored content as the developer tools see it: its step once per game
// frame (from the developer hub), its steps at every map set-up, and its
// viewer windows (from the developer overlays).
#include "src/recomp/ctx.h"

namespace recomp::unused2 {

// Game thread, once per game frame, these steps in this order:
//   1. the restored-content settings into the guest      (not built)
//   2. the second character's check                      (not built)
//   3. the texture gallery's ending test                 (not built)
//   4. the player-state driver (setPlayerStateSteps)
//   5. the jukebox (src/recomp/console/audio/jukebox.h): its schedules, the
//      menu's picks and stops, the music ids it publishes
//   6. the restored-content viewers' frame (particle test, character spawn;
//      not built)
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
// texture set, then (after the co-op set-up) the player states' reset and
// the placements' texture sets.
void applyPilzTextureSet();
void applyTextureSets(Ctx& c);

// Main thread, every host frame inside an ImGui frame: the open viewer
// windows of the restored content (gallery, text archive; not built).
void drawViewerWindows();

}  // namespace recomp::unused2
