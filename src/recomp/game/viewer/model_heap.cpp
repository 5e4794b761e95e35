// The viewer's own heap: one of the game's expandable heaps, made by the
// game's constructor in guest memory the game never uses, so that loading
// models never touches the game's heaps.
#include <cstring>

#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/viewer/guest_calls.h"
#include "src/recomp/game/viewer/guest_side.h"

namespace recomp::viewer {
namespace {

u32 systemHeapWord() { return ver::mapped<0x804D94F0>(); }
u32 currentHeapWord() { return ver::mapped<0x804D94F4>(); }
u32 rootHeapWord() { return ver::mapped<0x804D94F8>(); }

}  // namespace

bool ensureModelHeap(Ctx& c) {
    GuestSide& g = guestSide();
    if (g.heapReady) return true;
    const u32 system = rd32(systemHeapWord()), current = rd32(currentHeapWord()), root = rd32(rootHeapWord());
    if (root < 0x80000000u || root > 0x817FFFFFu) return false;
    std::memset(hostp(kHeapObject), 0, 0x1000);
    guestCall(c, "__ct__10JKRExpHeapFPvUlP7JKRHeapb", {kHeapObject, kHeapMemory, kHeapSize, root, 0});
    // Making a heap may make it the system or current heap; the game keeps its own.
    wr32(systemHeapWord(), system);
    wr32(currentHeapWord(), current);
    g.heapReady = true;
    logf("[viewer] model heap %08X: %u KiB", kHeapMemory, kHeapSize / 1024);
    return true;
}

u32 guestAlloc(Ctx& c, u32 size) {
    GuestSide& g = guestSide();
    const u32 a = guestCall(c, "alloc__7JKRHeapFUliP7JKRHeap", {size, 32, g.heapReady ? kHeapObject : 0});
    if (a != 0) g.heapUsed += (size + 31) & ~31u;
    return a;
}

u32 copyToGuest(Ctx& c, const Bytes& bytes) {
    const u32 n = u32(bytes.size());
    const u32 a = guestAlloc(c, n < 32 ? 32 : n);
    if (a == 0) return 0;
    if (!isGuestRange(a, n)) return 0;
    if (n) std::memcpy(hostp(a), bytes.data(), n);
    return a;
}

void resetModelHeap(Ctx& c) {
    guestCall(c, "freeAll__10JKRExpHeapFv", {kHeapObject});
    guestSide().heapUsed = 0;
}

HeapSwap::HeapSwap() : saved_(rd32(currentHeapWord())) {
    wr32(currentHeapWord(), guestSide().heapReady ? kHeapObject : 0);
}

HeapSwap::~HeapSwap() { wr32(currentHeapWord(), saved_); }

}  // namespace recomp::viewer
