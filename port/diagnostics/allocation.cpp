// The allocation operators and the tracker's tables. Nothing here allocates
// from the heap: the tables are pages of their own, the lock is a plain
// mutex, and the state is decided without the heap.
#include "port/diagnostics/allocation.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "port/diagnostics/allocation_internal.h"
#include "support/environment.h"

// Serves the program's operator new and delete forms from the C heap and, when tracking is on,
// keeps two tables: live blocks by address, and call sites by the hash of their stack. An
// allocating operator goes through allocate or allocateAligned to recordAllocation, which captures
// the stack, finds its site and enters the block; a delete goes through release, which takes the
// block out before freeing it. Each block entry holds its site's index, so both sides change the
// same site's totals. g_lock guards the tables, while the atomic g_state must read kOn before
// anything touches them. scanSites copies the sites out for a report and measures growth against
// the first scan.
extern "C" char** environ;

namespace port::mem {

namespace detail {
// Initial-exec keeps the flag at a fixed offset from the thread pointer. The dynamic TLS models
// may allocate a thread's storage on first touch, which would lead back into the heap functions
// that read this flag.
thread_local std::uint32_t t_reentry __attribute__((tls_model("initial-exec"))) = 0;
}  // namespace detail

namespace {

using detail::t_reentry;

// 0 not decided, 1 off, 2 on, 3 being decided by some thread.
constexpr std::uint32_t kUndecided = 0, kOff = 1, kOn = 2, kDeciding = 3;
std::atomic<std::uint32_t> g_state{kUndecided};
// Plain, not atomic: written before g_state becomes kOn and read only after kOn has been seen.
bool g_heapMode = false;
std::atomic<bool> g_heapArmed{false};

// The static initialiser makes the lock usable before any constructor has run, when the first
// allocations may already arrive.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
BlockEntry* g_blockSlots = nullptr;
BlockTable* g_blocks = nullptr;
// The table object is built in place here, so creating it asks nothing of the heap.
alignas(BlockTable) unsigned char g_blocksStorage[sizeof(BlockTable)];
AllocationSite* g_sites = nullptr;
bool g_baselineTaken = false;
SiteSnapshot* g_snapshots = nullptr;

// Holds g_lock for a scope. The mutex is not recursive, so code inside the scope must not record
// or erase a block through the public functions.
struct Locked {
    Locked() { pthread_mutex_lock(&g_lock); }
    ~Locked() { pthread_mutex_unlock(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

QV_ALLOCATION_CODE std::uint32_t decide() {
    std::uint32_t expected = kUndecided;
    // One thread wins the move to kDeciding. Until it stores its answer it must not allocate
    // through the operators: it would come back here, lose the exchange and spin on its own
    // kDeciding.
    if (!g_state.compare_exchange_strong(expected, kDeciding, std::memory_order_acq_rel)) {
        // Another thread decides; its answer comes in a moment.
        while ((expected = g_state.load(std::memory_order_acquire)) == kDeciding) {}
        // This may be kUndecided, when the deciding thread found no environment; callers compare
        // with kOn, so their request simply goes unrecorded.
        return expected;
    }
    // Before the C library has its environment (the loader's own early
    // requests) nothing can be told: ask again next time.
    if (!environ) {
        g_state.store(kUndecided, std::memory_order_release);
        return kUndecided;
    }
    const char* v = support::envText("QV_MEM_TRACK");
    // Only the first character counts, so "10" selects the same mode as "1".
    const bool requested = v && (v[0] == '1' || v[0] == '2');
    std::uint32_t state = kOff;
    if (requested) {
        void* blocks = mapPages(sizeof(BlockEntry) * kBlockSlots);
        void* sites = mapPages(sizeof(AllocationSite) * kSiteSlots);
        // Both tables are needed; if either is refused, tracking stays off for the whole process.
        if (blocks && sites) {
            g_blockSlots = static_cast<BlockEntry*>(blocks);
            g_blocks = new (g_blocksStorage) BlockTable(g_blockSlots);
            g_sites = static_cast<AllocationSite*>(sites);
            g_heapMode = v[0] == '2';
            state = kOn;
        }
    }
    // Publishes the table pointers and g_heapMode set above: a thread whose acquire load sees kOn
    // sees them too, so this must come after them.
    g_state.exchange(state, std::memory_order_acq_rel);
    return state;
}

QV_ALLOCATION_CODE inline std::uint32_t state() {
    const std::uint32_t s = g_state.load(std::memory_order_acquire);
    return s == kUndecided || s == kDeciding ? decide() : s;
}

// The site of a captured stack: its hash's slot first, then the next ones.
// Caller holds the lock.
std::uint32_t findSite(std::uint32_t hash, const std::uint64_t* frames, int n) {
    // The slot count is a power of two, so the mask is a modulo: hash 0x1FFFF starts at slot 65535
    // and the next probe wraps to 0.
    std::uint32_t i = hash & (kSiteSlots - 1);
    for (std::uint32_t probes = 0; probes < kSiteSlots; ++probes, i = (i + 1) & (kSiteSlots - 1)) {
        AllocationSite& s = g_sites[i];
        if (!s.inUse) {
            // A claimed slot is not given back, so the site index kept in a block entry stays
            // valid.
            s.inUse = 1;
            s.hash = hash;
            for (int k = 0; k < kSiteFrames; ++k) s.frames[k] = k < n ? frames[k] : 0;
            return i;
        }
        if (s.hash != hash) continue;
        bool same = true;
        for (int k = 0; k < n && same; ++k) same = s.frames[k] == frames[k];
        if (same) return i;
    }
    return 0;  // the table is full: count the stack under site 0
}

// Saturates instead of wrapping: a block of 5 GiB is kept as 4294967295, where a bare cast would
// keep 1 GiB.
std::uint32_t storedSize(std::size_t size) {
    return size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// A block's bytes as the site keeps them: the stored size, so that erasing
// takes off exactly what recording put on.
std::int64_t siteBytes(std::uint32_t stored) { return static_cast<std::int64_t>(stored); }

}  // namespace

// ---- the block table ------------------------------------------------------------

std::uint32_t blockSlot(std::uint64_t x) {
    // Mixes high bits into low ones before masking. With the mask alone, addresses aligned to 16
    // would have only every sixteenth slot as a home and would pile up in long runs.
    x = (x ^ (x >> 33)) * 0xFF51AFD7ED558CCDull;
    return static_cast<std::uint32_t>((x ^ (x >> 33)) & (kBlockSlots - 1));
}

// The loop has no probe limit: it ends at the address or at an empty slot, and recordAllocation's
// limit keeps empty slots in the table. The address must not be 0, which marks an empty slot. The
// pointer returned holds only until the next erase, which may move entries.
BlockEntry* BlockTable::find(std::uint64_t address) {
    for (std::uint32_t i = blockSlot(address);; i = (i + 1) & (kBlockSlots - 1)) {
        BlockEntry& e = slots_[i];
        if (e.address == address) return &e;
        if (e.address == 0) return nullptr;
    }
}

bool BlockTable::insert(std::uint64_t address, std::uint32_t size, std::uint32_t site, BlockEntry* replaced) {
    std::uint32_t i = blockSlot(address);
    while (slots_[i].address != 0 && slots_[i].address != address) i = (i + 1) & (kBlockSlots - 1);
    // Either the address's own entry or the first empty slot after its home. Without tombstones,
    // an empty slot proves the address absent.
    BlockEntry& e = slots_[i];
    const bool present = e.address == address;
    if (present && replaced) *replaced = e;
    if (!present) ++live_;
    e.address = address;
    e.size = size;
    e.site = site;
    return present;
}

bool BlockTable::erase(std::uint64_t address, BlockEntry* removed) {
    BlockEntry* found = find(address);
    if (!found) return false;
    // Copied before the shift below, which may overwrite this slot.
    if (removed) *removed = *found;
    std::uint32_t hole = static_cast<std::uint32_t>(found - slots_);
    // Walks to the end of the run. Entries beyond the next empty slot cannot have been probed
    // through the hole, so they stay put.
    for (std::uint32_t i = (hole + 1) & (kBlockSlots - 1); slots_[i].address != 0; i = (i + 1) & (kBlockSlots - 1)) {
        const std::uint32_t h = blockSlot(slots_[i].address);
        // The entry moves into the hole unless its home lies cyclically in
        // (hole, i], where the probe from its home still reaches it.
        const bool move = hole <= i ? (h <= hole || h > i) : (h <= hole && h > i);
        // With the hole at 5 and i at 7, an entry whose home is 6 stays, while one whose home is 5
        // moves, since its probe would stop at the empty slot 5. With the hole at 8388606 and i at
        // 1, home 0 stays and home 8388606 moves.
        if (move) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    // Clears the last hole, which after a move still holds a copy of the entry shifted out of it.
    slots_[hole] = BlockEntry{0, 0, 0};
    --live_;
    return true;
}

// ---- recording -------------------------------------------------------------------

ReentryScope::ReentryScope() : saved_(t_reentry) { t_reentry = 1; }
// Restores the saved value rather than 0, so the end of a nested scope leaves the outer one quiet.
ReentryScope::~ReentryScope() { t_reentry = saved_; }
bool reentryFlag() { return t_reentry != 0; }

QV_ALLOCATION_CODE bool trackingActive() { return state() == kOn; }
bool heapMode() { return trackingActive() && g_heapMode; }
int trackingMode() { return trackingActive() ? (g_heapMode ? 2 : 1) : 0; }

void armHeapRecording() {
    // The mode is tested first, so the flag is never set outside heap mode, where the C heap
    // functions would otherwise start recording too. The exchange lets only the first caller go
    // on.
    if (!heapMode() || g_heapArmed.exchange(true, std::memory_order_acq_rel)) return;
    detail::startHeapRecording();
}
bool heapRecordingArmed() { return g_heapArmed.load(std::memory_order_acquire); }

QV_ALLOCATION_CODE void recordAllocation(void* pointer, std::size_t size) {
    if (!pointer || t_reentry || state() != kOn) return;
    // The stack walk may itself allocate; with the flag set, such a request returns at the test
    // above instead of recursing.
    t_reentry = 1;
    std::uint64_t frames[kSiteFrames];
    std::uint32_t hash = 0;
    // Done before taking the lock, so other threads do not wait for the walk.
    const int n = captureStack(frames, kSiteFrames, hash);
    {
        Locked lock;
        // At 7340031 live blocks one more is let in, giving 7340032 of 8388608 slots; the rest
        // stay empty so that probes end.
        if (g_blocks->live() <= kBlockLimit) {
            const std::uint32_t site = findSite(hash, frames, n);
            const std::uint32_t stored = storedSize(size);
            g_sites[site].liveBytes += siteBytes(stored);
            g_sites[site].liveCount += 1;
            BlockEntry old;
            if (g_blocks->insert(reinterpret_cast<std::uint64_t>(pointer), stored, site, &old)) {
                // The address was still listed from an earlier block, so that block's share leaves
                // its old site. Table and site counts thus stay equal.
                g_sites[old.site].liveBytes -= siteBytes(old.size);
                g_sites[old.site].liveCount -= 1;
            }
        }
    }
    // Plain 0 is right here, because only a thread whose flag was 0 got past the first test.
    t_reentry = 0;
}

// Ignores the re-entry flag: in operator mode, a block recorded earlier must leave the table even
// when it is freed inside a ReentryScope. Heap mode's eraseHeap tests the flag before calling.
QV_ALLOCATION_CODE void eraseAllocation(void* pointer) {
    if (!pointer || state() != kOn) return;
    Locked lock;
    BlockEntry removed;
    // Blocks that were never recorded, such as those made in a quiet scope or above the limit, end
    // here with the totals untouched.
    if (!g_blocks->erase(reinterpret_cast<std::uint64_t>(pointer), &removed)) return;
    g_sites[removed.site].liveBytes -= siteBytes(removed.size);
    g_sites[removed.site].liveCount -= 1;
}

// ---- the four bodies ---------------------------------------------------------------

QV_ALLOCATION_CODE void* allocate(std::size_t size) {
    // malloc(0) may answer null, which the throwing operators would take for exhausted memory.
    void* p = std::malloc(size ? size : 1);
    // In heap mode malloc does the recording itself. The size kept here is the one asked for, so a
    // 0-byte request adds a block but no bytes.
    if (p && state() == kOn && !g_heapMode) recordAllocation(p, size);
    return p;
}

QV_ALLOCATION_CODE void* allocateAligned(std::size_t size, std::size_t alignment) {
    // posix_memalign refuses alignments below the pointer size, so 4 becomes 8 on a 64-bit system.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) return nullptr;
    if (state() == kOn && !g_heapMode) recordAllocation(p, size);
    return p;
}

QV_ALLOCATION_CODE void release(void* pointer) {
    // The erase must precede the free: once freed, the address may be handed to another thread and
    // recorded, and a late erase would remove that new entry. The state is only loaded, not
    // decided, since before a decision there is nothing to erase.
    if (pointer && g_state.load(std::memory_order_acquire) == kOn && !g_heapMode) eraseAllocation(pointer);
    std::free(pointer);
}

// Blocks of the aligned forms are released like the others here.
QV_ALLOCATION_CODE void releaseAligned(void* pointer) { release(pointer); }

// ---- the report's scan ----------------------------------------------------------------

TrackedScan scanSites() {
    TrackedScan scan;
    if (state() != kOn) return scan;
    ReentryScope quiet;
    // The pages are kept for later scans and scan.sites points into them, so a result holds only
    // until the next scan, and scans must not overlap. There is room for one snapshot per site
    // slot.
    if (!g_snapshots) g_snapshots = static_cast<SiteSnapshot*>(mapPages(sizeof(SiteSnapshot) * kSiteSlots));
    if (!g_snapshots) return scan;
    {
        Locked lock;
        scan.baselineNow = !g_baselineTaken;
        for (std::uint32_t i = 0; i < kSiteSlots; ++i) {
            AllocationSite& s = g_sites[i];
            if (!s.inUse) continue;
            SiteSnapshot& out = g_snapshots[scan.siteCount++];
            out.index = i;
            out.liveBytes = s.liveBytes;
            if (g_baselineTaken) {
                // A site first seen after the baseline has a baseline of 0, so all its live bytes
                // count as growth; one that went from 1000 to 1600 bytes shows 600.
                out.growthBytes = s.liveBytes - s.baselineBytes;
                // The unsigned difference may wrap; the cast turns it back into a negative count,
                // so 3 blocks against a baseline of 5 give -2.
                out.growthCount = static_cast<std::int64_t>(s.liveCount - s.baselineCount);
            } else {
                s.baselineBytes = s.liveBytes;
                s.baselineCount = s.liveCount;
                out.growthBytes = out.growthCount = 0;
            }
            std::memcpy(out.frames, s.frames, sizeof out.frames);
            scan.liveTotal += s.liveBytes;
            // Sites that shrank count negatively: growths of 600 and -200 total 400.
            scan.growthTotal += out.growthBytes;
        }
        g_baselineTaken = true;
    }
    // Sorted outside the lock: the grown sites first, largest growth first.
    SiteSnapshot* begin = g_snapshots;
    SiteSnapshot* grown =
        std::partition(begin, begin + scan.siteCount, [](const SiteSnapshot& s) { return s.growthBytes > 0; });
    // Only the grown part is ordered: growths 0, 50, -10, 200 become 200, 50 and then the other
    // two in no set order, with grownCount 2. Both algorithms work in place.
    std::sort(begin, grown, [](const SiteSnapshot& a, const SiteSnapshot& b) { return a.growthBytes > b.growthBytes; });
    scan.sites = begin;
    scan.grownCount = static_cast<std::uint32_t>(grown - begin);
    return scan;
}

namespace testing {

std::uint64_t liveBlocks() {
    if (state() != kOn) return 0;
    Locked lock;
    return g_blocks->live();
}

// Copies the site and size out under the lock, since entries may move afterwards; on false the
// outputs are left as they were.
bool siteOf(const void* pointer, AllocationSite& site, std::uint32_t& size) {
    if (state() != kOn) return false;
    Locked lock;
    const BlockEntry* e = g_blocks->find(reinterpret_cast<std::uint64_t>(pointer));
    if (!e) return false;
    site = g_sites[e->site];
    size = e->size;
    return true;
}

AllocationSite siteAt(std::uint32_t index) {
    if (state() != kOn || index >= kSiteSlots) return AllocationSite{};
    Locked lock;
    return g_sites[index];
}

void liveTotals(std::int64_t& bytes, std::int64_t& blocks) {
    bytes = blocks = 0;
    if (state() != kOn) return;
    Locked lock;
    // Unused slots are still zero, so they need no test. The block sum matches liveBlocks when
    // nothing is recorded or erased between the two calls.
    for (std::uint32_t i = 0; i < kSiteSlots; ++i) {
        bytes += g_sites[i].liveBytes;
        blocks += static_cast<std::int64_t>(g_sites[i].liveCount);
    }
}

}  // namespace testing

}  // namespace port::mem

// ---- the twenty operators ---------------------------------------------------------------

namespace {

// libstdc++'s bad_alloc says "std::bad_alloc"; the program's says what it is.
class OutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// Ends the throwing forms; the nothrow forms hand the null back to their caller.
[[noreturn]] void outOfMemory() { throw OutOfMemory(); }

}  // namespace

QV_ALLOCATION_CODE void* operator new(std::size_t size) {
    void* p = port::mem::allocate(size);
    if (!p) outOfMemory();
    return p;
}
QV_ALLOCATION_CODE void* operator new[](std::size_t size) {
    void* p = port::mem::allocate(size);
    if (!p) outOfMemory();
    return p;
}
QV_ALLOCATION_CODE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return port::mem::allocate(size);
}
QV_ALLOCATION_CODE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return port::mem::allocate(size);
}
QV_ALLOCATION_CODE void* operator new(std::size_t size, std::align_val_t alignment) {
    void* p = port::mem::allocateAligned(size, static_cast<std::size_t>(alignment));
    if (!p) outOfMemory();
    return p;
}
QV_ALLOCATION_CODE void* operator new[](std::size_t size, std::align_val_t alignment) {
    void* p = port::mem::allocateAligned(size, static_cast<std::size_t>(alignment));
    if (!p) outOfMemory();
    return p;
}
QV_ALLOCATION_CODE void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return port::mem::allocateAligned(size, static_cast<std::size_t>(alignment));
}
QV_ALLOCATION_CODE void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return port::mem::allocateAligned(size, static_cast<std::size_t>(alignment));
}

QV_ALLOCATION_CODE void operator delete(void* p) noexcept { port::mem::release(p); }
QV_ALLOCATION_CODE void operator delete[](void* p) noexcept { port::mem::release(p); }
// The size is not needed: the block's entry holds the size that was recorded.
QV_ALLOCATION_CODE void operator delete(void* p, std::size_t) noexcept { port::mem::release(p); }
QV_ALLOCATION_CODE void operator delete[](void* p, std::size_t) noexcept { port::mem::release(p); }
QV_ALLOCATION_CODE void operator delete(void* p, const std::nothrow_t&) noexcept { port::mem::release(p); }
QV_ALLOCATION_CODE void operator delete[](void* p, const std::nothrow_t&) noexcept { port::mem::release(p); }
// The alignment can be dropped, because posix_memalign's blocks are given back with plain free.
QV_ALLOCATION_CODE void operator delete(void* p, std::align_val_t) noexcept { port::mem::releaseAligned(p); }
QV_ALLOCATION_CODE void operator delete[](void* p, std::align_val_t) noexcept { port::mem::releaseAligned(p); }
QV_ALLOCATION_CODE void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    port::mem::releaseAligned(p);
}
QV_ALLOCATION_CODE void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    port::mem::releaseAligned(p);
}
QV_ALLOCATION_CODE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    port::mem::releaseAligned(p);
}
QV_ALLOCATION_CODE void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    port::mem::releaseAligned(p);
}
