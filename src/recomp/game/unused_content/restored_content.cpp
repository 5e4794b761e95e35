#include "src/recomp/game/unused_content/restored_content.h"

#include "src/recomp/console/audio/jukebox.h"
#include "src/recomp/game/unused_content/ending_pictures.h"
#include "src/recomp/game/unused_content/variant_swaps.h"
#include "src/recomp/game/unused_content/viewer_frame.h"

namespace recomp::unused2 {
namespace {

// The steps that are not built yet.
void syncSettings(Ctx&) {}
void secondCharacterCheck(Ctx&) {}
void playerStates(Ctx&) {}

}  // namespace

void perGuestFrame(Ctx& c) {
    syncSettings(c);
    secondCharacterCheck(c);
    gallery::testEnding(c);
    playerStates(c);
    audio::jukebox::update(c);
    viewerFrame(c);
    dumpActors();
    syncLiveTextureSets();
}

void applyPilzTextureSet() {}
// The player-state reset comes first once the player states are built.
void applyTextureSets(Ctx&) { applyTextureSetSwaps(); }

}  // namespace recomp::unused2
