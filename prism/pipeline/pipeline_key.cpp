/*
 * Turns a configuration and a render target into a pipeline key in two chained hashes: the
 * configuration bytes seeded with the shader type, then the layout id seeded with that result. The
 * key makers store the configuration, hash it and finish in place().
 */
#include "prism/pipeline/pipeline_key.h"

#include <xxhash.h>

namespace prism::pipeline {

uint64_t config_hash(const command_processor::PipelineConfig& config) {
    return XXH3_64bits_withSeed(&config, sizeof(config), static_cast<uint64_t>(ShaderType::kGx));
}

uint64_t config_hash(const gfx::ClearPipelineConfig& config) {
    return XXH3_64bits_withSeed(&config, sizeof(config), static_cast<uint64_t>(ShaderType::kClear));
}

gfx::PipelineId pipeline_id(uint64_t hash, const gfx::RenderTargetLayout& layout) {
    return XXH3_64bits_withSeed(&layout.id, sizeof(layout.id), hash);
}

namespace {

// Needs key.config_hash set beforehand, since it seeds the id.
PipelineKey& place(PipelineKey& key, const gfx::RenderTargetLayout& layout) {
    key.layout = layout;
    key.id = pipeline::pipeline_id(key.config_hash, layout);
    return key;
}

}  // namespace

PipelineKey draw_pipeline_key(const command_processor::PipelineConfig& config, const gfx::RenderTargetLayout& layout) {
    PipelineKey key;
    auto& c = key.config.emplace<command_processor::PipelineConfig>(config);
    // Canonicalising comes before hashing, and the hash is taken from the stored copy, so the
    // key's bytes and config_hash agree.
    c.canonicalize();
    key.config_hash = config_hash(c);
    return place(key, layout);
}

PipelineKey gx_pipeline_key(const command_processor::PipelineConfig& config, const gfx::RenderTargetLayout& layout) {
    PipelineKey key;
    key.config.emplace<command_processor::PipelineConfig>(config);
    key.config_hash = config_hash(config);
    return place(key, layout);
}

PipelineKey clear_pipeline_key(const gfx::ClearPipelineConfig& config, const gfx::RenderTargetLayout& layout) {
    PipelineKey key;
    key.config.emplace<gfx::ClearPipelineConfig>(config);
    key.config_hash = config_hash(config);
    return place(key, layout);
}

PipelineKey with_layout(const PipelineKey& key, const gfx::RenderTargetLayout& layout) {
    // The copy keeps its config_hash; only the layout and id change.
    PipelineKey out = key;
    return place(out, layout);
}

}  // namespace prism::pipeline
