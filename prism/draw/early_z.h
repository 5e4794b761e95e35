#pragma once
// Recording an alpha-tested draw as a depth-only prepass and a colour draw
// that accepts equal depth, so the colour draw keeps early depth testing.
#include <cstdint>

#include "prism/command_processor/pipeline_config.h"

namespace prism::gx {

// The GX alpha test for one alpha value.
bool alpha_test_passes(const AlphaCompare& compare, uint32_t alpha);
// Derives the prepass and colour configs; false when the draw does not
// qualify (no depth test and update, no alpha test that can fail, or
// shader features the prepass would change).
bool split_early_z(const PipelineConfig& config, PipelineConfig& prepass, PipelineConfig& color);

// The split policy: PRISM_EARLY_Z_SPLIT / PRISM_EARLY_Z_MERGE (read once;
// unset: by kAccuracyEarlyZSplit / kAccuracyEarlyZMerge, "0" never,
// anything else always).
bool early_z_split_allowed(uint32_t accuracy_flags);
bool early_z_merge_allowed(uint32_t accuracy_flags);

}  // namespace prism::gx
