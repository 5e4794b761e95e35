#pragma once
// 2-D pictures in the blended replay: screen-space draws whose vertices the
// game moves on the CPU (a HUD element sliding in, a portrait, a map
// marker). When the same picture is in both tapes and moved a believable
// way it is blended vertex by vertex; otherwise it is shown as captured.
// Glyph-sized pictures are left to the text groups.
//
// Main thread, inside the replay: writes go into the patched copy, and B's
// per-record 2-D motion (Tape::record2dMotion) is noted for the next tape.

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/tape.h"

namespace recomp::interp {

// A's record `ra` (index ia) and B's record `rb` (index ib), both 2-D draws,
// blended at alpha into the patched copy. False when the picture is left as
// captured: switched off, mismatched layouts, another picture, glyph-sized,
// moved too far, a sudden rigid jump, or values that are not finite (the
// last without counting); nothing is written then.
bool blend2DPicture(const Tape& a, const MatrixRecord& ra, u32 ia, Tape& b, const MatrixRecord& rb, u32 ib,
                    float alpha);

}  // namespace recomp::interp
