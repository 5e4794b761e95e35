/*
 * Sets up the guest address space and serves what plain loads and stores cannot: I/O registers,
 * the graphics pipe, watched stores and a small guest heap. allocGuestMemory maps the space and
 * sets g_mem, which hleAlloc requires. Pipe writes reach mmio_wr and go through the filter to the
 * sink, while other unknown I/O is logged once for each address. initWatch reads the watch
 * settings that watch_store and watchHostWrite test against, so a store check has to be registered
 * before it runs.
 */
#include "src/recomp/console/core/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_block.h"
#include "src/recomp/console/core/guest_fault.h"
#include "src/recomp/console/core/log.h"
#include "support/environment.h"

namespace recomp {

namespace {

// Reduces a guest address to its offset in the 64 MiB block, so mirrors compare equal: 0x80003100
// and 0xC0003100 both become 0x3100.
constexpr u32 kGuestMask = 0x3FFFFFF;
constexpr u64 kSlot = kHostMemSize;  // the block repeats every slot of the space
// All 4 GiB of guest addresses plus a guard at each end; the sum needs 64 bits.
constexpr u64 kSpaceSpan = (u64{1} << 32) + 2 * u64{kSpaceGuard};

bool s_irqFlag = false;
// Generated code indexes this array with the switch ids of the hooks list;
// bytes past kMaxPatches exist only so a stray id reads "off".
alignas(64) u8 s_patches[256] = {};

std::mutex s_memMutex;
u8* s_spaceStart = nullptr;

MmioReadFn s_viRead = nullptr;
PipeSink s_pipeSink = nullptr;
std::atomic<bool (*)()> s_checkWanted{nullptr};
std::atomic<void (*)(u32, int)> s_checkStore{nullptr};

std::mutex s_ioLogMutex;
std::unordered_set<u32> s_ioReported;

// begin and end are block offsets, with end exclusive. A stride of 0 accepts the whole range, and
// ring is how many earlier calls to print.
struct WatchSettings {
    u32 begin = 0, end = 0, stride = 0, offset = 0, ring = 0;
};
WatchSettings s_watch;

std::mutex s_heapMutex;
u32 s_heapPtr = kHleHeapBase;

// Keyed by address alone, so after a reported read a write to the same address stays silent. The
// lock covers only the set and is released before logging.
void reportUnhandled(const char* kind, u32 a, u32 v) {
    {
        std::lock_guard<std::mutex> lock(s_ioLogMutex);
        if (!s_ioReported.insert(a).second) return;
    }
    u32 fn = 0, caller = 0;
    lastCall(fn, caller);
    logf("[mmio] unhandled %s %08X (%08X) in %08X from %08X thread %08X", kind, a, v, fn, caller,
         currentGuestThreadAddress());
}

u32 lastFunction() {
    u32 fn = 0, caller = 0;
    lastCall(fn, caller);
    return fn;
}

// True when the two ranges overlap, not only when the start lies inside: with 0x100 to 0x104
// watched, a 4-byte store at 0xFE counts. An empty range at 0 matches nothing.
bool inWatchedRange(u32 a, u32 len) {
    const u64 x = a & kGuestMask;
    return x < s_watch.end && s_watch.begin < x + len;
}

}  // namespace

u8* g_mem = nullptr;
// Starts on the local flag so that it is valid before a module supplies its own.
bool* g_irqPending = &s_irqFlag;
bool g_traceOn = false;
u8* g_patches = s_patches;
bool g_watchOn = false;

u32 (*pipeWriteFilter)(u32 value, int size) = nullptr;

namespace {
PipeDirect s_pipeDirect = {0, nullptr};
}  // namespace
PipeDirect* g_pipeDirect = &s_pipeDirect;

// A null cursor leaves the path closed.
void openDirectPipe(PipeCursor* cursor) {
    s_pipeDirect.cursor = cursor;
    __atomic_store_n(&s_pipeDirect.open, u8{cursor != nullptr}, __ATOMIC_RELAXED);
}
void closeDirectPipe() { __atomic_store_n(&s_pipeDirect.open, u8{0}, __ATOMIC_RELAXED); }

namespace {

// Lists which part of the block shows at each place in the space. Guest address A lies at
// kSpaceGuard + A, and the 4 GiB divide into 64 slots of 64 MiB.
std::vector<guest_block::View> spaceViews() {
    std::vector<guest_block::View> views;
    auto view = [&](u64 guest, u32 offset, u32 length) { views.push_back({kSpaceGuard + guest, offset, length}); };
    // Below guest 0, what the addresses wrapping there see: the top slot.
    views.push_back({0, kHostMemSize - kSpaceGuard, kSpaceGuard});
    for (u64 slot = 0; slot < (u64{1} << 32); slot += kSlot) {
        // The first 16 MiB of this slot get no view, so I/O addresses have no memory behind them.
        // The rest keeps its usual offset: 0xCD000000 shows block offset 0x01000000.
        if (slot == 0xCC000000u) {
            view(0xCD000000u, 0x01000000u, 0x03000000u);  // above the I/O registers
        } else if ((slot >> 28) == 0xEu) {
            // Of the four slots starting with 0xE, only the locked cache at the bottom is backed.
            if (slot == 0xE0000000u) view(slot, kLockedCacheOffset, kLockedCacheMirror);
        } else {
            view(slot, 0, kHostMemSize);
        }
    }
    views.push_back({kSpaceGuard + (u64{1} << 32), 0, kSpaceGuard});  // past the top: guest 0 again
    return views;
}

}  // namespace

std::string mainRamText(u32 at, u32 max) {
    std::string out;
    for (u32 i = 0; i < max && isMainRam(at + i); ++i) {
        const char ch = char(rd8(at + i));
        if (ch == 0) break;
        out += ch;
    }
    return out;
}

// g_mem is the host address of guest kCachedBase, not the start of the space. It is set last, so
// it stays null unless both the mapping and the fault handler succeeded.
u8* allocGuestMemory() {
    std::lock_guard<std::mutex> lock(s_memMutex);
    if (g_mem) return g_mem;
    const std::vector<guest_block::View> views = spaceViews();
    void* space = guest_block::mapSpace(kHostMemSize, kSpaceSpan, views.data(), views.size());
    if (!space) return nullptr;
    if (!guest_fault::install()) return nullptr;
    s_spaceStart = static_cast<u8*>(space);
    g_mem = s_spaceStart + kSpaceGuard + kCachedBase;
    return g_mem;
}

void guestSpace(u8*& start, std::size_t& size) {
    start = s_spaceStart;
    size = s_spaceStart ? kSpaceSpan : 0;
}

// Written pages are not tracked: the whole block, always.
void forEachDirtyRange(DirtyRangeFn callback, void* user) { callback(0, kHostMemSize, user); }

void setViRegisterRead(MmioReadFn fn) { s_viRead = fn; }

void setPipeSink(PipeSink sink) { s_pipeSink = sink; }

void setStoreCheck(const StoreCheck& check) {
    s_checkWanted.store(check.wanted);
    s_checkStore.store(check.store);
}

u32 mmio_rd(u32 a, int size) {
    if ((a & 0xFFFFF000u) == 0xCC002000u) return s_viRead ? s_viRead(a, size) : 0u;
    reportUnhandled("read", a, 0);
    return 0;
}

// The mask accepts 0xCC008000 to 0xCC00801F, so a store anywhere in those 32 bytes feeds the pipe.
// The filter runs first, and the sink sees its result.
void mmio_wr(u32 a, u32 v, int size) {
    if ((a & 0xFFFFFFE0u) == 0xCC008000u) {
        if (pipeWriteFilter) v = pipeWriteFilter(v, size);
        if (s_pipeSink) s_pipeSink(v, size);
        return;
    }
    reportUnhandled("write", a, v);
}

void watch_store(u32 a, u32 v, int size) {
    // Runs before the range test, so the check sees stores outside the watched range too.
    if (void (*check)(u32, int) = s_checkStore.load(std::memory_order_relaxed)) check(a, size);
    if (!inWatchedRange(a, static_cast<u32>(size))) return;
    const u32 x = a & kGuestMask;
    if (s_watch.stride != 0) {
        const s64 d = static_cast<s64>(x) - static_cast<s64>(s_watch.begin);
        // Adding the stride and dividing again keeps the remainder positive for a store that
        // begins before the range. With begin 0x100 and stride 0x10, address 0x114 gives 4, and
        // 0xFE gives -2, then 14.
        const s64 m = ((d % s_watch.stride) + s_watch.stride) % s_watch.stride;
        if (m != s_watch.offset) return;
    }
    logf("[watch] store%d %08X = %08X in %08X (thread %08X%s)", size * 8, a, v, lastFunction(),
         currentGuestThreadAddress(), inInterruptHandler() ? ", interrupt" : "");
    if (s_watch.ring > 0) {
        u32 calls[64];
        // Asks for one more than wanted, because the loop below skips entry 0; the cap is the size
        // of calls.
        const u32 want = s_watch.ring < 63 ? s_watch.ring + 1 : 64;
        const u32 n = recentCalls(calls, want);
        if (n == 0) return;
        char buf[256];
        std::size_t used = 0;
        buf[0] = '\0';
        // Each entry takes 9 characters, so after 26 of them used is 234 and the loop ends well
        // inside the buffer.
        for (u32 i = 1; i < n && used < 230; ++i) {
            const int w = std::snprintf(buf + used, sizeof buf - used, " %08X", calls[i]);
            if (w < 0) break;
            used += static_cast<std::size_t>(w);
        }
        logf("[watch]   before:%s", buf);
    }
}

void watchHostWrite(u32 a, u32 len, const char* who) {
    if (g_watchOn && inWatchedRange(a, len)) logf("[watch] %s writes %08X+%X", who ? who : "host", a, len);
}

void initWatch() {
    bool (*wanted)() = s_checkWanted.load();
    // Turns the watch on with an empty range: stores reach the check, but none are logged unless
    // QV_WATCH sets a range below.
    if (wanted && wanted()) {
        g_watchOn = true;
        s_watch.begin = s_watch.end = 0;
    }
    if (const std::optional<std::int64_t> ring = support::envInteger("QV_WATCH_RING", 0))
        s_watch.ring = static_cast<u32>(*ring);
    const char* spec = support::envText("QV_WATCH");
    if (!spec) return;
    // Defaults for begin, length, stride and offset, all read as hexadecimal. "80003100,8" watches
    // offsets 0x3100 to 0x3107; the address alone watches 4 bytes.
    u32 fields[4] = {0, 4, 0, 0};
    int n = 0;
    const char* p = spec;
    while (n < 4 && *p) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 16);
        if (end == p) break;
        fields[n++] = static_cast<u32>(v);
        p = end;
        if (*p != ',') break;
        ++p;
    }
    if (n == 0) return;
    s_watch.begin = fields[0] & kGuestMask;
    s_watch.end = s_watch.begin + (n >= 2 ? fields[1] : 4u);
    s_watch.stride = n >= 3 ? fields[2] : 0u;
    s_watch.offset = n >= 4 ? fields[3] : 0u;
    g_watchOn = true;
}

