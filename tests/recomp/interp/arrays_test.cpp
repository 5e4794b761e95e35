// Vertex-array copies in the tape: arrays are copied as each draw reads
// them, loads in force are issued again at the start of a tape and after an
// invalidate, the loads are pointed at the copies with their sizes, and
// arrays outside guest memory or past the copy budget are read live.
#include <cstring>

#include "src/recomp/interp/capture_state.h"
#include "tests/recomp/interp/capture_fixture.h"

namespace {

using namespace interp_test;

constexpr u32 kArray = 0x80140000;
constexpr u32 kStride = 12;

// Every load of array slot `slot` in the tape, in order.
std::vector<ArrayLoad> loadsOf(const ip::Tape& t, u32 slot) { return arrayLoads(t.bytes.data(), t.bytes.size(), slot); }

class Arrays : public Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        // Positions by 8-bit index, no colour.
        call("GXClearVtxDesc", 0x80001000);
        call("GXSetVtxDesc", 0x80001000, {9, 2});
        for (u32 i = 0; i < 64; ++i) putElement(kArray, i, float(i));
    }
    void putElement(u32 base, u32 i, float x) {
        wr32(base + kStride * i, bits32(x));
        wr32(base + kStride * i + 4, bits32(x * 2));
        wr32(base + kStride * i + 8, bits32(-1.0f));
    }
    void setArray(u32 base, u32 attr = 9, u32 stride = kStride) {
        call("GXSetArray", 0x80001100, {attr, base, stride});
    }
    // A triangle reading elements a, b, c (8- or 16-bit indices).
    void draw(u32 a, u32 b, u32 c, int indexBytes = 1) {
        call("GXBegin", 0x80001200, {0x90, 0, 3});
        for (u32 i : {a, b, c}) gx::pipeWrite(i, indexBytes);
    }
    float copiedX(const u8* copy, u32 i) {
        u32 v = static_cast<u32>(readBE(copy + kStride * i, 4));
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    ip::TapeRef close() {
        endFrame(2);
        return ip::detail::lastTape();
    }
};

TEST_F(Arrays, EachDrawReadsTheArrayAsItWasWhenItDrew) {
    ip::beginTape();
    setArray(kArray);
    draw(0, 1, 2);
    // The game rewrites the array for the next draw, which reads further.
    putElement(kArray, 1, 100);
    putElement(kArray, 20, 700);
    draw(1, 20, 6);
    putElement(kArray, 20, 9999);  // after the last draw: not what the tape shows
    const ip::TapeRef t = close();

    ASSERT_EQ(t->arrays.size(), 1u) << "one base, one copy, grown in place";
    const std::vector<u8>& copy = t->arrays[0];
    EXPECT_EQ(copy.size(), 36u + (20 + 3) * kStride) << "up to the highest index read, three elements spare";
    EXPECT_EQ(t->arrayBytes, copy.size());
    EXPECT_EQ(copiedX(copy.data(), 1), 1.0f) << "copied at the first draw";
    EXPECT_EQ(copiedX(copy.data(), 20), 700.0f) << "grown at the second draw";
    const std::vector<ArrayLoad> loads = loadsOf(*t, 0);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].pointer, copy.data()) << "the load reads the copy";
    EXPECT_EQ(loads[0].size, copy.size()) << "and no further than it";
}

TEST_F(Arrays, LoadsInForceAreIssuedAgainAtEveryTapeAndAfterAnInvalidate) {
    setArray(kArray);  // before the capture began
    ip::beginTape();
    draw(0, 1, 2);
    putElement(kArray, 1, 100);
    call("GXInvalidateVtxCache", 0x80001300);
    draw(0, 1, 2);
    const ip::TapeRef t = close();

    const std::vector<ArrayLoad> loads = loadsOf(*t, 0);
    ASSERT_EQ(loads.size(), 2u) << "the load in force, and again after the invalidate";
    ASSERT_EQ(t->arrays.size(), 2u);
    EXPECT_EQ(loads[0].pointer, t->arrays[0].data());
    EXPECT_EQ(loads[1].pointer, t->arrays[1].data());
    EXPECT_EQ(copiedX(t->arrays[0].data(), 1), 1.0f);
    EXPECT_EQ(copiedX(t->arrays[1].data(), 1), 100.0f) << "the changed bytes are copied afresh";

    // Two slots on the same base share one copy.
    ip::beginTape();
    call("GXSetVtxDesc", 0x80001000, {13, 2});
    call("GXSetVtxAttrFmt", 0x80001000, {0, 13, 1, 4, 0});
    setArray(kArray, 13);
    call("GXBegin", 0x80001200, {0x90, 0, 3});
    for (u32 i : {0u, 1u, 2u}) gx::pipeWrite(i << 8 | i, 2);  // position and texture index
    const ip::TapeRef u = close();
    EXPECT_EQ(u->arrays.size(), 1u);
    ASSERT_EQ(loadsOf(*u, 4).size(), 1u);
    EXPECT_EQ(loadsOf(*u, 4)[0].pointer, loadsOf(*u, 0)[0].pointer);
}

