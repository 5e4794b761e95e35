#pragma once
// Instance groups and jump votes: the position matrices of one model (one
// per joint or part) share an instance key. When an object teleports, is
// replaced under the same key, or is a skinned mesh whose matrices are not
// rigid, blending its matrices one by one tears it apart; so before the
// per-record pass the members of each instance vote whether it jumped, and
// every record of B gets its instance policy (0 blend normally, 1 switched:
// every member shows B, 2 blend entry by entry). Small hold counters kept in
// the tapes stop a member that jumped or changed its turning axis from
// blending again for a while.
//
// Main thread, inside the blended replay. Writes only B's replay-state
// arrays (step, turn, holds, instance policy).

#include <optional>

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

inline constexpr u8 kInstanceBlend = 0;
inline constexpr u8 kInstanceSwitched = 1;
inline constexpr u8 kInstanceLinear = 2;

// Records the turn of B's record (world placements ma, mb) and applies the
// turn hold; the turn allowance in degrees, -1 none, 1000 held.
float measureTurn(const Tape* a, s32 partner, Tape& b, u32 index, const float* ma, const float* mb);
// At least 1000 for a record drawn inside a particle stream (flag bit 0).
float freeSpinAllowance(u32 flags, float allowance);
// Whether a member may be blended at all: rotation, scale and step tests.
bool mayBlendInstance(const float* ma, const float* mb, float distance, float previous, float allowance, u32 flags,
                      const std::optional<Point>& point);
// The scope flags of a record as the tests read them (bit 0 particle
// stream, bit 1 point object).
u32 recordFlags(const MatrixRecord& r);
// The step measure at the draw point of a record between two world placements.
float memberStep(const Tape& b, const MatrixRecord& r, const float* wa, const float* wb);

}  // namespace recomp::interp
