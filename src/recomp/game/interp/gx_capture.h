#pragma once
// What the graphics bridge tells frame interpolation about the GX calls of a
// game frame while it is captured into a tape, and what it asks of it: the
// capture itself (capture.h), the tag records (tags.h), and the draw and
// snapshot notes below. Each note is made by the host body of the GX call
// right after the host call wrote its command; a tape offset passed in is
// the one taken before the host call. Outside a capture every note is
// dropped.

#include "src/recomp/ctx.h"
#include "src/recomp/game/interp/capture.h"
#include "src/recomp/game/interp/tags.h"

namespace recomp::interp {

// Draws: GXBegin opens a draw row (key from the vertex layout) and, for
// inline positions, watches the pipe bytes that follow; the vertex record is
// made once all of them are there. `perspective`: the current projection is
// not orthographic.
void beginPrimitive(u32 primitive, u32 format, u32 count, bool perspective);
void pipeDrawBytes(u32 value, int size);
void pipeIndexBytes(u32 value, int size);
// True while a draw's index bytes are gathered: every pipe store must reach
// pipeIndexBytes.
bool pipeIndexArmed();
void snapshotDrawArrays(u32 format, u32 count);
void finishDrawSnapshot();
void queueRaceRanges();
void invalidateVertexSnapshots();
void noteVertexArray(s64 tape, u32 attr, u32 base, u32 stride);
void vtxSnapFrameEnd();
// Where the vertex_snapshot setting is read at each game-frame end while
// QV_VTX_SNAP is unset (none: off).
void setVertexSnapshotSetting(bool (*reader)());
// Bytes of a vertex of format 0-7 (0 when the format cannot be sized).
u32 vertexSize(u32 format);
// GXBegin calls and display-list calls seen while capturing.
u32 drawCount();

// Display lists: building one suspends capture (tags.h); a called list
// opens a draw row of its own.
void snapshotDisplayListArrays(const void* list, u32 size);
void parseDisplayList(u32 address, const void* list, u32 size);

// Texture state of the frame.
void noteTextureLoad(s64 tape, u32 map);
void noteTlutLoad(s64 tape);
void noteCopyRange(u32 destination, u32 size);
// An EFB copy's bytes have been written into guest memory: the ranges it
// covers stay copy-backed.
void refreshCopyRanges(const void* host, u32 size);
// The key of the last texture loaded into a map while capturing: its image
// offset, format and size.
u64 textureKey(u32 map);

// What the capture reads of the bridge: its game-frame count (display
// copies) and its vertex-format mirrors. The bridge installs them at
// start-up; without them the frame count is 0 and no vertex layout is known.
struct BridgeFacts {
    u32 (*copyDispCount)() = nullptr;
    int (*vtxAttrSize)(u32 format, u32 attr) = nullptr;
    u8 (*vtxDescType)(u32 attr) = nullptr;
    bool (*vtxAttrFmt)(u32 format, u32 attr, u8& count, u8& type, u8& frac) = nullptr;
};
void installBridgeFacts(const BridgeFacts& facts);

inline void markCopyDisp(s64 tape, const void* destination, u32 frame) {
    markCopyDisp(tape, static_cast<u64>(reinterpret_cast<uintptr_t>(destination)), frame);
}

namespace detail {
void resetDrawOpenerForTest();
}  // namespace detail

}  // namespace recomp::interp
