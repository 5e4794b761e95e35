// The mirrored screen copy's filter on real pipe stores: the guest's stores
// to the write-gather pipe pass it on their way to the pipe's sink, and only
// the first texture coordinate of each vertex (a 2-byte value right after a
// 4-byte one, at most 1.0 = 0x8000) is flipped to 0x8000 - v.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/mirror/mirror.h"
#include "tests/recomp/test_support.h"

using namespace recomp;

namespace {

std::vector<std::pair<u32, int>> g_sunk;
void sink(u32 value, int size) { g_sunk.emplace_back(value, size); }

TEST(MirrorScreenCopy, TheFilterFlipsOnlyTheFirstCoordinateOfEachVertex) {
    ASSERT_NE(allocGuestMemory(), nullptr);
    mirror::reloadForTests();
    struct Store {
        int size;
        u32 value, sunk;
    };
    // A quad's vertices: position (4-byte), s and t (2-byte each), with the
    // edge values; then what is not a coordinate pair.
    const Store kStores[] = {
        {1, 0x80, 0x80},      // the draw command
        {2, 0x0004, 0x0004},  // its vertex count: after a byte, untouched
        {4, 0x11223344, 0x11223344},
        {2, 0x0000, 0x8000},
        {2, 0x0000, 0x0000},
        {4, 0x55667788, 0x55667788},
        {2, 0x8000, 0x0000},
        {2, 0x8000, 0x8000},
        {4, 0x3F800000, 0x3F800000},
        {2, 0x2000, 0x6000},
        {2, 0x2000, 0x2000},
        {4, 0x00000000, 0x00000000},
        {2, 0x8001, 0x8001},  // above 1.0: left alone
        {2, 0x1234, 0x1234},  // after a 2-byte value
        {1, 0x61, 0x61},
        {2, 0x0100, 0x0100},
    };
    g_sunk.clear();
    setPipeSink(sink);
    closeDirectPipe();
    pipeWriteFilter = mirror::screenCopyFilter;
    for (const Store& s : kStores) {
        if (s.size == 4) wr32(0xCC008000, s.value);
        else if (s.size == 2) wr16(0xCC008000, s.value);
        else wr8(0xCC008000, s.value);
    }
    pipeWriteFilter = nullptr;
    setPipeSink(nullptr);
    ASSERT_EQ(g_sunk.size(), std::size(kStores));
    for (std::size_t i = 0; i < std::size(kStores); ++i) {
        EXPECT_EQ(g_sunk[i].first, kStores[i].sunk) << "store " << i;
        EXPECT_EQ(g_sunk[i].second, kStores[i].size) << "store " << i;
    }
}

}  // namespace
