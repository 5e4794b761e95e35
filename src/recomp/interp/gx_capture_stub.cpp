// No game frame is captured yet: the bridge's notes are dropped.
#include "src/recomp/interp/gx_capture.h"

namespace recomp::interp {

// Must agree with tapeOffset, whose -1 also means that no capture is running.
bool capturing() { return false; }
s64 tapeOffset() { return -1; }
void joinCapture() {}
void logGxCall(u32) {}
void peekCallerTag(const Ctx&) {}
// With no replayed tape, no position can lie in one, so the answer is empty.
std::string describeReplayPosition(u64) { return {}; }
// draw_opener.cpp formats its log lines only when this is true.
bool drawsLogActive() { return false; }
void logDrawCaller(const char*) {}
// draw_opener.cpp defines this function too, as well as pipeDrawBytes, parseDisplayList,
// invalidateVertexSnapshots and noteVertexArray, so one program cannot link both sets.
void beginPrimitive(u32, u32, u32, bool) {}
void snapshotDrawArrays(u32, u32) {}
void pipeDrawBytes(u32, int) {}
void pipeIndexBytes(u32, int) {}
void finishDrawSnapshot() {}
void queueRaceRanges() {}
void closePipeDraw() {}
void invalidateVertexSnapshots() {}
void noteVertexArray(s64, u32, u32, u32) {}
void vtxSnapFrameEnd() {}
void suspendCapture() {}
void resumeCapture() {}
void snapshotDisplayListArrays(const void*, u32) {}
void parseDisplayList(u32, const void*, u32) {}
void recordMatrixLoad(s64, int, u32, u32, u32, u32) {}
void recordColorLoads(s64, u32) {}
void setCurrentPosMatrix(u32) {}
void recordGroupViewport(s64, float, float) {}
void noteTextureLoad(s64, u32) {}
void noteTlutLoad(s64) {}
void noteCopyRange(u32, u32) {}
void markCopyDisp(s64, const void*, u32) {}

}  // namespace recomp::interp
