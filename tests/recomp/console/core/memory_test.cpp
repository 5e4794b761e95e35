// The runtime side of guest memory: the block, dirty ranges, I/O routing,
// the store watch, patch switches and the HLE guest heap.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/memory.h"
#include "tests/recomp/test_support.h"

using namespace recomp;

namespace {

// Repeated calls give the same block, so the tests that run in this process share one guest
// memory. What a test leaves in it, or in the runtime's switches, is still there for the next one.
class Memory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(allocGuestMemory(), nullptr); }
};

using Runs = std::vector<std::pair<u32, u32>>;
// The user pointer carries the list to fill, since a plain function pointer has no state of its
// own.
void collectRun(u32 offset, u32 length, void* user) { static_cast<Runs*>(user)->push_back({offset, length}); }

std::vector<std::pair<u32, int>> g_viReads;
// Each width gets its own answer, so the returned value shows which size reached the reader, next
// to the recorded address.
u32 fakeViRead(u32 a, int size) {
    g_viReads.push_back({a, size});
    return size == 4 ? 0x10000u : size == 2 ? 0x1234u : 0x56u;
}

std::vector<std::pair<u32, int>> g_pipe;
// Returns the value unchanged, so the filter records the stores without altering them.
u32 recordPipe(u32 v, int size) {
    g_pipe.push_back({v, size});
    return v;
}

}  // namespace

TEST_F(Memory, BlockIsMadeOnceAndStartsZeroed) {
    u8* a = allocGuestMemory();
    EXPECT_EQ(a, allocGuestMemory());
    EXPECT_EQ(a, g_mem);
    for (u32 off : {0x17FFFFCu, 0x1900000u, 0x3FFF000u}) EXPECT_EQ(std::memcmp(a + off, "\0\0\0\0", 4), 0) << off;
}

// One run from offset 0 over 0x4000000 bytes, 64 MiB, is expected, not a list of pieces.
TEST_F(Memory, DirtyRangesCoverTheWholeBlock) {
    Runs runs;
    forEachDirtyRange(collectRun, &runs);
    EXPECT_EQ(runs, (Runs{{0u, 0x4000000u}}));
}

TEST_F(Memory, ViRegisterReadsGoToTheViReplacement) {
    g_viReads.clear();
    setViRegisterRead(fakeViRead);
    EXPECT_EQ(rd32(0xCC00202C), 0x10000u);
    EXPECT_EQ(rd16(0xCC002FFE), 0x1234u);
    EXPECT_EQ(rd8(0xCC002000), 0x56u);
    EXPECT_EQ(g_viReads, (std::vector<std::pair<u32, int>>{{0xCC00202C, 4}, {0xCC002FFE, 2}, {0xCC002000, 1}}));
    // Takes the fake out again; the hook is global and would also serve the tests after this one.
    setViRegisterRead(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(rd32(0xCC002010), 0u);  // no reader yet: 0, and not an unhandled address
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The second access to an address is silent even when its width or value differs: the wr8 to
// CC008020 adds no line after the wr32. Use addresses here that no other test touches in this
// process, since an earlier report would use up theirs.
TEST_F(Memory, UnhandledIoIsReportedOncePerAddress) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(rd32(0xCC003000), 0u);
    EXPECT_EQ(rd16(0xCC003000), 0u);
    wr32(0xCC008020, 0xABCD);
    wr8(0xCC008020, 1);
    wr32(0xCC002004, 7);  // VI registers are only read here
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[mmio] unhandled read CC003000 (00000000) in 00000000 from 00000000 thread 00000000\n"
              "[mmio] unhandled write CC008020 (0000ABCD) in 00000000 from 00000000 thread 00000000\n"
              "[mmio] unhandled write CC002004 (00000007) in 00000000 from 00000000 thread 00000000\n");
}

// The second trace_enter decides the message: "in" is the function entered last, and "from" is the
// lr it was entered with, here 80002248. A child keeps the hooks and the trace out of the other
// tests.
TEST_F(Memory, UnhandledIoNamesTheCallerAndThread) {
    auto r = rtest::runChild([] {
        SchedHooks hooks;
        hooks.currentThreadAddress = [] { return 0x80456780u; };
        setSchedHooks(hooks);
        Ctx c;
        c.lr = 0x80001110;
        trace_enter(0x80002220, c);
        c.lr = 0x80002248;
        trace_enter(0x80003330, c);
        rd8(0xCC006000);
        wr32(0xCC00C000, 0x1234);
    });
    ASSERT_TRUE(r.exited && r.code == 0) << r.err;
    EXPECT_EQ(r.out,
              "[mmio] unhandled read CC006000 (00000000) in 80003330 from 80002248 thread 80456780\n"
              "[mmio] unhandled write CC00C000 (00001234) in 80003330 from 80002248 thread 80456780\n");
}

