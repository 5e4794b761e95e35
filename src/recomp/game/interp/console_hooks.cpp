// Frame interpolation in the console's hooks: the frame hand-off drives the
// tapes, and every watched store passes the vertex race check.
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/interp/interp.h"

namespace recomp::interp {

void connectConsole() {
    frame::setTapes({&beginTape, &endTape, &present, &reset});
    setStoreCheck({&vtxRaceWatch, &noteWatchedStore});
}

}  // namespace recomp::interp
