#pragma once
// Inside the blended replay: what its passes (record_blend.cpp, snaps.cpp,
// instances.cpp) share with replay.cpp. Main thread only; nothing else
// includes this.

#include <memory>
#include <span>
#include <vector>

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp::detail {

// The working copy of B's bytes the replay hands to prism.
std::vector<u8>& patchedCopy();

// Up to 16 big-endian float values of a record from a tape's bytes; false
// when they do not all lie inside.
bool readValues(const Tape& t, const MatrixRecord& r, float* out, u32 count);
// Writes values over a record's values in the patched copy; false (nothing
// written) when they would not fit.
bool writeValues(const MatrixRecord& r, const float* values, u32 count);

// Per draw of B: the draw of A its paired position and draw records agree
// on (-1 none, -2 disagreement).
const std::vector<s32>& drawPairs();

// The passes, in the replay's order.
void runRecordPass(const Tape& a, const Tape& b, float alpha);
void runUnpairedProjections(const Tape& b);
void runExtraLightPass(const Tape& a, const Tape& b, float alpha);
// New buffers of blended vertex arrays are appended to `made`.
void runArrayPass(const Tape& a, const Tape& b, float alpha, std::vector<std::shared_ptr<std::vector<u8>>>& made);
void runInstancePass(const Tape& a, Tape& b);
// The group log's companion lines of the pass that just ran.
void writeGroupCompanion(const Tape& b);
// True when the instance pass logged this tape in the group log.
bool groupLogging();
// The record-pass judgement of a member feeds the group log's X counters.
void noteMemberJudgement(u64 instance, bool refused, bool halfTurn, bool axisTurn, bool turn90);
void noteMemberPivot(u64 instance, float correction);
// Per-replay reset of the record pass's lists.
void resetRecordPass(const Tape& b);
// Zero the snap line counters (test mode).
void resetSnapLines();

}  // namespace recomp::interp::detail
