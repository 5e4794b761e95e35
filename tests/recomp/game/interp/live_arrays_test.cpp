// Live vertex-array copies outside capture and the race check: a draw's
// unpublished array load is pointed at a copy (with its size), a published
// one reads live, an arena is not reused before the processor has passed
// its draws, and a store into a range an unprocessed draw reads is
// reported. The bridge harness never publishes on its own (no frame is
// open), so what the processor has reached is set by draining the FIFO.
#include <cstring>

#include "prism/gx/fifo.h"
#include "src/recomp/game/interp/array_scan.h"
#include "src/recomp/game/interp/gx_capture.h"
#include "tests/recomp/game/interp/capture_fixture.h"

namespace {

using namespace interp_test;
namespace fifo = prism::gx::fifo;

constexpr u32 kArray = 0x80140000;
constexpr u32 kStride = 12;

// The position-array loads still in the FIFO buffer, in order.
std::vector<ArrayLoad> fifoLoads() { return arrayLoads(fifo::buffer_data(), fifo::buffer_size(), 0); }

class LiveArrays : public Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        call("GXClearVtxDesc", 0x80001000);
        call("GXSetVtxDesc", 0x80001000, {9, 2});
        for (u32 i = 0; i < 64; ++i) wr32(kArray + kStride * i, 0x1000 + i);
        call("GXSetArray", 0x80001100, {9, kArray, kStride});
        fifo::drain();
    }
    void TearDown() override {
        ip::detail::setLiveSnapshotsForTest(false, false);
        Capture::TearDown();
    }
    // A triangle reading elements a, b, c, closed by the next GX call.
    void draw(u32 a, u32 b, u32 c) {
        call("GXBegin", 0x80001200, {0x90, 0, 3});
        for (u32 i : {a, b, c}) gx::pipeWriteBody(i, 1);
        call("GXSetCullMode", 0x80001204, {0});
    }
};

TEST_F(LiveArrays, AnUnpublishedLoadReadsACopyMadeAtTheDraw) {
    ip::detail::setLiveSnapshotsForTest(true, false);
    draw(0, 5, 2);
    wr32(kArray + kStride * 5, 0xBAD);  // the game rewrites it for its next draw
    const std::vector<ArrayLoad> loads = fifoLoads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_NE(loads[0].pointer, hostp(kArray));
    EXPECT_EQ(readBE(loads[0].pointer + kStride * 5, 4), 0x1005u) << "the bytes as the draw saw them";
    // 36 + 8 elements of 12 bytes, rounded to a power of two: the load says
    // how far the copy goes, so no index reads past it.
    EXPECT_EQ(loads[0].size, 256u);
    EXPECT_EQ(ip::detail::liveSnapshotCounts().loads, 1u);
    EXPECT_EQ(ip::detail::liveSnapshotCounts().readLive, 0u);
}

TEST_F(LiveArrays, APublishedLoadReadsLive) {
    ip::detail::setLiveSnapshotsForTest(true, false);
    call("GXBegin", 0x80001200, {0x90, 0, 3});
    fifo::drain();  // the processor has taken the load already
    for (u32 i : {0u, 1u, 2u}) gx::pipeWriteBody(i, 1);
    call("GXSetCullMode", 0x80001204, {0});
    EXPECT_TRUE(fifoLoads().empty());
    EXPECT_EQ(ip::detail::liveSnapshotCounts().readLive, 1u);
    EXPECT_EQ(ip::detail::liveSnapshotCounts().loads, 0u);
}

TEST_F(LiveArrays, AnArenaOutlivesTheDrawsTheProcessorHasNotReached) {
    ip::detail::setLiveSnapshotsForTest(true, false);
    draw(0, 1, 2);
    const ArrayLoad first = fifoLoads().at(0);
    // Three game-frame ends bring the first arena round again while its draw
    // is still unprocessed; the copies made then must not land on it.
    for (u32 frame = 0; frame < 3; ++frame) {
        ip::vtxSnapFrameEnd();
        for (u32 i = 0; i < 64; ++i) wr32(kArray + kStride * i, 0x2000 * (frame + 2) + i);
        draw(0, 1, 2);
    }
    EXPECT_EQ(readBE(first.pointer + kStride, 4), 0x1001u) << "the unprocessed draw's copy is intact";
    const ip::detail::LiveSnapshotCounts held = ip::detail::liveSnapshotCounts();
    EXPECT_EQ(held.waits, 1u);
    EXPECT_GT(held.heldBytes, 0u);
    fifo::drain();
    ip::vtxSnapFrameEnd();
    EXPECT_EQ(ip::detail::liveSnapshotCounts().heldBytes, 0u) << "freed once processed";
}

