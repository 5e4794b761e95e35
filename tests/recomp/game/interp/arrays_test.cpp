// Vertex-array copies in the tape: arrays are copied as each draw reads
// them, loads in force are issued again at the start of a tape and after an
// invalidate, the loads are pointed at the copies with their sizes, and
// arrays outside guest memory or past the copy budget are read live.
#include <cmath>
#include <cstring>
#include <iterator>

#include "src/recomp/game/interp/capture_state.h"
#include "tests/recomp/game/interp/capture_fixture.h"
#include "tests/support/temp_dir.h"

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
        for (u32 i : {a, b, c}) gx::pipeWriteBody(i, indexBytes);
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
    for (u32 i : {0u, 1u, 2u}) gx::pipeWriteBody(i << 8 | i, 2);  // position and texture index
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

// A list in guest memory at kList, padded with NOPs to a multiple of 32.
constexpr u32 kList = 0x80150000;
u32 putList(std::vector<u8> bytes) {
    while (bytes.size() % 32) bytes.push_back(0);
    for (u32 i = 0; i < bytes.size(); ++i) wr8(kList + i, bytes[i]);
    return static_cast<u32>(bytes.size());
}

TEST_F(Arrays, AListsColourLoadsAndPositionsGoToTheTagging) {
    // Position-matrix index inline, position by index.
    call("GXSetVtxDesc", 0x80001000, {0, 1});
    const u32 size = putList({
        0x10, 0x00, 0x00, 0x10, 0x0C, 0xAA, 0xBB, 0xCC, 0xDD,              // material colour 0
        0x61, 0xE2, 0x11, 0x22, 0x33,                                      // TEV colour register
        0x61, 0xF2, 0x44, 0x55, 0x66,                                      // fog colour
        0x61, 0x20, 0x00, 0x00, 0x00,                                      // scissor: not a colour
        0x10, 0x00, 0x01, 0x06, 0x12, 0,    0,    0,    0,    1, 2, 3, 4,  // light 1: word 0x613 is its colour
        0x90, 0x00, 0x03, 0,    4,    3,    9,    3,    2,                 // slot 0 reads 4, slot 1 reads 9 and 2
    });
    ip::beginTape();
    setArray(kArray);
    call("GXCallDisplayList", 0x80001400, {kList, size});
    const ip::TapeRef t = close();

    struct Want {
        u32 reg;
        u16 type;
        u32 word;
    };
    const Want wants[] = {
        {0x100C, 3, 0xAABBCCDD}, {0xE2, 1, 0xE2112233}, {0xF2, 2, 0xF2445566}, {0x613, 3, 0x01020304}};
    std::vector<const ip::MatrixRecord*> colours;
    for (const ip::MatrixRecord& r : t->records)
        if (r.kind == 6) colours.push_back(&r);
    ASSERT_EQ(colours.size(), std::size(wants));
    for (size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(colours[i]->source, wants[i].reg);
        EXPECT_EQ(colours[i]->stride, wants[i].type);
        ASSERT_LE(colours[i]->dataOffset + 4u, t->bytes.size());
        EXPECT_EQ(readBE(t->bytes.data() + colours[i]->dataOffset, 4), wants[i].word) << "the word in the tape's list";
    }

    // Positions (i, 2i, -1): the list spans x 2..9; slot 0 holds element 4,
    // slot 1 elements 9 and 2.
    ASSERT_FALSE(t->drawPoints.empty());
    const ip::Point& centre = t->drawPoints[0];  // the list is the frame's first draw
    EXPECT_FLOAT_EQ(centre[0], 5.5f);
    EXPECT_FLOAT_EQ(centre[1], 11.0f);
    EXPECT_FLOAT_EQ(centre[2], -1.0f);
    ASSERT_EQ(t->listDraws.size(), 1u);
    const ip::ListDraw& d = t->listDraws[0];
    EXPECT_EQ(d.drawIndex, 0);
    EXPECT_EQ(d.slotMask, 0b11u);
    EXPECT_FLOAT_EQ(d.points[0][0], 4.0f);
    EXPECT_FLOAT_EQ(d.points[0][1], 8.0f);
    EXPECT_FLOAT_EQ(d.points[1][0], 5.5f);
    EXPECT_FLOAT_EQ(d.points[1][1], 11.0f);
}

