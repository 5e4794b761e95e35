#pragma once
// Per-draw decisions of the enhanced renderer on the FIFO thread: which
// shader variant a draw's pipeline gets, and whether the draw is hidden,
// re-rendered into the glow buffer, or kept for the depth pre-pass and the
// light-shadow casters; the per-frame reset and the reaction to large EFB
// clears. The lists and caches are the FIFO thread's alone.
#include <cstdint>
#include <vector>

#include "prism/command_processor/pipeline_config.h"
#include "prism/command_processor/register_state.h"
#include "prism/gfx/draw_params.h"
#include "prism/gfx/render_pass.h"
#include "prism/gfx/render_target_layout.h"

namespace prism::enhanced {

// Shader variants (top two bits of flags3).
inline constexpr uint8_t kVariantPlain = 0, kVariantLit = 1, kVariantGhost = 2;
// Draw tags (0x0052): 0 not enhanced, 1 lit scene geometry, 2 a ghost in its
// glow mode.
inline constexpr uint8_t kTagNone = 0, kTagLit = 1, kTagGhost = 2;

// A recorded draw kept for the glow and light-shadow passes.
struct EnhancedDraw {
    gfx::DrawParams draw;                 // its pipeline replaced by the derived one
    gfx::PipelineId caster_pipeline = 0;  // 0: none
    float viewport[6] = {};               // x, y, width, height, min depth, max depth
    uint32_t scissor[4] = {};             // x, y, width, height
    int32_t pass_index = 0;
    uint32_t command_index = 0;
    // Glow debug log (glow draws only).
    uint32_t vertex_count = 0;
    uint32_t stage_count = 0;
    uint8_t lighting0 = 0;
    uint8_t has_normals = 0;  // the pre-pass pipeline also writes normals
};

// The game's 3D camera as the last tagged perspective draw had it.
struct CameraCapture {
    bool valid = false;
    float projection[4][4] = {};
    command_processor::Rect4f viewport;  // render-target pixels
};

// The variant index for the draw (0, 1 or 2).
uint8_t variant_for_draw(const command_processor::ShaderConfig& shader, uint8_t tag, bool additive);

// How the derived pipelines (glow, depth pre-pass, casters) are resolved:
// the draw path installs its GX draw resolve, so they are keyed, cached and
// prewarmed as every GX draw is; without one every derived id is 0.
using DerivedPipelineResolver = gfx::PipelineId (*)(const command_processor::PipelineConfig& config,
                                                    const gfx::RenderTargetLayout& layout);
// Returns the previous one.
DerivedPipelineResolver set_derived_pipeline_resolver(DerivedPipelineResolver resolver);

// True when the draw is not to be appended (hidden, or replaced by a draw
// appended here). Called for every draw while enhanced lighting is on,
// after its bindings and uniforms are ready.
bool classify_draw(const command_processor::PipelineConfig& config, uint8_t tag, uint32_t vertex_count,
                   const gfx::DrawParams& draw);

// Called by the graphics core when it starts recording a frame.
void begin_frame();
// An EFB copy that clears r of the target (colour, depth).
void note_efb_clear(float fraction, bool color, bool depth);

const std::vector<EnhancedDraw>& glow_draws();
const std::vector<EnhancedDraw>& shadow_casters();
inline constexpr size_t kMaxGlowDraws = 4096;
inline constexpr size_t kMaxShadowCasters = 32768;
const CameraCapture& camera_capture();
// Draws seen with tag 0, 1 and 2 or more since the last EFB clear or scene end.
const uint32_t* class_counters();
void reset_class_counters();
// Scene ends so far (the scene end advances it).
uint32_t scene_count();
void advance_scene_count();
// The glow pass began this frame, and the casters the light-shadow planning
// has taken: kept here because clears and the frame's start reset them.
bool glow_started();
void set_glow_started(bool started);
uint64_t casters_planned();
void set_casters_planned(uint64_t planned);
// Takes caster i's bindings, ranges and counts from its recorded draw as it
// stands now (merges may have grown it); its derived pipeline stays.
void refresh_caster(size_t i);
// The same for any kept draw (found by its pass and command index).
void refresh_kept_draw(EnhancedDraw& e);
// Moves the glow list out (it is empty afterwards).
std::vector<EnhancedDraw> take_glow_draws();

// Configuration properties the passes share.
bool is_additive(const command_processor::PipelineConfig& c);
bool glow_candidate(const command_processor::PipelineConfig& c);
bool writes_depth(const command_processor::PipelineConfig& c);
bool lines_points_or_wireframe(const command_processor::ShaderConfig& s);
bool has_srtg_stage(const command_processor::ShaderConfig& s, uint32_t max_stages = 16);
// The derived configurations of the glow, depth pre-pass and caster draws.
command_processor::PipelineConfig glow_config(const command_processor::PipelineConfig& c);
command_processor::PipelineConfig prepass_config(const command_processor::PipelineConfig& c);
command_processor::PipelineConfig caster_config(const command_processor::PipelineConfig& prepass);
// The stage walk of the variant choice: true when the draw counts as lit (or
// carries the game's shadow-map compare); `textured` tells whether a stage
// samples a map.
bool stage_walk_matches(const command_processor::ShaderConfig& s, bool lit, uint32_t max_stages, bool& textured);

namespace detail {
void reset_classify_for_test();
}  // namespace detail

}  // namespace prism::enhanced
