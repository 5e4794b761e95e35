#pragma once
// Frame interpolation as the console's frame hand-off drives it: the game
// thread opens and closes a tape per game frame (capture.h), and the host step
// presents from the published tapes while interpolated presentation is on.
// connectConsole puts these in the hand-off's tape hooks, and the vertex race
// check in the store watch.

#include "src/recomp/ctx.h"

namespace recomp::interp {

void beginTape();
void endTape(u32 retraces);
// Once per host frame on the main thread while interpolated presentation is
// on; `alone` once when the game thread has gone back to lockstep. True
// when a tape was replayed.
bool present(bool alone);
// Interpolation switched off: drops the tapes held for presentation.
void reset();
// True when the vertex-race check is on; it switches the store watch on at boot.
bool vtxRaceWatch();
// True when a guest store hits memory that a queued draw still reads.
bool checkVertexRace(u32 address, int size);
// A watched guest store: logged when the race check is on and it hits.
void noteWatchedStore(u32 address, int size);

// Once at start-up, before any guest thread runs.
void connectConsole();

// The last present: how many there were, the game frame and sequence of
// the newer tape shown, the blend alpha (1: shown alone), the newest
// published tape and whether the clock had run past it.
struct PresentInfo {
    u32 presentCount = 0;
    u32 newestFrame = 0;
    float alpha = 1.0f;
    u64 shownSequence = 0;
    u64 newestSequence = 0;
    double newestCaptureSeconds = 0;  // steady clock
    u8 late = 0;
};
PresentInfo lastPresentInfo();

}  // namespace recomp::interp
