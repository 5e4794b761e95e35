#pragma once
// The blended replay: turns the newest tape B (and the tape A recorded one
// game frame before it) into the GX bytes of one display frame. It copies
// B's bytes into the patched copy, overwrites every value that can move
// between the two frames with its blend at alpha (view_pairs.h for cameras
// and matrices, instances.h for the instance vote, the per-record, extra-
// light and vertex-array passes in record_blend.cpp, snaps.h), and hands
// the copy to prism's FIFO as if the game had just written it. At alpha 1,
// with no A, with an A that B was not paired with, or when B is a camera
// cut, B's bytes go out as captured (apart from a dump tag).
//
// Main thread only. The tapes are read without a lock (immutable after
// publication); the replay writes only B's replay-state arrays and its
// `replayed` byte. The replay ring it fills is shared with the FIFO fault
// report under the ring mutex (capture.h).

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

// What every replay hands prism, in this order: restore the GX state of the
// predecessor's slot, the EFB copy flags, the bytes, save the state.
struct ReplayOutput {
    void (*restoreState)(u8 slot) = nullptr;
    void (*setEfbCopyMode)(u8 flags) = nullptr;
    void (*replay)(const void* bytes, u32 size) = nullptr;
    void (*saveState)(u8 slot) = nullptr;
    // The patched copy with the offsets of the tape's own extension
    // commands; when unset, replay takes the bytes alone.
    void (*replayOwn)(const void* bytes, u32 size, const u32* commands, u32 count) = nullptr;
};

// Counters of the replay, read and zeroed by the present statistics.
struct ReplayCounters {
    u32 cutReplays = 0;       // A dropped because B is a camera cut
    u32 crossView = 0;        // records blended through another view's pair (per replay)
    u32 rebuilt = 0;          // records re-viewed or rebuilt without a partner
    u32 coloursBlended = 0;   // colour registers blended
    u32 coloursSwitched = 0;  // colour registers left at B (not accepted or jumped)
    u32 movedTooFar = 0;      // draws whose vertices moved more than 200 units
    u32 drawsBlended = 0;     // draws and wrapped texture matrices blended by their own paths
    u32 reversed = 0;         // draws snapped because their motion reversed
    u32 blended = 0;          // records blended
    u32 snapped = 0;          // records snapped
    u32 linear = 0;           // matrices blended entry by entry
    u32 pivots = 0;           // own-camera pivots
    u32 memberPivots = 0;
    u32 stepSnaps = 0;   // unpaired records placed back along their step
    u32 turnedBack = 0;  // particles shown at the game frame
    u32 pictures2dBlended = 0;
    u32 pictures2dCaptured = 0;
    // Text groups blended as one layout, and of those the ones with a box
    // moving, text scrolling and letters fading in.
    u32 textBoxes = 0;
    u32 textBoxesMoving = 0;
    u32 textBoxesScrolling = 0;
    u32 textBoxesFading = 0;
    u32 skinnedLinear = 0;  // own-camera skinned instances blended entrywise
    u32 rigidPivoted = 0;   // own-camera rigid matrices blended about their draw
    u64 projectionCopies = 0;
    u64 lightsPaired = 0;
    u64 lightsNew = 0;
    u64 lightsRejected = 0;
    u64 arraysBlended = 0;
    u64 instancesSwitched = 0;  // running sums of the instance sets' sizes
    u64 instancesLinear = 0;
    // Per record kind (0-6): snaps, and the snap lines written since the
    // test mode last reset them.
    u32 snaps[7] = {};
    u32 snapLines[7] = {};
};
ReplayCounters& replayCounters();

// Replays B (never null) blended with A (may be null) at alpha; `dumpTag`,
// when not 0, is written over B's frame-dump copy target. Returns B's
// sequence number.
u64 replayBlended(const Tape* previous, const Tape& newest, float alpha, u64 dumpTag);

// The self-check of the blend at alpha 1 for the next replays (the test mode).
void setSelfCheck(bool on);
bool selfCheck();
// The present count the replay's logs print.
void setReplayPresentCount(u32 count);
u32 replayPresentCount();
// Zeroes the four GX state slots (interpolation switched off).
void resetStateSlots();
// The first view pair of the last replay whose B view is B's main view,
// valid and not a cut; false when there was none.
bool lastMainViewBlend(float out[12]);

namespace detail {
// Tests: where the replay's output goes (null: prism's FIFO).
void setReplayOutputForTest(const ReplayOutput* output);
// Tests: the replay's tables, counters, slots and switches back to their start.
void resetReplayForTest();
// The patched copy of the last replay.
const std::vector<u8>& lastPatchedCopy();
// The replay ring's counter (replays so far).
u64 replayCount();
// Replays whose blended vertex arrays are still kept (at most 8).
size_t retainedReplays();
}  // namespace detail

}  // namespace recomp::interp
