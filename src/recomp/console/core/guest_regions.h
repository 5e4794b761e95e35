#pragma once
// The named regions of the guest address space and the one check of a guest
// object against them, plus the extra guest memory: the part of the host's
// guest memory above the HLE heap that host features fill with data the game
// must read (restored parameter paths, the second character's model, player
// states, world modifiers, viewers). Every guest pointer that comes from game
// data is checked with isGuestRange over the whole object it names, not only
// its first byte.
#include <cstdint>

#include "src/recomp/console/core/memory.h"

namespace recomp {

struct GuestRegion {
    const char* name;
    u32 start;
    u32 end;  // one past the last byte
};

inline constexpr u32 kExtraMemoryStart = kHleHeapEnd;  // 0x819A0000
inline constexpr u32 kExtraMemoryEnd = 0x81F00000;
inline constexpr u32 kEarlyModelStart = kExtraMemoryEnd;
inline constexpr u32 kEarlyModelEnd = 0x81FF0000;
// The model viewer's heap (a heap of the game's own heap class, made there).
inline constexpr u32 kViewerHeapStart = 0x82000000;
inline constexpr u32 kViewerHeapEnd = 0x83FF0000;

namespace regions {
inline constexpr GuestRegion kMainRam{"main", kCachedBase, kMainRamEnd};
inline constexpr GuestRegion kHostScratch{"host scratch", kHostScratchStart, kHostScratchEnd};
inline constexpr GuestRegion kHleHeap{"HLE heap", kHleHeapBase, kHleHeapEnd};
inline constexpr GuestRegion kExtra{"extra", kExtraMemoryStart, kExtraMemoryEnd};
inline constexpr GuestRegion kEarlyModel{"early model", kEarlyModelStart, kEarlyModelEnd};
inline constexpr GuestRegion kViewerHeap{"viewer heap", kViewerHeapStart, kViewerHeapEnd};
inline constexpr GuestRegion kAll[] = {kMainRam, kHostScratch, kHleHeap, kExtra, kEarlyModel, kViewerHeap};
static_assert(kMainRamEnd <= kHostScratchStart && kHostScratchEnd == kHleHeapBase && kHleHeapEnd == kExtraMemoryStart &&
                  kExtraMemoryEnd == kEarlyModelStart && kEarlyModelEnd <= kViewerHeapStart &&
                  kViewerHeapEnd <= kCachedBase + kHostMemSize,
              "the guest regions overlap or leave the guest window");
}  // namespace regions

// Whether [address, address + size) lies wholly inside the region (computed
// without wrap-around). A size of 0 needs the address inside the region.
constexpr bool inRegion(const GuestRegion& r, u32 address, u64 size) {
    return address >= r.start && address < r.end && u64(address) + size <= r.end;
}
// Whether the object lies wholly in one named region; `region` limits the
// check to that one (main RAM is what the game's own pointers may name).
bool isGuestRange(u32 address, u64 size);
bool isGuestRange(u32 address, u64 size, const GuestRegion& region);
// The name of the region holding the address, or null.
const char* guestRegionName(u32 address);

// Zeroed extra guest memory (never given back; the cursor only grows).
// align must be a power of two (0 counts as 1). 0, with a log line, when the
// region cannot hold the block; a later smaller request may still fit.
// Safe from any thread.
u32 allocExtraGuestMemory(u32 size, u32 align);
// Bytes handed out so far (tests and the memory report).
u32 extraGuestMemoryUsed();

}  // namespace recomp
