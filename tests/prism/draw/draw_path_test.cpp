// Scripted GX programs through the host GX API, the FIFO (inline) and the
// command processor into the draw path and the frame's recording. Expected
// bytes, ranges and indices are worked out by hand in each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "prism/base/log.h"
#include "prism/base/log_sink.h"
#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/command_processor/state_slots.h"
#include "prism/command_processor/viewport.h"
#include "prism/draw/draw_observer.h"
#include "prism/draw/draw_path.h"
#include "prism/draw/early_z.h"
#include "prism/draw/populate.h"
#include "prism/draw/range_fog.h"
#include "prism/draw/texture_cache.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/staging.h"
#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "prism/gx/guest_window.h"
#include "prism/gx/gx.h"
#include "tests/prism/command_processor/fresh_processor.h"
#include "tests/prism/pipeline/inline_cache.h"

namespace prism::draw {
namespace {

using gfx::CommandKind;

// Raw numbers as the GX calls take them: attributes, then descriptor types, then component counts
// and component formats. The meaning of a value depends on the argument it fills, so 1 is direct
// data, xyz or s8.
constexpr uint32_t kGxPos = 9, kGxClr0 = 11;
constexpr uint32_t kDirect = 1, kIndex8 = 2;
constexpr uint32_t kPosXyz = 1, kPosXy = 0, kF32 = 4, kS8 = 1;

// Appends the float's bit pattern with the high byte first, whatever the host's byte order,
// because the stream is big-endian. 1.0f gives 3F 80 00 00.
void put_be32(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(u >> s));
}

// Runs a GX program through the inline FIFO into packet, which the helpers then read back. SetUp
// leaves vertex format 0 as xyz f32 (12 bytes a vertex) and format 1 as xy s8 (2 bytes), with
// culling off, so a test can switch layout by drawing with the other format.
class DrawPath : public ::testing::Test {
protected:
    void SetUp() override {
        command_processor::fresh_inline_processor();
        draw::install_draw_path();
        draw::reset_draw_caches();
        prism_set_accuracy_flags(0);
        gx::set_guest_window(nullptr, 0);
        gfx::reset_recording();
        test::start_inline_pipeline_cache();
        gfx::begin_recording(&packet, 0);
        // The target's size is given by hand. The range fog test depends on the width: it expects
        // a table of 640 columns.
        packet.passes[0].colors[0].extent[0] = 640;
        packet.passes[0].colors[0].extent[1] = 480;
        gx::fifo::begin_frame();
        GXInit(nullptr, 0);
        GXClearVtxDesc();
        GXSetVtxDesc(kGxPos, kDirect);
        GXSetVtxAttrFmt(0, kGxPos, kPosXyz, kF32, 0);
        GXSetVtxAttrFmt(1, kGxPos, kPosXy, kS8, 0);
        GXSetCullMode(0);
        flush();
    }
    // The FIFO and processor are taken down before the recording ends. The guest window is cleared
    // because tests point it at vectors local to their bodies, which are already destroyed here.
    void TearDown() override {
        gx::fifo::end_frame();
        command_processor::set_consumer(nullptr);
        command_processor::uninstall_command_processor();
        gx::fifo::shutdown();
        gfx::finish();
        gfx::end_recording(nullptr);
        test::stop_inline_pipeline_cache();
        gfx::reset_recording();
        gx::set_guest_window(nullptr, 0);
    }
    // Sends pending GX state into the FIFO and lets the processor consume it. Without it, a check
    // that follows a GX call could look at state that has not arrived yet.
    void flush() {
        GXFlush();
        gx::fifo::drain();
    }
    // Draws with format 0, where vertex i is (base + i, base + 2i, 0.5). Any primitive type may be
    // passed, not just triangles. A different base gives a second draw other vertex bytes without
    // changing any state that would stop a merge.
    void triangles_f32(uint8_t prim, uint16_t n, float base = 0) {
        GXBegin(prim, 0, n);
        for (uint16_t i = 0; i < n; ++i) GXWritePosition3F32(base + i, base + 2 * i, 0.5f);
        GXEnd();
        flush();
    }
    // Draws with format 1, where vertex i is (i, 1). The cast to int8_t wraps x for large n, which
    // is fine for the tests that only look at vertex counts.
    void draw_s8(uint8_t prim, uint16_t n) {
        GXBegin(prim, 1, n);
        for (uint16_t i = 0; i < n; ++i) GXWritePosition2S8(static_cast<int8_t>(i), 1);
        GXEnd();
        flush();
    }
    // Copies the parameters of the recorded draws, in pass order and then command order, which
    // need not be the order of the GX calls once an offscreen pass is involved. A merge changes a
    // recorded draw in place, so a result taken earlier is stale after the next draw and must be
    // fetched again.
    std::vector<gfx::DrawParams> draws() {
        std::vector<gfx::DrawParams> out;
        for (gfx::RenderPass& p : packet.passes)
            for (gfx::Command& c : p.commands)
                if (c.kind == CommandKind::Draw) {
                    gfx::DrawParams d;
                    std::memcpy(&d, c.draw().data, sizeof d);
                    out.push_back(d);
                }
        return out;
    }
    // Copies the bytes of r out of one staging writer. The range counts bytes from the start of
    // that writer, so it must be paired with the writer it was pushed to.
    std::vector<uint8_t> staged(uint32_t range, gfx::Range r) {
        const gfx::StagingWriter& w = packet.writers[range];
        return std::vector<uint8_t>(w.data + r.offset, w.data + r.offset + r.size);
    }
    // Indices are 16 bits wide, hence two bytes for each of index_count.
    std::vector<uint16_t> staged_indices(const gfx::DrawParams& d) {
        std::vector<uint16_t> out(d.index_count);
        std::memcpy(out.data(), packet.writers[gfx::kRangeIndex].data + d.index_range.offset, d.index_count * 2u);
        return out;
    }
    command_processor::PipelineConfig config_of(gfx::PipelineId id) { return test::config_of(id); }
    gfx::detail::FramePacket packet;
};

// The simplest path: three vertices of 12 bytes go up unchanged as 36 big-endian bytes. A plain
// triangle list needs no index buffer, so index_count stays 0.
TEST_F(DrawPath, TriangleDrawStagesItsVerticesAndRecordsOneDraw) {
    triangles_f32(kPrimTriangles, 3);
    const auto ds = draws();
    ASSERT_EQ(ds.size(), 1u);
    const gfx::DrawParams& d = ds[0];
    EXPECT_EQ(d.vertex_count, 3u);
    EXPECT_EQ(d.index_count, 0u);
    EXPECT_EQ(d.instance_count, 1u);
    EXPECT_EQ(d.vertex_range.offset % 4, 0u);
    // The shader finds its vertices through this immediate, so it has to agree with the range that
    // was staged.
    EXPECT_EQ(d.immediates.vertex_offset, d.vertex_range.offset);
    EXPECT_NE(d.pipeline, 0u);
    EXPECT_NE(d.uniform_range.size, 0u);
    std::vector<uint8_t> want;
    for (int i = 0; i < 3; ++i) {
        put_be32(want, float(i));
        put_be32(want, float(2 * i));
        put_be32(want, 0.5f);
    }
    EXPECT_EQ(staged(gfx::kRangeVertex, d.vertex_range), want);
    EXPECT_EQ(config_of(d.pipeline).shader.vertex_size, 12);
}

// Every attribute format and index type: the vertex bytes are staged as the
// stream carries them (big-endian), at the size the descriptor gives.
TEST_F(DrawPath, EveryAttributeFormatIsStagedAtItsSize) {
    using Bytes = std::vector<uint8_t>;
    // One attribute layout. The numbers go straight to GXSetVtxDesc and GXSetVtxAttrFmt; write
    // sends the attribute of vertex i through the API, and bytes gives what must then be staged
    // for it. The lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* name;
        uint32_t attr, type, cnt, comp;
        void (*write)(int i);
        Bytes (*bytes)(int i);
    };
    const Case cases[] = {
        {"pos xy u8", kGxPos, kDirect, 0, 0, [](int i) { GXWritePosition2U8(uint8_t(i), uint8_t(i + 1)); },
         [](int i) {
             return Bytes{uint8_t(i), uint8_t(i + 1)};
         }},
        {"pos xyz s16", kGxPos, kDirect, 1, 3, [](int i) { GXWritePosition3S16(int16_t(-i), int16_t(i), 300); },
         [](int i) {
             // For i = 1 the s16 value -1 is FF FF, followed by 00 01 and then 300 as 01 2C.
             const uint16_t x = uint16_t(-i);
             return Bytes{uint8_t(x >> 8), uint8_t(x), 0, uint8_t(i), 0x01, 0x2C};
         }},
        {"pos xy u16", kGxPos, kDirect, 0, 2, [](int i) { GXWritePosition2U16(uint16_t(0x1234 + i), 7); },
         [](int i) {
             return Bytes{0x12, uint8_t(0x34 + i), 0, 7};
         }},
        {"pos xyz s8", kGxPos, kDirect, 1, 1, [](int i) { GXWritePosition3S8(int8_t(-1 - i), 2, 3); },
         [](int i) {
             return Bytes{uint8_t(-1 - i), 2, 3};
         }},
        {"pos index16", kGxPos, 3, 1, 4, [](int i) { GXWritePositionIndex16(uint16_t(0x0102 + i)); },
         [](int i) {
             // For an indexed attribute the vertex holds the index alone. The array element it
             // points at is not copied into the vertex bytes.
             return Bytes{0x01, uint8_t(0x02 + i)};
         }},
        {"normal s8", kGxPos + 1, kDirect, 0, 1, [](int i) { GXWriteNormal3S8(int8_t(i), -64, 64); },
         [](int i) {
             return Bytes{uint8_t(i), 0xC0, 0x40};
         }},
        {"normal index8", kGxPos + 1, kIndex8, 0, 3, [](int i) { GXWriteNormalIndex8(uint8_t(9 + i)); },
         [](int i) { return Bytes{uint8_t(9 + i)}; }},
        {"colour rgb565", kGxClr0, kDirect, 0, 0, [](int i) { GXWriteColor1U16(uint16_t(0xF800 | i)); },
         [](int i) {
             return Bytes{0xF8, uint8_t(i)};
         }},
        {"colour rgb8", kGxClr0, kDirect, 0, 1, [](int i) { GXWriteColor3U8(uint8_t(i), 2, 3); },
         [](int i) {
             return Bytes{uint8_t(i), 2, 3};
         }},
        {"colour rgbx8", kGxClr0, kDirect, 0, 2, [](int i) { GXWriteColor4U8(uint8_t(i), 2, 3, 0); },
         [](int i) {
             return Bytes{uint8_t(i), 2, 3, 0};
         }},
        {"colour rgba4", kGxClr0, kDirect, 1, 3, [](int i) { GXWriteColor1U16(uint16_t(0xABC0 | i)); },
         [](int i) {
             return Bytes{0xAB, uint8_t(0xC0 | i)};
         }},
        {"colour rgba6", kGxClr0, kDirect, 1, 4, [](int i) { GXWriteColor3U8(0x11, 0x22, uint8_t(i)); },
         [](int i) {
             return Bytes{0x11, 0x22, uint8_t(i)};
         }},
        {"colour rgba8", kGxClr0, kDirect, 1, 5, [](int i) { GXWriteColor1U32(0xA0B0C000u | uint32_t(i)); },
         [](int i) {
             return Bytes{0xA0, 0xB0, 0xC0, uint8_t(i)};
         }},
        {"texcoord s u8", 13, kDirect, 0, 0, [](int i) { GXWriteTexCoord1U8(uint8_t(200 + i)); },
         [](int i) { return Bytes{uint8_t(200 + i)}; }},
        {"texcoord st s16", 13, kDirect, 1, 3, [](int i) { GXWriteTexCoord2S16(int16_t(i), -2); },
         [](int i) {
             return Bytes{0, uint8_t(i), 0xFF, 0xFE};
         }},
        {"texcoord st f32", 13, kDirect, 1, 4, [](int i) { GXWriteTexCoord2F32(float(i), 1.0f); },
         [](int i) {
             Bytes b;
             put_be32(b, float(i));
             put_be32(b, 1.0f);
             return b;
         }},
        {"matrix index", 0, kDirect, 0, 0, [](int i) { GXWriteMatrixIndex8(uint8_t(3 * i)); },
         [](int i) { return Bytes{uint8_t(3 * i)}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one packet and one register state, so the caches and the descriptors
        // start afresh for each.
        draw::reset_draw_caches();
        GXClearVtxDesc();
        const bool is_pos = c.attr == kGxPos;
        // Position (f32 xyz) goes with the attribute under test; matrix
        // indices come before it in the vertex, the others after.
        if (!is_pos) {
            GXSetVtxDesc(kGxPos, kDirect);
            GXSetVtxAttrFmt(2, kGxPos, kPosXyz, kF32, 0);
        }
        GXSetVtxDesc(c.attr, c.type);
        // Matrix indices are attribute 0 and have no format entry: they take one byte.
        if (c.attr != 0) GXSetVtxAttrFmt(2, c.attr, c.cnt, c.comp, 0);
        flush();
        // Draws of earlier cases stay in the packet, so the check is that this case adds exactly
        // one and does not merge into the last.
        const size_t before = draws().size();
        Bytes want;
        GXBegin(kPrimTriangles, 2, 3);
        for (int i = 0; i < 3; ++i) {
            // Stays empty when position itself is under test, so the inserts below then add the
            // attribute's bytes alone.
            Bytes pos;
            if (!is_pos) {
                for (float f : {float(i), 0.0f, 1.0f}) put_be32(pos, f);
            }
            const Bytes attr = c.bytes(i);
            // The calls must follow the vertex layout, since the stream carries no tags to tell
            // attributes apart. The matrix index leads and position follows; for the other
            // attributes position comes first.
            if (c.attr == 0) {
                c.write(i);
                GXWritePosition3F32(float(i), 0, 1);
                want.insert(want.end(), attr.begin(), attr.end());
                want.insert(want.end(), pos.begin(), pos.end());
            } else {
                if (!is_pos) GXWritePosition3F32(float(i), 0, 1);
                c.write(i);
                want.insert(want.end(), pos.begin(), pos.end());
                want.insert(want.end(), attr.begin(), attr.end());
            }
        }
        GXEnd();
        flush();
        const auto ds = draws();
        ASSERT_EQ(ds.size(), before + 1);
        EXPECT_EQ(staged(gfx::kRangeVertex, ds.back().vertex_range), want);
        // want holds three vertices, so a third of it is the vertex size.
        EXPECT_EQ(config_of(ds.back().pipeline).shader.vertex_size, want.size() / 3);
    }
}

// Three draws in equal state end as one. Two triangle lists need no indices, but a strip does, so
// its arrival also has to create indices for the six vertices already in the draw.
TEST_F(DrawPath, EqualStateMergesAndAStripTurnsTheDrawIndexed) {
    triangles_f32(kPrimTriangles, 3);
    triangles_f32(kPrimTriangles, 3, 10);
    auto ds = draws();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0].vertex_count, 6u);
    // Six vertices of 12 bytes, one after the other in the vertex range.
    EXPECT_EQ(ds[0].vertex_range.size, 72u);
    EXPECT_EQ(ds[0].index_count, 0u);  // still a plain draw
    EXPECT_EQ(gfx::recorded_merged_draws(), 1u);
    const uint64_t pipelines = draw::draw_path_stats().pipelines_built;

