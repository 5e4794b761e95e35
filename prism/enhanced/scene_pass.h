#pragma once
// The scene end's operation on the render worker: the scene depth copied,
// the bloom chain, the flashlight scattering (realistic or volumetric), the
// post-pass occlusion, and the composite onto the game's picture.
#include <cstdint>

#include "prism/enhanced/fx_block.h"
#include "prism/enhanced/scene_end.h"
#include "prism/enhanced/target_sizes.h"
#include "prism/gfx/recording.h"

namespace prism::enhanced {

// Bloom level sizes: level 0 the half size, each next one halved (a
// dimension below 3 gives 1).
void bloom_level_sizes(uint32_t width, uint32_t height, Size2 out[6]);
// The volumetric target: target / divisor, at most 720 (divisor 2) or 540
// (divisor 4) rows with the aspect kept.
Size2 volumetric_size(uint32_t width, uint32_t height, uint32_t divisor);

// Runs the plan (uniform offsets in the shared uniform buffer) on the
// scene's targets.
void run_scene_end(WGPUCommandEncoder encoder, const gfx::ScenePassTargets& targets, const SceneEndPlan& plan,
                   const texture::TextureHandle& beam_shadow_map);

}  // namespace prism::enhanced