TEST_F(LiveArrays, WithTheGuestWindowSetTheRendererReadsACopyUntilItsArenaIsFreed) {
    const GuestWindow window;
    ip::detail::setLiveSnapshotsForTest(true, false);
    draw(0, 1, 2);
    const ArrayLoad first = fifoLoads().at(0);
    ASSERT_NE(first.pointer, hostp(kArray));
    EXPECT_TRUE(prism::gx::guest_range_ok(first.pointer, first.size));
    // Its arena comes round again while the draw is unprocessed: kept aside,
    // still readable.
    for (u32 frame = 0; frame < 3; ++frame) {
        ip::vtxSnapFrameEnd();
        draw(0, 1, 2);
    }
    ASSERT_GT(ip::detail::liveSnapshotCounts().heldBytes, 0u);
    EXPECT_TRUE(prism::gx::guest_range_ok(first.pointer, first.size));
    fifo::drain();
    ip::vtxSnapFrameEnd();
    ASSERT_EQ(ip::detail::liveSnapshotCounts().heldBytes, 0u);
    EXPECT_FALSE(prism::gx::guest_range_ok(first.pointer, 1)) << "trust ends when the processor has passed it";
}

TEST_F(LiveArrays, AStoreIntoAnUnprocessedLiveRangeIsReported) {
    ip::detail::setLiveSnapshotsForTest(false, true);
    EXPECT_TRUE(ip::vtxRaceWatch());
    draw(2, 4, 3);  // reads elements 2..7 (three spare) live
    const std::string text = logged([&] {
        EXPECT_TRUE(ip::checkVertexRace(kArray + kStride * 3, 4));
        EXPECT_FALSE(ip::checkVertexRace(kArray + kStride * 12, 4)) << "past what the draw reads";
        EXPECT_FALSE(ip::checkVertexRace(kArray, 4)) << "before it";
    });
    EXPECT_NE(text.find("[vtxrace] frame 0: store to 80140024, read by a draw"), std::string::npos) << text;
    EXPECT_NE(text.find("(range 80140018-80140078)"), std::string::npos) << text;
    fifo::drain();
    EXPECT_FALSE(ip::checkVertexRace(kArray + kStride * 3, 4)) << "the processor has passed the draw";
    EXPECT_EQ(ip::detail::liveSnapshotCounts().races, 1u);
}

// Indices 0..n-1 of a list of one triangle strip, padded with NOPs.
u32 putStrip(u32 list, const std::vector<u8>& indices) {
    std::vector<u8> b = {0x98, 0x00, static_cast<u8>(indices.size())};
    b.insert(b.end(), indices.begin(), indices.end());
    while (b.size() % 32) b.push_back(0);
    for (u32 i = 0; i < b.size(); ++i) wr8(list + i, b[i]);
    return static_cast<u32>(b.size());
}

TEST_F(LiveArrays, ADisplayListIsWalkedOncePerLayoutAndContent) {
    ip::detail::setLiveSnapshotsForTest(true, false);
    const u32 list = 0x80150000;
    std::vector<u8> indices(200);
    for (u32 i = 0; i < indices.size(); ++i) indices[i] = static_cast<u8>(i % 8);
    const u32 size = putStrip(list, indices);
    call("GXCallDisplayList", 0x80001400, {list, size});
    call("GXCallDisplayList", 0x80001404, {list, size});
    EXPECT_EQ(ip::detail::liveSnapshotCounts().listHits, 1u) << "the same list again";
    EXPECT_EQ(fifoLoads().size(), 1u) << "and the same copy: no second load";

    // One index in the middle changes, far from the first and last 64 bytes:
    // the list reads further now and its copy must cover that.
    wr8(list + 3 + 100, 60);
    call("GXCallDisplayList", 0x80001408, {list, size});
    EXPECT_EQ(ip::detail::liveSnapshotCounts().listHits, 1u) << "other bytes: walked again";
    const ArrayLoad load = fifoLoads().back();
    EXPECT_GE(load.size, 36u + 60 * kStride);
    EXPECT_EQ(readBE(load.pointer + kStride * 60, 4), 0x1000u + 60);
}

