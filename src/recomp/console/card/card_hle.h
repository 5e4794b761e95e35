#pragma once
// Host replacements of the game's memory-card (CARD) calls, registered by SDK
// name. They translate guest registers and records into calls of the host
// card API (prism/card) and write the results back big-endian.

#include "src/recomp/ctx.h"

namespace recomp::card {

// Posts an interrupt handler that calls the guest callback with (channel,
// result) in r3 and r4; nothing when the callback is 0.
void complete(u32 callback, s32 channel, s32 result);
// While this answers true (the joining player of an online session), the
// game's card writes, creates, deletes and formats are refused; reads go on.
// Set once at start-up; none: nothing is refused.
void setChangesRefused(bool (*refused)());
// Whether a slot is mounted for the game (tests).
bool mounted(u32 slot);
// Forgets the mounted flags and the start-up (tests).
void resetForTest();

// Runs the whole card road on slot A through the replacements; logs each
// mismatch and "[card] selftest PASSED" or "FAILED". True when it passed.
bool cardSelfTest(Ctx& c);

}  // namespace recomp::card
