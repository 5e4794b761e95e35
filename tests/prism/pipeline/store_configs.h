#pragma once
// Configurations and a bare pipeline cache for the tests of the stores.
#include <xxhash.h>

#include <cstdint>

#include "prism/pipeline/pipeline_cache.h"
#include "prism/pipeline/pipeline_db.h"

namespace store_test {

// A valid GX configuration (one TEV stage, a direct float position), in its
// canonical form; `number` goes into the depth bias, so configurations of
// different numbers differ.
inline prism::command_processor::PipelineConfig valid_gx(uint32_t depth_func = 3, uint32_t number = 0) {
    prism::command_processor::PipelineConfig c;
    c.shader.stage_count = 1;
    c.shader.attrs[9] = {1, 3, 4, 0, 0, 0, 0, 0};
    c.depth_func = depth_func;
    c.depth_bias = static_cast<float>(number);
    c.canonicalize();
    return c;
}
inline prism::command_processor::PipelineConfig numbered_config(uint32_t number) { return valid_gx(3, number); }

inline uint64_t gx_hash(const prism::command_processor::PipelineConfig& c) {
    return XXH3_64bits_withSeed(&c, sizeof c, 1);
}

// The writer's request for a configuration's row.
inline prism::pipeline::PipelineDbRequest upsert_request(const prism::command_processor::PipelineConfig& c,
                                                         uint32_t first) {
    prism::pipeline::PipelineDbRequest r;
    r.type = 1;
    r.hash = gx_hash(c);
    r.config_version = 15;
    r.config.assign(reinterpret_cast<const uint8_t*>(&c), reinterpret_cast<const uint8_t*>(&c) + sizeof c);
    r.first_frame_used = first;
    return r;
}

// The pipeline cache with no stores attached and builds on the caller's
// thread: what the tests of one store need of it.
inline void start_bare_cache() {
    prism::pipeline::set_pipeline_store_hooks({});
    prism::pipeline::PipelineCacheSettings s;
    s.workers = false;
    prism::pipeline::set_pipeline_cache_settings(s);
    prism::pipeline::initialize_pipeline_cache();
}

}  // namespace store_test
