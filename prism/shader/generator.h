#pragma once
// The GX shader generator: one WGSL module (entry points vs_main and
// fs_main) per shader configuration, variant byte and normal-output
// location. The text is a pure function of those inputs, the device's
// clip-distance capability and the process-wide switches.
#include <cstdint>
#include <string>

#include "prism/command_processor/pipeline_config.h"

namespace prism::shader {

struct GenerateOptions {
    // The device can write clip distances (and PRISM_NO_CLIP_DISTANCES is unset).
    bool clip_distances = false;
    // Directory of the shader dump; empty for none. By default PRISM_SHADER_DUMP.
    const char* dump_dir = nullptr;
    bool use_env_dump_dir = true;
};

std::string generate_wgsl(const command_processor::ShaderConfig& config, uint8_t variant, int32_t normal_location,
                          const GenerateOptions& options = {});

}  // namespace prism::shader
