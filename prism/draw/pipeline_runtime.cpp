/*
 * Connects the GX pipeline code to the graphics core through callbacks: a resolver that turns
 * recorded clears into pipeline ids, a lookup that turns ids back into pipelines at replay, and a
 * creator for the pipeline builder. Install registers them and then starts the cache; uninstall
 * takes them down, cache first. The flag g_installed makes a repeated call of either one do
 * nothing, and the resolver and lookup found at install are kept in globals and put back at
 * uninstall.
 */
#include "prism/draw/pipeline_runtime.h"

#include <atomic>

#include "prism/base/log.h"
#include "prism/draw/pipeline_stores.h"
#include "prism/draw/render_pipeline.h"
#include "prism/draw/texture_bindings.h"
#include "prism/gfx/frame.h"
#include "prism/gfx/gpu.h"
#include "prism/gfx/pass_replay.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/pipeline/draw_immediates.h"
#include "prism/pipeline/gx_pipeline_build.h"
#include "prism/pipeline/pipeline_cache.h"

namespace prism::draw {
namespace {

const LogModule kLog{"prism::gx"};

// The recording's EFB clears: their key is made here, from the clear's
// configuration and target.
class CacheResolver final : public gfx::PipelineResolver {
public:
    gfx::PipelineId resolve_clear_pipeline(const gfx::ClearPipelineConfig& config,
                                           const gfx::RenderTargetLayout& layout) override {
        return pipeline::resolve_draw_pipeline(pipeline::clear_pipeline_key(config, layout));
    }
};

CacheResolver g_resolver;
std::atomic<bool> g_installed{false};
// What the setters returned at install; held until uninstall hands them back and resets both to
// null.
gfx::PipelineResolver* g_previous_resolver = nullptr;
gfx::PipelineLookup g_previous_lookup = nullptr;

// The replay's lookup (EFB clears): the cache keeps its reference to both
// pipelines while the frame is encoded.
bool lookup_for_replay(gfx::PipelineId id, WGPURenderPipeline& first, WGPURenderPipeline& second) {
    pipeline::CompiledPipeline p;
    // On false neither output is written, so the caller's two handles keep the values they had.
    if (!pipeline::lookup_pipeline(id, p, "draw")) return false;
    first = p.main();
    second = p.alpha();
    return true;
}

WGPURenderPipeline create_for_builder(const pipeline::PipelineKey& key, const pipeline::GxPipelineVariant& variant,
                                      WGPUShaderModule module, const char* label) {
    // Vertices are pulled from storage by the shader: no vertex buffers.
    return create_render_pipeline(key.gx(), key.layout, variant, nullptr, 0, module, label);
}

}  // namespace

bool install_pipeline_runtime() {
    // A second pass through the setters would save this runtime's own resolver and lookup as the
    // previous ones, and uninstall could then no longer restore the real ones.
    if (g_installed.load()) return true;
    if (!gfx::gpu::initialized() || !gfx::initialized()) {
        log_report(kLog, kLogError, "GX pipeline runtime needs the device and the frame core first");
        return false;
    }
    pipeline::initialize_draw_immediates();
    if (!initialize_bindings()) {
        // Only the draw immediates need undoing here, since nothing has been registered with the
        // graphics core yet.
        pipeline::shutdown_draw_immediates();
        log_report(kLog, kLogError, "GX pipeline runtime not installed");
        return false;
    }
    pipeline::set_gx_render_pipeline_creator(create_for_builder);
    g_previous_resolver = gfx::set_pipeline_resolver(&g_resolver);
    g_previous_lookup = gfx::set_pipeline_lookup(lookup_for_replay);
    gfx::set_default_texture_bind_group(empty_texture_bind_group());
    draw::install_pipeline_stores();
    // Last, because starting the cache opens the stores: their hooks and the builder's creator
    // must be in place by then.
    pipeline::initialize_pipeline_cache();
    g_installed.store(true);
    return true;
}

void uninstall_pipeline_runtime() {
    // The exchange lets one caller through, so the saved hooks are put back once even if two calls
    // overlap.
    if (!g_installed.exchange(false)) return;
    // Goes first, while the store hooks are still set: the stores close as part of the cache's
    // shutdown.
    pipeline::shutdown_pipeline_cache();
    draw::uninstall_pipeline_stores();
    gfx::set_default_texture_bind_group(nullptr);
    gfx::set_pipeline_lookup(g_previous_lookup);
    g_previous_lookup = nullptr;
    gfx::set_pipeline_resolver(g_previous_resolver);
    g_previous_resolver = nullptr;
    pipeline::set_gx_render_pipeline_creator(nullptr);
    pipeline::clear_shader_module_cache();
    shutdown_bindings();
    pipeline::shutdown_draw_immediates();
}

bool pipeline_runtime_installed() { return g_installed.load(); }

void pipeline_runtime_begin_frame() {
    pipeline::pipeline_cache_begin_frame();
    // Runs on the render worker before this frame's passes are encoded.
    gfx::enqueue_encoder_work([](WGPUCommandEncoder) { pipeline::begin_draw_immediates_frame(); });
}

void pipeline_runtime_end_frame() { pipeline::pipeline_cache_end_frame(); }

}  // namespace prism::draw
