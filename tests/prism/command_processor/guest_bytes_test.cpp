// The game's bytes against our own commands, through the FIFO into the
// command processor: a called display list or a pipe write may hold any
// extension opcode (0x50-0x57) with any operands, and none of them may run,
// while the commands our recorder sealed into a list keep their effect.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/command_processor.h"
#include "prism/command_processor/register_state.h"
#include "prism/gx/api_state.h"
#include "prism/gx/command_stream.h"
#include "prism/gx/fifo.h"
#include "prism/gx/gx.h"
#include "tests/prism/command_processor/fresh_processor.h"
#include "tests/prism/command_processor/stream_builder.h"

namespace prism::command_processor {
namespace {

// Every consumer call a refused command could have caused.
struct Calls : command_processor::CommandConsumer {
    int n = 0;
    void draw(uint8_t, uint32_t, uint32_t, const uint8_t*) override { ++n; }
    void draw_indexed(uint8_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*, uint32_t) override { ++n; }
    void record_viewport(const Rect4f&) override { ++n; }
    void record_scissor(const RectI&) override { ++n; }
    void begin_offscreen(uint32_t, uint32_t) override { ++n; }
    void end_offscreen() override { ++n; }
    void forget_texture(uint32_t) override { ++n; }
    void forget_tlut(uint32_t) override { ++n; }
    void invalidate_texture(uint64_t) override { ++n; }
    void depth_peek() override { ++n; }
    void set_extra_lights(const uint32_t*, uint32_t) override { ++n; }
    void scene_end() override { ++n; }
};

class GuestBytes : public ProcessorOnFifo {
protected:
    void SetUp() override {
        gx::fifo::detail::forget_seals();
        command_processor::set_consumer(&calls_);
        ProcessorOnFifo::SetUp();
    }
    void TearDown() override {
        ProcessorOnFifo::TearDown();
        command_processor::set_consumer(nullptr);
    }
    Calls calls_;
};

// A payload every framing check accepts, its pointers and sizes wild.
std::vector<uint8_t> wild_payload(uint16_t sub) {
    test::Stream p;
    auto wild = [&p](size_t n) {
        for (size_t i = 0; i < n; ++i) p.u8(uint8_t(0xDE + i * 0x11));
    };
    if (sub >= gx::cmd::GX_PRISM_LOAD_ARRAYBASE && sub < gx::cmd::GX_PRISM_LOAD_ARRAYBASE + 16) {
        p.u64(0xDEADBEEFCAFEF00Dull).u32(0xFFFFFFFF).u8(0);
        return p.bytes;
    }
    switch (sub) {
        case gx::cmd::GX_PRISM_SET_VIEWPORT:
        case gx::cmd::GX_PRISM_SET_DEPTH_BIAS:
            wild(sub == gx::cmd::GX_PRISM_SET_VIEWPORT ? 24 : 20);
            break;
        case gx::cmd::GX_PRISM_SET_SCISSOR:
        case gx::cmd::GX_PRISM_COPY_SRC:
            wild(16);
            break;
        case gx::cmd::GX_PRISM_SET_PROJECTION:
            wild(64);
            break;
        case gx::cmd::GX_PRISM_PUSH_DEBUG_GROUP:
        case gx::cmd::GX_PRISM_INSERT_DEBUG_MARKER:
            p.u16(5).raw({'h', 'e', 'l', 'l', 'o'});
            break;
        case gx::cmd::GX_PRISM_LOAD_TEXOBJ:
            p.u8(3).u64(0xDEADBEEFCAFEF00Dull).u32(1024).u32(1024).u32(6).u32(0).u8(1).u32(7).u32(9).u64(0);
            break;
        case gx::cmd::GX_PRISM_LOAD_TLUT:
            p.u8(2).u64(0xDEADBEEFCAFEF00Dull).u32(1).u16(0xFFFF).u32(3).u32(4);
            break;
        case gx::cmd::GX_PRISM_FORGET_TEXOBJ:
        case gx::cmd::GX_PRISM_FORGET_TLUT:
        case gx::cmd::GX_PRISM_SET_DRAW_TAG:
            wild(4);
            break;
        case gx::cmd::GX_PRISM_INVALIDATE_TEXTURE:
        case gx::cmd::GX_PRISM_COPY_DEST_PTR:
        case gx::cmd::GX_PRISM_BEGIN_OFFSCREEN:
            p.u64(0xDEADBEEFCAFEF00Dull);
            break;
        case gx::cmd::GX_PRISM_COPY_DST:
            wild(13);
            break;
        case gx::cmd::GX_PRISM_DRAW_SIZED:
            p.u8(0x90).u32(0);
            break;
        case gx::cmd::GX_PRISM_DRAW_INDEXED:
            p.u8(0x90).u16(0).u32(0);
            break;
        case gx::cmd::GX_PRISM_SET_WIREFRAME:
            p.u8(1).u32(0xFF00FFFF);
            break;
        case gx::cmd::GX_PRISM_SET_EXTRA_LIGHTS:
            p.u8(1);
            wild(88);
            break;
        case gx::cmd::GX_PRISM_SAVE_STATE:
        case gx::cmd::GX_PRISM_RESTORE_STATE:
            p.u8(5);
            break;
        case gx::cmd::GX_PRISM_SET_CULL_DISABLED:
        case gx::cmd::GX_PRISM_SET_ENHANCED_VARIANT:
        case gx::cmd::GX_PRISM_SET_ENHANCED_OVERRIDE:
        case gx::cmd::GX_PRISM_SET_EFB_COPY_MODE:
        case gx::cmd::GX_PRISM_SET_STATE_0063:
        case gx::cmd::GX_PRISM_SUPPRESS_DRAWS:
            p.u8(0xFF);
            break;
        default:
            break;  // no payload, or unknown
    }
    return p.bytes;
}

std::vector<uint16_t> every_subcommand() {
    std::vector<uint16_t> subs = {0x0001, 0x0002, 0x0003, 0x0020, 0x0021, 0x0022, 0x0030, 0x0031, 0x0032,
                                  0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x0040,
                                  0x0041, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0060, 0x0061,
                                  0x0062, 0x0063, 0x0064, 0x0068, 0x1000, 0x7777 /* unknown */};
    for (uint16_t i = 0; i < 16; ++i) subs.push_back(uint16_t(gx::cmd::GX_PRISM_LOAD_ARRAYBASE + i));
    return subs;
}

// What any of the refused commands would have changed.
struct Snapshot {
    std::vector<const void*> arrays;
    std::vector<uint64_t> images, palettes;
    void* copy_dest;
    float projection00, depth_bias;
    uint8_t suppressed, wireframe, cull, variant, override_, state_flag;
    uint32_t draw_tag, copy_context;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const RegisterState& g) {
    Snapshot s{};
    for (const ArrayBinding& a : g.arrays) s.arrays.push_back(a.data);
    for (const TexMapRegs& t : g.tex_maps) s.images.push_back(t.object.image);
    for (const TlutLoad& t : g.tluts) s.palettes.push_back(t.data);
    s.copy_dest = g.copy_dest;
    s.projection00 = g.projection[0][0];
    s.depth_bias = g.depth_bias;
    s.suppressed = g.draws_suppressed;
    s.wireframe = g.wireframe;
    s.cull = g.cull_disabled;
    s.variant = g.enhanced_variant;
    s.override_ = g.enhanced_override;
    s.state_flag = g.state_flag;
    s.draw_tag = g.draw_tag;
    s.copy_context = g.copy_context;
    return s;
}

// Each of the eight extension opcodes with each subcommand and wild
// operands, inside a called list: refused and skipped by exactly its size,
// so the TEV colour load after it still lands; nothing else changes.
TEST_F(GuestBytes, EveryHostOnlyCommandInACalledListIsRefused) {
    const Snapshot before = snapshot(gx());
    calls_.n = 0;
    uint32_t expected = command_processor::refusal_count();
    uint8_t colour = 1;
    for (uint8_t op = 0x50; op <= 0x57; ++op) {
        for (uint16_t sub : every_subcommand()) {
            test::Stream list;
            list.u8(op).u16(sub);
            const std::vector<uint8_t> payload = wild_payload(sub);
            list.bytes.insert(list.bytes.end(), payload.begin(), payload.end());
            // TEV register 2, red: a console command right behind it.
            list.bp(0xE4, colour);
            list.bp(0xE5, 0);
            while (list.size() % 32) list.u8(0);
            ++colour;
            GXCallDisplayList(list.bytes.data(), uint32_t(list.size()));
            decode();
            ++expected;
            ASSERT_EQ(command_processor::refusal_count(), expected) << std::hex << int(op) << " " << sub;
            ASSERT_NEAR(gx().tev_colors[2].r * 255.0f, float(uint8_t(colour - 1)), 1e-3) << std::hex << sub;
        }
    }
    EXPECT_TRUE(snapshot(gx()) == before);
    EXPECT_EQ(calls_.n, 0);
}

// The commands our recorder wrote into a list run when it is called; once
// the game changes their bytes, or the list is copied elsewhere, they are
// its bytes and are refused.
TEST_F(GuestBytes, OurRecordedCommandsRunUntilTheListIsChanged) {
    static const uint8_t positions[48] = {};
    static uint8_t image[64 * 32 * 2];
    alignas(32) static uint8_t list[256];
    GXTexObj_ tex;
    GXInitTexObj(&tex, image, 64, 32, 4, 1, 0, 0);
    GXBeginDisplayList(list, sizeof list);
    GXSetArray(9, positions, sizeof positions, 12);
    GXLoadTexObj(&tex, 5);
    GXSetTevColor(1, 0x40000000);
    const uint32_t size = GXEndDisplayList();
    ASSERT_GT(size, 0u);
    decode();
    EXPECT_NE(gx().arrays[9].data, positions) << "recording runs nothing";

    const uint32_t refusals = command_processor::refusal_count();
    GXCallDisplayList(list, size);
    decode();
    EXPECT_EQ(command_processor::refusal_count(), refusals);
    EXPECT_EQ(gx().arrays[9].data, positions);
    EXPECT_EQ(gx().tex_maps[5].object.image, reinterpret_cast<uintptr_t>(image));

    // Called again from a copy: the same bytes, but not where we wrote them.
    GXSetArray(9, nullptr, 0, 0);
    decode();
    alignas(32) uint8_t copy[256];
    std::memcpy(copy, list, size);
    GXCallDisplayList(copy, size);
    decode();
    EXPECT_GE(command_processor::refusal_count(), refusals + 2);  // the array and the texture at least
    EXPECT_EQ(gx().arrays[9].data, nullptr);

    // The game points the array command elsewhere: refused; the texture
    // command beside it is untouched and still ours.
    size_t at = 0;
    while (at + 3 < size && !(list[at] == 0x50 && list[at + 1] == 0 && list[at + 2] == 0x10)) ++at;
    ASSERT_LT(at + 3, size);
    list[at + 3 + 7] ^= 0x40;  // the pointer's low byte
    const uint32_t before_tamper = command_processor::refusal_count();
    GXCallDisplayList(list, size);
    decode();
    EXPECT_EQ(command_processor::refusal_count(), before_tamper + 1);
    EXPECT_EQ(gx().arrays[9].data, nullptr);
    EXPECT_EQ(gx().tex_maps[5].object.image, reinterpret_cast<uintptr_t>(image));
    EXPECT_NEAR(gx().tev_colors[1].r * 255.0f, 64.0f, 1e-3);
}

// A list recorded while calling another keeps the called list's sealed
// commands; recording a buffer again forgets what it held.
TEST_F(GuestBytes, NestedRecordingsKeepTheirSeals) {
    static const uint8_t colours[16] = {};
    alignas(32) static uint8_t inner[128], outer[256];
    GXBeginDisplayList(inner, sizeof inner);
    GXSetArray(11, colours, sizeof colours, 4);
    const uint32_t inner_size = GXEndDisplayList();
    GXBeginDisplayList(outer, sizeof outer);
    GXCallDisplayList(inner, inner_size);
    const uint32_t outer_size = GXEndDisplayList();
    decode();
    const uint32_t refusals = command_processor::refusal_count();
    GXCallDisplayList(outer, outer_size);
    decode();
    EXPECT_EQ(command_processor::refusal_count(), refusals);
    EXPECT_EQ(gx().arrays[11].data, colours);

    // The inner buffer recorded anew with other bytes, then its old bytes put
    // back by the game: they are no longer ours.
    std::vector<uint8_t> old(inner, inner + inner_size);
    GXBeginDisplayList(inner, sizeof inner);
    GXSetTevColor(1, 0x10000000);
    GXEndDisplayList();
    std::memcpy(inner, old.data(), old.size());
    GXSetArray(11, nullptr, 0, 0);
    decode();
    GXCallDisplayList(inner, inner_size);
    decode();
    EXPECT_GE(command_processor::refusal_count(), refusals + 1);
    EXPECT_EQ(gx().arrays[11].data, nullptr);
}

// Bytes the game writes through the pipe are its own as well.
TEST_F(GuestBytes, PipeWritesAreTheGames) {
    const Snapshot before = snapshot(gx());
    const uint32_t refusals = command_processor::refusal_count();
    gx::write_u8(0x53);
    gx::write_u16(0x001C);
    gx::write_u32(0xDEADBEEF);
    gx::write_u32(0xCAFEF00D);
    gx::write_u32(0xFFFFFFFF);
    gx::write_u8(0);
    decode();
    EXPECT_EQ(command_processor::refusal_count(), refusals + 1);
    EXPECT_TRUE(snapshot(gx()) == before);
}

}  // namespace
}  // namespace prism::command_processor
