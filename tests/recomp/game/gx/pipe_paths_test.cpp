// A PowerPC title writes the write-gather pipe every way the game may: its
// constant address (stores the recompiler makes pipe candidates, taking the
// direct path), a pointer it cannot know (the memory slow path), another
// address of the pipe's 32 bytes, both in turn, inside a draw and into a
// display list, with 1-, 2- and 4-byte stores, and past the end of the
// FIFO's first buffer. The FIFO must hold exactly
// what the host GX API writes for the same calls and bytes; with a store
// watch on the pipe's address, the watch reports every pipe store and the
// bytes stay the same.
#include <gtest/gtest.h>

#include <cstdlib>

#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/game/gx/bridge.h"
#include "tests/prism/gx/stream_bytes.h"
#include "tests/recomp/ppc_guest/ppc_guest.h"

namespace {

using namespace ppcguest;
namespace fifo = prism::gx::fifo;
using prism::test::hex;

void twoLoads() {
    fifo::append_u8(0x61);
    fifo::append_u16(0x2016);
    fifo::append_u16(0x016A);
    fifo::append_u8(0x61);
    fifo::append_u32(0x211C319B);
}

void marker(u8 n) { GXSetTevColor(1, n * 0x01010101u); }

constexpr u32 kManyPoints = 4200;  // the title's points past the FIFO's first buffer

// The title's calls through the host GX API, its pipe bytes appended as they are.
std::vector<u8> hostBytes(u32& listSize) {
    fifo::detail::reinit(fifo::Mode::Inline);
    static u8 area[32];
    GXInit(area, 0x10000);
    GXSetVtxDesc(9, 1);
    GXSetVtxDesc(11, 1);
    GXSetVtxAttrFmt(0, 9, 1, 4, 0);
    GXSetVtxAttrFmt(0, 11, 1, 5, 0);
    GXFlush();
    for (u8 part = 1; part <= 4; ++part) {
        marker(part);
        twoLoads();
    }
    marker(5);
    GXBegin(0xB8, 0, 2);
    for (float v : {1.0f, 2.0f, 3.0f}) fifo::append_f32(v);
    for (u8 v : {0x11, 0x22, 0x33, 0x44}) fifo::append_u8(v);
    for (float v : {4.0f, 5.0f, 6.0f}) fifo::append_f32(v);
    for (u8 v : {0x55, 0x66, 0x77, 0x88}) fifo::append_u8(v);
    GXEnd();
    marker(6);
    alignas(32) static u8 list[64];
    GXBeginDisplayList(list, sizeof list);
    twoLoads();
    twoLoads();
    listSize = GXEndDisplayList();
    marker(7);
    GXCallDisplayList(list, listSize);
    marker(8);
    GXBegin(0xB8, 0, kManyPoints);
    float x = 0.0f;
    for (u32 i = 0; i < kManyPoints; ++i, x += 1.0f) {
        for (float v : {x, x + 0.5f, -x}) fifo::append_f32(v);
        for (u8 v : {u8(i | 0x80), u8(i >> 8), u8(0x5A), u8(0xFF)}) fifo::append_u8(v);
    }
    GXEnd();
    marker(9);
    return prism::test::take_stream();
}

std::string runTitle(const std::string& dol) {
    loadProgram(dol);
    fifo::set_processor({});
    fifo::detail::reinit(fifo::Mode::Inline);
    recomp::gx::detail::resetForTest();
    return bootAndRun();
}

TEST(PpcPipePaths, EveryWayOfWritingThePipeLeavesTheHostApisBytes) {
    u32 listSize = 0;
    const std::vector<u8> want = hostBytes(listSize);
    ASSERT_EQ(listSize, 32u);

    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    const std::string out = runTitle(dol);
    EXPECT_NE(out.find("list32 "), std::string::npos) << out;
    EXPECT_NE(out.find("[boot] main returned 0\n"), std::string::npos) << out;
    const std::vector<u8> got(fifo::buffer_data(), fifo::buffer_data() + fifo::buffer_size());
    EXPECT_EQ(hex(got), hex(want));
    fifo::shutdown();
}

TEST(PpcPipePaths, AStoreWatchSeesEveryPipeStore) {
    u32 listSize = 0;
    const std::vector<u8> want = hostBytes(listSize);
    // The module takes the watch switch when it is loaded.
    setenv("QV_WATCH", "CC008000,8", 1);
    recomp::initWatch();
    std::string dol;
    ASSERT_NO_FATAL_FAILURE(buildAndLoadModule(PPC_GUEST_DIR, 4, dol));
    const std::string out = runTitle(dol);
    unsetenv("QV_WATCH");
    recomp::g_watchOn = false;
    const std::vector<u8> got(fifo::buffer_data(), fifo::buffer_data() + fifo::buffer_size());
    EXPECT_EQ(hex(got), hex(want));
    // 5 stores in each of the 4 parts and twice in the list, 14 in the draw,
    // 7 for each of the many points; each part's first and fourth stores are
    // bytes of 0x61.
    size_t stores = 0, bytes61 = 0;
    for (size_t at = out.find("[watch] store"); at != std::string::npos; at = out.find("[watch] store", at + 1)) {
        ++stores;
        if (out.compare(at, 36, "[watch] store8 CC008000 = 00000061 i") == 0) ++bytes61;
    }
    EXPECT_EQ(stores, 5u * 6 + 14 + 7 * kManyPoints) << out.substr(0, 4000);
    EXPECT_EQ(bytes61, 2u * 5) << out.substr(0, 4000);
    fifo::shutdown();
}

}  // namespace
