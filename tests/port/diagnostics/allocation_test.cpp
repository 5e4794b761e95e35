// The program's allocation functions and the allocation tracker. The
// tracker's mode is decided at the first allocation of a process, so each
// mode's cases run in a child process of their own (AllocationChild.*).
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "port/diagnostics/allocation.h"
#include "port/diagnostics/symbols.h"
#include "tests/port/diagnostics/self_child.h"

// A sanitizer's allocator ends the process on a request it cannot serve;
// these tests ask for such blocks and want the null answer instead.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace port::mem;

// ---- the operators ----------------------------------------------------------------

std::atomic<int> g_handlerCalls{0};
void countingHandler() {
    ++g_handlerCalls;
    std::set_new_handler(nullptr);
}

TEST(AllocationFunctions, ZeroBytesAlignmentAndFailure) {
    // 0 bytes: a block of its own that can be released.
    char* a = new char[0];
    char* b = new char[0];
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    delete[] a;
    delete[] b;
    void* c = ::operator new(0, std::nothrow);
    EXPECT_NE(c, nullptr);
    ::operator delete(c, std::nothrow);

    for (std::size_t align : {16u, 64u, 4096u}) {
        void* p = ::operator new(24, std::align_val_t(align));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u) << align;
        ::operator delete(p, 24, std::align_val_t(align));
        void* q = ::operator new[](0, std::align_val_t(align), std::nothrow);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % align, 0u) << align;
        ::operator delete[](q, std::align_val_t(align), std::nothrow);
    }

    // One try: no new-handler is asked, and the exception says what it is.
    g_handlerCalls = 0;
    std::set_new_handler(countingHandler);
    const std::size_t huge = std::size_t{1} << 62;
    try {
        void* p = ::operator new(huge);
        ::operator delete(p);
        ADD_FAILURE() << "a 4 EiB block was handed out";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    EXPECT_EQ(::operator new[](huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(huge, std::align_val_t(64), std::nothrow), nullptr);
    EXPECT_THROW((void)::operator new[](huge, std::align_val_t(64)), std::bad_alloc);
    EXPECT_EQ(g_handlerCalls.load(), 0);
    std::set_new_handler(nullptr);
}

// ---- the block table ------------------------------------------------------------

constexpr std::uint64_t kMul = 0xFF51AFD7ED558CCDull;
constexpr std::uint32_t kLast = kBlockSlots - 1;

std::uint64_t inverse(std::uint64_t c) {
    std::uint64_t x = c;  // Newton's steps double the good bits each time
    for (int i = 0; i < 6; ++i) x *= 2 - c * x;
    return x;
}

// An address whose home slot is `slot`: the finaliser's steps undone from a
// value with those low bits (x ^ x >> 33 undoes itself).
std::uint64_t addressWithHome(std::uint32_t slot, std::uint64_t salt) {
    const std::uint64_t y3 = (salt << 23) | slot;
    const std::uint64_t y2 = y3 ^ (y3 >> 33);
    const std::uint64_t y1 = y2 * inverse(kMul);
    return y1 ^ (y1 >> 33);
}

class BlockTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        slots_ = static_cast<BlockEntry*>(mapPages(sizeof(BlockEntry) * kBlockSlots));
        ASSERT_NE(slots_, nullptr);
    }
    void TearDown() override { munmap(slots_, sizeof(BlockEntry) * kBlockSlots); }

    // Every address of `live` is found with its size; every other of `all` is not.
    void expectHolds(BlockTable& t, const std::map<std::uint64_t, std::uint32_t>& live,
                     const std::vector<std::uint64_t>& all) {
        for (std::uint64_t a : all) {
            const BlockEntry* e = t.find(a);
            auto it = live.find(a);
            if (it == live.end()) {
                EXPECT_EQ(e, nullptr) << std::hex << a;
            } else {
                ASSERT_NE(e, nullptr) << std::hex << a << " (home " << blockSlot(a) << ")";
                EXPECT_EQ(e->size, it->second);
            }
        }
        EXPECT_EQ(t.live(), live.size());
    }

    BlockEntry* slots_ = nullptr;
};

TEST_F(BlockTableTest, CraftedAddressesHaveTheirHomes) {
    for (std::uint32_t slot : {0u, 1u, 12345u, kLast - 1, kLast})
        for (std::uint64_t salt = 1; salt < 5; ++salt) EXPECT_EQ(blockSlot(addressWithHome(slot, salt)), slot);
}

