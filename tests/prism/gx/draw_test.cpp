// Vertex submission, the dirty-state flush and display lists.
#include <cmath>
#include <functional>
#include <limits>

#include "prism/base/log.h"
#include "prism/gx/command_stream.h"
#include "tests/prism/gfx/log_capture.h"
#include "tests/prism/gx/gx_test_fixture.h"

namespace prism::test {
namespace {

class DrawTest : public GxTest {};

struct WriterCase {
    const char* name;
    std::function<void()> call;
    Bytes expect;
};

TEST_F(DrawTest, VertexWritersAppendBigEndianComponents) {
    // The colour rows pin truncation as well as byte order: 0.5 * 255 is 127.5 and must come out
    // as 0x7F, not 0x80. Out of range, 2.0 gives 510, which is 0x1FE, and keeps 0xFE.
    const WriterCase cases[] = {
        {"position 3 f32", [] { GXWritePosition3F32(1, -2, 0.5f); }, Bytes().f32(1).f32(-2).f32(0.5f)},
        {"position 3 s16", [] { GXWritePosition3S16(-1, 2, 0x1234); }, Bytes().raw({0xFF, 0xFF, 0, 2, 0x12, 0x34})},
        {"position 2 u8", [] { GXWritePosition2U8(7, 200); }, Bytes().raw({7, 200})},
        {"position index 16", [] { GXWritePositionIndex16(0xABCD); }, Bytes().raw({0xAB, 0xCD})},
        {"normal 3 s8", [] { GXWriteNormal3S8(-1, 0, 1); }, Bytes().raw({0xFF, 0, 1})},
        {"colour f32", [] { GXWriteColor4F32(1.0f, 0.5f, 0.0f, 1.0f); }, Bytes().raw({0xFF, 0x7F, 0x00, 0xFF})},
        // Out of range values keep the low 8 bits of the truncated product;
        // NaN gives 0 (no undefined conversion).
        {"colour f32 out of range",
         [] { GXWriteColor4F32(-1.0f / 255.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f); },
         Bytes().raw({0xFF, 0xFE, 0x00, 0x00})},
        {"colour u32", [] { GXWriteColor1U32(0x11223344); }, Bytes().raw({0x11, 0x22, 0x33, 0x44})},
        {"colour u16 and index",
         [] {
             GXWriteColor1U16(0xF00F);
             GXWriteColorIndex8(9);
         },
         Bytes().raw({0xF0, 0x0F, 9})},
        {"texcoord 2 s16 and 1 f32",
         [] {
             GXWriteTexCoord2S16(-2, 3);
             GXWriteTexCoord1F32(0.25f);
         },
         Bytes().raw({0xFF, 0xFE, 0, 3}).f32(0.25f)},
        {"matrix index and f32x4",
         [] {
             GXWriteMatrixIndex8(30);
             GXWriteF32x4(1, 2, 3, 4);
         },
         Bytes().u8(30).f32(1).f32(2).f32(3).f32(4)},
        {"raw writers",
         [] {
             gx::write_u8(1);
             gx::write_u16(0x0203);
             gx::write_u32(0x04050607);
             gx::write_u64(0x08090A0B0C0D0E0Full);
             gx::write_f32(-1);
         },
         Bytes().raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}).f32(-1)},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        // EXPECT_STREAM also empties the stream, so each case is compared with its own bytes
        // alone. The later tests rely on this when they check several steps in a row.
        EXPECT_STREAM(c.expect);
    }
}

TEST_F(DrawTest, DrawWithACountAndWithGxAuto) {
    GXBegin(0x90, 2, 3);
    for (int i = 0; i < 3; ++i) GXWritePosition3F32(float(i), 0, 0);
    GXEnd();
    Bytes counted;
    // The opcode byte is the primitive with the format number in its low bits, 0x90 | 2 = 0x92,
    // followed by the vertex count as a big-endian 16-bit value.
    counted.raw({0x92, 0x00, 0x03});
    for (int i = 0; i < 3; ++i) counted.f32(float(i)).f32(0).f32(0);
    EXPECT_STREAM(counted);

    // GX_AUTO: a sized draw whose byte count is patched in at GXEnd.
    GXSetVtxAttrFmt(1, 9, 1, 4, 0);
    // The format change above is still pending. Flushing and discarding it here keeps its load
    // from appearing ahead of the draw compared below.
    GXFlush();
    take_stream();
    GXBegin(0x98, 1, 0xFFFF);
    GXWritePosition3F32(1, 2, 3);
    GXWritePosition3F32(4, 5, 6);
    GXEnd();
    // The count of 0xFFFF selects the sized form: 0x98 | 1 = 0x99, then a 32-bit byte count in
    // place of a vertex count. Two positions of three floats make 2 * 12 = 24.
    EXPECT_STREAM(Bytes().ext(0x40).u8(0x99).u32(24).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6));
}

