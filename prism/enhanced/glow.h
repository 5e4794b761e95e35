#pragma once
// The glow pass: the game's light sources (the additive draws the classifier
// kept) drawn again at half size into "Enhanced glow", depth-tested against
// the scene so that hidden sources do not glow; the scene end's bloom adds
// that buffer as its light-source term. Planning on the FIFO thread at every
// flush, the pass on the render worker after the scene pass it follows.
#include <cstdint>
#include <vector>

#include "prism/enhanced/classify.h"
#include "prism/gfx/recording.h"
#include "prism/webgpu/webgpu.h"

namespace prism::enhanced {

// What one queued glow operation draws.
struct GlowPassPlan {
    std::vector<EnhancedDraw> draws;
    uint64_t uniform_offset = 0;  // the glow Fx block
    bool clear = false;           // the frame's first glow operation
};

// Takes the glow list and queues the operation on the current scene pass;
// nothing when the list is empty.
void flush_glow();

// The operation on the scene's targets.
void run_glow_pass(WGPUCommandEncoder encoder, const gfx::ScenePassTargets& targets, const GlowPassPlan& plan);

// The glow draw's viewport and scissor scaled from the target to the glow
// buffer (gw x gh), the depth range reversed, all inside the buffer.
struct GlowPlacement {
    float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
    uint32_t scissor[4] = {};
    bool visible = false;  // some of it lies inside the buffer
};
GlowPlacement place_glow(const float viewport[6], uint32_t target_width, uint32_t target_height, uint32_t glow_width,
                         uint32_t glow_height);

namespace detail {
// PRISM_ENH_GLOWDBG as the glow planning reads it (-1: the switch).
void set_glow_debug_for_test(int64_t value);
void reset_glow_for_test();
// Plans made (the operation filled in) and operations the pass accepted.
uint32_t glow_plans_made();
uint32_t glow_ops_queued();
const GlowPassPlan& last_glow_plan();
}  // namespace detail

}  // namespace prism::enhanced
