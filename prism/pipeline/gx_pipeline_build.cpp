/*
 * Turns a pipeline key into one or two render pipelines. plan_gx_build decides the split,
 * build_gx_pipeline builds the alpha variant if the plan has one and then the main variant, and
 * both go through build_gx_pipeline_variant. That function takes the shader module from a shared
 * map or compiles it, then hands it to the installed creator. A creator must be installed before
 * the first build, or builds fail with a log line.
 */
#include "prism/pipeline/gx_pipeline_build.h"

#include <algorithm>
#include <mutex>

#include "prism/base/activity.h"
#include "prism/base/log.h"
#include "prism/gfx/caches.h"
#include "prism/gfx/gpu.h"
#include "prism/pipeline/shader_module_map.h"
#include "prism/shader/shader_module.h"

namespace prism::pipeline {
namespace {

const LogModule kLog{"prism::gfx::pipeline_cache"};

// Allocated once and never destroyed, so a build still running during process exit finds a valid
// map.
ShaderModuleMap& module_map() {
    static ShaderModuleMap* map = new ShaderModuleMap(kMaxShaderModules);
    return *map;
}

std::mutex g_creator_mu;
GxRenderPipelineCreator g_creator;

bool needs_dst_alpha(const command_processor::PipelineConfig& c) {
    return c.dst_alpha != 0 && c.dst_alpha != 0xFFFFFFFFu;
}

// One factor is enough, but only with blend_mode 1: mode 1 with factors 4 and 1 gives true, mode 0
// with the same factors gives false.
bool blends_with_source_alpha(const command_processor::PipelineConfig& c) {
    const auto src_alpha = [](uint32_t f) { return f == 4 || f == 5; };
    return c.blend_mode == 1 && (src_alpha(c.blend_src) || src_alpha(c.blend_dst));
}

}  // namespace

// With colour and alpha updates on, dst_alpha 128 and source-alpha blending, one colour target
// gives alpha_mode 2 if the device has dual-source blending. Otherwise the plan has two pipelines,
// and the main one leaves alpha unwritten so that it does not overwrite what the alpha pipeline
// wrote.
GxBuildPlan plan_gx_build(const command_processor::PipelineConfig& config, const gfx::RenderTargetLayout& layout,
                          bool dual_source) {
    GxBuildPlan plan;
    plan.main = {0, config.color_update, config.alpha_update, config.depth_update};
    if (config.alpha_update != 1 || !needs_dst_alpha(config)) return plan;
    if (config.color_update != 1 || !blends_with_source_alpha(config)) {
        plan.main.alpha_mode = 1;  // one pipeline, alpha from the constant
        return plan;
    }
    if (dual_source && layout.color_count == 1) {
        plan.main.alpha_mode = 2;
        return plan;
    }
    plan.alpha_pipeline = true;
    plan.main.alpha_write = 0;
    return plan;
}

void set_gx_render_pipeline_creator(GxRenderPipelineCreator creator) {
    std::lock_guard lock(g_creator_mu);
    g_creator = std::move(creator);
}

webgpu::Ref<WGPURenderPipeline> build_gx_pipeline_variant(const PipelineKey& key, const GxPipelineVariant& variant,
                                                          const char* name) {
    const command_processor::PipelineConfig& config = key.gx();
    const gfx::RenderTargetLayout& layout = key.layout;
    const gfx::PipelineId id = key.id;
    shader::OutputTarget targets[gfx::kMaxColorTargets];
    const uint32_t count = std::min(layout.color_count, gfx::kMaxColorTargets);
    for (uint32_t i = 0; i < count; ++i) targets[i].kind = layout.color_kinds[i];
    const shader::OutputLayout outputs{targets, count};
    // The write masks are not part of this key, so variants differing only in them share a module.
    const uint64_t module_key = shader::shader_key(config.shader, outputs, variant.alpha_mode);
    ShaderModuleMap::Module module = module_map().find(module_key);
    if (module) {
        count_shader_module_reuse();
    } else {
        push_validation_scope();
        const uint64_t start = monotonic_ns();
        ShaderModuleMap::Module made = adopt_shader_module(shader::create_shader_module(
            gfx::gpu::device(), config.shader, outputs, variant.alpha_mode, gfx::gpu::features().clip_distances));
        add_pipeline_time(kTimeModule, monotonic_ns() - start);
        // The pop comes first in the condition so that the scope is closed even when no module was
        // made. A failed module is not stored.
        if (!pop_validation_scope("GX shader") || !made) return nullptr;
        module = made;
        module_map().insert(module_key, std::move(made));
    }
    GxRenderPipelineCreator creator;
    {
        std::lock_guard lock(g_creator_mu);
        // Copied out so that the lock is not held during the slow creation call.
        creator = g_creator;
    }
    if (!creator) {
        log_report(kLog, kLogError, "GX Pipeline {:x} {}: no render pipeline creation installed", id, name);
        return nullptr;
    }
    const std::string label = format("GX Pipeline {:x} {}", id, name);
    const uint64_t start = monotonic_ns();
    // A state the device refuses fails this build instead of reaching the
    // device's error callback.
    push_validation_scope();
    auto pipeline = webgpu::adopt(creator(key, variant, module.get(), label.c_str()));
    const bool valid = pop_validation_scope("GX pipeline");
    // Taken after the pop, so this time includes waiting for validation, unlike the module time
    // above.
    add_pipeline_time(kTimePipeline, monotonic_ns() - start);
    if (!valid) return nullptr;
    return pipeline;  // holds its own reference to the module
}

CompiledPipeline build_gx_pipeline(const PipelineKey& key) {
    const GxBuildPlan plan = plan_gx_build(key.gx(), key.layout, gfx::gpu::features().dual_source_blending);
    webgpu::Ref<WGPURenderPipeline> alpha;
    if (plan.alpha_pipeline) {
        alpha = build_gx_pipeline_variant(key, {1, 0, 1, 0}, "alpha");
        // Half a pair is useless: if either variant fails, the whole result is empty, and the
        // cache records it as a failure.
        if (!alpha) return {};
    }
    webgpu::Ref<WGPURenderPipeline> main = build_gx_pipeline_variant(key, plan.main, "main");
    if (!main) return {};
    return CompiledPipeline::adopt(std::move(main), std::move(alpha));
}

// Clearing costs only recompilation later, since finished pipelines hold their own module
// references.
void clear_shader_module_cache() { module_map().clear(); }
void trim_shader_module_cache() { module_map().clear(); }
void shader_module_cache_size(gfx::MemoryStats& stats) { stats.shader_modules = module_map().size(); }

}  // namespace prism::pipeline
