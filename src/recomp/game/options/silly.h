#pragma once
// The playful gameplay options as the graphics bridge and the developer
// hub see them.

#include "src/recomp/ctx.h"

namespace recomp::silly {

// A recoloured copy of a texture image in host memory, or null to draw the
// game's own.
void* recolourTexture(u32 image, u32 width, u32 height, u32 format);
// May replace a channel's material colour (RGBA8) in place.
void tintLightColour(u32& rgba);
// The ghost draw's size step (r3 the ghost draw's argument), before the
// game's routine runs, and its colour step after it.
void scaleGhost(u32 ghost, u32 r3);
void tintGhost(Ctx& c, u32 ghost);
// The ghost light's colour when the colour shuffle or disco tints this
// ghost (three 8-bit channels written, true); false leaves it as it was.
bool ghostLightColour(u32 actor, int rgb[3]);
// Disco: world lights take the cycling disco colour (channels 0.08..1).
bool discoOn();
void discoColour(int room, float rgb[3]);
// The silly-world modifiers, once per game frame from the developer hub.
void worldFrame(Ctx& c);

}  // namespace recomp::silly