TEST_F(LiveArrays, AListKeepsFourLayoutsAndTheCacheIsBounded) {
    ip::detail::setLiveSnapshotsForTest(true, false);
    const u32 list = 0x80150000;
    const u32 size = putStrip(list, {4, 9, 2});
    // Five vertex layouts: inline matrix indices 1..4 added one by one.
    const auto layout = [&](u32 n) {
        for (u32 a = 1; a <= 4; ++a) call("GXSetVtxDesc", 0x80001000, {a, a <= n ? 1u : 0u});
    };
    struct Step {
        u32 layout;
        bool hit;
    };
    const Step steps[] = {{0, false}, {1, false}, {2, false},
                          {3, false}, {0, true},  {4, false},  // the fifth layout takes the oldest's place
                          {0, false}, {4, true},  {2, true}};
    u32 hits = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.layout);
        layout(step.layout);
        call("GXCallDisplayList", 0x80001400, {list, size});
        hits += step.hit;
        EXPECT_EQ(ip::detail::liveSnapshotCounts().listHits, hits);
    }

    // Past 50,000 lists the cache starts again.
    layout(0);
    const u32 many = 0x80A00000;
    for (u32 i = 0; i <= 50001; ++i) {
        const u8 head[6] = {0x98, 0x00, 0x03, static_cast<u8>(i), 1, 2};
        for (u32 k = 0; k < 6; ++k) wr8(many + 8 * i + k, head[k]);
        ip::snapshotDisplayListArrays(hostp(many + 8 * i), 8);
        ASSERT_LE(ip::detail::liveSnapshotCounts().lists, 50001u);
    }
    EXPECT_LT(ip::detail::liveSnapshotCounts().lists, 10u);
}

TEST_F(LiveArrays, BadArraysAndListsAreBoundedAndReadLive) {
    struct Case {
        const char* what;
        u32 base, stride, index;
        u32 readLive;
        u32 copySize;  // of the redirected load, 0: none
    };
    const Case cases[] = {
        {"past MEM1", 0x81900000, kStride, 2, 1, 0},
        {"not a guest address", 0x00140000, kStride, 2, 1, 0},
        {"clipped at the end of MEM1", 0x817FFFF0, kStride, 2, 0, 256},
        // 36 + 1103 elements of 240 bytes: just past 256 KiB, a block of its own.
        {"a copy of more than 256 KiB", kArray, 240, 1100, 0, 512u << 10},
    };
    call("GXSetVtxDesc", 0x80001000, {9, 3});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ip::detail::setLiveSnapshotsForTest(true, false);
        fifo::drain();
        call("GXSetArray", 0x80001100, {9, k.base, k.stride});
        call("GXBegin", 0x80001200, {0x90, 0, 3});
        for (u32 i : {0u, k.index, 1u}) gx::pipeWriteBody(i, 2);
        call("GXSetCullMode", 0x80001204, {0});
        const ip::detail::LiveSnapshotCounts n = ip::detail::liveSnapshotCounts();
        EXPECT_EQ(n.draws, 1u);
        EXPECT_EQ(n.readLive, k.readLive);
        EXPECT_EQ(n.loads, k.copySize ? 1u : 0u);
        if (k.copySize) {
            ASSERT_FALSE(fifoLoads().empty());
            EXPECT_EQ(fifoLoads().back().size, k.copySize);
        }
    }

    // A list running past the end of guest memory is refused before anything
    // reads it.
    ip::detail::setLiveSnapshotsForTest(true, false);
    const std::string out = logged([&] { call("GXCallDisplayList", 0x80001400, {0x83FFFFF0, 0x20}); });
    EXPECT_NE(out.find("GXCallDisplayList(83FFFFF0, 20) outside guest memory, skipped"), std::string::npos) << out;
    EXPECT_EQ(ip::detail::liveSnapshotCounts().draws, 0u);
    EXPECT_EQ(ip::detail::liveSnapshotCounts().lists, 0u);
}

TEST_F(LiveArrays, DisplayListsPointTheirArraysAtCopiesOrReadLiveWhenUnparsable) {
    ip::detail::setLiveSnapshotsForTest(true, true);
    const u32 list = 0x80150000, bad = 0x80150100;
    const u8 bytes[32] = {0x90, 0x00, 0x03, 4, 9, 2};
    const u8 junk[32] = {0x90, 0x00, 0x03, 4, 9, 2, 0xC8};
    for (u32 i = 0; i < 32; ++i) {
        wr8(list + i, bytes[i]);
        wr8(bad + i, junk[i]);
    }
    call("GXCallDisplayList", 0x80001400, {list, 32});
    std::vector<ArrayLoad> loads = fifoLoads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_NE(loads[0].pointer, hostp(kArray));
    EXPECT_EQ(readBE(loads[0].pointer + kStride * 9, 4), 0x1009u);
    EXPECT_EQ(loads[0].size, 256u);

    call("GXCallDisplayList", 0x80001404, {bad, 32});
    loads = fifoLoads();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1].pointer, hostp(kArray)) << "back to guest memory";
    EXPECT_TRUE(ip::checkVertexRace(kArray + kStride * 40, 4)) << "the whole reachable range is watched";
}

}  // namespace
