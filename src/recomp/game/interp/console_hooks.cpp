// Frame interpolation in the console's hooks: the frame hand-off drives the
// tapes, and every watched store passes the vertex race check.
#include "src/recomp/frame/frame.h"
#include "src/recomp/interp/interp.h"
#include "src/recomp/memory.h"

namespace recomp::interp {

void connectConsole() {
    frame::setTapes({&beginTape, &endTape, &present, &reset});
    setStoreCheck({&vtxRaceWatch, &noteWatchedStore});
}

}  // namespace recomp::interp
