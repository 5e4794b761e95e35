// The core's two graphics entry points forward to the bridge when it is linked.
#include "src/recomp/gx/gx.h"

namespace recomp::gx {

namespace {
BridgeEntries g_entries;
}

void installBridge(const BridgeEntries& entries) { g_entries = entries; }

void pipeWrite(u32 value, int size) {
    if (g_entries.pipeWrite) g_entries.pipeWrite(value, size);
}

void endGameFrame() {
    if (g_entries.endGameFrame) g_entries.endGameFrame();
}

}  // namespace recomp::gx
