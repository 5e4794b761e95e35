#pragma once
// What the vertex-array copies of the tape (arrays.cpp) share with the live
// copies made outside capture (live_arrays.cpp): the array slots, the walk
// over GX commands and the index scan of a draw's vertices.

#include <cstddef>

#include "src/recomp/ctx.h"

namespace recomp::interp::detail {

inline constexpr u32 kArraySlots = 16;

// The elements a walk found read of one array slot (highest -1: none).
struct ScanRange {
    s64 lowest = -1;
    s64 highest = -1;
    u32 elementBytes = 0;
};

// The base and stride of an active array slot (attribute - 9; 25 uses 1).
bool arraySlot(u32 slot, u32& base, u32& stride);
// The indices of `count` vertices of `size` bytes of a format. With a range
// table (16 slots) the elements read are noted there; without one they are
// copied into the captured frame.
void scanIndices(u32 format, const u8* vertices, u32 count, u32 size, ScanRange* ranges);
// What a walk found besides the ranges: a command it cannot size, and the
// vertex formats its draws use (bit per format).
struct StreamWalk {
    bool unparsed = false;
    u8 formats = 0;
};
// Walks GX commands (a display list, or pipe bytes the game wrote itself
// when `raw`) and scans the indices of their draws; returns the bytes
// consumed.
size_t parseStream(const u8* bytes, size_t n, bool raw, ScanRange* ranges, StreamWalk* walk);

// From the array loads: the slot's live redirect is gone.
void clearRedirect(u32 slot);
// From GXInvalidateVtxCache: live copies are made again.
void clearLiveCopies();

// Tests: the live copies and the race check switched as given (state
// emptied), and their counts since.
void setLiveSnapshotsForTest(bool snapshots, bool race);
struct LiveSnapshotCounts {
    u32 draws = 0, readLive = 0, loads = 0;
    u64 races = 0;
    u64 bytes = 0;      // copied
    u64 heldBytes = 0;  // arena memory kept for draws not yet processed
    u32 waits = 0;      // arenas that could not be reused at rotation
    u32 listHits = 0;   // display lists whose ranges came from the cache
    size_t lists = 0;   // display lists in the cache
};
LiveSnapshotCounts liveSnapshotCounts();

}  // namespace recomp::interp::detail
