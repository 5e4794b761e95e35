#pragma once
// What the blended replay does with a record it cannot blend, and with 2-D
// pictures. A snap keeps the newest value fixed in the world and shows it
// through the blended camera, so unblendable objects do not shake against a
// smoothly turning view; an unpaired record that carries the step its object
// made is placed back along that step; an unpaired shadow texture matrix is
// rebuilt under the blended shadow view. (2-D pictures: pictures.h.)
//
// Main thread, inside the replay; every write goes into the patched copy
// and declines (false, nothing written) on missing partners, mismatched
// layouts or non-finite values.

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"
#include "src/recomp/game/interp/view_pairs.h"

namespace recomp::interp {

// The record of B (index i) seen through the blended camera; A supplies
// the other end of its view pair.
bool snapRecord(const Tape& a, const Tape& b, u32 i, float alpha);
// The same, counted per kind, with the test mode's "[interp]   snap" lines.
bool snapRecordLogged(const Tape& a, const Tape& b, u32 i, float alpha);
// An unpaired draw or position matrix placed back along its scope's step.
bool snapAlongStep(const Tape& a, const Tape& b, u32 i, float alpha);
// An unpaired shadow texture matrix of B rebuilt through the pair (or none).
bool snapShadowTexture(const Tape& b, u32 i, const ViewPair* pair, float* out);
// The attenuation of a light changed by more than 2 % between the tapes.
bool lightAttenuationChanged(const MatrixRecord& rb, u32 offsetA, const std::vector<u8>& bytesA,
                             const std::vector<u8>& bytesB);

}  // namespace recomp::interp
