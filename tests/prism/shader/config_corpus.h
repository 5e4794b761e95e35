#pragma once
// Shader configurations for the tests: a plain base (one stage, position
// only) and seeded random configurations drawn from the GX value ranges.
#include <cstdint>
#include <random>
#include <vector>

#include "prism/command_processor/pipeline_config.h"

namespace prism::test {

// Position as three big-endian f32 at offset 0 of a 12-byte vertex; one
// stage passing colour channel 0 (COLOR0A0) through.
command_processor::ShaderConfig base_shader_config();
command_processor::PipelineConfig base_pipeline_config();

// A random configuration; most of them pass validation, some do not.
command_processor::PipelineConfig random_pipeline_config(std::mt19937& rng);

// `count` random configurations that pass validation, from a fixed seed.
std::vector<command_processor::PipelineConfig> valid_corpus(size_t count, uint32_t seed);

// Valid configurations with one to four damaged bytes that still pass
// validation, as a broken file might hold them.
std::vector<command_processor::PipelineConfig> damaged_valid_corpus(size_t count, uint32_t seed);

}  // namespace prism::test
