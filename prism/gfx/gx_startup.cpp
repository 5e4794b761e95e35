#include "prism/gfx/gx_startup.h"

#include <cstring>

#include "prism/command_processor/command_consumer.h"
#include "prism/command_processor/fifo_processor.h"
#include "prism/draw/draw_path.h"
#include "prism/draw/texture_cache.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/recording.h"
#include "prism/pipeline/pipeline_cache.h"

namespace prism::gfx {

namespace {

// The recording's questions answered by the pipeline runtime.
class RuntimeResolver final : public PipelineResolver {
public:
    PipelineId resolve_gx_pipeline(const gx::PipelineConfig& config, const RenderTargetLayout& layout) override {
        return gfx::resolve_gx_pipeline(config, layout);
    }
    PipelineId resolve_clear_pipeline(const ClearPipelineKey& key, const RenderTargetLayout& layout) override {
        clear::PipelineConfig config;
        config.version = key.kind;
        config.color_update = key.color;
        config.alpha_update = key.alpha;
        config.depth_update = key.depth;
        return gfx::resolve_clear_pipeline(config, layout);
    }
};
RuntimeResolver g_resolver;
bool g_started = false;

}  // namespace

GxDraw gx_draw_from_params(const gx::DrawParams& d) {
    GxDraw g;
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

void replay_gx_draw(const void* data, WGPURenderPassEncoder encoder, const RenderPass&) {
    gx::DrawParams d;
    std::memcpy(&d, data, sizeof d);
    execute_gx_draw(gx_draw_from_params(d), encoder);
}

void start_gx_graphics() {
    if (g_started) return;
    initialize_pipeline_cache();
    set_pipeline_resolver(&g_resolver);
    set_gx_draw_executor(&replay_gx_draw);
    gx::fifo::install_command_processor();
    gx::fifo::install_draw_path();
    gx::fifo::reset_draw_caches();
    g_started = true;
}

void stop_gx_graphics() {
    if (!g_started) return;
    g_started = false;
    gx::fifo::uninstall_draw_path();
    gx::fifo::uninstall_command_processor();
    set_gx_draw_executor(nullptr);
    set_pipeline_resolver(nullptr);
    shutdown_pipeline_cache();
    // Cached and bound textures hold device objects: they go before the device.
    gx::clear_copy_textures();
    gx::reset_texture_cache();
}

bool gx_graphics_started() { return g_started; }

void gx_graphics_begin_frame() {
    if (g_started) pipeline_cache_begin_frame();
}

void gx_graphics_end_frame() {
    if (g_started) pipeline_cache_end_frame();
}

}  // namespace prism::gfx
