#pragma once
// Records for the enhanced renderer's tests: the configuration as the
// settings' defaults make it (switched on), lights and beam markers, and
// synthetic GX pipeline configurations built field by field.
#include <cstdint>

#include "prism/command_processor/pipeline_config.h"
#include "prism/enhanced/records.h"

namespace prism::enhanced::test {

// The settings' defaults at the High preset, switched on.
inline EnhancedConfig defaults() {
    EnhancedConfig c;
    c.enabled = 1;
    c.per_pixel_lighting = 1;
    c.flashlight_quality = 1;
    c.flashlight_softness = 0.6f;
    c.flashlight_specular = 0.6f;
    c.soft_shadows = 1;
    c.soft_shadow_quality = 2;
    c.soft_shadow_radius = 1.0f;
    c.soft_shadow_penumbra = 6.0f;
    c.shadow_darkness = 0.9f;
    c.shadow_ambient_keep = 0.25f;
    c.extra_lights = 1;
    c.extra_light_intensity = 1.0f;
    c.extra_light_saturation = 1.6f;
    c.extra_light_shadows = 1;
    c.extra_shadow_quality = 1;
    c.extra_shadow_mode = 1;
    c.extra_shadow_lights = 4;
    c.extra_shadow_map_size = 512;
    c.extra_shadow_softness = 14.0f;
    c.volumetric_beam = 1;
    c.volumetric_intensity = 2.0f;
    c.volumetric_quality = 1;
    c.bloom = 1;
    c.bloom_intensity = 0.5f;
    c.bloom_threshold = 0.8f;
    c.bloom_radius = 1.0f;
    c.bloom_flashlight_suppress = 0.6f;
    c.bloom_scene = 0.12f;
    c.bloom_emissive = 0.6f;
    c.ssao = 1;
    c.ssao_intensity = 0.4f;
    c.ssao_radius = 60.0f;
    c.realistic_flashlight = 2;
    c.beam_density = 1.0f;
    c.beam_dust = 1.0f;
    return c;
}

inline ExtraLight light(float x, float y, float z, float radius, float intensity, uint32_t id) {
    ExtraLight l;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.color[0] = l.color[1] = l.color[2] = 1;
    l.radius = radius;
    l.intensity = intensity;
    l.id = id;
    return l;
}

inline ExtraLight marker(uint32_t k, float x, float y, float z) {
    ExtraLight m;
    m.position[0] = x;
    m.position[1] = y;
    m.position[2] = z;
    m.flags = kExtraLightMarker;
    m.id = kBeamMarkerId + k;
    return m;
}

// GX numbers of the configurations below.
inline constexpr uint32_t kBlend = 1, kOne = 1, kSrcAlpha = 4, kInvSrcAlpha = 5;
inline constexpr uint32_t kSpot = 1, kTexC = 8, kCompGr16Gt = 10, kSrtg = 10;

// One TEV stage, untextured, unlit, opaque, writing colour, alpha and depth.
inline command_processor::PipelineConfig plain() {
    command_processor::PipelineConfig c;
    c.shader.stage_count = 1;
    c.depth_test = 1;
    c.depth_update = 1;
    return c;
}
inline command_processor::PipelineConfig lit(command_processor::PipelineConfig c) {
    c.shader.channels[0].lighting = 1;
    return c;
}
inline command_processor::PipelineConfig textured(command_processor::PipelineConfig c) {
    c.shader.stages[0].tex_map = 0;
    c.shader.stages[0].tex_coord = 0;
    return c;
}
inline command_processor::PipelineConfig additive(command_processor::PipelineConfig c, uint32_t src = kSrcAlpha) {
    c.blend_mode = kBlend;
    c.blend_src = src;
    c.blend_dst = kOne;
    return c;
}
// The game's packed-depth shadow compare in a second stage.
inline command_processor::PipelineConfig shadow_compare(command_processor::PipelineConfig c) {
    c.shader.stage_count = 2;
    c.shader.stages[0].tex_map = 1;
    c.shader.stages[0].tex_coord = 1;
    c.shader.stages[1].tex_map = 2;
    c.shader.stages[1].tex_coord = 2;
    c.shader.stages[1].alpha_op = kCompGr16Gt;
    c.shader.stages[1].color_b = kTexC;
    return c;
}
inline uint8_t variant_of(const command_processor::PipelineConfig& c) { return uint8_t(c.shader.flags3 >> 6); }

}  // namespace prism::enhanced::test
