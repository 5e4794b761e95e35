#pragma once
// Checks of configurations read back from files and databases: every value
// the shader generator or the pipeline build would treat as fatal is
// refused here first, with a short reason. The value rules are those of
// config_rules.h, which the generator asserts.
#include <cstdint>

#include "prism/command_processor/pipeline_config.h"

namespace prism::shader {

// Null when the GX configuration is usable, else the reason of the first
// failing check.
const char* validate_pipeline_config(const command_processor::PipelineConfig& config);

}  // namespace prism::shader

namespace prism::shader {

// The same for the 8-byte clear configuration.
const char* validate_clear_config(const uint8_t bytes[8]);

}  // namespace prism::shader
