#pragma once
// Shader keys and shader modules: the 64-bit key of (configuration, normal
// output location, variant) and the module made from the generated WGSL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "prism/command_processor/pipeline_config.h"
#include "prism/webgpu/webgpu.h"

namespace prism::shader {

// One colour output of the pipeline's render target layout; kind 1 marks
// the normal output.
struct OutputTarget {
    uint8_t kind = 0;
};
struct OutputLayout {
    const OutputTarget* targets = nullptr;
    size_t count = 0;
};

// Index of the last output of kind 1, or -1.
int32_t normal_output_location(const OutputLayout& outputs);

uint64_t shader_key(const command_processor::ShaderConfig& config, int32_t normal_location, uint8_t variant);
uint64_t shader_key(const command_processor::ShaderConfig& config, const OutputLayout& outputs, uint8_t variant);

// "GX Shader {:x}" of the key.
std::string shader_label(uint64_t key);

// Generation and module creation totals in nanoseconds (slots 0 and 1).
uint64_t shader_time_ns(int slot);

// Generates the WGSL and creates the module on `device`; errors surface
// through the caller's error scopes. `clip_distances` is the device's
// capability (PRISM_NO_CLIP_DISTANCES turns it off).
WGPUShaderModule create_shader_module(WGPUDevice device, const command_processor::ShaderConfig& config,
                                      const OutputLayout& outputs, uint8_t variant, bool clip_distances);

}  // namespace prism::shader
