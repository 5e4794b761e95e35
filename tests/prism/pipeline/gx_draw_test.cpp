// The encoder calls of recorded GX draws, plain and filtered, with the
// pipelines coming from the real pipeline cache (stand-in builders).
#include "prism/pipeline/gx_draw.h"
#include "prism/pipeline/draw_immediates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/prism/gfx/log_capture.h"

namespace prism::pipeline {
namespace {

// Draws go through a table of recording callbacks instead of a real encoder, and each callback
// appends a short text line to g_calls. The fixture starts the pipeline cache, installs the table
// and settles three pipeline ids before a test runs. Tests then issue draws in the plain or the
// filtered form and compare the exact call list through take(). The recorder and the tests share
// state through globals, because the table's lambdas capture nothing. A last test checks the slot
// stride arithmetic without the fixture.
std::vector<std::string> g_calls;
// Invented handle values that are only compared or printed, never dereferenced. They show up in
// decimal in the expected lines, so 0x400 gives "group 1 1024".
const auto kMain = reinterpret_cast<WGPURenderPipeline>(0x100);
const auto kAlpha = reinterpret_cast<WGPURenderPipeline>(0x200);
const auto kIndex = reinterpret_cast<WGPUBuffer>(0x300);
const auto kUniforms = reinterpret_cast<WGPUBindGroup>(0x400);
int g_bind_group_refs = 0;

std::string name(WGPURenderPipeline p) { return p == kMain ? "main" : p == kAlpha ? "alpha" : "?"; }

const GxDrawEncoder kRecorder{
    [](WGPURenderPassEncoder, const void* d, size_t n) {
        // Only the byte count and the first byte are logged, so a test that wants to tell
        // immediates apart has to change the first one.
        g_calls.push_back("imm " + std::to_string(n) + " " + std::to_string(static_cast<const uint8_t*>(d)[0]));
    },
    [](WGPURenderPassEncoder, uint32_t g, WGPUBindGroup b, size_t n, const uint32_t* o) {
        std::string s = "group " + std::to_string(g) + " " + std::to_string(reinterpret_cast<uintptr_t>(b));
        if (n) s += " @" + std::to_string(o[0]);
        g_calls.push_back(s);
    },
    [](WGPURenderPassEncoder, WGPUBuffer, uint64_t o, uint64_t s) {
        g_calls.push_back("index " + std::to_string(o) + " " +
                          (s == UINT64_MAX ? std::string("whole") : std::to_string(s)));
    },
    [](WGPURenderPassEncoder, const WGPUColor* c) {
        // The three colour channels are summed into one number, so an expected 0.000000 stands for
        // r, g and b together.
        g_calls.push_back("blend " + std::to_string(c->r + c->g + c->b) + " " + std::to_string(c->a));
    },
    [](WGPURenderPassEncoder, WGPURenderPipeline p) { g_calls.push_back("pipeline " + name(p)); },
    [](WGPURenderPassEncoder, uint32_t v, uint32_t i, uint32_t fv, uint32_t fi) {
        g_calls.push_back("draw " + std::to_string(v) + " " + std::to_string(i) + " " + std::to_string(fv + fi));
    },
    [](WGPURenderPassEncoder, uint32_t n, uint32_t i, uint32_t first, int32_t base, uint32_t fi) {
        g_calls.push_back("drawi " + std::to_string(n) + " " + std::to_string(i) + " " + std::to_string(first) + " " +
                          std::to_string(base + static_cast<int32_t>(fi)));
    },
    [](uint64_t key) {
        // The key itself becomes the handle, which lets a test recognise its texture: key 0x777 is
        // logged as group 1911. The count goes up here and down in the release callback below.
        ++g_bind_group_refs;
        return reinterpret_cast<WGPUBindGroup>(key);
    },
    [](WGPUBindGroup) { --g_bind_group_refs; },
    [] { return kIndex; },
    [] { return kUniforms; },
};

// The deleter does nothing because the value is no real pipeline and must not reach the WebGPU
// release call.
CompiledPipeline::Handle handle(WGPURenderPipeline p) {
    return CompiledPipeline::Handle(p, [](WGPURenderPipeline) {});
}

class GxDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings go in before the cache is initialized, and the cache must be running before
        // any id is resolved.
        PipelineCacheSettings s;
        s.hardware_threads = 2;
        set_pipeline_cache_settings(s);
        initialize_pipeline_cache();
        set_gx_draw_encoder(&kRecorder);
        pipeline::resolve_pipeline_id(
            kPlain, [] { return CompiledPipeline(handle(kMain), nullptr); }, PipelinePriority::kDemand);
        resolve_pipeline_id(
            kTwo, [] { return CompiledPipeline(handle(kMain), handle(kAlpha)); }, PipelinePriority::kDemand);
        resolve_pipeline_id(
            kFailed, [] { return CompiledPipeline(); }, PipelinePriority::kDemand);
        // All three ids are looked up or waited for here, so the tests start from known outcomes:
        // one pipeline, two pipelines and a failed build.
        CompiledPipeline p;
        lookup_pipeline(kPlain, p, "draw");
        lookup_pipeline(kTwo, p, "draw");
        wait_for_pipeline(kFailed, p);
        g_calls.clear();
    }
    void TearDown() override {
        set_gx_draw_encoder(nullptr);
        shutdown_pipeline_cache();
        // The counter is global, so an unbalanced acquire would also carry over into the tests
        // that run next.
        EXPECT_EQ(g_bind_group_refs, 0) << "every fetched bind group released";
    }
    // Texture key 0 means no "group 2" call is expected. The index fields keep their defaults, and
    // such a draw is logged as "draw 4 1 0".
    static GxDraw draw(gfx::PipelineId id, uint32_t uniform = 256, uint64_t texture = 0) {
        GxDraw d;
        d.pipeline = id;
        d.uniform_offset = uniform;
        d.bind_group_key = texture;
        d.vertex_count = 4;
        d.instance_count = 1;
        return d;
    }
    static GxDraw indexed(gfx::PipelineId id, uint32_t offset, uint32_t count) {
        GxDraw d = draw(id);
        d.index_offset = offset;
        // Indices take two bytes each, so 6 indices give a size of 12.
        d.index_size = count * 2;
        d.index_count = count;
        return d;
    }
    // Emptying the log on each call makes every expectation cover just the draws issued since the
    // previous one.
    std::vector<std::string> take() {
        auto c = g_calls;
        g_calls.clear();
        return c;
    }
    static constexpr gfx::PipelineId kPlain = 11, kTwo = 12, kFailed = 13;
    WGPURenderPassEncoder pass = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(GxDrawTest, PlainFormBindsEverythingAndDrawsAlphaFirst) {
    // The plain form binds the exact index range, offset 8 and size 12, so the draw itself starts
    // at first index 0. The blend constant is set once, ahead of both pipelines.
    GxDraw d = indexed(kTwo, 8, 6);
    d.bind_group_key = 0x777;
    d.dst_alpha = 0;
    d.immediates[0] = 9;
    execute_gx_draw(d, pass);
    EXPECT_EQ(take(), (Calls{"imm 64 9", "group 1 1024 @256", "group 2 1911", "index 8 12", "blend 0.000000 0.000000",
                             "pipeline alpha", "drawi 6 1 0 0", "pipeline main", "drawi 6 1 0 0"}));
    // With no texture key, no indices and dst_alpha all ones, the group 2, index and blend calls
    // all drop out.
    GxDraw plain = draw(kPlain, 512);
    plain.dst_alpha = 0xFFFFFFFF;
    execute_gx_draw(plain, pass);
    EXPECT_EQ(take(), (Calls{"imm 64 0", "group 1 1024 @512", "pipeline main", "draw 4 1 0"}));
}

TEST_F(GxDrawTest, FilteredFormSkipsWhatIsBound) {
    GxDrawState state;
    // The filtered form binds the whole index buffer at offset 0 and moves the position into the
    // draw: byte offset 8 becomes first index 8 / 2 = 4. That is why a later draw at another
    // offset needs no new index binding. The alpha 51 becomes 51 / 255 = 0.2.
    GxDraw a = indexed(kPlain, 8, 3);
    a.bind_group_key = 0x777;
    a.dst_alpha = 51;
    execute_gx_draw_filtered(a, pass, state);
    EXPECT_EQ(take(), (Calls{"imm 64 0", "group 1 1024 @256", "group 2 1911", "index 0 whole",
                             "blend 0.000000 0.200000", "pipeline main", "drawi 3 1 4 0"}));
    // Same immediates, uniform offset, texture, buffer and alpha: pipeline and draw only.
    GxDraw b = indexed(kPlain, 16, 3);
    b.bind_group_key = 0x777;
    b.dst_alpha = 51;
    execute_gx_draw_filtered(b, pass, state);
    EXPECT_EQ(take(), (Calls{"pipeline main", "drawi 3 1 8 0"}));
    // Texture key 0 keeps bind group 2; a new uniform offset rebinds group 1.
    execute_gx_draw_filtered(draw(kTwo, 768), pass, state);
    EXPECT_EQ(take(), (Calls{"group 1 1024 @768", "pipeline alpha", "draw 4 1 0", "pipeline main", "draw 4 1 0"}));
    // A failed pipeline issues nothing and leaves the state as it was.
    execute_gx_draw_filtered(draw(kFailed, 1024), pass, state);
    EXPECT_EQ(take(), Calls{});
    // The failed draw asked for offset 1024. Had the state taken it over, a later draw at 1024
    // would skip a binding that was never made.
    EXPECT_EQ(state.uniform_offset, 768u);
    // After something else touched the encoder, everything is bound again.
    state.invalidate();
    // Immediates, texture, index buffer and blend equal those last bound, so their return in the
    // list comes from invalidate() alone. First index is 16 / 2 = 8.
    execute_gx_draw_filtered(b, pass, state);
    EXPECT_EQ(take(), (Calls{"imm 64 0", "group 1 1024 @256", "group 2 1911", "index 0 whole",
                             "blend 0.000000 0.200000", "pipeline main", "drawi 3 1 8 0"}));
}

TEST_F(GxDrawTest, FailedAndMisalignedDrawsIssueNothing) {
    GxDrawState state;
    execute_gx_draw(draw(kFailed), pass);
    EXPECT_EQ(take(), Calls{});
    test::clear_log();
    // Offset 7 cannot be the start of a two-byte index. Each form logs the message once, which
    // gives the count of 2, and the filtered one must reject the draw before marking anything in
    // the state as bound.
    execute_gx_draw(indexed(kPlain, 7, 3), pass);
    execute_gx_draw_filtered(indexed(kPlain, 7, 3), pass, state);
    EXPECT_EQ(take(), Calls{});
    EXPECT_EQ(test::log_count("odd index offset 7"), 2u);
    EXPECT_EQ(state.valid, 0);
    // Offsets round up to the next multiple of 4, and multiples stay put: 1 becomes 4, 6 becomes
    // 8, 8 remains 8.
    static_assert(align_index_offset(0) == 0 && align_index_offset(1) == 4 && align_index_offset(6) == 8 &&
                  align_index_offset(8) == 8);
}

// Slots of draw words are a multiple of the device's uniform offset
// alignment and hold the 64 bytes; a device reporting 0 gets the WebGPU
// default of 256.
TEST(DrawImmediates, SlotStrideFollowsTheDeviceAlignment) {
    // Alignments below 64 still yield 64, since a slot must hold the whole block; from 64 up the
    // stride equals the alignment.
    const struct {
        uint32_t alignment, stride;
    } rows[] = {{0, 256}, {16, 64}, {32, 64}, {64, 64}, {128, 128}, {256, 256}};
    for (const auto& r : rows) EXPECT_EQ(immediate_slot_stride(r.alignment), r.stride) << r.alignment;
}

}  // namespace
}  // namespace prism::pipeline
