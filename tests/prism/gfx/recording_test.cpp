// The frame recorder without a device: passes, commands, copies, splits and
// staging, checked against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "prism/base/log.h"
#include "prism/command_processor/register_state.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/recording.h"
#include "prism/gfx/recording_state.h"
#include "prism/gfx/staging.h"
#include "prism/gx/extension.h"
#include "prism/gx/fifo.h"
#include "tests/prism/gfx/log_capture.h"

namespace prism::gfx {
namespace {

// Keeps each key it is asked for and answers with one fixed id, so a test can check both what was
// requested and that the id reached the recorded clear.
struct FakeResolver : PipelineResolver {
    std::vector<ClearPipelineConfig> clears;
    PipelineId resolve_clear_pipeline(const ClearPipelineConfig& key, const RenderTargetLayout&) override {
        clears.push_back(key);
        return 0xC1EA;
    }
};

// Every test starts inside an open recording on a packet of its own, with registers, accuracy
// flags and captured log reset first so that nothing from an earlier test shows up in the counts.
class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        command_processor::reset_register_state();
        prism_set_accuracy_flags(0);
        reset_recording();
        set_pipeline_resolver(&resolver);
        test::clear_log();
        begin_recording(&packet, 1);
        // No device: give the EFB attachment its size by hand.
        packet.passes[0].colors[0].extent[0] = 640;
        packet.passes[0].colors[0].extent[1] = 480;
    }
    // The recorder holds a pointer to the fixture's own resolver, so it is detached before the
    // fixture is destroyed.
    void TearDown() override {
        set_pipeline_resolver(nullptr);
        reset_recording();
    }
    // at() throws on a bad index, so a pass that was not created fails the test instead of reading
    // past the end.
    RenderPass& pass(size_t i) { return packet.passes.at(i); }
    static std::vector<CommandKind> kinds(const RenderPass& p) {
        std::vector<CommandKind> k;
        for (const Command& c : p.commands) k.push_back(c.kind);
        return k;
    }
    gfx::DrawParams draw_with(uint32_t vertices) {
        gfx::DrawParams d{};
        d.vertex_count = vertices;
        return d;
    }
    detail::FramePacket packet;
    FakeResolver resolver;
};

using K = CommandKind;

TEST_F(Recording, FirstPassIsTheClearingEfbPassWithViewportAndScissor) {
    command_processor::g_register_state.clear_color = {0.25f, 0.5f, 0.75f, 1.0f};
    // The depth register is a 24-bit value and the pass clears to its reverse, 1 - d / 16777215.
    // Here 0x800000 is 8388608, which comes out just below 0.5, while a register of 0 would give
    // 1.
    command_processor::g_register_state.clear_depth = 0x800000;
    detail::FramePacket other;
    // The fixture's recording began before the clear registers were set, so a second one is
    // started to pick them up in its first pass.
    reset_recording();
    begin_recording(&other, 0);
    ASSERT_EQ(other.passes.size(), 1u);
    const RenderPass& p = other.passes[0];
    EXPECT_EQ(p.name, "EFB");
    EXPECT_EQ(p.colors[0].role, AttachmentRole::Efb);
    EXPECT_EQ(p.colors[0].clear, 1);
    EXPECT_EQ(p.depth_clear, 1);
    EXPECT_FLOAT_EQ(p.colors[0].clear_color[1], 0.5f);
    EXPECT_FLOAT_EQ(p.depth_clear_value, 1.0f - 8388608.0f / 16777215.0f);
    EXPECT_EQ(kinds(p), (std::vector<K>{K::SetViewport, K::SetScissor}));
    // The default GX viewport and scissor at the default 640x480 target.
    const ViewportPayload& v = p.commands[0].viewport();
    EXPECT_EQ(v.width, 640.0f);
    EXPECT_EQ(v.height, 480.0f);
    EXPECT_EQ(p.commands[1].scissor().width, 480u + 160u);
    // The position is the pass index and the number of commands in it so far: pass 0, after the
    // viewport and the scissor.
    EXPECT_EQ(current_pass_position(), std::make_pair(0u, 2u));
    finish();
    // Starts at a value that is not the expected one, so the 0 below can only have been written by
    // end_recording.
    uint32_t slot = 9;
    EXPECT_EQ(end_recording(&slot), &other);
    EXPECT_EQ(slot, 0u);
}

