// The named guest regions and the extra guest memory. Its own program: the
// first request must see the cursor of a fresh run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "src/recomp/console/core/guest_regions.h"

using namespace recomp;

namespace {

TEST(ExtraGuestMemory, BumpsFromTheHeapTopZeroedAlignedAndNeverPastTheEnd) {
    ASSERT_NE(allocGuestMemory(), nullptr);
    // Leftovers in the region must not show through.
    std::memset(hostp(kExtraMemoryStart), 0xA5, 0x10000);
    // The exact address holds only for the first request of the process, so nothing may allocate
    // extra memory ahead of this test.
    EXPECT_EQ(allocExtraGuestMemory(16, 32), 0x819A0000u);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rd8(kExtraMemoryStart + i), 0u);
    u32 end = kExtraMemoryStart + 16;
    for (u32 align : {0u, 1u, 2u, 4u, 8u, 64u, 4096u, 65536u}) {
        SCOPED_TRACE(align);
        const u32 a = allocExtraGuestMemory(24, align);
        ASSERT_NE(a, 0u);
        EXPECT_EQ(a % (align ? align : 1), 0u);
        EXPECT_GE(a, end);
        // With the two checks above, this pins the result to the first aligned address at or after
        // the cursor. For align 64 the cursor stands at 819A0088 and the block starts at 819A00C0,
        // a gap of 56 bytes. Align 0 counts as 1 and leaves no gap.
        EXPECT_LT(a - end, align ? align : 1);
        for (u32 i = 0; i < 24; ++i) EXPECT_EQ(rd8(a + i), 0u);
        end = a + 24;
    }
    EXPECT_EQ(allocExtraGuestMemory(8, 3), 0u);  // not a power of two
    // Too large, and sizes that would wrap: 0, with the cursor left alone.
    testing::internal::CaptureStdout();
    // The whole region no longer fits once the cursor has moved. The next two would wrap in 32
    // bits: 0xFFFFFFF0 added to the cursor ends below it, and rounding the cursor up to a multiple
    // of 0x80000000 gives 0.
    EXPECT_EQ(allocExtraGuestMemory(kExtraMemoryEnd - kExtraMemoryStart, 4), 0u);
    EXPECT_EQ(allocExtraGuestMemory(0xFFFFFFF0u, 4), 0u);
    EXPECT_EQ(allocExtraGuestMemory(64, 0x80000000u), 0u);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[unused2] extra guest memory exhausted (5636096 bytes wanted)"), std::string::npos) << log;
    const u32 next = allocExtraGuestMemory(100, 4);
    // The failed requests must not have moved the cursor, so this block follows the last
    // successful one directly.
    EXPECT_EQ(next, (end + 3) & ~3u);
    // Filled to the last byte, never past it, from several threads.
    std::vector<std::thread> threads;
    // One list for each thread, sized before the threads start, so they can append without a lock
    // and only the allocator itself is contended.
    std::vector<std::vector<u32>> got(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (;;) {
                const u32 a = allocExtraGuestMemory(4096, 16);
                if (!a) break;
                got[size_t(t)].push_back(a);
            }
        });
    testing::internal::CaptureStdout();
    for (auto& th : threads) th.join();
    testing::internal::GetCapturedStdout();
    std::vector<u32> all;
    for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_LE(all[i] + 4096, kExtraMemoryEnd);
        if (i) {
            // Once sorted, neighbours at least 4096 apart prove that no two threads were given
            // overlapping blocks.
            EXPECT_GE(all[i], all[i - 1] + 4096);
        }
    }
    // If the last block ended any earlier, another 4096 bytes would still fit after rounding up to
    // 16, and a thread would have taken them.
    EXPECT_GT(all.back() + 4096, kExtraMemoryEnd - 4096 - 16);
    EXPECT_EQ(allocExtraGuestMemory(4096, 16), 0u);
    EXPECT_LE(extraGuestMemoryUsed(), kExtraMemoryEnd - kExtraMemoryStart);
}

TEST(GuestRegions, WholeObjectsInsideOneNamedRegion) {
    struct Case {
        u32 address;
        u64 size;
        bool guest;
        const char* region;
    } cases[] = {
        {0x80000000, 4, true, "main"},
        {0x817FFFFC, 4, true, "main"},
        {0x817FFFFE, 4, false, "main"},
        {0x81800000, 4, false, nullptr},  // the locked cache
        {0x81810000, 16, true, "host scratch"},
        {0x81820000, 0x180000, true, "HLE heap"},
        {0x819A0000, 0x560000, true, "extra"},
        {0x819A0000, 0x560001, false, "extra"},
        {0x81F00000, 0xF0000, true, "early model"},
        {0x81FF0000, 1, false, nullptr},
        {0x7FFFFFFF, 1, false, nullptr},
        {0x80000000, 0x100000000ull, false, "main"},
        {0xFFFFFFFF, 2, false, nullptr},
        {0xCC002000, 4, false, nullptr},
    };
    // The name depends on the first byte alone, the range check on the whole object: 817FFFFE is
    // in main, but four bytes from there run past its end. Sizes are 64 bits wide, so 4 GiB from
    // 80000000 is refused and does not wrap to an empty range.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isGuestRange(c.address, c.size), c.guest);
        const char* name = guestRegionName(c.address);
        EXPECT_STREQ(name ? name : "(none)", c.region ? c.region : "(none)");
    }
    EXPECT_TRUE(isGuestRange(0x80003100, 32, regions::kMainRam));
    // The same address is valid guest memory, in the extra region. Naming a region narrows the
    // check to that region.
    EXPECT_FALSE(isGuestRange(0x819A0000, 32, regions::kMainRam));
}

}  // namespace
