#pragma once
// The runtime side of guest memory: the 64 MiB block behind every guest
// address, the record of written pages, the I/O services, the store watch,
// the patch switches and the HLE guest heap.

#include <cstddef>
#include <string>

#include "src/recomp/ctx.h"

namespace recomp {

// Main memory as the game sees it through the cached mirror: MEM1, where its
// objects, pointers and buffers lie.
inline constexpr u32 kMainRamEnd = kCachedBase + kMem1Size;
inline bool isMainRam(u32 a) { return a >= kCachedBase && a < kMainRamEnd; }
// A zero-terminated text in main memory, cut at `max` bytes or where main
// memory ends, so that a damaged pointer cannot walk on through guest memory.
std::string mainRamText(u32 at, u32 max);
// The game's own part of MEM1 starts above the low globals; the host's own
// guest memory lies above MEM1 and the locked cache, to the block's end.
inline constexpr u32 kGameMemoryStart = 0x80003100;
inline constexpr u32 kHostMemoryStart = kCachedBase + kLockedCacheOffset + kLockedCacheMirror;
inline constexpr u32 kHostMemoryEnd = kCachedBase + kHostMemSize;
// A buffer the host may fill or read for the game (disc reads, card
// transfers): inside the game's part of MEM1 or inside the host's part.
bool gameBufferInRange(u32 address, u64 length);

inline constexpr u32 kHleHeapBase = 0x81820000;
inline constexpr u32 kHleHeapEnd = 0x819A0000;

// The host's guest memory below the HLE heap: fixed words that host tools
// hand the game's functions as arguments (nothing allocates here). The model
// viewer's scratch words lie from its start to kViewerScratchEnd, its heap
// object at kViewerHeapObject; the developer tools' scratch matrix (48
// bytes) at kDevScratchMatrix.
inline constexpr u32 kHostScratchStart = kHostMemoryStart;
inline constexpr u32 kHostScratchEnd = kHleHeapBase;
inline constexpr u32 kViewerScratchEnd = 0x81810400;
inline constexpr u32 kDevScratchMatrix = 0x81810400;
inline constexpr u32 kDevScratchMatrixEnd = kDevScratchMatrix + 48;
inline constexpr u32 kViewerHeapObject = 0x81811000;
static_assert(kHostScratchStart == 0x81810000, "the host's memory starts after the locked cache's mirror");
static_assert(kViewerScratchEnd <= kDevScratchMatrix && kDevScratchMatrixEnd <= kViewerHeapObject &&
                  kViewerHeapObject + 0x1000 <= kHostScratchEnd,
              "the host scratch words overlap");

// Maps the guest space once (see ctx.h), puts its fault handler in place and
// sets g_mem; later calls return the same block. Null when the system
// refuses either.
u8* allocGuestMemory();
// The whole reservation, guards included; null and 0 before allocGuestMemory.
void guestSpace(u8*& start, std::size_t& size);

// Calls callback(offset, length, user) for runs of pages ever written: the
// whole block, since written pages are not tracked.
using DirtyRangeFn = void (*)(u32 offset, u32 length, void* user);
void forEachDirtyRange(DirtyRangeFn callback, void* user);

// mmio_rd, mmio_wr and watch_store are declared in recomp/ctx.h.

// What every watched store passes through first (the interpolation's vertex
// race check); `wanted` is asked at boot whether the store watch should be on
// for it. None set: only QV_WATCH decides.
struct StoreCheck {
    bool (*wanted)() = nullptr;
    void (*store)(u32 address, int size) = nullptr;
};
void setStoreCheck(const StoreCheck& check);

// Host code that writes guest memory (DVD reads, ARAM transfers) reports it.
void watchHostWrite(u32 a, u32 len, const char* who);
// Reads QV_WATCH and QV_WATCH_RING once at boot, before the module is loaded.
void initWatch();

// Patch switch `index` (0..63); other indexes are ignored.
void setPatch(u32 index, u8 on);
u8* patchSwitches();

// Zeroed guest memory from the HLE heap (never given back). align must be a
// power of two (0 counts as 1). Exhaustion is fatal.
u32 hleAlloc(u32 size, u32 align);

// Value transform for pipe stores, set around one game call; null normally.
// Close the direct path (closeDirectPipe) when setting it: stores it takes
// do not pass the filter.
extern u32 (*pipeWriteFilter)(u32 value, int size);

// Where the pipe's stores go while its direct path is closed (the graphics
// bridge's pipe); none set: they are dropped.
using PipeSink = void (*)(u32 value, int size);
void setPipeSink(PipeSink sink);

// The write-gather pipe's direct path (g_pipeDirect, ctx.h): the graphics
// bridge opens it on the FIFO writer's cursor; closing it sends every pipe
// store through the bridge again.
void openDirectPipe(PipeCursor* cursor);
void closeDirectPipe();

// VI register reads (0xCC002000..0xCC002FFF) are served by the VI replacement,
// which registers its reader here; without one they read 0.
using MmioReadFn = u32 (*)(u32 a, int size);
void setViRegisterRead(MmioReadFn fn);

}  // namespace recomp