    triangles_f32(kPrimTriangleStrip, 4, 20);
    ds = draws();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0].vertex_count, 10u);
    // The lists keep 0 to 5 as they are. The strip's vertices land at 6 to 9 and give the
    // triangles 6 7 8 and 8 7 9; the second one swaps its first two corners so that both wind the
    // same way.
    EXPECT_EQ(staged_indices(ds[0]), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 9}));
    EXPECT_EQ(ds[0].index_range.offset % 4, 0u);
    EXPECT_EQ(draw::draw_path_stats().pipelines_built, pipelines);  // nothing rebuilt
}

// Between the two triangle draws only the cull mode differs, and that is enough to split them.
// Lines and points are drawn as instances, one for each primitive, so even equal neighbours stay
// apart.
TEST_F(DrawPath, StateChangesLinesAndPointsNeverMerge) {
    triangles_f32(kPrimTriangles, 3);
    GXSetCullMode(2);
    triangles_f32(kPrimTriangles, 3);
    draw_s8(kPrimLines, 4);
    draw_s8(kPrimLines, 4);
    draw_s8(kPrimPoints, 5);
    draw_s8(kPrimLineStrip, 5);
    const auto ds = draws();
    ASSERT_EQ(ds.size(), 6u);
    // Four line vertices make 2 lines, five points make 5, and a strip of five vertices makes 4
    // segments.
    const uint32_t instances[] = {1, 1, 2, 2, 5, 4};
    for (size_t i = 0; i < ds.size(); ++i) EXPECT_EQ(ds[i].instance_count, instances[i]) << i;
    // One quad as two triangles. The same six indices serve each line instance.
    EXPECT_EQ(staged_indices(ds[2]), (std::vector<uint16_t>{0, 1, 3, 3, 2, 0}));
    // Lines and points are never culled.
    EXPECT_EQ(config_of(ds.back().pipeline).cull_mode, 0u);
    EXPECT_EQ(gfx::recorded_merged_draws(), 0u);
}