TEST_F(Arrays, ListPositionsOutsideGuestMemoryOrNotFiniteAreNotSampled) {
    // Element 1 is not a number: the draw's sampling ends there. A list whose
    // array lies past MEM1 samples nothing.
    wr32(kArray + kStride * 1, 0x7FC00000u);
    const u32 size = putList({0x90, 0x00, 0x03, 4, 1, 9});
    ip::beginTape();
    setArray(kArray);
    call("GXCallDisplayList", 0x80001400, {kList, size});
    setArray(0x817FFFF0);
    call("GXCallDisplayList", 0x80001400, {kList, size});
    const ip::TapeRef t = close();
    ASSERT_GE(t->drawPoints.size(), 2u);
    EXPECT_FLOAT_EQ(t->drawPoints[0][0], 4.0f) << "element 4 only";
    EXPECT_TRUE(std::isnan(t->drawPoints[1][0])) << "elements past MEM1 are not read";
    EXPECT_TRUE(t->listDraws.empty()) << "no matrix index: no slots";
}

TEST_F(Arrays, AListsMatrixLoadsForgetTheSlotsTheyOverwrite) {
    // With the judder log open every draw keeps which record loaded each
    // position-matrix slot; a list writing a slot's words ends that.
    const test_support::TempDir dir;
    ip::Switches s;
    s.judderLog = (dir.path() / "judder.log").string();
    ip::detail::setSwitchesForTest(s);
    std::vector<u8> load = {0x10, 0x00, 0x0B, 0x00, 0x0C};  // 12 words at 0x0C: slot 1
    load.resize(load.size() + 48, 0);
    const u32 size = putList(load);
    ip::beginTape();
    setArray(kArray);
    putTranslation(kMatrices, 1, 2, 3);
    call("GXLoadPosMtxImm", 0x80001500, {kMatrices, 0});
    call("GXLoadPosMtxImm", 0x80001504, {kMatrices, 3});
    draw(0, 1, 2);
    call("GXCallDisplayList", 0x80001400, {kList, size});
    draw(0, 1, 2);
    const ip::TapeRef t = close();
    ASSERT_GE(t->drawSlots.size(), 3u);
    EXPECT_GE(t->drawSlots[0][0], 0);
    EXPECT_GE(t->drawSlots[0][1], 0);
    EXPECT_EQ(t->drawSlots[2][0], t->drawSlots[0][0]) << "slot 0 was not written";
    EXPECT_EQ(t->drawSlots[2][1], -1) << "the list overwrote slot 1";
}

TEST_F(Arrays, TheFramesWalksAreCountedAndReported) {
    struct Case {
        const char* what;
        std::vector<u8> list;
        const char* line;
        bool pad = true;  // a cut draw must reach the end of the list
    };
    const Case cases[] = {
        {"a vertex layout write",
         {0x08, 0x50, 0, 0, 0, 0},
         "0 unparsed streams (0 with Prism commands), 1 CP layout writes, 0 matrix loads and 0 indexed"},
        {"a matrix load",
         {0x10, 0x00, 0x00, 0x00, 0x0C, 0, 0, 0, 0},
         "0 unparsed streams (0 with Prism commands), 0 CP layout writes, 1 matrix loads and 0 indexed"},
        {"an indexed matrix load",
         {0x20, 0x00, 0x05, 0xB0, 0x00},
         "0 CP layout writes, 1 matrix loads and 1 indexed loads"},
        {"an indexed light load",
         {0x38, 0x00, 0x05, 0xF6, 0x00},
         "0 CP layout writes, 0 matrix loads and 1 indexed loads"},
        {"an extension command", {0x50, 0x00, 0x68, 0, 0, 0, 0}, "1 unparsed streams (1 with Prism commands)"},
        {"a bad opcode",
         {0x00, 0xC8, 0x00},
         "1 unparsed streams (0 with Prism commands), 0 CP layout writes, 0 matrix "
         "loads and 0 indexed loads in lists/raw writes (last bad op 10C8)"},
        {"a draw cut short", {0x90, 0x00, 0x40, 1, 2, 3}, "1 unparsed streams (0 with Prism commands)", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 size = k.pad ? putList(k.list) : static_cast<u32>(k.list.size());
        if (!k.pad)
            for (u32 i = 0; i < size; ++i) wr8(kList + i, k.list[i]);
        const std::string out = logged([&] {
            ip::beginTape();
            setArray(kArray);
            call("GXCallDisplayList", 0x80001400, {kList, size});
            close();
        });
        EXPECT_NE(out.find("[interp] vertex scan: "), std::string::npos) << out;
        EXPECT_NE(out.find(k.line), std::string::npos) << out;
    }
    // A frame whose lists are all plain says nothing.
    const u32 size = putList({0x90, 0x00, 0x03, 0, 1, 2});
    const std::string quiet = logged([&] {
        ip::beginTape();
        call("GXCallDisplayList", 0x80001400, {kList, size});
        close();
    });
    EXPECT_EQ(quiet.find("[interp] vertex scan"), std::string::npos) << quiet;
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
