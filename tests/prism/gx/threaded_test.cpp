// The same GX call sequence gives the command processor the same bytes
// whether it runs inline or on the FIFO thread.
#include <gtest/gtest.h>

#include <vector>

#include "prism/gx/api_state.h"
#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"

namespace {

namespace fifo = prism::gx::fifo;

std::vector<uint8_t> g_seen;
int g_syncs = 0;

// Stops after every draw-done sync load so the callback path runs too.
uint64_t capture(const uint8_t* data, uint32_t size, uint64_t) {
    // The bound i + 5 <= size keeps data[i + 4] inside the buffer, and input shorter than five
    // bytes skips the loop. A match at i = 10 records bytes 0 to 14 and returns 15 with kSyncPoint
    // set, so bytes after the load are neither recorded nor counted as consumed.
    for (uint32_t i = 0; i + 5 <= size; ++i) {
        if (data[i] == 0x61 && data[i + 1] == 0x45 && data[i + 4] == 0x02) {
            g_seen.insert(g_seen.end(), data, data + i + 5);
            return fifo::kSyncPoint | (i + 5);
        }
    }
    g_seen.insert(g_seen.end(), data, data + size);
    return size;
}

void on_sync() { ++g_syncs; }

void frame_of_gx_calls() {
    // Static storage gives image and positions the same addresses in both runs, so an address
    // written into the stream cannot make the runs differ.
    static uint8_t image[32 * 32 * 4];
    static float positions[64 * 3];
    // One object for both runs: its identifier is part of the stream.
    static GXTexObj_ tex = [] {
        GXTexObj_ t;
        GXInitTexObj(&t, image, 32, 32, 6, 0, 0, 0);
        return t;
    }();
    GXInit(nullptr, 0);
    for (int frame = 0; frame < 3; ++frame) {
        fifo::begin_frame();
        GXLoadTexObj(&tex, 0);
        GXSetArray(9, positions, sizeof positions, 12);
        GXSetVtxAttrFmt(0, 9, 1, 4, 0);
        uint8_t list[128];
        GXBeginDisplayList(list, sizeof list);
        GXSetTevOp(1, 2);
        GXBegin(0x90, 0, 3);
        for (int v = 0; v < 3; ++v) GXWritePosition3F32(float(v), float(frame), 0);
        GXEnd();
        const uint32_t list_size = GXEndDisplayList();
        for (int d = 0; d < 300; ++d) {
            GXSetCullMode(d % 3);
            GXSetTevColor(1, 0x01020300u + d);
            // Every fifth draw passes 0xFFFF as its count while six vertices still follow, so the
            // runs are also compared where the count and the vertices disagree.
            GXBegin(d % 2 ? 0x98 : 0x90, 0, d % 5 == 0 ? 0xFFFF : 6);
            for (int v = 0; v < 6; ++v) GXWritePosition3F32(float(d), float(v), float(frame));
            GXEnd();
            if (d % 50 == 0) GXCallDisplayList(list, list_size);
            if (d % 120 == 0) GXDrawDone();
        }
        prism::gx::begin_offscreen(64, 64);
        prism::gx::end_offscreen();
        fifo::drain();
        fifo::end_frame();
    }
}

// The processor and the callback are set before reinit, so they are in place for the first byte.
// shutdown comes before the results are read and the hooks removed: g_seen and g_syncs are plain
// variables without a lock.
std::vector<uint8_t> run_in(fifo::Mode mode, int* syncs) {
    g_seen.clear();
    g_syncs = 0;
    fifo::set_processor({capture, nullptr});
    fifo::set_sync_callback(on_sync);
    fifo::detail::reinit(mode);
    frame_of_gx_calls();
    fifo::shutdown();
    fifo::set_sync_callback(nullptr);
    fifo::set_processor({});
    *syncs = g_syncs;
    return g_seen;
}

TEST(FifoModes, InlineAndThreadedSeeTheSameBytes) {
    int inline_syncs = 0, threaded_syncs = 0;
    const std::vector<uint8_t> a = run_in(fifo::Mode::Inline, &inline_syncs);
    const std::vector<uint8_t> b = run_in(fifo::Mode::Threaded, &threaded_syncs);
    EXPECT_GT(a.size(), 3u * 300u * 80u);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
    // GXDrawDone runs at d = 0, 120 and 240: three times in each of the three frames.
    EXPECT_EQ(inline_syncs, 3 * 3);
    EXPECT_EQ(threaded_syncs, inline_syncs);
}

}  // namespace
