#pragma once
// The playful gameplay options as the graphics bridge sees them.

#include "src/recomp/ctx.h"

namespace recomp::silly {

// A recoloured copy of a texture image in host memory, or null to draw the
// game's own.
void* recolourTexture(u32 image, u32 width, u32 height, u32 format);
// May replace a channel's material colour (RGBA8) in place.
void tintLightColour(u32& rgba);

}  // namespace recomp::silly
