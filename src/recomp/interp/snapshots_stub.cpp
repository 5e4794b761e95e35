// The live vertex-array snapshots are not built yet: outside capture the
// command processor reads arrays from guest memory as it is then, and no
// store is checked against the draws that still read it.
#include "src/recomp/interp/gx_capture.h"

namespace recomp::interp {

void snapshotDrawArrays(u32, u32) {}
void pipeIndexBytes(u32, int) {}
void finishDrawSnapshot() {}
void queueRaceRanges() {}
void vtxSnapFrameEnd() {}
void snapshotDisplayListArrays(const void*, u32) {}

}  // namespace recomp::interp
