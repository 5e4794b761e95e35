#pragma once
// Guest addresses the bridge hands to the host GX layer. The host reads and
// writes the memory later, in place, so every (pointer, length) pair the
// bridge takes (textures, palettes, copies, light objects, display lists,
// GXInit's FIFO) passes the one check below.

#include "src/recomp/ctx.h"

namespace recomp::gx {

inline constexpr u32 kLockedCacheSize = 0x4000;
inline constexpr u32 kLockedCacheBase = 0xE0000000u;

inline bool isLockedCache(u32 a) { return (a >> 28) == 0xEu; }

// True when [a, a + length) lies in guest memory: main memory through its
// cached (0x8...) or uncached (0xC...) mirror, inside the 64 MiB window, or
// the 16 KiB locked cache at 0xE0000000. Any other address (0x9...,
// 0xCC... I/O, the far mirrors of the locked cache) is refused: the host
// window would fold it onto low memory and a copy there would overwrite the
// game's own data at 0x80000000.
inline bool rangeInGuest(u32 a, u64 length) {
    if (isLockedCache(a)) return u64{a - kLockedCacheBase} + length <= kLockedCacheSize;
    const u32 segment = a >> 30;
    return (segment == 2 || segment == 3) && u64{a & 0x3FFFFFFFu} + length <= kHostMemSize;
}

// The host pointer of a guest address; null for address 0.
inline u8* hostPointer(u32 a) { return a ? hostp(a) : nullptr; }

// The host pointer of [a, a + length) when it lies inside guest memory; null
// for address 0 and, with one "[gx]" line naming the call (the first 16
// times), for a range that does not.
u8* checkedRange(const char* call, u32 a, u64 length, u32 lr);

// Big-endian reads and writes through the guest rules (MMIO, store watch).
inline float rdf32(u32 a) { return flt(rd32(a)); }

}  // namespace recomp::gx
