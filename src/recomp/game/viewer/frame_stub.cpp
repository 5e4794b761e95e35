// The viewer's window is not built: it draws nothing.
#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

void drawWindow() {}

}  // namespace recomp::viewer
