/*
 * Hashes a shader configuration into a 64-bit key, and turns the same inputs into WGSL text and
 * then a WebGPU module labelled with that key. The output layout enters only as the index of its
 * normal output, which feeds both the key and the generator. Time spent in the two steps is added
 * to process-wide counters.
 */
#include "prism/shader/shader_module.h"

#include <fmt/core.h>
#include <xxhash.h>

#include <atomic>
#include <cstdlib>

#include "prism/base/activity.h"
#include "prism/shader/generator.h"
#include "support/environment.h"

namespace prism::shader {

namespace {
std::atomic<uint64_t> g_times[2];
}  // namespace

int32_t normal_output_location(const OutputLayout& outputs) {
    int32_t loc = -1;
    for (size_t i = 0; i < outputs.count; ++i)
        if (outputs.targets[i].kind == 1) loc = static_cast<int32_t>(i);
    return loc;
}

// Each hash seeds the next, so the key depends on all three parts. The first covers the raw bytes
// of config, any padding included, so equal configurations must match byte for byte to share a
// key.
uint64_t shader_key(const command_processor::ShaderConfig& config, int32_t normal_location, uint8_t variant) {
    const uint64_t h1 = XXH3_64bits_withSeed(&config, sizeof config, 0);
    const uint32_t loc = static_cast<uint32_t>(normal_location);
    // Splitting by shifts gives the same byte order on every host; -1 hashes as four 0xFF bytes.
    const uint8_t loc_bytes[4] = {static_cast<uint8_t>(loc), static_cast<uint8_t>(loc >> 8),
                                  static_cast<uint8_t>(loc >> 16), static_cast<uint8_t>(loc >> 24)};
    const uint64_t h2 = XXH3_64bits_withSeed(loc_bytes, 4, h1);
    return XXH3_64bits_withSeed(&variant, 1, h2);
}

uint64_t shader_key(const command_processor::ShaderConfig& config, const OutputLayout& outputs, uint8_t variant) {
    return shader_key(config, normal_output_location(outputs), variant);
}

std::string shader_label(uint64_t key) { return fmt::format("GX Shader {:x}", key); }

uint64_t shader_time_ns(int slot) { return slot == 0 || slot == 1 ? g_times[slot].load() : 0; }

WGPUShaderModule create_shader_module(WGPUDevice device, const command_processor::ShaderConfig& config,
                                      const OutputLayout& outputs, uint8_t variant, bool clip_distances) {
    const int32_t loc = normal_output_location(outputs);
    // Read once, at the first call; later changes to the environment have no effect.
    static const bool no_clip = support::envFlag("PRISM_NO_CLIP_DISTANCES");
    GenerateOptions options;
    options.clip_distances = clip_distances && !no_clip;
    const uint64_t t0 = monotonic_ns();
    const std::string text = generate_wgsl(config, variant, loc, options);
    const uint64_t t1 = monotonic_ns();
    g_times[0] += t1 - t0;
    const std::string label = shader_label(shader_key(config, loc, variant));
    WGPUShaderSourceWGSL src{};
    src.chain.sType = WGPUSType_ShaderSourceWGSL;
    src.code = WGPUStringView{text.c_str(), WGPU_STRLEN};
    WGPUShaderModuleDescriptor desc{};
    desc.nextInChain = &src.chain;
    desc.label = WGPUStringView{label.c_str(), WGPU_STRLEN};
    WGPUShaderModule module = wgpuDeviceCreateShaderModule(device, &desc);
    g_times[1] += monotonic_ns() - t1;
    return module;
}

}  // namespace prism::shader
