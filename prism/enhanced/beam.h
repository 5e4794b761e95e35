#pragma once
// The realistic flashlight's parameters. The game never says which of its
// GX lights is the flashlight, so the scene's draws are watched: the spot
// lights of lit draws, the game's additive cone mesh (lens and axis) and its
// packed-depth shadow compare (the shadow map and its projection). At the
// scene end the flashlight is chosen and the beam rows of Fx are filled.
// FIFO thread only, except the flare request (config.h), which any thread
// raises.
#include <cstdint>
#include <memory>

#include "prism/command_processor/pipeline_config.h"
#include "prism/efb/texture_handle.h"
#include "prism/enhanced/fx_block.h"
#include "prism/enhanced/target_sizes.h"

namespace prism::enhanced {

// The chosen flashlight, in view space.
struct Flashlight {
    bool valid = false;
    float position[4] = {};  // w = 1
    float direction[3] = {};
    float cos_atten[3] = {};   // a0 + a1 c + a2 c^2
    float dist_atten[3] = {};  // k0 + k1 d + k2 d^2
    float color[4] = {};
    float own_position[3] = {};  // the spot's own position before the lens took its place
};

// What a draw tells the beam (classification, while the beam is active):
// its lit channel's spot lights, the shadow compare until one is found, and
// the cone mesh.
void collect_spot_lights(const command_processor::PipelineConfig& config);
void find_beam_shadow_map(const command_processor::PipelineConfig& config);
bool beam_shadow_found();
void capture_cone(const command_processor::PipelineConfig& config, uint32_t vertex_count);
// The cone draw is hidden while the beam replaces it.
bool beam_replaces_cone();

// Scene end: picks the scene's flashlight (`scene` counts scene ends from 1).
void choose_flashlight(uint32_t scene);
const Flashlight& flashlight();
// Scene end without a flashlight while the beam is on: the real time since
// the last such call (at most 0.25 s; 1/30 s with PRISM_BEAM_FREEZE_TIME) is
// added to the time it was off, which the next flare step takes.
void note_flashlight_missing();

// Fills the beam rows of `fx` and the plan's scattering target size; the
// flashlight's shadow map (when usable) goes to `shadow_map`.
void update_beam(Fx& fx, SceneEndPlan& plan, uint32_t target_width, uint32_t target_height,
                 texture::TextureHandle& shadow_map);
// The flare level the lit draws' beam gain follows.
float beam_flare();

// The cut (cosine of the cone edge) of GX angular coefficients: 0.82 when
// they give none.
float beam_cut(float a0, float a1, float a2);

// The frame's start: captures and the spot list forgotten; the flare and
// the clocks live on.
void begin_frame_beam();

namespace detail {
void reset_beam_for_test();
// A clock for the tests (seconds; null: the steady clock), and the frozen
// step of PRISM_BEAM_FREEZE_TIME.
void set_beam_clock_for_test(double (*now)());
void set_beam_frozen_for_test(bool frozen);
}  // namespace detail

}  // namespace prism::enhanced