// The two draws have equal registers. The bump says that texture contents may have changed between
// them, so the second may not join the first.
TEST_F(DrawPath, ATextureGenerationBumpEndsTheMerge) {
    triangles_f32(kPrimTriangles, 3);
    bump_texture_generation();
    triangles_f32(kPrimTriangles, 3);
    EXPECT_EQ(draws().size(), 2u);
}

// Cull mode 3 rejects both faces. Triangles and quads are dropped and counted, while points have
// no facing and still draw.
TEST_F(DrawPath, CullAllDropsTrianglesOnly) {
    GXSetCullMode(3);
    flush();
    triangles_f32(kPrimTriangles, 3);
    draw_s8(kPrimQuads, 4);
    draw_s8(kPrimPoints, 2);
    const auto ds = draws();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0].instance_count, 2u);
    EXPECT_EQ(draw::draw_path_stats().dropped, 2u);
}

// Two draws reach 60000 vertices, whose highest index 59999 fits in 16 bits. A third would make
// 90000, past the 65536 that 16 bits can address, so it opens a new draw.
TEST_F(DrawPath, MergesStopAtTheSixteenBitIndexLimit) {
    draw_s8(kPrimTriangles, 30000);
    draw_s8(kPrimTriangles, 30000);
    draw_s8(kPrimTriangles, 30000);
    const auto ds = draws();
    ASSERT_EQ(ds.size(), 2u);
    EXPECT_EQ(ds[0].vertex_count, 60000u);
    EXPECT_EQ(ds[1].vertex_count, 30000u);
}

// A draw has one contiguous vertex range, so it may only grow while its own vertices are the last
// thing staged. Both halves of the test break that condition.
TEST_F(DrawPath, NoMergeAcrossForeignStagingOrADroppedDraw) {
    triangles_f32(kPrimTriangles, 3);
    gfx::push_verts("xxxx", 4, 0);  // bytes that are not the draw's
    triangles_f32(kPrimTriangles, 3);
    EXPECT_EQ(draws().size(), 2u);

    // A vertex range that refuses the next push: that draw is dropped, and
    // the one after it starts a draw of its own instead of growing the last.
    gfx::StagingWriter& w = packet.writers[gfx::kRangeVertex];
    // The replacement buffer keeps the bytes staged so far and has 40 bytes of room. That turns
    // away the 72-byte draw and still takes the 36-byte one after it.
    std::vector<uint8_t> small(w.used + 40);
    std::memcpy(small.data(), w.data, w.used);
    std::free(w.data);
    w.data = small.data();
    w.size = small.size();
    // The vector owns this memory, so the writer must not free it.
    w.owned = false;
    triangles_f32(kPrimTriangles, 6);  // 72 bytes: refused
    triangles_f32(kPrimTriangles, 3);  // 36 bytes: fits
    const auto ds = draws();
    // Two draws from the first half and the last one. The refused draw leaves no command behind,
    // and ds[1] still has its 3 vertices.
    ASSERT_EQ(ds.size(), 3u);
    EXPECT_EQ(ds[2].vertex_count, 3u);
    EXPECT_EQ(ds[1].vertex_count, 3u);
    // The vector dies with the test body, before TearDown ends the recording, so the writer has to
    // let go of its memory here.
    w.data = nullptr;
    w.size = w.used = 0;
}

