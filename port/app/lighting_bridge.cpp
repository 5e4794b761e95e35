#include "port/app/lighting_bridge.h"

#include <mutex>

#include "port/base/settings.h"
#include "src/recomp/game/lights/install.h"

namespace port {

namespace {

recomp::lights::LightingSettings readLighting() {
    const auto& e = settings().enhanced_lighting;
    const auto& r = settings().rendering;
    recomp::lights::LightingSettings s;
    s.enabled = e.enabled;
    s.preset = static_cast<int>(e.preset);
    s.per_pixel_lighting = e.per_pixel_lighting;
    s.flashlight_quality = e.flashlight_quality;
    s.flashlight_softness = e.flashlight_softness;
    s.flashlight_specular = e.flashlight_specular;
    s.soft_shadows = e.soft_shadows;
    s.soft_shadow_quality = e.soft_shadow_quality;
    s.soft_shadow_radius = e.soft_shadow_radius;
    s.soft_shadow_penumbra = e.soft_shadow_penumbra;
    s.shadow_darkness = e.shadow_darkness;
    s.shadow_ambient_keep = e.shadow_ambient_keep;
    s.shadow_map_size = e.shadow_map_size;
    s.extra_lights = e.extra_lights;
    s.extra_light_intensity = e.extra_light_intensity;
    s.extra_light_saturation = e.extra_light_saturation;
    s.extra_light_shadows = e.extra_light_shadows;
    s.extra_shadow_quality = e.extra_shadow_quality;
    s.extra_shadow_mode = e.extra_shadow_mode;
    s.extra_shadow_lights = e.extra_shadow_lights;
    s.extra_shadow_map_size = e.extra_shadow_map_size;
    s.extra_shadow_softness = e.extra_shadow_softness;
    s.volumetric_beam = e.volumetric_beam;
    s.volumetric_intensity = e.volumetric_intensity;
    s.volumetric_quality = e.volumetric_quality;
    s.realistic_flashlight = e.realistic_flashlight;
    s.beam_density = e.beam_density;
    s.beam_dust = e.beam_dust;
    s.bloom = e.bloom;
    s.bloom_intensity = e.bloom_intensity;
    s.bloom_threshold = e.bloom_threshold;
    s.bloom_radius = e.bloom_radius;
    s.bloom_flashlight_suppress = e.bloom_flashlight_suppress;
    s.bloom_scene = e.bloom_scene;
    s.bloom_emissive = e.bloom_emissive;
    s.ssao = e.ssao;
    s.ssao_intensity = e.ssao_intensity;
    s.ssao_radius = e.ssao_radius;
    s.shadow_render_resolution = r.shadow_render_resolution;
    s.shadow_widescreen = r.shadow_widescreen;
    s.shadow_any_distance = r.shadow_any_distance;
    return s;
}

void writePreset(const recomp::lights::PresetValues& v) {
    auto& e = settings().enhanced_lighting;
    e.soft_shadow_quality = v.soft_shadow_quality;
    e.volumetric_quality = v.volumetric_quality;
    e.extra_shadow_quality = v.extra_shadow_quality;
    e.extra_shadow_lights = v.extra_shadow_lights;
    e.extra_shadow_map_size = v.extra_shadow_map_size;
}

}  // namespace

void connectLighting() {
    static std::once_flag once;
    std::call_once(once, [] { recomp::lights::install({&readLighting, &writePreset}); });
}

}  // namespace port
