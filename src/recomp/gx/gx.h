#pragma once
// The guest graphics bridge as the runtime core sees it: the write-gather
// pipe and the frame end reach the bridge through two entry points, which the
// bridge installs at start-up (recomp/gx/bridge). Without the bridge the
// pipe's bytes are dropped and the frame end does nothing.

#include "src/recomp/ctx.h"

namespace recomp::gx {

// One guest store of 1, 2 or 4 bytes to the write-gather pipe; the value
// holds the stored bits in its low `size` bytes.
void pipeWrite(u32 value, int size);
// The bridge's end of a game frame.
void endGameFrame();

struct BridgeEntries {
    void (*pipeWrite)(u32 value, int size) = nullptr;
    void (*endGameFrame)() = nullptr;
};
// Set from the bridge's static initialisation, before any guest code runs.
void installBridge(const BridgeEntries& entries);

}  // namespace recomp::gx