TEST_F(DrawTest, IndexedDrawCarriesHostOrderIndices) {
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 0x0302};
    GXBeginIndexed(4, 3, indices, 6);
    GXWritePosition2U8(1, 2);
    GXWritePosition2U8(3, 4);
    GXWritePosition2U8(5, 6);
    GXEnd();
    Bytes expect;
    expect.ext(0x41).u8(0x94).u16(3).u32(6);
    // The indices are expected exactly as they lie in memory, while the counts before them are
    // big-endian. The last index, 0x0302, has two different bytes, so a swap would show; on a
    // little-endian host it is stored as 02 03.
    const auto* raw = reinterpret_cast<const uint8_t*>(indices);
    for (int i = 0; i < 12; ++i) expect.u8(raw[i]);
    expect.raw({1, 2, 3, 4, 5, 6});
    EXPECT_STREAM(expect);
}

TEST_F(DrawTest, EndWarnsOnVertexBytesThatDoNotDivide) {
    clear_log();
    GXBegin(0x90, 0, 3);
    // Only the total is checked for a counted draw, not the size of each vertex: 2 + 1 bytes for 3
    // vertices divide evenly, so this uneven mix raises no warning. The 10 bytes below leave a
    // remainder of 1.
    GXWritePosition2U8(1, 2);
    GXWritePositionIndex8(3);
    GXEnd();
    EXPECT_EQ(log_count("not evenly divisible"), 0u);
    GXBegin(0x90, 0, 3);
    for (int i = 0; i < 10; ++i) GXWritePositionIndex8(0);
    GXEnd();
    EXPECT_TRUE(log_contains("GXEnd: vertex data not evenly divisible: 10 bytes for 3 vertices", kLogWarning));
    // Sized draws are checked against the vertex size: format 0 holds xy u8.
    clear_log();
    GXBegin(0x90, 0, 0xFFFF);
    GXWritePosition3U8(1, 2, 3);
    GXEnd();
    EXPECT_TRUE(log_contains("GXEnd: vertex data not evenly divisible: 3 bytes for vertices of 2 bytes", kLogWarning));
    // A draw of no vertices neither warns nor patches.
    clear_log();
    take_stream();
    GXBegin(0x90, 0, 0);
    GXEnd();
    EXPECT_TRUE(log_lines().empty());
    EXPECT_STREAM(Bytes().raw({0x90, 0, 0}));
    GXEnd();  // nothing open: nothing happens
    EXPECT_STREAM(Bytes());
}

uint64_t g_published_calls = 0;
// Returning the full size reports all the bytes as consumed, which is why the processed position
// catches up with the stream position in the tests that install this processor.
uint64_t count_process(const uint8_t*, uint32_t size, uint64_t) {
    ++g_published_calls;
    return size;
}

TEST_F(DrawTest, EndPublishesEveryDrawInsideAFrame) {
    gx::fifo::set_processor({count_process, nullptr});
    gx::fifo::begin_frame();
    g_published_calls = 0;
    // A draw without vertices is enough: GXEnd has to publish it all the same, and exactly once.
    // The processor consumes it at once, so the published, processed and stream positions all
    // meet.
    GXBegin(0xB8, 0, 0);
    GXEnd();
    EXPECT_EQ(gx::fifo::published_position(), gx::fifo::stream_position());
    EXPECT_EQ(gx::fifo::processed_position(), gx::fifo::stream_position());
    EXPECT_EQ(g_published_calls, 1u);
    gx::fifo::end_frame();
    gx::fifo::set_processor({});
}

