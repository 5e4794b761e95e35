#pragma once
// Tape capture and hand-over: while interpolation is on, every game frame's
// GX bytes and tag records become one Tape (tape.h), paired with the tape
// before it and published for the main thread.
//
// Threads and locks:
// - beginTape, endTape, beginDraw, closeOpenDraw and the capture tables
//   belong to the capturing guest thread. Other guest threads reach the tape
//   only through the shared FIFO recording (joinCapture) and logGxCall;
//   guest threads run one at a time, so none of this is locked.
// - The tape mutex guards the publication (newest, previous, history,
//   retired). The game thread holds it only to swap handles at the end of a
//   frame; tapes it drops are freed after the lock is released. Readers take
//   handles under the lock (withPublication) and read the tapes without it:
//   a published tape is immutable apart from its replay state.
// - The replay-ring mutex guards the 16 replay-ring entries (written by the
//   replay on the main thread, read by the FIFO error report on any thread).
// - The capture never waits for the main thread, except in the test mode
//   (QV_INTERP_TEST), where the game thread waits after each publication
//   until the test presents release it (at most 20 s).

#include <deque>
#include <functional>
#include <string>

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

// The tape buffer: a frame's GX bytes are recorded into it.
inline constexpr u32 kTapeCapacity = 0x4000000;
// Frames of this many bytes or more are dropped.
inline constexpr u32 kTapeDropSize = 0x3FFF000;
inline constexpr u32 kHistorySize = 8;
inline constexpr u32 kRetiredKept = 6;
inline constexpr u32 kReplayRingSize = 16;

// Opens the capture of the next game frame on the calling guest thread.
void beginTape();
// Closes it: builds the tape, pairs it with the previous one and publishes
// it. Does nothing while capture is off.
void endTape(u32 retraces);
// Capture on and not suspended (no display list being built).
bool capturing();
// The tape offset the next GX byte gets; -1 when not capturing.
s64 tapeOffset();
// A guest thread other than the capturing one writes into the frame's
// recording from now on (once per capture generation).
void joinCapture();
// While capturing: the GX call at the current tape offset came from `caller`.
void logGxCall(u32 caller);
// While capturing: overwrites 4 bytes already recorded at a tape offset with
// a big-endian value (a size only known once the command's bytes are all
// there). False when the bytes are not in the tape yet.
bool patchTape(s64 offset, u32 value);

// The draw rows: beginDraw opens a row (the records made since the last one
// belong to it), closeOpenDraw ends the pending row's range at `offset`.
void beginDraw(u64 key);
void closeOpenDraw(s64 offset);

// MurmurHash3's 64-bit finaliser: every tag key is made with it.
inline u64 mix64(u64 k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return k;
}

// The [draws] log (QV_INTERP_DRAWS): active while capturing a frame in its
// range; lines "[draws] caller %s" and "[draws] <text>".
bool drawsLogActive();
void logDrawCaller(const char* caller);
void drawsLogf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Microseconds since `stamp` (steady clock); the stamp becomes now.
u32 elapsedMicros(s64& stamp);

// ---- publication ------------------------------------------------------------------

struct Publication {
    TapeRef newest;
    TapeRef previous;
    std::deque<TapeRef> history;  // oldest first, at most kHistorySize
    std::deque<TapeRef> retired;  // at most kRetiredKept after each trim
};
// Runs fn on the publication under the tape mutex. Keep it to copying or
// moving handles: the game thread waits on this lock to publish.
void withPublication(const std::function<void(Publication&)>& fn);
// The newest published tape (null before the first).
TapeRef newestTape();
// Moves previous, newest and all of history into retired and trims it
// (interpolation switched off).
void retirePublished();
// Drops retired entries from the front while kRetiredKept + 1 or more are held.
void trimRetired(Publication& p);

// ---- replay ring ----------------------------------------------------------------------

struct ReplayRingEntry {
    u64 start = 0;  // FIFO stream position at which the replay began
    u32 size = 0;   // bytes replayed; 0: empty entry
    u64 sequence = 0;
    u32 gameFrame = 0;
    std::shared_ptr<const GxCallLog> calls;
};
// Fills ring entry (counter % 16) for a replay about to start: the stream
// position is taken from the FIFO under the ring mutex and returned.
u64 beginReplayRingEntry(u64 counter, u32 size, const Tape& tape);
// "in the replay of game frame %u (tape %llu) at offset %u of %u" and the GX
// calls before the fault offset, for a FIFO stream position inside a recent
// replay; empty otherwise. Any thread.
std::string describeReplayPosition(u64 position);

// ---- test mode (QV_INTERP_TEST) ----------------------------------------------------

// The test present notes each of its presents, and releases the game thread
// once it has made the pictures of a frame.
void noteTestPresent();
void releaseTestWait();
bool testWaiting();

// The player pose the track log records per tape (the draw-tag hooks set it).
void setPlayerPoseReader(PlayerPose (*reader)());

namespace detail {
// Tests: capture off, publication, ring and sequence counter emptied, the
// game thread's last tapes forgotten (the run-long message flags too).
void resetCaptureForTest();
// The two most recent tapes the game thread built.
TapeRef lastTape();
TapeRef beforeLastTape();
}  // namespace detail

}  // namespace recomp::interp