TEST_F(Arrays, ADisplayListsIndicesAreCopiedToo) {
    // A list in guest memory: one triangle, indices 4, 9, 2.
    const u32 list = 0x80150000;
    const u8 bytes[32] = {0x90, 0x00, 0x03, 4, 9, 2};
    for (u32 i = 0; i < 32; ++i) wr8(list + i, bytes[i]);
    ip::beginTape();
    setArray(kArray);
    call("GXCallDisplayList", 0x80001400, {list, 32});
    putElement(kArray, 9, 900);
    const ip::TapeRef t = close();
    ASSERT_EQ(t->arrays.size(), 1u);
    EXPECT_EQ(t->arrays[0].size(), 36u + 12 * kStride);
    EXPECT_EQ(copiedX(t->arrays[0].data(), 9), 9.0f);
}

TEST_F(Arrays, NullIndicesAndTheSwitchLeaveLoadsReadingGuestMemory) {
    ip::beginTape();
    setArray(kArray);
    draw(0xFF, 0xFF, 0xFF);
    ip::TapeRef t = close();
    EXPECT_TRUE(t->arrays.empty()) << "all indices null: nothing read";
    EXPECT_EQ(loadsOf(*t, 0)[0].pointer, hostp(kArray));

    ip::Switches off;
    off.arrays = false;
    ip::detail::setSwitchesForTest(off);
    ip::beginTape();
    draw(0, 1, 2);
    t = close();
    ASSERT_EQ(t->arrays.size(), 1u);
    EXPECT_EQ(loadsOf(*t, 0)[0].pointer, hostp(kArray)) << "QV_INTERP_ARRAYS=0";
    EXPECT_EQ(loadsOf(*t, 0)[0].size, 0u);
}

TEST_F(Arrays, BadArraysAreBoundedAndReported) {
    // Outside MEM1 (still inside the host window), at its end, past the budget.
    const std::string outside = logged([&] {
        ip::beginTape();
        setArray(0x81900000);
        draw(0, 1, 2);
        const ip::TapeRef t = close();
        EXPECT_TRUE(t->arrays.empty());
        EXPECT_EQ(loadsOf(*t, 0)[0].pointer, hostp(0x81900000));
    });
    EXPECT_NE(outside.find("[interp] vertex array 9 at 81900000 lies outside guest memory"), std::string::npos)
        << outside;

    ip::beginTape();
    setArray(0x817FFFF0);
    draw(0, 1, 2);
    ip::TapeRef t = close();
    ASSERT_EQ(t->arrays.size(), 1u);
    EXPECT_EQ(t->arrays[0].size(), 16u) << "clipped at the end of MEM1";
    EXPECT_EQ(loadsOf(*t, 0).back().size, 16u) << "after the load in force, issued again";

    // 16-bit indices near 0xFFFF with a 255-byte stride: about 16 MiB per
    // base; the third base passes the frame's budget and is read live.
    call("GXSetVtxDesc", 0x80001000, {9, 3});
    const std::string budget = logged([&] {
        ip::beginTape();
        for (u32 base : {0x80000000u, 0x80800000u, 0x81000000u}) {
            setArray(base, 9, 255);
            draw(0, 0xFFF0, 1, 2);
        }
        t = close();
    });
    EXPECT_NE(budget.find("passed 32 MiB: later arrays read live"), std::string::npos) << budget;
    u64 total = 0;
    for (const std::vector<u8>& c : t->arrays) total += c.size();
    EXPECT_EQ(total, t->arrayBytes);
    EXPECT_LE(t->arrayBytes, 32u << 20);
    const std::vector<ArrayLoad> loads = loadsOf(*t, 0);
    ASSERT_EQ(loads.size(), 4u);
    EXPECT_EQ(loads[3].pointer, hostp(0x81000000)) << "the refused copy's load reads guest memory";
    EXPECT_EQ(loads[3].size, 0u);
}

TEST_F(Arrays, WithTheGuestWindowSetTheRendererReadsTheCopiesWhileTheTapeLives) {
    const GuestWindow window;
    ip::beginTape();
    setArray(kArray);
    draw(0, 1, 2);
    ip::TapeRef t = close();
    const std::vector<ArrayLoad> loads = loadsOf(*t, 0);
    ASSERT_EQ(loads.size(), 1u);
    ASSERT_NE(loads[0].pointer, hostp(kArray));
    EXPECT_TRUE(prism::gx::guest_range_ok(loads[0].pointer, loads[0].size));
    EXPECT_EQ(prism::gx::guest_bytes_available(loads[0].pointer, 1u << 20), loads[0].size) << "and no further";
    EXPECT_FALSE(prism::gx::guest_range_ok(loads[0].pointer, loads[0].size + 1u));
    const std::vector<u8> unregistered(64);
    EXPECT_FALSE(prism::gx::guest_range_ok(unregistered.data(), 4)) << "other host memory stays refused";
    EXPECT_TRUE(prism::gx::guest_range_ok(hostp(kArray), 64)) << "guest memory as before";

    const u8* copy = loads[0].pointer;
    t.reset();
    ip::detail::resetCaptureForTest();  // the last holder of the tape lets go
    EXPECT_FALSE(prism::gx::guest_range_ok(copy, 1)) << "trust ends with the copy";
}

}  // namespace