TEST_F(DrawTest, DrawDoneWritesTheSyncLoadAndDrains) {
    gx::fifo::set_processor({count_process, nullptr});
    g_published_calls = 0;
    GXDrawDone();
    EXPECT_EQ(g_published_calls, 1u);
    // The one sync load is 5 bytes long, so position 5 together with an empty buffer shows that it
    // was both written and consumed before GXDrawDone returned.
    EXPECT_EQ(gx::fifo::processed_position(), 5u);
    EXPECT_EQ(gx::fifo::buffer_size(), 0u);
    gx::fifo::set_processor({});
    GXSetDrawDone();  // the publishing form: no frame, so the bytes stay
    EXPECT_STREAM(Bytes().bp(0x45000002));
    // The draw-done callback is the FIFO's sync callback.
    static int calls = 0;
    // The lambda captures nothing, which lets it convert to a plain callback pointer. Setting it
    // returns the previous callback, null here, and clearing it through the FIFO returns the same
    // pointer, so both setters share one slot.
    GXDrawDoneCallback cb = [] { ++calls; };
    EXPECT_EQ(GXSetDrawDoneCallback(cb), nullptr);
    EXPECT_EQ(gx::fifo::set_sync_callback(nullptr), cb);
}

// ---- dirty-state flush ------------------------------------------------------

TEST_F(DrawTest, FlushSendsDirtyGroupsInOrderBeforeADraw) {
    // Format 5 is set before format 2 on purpose: the flush must send the groups in its own fixed
    // order, with format 2 (0x72) ahead of format 5 (0x75), whatever order the calls came in.
    GXSetVtxAttrFmt(5, 11, 1, 5, 0);  // colour 0 RGBA8
    GXSetVtxAttrFmt(2, 9, 1, 4, 0);   // position xyz f32
    GXSetVtxAttrFmt(2, 13, 1, 3, 7);  // texcoord 0 st s16, 7 fraction bits
    GXSetVtxDesc(11, 1);
    GXSetVtxDesc(13, 2);
    GXSetVtxDesc(10, 1);
    GXSetCullMode(1);
    GXSetNumIndStages(1);
    GXSetIndTexOrder(0, 1, 3);
    // The indirect order is written at once, map 3 | coordinate 1 << 3 = 0x0B, while the other
    // settings wait for the next draw.
    EXPECT_STREAM(Bytes().bp(0x2700000B));
    GXBegin(0x90, 2, 0);
    GXEnd();
    // The descriptor word adds up from position 0x200, normal 1 << 11 and colour 1 << 13, which is
    // 0x2A00. The count word 0x15 is one colour, one normal at bit 2 and one texture coordinate at
    // bit 4: 1 + 4 + 16.
    EXPECT_STREAM(Bytes()
                      .bp(0x0F000008)  // indirect mask: map 3
                      .bp(0x00018001)  // generation mode: 1 indirect stage, cull front
                      .cp(0x50, 0x2A00)
                      .cp(0x60, 2)
                      .xf(0x1008, {0x15})
                      .cp(0x72, 0x40000009 | (1u << 21) | (3u << 22) | (7u << 25))
                      .cp(0x82, 0x80000000)
                      .cp(0x92, 0)
                      .cp(0x75, 0x40000000 | (1u << 13) | (5u << 14))
                      .cp(0x85, 0x80000000)
                      .cp(0x95, 0)
                      .raw({0x92, 0, 0}));
    // Everything went out: a second draw sends no state.
    GXBegin(0x90, 2, 0);
    GXEnd();
    EXPECT_STREAM(Bytes().raw({0x92, 0, 0}));
}

TEST_F(DrawTest, FlushSendsOnlyWhatChanged) {
    GXFlush();
    EXPECT_STREAM(Bytes());
    // The indirect inputs set to what is stored: nothing for the mask.
    GXSetNumIndStages(0);
    GXFlush();
    EXPECT_STREAM(Bytes().bp(0x00004001));
    // Normal direct then none clears the descriptor's normal bits.
    GXSetVtxDesc(10, 1);
    // The descriptor ends up without a normal, yet both calls marked it, so the descriptor and
    // count words are still sent.
    GXSetVtxDesc(10, 0);
    GXFlush();
    EXPECT_STREAM(Bytes().cp(0x50, 0x200).cp(0x60, 0).xf(0x1008, {0}));
    // A binormal descriptor counts two normals.
    GXSetVtxDesc(25, 3);
    // The value 3 at bit 11 gives 0x1800, and with the position's 0x200 that is 0x1A00. Two
    // normals at bit 2 of the count word give 0x8.
    GXFlush();
    EXPECT_STREAM(Bytes().cp(0x50, 0x1A00).cp(0x60, 0).xf(0x1008, {0x8}));
}

