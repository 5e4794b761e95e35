/*
 * Replays a recorded draw into a render pass through a table of function pointers, the WebGPU one
 * unless another is installed. Both forms check the index offset and look up the pipeline before
 * their first encoder call, so a dropped draw leaves the pass and the tracked state as they were.
 * They then bind what the draw needs and issue it once per pipeline handle. The filtered form
 * compares each binding with a GxDrawState that the caller keeps for one pass and must invalidate
 * when anything else binds on that encoder.
 */
#include "prism/pipeline/gx_draw.h"

#include <cstdlib>
#include <cstring>

#include "prism/base/log.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/frame.h"
#include "prism/pipeline/draw_immediates.h"
#include "support/environment.h"

namespace prism::pipeline {
namespace {

const LogModule kLog{"prism::gfx::gx"};
constexpr uint64_t kWholeSize = UINT64_MAX;

const GxDrawEncoder kWebGpu{
    [](WGPURenderPassEncoder p, const void* d, size_t n) { bind_draw_immediates(p, d, n); },
    [](WGPURenderPassEncoder p, uint32_t g, WGPUBindGroup b, size_t n, const uint32_t* o) {
        wgpuRenderPassEncoderSetBindGroup(p, g, b, n, o);
    },
    [](WGPURenderPassEncoder p, WGPUBuffer b, uint64_t o, uint64_t s) {
        // The index format is fixed at 16 bits, which is what lets the filtered form turn a byte
        // offset into an index by halving it.
        wgpuRenderPassEncoderSetIndexBuffer(p, b, WGPUIndexFormat_Uint16, o, s);
    },
    wgpuRenderPassEncoderSetBlendConstant,
    wgpuRenderPassEncoderSetPipeline,
    wgpuRenderPassEncoderDraw,
    wgpuRenderPassEncoderDrawIndexed,
    gfx::find_bind_group,
    wgpuBindGroupRelease,  // the table deals in plain handles: tests fill it with fakes
    []() -> WGPUBuffer { return gfx::shared_resources().index; },
    []() -> WGPUBindGroup { return gfx::shared_resources().uniform_group; },
};

// Only the pointer is kept, so an installed table must stay alive until it is replaced. Nothing
// synchronises it: swap it while no draw is executing.
const GxDrawEncoder* g_encoder = &kWebGpu;

// Index data is placed on 4-byte boundaries; an odd offset means a broken
// record, which WebGPU would reject: the draw is dropped instead.
bool index_offset_valid(const GxDraw& draw) {
    if (draw.index_count == 0 || draw.index_offset % 2 == 0) return true;
    log_report(kLog, kLogError, "GX draw with odd index offset {} dropped", draw.index_offset);
    return false;
}

void issue(const GxDrawEncoder& e, WGPURenderPassEncoder pass, const GxDraw& draw, const CompiledPipeline& pipeline,
           uint32_t first_index) {
    // The alpha pipeline goes first, so the main pipeline draws over its result; a configuration
    // built as one pipeline has a null alpha handle, which is skipped.
    for (WGPURenderPipeline p : {pipeline.alpha(), pipeline.main()}) {
        if (!p) continue;
        e.set_pipeline(pass, p);
        if (draw.index_count) {
            e.draw_indexed(pass, draw.index_count, draw.instance_count, first_index, 0, 0);
        } else {
            e.draw(pass, draw.vertex_count, draw.instance_count, 0, 0);
        }
    }
}

void set_blend_constant(const GxDrawEncoder& e, WGPURenderPassEncoder pass, uint32_t dst_alpha) {
    // A dst_alpha of 128 becomes about 0.502; colour stays zero because only the alpha constant
    // carries a value.
    const WGPUColor color{0.0, 0.0, 0.0, static_cast<double>(dst_alpha) / 255.0};
    e.set_blend_constant(pass, &color);
}

void set_texture_group(const GxDrawEncoder& e, WGPURenderPassEncoder pass, uint64_t key) {
    if (WGPUBindGroup group = e.find_bind_group(key)) {
        e.set_bind_group(pass, 2, group, 0, nullptr);
        // The lookup gave us one reference. The pass encoder keeps what it has bound alive, so
        // ours can go at once.
        e.release_bind_group(group);
    }
}

}  // namespace

void set_gx_draw_encoder(const GxDrawEncoder* encoder) { g_encoder = encoder ? encoder : &kWebGpu; }

bool gx_draw_filtering_enabled() {
    // The switch is read on the first call and then fixed for the life of the process.
    static const bool filtered = support::envSwitch("PRISM_GX_SEQ").value_or(true);
    return filtered;
}

void execute_gx_draw(const GxDraw& draw, WGPURenderPassEncoder pass) {
    const GxDrawEncoder& e = *g_encoder;
    if (!index_offset_valid(draw)) return;
    CompiledPipeline pipeline;
    if (!lookup_pipeline(draw.pipeline, pipeline, "draw")) return;
    e.set_immediates(pass, draw.immediates, sizeof(draw.immediates));
    e.set_bind_group(pass, 1, e.uniform_group(), 1, &draw.uniform_offset);
    if (draw.bind_group_key != 0) set_texture_group(e, pass, draw.bind_group_key);
    // This form binds the buffer at the draw's own offset, so the draw below starts at index 0.
    if (draw.index_count) e.set_index_buffer(pass, e.index_buffer(), draw.index_offset, draw.index_size);
    if (draw.dst_alpha != 0xFFFFFFFFu) set_blend_constant(e, pass, draw.dst_alpha);
    issue(e, pass, draw, pipeline, 0);
}

void execute_gx_draw_filtered(const GxDraw& draw, WGPURenderPassEncoder pass, GxDrawState& state) {
    const GxDrawEncoder& e = *g_encoder;
    if (!index_offset_valid(draw)) return;
    CompiledPipeline pipeline;
    if (!lookup_pipeline(draw.pipeline, pipeline, "draw")) return;
    const bool valid = state.valid != 0;
    // The reset also clears the remembered texture key and index buffer, so those two checks below
    // need no test of `valid`.
    if (!valid) state = GxDrawState{};
    if (!valid || std::memcmp(state.immediates, draw.immediates, sizeof(draw.immediates)) != 0) {
        e.set_immediates(pass, draw.immediates, sizeof(draw.immediates));
        std::memcpy(state.immediates, draw.immediates, sizeof(draw.immediates));
    }
    if (!valid || state.uniform_offset != draw.uniform_offset) {
        e.set_bind_group(pass, 1, e.uniform_group(), 1, &draw.uniform_offset);
        state.uniform_offset = draw.uniform_offset;
    }
    // Key 0 leaves group 2 and the remembered key alone: draws with keys A, 0, A bind the group
    // once.
    if (draw.bind_group_key != 0 && draw.bind_group_key != state.bind_group_key) {
        set_texture_group(e, pass, draw.bind_group_key);
        state.bind_group_key = draw.bind_group_key;
    }
    uint32_t first_index = 0;
    if (draw.index_count) {
        WGPUBuffer buffer = e.index_buffer();
        if (state.index_buffer != buffer) {
            // Binding the whole buffer once lets later draws differ only in first_index. A draw at
            // byte offset 12 starts at index 6.
            e.set_index_buffer(pass, buffer, 0, kWholeSize);
            state.index_buffer = buffer;
        }
        first_index = draw.index_offset / 2;
    }
    if (draw.dst_alpha != 0xFFFFFFFFu && (!valid || state.dst_alpha != draw.dst_alpha)) {
        set_blend_constant(e, pass, draw.dst_alpha);
        state.dst_alpha = draw.dst_alpha;
    }
    state.valid = 1;
    issue(e, pass, draw, pipeline, first_index);
}

}  // namespace prism::pipeline
