#pragma once
// The program's own allocation functions and the allocation tracker.
//
// Every operator new and delete of the program (all twenty standard forms)
// comes here: a request for 0 bytes gets 1 byte, an allocation is tried once
// (no new-handler), and the tracker may record the block. QV_MEM_TRACK picks
// what the tracker records, decided at the first allocation of the process:
//   "1"  every block of the allocation operators, from the start;
//   "2"  every block of the process's heap (malloc and its kin, whoever
//        calls them), from startTracking on; the operators then record
//        nothing themselves;
//   anything else: nothing, and the functions are plain wrappers.
// A live block is kept with its size and its call site (ten return
// addresses); each call site keeps live totals. The tracker's tables come
// from the system's page allocator, never from the heap it watches.
#include <cstddef>
#include <cstdint>

namespace port::mem {

void* allocate(std::size_t size);
void* allocateAligned(std::size_t size, std::size_t alignment);
void release(void* pointer);
void releaseAligned(void* pointer);

// Whether the tracker records (the first call decides it).
bool trackingActive();
// 0 off, 1 the operators, 2 the heap.
int trackingMode();
bool heapMode();

void recordAllocation(void* pointer, std::size_t size);
void eraseAllocation(void* pointer);

// Heap mode records from here on: the shell calls it once the window is up
// (through startTracking). Nothing in the other modes.
void armHeapRecording();
bool heapRecordingArmed();

// While a scope lives, nothing the calling thread allocates is recorded and
// its heap releases erase nothing: the tracker's own work (its report,
// symbol look-ups) stays out of its tables.
class ReentryScope {
public:
    ReentryScope();
    ~ReentryScope();
    ReentryScope(const ReentryScope&) = delete;
    ReentryScope& operator=(const ReentryScope&) = delete;

private:
    std::uint32_t saved_;
};
bool reentryFlag();

// ---- the tables --------------------------------------------------------------

inline constexpr std::uint32_t kBlockSlots = 1u << 23;
inline constexpr std::uint32_t kSiteSlots = 1u << 16;
// More live blocks than this (87.5 % of the table) and nothing more is recorded.
inline constexpr std::uint64_t kBlockLimit = 0x6FFFFF;
inline constexpr int kSiteFrames = 10;

struct BlockEntry {
    std::uint64_t address;  // 0: empty slot
    std::uint32_t size;     // 0xFFFFFFFF for 4 GiB - 1 and more
    std::uint32_t site;
};
static_assert(sizeof(BlockEntry) == 16);

struct AllocationSite {
    std::uint32_t hash;
    std::uint32_t inUse;
    std::uint64_t frames[kSiteFrames];  // 0 past the captured frames
    std::int64_t liveBytes;
    std::uint64_t liveCount;
    std::int64_t baselineBytes;  // the live values at the first tracked report
    std::uint64_t baselineCount;
};
static_assert(sizeof(AllocationSite) == 120);

// The home slot of an address: the first two steps of MurmurHash3's 64-bit
// finaliser, kept to the table's 23 bits.
std::uint32_t blockSlot(std::uint64_t address);

// Linear probing over kBlockSlots entries with deletion by backward shift
// (no tombstones). The slots are the caller's (see mapPages).
class BlockTable {
public:
    explicit BlockTable(BlockEntry* slots) : slots_(slots) {}
    // The entry holding the address, or null.
    BlockEntry* find(std::uint64_t address);
    // Puts the address in; when it was there already (its release went
    // unseen) the old entry is copied to `replaced` and true comes back.
    bool insert(std::uint64_t address, std::uint32_t size, std::uint32_t site, BlockEntry* replaced);
    // Takes the address out; false when it is not there.
    bool erase(std::uint64_t address, BlockEntry* removed);
    std::uint64_t live() const { return live_; }
    BlockEntry* slots() { return slots_; }

private:
    BlockEntry* slots_;
    std::uint64_t live_ = 0;
};

// Zeroed read-write pages of the system's page allocator (reserved, not
// committed until used); null when refused. Never given back.
void* mapPages(std::size_t bytes);

// The calling thread's return addresses from the caller of the allocation
// function outwards (the allocation functions' own frames left out), at most
// `max`; returns the count and a hash of them.
int captureStack(std::uint64_t* frames, int max, std::uint32_t& hash);

// ---- what the tracked report reads -------------------------------------------

// A site's state at one report, copied out of the tables under their lock.
struct SiteSnapshot {
    std::uint32_t index;
    std::int64_t liveBytes;
    std::int64_t growthBytes;  // since the baseline (0 at the first report)
    std::int64_t growthCount;
    std::uint64_t frames[kSiteFrames];
};

struct TrackedScan {
    bool baselineNow = false;  // this scan took the baseline
    std::int64_t liveTotal = 0;
    std::int64_t growthTotal = 0;
    // Every site in use; the ones that grew (growthBytes > 0) come first, by
    // growth, largest first.
    SiteSnapshot* sites = nullptr;
    std::uint32_t siteCount = 0;
    std::uint32_t grownCount = 0;
};

// One scan of the site table: the baseline at the first, the growth since
// it at every later one. Null sites when tracking is off.
TrackedScan scanSites();

namespace testing {
// The tracker's live-block count and one site's totals, for tests.
std::uint64_t liveBlocks();
bool siteOf(const void* pointer, AllocationSite& site, std::uint32_t& size);
// A site's live totals by index.
AllocationSite siteAt(std::uint32_t index);
// The live bytes and blocks of every site together.
void liveTotals(std::int64_t& bytes, std::int64_t& blocks);
}  // namespace testing

}  // namespace port::mem