// finish closes the pass but keeps the packet current, so a draw pushed in between has nowhere to
// go: it returns null, logs a warning and is left out of the statistics.
TEST_F(Recording, DrawsOutsideAPassAreDroppedWithTheKindName) {
    finish();
    EXPECT_EQ(push_gx_draw(draw_with(3)), nullptr);
    EXPECT_TRUE(test::log_contains("Dropping command Draw", kLogWarning));
    EXPECT_EQ(end_recording(nullptr), &packet);
    EXPECT_EQ(packet.stats.draws, 0u);
    // Finishing twice does nothing more.
    const size_t ops = packet.ops.size();
    finish();
    EXPECT_EQ(packet.ops.size(), ops);
}

// The pass opens with a viewport and a scissor, so the draw is command 2. The lookups by position
// must return null for a command that is no draw (0), an index past the end (99) and a pass that
// does not exist (5).
TEST_F(Recording, GxDrawRecordIsFoundAgainAndClearDrawsAreNotGxDraws) {
    gfx::DrawParams d = draw_with(3);
    d.pipeline = 42;
    Command* c = push_gx_draw(d);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(pass(0).has_draws, 1);
    // The payload past the 120-byte record is zero.
    for (size_t i = 8 + sizeof(gfx::DrawParams); i < kCommandPayloadSize; ++i) ASSERT_EQ(c->payload[i], 0) << i;
    ASSERT_NE(last_gx_draw(), nullptr);
    EXPECT_EQ(last_gx_draw()->pipeline, 42u);
    EXPECT_EQ(previous_gx_draw(), nullptr);  // SetScissor
    EXPECT_EQ(find_gx_draw(0, 0), nullptr);
    EXPECT_EQ(find_gx_draw(0, 99), nullptr);
    EXPECT_EQ(find_gx_draw(5, 2), nullptr);
    EXPECT_EQ(recorded_draws(), 1u);
}