TEST_F(DrawTest, CoordinateScalesFollowTheLoadedTexture) {
    static uint8_t image[64 * 32 * 4];
    GXTexObj_ obj;
    GXInitTexObj(&obj, image, 64, 32, 6, 0, 0, 0);
    GXLoadTexObj(&obj, 0);
    take_stream();
    GXFlush();
    // The scales are sent as size minus one: 64 by 32 becomes 0x3F and 0x1F.
    EXPECT_STREAM(Bytes().bp(0x3000003F).bp(0x3100001F));
    // Unchanged sizes are not sent again.
    GXSetTevOrder(0, 0, 0, 4);
    take_stream();
    GXFlush();
    EXPECT_STREAM(Bytes());
    // A coordinate scaled by hand is left alone.
    GXTexObj_ other;
    GXInitTexObj(&other, image, 16, 16, 6, 0, 0, 0);
    // The manual scale is written immediately, without a flush, again as size minus one: 100 and
    // 50 become 0x63 and 0x31. Loading the 16 by 16 texture would otherwise replace both with
    // 0x0F.
    GXSetTexCoordScaleManually(0, 1, 100, 50);
    EXPECT_STREAM(Bytes().bp(0x30000063).bp(0x31000031));
    GXLoadTexObj(&other, 0);
    take_stream();
    GXFlush();
    EXPECT_STREAM(Bytes());
}

// ---- display lists ------------------------------------------------------------

TEST_F(DrawTest, DisplayListIsPaddedWithNopsInsideItsBuffer) {
    // The buffer is 16 bytes larger than the capacity passed on, and the 0xAA fill there shows any
    // write past the end. Eight loads of 5 bytes make 40, which is padded to the next multiple of
    // 32, 64.
    uint8_t list[80];
    std::memset(list, 0xAA, sizeof list);
    GXBeginDisplayList(list, 64);
    for (int i = 0; i < 8; ++i) GXSetTevColorIn(1, 1, 2, 3, i);
    EXPECT_EQ(GXEndDisplayList(), 64u);
    EXPECT_EQ(list[0], 0x61);
    EXPECT_EQ(list[39], 0x37);  // c 3, d 7
    for (int i = 40; i < 64; ++i) ASSERT_EQ(list[i], 0) << i;
    for (int i = 64; i < 80; ++i) ASSERT_EQ(list[i], 0xAA) << i;
    EXPECT_STREAM(Bytes());  // nothing reached the FIFO
}

TEST_F(DrawTest, DisplayListThatDoesNotFitIsRefused) {
    const char* warning = "GXEndDisplayList: display list commands overflowed the buffer; returning 0";
    struct Case {
        uint32_t capacity;
        int loads;  // of 5 bytes each
    };
    // 45 bytes in 40: overflow. 40 bytes in 48: fits, but padded to 64 it
    // would not, so a later call would read past the buffer.
    for (const Case& c : {Case{40, 9}, Case{48, 8}}) {
        SCOPED_TRACE(c.capacity);
        clear_log();
        // The 32 spare bytes catch a list that writes past its capacity, whether through its
        // commands or its padding.
        std::vector<uint8_t> list(c.capacity + 32, 0xAA);
        GXBeginDisplayList(list.data(), c.capacity);
        for (int i = 0; i < c.loads; ++i) GXSetTevColorIn(1, 1, 2, 3, 4);
        const uint32_t size = GXEndDisplayList();
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(log_count(warning), 1u);
        for (size_t i = c.capacity; i < list.size(); ++i) ASSERT_EQ(list[i], 0xAA) << i;
        // Calling the refused list puts nothing into the stream.
        take_stream();
        GXCallDisplayList(list.data(), size);
        EXPECT_STREAM(Bytes());
    }
}