// The end is computed in 64 bits: 0x80003100 plus 0x80000000 gives 0x100003100 and is refused,
// where 32 bits would wrap to 0x3100. A buffer spanning both parts is refused too.
bool gameBufferInRange(u32 address, u64 length) {
    const u64 end = u64{address} + length;
    return (address >= kGameMemoryStart && end <= kMainRamEnd) ||
           (address >= kHostMemoryStart && end <= kHostMemoryEnd);
}

void setPatch(u32 index, u8 on) {
    if (index >= kMaxPatches) return;
    s_patches[index] = on;
}

u8* patchSwitches() { return s_patches; }

// Moves one pointer upwards. From 0x81820004 with alignment 32, adding 31 gives 0x81820023 and the
// mask leaves 0x81820020. A size of 0 reserves nothing, so the next call may return the same
// address.
u32 hleAlloc(u32 size, u32 align) {
    if (!g_mem) fatal("hleAlloc: guest memory is not set up");
    if (align == 0) align = 1;
    if ((align & (align - 1)) != 0) fatal("hleAlloc: alignment %u is not a power of two", align);
    u64 a;
    {
        std::lock_guard<std::mutex> lock(s_heapMutex);
        // 64-bit sums: a huge size or alignment must not wrap past the ceiling.
        a = (static_cast<u64>(s_heapPtr) + align - 1) & ~static_cast<u64>(align - 1);
        if (a + size > kHleHeapEnd) fatal("HLE guest heap exhausted");
        s_heapPtr = static_cast<u32>(a + size);
    }
    // Needs no lock, since the range already belongs to this call.
    std::memset(hostp(static_cast<u32>(a)), 0, size);
    return static_cast<u32>(a);
}

}  // namespace recomp