// A size of 0 means the array's length is not known. The upload is then worked out from the
// largest index in the draw and the stride, and rounded up to a 256-byte step.
TEST_F(DrawPath, IndexedArraysOfUnknownSizeUploadWhatTheLargestIndexNeeds) {
    std::vector<uint8_t> array(1024);
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats. An upload from
    // a nearby wrong offset would not match.
    for (size_t i = 0; i < array.size(); ++i) array[i] = static_cast<uint8_t>(i * 7);
    GXClearVtxDesc();
    GXSetVtxDesc(kGxPos, kIndex8);
    GXSetArray(kGxPos, array.data(), 0, 12);
    flush();
    GXBegin(kPrimTriangles, 0, 3);
    GXWritePositionIndex8(0);
    // 0xFF marks a skipped vertex in an 8-bit index. Counted as a real index it would ask for 256
    // x 12 = 3072 bytes, more than the array has.
    GXWritePositionIndex8(0xFF);  // never counts
    GXWritePositionIndex8(5);
    GXEnd();
    flush();
    const auto ds = draws();
    ASSERT_EQ(ds.size(), 1u);
    // (5 + 1) x 12 = 72 bytes needed: one 256-byte upload.
    const gfx::Range r = gfx::Range::unpack(command_processor::g_register_state.arrays[kGxPos].upload_cache);
    EXPECT_EQ(r.size, 256u);
    // Attribute slot 0 of the immediates points the shader at the upload, which is in the storage
    // range and not with the vertices.
    EXPECT_EQ(ds[0].immediates.array_offsets[0], r.offset);
    EXPECT_EQ(staged(gfx::kRangeStorage, r), std::vector<uint8_t>(array.begin(), array.begin() + 256));
}

TEST_F(DrawPath, AnArrayWhoseSizeIsOnlyABoundUploadsWhatTheIndicesReach) {
    // The size reaches to the end of guest memory; the same frame's next draw
    // finds the upload it needs already there.
    std::vector<uint8_t> memory(4096);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 3);
    gx::set_guest_window(memory.data(), memory.size());
    GXClearVtxDesc();
    GXSetVtxDesc(kGxPos, kIndex8);
    GXSetArray(kGxPos, memory.data(), static_cast<uint32_t>(memory.size()), 12);
    flush();
    // Both rounds belong to the same recorded frame, despite the variable's name. The second uses
    // the same indices, so it neither uploads again nor starts a new draw.
    for (int frame = 0; frame < 2; ++frame) {
        GXBegin(kPrimTriangles, 0, 3);
        GXWritePositionIndex8(1);
        GXWritePositionIndex8(2);
        GXWritePositionIndex8(30);  // (30 + 1) x 12 = 372 bytes: a 512-byte upload
        GXEnd();
        flush();
    }
    const auto ds = draws();
    ASSERT_EQ(ds.size(), 1u) << "the second draw merges";
    const gfx::Range r = gfx::Range::unpack(command_processor::g_register_state.arrays[kGxPos].upload_cache);
    EXPECT_EQ(r.size, 512u);
    // The writer ends right after the first upload, so the second draw staged nothing more.
    EXPECT_EQ(packet.writers[gfx::kRangeStorage].used, uint64_t(r.offset) + 512u) << "one upload";
    EXPECT_EQ(staged(gfx::kRangeStorage, r), std::vector<uint8_t>(memory.begin(), memory.begin() + 512));
}

// The upload's size follows the indices, yet only bytes inside the guest window may be read. Index
// 20 needs 21 x 12 = 252 bytes, rounded up to 256, while 100 remain in the window: those are
// copied and the other 156 are zeros.
TEST_F(DrawPath, ArraysAreNotReadPastGuestMemory) {
    std::vector<uint8_t> memory(4096, 0xAB);
    gx::set_guest_window(memory.data(), memory.size());
    const uint8_t* array = memory.data() + 4096 - 100;  // 100 bytes left
    GXClearVtxDesc();
    GXSetVtxDesc(kGxPos, kIndex8);
    GXSetArray(kGxPos, array, 0, 12);
    flush();
    GXBegin(kPrimTriangles, 0, 3);
    GXWritePositionIndex8(1);
    GXWritePositionIndex8(2);
    GXWritePositionIndex8(20);  // 252 bytes: past the end
    GXEnd();
    flush();
    const gfx::Range r = gfx::Range::unpack(command_processor::g_register_state.arrays[kGxPos].upload_cache);
    ASSERT_EQ(r.size, 256u);
    const auto bytes = staged(gfx::kRangeStorage, r);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100), std::vector<uint8_t>(100, 0xAB));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 100, bytes.end()), std::vector<uint8_t>(156, 0));

    // A sized array outside the window drops the draw.
    std::vector<uint8_t> elsewhere(64);
    GXSetArray(kGxPos, elsewhere.data(), 64, 12);
    flush();
    GXBegin(kPrimTriangles, 0, 3);
    for (int i = 0; i < 3; ++i) GXWritePositionIndex8(0);
    GXEnd();
    flush();
    EXPECT_EQ(draws().size(), 1u);
}

// A guest array's size is only the rest of its memory region: what goes up
// is what the indices reach, not the whole bound.
TEST_F(DrawPath, SizedArraysUploadWhatTheIndicesReach) {
    // 1 MiB is given as the array's size, but three vertices of 12 bytes need 36, so a single
    // 256-byte step goes up.
    std::vector<uint8_t> memory(1 << 20, 0xCD);
    gx::set_guest_window(memory.data(), memory.size());
    GXClearVtxDesc();
    GXSetVtxDesc(kGxPos, kIndex8);
    GXSetArray(kGxPos, memory.data(), static_cast<uint32_t>(memory.size()), 12);
    flush();
    GXBegin(kPrimTriangles, 0, 3);
    GXWritePositionIndex8(0);
    GXWritePositionIndex8(1);
    GXWritePositionIndex8(2);  // 36 bytes
    GXEnd();
    flush();
    EXPECT_EQ(draws().size(), 1u);
    const gfx::Range r = gfx::Range::unpack(command_processor::g_register_state.arrays[kGxPos].upload_cache);
    EXPECT_EQ(r.size, 256u);
    const auto bytes = staged(gfx::kRangeStorage, r);
    EXPECT_EQ(bytes, std::vector<uint8_t>(256, 0xCD));
}

// One row of the early depth table. accuracy holds the flags, where 0x10 turns the split on;
// z_before_tex goes to GXSetZCompLoc; comp0 and ref0 form the first alpha compare; pair says
// whether a draw must become two.
struct EarlyZCase {
    const char* name;
    uint32_t accuracy;
    uint8_t z_before_tex;
    uint32_t comp0;
    uint8_t ref0;
    bool pair;
};

class EarlyZ : public DrawPath, public ::testing::WithParamInterface<EarlyZCase> {};

