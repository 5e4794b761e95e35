/*
 * Starts and stops the GX drawing parts as a unit and turns recorded draw parameters into executed
 * draws. start_gx_graphics registers replay_gx_draw as the executor, which unpacks the recorded
 * bytes and passes them on through gx_draw_from_params. One flag makes repeated starts and stops
 * harmless and turns the frame hooks into no-ops while stopped.
 */
#include "prism/gfx/gx_startup.h"

#include <cstring>

#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/draw/draw_path.h"
#include "prism/draw/pipeline_runtime.h"
#include "prism/draw/texture_cache.h"
#include "prism/gfx/op_execution.h"
#include "prism/gfx/recording.h"
#include "prism/pipeline/pipeline_cache.h"

namespace prism::gfx {

namespace {

bool g_started = false;

}  // namespace

GxDraw gx_draw_from_params(const gx::DrawParams& d) {
    GxDraw g;
    g.pipeline = d.pipeline;
    g.bind_group_key = d.bind_group;
    // A draw without indices leaves the index range at its GxDraw defaults.
    if (d.index_count) {
        g.index_offset = d.index_range.offset;
        g.index_size = d.index_range.size;
    }
    g.uniform_offset = d.uniform_range.offset;
    // The two immediates types differ, so they are copied as bytes; this check stops the build if
    // their sizes drift apart.
    static_assert(sizeof g.immediates == sizeof d.immediates);
    std::memcpy(g.immediates, &d.immediates, sizeof g.immediates);
    g.vertex_count = d.vertex_count;
    g.index_count = d.index_count;
    g.instance_count = d.instance_count;
    g.dst_alpha = d.dst_alpha;
    return g;
}

void replay_gx_draw(const void* data, WGPURenderPassEncoder encoder, const RenderPass&) {
    gx::DrawParams d;
    // Copied out rather than cast, so the recorded bytes need no particular alignment.
    std::memcpy(&d, data, sizeof d);
    execute_gx_draw(gx_draw_from_params(d), encoder);
}

void start_gx_graphics() {
    if (g_started) return;
    // The resolver, render-pipeline creation, bindings and cache workers.
    if (!gx::install_pipeline_runtime()) return;
    install_op_execution();
    set_gx_draw_executor(&replay_gx_draw);
    gx::fifo::install_command_processor();
    gx::fifo::install_draw_path();
    gx::fifo::reset_draw_caches();
    g_started = true;
}

void stop_gx_graphics() {
    if (!g_started) return;
    // The draw path and command processor go in reverse order of their installation, and the
    // executor is cleared before the pipeline runtime goes.
    g_started = false;
    gx::fifo::uninstall_draw_path();
    gx::fifo::uninstall_command_processor();
    set_gx_draw_executor(nullptr);
    gx::uninstall_pipeline_runtime();
    // Cached and bound textures hold device objects: they go before the device.
    gx::clear_copy_textures();
    gx::reset_texture_cache();
}

bool gx_graphics_started() { return g_started; }

void gx_graphics_begin_frame() {
    if (g_started) gx::pipeline_runtime_begin_frame();
}

void gx_graphics_end_frame() {
    if (g_started) gx::pipeline_runtime_end_frame();
}

}  // namespace prism::gfx