// Addresses from CC008000 to CC00801F count as the pipe here, while CC008020 is an unhandled write
// in the test above. The filter gets the value cut to the store's width: 1AB as a byte is AB,
// 12345678 as a halfword is 5678, and 1.0f arrives as its bits 3F800000.
TEST_F(Memory, PipeStoresPassTheFilterInStoreOrder) {
    g_pipe.clear();
    pipeWriteFilter = recordPipe;
    testing::internal::CaptureStdout();
    wr32(0xCC008000, 0x11223344);
    wr8(0xCC00801F, 0x1AB);
    wr16(0xCC008010, 0x12345678);
    wrf32(0xCC008004, 1.0f);
    // Byte-reversed stores (stwbrx, sthbrx) reach the pipe too, reversed.
    wr32r(0xCC008000, 0x11223344);
    wr16r(0xCC008000, 0xAABB);
    const std::string out = testing::internal::GetCapturedStdout();
    // The filter is a global pointer and must be cleared before other tests store to the pipe.
    pipeWriteFilter = nullptr;
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_pipe, (std::vector<std::pair<u32, int>>{
                          {0x11223344, 4}, {0xAB, 1}, {0x5678, 2}, {0x3F800000, 4}, {0x44332211, 4}, {0xBBAA, 2}}));
}

// A lone address watches 4 bytes: 80001003 is logged and 80001004 is not. "80400000,100,10,4" is
// hexadecimal and watches, over 0x100 bytes, the word at +4 of every 0x10. 80400014 lies 0x14 in,
// which is 4 within its stride, and is logged; 80400008 is not.
TEST_F(Memory, StoreWatchMatchesRangeStrideAndMirrors) {
    struct Case {
        const char* watch;
        u32 addr;
        int size;
        bool logged;
    } cases[] = {
        {"80001000", 0x80000FFF, 2, true},  // overlaps the first byte
        {"80001000", 0xC0001000, 4, true},  // the uncached mirror is the same memory
        {"80001000", 0x80001003, 1, true},
        {"80001000", 0x80001004, 1, false},
        {"80001000", 0x80000FFC, 4, false},
        {"80400000,100,10,4", 0x80400004, 4, true},
        {"80400000,100,10,4", 0x80400014, 4, true},
        {"80400000,100,10,4", 0x80400008, 4, false},
        {"80400000,100,10,4", 0x80400104, 4, false},  // past the length
        {"", 0x80001000, 4, false},
    };
    for (const auto& k : cases) {
        auto r = rtest::runChild([&] {
            // The variable must be set before initWatch, which takes the watch from it. Each case
            // has its own child, so no watch carries over.
            setenv("QV_WATCH", k.watch, 1);
            initWatch();
            if (k.size == 4) wr32(k.addr, 0xA1B2C3D4);
            if (k.size == 2) wr16(k.addr, 0xA1B2C3D4);
            if (k.size == 1) wr8(k.addr, 0xA1B2C3D4);
        });
        ASSERT_TRUE(r.exited && r.code == 0) << r.err;
        char line[96];
        // The line gives the address as the store used it, so a hit through the mirror prints
        // C0001000, and the value uncut even for a byte store.
        std::snprintf(line, sizeof line, "[watch] store%d %08X = A1B2C3D4 in 00000000 (thread 00000000)\n", k.size * 8,
                      k.addr);
        EXPECT_EQ(r.out, k.logged ? std::string(line) : std::string()) << k.watch << " @" << std::hex << k.addr;
    }
}

// The watch sees 12345678 as passed to the store, while the pipe filter gets the 5678 that a
// halfword holds.
TEST_F(Memory, WatchSeesTheFullValueOfAnIoStore) {
    auto r = rtest::runChild([] {
        setenv("QV_WATCH", "CC008000", 1);
        initWatch();
        g_pipe.clear();
        pipeWriteFilter = recordPipe;
        wr16(0xCC008000, 0x12345678);
        std::printf("pipe %X/%d\n", g_pipe.at(0).first, g_pipe.at(0).second);
    });
    ASSERT_TRUE(r.exited && r.code == 0) << r.err;
    EXPECT_EQ(r.out, "[watch] store16 CC008000 = 12345678 in 00000000 (thread 00000000)\npipe 5678/2\n");
}

namespace {
u32 fakeThread() { return 0x80123456; }
bool fakeInInterrupt() { return true; }
}  // namespace

