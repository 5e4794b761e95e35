// Texture and vertex-array snapshots are not kept with the tapes yet: a
// replayed tape reads textures and arrays from guest memory as it is then,
// and no store is checked against the draws that still read it.
#include "src/recomp/interp/gx_capture.h"

namespace recomp::interp {

void snapshotDrawArrays(u32, u32) {}
void pipeIndexBytes(u32, int) {}
void finishDrawSnapshot() {}
void queueRaceRanges() {}
void vtxSnapFrameEnd() {}
void snapshotDisplayListArrays(const void*, u32) {}
void noteTextureLoad(s64, u32) {}
void noteTlutLoad(s64) {}
void noteCopyRange(u32, u32) {}
u64 textureKey(u32) { return 0; }

}  // namespace recomp::interp