// The second alpha compare is fixed at ALWAYS and joined with AND, so comp0 and ref0 alone decide
// the alpha test. Two equal draws follow, which also shows whether they merge.
TEST_P(EarlyZ, PairOnlyWhenTheAlphaTestMayMoveBeforeDepth) {
    const EarlyZCase& c = GetParam();
    prism_set_accuracy_flags(c.accuracy);
    GXSetZCompLoc(c.z_before_tex);
    GXSetAlphaCompare(c.comp0, c.ref0, 0, 7, 0);
    GXSetZMode(1, 1 /* LESS */, 1);
    GXSetAlphaUpdate(1);
    GXSetPixelFmt(1, 0);  // RGBA6: the EFB has alpha
    GXSetDstAlpha(1, 0x40);
    triangles_f32(kPrimTriangles, 3);
    triangles_f32(kPrimTriangles, 3, 5);
    const auto ds = draws();
    // An unsplit draw follows the usual merge rule, so the two become one.
    if (!c.pair) {
        ASSERT_EQ(ds.size(), 1u);
        EXPECT_EQ(ds[0].dst_alpha, 0x40u);
        return;
    }
    // Without merging allowed, the second draw records a pair of its own.
    // The prepass writes no colour: no destination alpha either.
    ASSERT_EQ(ds.size(), 4u);
    // The list runs prepass, colour, prepass, colour. All bits set stands for no destination
    // alpha.
    EXPECT_EQ(ds[0].dst_alpha, 0xFFFFFFFFu);
    EXPECT_EQ(ds[1].dst_alpha, 0x40u);
    const command_processor::PipelineConfig pre = config_of(ds[0].pipeline);
    const command_processor::PipelineConfig col = config_of(ds[1].pipeline);
    // Depth is to be tested and written before the alpha test. The prepass therefore writes depth
    // with the alpha test at ALWAYS, and the colour draw applies the real alpha test without
    // touching depth, so a pixel that fails on alpha still leaves its depth.
    EXPECT_EQ(pre.shader.alpha_compare.comp0, 7u);
    EXPECT_EQ(pre.color_update, 0);
    EXPECT_EQ(pre.depth_update, 1);
    EXPECT_EQ(col.depth_update, 0);
    // The prepass has already stored this draw's own depth. With LESS the colour draw would reject
    // itself at equal depth.
    EXPECT_EQ(col.depth_func, 3u);  // LESS became LEQUAL
    EXPECT_EQ(col.shader.alpha_compare.comp0, c.comp0);
}

