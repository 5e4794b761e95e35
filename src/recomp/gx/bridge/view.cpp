// The 4:3 view: everything passes through unchanged, except orthographic
// projections under a pushed HUD offset.
#include "src/recomp/gx/bridge/view.h"

#include "prism/gx/gx.h"
#include "src/recomp/gx/bridge/bridge.h"

namespace recomp::widescreen {
namespace {
float g_offsets[8];
// Entries in use, from 0 to 8; pushes and pops keep it in that range.
int g_depth = 0;
}  // namespace

float hudOffset() {
    float sum = 0;
    // Summed afresh on each call, so a pop leaves no rounding residue.
    for (int i = 0; i < g_depth; ++i) sum += g_offsets[i];
    return sum;
}

void pushHudOffset(float x) {
    if (g_depth < 8) g_offsets[g_depth++] = x;
    // Before the guest has set a projection there is nothing to send again.
    if (gx::viewMirror().projectionKnown) gx::sendProjection(gx::ViewClass::Plain);
}

void popHudOffset() {
    if (g_depth > 0) --g_depth;
    if (gx::viewMirror().projectionKnown) gx::sendProjection(gx::ViewClass::Plain);
}

}  // namespace recomp::widescreen

namespace recomp::gx {

float widescreenFactor() { return 1.0f; }
bool widescreenActive() { return false; }

void adjustView(ViewClass, const char*) {}

void sendProjection(ViewClass) {
    const ViewMirror& v = viewMirror();
    const float dx = widescreen::hudOffset();
    if (v.projectionType != 1 || dx == 0) {
        GXSetProjection(v.projection, v.projectionType);
        return;
    }
    float m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) m[r][k] = v.projection[r][k];
    // Works on a copy, so the mirror keeps the guest's matrix and repeated sends do not add up.
    // Scaling by m[0][0] turns screen units into clip units: at 2/640, an offset of 32 adds 0.1,
    // which is 32 of 640 units across a clip range of 2.
    m[0][3] += m[0][0] * dx;
    GXSetProjection(m, v.projectionType);
}

void sendScissor(u32 x, u32 y, u32 width, u32 height) { GXSetScissor(x, y, width, height); }

}  // namespace recomp::gx