TEST_F(DrawTest, DisplayListFencesTheShadowState) {
    GXSetCullMode(1);  // pending before the list: it goes to the FIFO
    uint8_t list[64];
    GXBeginDisplayList(list, sizeof list);
    // Opening the list flushes the pending cull mode to the FIFO first. Otherwise the change would
    // be recorded in the list, or lost when the state is restored at the end.
    EXPECT_STREAM(Bytes().bp(0x00008001));
    GXSetCullMode(0);
    GXSetVtxDesc(11, 1);
    const uint32_t size = GXEndDisplayList();
    // The flush inside the list takes 5 + 6 + 6 + 9 = 26 bytes, padded to 32. Only these leading
    // bytes are compared below.
    ASSERT_EQ(size, 32u);
    // The list holds the flush of what changed inside it...
    Bytes inside;
    inside.bp(0x00000001).cp(0x50, 0x2200).cp(0x60, 0).xf(0x1008, {1});
    EXPECT_EQ(hex(std::vector<uint8_t>(list, list + inside.v.size())), hex(inside.v));
    // ...and the state after it is the state before it.
    uint32_t cull, type;
    GXGetCullMode(&cull);
    GXGetVtxDesc(11, &type);
    EXPECT_EQ(cull, 1u);
    EXPECT_EQ(type, 0u);
    // Nothing may be left dirty: the change from before the list went to the FIFO, and the changes
    // made inside went into the list.
    EXPECT_EQ(gx::g_api->dirty, 0u);

    // Without the fence the list's state stays.
    gx::g_api->save_state_in_lists = 0;
    GXBeginDisplayList(list, sizeof list);
    GXSetCullMode(3);
    GXEndDisplayList();
    GXGetCullMode(&cull);
    EXPECT_EQ(cull, 3u);
}

TEST_F(DrawTest, CallDisplayListInlinesItsBytesAndPublishes) {
    gx::fifo::set_processor({count_process, nullptr});
    gx::fifo::begin_frame();
    g_published_calls = 0;
    // One 5-byte load followed by 27 zero bytes, which act as NOP padding to 32.
    const uint8_t list[32] = {0x61, 0xCA, 0x00, 0x12, 0x34};
    GXCallDisplayList(list, 32);
    EXPECT_EQ(gx::fifo::processed_position(), 32u);
    EXPECT_EQ(g_published_calls, 1u);
    // A zero-sized call, which is what a refused list leads to, must neither move the position nor
    // reach the processor.
    GXCallDisplayList(list, 0);
    EXPECT_EQ(gx::fifo::processed_position(), 32u);
    EXPECT_EQ(g_published_calls, 1u);
    gx::fifo::end_frame();
    gx::fifo::set_processor({});
    gx::fifo::drain();
    // Inside another list the bytes are recorded, not published.
    uint8_t outer[64];
    GXBeginDisplayList(outer, sizeof outer);
    GXCallDisplayList(list, 5);
    // The 5 inlined bytes are padded like any other list content, so the outer list comes to 32.
    EXPECT_EQ(GXEndDisplayList(), 32u);
    EXPECT_EQ(outer[1], 0xCA);
}

TEST_F(DrawTest, ShapesDrawClosedSolidsAndRestoreTheFormat) {
    GXSetVtxAttrFmt(3, 11, 1, 5, 0);
    GXSetVtxDesc(11, 1);
    GXFlush();
    // The shapes draw with format 3, the very format set up here, so the caller's descriptor and
    // format words are saved after the flush and must be the same once the shapes are done.
    uint32_t before_desc[3] = {gx::g_api->vcd_lo, gx::g_api->vcd_hi, gx::g_api->vat_a[3]};
    take_stream();
    GXDrawCube();
    GXDrawCylinder(8);
    GXDrawSphere1(1);
    GXFlush();
    const std::vector<uint8_t> bytes = take_stream();
    // The cube alone makes six quads, each with a 3-byte header and four 26-byte vertices: 6 * 107
    // = 642 bytes. The other shapes and the state loads must push the total above that.
    EXPECT_GT(bytes.size(), 6u * (3 + 4 * 26));
    EXPECT_EQ(gx::g_api->vcd_lo, before_desc[0]);
    EXPECT_EQ(gx::g_api->vcd_hi, before_desc[1]);
    EXPECT_EQ(gx::g_api->vat_a[3], before_desc[2]);
}

