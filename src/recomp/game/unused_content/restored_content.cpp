#include "src/recomp/game/unused_content/restored_content.h"

#include "src/recomp/console/audio/jukebox.h"
#include "src/recomp/game/unused_content/play_as_brann.h"
#include "src/recomp/game/unused_content/restored_switches.h"
#include "src/recomp/game/unused_content/variant_swaps.h"

namespace recomp::unused2 {
namespace {

// The steps that are not built yet.
void galleryEndingTest(Ctx&) {}
void playerStates(Ctx&) {}
void viewerFrame(Ctx&) {}

}  // namespace

void perGuestFrame(Ctx& c) {
    syncBorderedView();
    brann::checkPlayer2(c, 0);
    galleryEndingTest(c);
    playerStates(c);
    audio::jukebox::update(c);
    viewerFrame(c);
    dumpActors();
    syncLiveTextureSets();
}

// The player-state reset comes first once the player states are built.
void applyTextureSets(Ctx&) { applyTextureSetSwaps(); }
void drawViewerWindows() {}

}  // namespace recomp::unused2
