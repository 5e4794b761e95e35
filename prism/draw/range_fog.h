#pragma once
// Range-adjusted fog: the console scales a fragment's fog depth by a factor
// that grows with the fragment's horizontal distance from a centre column,
// so that objects at the sides of a wide view fog as their true distance
// says rather than their depth alone. The ten register entries are the
// factor (256 = 1.0) at 32, 64, ... 320 EFB pixels from the centre; the
// factor at the centre is 1 and it stays at the last entry past 320. Between
// the entries it is interpolated linearly. The draw path stages one factor
// per pixel column of the render target; the shader reads its column's.
#include <cstdint>
#include <vector>

#include "prism/command_processor/register_state.h"

namespace prism::draw {

// What the table depends on: the range registers and where the EFB's
// columns land in the render target (pixel = efb_x * scale + offset).
struct RangeFogKey {
    int16_t center = 0;
    uint16_t adj[10] = {};
    uint32_t width = 0;  // render-target columns
    float scale = 1.0f;
    float offset = 0.0f;
    bool operator==(const RangeFogKey&) const = default;
};

// The key for the current GX state and a render target `target_width`
// pixels wide: EFB units map to pixels as the viewport does (one to one for
// an empty or broken viewport).
RangeFogKey range_fog_key(const command_processor::RegisterState& g, uint32_t target_width);
// The factor at EFB x coordinate `x`.
float range_fog_factor(const RangeFogKey& key, float x);
// One factor per column, for the column's centre.
std::vector<float> range_fog_table(const RangeFogKey& key);

}  // namespace prism::draw