struct Vec {
    float x, y, z;
};
// The bytes are joined into an integer first, so the result does not depend on host byte order;
// memcpy then moves the bits into a float without breaking the aliasing rules.
float be_f32(const uint8_t* p) {
    const uint32_t b = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
Vec read_vec(const uint8_t* p) { return {be_f32(p), be_f32(p + 4), be_f32(p + 8)}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

TEST_F(DrawTest, CubeAndSphereFaceOutward) {
    GXDrawCube();
    // The search below steps over whole loads, 6 bytes after 0x08 and 9 after 0x10, so that a 0x83
    // inside a load's payload is not taken for the draw opcode.
    std::vector<uint8_t> s = take_stream();
    // Skip the shape's own descriptor and format loads up to the first quad.
    size_t at = 0;
    while (at < s.size() && s[at] != 0x83) at += s[at] == 0x08 ? 6 : s[at] == 0x10 ? 9 : 1;
    for (int face = 0; face < 6; ++face) {
        ASSERT_LT(at + 3, s.size());
        ASSERT_EQ(s[at], 0x83);  // quads, format 3
        ASSERT_EQ(s[at + 2], 4);
        at += 3;
        Vec p[4], n[4];
        // Each vertex takes 26 bytes: position at 0, normal at 12, and two more bytes that are
        // skipped.
        for (int v = 0; v < 4; ++v, at += 26) {
            p[v] = read_vec(&s[at]);
            n[v] = read_vec(&s[at + 12]);
            EXPECT_GT(dot(p[v], n[v]), 0) << face;
        }
        // The cross product of two edges points to the side from which the corners run
        // counter-clockwise. A positive dot product with the normal means that this side is the
        // outer one.
        EXPECT_GT(dot(cross(sub(p[1], p[0]), sub(p[2], p[0])), n[0]), 0) << "face " << face << " winds inward";
    }

    GXDrawSphere1(2);
    s = take_stream();
    at = 0;
    while (at < s.size() && s[at] != 0x93) at += s[at] == 0x08 ? 6 : s[at] == 0x10 ? 9 : 1;
    ASSERT_LT(at + 3, s.size());
    const uint32_t count = uint32_t{s[at + 1]} << 8 | s[at + 2];
    // The count is 384 vertices, or 128 triangles. That exceeds one byte (0x0180), so both bytes
    // of the count are needed.
    ASSERT_EQ(count, 8u * 3 * 16);
    at += 3;
    for (uint32_t t = 0; t < count / 3; ++t) {
        Vec p[3];
        // Sphere vertices hold a position and a normal only, so the step is 24 bytes rather than
        // the cube's 26.
        for (int v = 0; v < 3; ++v, at += 24) {
            p[v] = read_vec(&s[at]);
            const Vec n = read_vec(&s[at + 12]);
            EXPECT_NEAR(dot(p[v], p[v]), 1, 1e-5);
            EXPECT_NEAR(dot(p[v], n), 1, 1e-5);
        }
        // On a unit sphere around the origin the position is itself the outward direction, so it
        // serves as the reference for the winding.
        ASSERT_GT(dot(cross(sub(p[1], p[0]), sub(p[2], p[0])), p[0]), 0) << "triangle " << t << " winds inward";
    }
}

// ---- fatal paths --------------------------------------------------------------

class DrawDeathTest : public GxTest {
protected:
    // The threadsafe style runs each death test in a freshly started copy of the program instead
    // of a bare fork, which matters once other threads exist. GoogleTest restores its flags after
    // each test, so the style is set in every SetUp.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        GxTest::SetUp();
    }
};

TEST_F(DrawDeathTest, IndexedDrawChecks) {
    const uint16_t idx[4] = {0, 1, 2, 3};
    EXPECT_DEATH(GXBeginIndexed(0, 0, idx, 3), "GXBeginIndexed: vertex count must be nonzero");
    EXPECT_DEATH(GXBeginIndexed(0, 3, nullptr, 3), "GXBeginIndexed: indices must not be null");
    EXPECT_DEATH(GXBeginIndexed(0, 3, idx, 0), "GXBeginIndexed: index count must be nonzero");
    EXPECT_DEATH(GXBeginIndexed(0, 3, idx, 4), "GXBeginIndexed: index count must describe whole triangles");
    // This count is a multiple of three, so it passes the whole-triangle check and reaches the
    // size check: two bytes per index would wrap to 2 in 32 bits. The process must die before
    // reading past the four real indices.
    EXPECT_DEATH(GXBeginIndexed(0, 3, idx, 0x80000001u), "GXBeginIndexed: index data size overflow");
}

TEST_F(DrawDeathTest, AutoSizeInsideADisplayListAndBadPixelFormat) {
    uint8_t list[64];
    // The statement runs in the child process, so the list opened there never becomes open in the
    // parent, and the next check starts from unchanged state.
    EXPECT_DEATH(
        {
            GXBeginDisplayList(list, sizeof list);
            GXBegin(0x90, 0, 0xFFFF);
        },
        "GXBegin: GX_AUTO not supported in display lists");
    EXPECT_DEATH(GXSetPixelFmt(8, 0), "GXSetPixelFmt: unsupported pixel format 8");
}

}  // namespace
}  // namespace prism::test
