// The 4:3 view: everything passes through unchanged.
#include "src/recomp/gx/bridge/view.h"

#include "prism/gx/gx.h"
#include "src/recomp/gx/bridge/bridge.h"

namespace recomp::gx {

float widescreenFactor() { return 1.0f; }
bool widescreenActive() { return false; }

void adjustView(ViewClass, const char*) {}

void sendProjection(ViewClass) {
    const ViewMirror& v = viewMirror();
    GXSetProjection(v.projection, v.projectionType);
}

void sendScissor(u32 x, u32 y, u32 width, u32 height) { GXSetScissor(x, y, width, height); }

}  // namespace recomp::gx
