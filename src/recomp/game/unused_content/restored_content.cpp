/*
 * Passes one call per game frame to the restored features in a fixed order, and one call per map
 * set-up to the player-state reset and then the texture sets. The player-state functions are
 * handed in from outside and skipped while null.
 */
#include "src/recomp/game/unused_content/restored_content.h"

#include "src/recomp/console/audio/jukebox.h"
#include "src/recomp/game/unused_content/ending_pictures.h"
#include "src/recomp/game/unused_content/play_as_brann.h"
#include "src/recomp/game/unused_content/restored_switches.h"
#include "src/recomp/game/unused_content/variant_swaps.h"
#include "src/recomp/game/unused_content/viewer_frame.h"

namespace recomp::unused2 {
namespace {

// The player states, from the gameplay feature (unset: nothing).
PlayerStateSteps s_states;
void playerStates(Ctx& c) {
    if (s_states.frame) s_states.frame(c);
}

}  // namespace

void perGuestFrame(Ctx& c) {
    syncBorderedView();
    brann::checkPlayer2(c, 0);
    gallery::testEnding(c);
    playerStates(c);
    audio::jukebox::update(c);
    viewerFrame(c);
    dumpActors();
    syncLiveTextureSets();
}

void applyTextureSets(Ctx&) {
    if (s_states.reset) s_states.reset();
    applyTextureSetSwaps();
}
// Replaces both functions together; a member left null switches that step off.
void setPlayerStateSteps(const PlayerStateSteps& steps) { s_states = steps; }

}  // namespace recomp::unused2
