#pragma once
// Guest addresses the bridge hands to the host GX layer. The host reads the
// memory later, in place, so a (pointer, length) pair must lie inside guest
// memory: the 64 MiB window, or the 16 KiB locked cache for 0xE... addresses.

#include "src/recomp/ctx.h"

namespace recomp::gx {

inline constexpr u32 kLockedCacheSize = 0x4000;

inline bool isLockedCache(u32 a) { return (a >> 28) == 0xEu; }

// Bytes from a guest address to the end of the region it maps into.
inline u64 bytesToRegionEnd(u32 a) {
    if (isLockedCache(a)) return kLockedCacheSize - (a & (kLockedCacheSize - 1));
    return u64{kHostMemSize} - (a & kHostMemMask);
}

inline bool rangeInGuest(u32 a, u64 length) { return length <= bytesToRegionEnd(a); }

// The host pointer of a guest address; null for address 0.
inline u8* hostPointer(u32 a) { return a ? hostp(a) : nullptr; }

// The host pointer of [a, a + length) when it lies inside guest memory; null
// for address 0 and, with one "[gx]" line naming the call (the first 16
// times), for a range that does not.
u8* checkedRange(const char* call, u32 a, u64 length, u32 lr);

// Big-endian reads and writes through the guest rules (MMIO, store watch).
inline float rdf32(u32 a) { return flt(rd32(a)); }

}  // namespace recomp::gx
