#include "src/recomp/game/unused_content/restored_content.h"

#include "src/recomp/console/audio/jukebox.h"

namespace recomp::unused2 {
namespace {

// The steps that are not built yet.
void syncSettings(Ctx&) {}
void secondCharacterCheck(Ctx&) {}
void galleryEndingTest(Ctx&) {}
void playerStates(Ctx&) {}
void viewerFrame(Ctx&) {}
void actorDump(Ctx&) {}

}  // namespace

void perGuestFrame(Ctx& c) {
    syncSettings(c);
    secondCharacterCheck(c);
    galleryEndingTest(c);
    playerStates(c);
    jukebox::update(c);
    viewerFrame(c);
    actorDump(c);
}

void applyPilzTextureSet() {}
void applyTextureSets(Ctx&) {}
void drawViewerWindows() {}

}  // namespace recomp::unused2
