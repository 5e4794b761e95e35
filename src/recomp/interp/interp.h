#pragma once
// Frame interpolation as the runtime core sees it.

#include "src/recomp/ctx.h"

namespace recomp::interp {

void beginTape();
void endTape(u32 fieldCount);
void present(bool lockstepReturn);
void reset();
// True when the vertex-race check is on; it switches the store watch on at boot.
bool vtxRaceWatch();
// True when a guest store hits memory that a queued draw still reads.
bool checkVertexRace(u32 address, int size);

// The last present: how many there were, the game frame of the newest tape
// (of the frame shown, in lockstep) and the blend alpha (1: shown alone).
struct PresentInfo {
    u32 presentCount = 0;
    u32 newestFrame = 0;
    float alpha = 1.0f;
};
PresentInfo lastPresentInfo();

}  // namespace recomp::interp