// Runs of colliding slots, erased in every order the rows give: what stays
// is found, what went is not, also where a run wraps past the last slot.
TEST_F(BlockTableTest, BackwardShiftKeepsCollidingRunsFindable) {
    struct Row {
        const char* what;
        std::vector<std::uint32_t> homes;  // inserted in this order
        std::vector<int> eraseOrder;       // indexes into homes
    } rows[] = {
        {"three on one slot, first out", {10, 10, 10}, {0, 1, 2}},
        {"three on one slot, middle out", {10, 10, 10}, {1, 0, 2}},
        {"a neighbour's own slot in the run", {10, 11, 10, 12}, {0, 2, 1, 3}},
        {"a run that ends where another starts", {20, 20, 22, 21, 22}, {1, 0, 4, 3, 2}},
        {"wrap: the run goes on at slot 0", {kLast - 1, kLast, kLast - 1, 0, kLast}, {0, 1, 2, 3, 4}},
        {"wrap: erase past the end first", {kLast, kLast, kLast, 0, 1}, {2, 0, 3, 1, 4}},
        {"wrap: an entry at home in slot 0 stays", {kLast, kLast, 0, 1, kLast}, {1, 4, 0, 2, 3}},
        {"wrap: home slot 0 pushed to 1", {kLast, 0, kLast, 0}, {0, 2, 1, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::memset(slots_, 0, 64 * sizeof(BlockEntry));
        std::memset(slots_ + kBlockSlots - 64, 0, 64 * sizeof(BlockEntry));
        BlockTable t(slots_);
        std::vector<std::uint64_t> addresses;
        std::map<std::uint64_t, std::uint32_t> live;
        for (std::size_t i = 0; i < row.homes.size(); ++i) {
            const std::uint64_t a = addressWithHome(row.homes[i], 100 + i);
            addresses.push_back(a);
            EXPECT_FALSE(t.insert(a, static_cast<std::uint32_t>(i + 1), 0, nullptr));
            live[a] = static_cast<std::uint32_t>(i + 1);
        }
        expectHolds(t, live, addresses);
        for (int k : row.eraseOrder) {
            BlockEntry removed{};
            EXPECT_TRUE(t.erase(addresses[k], &removed));
            EXPECT_EQ(removed.size, static_cast<std::uint32_t>(k + 1));
            live.erase(addresses[k]);
            expectHolds(t, live, addresses);
            EXPECT_FALSE(t.erase(addresses[k], nullptr));
        }
    }
}

// Random inserts and erases over a few homes on both sides of the wrap,
// checked against a map after every step; no tombstone is ever left.
TEST_F(BlockTableTest, RandomRunsAroundTheWrapMatchAMap) {
    std::mt19937_64 rng(7);
    const std::uint32_t homes[] = {kLast - 3, kLast - 1, kLast, 0, 1, 3};
    std::vector<std::uint64_t> pool;
    for (int i = 0; i < 48; ++i) pool.push_back(addressWithHome(homes[i % 6], 1000 + i));
    BlockTable t(slots_);
    std::map<std::uint64_t, std::uint32_t> live;
    for (int step = 0; step < 4000; ++step) {
        const std::uint64_t a = pool[rng() % pool.size()];
        if (rng() % 3 != 0) {
            const std::uint32_t size = static_cast<std::uint32_t>(rng() % 1000);
            BlockEntry old{};
            EXPECT_EQ(t.insert(a, size, 1, &old), live.count(a) == 1);
            live[a] = size;
        } else {
            EXPECT_EQ(t.erase(a, nullptr), live.erase(a) == 1);
        }
        if (step % 50 == 0 || step > 3900) {
            ASSERT_NO_FATAL_FAILURE(expectHolds(t, live, pool));
        }
    }
    // The slots in use are exactly the live ones.
    std::size_t used = 0;
    for (std::uint32_t i = 0; i < 128; ++i) used += slots_[i].address != 0;
    for (std::uint32_t i = kBlockSlots - 128; i < kBlockSlots; ++i) used += slots_[i].address != 0;
    EXPECT_EQ(used, live.size());
}

// ---- the tracker, one mode per child process --------------------------------------

bool inFunction(std::uint64_t pc, const char* part) {
    std::string name;
    std::uint64_t start = 0;
    return port::symbols::functionAt(pc - 1, name, start) && name.find(part) != std::string::npos;
}

// The site's first frame outside a sanitizer's runtime (in a sanitizer
// build its allocator calls heap mode's hooks, a few frames below the caller).
std::uint64_t callerFrame(const AllocationSite& site) {
    for (std::uint64_t pc : site.frames) {
        port::symbols::CodeModule m;
        if (pc && port::symbols::moduleOf(pc, m)) {
            const std::string_view name = port::symbols::baseName(m.path);
            if (name.rfind("libasan", 0) != 0 && name.rfind("libtsan", 0) != 0) return pc;
        }
    }
    return 0;
}

__attribute__((noinline)) int* newIntHere() { return new int(5); }
__attribute__((noinline)) void* mallocHere(std::size_t n) {
    void* p = std::malloc(n);
    asm volatile("" : : "r"(p) : "memory");  // a call, not a jump: this frame stays on the stack
    return p;
}
__attribute__((noinline)) void recordFromA(void* p) { recordAllocation(p, 16); }
__attribute__((noinline)) void recordFromB(void* p) { recordAllocation(p, 40); }

// Sixteen threads allocating and releasing at once: every count comes back.
// The counts are taken while the threads stand started and waiting, so that
// starting and ending threads (the system's own blocks) stay out of them.
template <typename Allocate, typename Release>
void stress(Allocate allocate, Release release) {
    std::atomic<int> ready{0}, done{0};
    std::atomic<bool> go{false}, leave{false};
    std::vector<std::thread> threads;
    threads.reserve(16);
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([t, &allocate, &release, &ready, &done, &go, &leave] {
            ++ready;
            while (!go) std::this_thread::yield();
            {
                std::mt19937 rng(static_cast<unsigned>(t));
                std::vector<void*> held;
                held.reserve(64);
                for (int i = 0; i < 40000; ++i) {
                    if (held.size() < 64 && (held.empty() || rng() % 2)) {
                        held.push_back(allocate(rng() % 300, i));
                    } else {
                        const std::size_t k = rng() % held.size();
                        held[k] = release(held[k], i);
                        if (!held[k]) {
                            held[k] = held.back();
                            held.pop_back();
                        }
                    }
                }
                for (void* p : held) release(p, -1);
            }
            ++done;
            while (!leave) std::this_thread::yield();
        });
    while (ready < 16) std::this_thread::yield();
    std::int64_t bytes0 = 0, blocks0 = 0;
    port::mem::testing::liveTotals(bytes0, blocks0);
    const std::uint64_t live0 = port::mem::testing::liveBlocks();
    go = true;
    while (done < 16) std::this_thread::yield();
    std::int64_t bytes1 = 0, blocks1 = 0;
    port::mem::testing::liveTotals(bytes1, blocks1);
    EXPECT_EQ(port::mem::testing::liveBlocks(), live0);
    EXPECT_EQ(bytes1, bytes0);
    EXPECT_EQ(blocks1, blocks0);
    EXPECT_GT(live0, 0u);
    leave = true;
    for (std::thread& t : threads) t.join();
}

TEST(AllocationChild, DISABLED_OperatorsRecordInModeOne) {
    if (trackingMode() != 1) GTEST_SKIP() << "QV_MEM_TRACK=1 child only";
    int* p = newIntHere();
    AllocationSite site{};
    std::uint32_t size = 0;
    ASSERT_TRUE(port::mem::testing::siteOf(p, site, size));
    EXPECT_EQ(size, sizeof(int));
    // The call site begins at the caller of new, not inside the allocation functions.
    EXPECT_TRUE(inFunction(site.frames[0], "newIntHere")) << std::hex << site.frames[0];
    delete p;
    EXPECT_FALSE(port::mem::testing::siteOf(p, site, size));

    // malloc is not the operators' business in this mode.
    void* m = mallocHere(64);
    EXPECT_FALSE(port::mem::testing::siteOf(m, site, size));
    std::free(m);

    // 0 bytes: recorded with size 0.
    char* z = new char[0];
    ASSERT_TRUE(port::mem::testing::siteOf(z, site, size));
    EXPECT_EQ(size, 0u);
    delete[] z;

    // A block recorded twice without its release moves to the second site.
    alignas(16) static char block[64];
    recordFromA(block);
    AllocationSite a{}, b{};
    ASSERT_TRUE(port::mem::testing::siteOf(block, a, size));
    const std::uint64_t live = port::mem::testing::liveBlocks();
    recordFromB(block);
    ASSERT_TRUE(port::mem::testing::siteOf(block, b, size));
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(port::mem::testing::liveBlocks(), live);
    EXPECT_NE(a.hash, b.hash);
    std::int64_t sumA = 0;
    for (std::uint32_t i = 0; i < kSiteSlots; ++i) {
        const AllocationSite s = port::mem::testing::siteAt(i);
        if (s.inUse && s.hash == a.hash && s.frames[0] == a.frames[0]) sumA = s.liveBytes;
    }
    EXPECT_EQ(sumA, a.liveBytes - 16);
    eraseAllocation(block);
    EXPECT_FALSE(port::mem::testing::siteOf(block, b, size));

    stress([](std::size_t n, int) -> void* { return new char[n]; },
           [](void* p, int) -> void* {
               delete[] static_cast<char*>(p);
               return nullptr;
           });
}

TEST(AllocationChild, DISABLED_HeapRecordsInModeTwo) {
    if (trackingMode() != 2) GTEST_SKIP() << "QV_MEM_TRACK=2 child only";
    AllocationSite site{};
    std::uint32_t size = 0;
    void* before = mallocHere(32);
    EXPECT_FALSE(port::mem::testing::siteOf(before, site, size)) << "recorded before the heap recording started";
    armHeapRecording();
    std::free(before);

    void* m = mallocHere(48);
    ASSERT_TRUE(port::mem::testing::siteOf(m, site, size));
    EXPECT_EQ(size, 48u);
    EXPECT_TRUE(inFunction(callerFrame(site), "mallocHere")) << std::hex << site.frames[0];
    void* r = std::realloc(m, 4000);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(port::mem::testing::siteOf(r, site, size));
    EXPECT_EQ(size, 4000u);
    EXPECT_EQ(std::realloc(r, 0), nullptr);  // frees the block
    EXPECT_FALSE(port::mem::testing::siteOf(r, site, size));

    void* c = std::calloc(10, 7);
    ASSERT_TRUE(port::mem::testing::siteOf(c, site, size));
    EXPECT_EQ(size, 70u);
    std::free(c);
    void* al = nullptr;
    ASSERT_EQ(posix_memalign(&al, 256, 100), 0);
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's aligned allocations do not call its allocation hooks.
    ASSERT_TRUE(port::mem::testing::siteOf(al, site, size));
#endif
    std::free(al);
    EXPECT_FALSE(port::mem::testing::siteOf(al, site, size));

    // The C library's own calls to malloc are caught too.
    char* s = strdup("tracked");
    EXPECT_TRUE(port::mem::testing::siteOf(s, site, size));
    std::free(s);

    // The operators record nothing themselves: new reaches malloc, which does.
    int* p = newIntHere();
    ASSERT_TRUE(port::mem::testing::siteOf(p, site, size));
    EXPECT_TRUE(inFunction(callerFrame(site), "newIntHere")) << std::hex << site.frames[0];
    delete p;
    EXPECT_FALSE(port::mem::testing::siteOf(p, site, size));

    stress([](std::size_t n, int i) -> void* { return i % 5 == 0 ? std::calloc(1, n + 1) : std::malloc(n); },
           [](void* p, int i) -> void* {
               if (i >= 0 && i % 3 == 0) return std::realloc(p, static_cast<std::size_t>(i % 700) + 1);
               std::free(p);
               return nullptr;
           });
}

TEST(AllocationChild, DISABLED_NothingInModeOff) {
    if (std::getenv("QV_MEM_TRACK") == nullptr || trackingMode() != 0) GTEST_SKIP() << "QV_MEM_TRACK=0 child only";
    int* p = newIntHere();
    AllocationSite site{};
    std::uint32_t size = 0;
    EXPECT_FALSE(port::mem::testing::siteOf(p, site, size));
    delete p;
    EXPECT_FALSE(trackingActive());
}

TEST(AllocationTracker, EachModeInAProcessOfItsOwn) {
    struct Mode {
        const char* value;
        const char* test;
    } modes[] = {{"1", "DISABLED_OperatorsRecordInModeOne"},
                 {"2x", "DISABLED_HeapRecordsInModeTwo"},
                 {"0", "DISABLED_NothingInModeOff"}};
    for (const Mode& m : modes) {
        const test_support::ChildRun r =
            test_support::runSelf(std::string("AllocationChild.") + m.test, {{"QV_MEM_TRACK", m.value}});
        EXPECT_TRUE(r.passed()) << "QV_MEM_TRACK=" << m.value << "\n" << r.output;
    }
}

}  // namespace
