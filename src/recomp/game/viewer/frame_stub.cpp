// The viewer's game side and window are not built: its step in the game's
// frame and its window draw nothing.
#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

void guestFrame(Ctx&) {}
void drawWindow() {}

}  // namespace recomp::viewer
