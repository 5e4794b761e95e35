#include "prism/gx_startup/gx_startup.h"

#include <cstring>

#include "prism/base/log.h"
#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/copy/copy_exec.h"
#include "prism/draw/draw_path.h"
#include "prism/draw/pipeline_runtime.h"
#include "prism/draw/texture_cache.h"
#include "prism/gfx/efb_clear.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/op_execution.h"
#include "prism/gfx/pass_replay.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/recording.h"
#include "prism/gx/gx_frame.h"
#include "prism/pipeline/pipeline_cache.h"
#include "prism/texture/replacement/gx_link.h"
#include "prism/texture/replacement/replacement.h"

namespace prism::gx_startup {

namespace {

constexpr LogModule kLog{"prism::gfx"};
bool g_started = false;

pipeline::CompiledPipeline build_clear_pipeline(const pipeline::PipelineKey& key) {
    return pipeline::CompiledPipeline::adopt(webgpu::adopt(gfx::clear::create_pipeline(key.clear(), key.layout)));
}

// What the executor bound in this replay, kept while no other code had the
// pass encoder (the replay's generation counts every such hand-over).
struct ReplayState {
    pipeline::GxDrawState state;
    uint64_t generation = ~uint64_t{0};
};
thread_local ReplayState t_replay;

}  // namespace

pipeline::GxDraw gx_draw_from_params(const gfx::DrawParams& d) {
    pipeline::GxDraw g;
    g.pipeline = d.pipeline;
    g.bind_group_key = d.bind_group;
    if (d.index_count) {
        g.index_offset = d.index_range.offset;
        g.index_size = d.index_range.size;
    }
    g.uniform_offset = d.uniform_range.offset;
    static_assert(sizeof g.immediates == sizeof d.immediates);
    std::memcpy(g.immediates, &d.immediates, sizeof g.immediates);
    g.vertex_count = d.vertex_count;
    g.index_count = d.index_count;
    g.instance_count = d.instance_count;
    g.dst_alpha = d.dst_alpha;
    return g;
}

void replay_gx_draw(const void* data, WGPURenderPassEncoder encoder, const gfx::RenderPass&) {
    gfx::DrawParams d;
    std::memcpy(&d, data, sizeof d);
    const pipeline::GxDraw draw = gx_draw_from_params(d);
    if (pipeline::gx_draw_filtering_enabled()) {
        const uint64_t generation = gfx::encoder_state_generation();
        if (generation != t_replay.generation) {
            t_replay.state.invalidate();
            t_replay.generation = generation;
        }
        pipeline::execute_gx_draw_filtered(draw, encoder, t_replay.state);
    } else {
        pipeline::execute_gx_draw(draw, encoder);
    }
    // The executor sets its pipelines itself.
    gfx::forget_bound_pipeline();
}

void start_gx_graphics() {
    if (g_started) return;
    // The resolver, render-pipeline creation, bindings and cache workers;
    // without them the GX side stays down (callers check gx_graphics_started).
    if (!draw::install_pipeline_runtime()) {
        log_report(kLog, kLogError, "the GX side of graphics did not start: no pipeline runtime");
        return;
    }
    gfx::install_op_execution();
    // Copy conversions, palettes, 6-bit blending, depth peeks, copies to RAM.
    copy::start();
    // The pipeline cache builds EFB clear pipelines with the worker's clear.
    pipeline::set_clear_pipeline_factory(&build_clear_pipeline);
    gfx::set_gx_draw_executor(&replay_gx_draw);
    command_processor::install_command_processor();
    draw::install_draw_path();
    draw::reset_draw_caches();
    // Replacement textures are asked before any game texture is decoded.
    draw::set_texture_replacements(texture::replacement::gx_replacements());
    g_started = true;
}

void stop_gx_graphics() {
    if (!g_started) return;
    g_started = false;
    draw::uninstall_draw_path();
    command_processor::uninstall_command_processor();
    gfx::set_gx_draw_executor(nullptr);
    pipeline::set_clear_pipeline_factory({});
    draw::uninstall_pipeline_runtime();  // the texture bindings go with it
    // Cached textures hold device objects: they go before the device.
    draw::set_texture_replacements(nullptr);
    texture::replacement::shutdown_replacement();
    draw::clear_copy_textures();
    draw::reset_texture_cache();
    copy::stop();
}

bool gx_graphics_started() { return g_started; }

void gx_graphics_begin_frame() {
    if (g_started) draw::pipeline_runtime_begin_frame();
    gx::frame_start();
}

void gx_graphics_end_frame() {
    gx::fifo::drain();
    gx::close_frame();
    gx::texture_cache_end_frame();
    gfx::finish();
    if (g_started) draw::pipeline_runtime_end_frame();
}

}  // namespace prism::gx_startup
