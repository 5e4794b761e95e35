#pragma once
// Tape pairing: for every value of the newest tape B, which value of the
// tape A before it stands for the same thing. Runs on the game thread inside
// endTape (capture.h), after B is built and before it is published, so B's
// pairing results are written once and read by everyone afterwards without
// a lock. A is already published and only read.
//
// What it leaves in B (tape.h): pairedWith, partners (per record, by key;
// a key that occurs twice in A, or a second record of B with a key already
// met, pairs nothing; a partner must have the same kind, value count and
// the two 16-bit layout fields), the three counts, skinFlags, the
// texture-wrap tables, viewPartners, arrayPartners, the per-record replay
// arrays at their initial values, mainView (the view holding the most
// non-shadow position records, at least 8) and the camera-cut decision
// (cut, eyeMoved, eyeTurned).

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

void pairTapes(const Tape& a, Tape& b);

// Three consecutive tapes (c paired with b, b with a): counts position
// matrices and vertex blocks that jumped there and back, writing the first
// 20 of each call to the judder log.
void logJerk(const Tape& a, const Tape& b, const Tape& c);

struct JerkTotals {
    u64 matricesCompared = 0;
    u64 matricesJumped = 0;
    u64 blocksCompared = 0;
    u64 blocksJumped = 0;
};
// Running totals of logJerk for the whole run.
JerkTotals jerkTotals();

namespace detail {
void setJerkTotalsForTest(const JerkTotals& totals);
}

}  // namespace recomp::interp
