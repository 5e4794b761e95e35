/*
 * Checks guest addresses against the table regions::kAll, and hands out the extra region by moving
 * one cursor upwards under a lock.
 */
#include "src/recomp/console/core/guest_regions.h"

#include <cstring>
#include <mutex>

#include "src/recomp/console/core/log.h"

namespace recomp {
namespace {
std::mutex g_extraMutex;
u32 g_extraCursor = kExtraMemoryStart;
}  // namespace

// An object that runs from one region into the next is refused, even where the two touch.
bool isGuestRange(u32 address, u64 size) {
    for (const GuestRegion& r : regions::kAll)
        if (inRegion(r, address, size)) return true;
    return false;
}

bool isGuestRange(u32 address, u64 size, const GuestRegion& region) { return inRegion(region, address, size); }

const char* guestRegionName(u32 address) {
    for (const GuestRegion& r : regions::kAll)
        if (inRegion(r, address, 0)) return r.name;
    return nullptr;
}

u32 allocExtraGuestMemory(u32 size, u32 align) {
    if (align == 0) align = 1;
    if ((align & (align - 1)) != 0) {
        logf("[unused2] extra guest memory: alignment %u is not a power of two", align);
        return 0;
    }
    u64 start;
    {
        std::lock_guard<std::mutex> lock(g_extraMutex);
        // Rounds up: a cursor of 0x819A0004 with align 32 gives 0x819A0020. The sums are 64-bit so
        // they cannot wrap, and a refusal leaves the cursor where it was.
        start = (u64(g_extraCursor) + align - 1) & ~u64(align - 1);
        if (start + size > kExtraMemoryEnd) {
            logf("[unused2] extra guest memory exhausted (%u bytes wanted)", size);
            return 0;
        }
        g_extraCursor = u32(start + size);
    }
    // Done outside the lock, since the block already belongs to this call alone.
    if (g_mem && size) std::memset(hostp(u32(start)), 0, size);
    return u32(start);
}

u32 extraGuestMemoryUsed() {
    std::lock_guard<std::mutex> lock(g_extraMutex);
    return g_extraCursor - kExtraMemoryStart;
}

}  // namespace recomp
