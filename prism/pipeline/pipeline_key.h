#pragma once
// The key of one pipeline: what it is made of (the shader type and its
// configuration), the render target it draws into, and the two hashes. A
// draw makes it once, where it knows its configuration and its target; the
// key then goes down unchanged: the pipeline cache finds or queues the
// pipeline by it, the builders make the pipeline from it, and the cache
// database stores its configuration (the target is the next run's own).
#include <cstdint>
#include <variant>

#include "prism/command_processor/pipeline_config.h"
#include "prism/gfx/pipeline_resolver.h"
#include "prism/gfx/render_pass.h"
#include "prism/gfx/render_target_layout.h"

namespace prism::pipeline {

enum class ShaderType : uint8_t { kClear = 0, kGx = 1 };

struct PipelineKey {
    // The configuration as it is hashed and stored (a GX one canonical); its
    // kind is the shader type.
    std::variant<command_processor::PipelineConfig, gfx::ClearPipelineConfig> config;
    uint64_t config_hash = 0;  // XXH3-64 of the configuration bytes seeded with the type
    gfx::RenderTargetLayout layout;
    gfx::PipelineId id = 0;  // XXH3-64 of the layout id seeded with the config hash

    ShaderType type() const { return config.index() == 0 ? ShaderType::kGx : ShaderType::kClear; }
    const command_processor::PipelineConfig& gx() const { return std::get<command_processor::PipelineConfig>(config); }
    const gfx::ClearPipelineConfig& clear() const { return std::get<gfx::ClearPipelineConfig>(config); }
};

// A draw's key: its configuration canonicalised, into its target.
PipelineKey draw_pipeline_key(const command_processor::PipelineConfig& config, const gfx::RenderTargetLayout& layout);
// The key of a configuration that is canonical already (a variant, a stored
// row); a stored one names no target and keeps the empty layout.
PipelineKey gx_pipeline_key(const command_processor::PipelineConfig& config,
                            const gfx::RenderTargetLayout& layout = {});
PipelineKey clear_pipeline_key(const gfx::ClearPipelineConfig& config, const gfx::RenderTargetLayout& layout = {});
// The same configuration into another target.
PipelineKey with_layout(const PipelineKey& key, const gfx::RenderTargetLayout& layout);

uint64_t config_hash(const command_processor::PipelineConfig& config);
uint64_t config_hash(const gfx::ClearPipelineConfig& config);
gfx::PipelineId pipeline_id(uint64_t config_hash, const gfx::RenderTargetLayout& layout);

}  // namespace prism::pipeline