// A state command is dropped when it equals the current one. NaN never compares equal to itself,
// so both NaN viewports are recorded: one command for the first pair, two for the second, then one
// for the pair of scissors.
TEST_F(Recording, EqualViewportsRecordOnceAndNanEveryTime) {
    const size_t before = pass(0).commands.size();
    set_viewport(1, 2, 3, 4, 0, 1);
    set_viewport(1, 2, 3, 4, 0, 1);
    EXPECT_EQ(pass(0).commands.size(), before + 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    set_viewport(nan, 2, 3, 4, 0, 1);
    set_viewport(nan, 2, 3, 4, 0, 1);
    EXPECT_EQ(pass(0).commands.size(), before + 3);
    set_scissor(1, 2, 3, 4);
    set_scissor(1, 2, 3, 4);
    EXPECT_EQ(pass(0).commands.size(), before + 4);
}

// A pass can carry one feature, stored as the bit 1 << f. The first request fits the untouched
// first pass; after that, each change of feature closes the pass and opens another, so 0, 0, 1, 1,
// 0 gives three passes with masks 1, 2, 1.
TEST_F(Recording, FeatureRunsGetOnePassEach) {
    const uint32_t features[] = {0, 0, 1, 1, 0};
    for (uint32_t f : features) {
        require_pass_feature(f);
        push_gx_draw(draw_with(3));
    }
    ASSERT_EQ(packet.passes.size(), 3u);
    EXPECT_EQ(pass(0).features, 1);
    EXPECT_EQ(pass(1).features, 2);
    EXPECT_EQ(pass(2).features, 1);
    EXPECT_EQ(pass(0).sealed, 1);
    EXPECT_EQ(pass(2).sealed, 0);
    // A continued pass loads what the previous one left.
    EXPECT_EQ(pass(1).colors[0].clear, 0);
    EXPECT_EQ(pass(1).depth_clear, 0);
    EXPECT_EQ(kinds(pass(1)), (std::vector<K>{K::SetViewport, K::SetScissor, K::Draw, K::Draw}));
    // One op per closed pass, in order.
    ASSERT_EQ(packet.ops.size(), 2u);
    EXPECT_EQ(packet.ops[1].index, 1u);
    // The op refers to its pass by address, so that address has to stay good after the third pass
    // has been added.
    EXPECT_EQ(packet.ops[1].pass, &pass(1));
}

// One row of the copy table: the rectangle and the channels to clear, then what the following pass
// should hold. The name becomes the suffix of the test's name.
struct CopyCase {
    const char* name;
    CopyRect rect;
    bool color, alpha, depth;
    // Expected: load clears of the next pass, and the clear draw (if any).
    uint8_t next_color_clear, next_depth_clear;
    // When false, the key and the rectangle below are not compared, and the rows leave them zero.
    bool clear_draw;
    ClearPipelineConfig key;
    int32_t x, y, w, h;
};

class EfbCopies : public Recording, public ::testing::WithParamInterface<CopyCase> {};

// A copy seals the current pass, and the clear that goes with it lands at the start of the next
// one. A load clear covers the whole attachment and all its channels, so it serves for a full
// rectangle with colour and alpha together, or for depth on its own. Anything narrower becomes a
// draw: full_alpha_depth clears depth by load and alpha by draw.
TEST_P(EfbCopies, ClearByLoadOrByDraw) {
    const CopyCase& c = GetParam();
    const float value[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    gfx::queue_efb_copy(nullptr, c.rect, c.color, c.alpha, c.depth, value, 0.5f, 6, 1);
    ASSERT_EQ(packet.passes.size(), 2u);
    EXPECT_EQ(pass(0).sealed, 1);
    const RenderPass& n = pass(1);
    EXPECT_EQ(n.colors[0].clear, c.next_color_clear);
    EXPECT_EQ(n.depth_clear, c.next_depth_clear);
    EXPECT_FLOAT_EQ(n.depth_clear_value, 0.5f);
    std::vector<K> expect;
    // The clear comes ahead of the viewport and scissor, so it is command 0 of the new pass.
    if (c.clear_draw) expect.push_back(K::Draw);
    expect.push_back(K::SetViewport);
    expect.push_back(K::SetScissor);
    EXPECT_EQ(kinds(n), expect);
    if (c.clear_draw) {
        ASSERT_EQ(resolver.clears.size(), 1u);
        EXPECT_EQ(resolver.clears[0].color, c.key.color);
        EXPECT_EQ(resolver.clears[0].alpha, c.key.alpha);
        EXPECT_EQ(resolver.clears[0].depth, c.key.depth);
        EfbClearRecord rec;
        std::memcpy(&rec, n.commands[0].draw().data, sizeof rec);
        EXPECT_EQ(n.commands[0].draw().callback, efb_clear_executor());
        EXPECT_EQ(rec.pipeline, 0xC1EAu);
        EXPECT_EQ(rec.x, c.x);
        EXPECT_EQ(rec.y, c.y);
        EXPECT_EQ(rec.width, c.w);
        EXPECT_EQ(rec.height, c.h);
        EXPECT_FLOAT_EQ(static_cast<float>(rec.color[3]), 0.4f);
        // The clear is a Draw command too, but it must not be handed out as the last GX draw.
        EXPECT_EQ(last_gx_draw(), nullptr);
    } else {
        EXPECT_TRUE(resolver.clears.empty());
    }
}

// Rectangles are clipped to the 640x480 target: in partial_all, x runs from 600 to 640 and y from
// -10, cut to 0, up to 90, leaving 40x90 at (600, 0). The outside row starts at x = 700, so
// nothing is left to clear, yet the pass is still split. full_color_only needs a draw because a
// load clear would wipe alpha as well.
INSTANTIATE_TEST_SUITE_P(
    Table, EfbCopies,
    ::testing::Values(
        CopyCase{"full_all", {0, 0, 640, 480}, true, true, true, 1, 1, false, {}, 0, 0, 0, 0},
        CopyCase{"full_none", {0, 0, 640, 480}, false, false, false, 0, 0, false, {}, 0, 0, 0, 0},
        CopyCase{"partial_all", {600, -10, 100, 100}, true, true, true, 0, 0, true, {5, 1, 1, 1, 0}, 600, 0, 40, 90},
        CopyCase{"full_color_only", {0, 0, 640, 480}, true, false, false, 0, 0, true, {5, 1, 0, 0, 0}, 0, 0, 640, 480},
        CopyCase{"full_alpha_depth", {0, 0, 640, 480}, false, true, true, 0, 1, true, {5, 0, 1, 0, 0}, 0, 0, 640, 480},
        CopyCase{"outside", {700, 0, 10, 10}, true, true, true, 0, 0, false, {}, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recording, CopyUniformBytes) {
    prism_set_accuracy_flags(2 | 4 | 0x20);
    command_processor::g_register_state.copy_clamp = 3;
    command_processor::g_register_state.copy_vfilter[0] = 5;  // not the identity filter
    const float value[4] = {};
    gfx::queue_efb_copy(nullptr, {64, 48, 320, 240}, false, false, false, value, 1.0f, 4, 0);
    // The uniform belongs to the pass the copy closed, which keeps its place in the uniform
    // staging as a packed offset and size.
    const Range r = Range::unpack(pass(0).copy_uniform);
    ASSERT_EQ(r.size, 48u);
    const StagingWriter& w = packet.writers[kRangeUniform];
    uint8_t got[48];
    std::memcpy(got, w.data + r.offset, 48);
    struct {
        float rect[4] = {0.1f, 0.1f, 0.5f, 0.5f};
        uint32_t no_alpha = 1, mode = 2;
        float row = 1.0f / 480;
        uint32_t weights = 5 | (21 + 22 + 21) << 8;
        float top = 48.0f / 480 + 0.5f / 480, bottom = 288.0f / 480 - 0.5f / 480;
        uint32_t pad[2] = {0, 0};
    } want;
    // The expected block is twelve 4-byte fields with no padding, so all 48 bytes can be compared.
    // The rectangle is in fractions of the target (64 / 640 = 0.1). The weights hold the 5 set
    // above in the low byte and 21 + 22 + 21 = 64 in the next. The top and bottom limits lie half
    // a row inside the rectangle, at rows 48.5 and 287.5 of 480.
    EXPECT_EQ(std::memcmp(got, &want, 48), 0);
    EXPECT_EQ(pass(0).copy_vertical_filter, 1);
    EXPECT_EQ(pass(0).copy_format, 4u);
    // A depth format gets no filter even with the option on.
    queue_efb_copy(nullptr, {0, 0, 640, 480}, false, false, false, value, 1.0f, 0x16, 1);
    EXPECT_EQ(pass(1).copy_vertical_filter, 0);
}

// The filter option is on, but the filter registers are as the reset left them. Filtering with
// those would change nothing, so the copy is recorded without it.
TEST_F(Recording, IdentityFilterHasNoWeights) {
    prism_set_accuracy_flags(4);
    const float value[4] = {};
    gfx::queue_efb_copy(nullptr, {0, 0, 640, 480}, false, false, false, value, 1.0f, 6, 1);
    EXPECT_EQ(pass(0).copy_vertical_filter, 0);
}

// A merged draw is counted apart and does not add to the draws. The op notes how far each staging
// range was filled, so the four vertex bytes pushed here show up both in the op and in the final
// statistics.
TEST_F(Recording, FinishSealsTheFinalPassAndFillsStatistics) {
    push_gx_draw(draw_with(3));
    count_merged_draw();
    push_verts("abcd", 4, 4);
    finish();
    EXPECT_EQ(pass(0).final_pass, 1);
    EXPECT_EQ(pass(0).sealed, 1);
    ASSERT_EQ(packet.ops.size(), 1u);
    EXPECT_EQ(packet.ops[0].staging_sizes[kRangeVertex], 4u);
    EXPECT_EQ(packet.ops[0].staging_sizes[kRangeUniform], 3840u);
    ASSERT_EQ(end_recording(nullptr), &packet);
    EXPECT_EQ(packet.stats.draws, 1u);
    EXPECT_EQ(packet.stats.merged_draws, 1u);
    EXPECT_EQ(packet.stats.staging_bytes[kRangeVertex], 4u);
    EXPECT_EQ(current_packet(), nullptr);
}

// The death test runs its call in a child process, so the recording in this process stays open for
// TearDown to reset.
TEST_F(Recording, EndWithoutFinishIsFatal) {
    EXPECT_DEATH(end_recording(nullptr), "end_frame called before finish finalized the current render pass");
}

TEST_F(Recording, PostingSuppressedStillQueuesOps) {
    // Static, so the lambda can count in it without a capture; it is zeroed below because the
    // value would survive a repeated run.
    static int handled = 0;
    handled = 0;
    set_op_handler([](detail::FramePacket&, const PassOp&) { ++handled; });
    require_pass_feature(0);
    // The first feature fits the open pass and posts nothing; this one closes that pass, which
    // calls the handler once. After suppression the next split still queues its op, so ops reaches
    // 2 while the handler count stays at 1.
    require_pass_feature(1);
    EXPECT_EQ(handled, 1);
    set_op_posting_suppressed(true);
    require_pass_feature(0);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(packet.ops.size(), 2u);
    set_op_handler(nullptr);
}

// --- Staging ---

struct AppendCase {
    uint64_t before, length, alignment, offset;
};

// The start is rounded up to the alignment: 5 bytes used with alignment 4 gives offset 8, 20 with
// 256 gives 256, and alignment 0 means no rounding. Memory is filled with 0xEE beforehand, so
// zeros in the gap prove that the append wrote them.
TEST(Staging, AlignmentTable) {
    const AppendCase cases[] = {{0, 8, 4, 0}, {20, 4, 256, 256}, {5, 3, 4, 8}, {5, 3, 0, 5}, {256, 1, 256, 256}};
    for (const AppendCase& c : cases) {
        std::vector<uint8_t> mem(1024, 0xEE);
        StagingWriter w{mem.data(), mem.size(), c.before, false};
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const Range r = staging_append(w, bytes, c.length, c.alignment);
        EXPECT_EQ(r.offset, c.offset) << c.before << "/" << c.alignment;
        EXPECT_EQ(r.size, c.length);
        EXPECT_EQ(w.used, c.offset + c.length);
        EXPECT_EQ(std::memcmp(mem.data() + c.offset, bytes, c.length), 0);
        for (uint64_t i = c.before; i < c.offset; ++i) EXPECT_EQ(mem[i], 0) << "gap byte " << i;
    }
}

// A writer over memory it does not own cannot grow: 12 + 8 exceeds 16, so the append returns an
// empty range and leaves the used count alone, and a later 4 bytes still fit exactly. An empty
// writer allocates for itself and grows when full.
TEST(Staging, MappedRangeRefusesAndOwnedMemoryGrows) {
    std::vector<uint8_t> mem(16);
    StagingWriter mapped{mem.data(), mem.size(), 12, false};
    EXPECT_EQ(staging_append(mapped, "abcdefgh", 8, 0), Range{});
    EXPECT_EQ(mapped.used, 12u);
    EXPECT_EQ(staging_append(mapped, "abcd", 4, 0), (Range{12, 4}));

    StagingWriter heap{};
    EXPECT_EQ(staging_append(heap, "abcd", 4, 0), (Range{0, 4}));
    EXPECT_TRUE(heap.owned);
    EXPECT_EQ(heap.size, 4u);
    EXPECT_EQ(staging_append(heap, "ef", 2, 0), (Range{4, 2}));
    EXPECT_EQ(heap.size, 8u);  // doubled
    // Compares two bytes beyond the six appended: the unused tail of grown memory is zero.
    EXPECT_EQ(std::memcmp(heap.data, "abcdef\0\0", 8), 0);
    // This writer belongs to no packet, so the test frees the memory it allocated.
    std::free(heap.data);
}

TEST(Staging, PushesOutsideAFrameWarnAndFullRangesWarnABoundedNumberOfTimes) {
    reset_recording();
    test::clear_log();
    EXPECT_EQ(push_verts("ab", 2, 4), Range{});
    EXPECT_TRUE(test::log_contains("push_verts: called outside an active frame", kLogWarning));
    detail::FramePacket packet;
    std::vector<uint8_t> mem(64);
    packet.writers[kRangeIndex] = StagingWriter{mem.data(), mem.size(), 60, false};
    begin_recording(&packet, 0);
    // With 60 of 64 bytes used, 8 more never fit, so all 100 pushes are refused. The checks below
    // allow between one and eight warnings, so a full range cannot flood the log.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(push_indices("abcdefgh", 8, 4), Range{});
    EXPECT_LE(test::log_count("push_indices: staging range full"), 8u);
    EXPECT_GE(test::log_count("push_indices: staging range full"), 1u);
    EXPECT_EQ(push_uniform("x", 1), (Range{0, 1}));
    // Each uniform starts on a 256-byte boundary, so even a one-byte push moves the next one to
    // 256.
    EXPECT_EQ(push_uniform("y", 1), (Range{256, 1}));
    EXPECT_EQ(align_uniform(20), 256u);
    finish();
    end_recording(nullptr);
    // mem is declared after the packet and is destroyed first, so the writer's pointer into it is
    // dropped here.
    packet.writers[kRangeIndex] = StagingWriter{};
}

}  // namespace
}  // namespace prism::gfx

namespace prism::gfx {
namespace {

class Offscreen : public Recording {};

// begin_offscreen takes the open EFB pass out of the list, and end_offscreen puts it back at the
// end. That is why the two offscreen passes end up at 0 and 1 and the EFB pass, recorded first, at
// 2. Its clears survive the move, and viewport and scissor state for the full target is recorded
// again after its draw.
TEST_F(Offscreen, SuspendsTheEfbPassAndRestoresItAfterTheOffscreenWork) {
    push_gx_draw(draw_with(3));
    begin_offscreen(128, 64);
    begin_offscreen(32, 32);  // the EFB stays suspended; a second offscreen pass follows
    push_gx_draw(draw_with(3));
    ASSERT_TRUE(offscreen_active());
    EXPECT_EQ(current_target_size().width, 32u);
    end_offscreen();
    EXPECT_FALSE(offscreen_active());
    ASSERT_EQ(packet.passes.size(), 3u);
    EXPECT_EQ(pass(0).name, "Offscreen");
    EXPECT_EQ(pass(0).skip, 1);  // nothing reads it
    EXPECT_EQ(pass(1).name, "Offscreen");
    EXPECT_EQ(pass(1).colors[0].extent[0], 32u);
    EXPECT_EQ(pass(1).skip, 1);
    // The parked EFB pass comes back last, with its draw and its clears.
    EXPECT_EQ(pass(2).name, "EFB");
    EXPECT_EQ(pass(2).colors[0].clear, 1);
    EXPECT_EQ(pass(2).sealed, 0);
    EXPECT_EQ(pass(2).commands.back().kind, CommandKind::SetScissor);
    EXPECT_EQ(pass(2).commands.back().scissor().width, 640u);
    EXPECT_EQ(current_pass_position().first, 2u);
}

// The copy leaves pass 1 open, and giving that pass a copy destination of its own stops it from
// being parked. It is sealed where it stands, the offscreen pass follows as 2, and a new EFB pass
// is opened as 3.
TEST_F(Offscreen, AnEfbPassWithACopyIsClosedInPlace) {
    const float value[4] = {};
    gfx::queue_efb_copy(nullptr, {0, 0, 640, 480}, false, false, false, value, 1.0f, 6, 1);
    // Any non-null pointer will do here. It is the fixture's own address, not a texture, so the
    // deleter does nothing.
    pass(1).copy_dest =
        std::shared_ptr<texture::TextureRef>(reinterpret_cast<texture::TextureRef*>(this), [](texture::TextureRef*) {});
    begin_offscreen(16, 16);
    end_offscreen();
    ASSERT_EQ(packet.passes.size(), 4u);
    EXPECT_EQ(pass(1).sealed, 1);
    EXPECT_EQ(pass(2).name, "Offscreen");
    EXPECT_EQ(pass(3).name, "EFB");
    EXPECT_EQ(pass(3).colors[0].clear, 0);  // a fresh pass that loads
    EXPECT_EQ(pass(3).depth_clear, 0);
    pass(1).copy_dest.reset();
}

// A zero dimension is refused before anything is opened, so the valid call after it succeeds. That
// pass is then active, which is why the same call fails the second time.
TEST_F(Offscreen, CreatePassRefusesBadUse) {
    EXPECT_FALSE(create_pass(0, 8));
    EXPECT_TRUE(test::log_contains("create_pass: invalid size 0x8", kLogWarning));
    EXPECT_TRUE(create_pass(8, 8));
    EXPECT_FALSE(create_pass(8, 8));
    EXPECT_TRUE(test::log_contains("nesting is unsupported", kLogWarning));
    end_offscreen();
}

TEST_F(Offscreen, ExtensionEntriesRefuseWhileTheProcessorHasWorkFromAnotherThread) {
    // Published bytes the processor has not finished: as if its thread were
    // still at work when another thread calls in.
    gx::fifo::FifoState& f = gx::fifo::state();
    const uint64_t published = f.published.load();
    // Sixteen bytes published beyond those processed make the FIFO look busy. Both entry points
    // must then refuse without opening a pass or touching the list.
    f.published.store(f.processed.load() + 16);
    PassSnapshot snap;
    EXPECT_FALSE(create_pass(8, 8));
    EXPECT_FALSE(resolve_pass({1, 0, 0}, snap));
    EXPECT_FALSE(offscreen_active());
    EXPECT_EQ(packet.passes.size(), 1u);
    EXPECT_TRUE(test::log_contains("create_pass: the GX FIFO is being processed on another thread", kLogWarning));
    EXPECT_TRUE(test::log_contains("resolve_pass: the GX FIFO is being processed on another thread", kLogWarning));
    // The FIFO state is shared by the whole process, so it is put back; the same create_pass call
    // now succeeds, which ties the refusal to the pending bytes.
    f.published.store(published);
    EXPECT_TRUE(create_pass(8, 8));
    end_offscreen();
}

// Two requests for 64x64 share one entry, so three requests leave two. The loop then runs one
// frame longer than the maximum age, asking for 64x64 each time, so 32x16 alone grows too old and
// is dropped.
TEST_F(Offscreen, TargetCacheReusesSizesAndAgesOutUnusedOnes) {
    reset_recording();  // empties the cache
    set_pipeline_resolver(&resolver);
    EXPECT_EQ(offscreen_cache_size(), 0u);
    get_offscreen_targets(64, 64);
    get_offscreen_targets(64, 64);
    get_offscreen_targets(32, 16);
    EXPECT_EQ(offscreen_cache_size(), 2u);
    const uint32_t start = current_frame();
    for (uint32_t f = 1; f <= kOffscreenTargetMaxAge + 1; ++f) {
        debug_set_current_frame(start + f);
        get_offscreen_targets(64, 64);  // kept in use
        detail::FramePacket frame;
        begin_recording(&frame, 0);
        finish();
        end_recording(nullptr);
    }
    EXPECT_EQ(offscreen_cache_size(), 1u);
    // The frame number is global, so later tests get it back as it was.
    debug_set_current_frame(start);
}

// Each fatal call dies in a child process. The offscreen pass opened between them is real in this
// process, so it has to be ended before TearDown.
TEST_F(Offscreen, OutOfOrderUseIsFatal) {
    EXPECT_DEATH(restore_efb(), "restore_efb called without an active offscreen pass");
    EXPECT_DEATH(finish_current_offscreen(), "finish_current_offscreen called without an active offscreen pass");
    begin_offscreen(8, 8);
    EXPECT_DEATH(finish(), "finish called while offscreen rendering is active");
    end_offscreen();
}

}  // namespace
}  // namespace prism::gfx

namespace prism::gfx {
namespace {

// Adds one registered draw type and one encoder task type. Their callbacks are empty, since these
// tests look at what is recorded and encode nothing. Teardown mirrors setup: the types go before
// the recorder is reset.
class Tasks : public Recording {
protected:
    void SetUp() override {
        Recording::SetUp();
        draw_type = register_draw_type({"test draw", [](void*, const void*, void*) {}, nullptr});
        task_type =
            register_encoder_task_type({"test task", [](WGPUCommandEncoder, const void*, uint64_t, uint64_t) {}, 0, 0});
    }
    void TearDown() override {
        unregister_draw_type(draw_type);
        unregister_encoder_task_type(task_type);
        Recording::TearDown();
    }
    uint64_t draw_type = 0, task_type = 0;
};

TEST_F(Tasks, CustomDrawPayloadLimitsAndChecks) {
    // One byte more than the inline limit of 128, so the same buffer serves the largest accepted
    // push and the first refused one. The values run from 1 to 129, so a byte left at zero or
    // shifted would show.
    uint8_t payload[129];
    for (int i = 0; i < 129; ++i) payload[i] = static_cast<uint8_t>(i + 1);
    EXPECT_TRUE(push_custom_draw(draw_type, payload, 128));
    const Command& c = pass(0).commands.back();
    EXPECT_EQ(c.kind, CommandKind::CustomDraw);
    EXPECT_EQ(c.custom().length, 128u);
    EXPECT_EQ(std::memcmp(c.custom().data, payload, 128), 0);
    EXPECT_EQ(recorded_draws(), 1u);

    struct Bad {
        uint64_t type;
        const void* payload;
        uint64_t length;
        const char* message;
    } const bad[] = {
        {0, payload, 4, "push_custom_draw: invalid draw type"},
        {draw_type, payload, 129, "push_custom_draw: payload size 129 exceeds inline payload size 128"},
        {draw_type, nullptr, 4, "push_custom_draw: non-zero payload size with null payload"},
        {0x77, payload, 4, "push_custom_draw: unregistered draw type 0x77"},
    };
    for (const Bad& b : bad) {
        // Cleared for each row, so a message from an earlier row cannot satisfy the check.
        test::clear_log();
        EXPECT_FALSE(push_custom_draw(b.type, b.payload, b.length));
        EXPECT_TRUE(test::log_contains(b.message, kLogWarning)) << b.message;
    }
    // None of the four refused pushes was counted.
    EXPECT_EQ(recorded_draws(), 1u);
}

// A task cannot run inside a render pass, so the open pass is closed and queued first, then the
// task, and a new EFB pass takes over. An empty pass may be skipped only if it does not clear,
// since skipping a clearing one would lose the clear.
TEST_F(Tasks, EncoderTaskClosesThePassPostsItAndContinuesTheEfb) {
    const uint32_t words[2] = {7, 9};
    EXPECT_TRUE(push_encoder_task(task_type, words, sizeof words));
    ASSERT_EQ(packet.passes.size(), 2u);
    EXPECT_EQ(pass(0).skip, 0);  // it clears the EFB: still encoded
    ASSERT_EQ(packet.tasks.size(), 1u);
    EXPECT_EQ(packet.tasks[0].length, 8u);
    ASSERT_EQ(packet.ops.size(), 2u);
    EXPECT_EQ(packet.ops[0].kind, PassOpKind::RenderPass);
    EXPECT_EQ(packet.ops[1].kind, PassOpKind::EncoderTask);
    EXPECT_EQ(packet.ops[1].task, &packet.tasks[0]);
    // A pass that loads and draws nothing is skipped.
    EXPECT_TRUE(push_encoder_task(task_type, nullptr, 0));
    EXPECT_EQ(pass(1).skip, 1);
    begin_offscreen(4, 4);
    test::clear_log();
    EXPECT_FALSE(push_encoder_task(task_type, nullptr, 0));
    EXPECT_TRUE(test::log_contains("push_encoder_task: unsupported while an offscreen pass is active"));
    EXPECT_FALSE(push_scene_op([](WGPUCommandEncoder, const ScenePassTargets&) {}));
    end_offscreen();
}

// Unlike an encoder task, a texture copy leaves no pass open behind it. The closed pass is op 0
// and the copy op 1, which points at the entry kept in the packet.
TEST_F(Tasks, TextureCopyEndsThePass) {
    const uint32_t extent[3] = {4, 4, 1};
    queue_texture_copy({}, {}, extent);
    EXPECT_EQ(current_pass_position().first, kNoPass);
    ASSERT_EQ(packet.ops.size(), 2u);
    EXPECT_EQ(packet.ops[1].kind, PassOpKind::TextureCopy);
    EXPECT_EQ(packet.ops[1].copy, &packet.copies[0]);
    EXPECT_EQ(packet.copies[0].extent[0], 4u);
}

}  // namespace
}  // namespace prism::gfx
