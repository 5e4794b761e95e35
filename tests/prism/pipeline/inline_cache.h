#pragma once
// The pipeline cache on the calling thread, building nothing: a draw's
// configuration is read back from the keys the cache knows. For tests of the
// draw road, which resolves through the cache itself.
#include <gtest/gtest.h>

#include "prism/command_processor/pipeline_config.h"
#include "prism/pipeline/pipeline_cache.h"

namespace prism::test {

inline void start_inline_pipeline_cache() {
    pipeline::PipelineCacheSettings cache;
    cache.workers = false;
    pipeline::set_pipeline_cache_settings(cache);
    pipeline::set_gx_pipeline_factory([](const pipeline::PipelineKey&) { return pipeline::CompiledPipeline{}; });
    pipeline::initialize_pipeline_cache();
}

inline void stop_inline_pipeline_cache() {
    pipeline::shutdown_pipeline_cache();
    pipeline::set_gx_pipeline_factory({});
    pipeline::set_pipeline_cache_settings({});
}

// The configuration a pipeline was made from (each known key keeps the id of
// its first draw).
inline command_processor::PipelineConfig config_of(gfx::PipelineId id) {
    for (const pipeline::KnownConfig& k : pipeline::known_configs())
        if (k.key.id == id) return k.key.gx();
    ADD_FAILURE() << "no configuration made pipeline " << id;
    return {};
}

}  // namespace prism::test
