#include "src/recomp/game/unused_content/restored_content.h"

#include "src/recomp/console/audio/jukebox.h"
#include "src/recomp/game/unused_content/variant_swaps.h"

namespace recomp::unused2 {
namespace {

// The steps that are not built yet.
void syncSettings(Ctx&) {}
void secondCharacterCheck(Ctx&) {}
void galleryEndingTest(Ctx&) {}
PlayerStateSteps s_states;
void playerStates(Ctx& c) {
    if (s_states.frame) s_states.frame(c);
}
void viewerFrame(Ctx&) {}

}  // namespace

void perGuestFrame(Ctx& c) {
    syncSettings(c);
    secondCharacterCheck(c);
    galleryEndingTest(c);
    playerStates(c);
    audio::jukebox::update(c);
    viewerFrame(c);
    dumpActors();
    syncLiveTextureSets();
}

void applyPilzTextureSet() {}
void applyTextureSets(Ctx&) {
    if (s_states.reset) s_states.reset();
    applyTextureSetSwaps();
}
void setPlayerStateSteps(const PlayerStateSteps& steps) { s_states = steps; }
void drawViewerWindows() {}

}  // namespace recomp::unused2
