#pragma once
// What the graphics bridge tells frame interpolation about the GX calls of a
// game frame while it is captured into a tape, and what it asks of it. Until
// capture is built, nothing is ever captured: capturing() is false, the tape
// offset is -1 and every note is dropped.

#include <string>

#include "src/recomp/ctx.h"

namespace recomp::interp {

// True while a game frame is being captured and capture is not suspended.
bool capturing();
// The tape's write offset, -1 when not capturing.
s64 tapeOffset();
// Lets a guest thread of another capture generation join this frame's capture.
void joinCapture();
// The return address of a GX call, into the tape's call log.
void logGxCall(u32 lr);
// The caller-range tag rules on the context of each GX call.
void peekCallerTag(const Ctx& c);
// "in the replay of game frame ..." when a FIFO position lies in a replayed
// tape, else empty.
std::string describeReplayPosition(u64 position);

// Draws.
bool drawsLogActive();
void logDrawCaller(const char* caller);
void beginPrimitive(u32 primitive, u32 format, u32 count, bool perspective);
void snapshotDrawArrays(u32 format, u32 count);
void pipeDrawBytes(u32 value, int size);
void pipeIndexBytes(u32 value, int size);
void finishDrawSnapshot();
void queueRaceRanges();
void closePipeDraw();
void invalidateVertexSnapshots();
void noteVertexArray(s64 tape, u32 attr, u32 base, u32 stride);
void vtxSnapFrameEnd();

// Display lists: recording suspends capture; calls are parsed from the list.
void suspendCapture();
void resumeCapture();
void snapshotDisplayListArrays(const void* list, u32 size);
void parseDisplayList(u32 address, const void* list, u32 size);

// State loads, keyed by the tape offset taken before the host call. Kinds:
// 0 position, 1 normal, 2 texture, 3 projection matrix, 4 light.
void recordMatrixLoad(s64 tape, int kind, u32 source, u32 id, u32 words, u32 moreWords = 0);
void recordColorLoads(s64 tape, u32 source = 0);
void setCurrentPosMatrix(u32 id);
void recordGroupViewport(s64 tape, float scale, float xShift);
void noteTextureLoad(s64 tape, u32 map);
void noteTlutLoad(s64 tape);
void noteCopyRange(u32 destination, u32 size);
void markCopyDisp(s64 tape, const void* destination, u32 count);

}  // namespace recomp::interp