// The first row meets the conditions for a split. The others leave one unmet: depth compared after
// texturing, the option off, and an alpha test that passes for every value since alpha is at least
// 0.
INSTANTIATE_TEST_SUITE_P(Table, EarlyZ,
                         ::testing::Values(EarlyZCase{"split", 0x10, 1, 4 /* GREATER */, 128, true},
                                           EarlyZCase{"z_after_texturing", 0x10, 0, 4, 128, false},
                                           EarlyZCase{"option_off", 0, 1, 4, 128, false},
                                           EarlyZCase{"test_never_fails", 0x10, 1, 6 /* GEQUAL */, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The colour draw of a split accepts the depth its prepass wrote: each
// strict compare takes its equal-accepting form, the others stay.
TEST(EarlyZSplit, TheColourDrawsDepthCompareAcceptsTheWrittenDepth) {
    struct Case {
        uint32_t func, colour;
    };
    // NEQUAL turns into EQUAL because a pixel that passed has replaced the stored depth with its
    // own, so equality now marks the pixels that passed. NEVER, EQUAL, LEQUAL, GEQUAL and ALWAYS
    // need no change.
    const Case cases[] = {{0, 0},
                          {1 /* LESS */, 3 /* LEQUAL */},
                          {2, 2},
                          {3, 3},
                          {4 /* GREATER */, 6 /* GEQUAL */},
                          {5 /* NEQUAL */, 2 /* EQUAL */},
                          {6, 6},
                          {7, 7}};
    for (const Case& k : cases) {
        command_processor::PipelineConfig config;
        // A split needs depth test and write on and an alpha test that can fail, so these stay
        // fixed while the depth compare runs through its eight values.
        config.depth_test = config.depth_update = 1;
        config.depth_func = k.func;
        config.shader.alpha_compare.comp0 = 4;  // GREATER 128
        config.shader.alpha_compare.ref0 = 128;
        config.shader.alpha_compare.comp1 = 7;
        command_processor::PipelineConfig prepass, colour;
        ASSERT_TRUE(prism::draw::split_early_z(config, prepass, colour)) << k.func;
        EXPECT_EQ(colour.depth_func, k.colour) << k.func;
        EXPECT_EQ(prepass.depth_func, k.func) << "the prepass keeps its compare";
    }
}

// Flag 0x80 beside 0x10 lets split draws merge. Both halves have to grow together, and they share
// one vertex range, so the vertices are staged once for the two.
TEST_F(DrawPath, EarlyZPairGrowsTogetherWhenMergingIsAllowed) {
    prism_set_accuracy_flags(0x10 | 0x80);
    GXSetZCompLoc(1);
    GXSetAlphaCompare(4, 128, 0, 7, 0);
    triangles_f32(kPrimTriangles, 3);
    triangles_f32(kPrimTriangles, 3, 5);
    const auto ds = draws();
    ASSERT_EQ(ds.size(), 2u);
    EXPECT_EQ(ds[0].vertex_count, 6u);
    EXPECT_EQ(ds[1].vertex_count, 6u);
    EXPECT_EQ(ds[0].vertex_range, ds[1].vertex_range);
}

// PRISM_EARLY_Z_LOG's report: splits are counted, and the first split 300
// frames or more after the last report writes the count of that stretch.
TEST(EarlyZReport, CountsSplitsAndReportsEveryThreeHundredFrames) {
    // When switched off it neither counts nor reports, however far apart the frames are.
    EarlyZReport off(false);
    EXPECT_FALSE(off.count_split(0));
    EXPECT_FALSE(off.count_split(1000));
    EXPECT_EQ(off.pending(), 0u);

    EarlyZReport r(true);
    // The first split, in frame 10, starts the stretch. Frame 309 is 299 frames later and stays
    // silent; frame 310 completes the 300 and is itself counted, which makes 4.
    EXPECT_FALSE(r.count_split(10));
    EXPECT_FALSE(r.count_split(10));
    EXPECT_FALSE(r.count_split(309));
    EXPECT_EQ(r.pending(), 3u);
    EXPECT_EQ(r.count_split(310).value_or(""), "[early-z] 4 split draws in frames 10..310");
    EXPECT_EQ(r.pending(), 0u);
    // The next stretch starts at the reporting frame, 310. Frame 609 is 299 later, and the split
    // in frame 2000 reports both.
    EXPECT_FALSE(r.count_split(609));
    EXPECT_EQ(r.count_split(2000).value_or(""), "[early-z] 2 split draws in frames 310..2000");
    // A frame counter that starts again reports at once rather than never.
    EXPECT_EQ(r.count_split(5).value_or(""), "[early-z] 1 split draws in frames 2000..5");
}

// Collects log messages for the test below. The sink is a plain function that cannot capture, so
// the lines go to a global, and the test clears it before use.
std::vector<std::string> g_lines;
extern "C" void keep_line(int, const char*, const char* message, size_t length) {
    // Copies by length, so the text is kept after the call and needs no terminator.
    g_lines.emplace_back(message, length);
}

// The dispatch counts each recorded pair and logs the report line.
TEST_F(DrawPath, EachSplitCountsTowardsTheEarlyZReport) {
    // A reference to the shared report, so the assignments below replace the one that the dispatch
    // counts into.
    EarlyZReport& report = early_z_report();
    const uint32_t now = gfx::current_frame();
    report = EarlyZReport(true);
    // Opens a stretch exactly 300 frames back. The first pair recorded in the current frame is
    // then due to report, and the count of 2 is this split plus that pair.
    report.count_split(now - 300);  // a split 300 frames ago
    g_lines.clear();
    const PrismLogSinkCallback previous = log_callback();
    const int level = log_min_level();
    set_log_min_level(kLogInfo);
    set_log_callback(&keep_line);
    prism_set_accuracy_flags(0x10);
    GXSetZCompLoc(1);
    GXSetAlphaCompare(4, 128, 0, 7, 0);
    triangles_f32(kPrimTriangles, 3);
    triangles_f32(kPrimTriangles, 3, 5);
    // The previous sink and level return before the checks, so messages logged later do not land
    // in g_lines.
    set_log_callback(previous);
    set_log_min_level(level);
    EXPECT_EQ(draws().size(), 4u);
    const std::string want =
        "[early-z] 2 split draws in frames " + std::to_string(now - 300) + ".." + std::to_string(now);
    EXPECT_NE(std::find(g_lines.begin(), g_lines.end(), want), g_lines.end()) << want;
    EXPECT_EQ(report.pending(), 1u);  // the second pair starts the next stretch
    // Switched off again, as the report outlives this test and would go on counting.
    report = EarlyZReport(false);
}

// No draw is needed: the viewport and scissor reach the recording as soon as the registers are
// processed.
TEST_F(DrawPath, ViewportAndScissorReachThePass) {
    GXSetViewport(10, 20, 320, 240, 0, 1);
    GXSetScissor(8, 8, 100, 50);
    flush();
    const auto v = gfx::get_viewport();
    EXPECT_FLOAT_EQ(v.left, 10);
    EXPECT_FLOAT_EQ(v.width, 320);
    const auto s = gfx::get_scissor();
    EXPECT_EQ(s.x, 8u);
    EXPECT_EQ(s.height, 50u);
}

TEST_F(DrawPath, TheObserverSeesEachDrawWithItsScreenBoundsBeforeItIsRecorded) {
    // Pixel-space orthographic projection: a vertex at (x, y) lands at (x, y)
    // of the viewport (worked out from the matrix by hand).
    const float ortho[4][4] = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 480, 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
    const float shift[3][4] = {{1, 0, 0, 5}, {0, 1, 0, -10}, {0, 0, 1, 0}};  // x + 5, y - 10
    GXSetProjection(ortho, 1);
    // Loads the matrix at row 3 of matrix memory. A matrix takes three rows, so the record below
    // reports it as index 1.
    GXLoadPosMtxImm(shift, 3);
    GXSetCurrentMtx(3);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    gx::set_draw_tag(0x51);
    std::vector<DrawRecord> seen;
    size_t draws_when_seen = 0;
    // Counting the recorded draws inside the callback shows the order. In the second call only the
    // first draw is there, so draws_when_seen ends at 1.
    draw::set_draw_observer([&](const DrawRecord& r) {
        seen.push_back(r);
        draws_when_seen = draws().size();
    });
    GXBegin(kPrimTriangles, 0, 3);
    GXWritePosition3F32(10, 20, 0.5f);
    GXWritePosition3F32(100, 20, 0.5f);
    GXWritePosition3F32(10, 200, 0.25f);
    GXEnd();
    flush();
    draw_s8(kPrimTriangleStrip, 4);  // s8 (i, 1): x 0..3, y 1
    // The observer refers to locals of this test and must be gone before they are. The draw after
    // it checks that a removed observer sees nothing more.
    draw::set_draw_observer({});
    triangles_f32(kPrimTriangles, 3);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(draws_when_seen, 1u) << "called before the draw is recorded";
    const DrawRecord& a = seen[0];
    EXPECT_EQ(a.draw_tag, 0x51u);
    EXPECT_EQ(a.primitive, kPrimTriangles);
    EXPECT_EQ(a.vertex_format, 0);
    EXPECT_EQ(a.vertex_count, 3u);
    EXPECT_EQ(a.matrix_index, 1u);  // matrix memory row 3 / 3
    EXPECT_EQ(a.projected, 3u);
    // The matrix moves x by 5 and y by -10, so x runs from 10 + 5 to 100 + 5 and y from 20 - 10 to
    // 200 - 10.
    EXPECT_NEAR(a.min_x, 15, 1e-3);
    EXPECT_NEAR(a.max_x, 105, 1e-3);
    EXPECT_NEAR(a.min_y, 10, 1e-3);
    EXPECT_NEAR(a.max_y, 190, 1e-3);
    EXPECT_NEAR(a.min_z, -1.5f, 1e-3);  // -z - 1
    EXPECT_NEAR(a.max_z, -1.25f, 1e-3);
    EXPECT_FLOAT_EQ(a.viewport[2], 640);
    const DrawRecord& b = seen[1];
    EXPECT_EQ(b.vertex_format, 1);
    EXPECT_EQ(b.projected, 4u);
    EXPECT_NEAR(b.min_x, 5, 1e-3);
    EXPECT_NEAR(b.max_x, 8, 1e-3);
    // The strip has y 1 throughout, and 1 - 10 = -9. Bounds are not clamped to the viewport.
    EXPECT_NEAR(b.min_y, -9, 1e-3);
    EXPECT_NEAR(b.max_y, -9, 1e-3);
}

// Bounds come from the vertices that can be placed on screen, and projected counts those. One draw
// has a vertex behind the eye, the other an index past its array.
TEST_F(DrawPath, VerticesBehindTheEyeAndOutsideGuestMemoryStayOutOfTheBounds) {
    // Perspective: w = -z, so only vertices with z < 0 are in front.
    const float persp[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -1, 0}};
    GXSetProjection(persp, 0);
    GXSetViewport(0, 0, 640, 480, 0, 1);
    std::vector<DrawRecord> seen;
    draw::set_draw_observer([&](const DrawRecord& r) { seen.push_back(r); });
    GXBegin(kPrimTriangles, 0, 3);
    GXWritePosition3F32(0, 0, -2);   // centre of the viewport
    GXWritePosition3F32(1, 1, 2);    // behind
    GXWritePosition3F32(-2, 0, -2);  // ndc x -1: the left edge
    GXEnd();
    flush();
    // Indexed positions: one index lies past a sized array.
    std::vector<uint8_t> array;
    // One element of 12 bytes. Index 5 would start at byte 60, past the size given, so that vertex
    // is left out and the two at index 0 remain.
    for (float f : {0.0f, 0.0f, -1.0f}) put_be32(array, f);
    GXSetVtxDesc(kGxPos, kIndex8);
    GXSetArray(kGxPos, array.data(), static_cast<uint32_t>(array.size()), 12);
    GXBegin(kPrimTriangles, 0, 3);
    GXWritePositionIndex8(0);
    GXWritePositionIndex8(5);
    GXWritePositionIndex8(0);
    GXEnd();
    flush();
    draw::set_draw_observer({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].projected, 2u);
    // The vertex at x = -2 has w = 2, so it lands at -1, the left edge. The one behind the eye has
    // w = -2 and is not divided through.
    EXPECT_NEAR(seen[0].min_x, 0, 1e-3);
    EXPECT_NEAR(seen[0].max_x, 320, 1e-3);
    EXPECT_NEAR(seen[0].min_y, 240, 1e-3);
    EXPECT_EQ(seen[1].projected, 2u);
    EXPECT_NEAR(seen[1].max_x, 320, 1e-3);
}

// The offscreen draw comes second in the stream but its pass is placed first, so that its result
// would be ready for the EFB pass. The EFB pass is suspended and resumed, not split in two.
TEST_F(DrawPath, OffscreenWorkFromTheStreamRunsBeforeTheSuspendedEfbPass) {
    triangles_f32(kPrimTriangles, 3);
    gx::begin_offscreen(64, 32);
    triangles_f32(kPrimTriangles, 3, 10);
    gx::end_offscreen();
    triangles_f32(kPrimTriangles, 3, 20);
    ASSERT_EQ(packet.passes.size(), 2u);
    const gfx::RenderPass& off = packet.passes[0];
    EXPECT_EQ(off.name, "Offscreen");
    EXPECT_EQ(off.colors[0].extent[0], 64u);
    EXPECT_EQ(off.skip, 1) << "nothing reads it";
    ASSERT_GE(off.commands.size(), 3u);
    // The new target is 64 x 32, so the pass opens with a viewport of its own size and not the
    // EFB's.
    EXPECT_EQ(off.commands[0].kind, CommandKind::SetViewport);
    EXPECT_FLOAT_EQ(off.commands[0].viewport().width, 64);
    EXPECT_FLOAT_EQ(off.commands[0].viewport().height, 32);
    EXPECT_EQ(off.commands.back().kind, CommandKind::Draw);
    const gfx::RenderPass& efb = packet.passes[1];
    EXPECT_EQ(efb.name, "EFB");
    // Still open: later draws can go on in it.
    EXPECT_EQ(efb.sealed, 0);
    size_t efb_draws = 0;
    for (const gfx::Command& c : efb.commands) efb_draws += c.kind == CommandKind::Draw;
    EXPECT_EQ(efb_draws, 2u) << "no merge across the offscreen work";
    // Offscreen targets have the EFB's formats: the same pipeline serves both.
    const auto ds = draws();
    ASSERT_EQ(ds.size(), 3u);
    EXPECT_EQ(ds[0].pipeline, ds[1].pipeline);
    EXPECT_EQ(ds[1].pipeline, ds[2].pipeline);
}

// A fogged draw with the range registers enabled carries a per-column table
// of the render target, staged once while the registers, viewport and target
// stay; plain fog and range without fog carry none.
TEST_F(DrawPath, RangeFoggedDrawsCarryOneTableAColumn) {
    uint16_t entries[10];
    // The entries are factors in units of 1/256, so they run from 272 (1.0625) to 416 (1.625).
    for (int i = 0; i < 10; ++i) entries[i] = static_cast<uint16_t>(256 + 16 * (i + 1));
    GXSetFog(2 /* linear */, 20, 80, 1, 100, 0x2040C0FF);
    GXSetFogRangeAdj(1, 320, entries);
    flush();
    const uint64_t before = draw::draw_path_stats().fog_tables;
    triangles_f32(kPrimTriangles, 3);
    draw_s8(kPrimLines, 2);  // another pipeline, the same table
    auto ds = draws();
    ASSERT_EQ(ds.size(), 2u);
    EXPECT_EQ(draw::draw_path_stats().fog_tables - before, 1u);
    EXPECT_TRUE(config_of(ds.back().pipeline).shader.flags2 & command_processor::kFlags2RangeFog);
    const uint32_t base = ds[0].immediates.fog_table_base;
    EXPECT_EQ(ds[1].immediates.fog_table_base, base);
    const gfx::StagingWriter& w = packet.writers[gfx::kRangeStorage];
    // The base counts floats, not bytes, hence the factor of 4.
    ASSERT_LE((uint64_t(base) + 640) * 4, w.used);
    std::vector<float> staged(640);
    std::memcpy(staged.data(), w.data + uint64_t(base) * 4, 640 * 4);
    const RangeFogKey key = range_fog_key(command_processor::g_register_state, 640);
    EXPECT_EQ(staged, range_fog_table(key));
    // The centre lies between columns 319 and 320, each half a column away.
    EXPECT_FLOAT_EQ(staged[319], 1.0f + 16 / 256.0f * (0.5f / 32));
    EXPECT_FLOAT_EQ(staged[320], staged[319]);
    // Column 0 is 319.5 columns out, or 9.98 steps of 32, so it lies between the ninth entry, 400,
    // and the tenth, 416.
    EXPECT_FLOAT_EQ(staged[0], (400 + 16 * (319.5f / 32 - 9)) / 256);

    // New entries: a new table.
    entries[0] = 400;
    GXSetFogRangeAdj(1, 320, entries);
    flush();
    triangles_f32(kPrimTriangles, 3);
    ds = draws();
    EXPECT_EQ(draw::draw_path_stats().fog_tables - before, 2u);
    EXPECT_NE(ds.back().immediates.fog_table_base, base);

    // Range off, or no fog: the shader asks for no table.
    GXSetFogRangeAdj(0, 320, nullptr);
    flush();
    draw_s8(kPrimTriangles, 3);
    EXPECT_FALSE(config_of(draws().back().pipeline).shader.flags2 & command_processor::kFlags2RangeFog);
    EXPECT_EQ(draws().back().immediates.fog_table_base, 0u);
    // The other half of the condition: range adjustment is on again, but fog type 0 is no fog.
    GXSetFogRangeAdj(1, 320, entries);
    GXSetFog(0, 0, 1, 0.1f, 1, 0);
    flush();
    triangles_f32(kPrimTriangles, 3);
    EXPECT_FALSE(config_of(draws().back().pipeline).shader.flags2 & command_processor::kFlags2RangeFog);
    EXPECT_EQ(draws().back().immediates.fog_table_base, 0u);
    // Only the two sets of entries made tables; the draws without range fog added none.
    EXPECT_EQ(draw::draw_path_stats().fog_tables - before, 2u);
}

// The table's factors: 1 at the centre, each entry at its 32-column step
// (either side), linear in between, the last entry from 320 columns on.
TEST(RangeFog, FactorsRunThroughTheEntriesOnBothSides) {
    RangeFogKey k;
    k.center = 100;
    for (int i = 0; i < 10; ++i) k.adj[i] = static_cast<uint16_t>(256 + 32 * (i + 1));
    struct Case {
        float x, factor;
    };
    // The entries are 288, 320 and so on up to 576. At 4.25 steps out the factor lies a quarter of
    // the way from the fourth entry, 384, to the fifth, 416. Distances of 320 and more stay at
    // 576, and a NaN takes that last entry too.
    const Case cases[] = {
        {100, 1.0f},
        {116, (256 + 288) / 2.0f / 256},
        {84, (256 + 288) / 2.0f / 256},
        {132, 288 / 256.0f},
        {68, 288 / 256.0f},
        {100 + 32 * 4.25f, (384 + 0.25f * 32) / 256},
        {420, 576 / 256.0f},
        {-5000, 576 / 256.0f},
        {std::numeric_limits<float>::quiet_NaN(), 576 / 256.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(range_fog_factor(k, c.x), c.factor) << c.x;
}

// Columns of a render target larger than the EFB take the factor of the EFB
// column they show, as the viewport maps it.
TEST(RangeFog, ColumnsMapThroughTheViewport) {
    command_processor::reset_register_state();
    command_processor::RegisterState& g = command_processor::g_register_state;
    g.fog.range_center = 320;
    for (int i = 0; i < 10; ++i) g.fog.range_adj[i] = static_cast<uint16_t>(256 + 16 * (i + 1));
    g.viewport = {10, 0, 620, 480, 0, 1};
    g.viewport_px = {30, 0, 1240, 960, 0, 1};
    // The scale is 1240 / 620 = 2 and the offset 30 - 10 x 2 = 10, so target column x shows EFB
    // column (x - 10) / 2.
    const RangeFogKey k = range_fog_key(g, 1280);
    EXPECT_FLOAT_EQ(k.scale, 2.0f);
    EXPECT_FLOAT_EQ(k.offset, 10.0f);
    const std::vector<float> t = range_fog_table(k);
    ASSERT_EQ(t.size(), 1280u);
    EXPECT_FLOAT_EQ(t[650], range_fog_factor(k, (650.5f - 10) / 2));
    // The middle of column 649 maps to (649.5 - 10) / 2 = 319.75, a quarter of a column from the
    // centre.
    EXPECT_FLOAT_EQ(t[649], 1.0f + 16 / 256.0f * (0.25f / 32));
    // An empty or broken viewport maps one to one.
    g.viewport.width = 0;
    EXPECT_EQ(range_fog_key(g, 640).scale, 1.0f);
    g.viewport = {0, 0, std::numeric_limits<float>::infinity(), 480, 0, 1};
    const RangeFogKey broken = range_fog_key(g, 640);
    EXPECT_EQ(broken.scale, 1.0f);
    EXPECT_EQ(broken.offset, 0.0f);
}

TEST(PopulatePipelineConfig, FieldsFromTheState) {
    command_processor::reset_register_state();
    prism_set_accuracy_flags(0);
    command_processor::RegisterState& g = command_processor::g_register_state;
    // Position is an 8-bit index and colour is direct RGBA8, so a vertex is 1 + 4 = 5 bytes with
    // the colour at offset 1. The stride of 12 belongs to the position array, not to the vertex.
    g.vtx_desc[kGxPos] = kIndex8;
    g.vtx_desc[kGxClr0] = kDirect;
    g.vtx_fmts[2].attrs[kGxPos] = {kPosXyz, kF32, 0};
    g.vtx_fmts[2].attrs[kGxClr0] = {1, 5 /* RGBA8 */, 0};
    g.arrays[kGxPos].stride = 12;
    g.cull_mode = 2;
    g.blend_mode = 1;
    g.blend_src = 6;  // destination alpha
    g.blend_dst = 7;
    g.pixel_format = 0;
    g.alpha_comp0 = 7;
    g.alpha_comp1 = 7;
    // Set to a value other than 0 so that a copied reference would show in the check below.
    g.alpha_ref0 = 9;
    command_processor::PipelineConfig c;
    // Filled with a pattern first, and with another one for d, so a byte the function leaves
    // alone, padding included, makes the memcmp differ.
    std::memset(static_cast<void*>(&c), 0x5A, sizeof c);
    draw::populate_pipeline_config(c, kPrimTriangles, 2, g);
    EXPECT_EQ(c.version, 15u);
    EXPECT_EQ(c.shader.vertex_size, 1 + 4);
    EXPECT_EQ(c.shader.attrs[kGxClr0].offset, 1);
    EXPECT_EQ(c.shader.attrs[kGxPos].stride, 12);
    EXPECT_EQ(c.cull_mode, 2u);
    // Without stored alpha the destination counts as opaque: the destination alpha factor becomes
    // 1 (ONE) and its inverse, 7, becomes 0 (ZERO).
    EXPECT_EQ(c.blend_src, 1u);  // no destination alpha in this format
    EXPECT_EQ(c.blend_dst, 0u);
    EXPECT_EQ(c.dst_alpha, 0xFFFFFFFFu);
    EXPECT_EQ(c.shader.alpha_compare.ref0, 0u);  // both ALWAYS: not copied
    // Every byte is written: the same state gives the same bytes from any start.
    command_processor::PipelineConfig d;
    std::memset(static_cast<void*>(&d), 0xC3, sizeof d);
    populate_pipeline_config(d, kPrimTriangles, 2, g);
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
    populate_pipeline_config(d, kPrimLines, 2, g);
    EXPECT_EQ(d.cull_mode, 0u);
    EXPECT_EQ(d.shader.flags2 & command_processor::kFlags2PrimitiveMask, 1);
}

// 150 passes both compares and 100 fails the first, which is strict. 50 passes only the second, so
// XOR accepts it, while 150 passes under XNOR because both compares agree.
TEST(AlphaTest, CombinesBothCompares) {
    command_processor::AlphaCompare c;
    c.comp0 = 4;  // GREATER
    c.ref0 = 100;
    c.comp1 = 1;  // LESS
    c.ref1 = 200;
    c.op = 0;  // AND
    EXPECT_TRUE(alpha_test_passes(c, 150));
    EXPECT_FALSE(alpha_test_passes(c, 100));
    c.op = 2;  // XOR
    EXPECT_FALSE(alpha_test_passes(c, 150));
    EXPECT_TRUE(alpha_test_passes(c, 50));
    c.op = 3;  // XNOR
    EXPECT_TRUE(alpha_test_passes(c, 150));
}

}  // namespace
}  // namespace prism::draw
