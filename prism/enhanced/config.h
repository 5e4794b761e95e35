#pragma once
// The enhanced renderer's configuration and light list.
//
// Threads: the main thread publishes the configuration once per host frame
// (set_config); the "Prism FIFO processor" takes a private copy before each
// draw (sync_config), which costs one atomic load while nothing was
// published. The copy, the light list with its shadow slots and the beam
// markers are the FIFO thread's alone. variant_mask reads the published
// record (under the configuration mutex) from the pipeline cache's threads;
// the beam-flare request and the light-shadow statistics are atomics any
// thread may touch.
#include <cstdint>

#include "prism/enhanced/records.h"

namespace prism::enhanced {

// ---- main thread ------------------------------------------------------------------

// Publishes the record; a changed one (field by field: floats as numbers, so
// a NaN is always a change and +0 equals -0) bumps the generation. Null does
// nothing.
void set_config(const EnhancedConfig* config);

// ---- FIFO thread --------------------------------------------------------------------

// Copies a newly published record; true when the pipelines must be made
// again (the master switch or the in-draw occlusion changed).
bool sync_config();
const EnhancedConfig& config();
// Bumped by every copy and every change of the light list: the light-shadow
// planning keys its reuse on it.
uint32_t state_revision();

// The records of one 0x0053 command in host order: the markers among the
// first 64 set the beam anchor, the rest replace the light list (nothing
// changes when it is the same bytes).
void set_extra_lights(const ExtraLight* records, uint32_t count);
uint32_t light_count();
const ExtraLight* lights();
// Shadow slot of light i: -1 for none.
int32_t shadow_slot(uint32_t i);
uint32_t shadow_light_count();
// The storage copy of the light list is current (cleared by every change and
// at the frame's start).
bool lights_uploaded();
void set_lights_uploaded(bool uploaded);
// The three beam markers of the last command, valid when all three came.
bool beam_markers_valid();
const float (*beam_markers())[3];
// The frame's start: the beam markers and the light upload are forgotten.
void begin_frame_lights();

// Predicates on the FIFO thread's copy.
bool ao_post();      // PRISM_ENH_AO_POST: occlusion as a pass at the scene's end
bool ao_active();    // enabled, ssao, and not the post pass
bool ao_in_draws();  // ao_active with an intensity above 0
bool atlas_mode();   // extra_shadow_mode 1
bool beam_active();  // enabled with a realistic flashlight

// ---- the pipeline cache's threads ------------------------------------------------

// Feature bits of the published record that decide which pipelines exist.
enum : uint32_t {
    kFeatureEnabled = 0x01,
    kFeatureGlow = 0x02,
    kFeatureDepthPrepass = 0x04,
    kFeatureCasters = 0x08,
    kFeatureBeam = 0x10,
    kFeatureNormals = 0x20,
};
uint32_t variant_mask();
// A copy of the published record (the prewarm thread's start).
EnhancedConfig published_config();

// ---- any thread -----------------------------------------------------------------------

// Atomic maximum into the pending flare request.
void raise_beam_flare(float level);
// The beam step takes the request (zeroing it).
float take_beam_flare_request();
// What the light-shadow passes drew last: lights shadowed, caster draws
// drawn and skipped. Each non-null pointer receives one.
void set_shadow_stats(uint32_t lights, uint32_t casters_drawn, uint32_t casters_skipped);
void shadow_stats(uint32_t* lights, uint32_t* casters_drawn, uint32_t* casters_skipped);

namespace detail {
// Tests: everything back to the start (nothing published, generation 0).
void reset_config_for_test();
uint32_t config_generation();
}  // namespace detail

}  // namespace prism::enhanced