// Five functions are entered. 80000500 is the current one, the ring of 3 lists the three before
// it, newest first, and 80000100 has dropped out. The host write of 0x20 bytes at 80000FF0 ends at
// 80001010 and so covers the watched word; the one at 80002000 misses it and prints nothing.
TEST_F(Memory, WatchNamesThreadInterruptAndEarlierCalls) {
    auto r = rtest::runChild([] {
        setenv("QV_WATCH", "80001000", 1);
        setenv("QV_WATCH_RING", "3", 1);
        initWatch();
        SchedHooks hooks;
        hooks.currentThreadAddress = fakeThread;
        hooks.inInterrupt = fakeInInterrupt;
        setSchedHooks(hooks);
        Ctx c;
        for (u32 a = 0x80000100; a <= 0x80000500; a += 0x100) trace_enter(a, c);
        wr32(0x80001000, 1);
        watchHostWrite(0x80000FF0, 0x20, "DVD");
        watchHostWrite(0x80002000, 4, "ARAM");
    });
    ASSERT_TRUE(r.exited && r.code == 0) << r.err;
    EXPECT_EQ(r.out,
              "[watch] store32 80001000 = 00000001 in 80000500 (thread 80123456, interrupt)\n"
              "[watch]   before: 80000400 80000300 80000200\n"
              "[watch] DVD writes 80000FF0+20\n");
}

// 63 is the last index that can be set. 255 can be read but not set, and 0xFFFFFFFF stands for a
// negative index.
TEST_F(Memory, PatchSwitchIndexesPastTheArrayAreIgnored) {
    setPatch(5, 1);
    setPatch(63, 2);
    for (u32 bad : {64u, 65u, 255u, 1000u, 0xFFFFFFFFu}) setPatch(bad, 1);
    EXPECT_EQ(g_patches, patchSwitches());
    EXPECT_EQ(g_patches[5], 1);
    EXPECT_EQ(g_patches[63], 2);
    // A stray switch id in generated code still reads inside the array, as off.
    for (u32 i = 64; i < 256; ++i) EXPECT_EQ(g_patches[i], 0) << i;
    // Switches outlive the test, so both go back to off.
    setPatch(5, 0);
    setPatch(63, 0);
}

TEST_F(Memory, HleHeapGivesAlignedZeroedDisjointBlocks) {
    // Filled with 0xCC first, so the zeros found below must come from hleAlloc and not from fresh
    // memory.
    std::memset(hostp(kHleHeapBase), 0xCC, 0x2000);
    const u32 a = hleAlloc(0x20, 32);
    const u32 b = hleAlloc(0x20, 32);
    EXPECT_GE(a, kHleHeapBase);
    EXPECT_EQ(a % 32, 0u);
    EXPECT_EQ(b % 32, 0u);
    EXPECT_GE(b, a + 0x20);
    for (u32 i = 0; i < 0x20; ++i) {
        EXPECT_EQ(*hostp(a + i), 0);
        EXPECT_EQ(*hostp(b + i), 0);
    }
    const u32 c = hleAlloc(3, 1);
    const u32 d = hleAlloc(8, 0);  // no alignment asked
    // Alignment 0 acts like 1: the block follows the 3 bytes of c directly, at an odd distance.
    EXPECT_EQ(d, c + 3);
    const u32 e = hleAlloc(16, 4096);
    EXPECT_EQ(e % 4096, 0u);
    EXPECT_LE(e + 16, kHleHeapEnd);
}

using MemoryDeath = Memory;

TEST_F(MemoryDeath, HleHeapExhaustionIsFatal) {
    // One byte more than the whole heap fails however much of it earlier tests have used. Each
    // EXPECT_DEATH statement runs in a child, so this heap stays as it is.
    EXPECT_DEATH(hleAlloc(kHleHeapEnd - kHleHeapBase + 1, 1),
                 rtest::literal("[recomp FATAL] HLE guest heap exhausted"));
    // Sizes and alignments that wrap 32 bits must not pass the ceiling check.
    EXPECT_DEATH(hleAlloc(0xFFFFFFF0u, 1), rtest::literal("[recomp FATAL] HLE guest heap exhausted"));
    // Rounding an address above 0x80000000 up to this alignment gives 0x100000000, which is 0 in
    // 32 bits and would look far below the ceiling.
    EXPECT_DEATH(hleAlloc(16, 0x80000000u), rtest::literal("[recomp FATAL] HLE guest heap exhausted"));
    EXPECT_DEATH(hleAlloc(16, 24), rtest::literal("[recomp FATAL] hleAlloc: alignment 24 is not a power of two"));
}

TEST_F(MemoryDeath, HleHeapCanBeFilledToTheCeiling) {
    // An allocation of 0 bytes returns the next free address without moving it, so the second call
    // can ask for exactly the rest. A wrong start address leaves with code 2, which does not count
    // as the expected SIGABRT.
    EXPECT_EXIT(
        {
            const u32 start = hleAlloc(0, 1);
            const u32 last = hleAlloc(kHleHeapEnd - start, 1);
            if (last != start) std::_Exit(2);
            hleAlloc(1, 1);
        },
        testing::KilledBySignal(SIGABRT), rtest::literal("HLE guest heap exhausted"));
}
