#pragma once
// The end of the game's 3D scene (extension command 0x0054) on the FIFO
// thread: the scene is counted and logged, and while the realistic
// flashlight is on the scene's flashlight is chosen and the beam's rows of
// the scene's FX block are filled. The passes plan their effects (bloom,
// scattering, composite) from the scene end's work.
#include <cstdint>
#include <memory>

#include "prism/efb/texture_handle.h"
#include "prism/enhanced/fx_block.h"

namespace prism::enhanced {

void scene_end();

// What the last scene end made: the scene's FX block with the beam rows,
// the plan (effect mask with kEffectRealisticFlashlight when the beam is to
// be drawn, the scattering size) and the flashlight's shadow map.
struct SceneEndWork {
    uint32_t scene = 0;  // the scene count it was made at; 0 none yet
    Fx fx{};
    SceneEndPlan plan;
    texture::TextureHandle beam_shadow_map;
};
const SceneEndWork& last_scene_end();

namespace detail {
void reset_scene_end_for_test();
}  // namespace detail

}  // namespace prism::enhanced
