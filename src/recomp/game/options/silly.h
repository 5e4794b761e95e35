#pragma once
// The playful gameplay options as the graphics bridge, the light passes, the
// rules hooks and the developer hub see them. The world modifiers live above
// these layers (src/recomp/game/silly/world.h) and install their functions
// here at start-up; until then every function leaves the game as it is.

#include "src/recomp/ctx.h"

namespace recomp::silly {

// A recoloured copy of a texture image in host memory, or null to draw the
// game's own.
void* recolourTexture(u32 image, u32 width, u32 height, u32 format);
// May replace a channel's material colour (RGBA8) in place.
void tintLightColour(u32& rgba);
// Around the ghost layer's draw routine: before it with the address of the
// ghost's three colour bytes, after it to set the glow colours.
void tintGhostColour(u32 ghost, u32 colourAddress);
void tintGhost(Ctx& c, u32 ghost);
// The ghost light's colour when the colour shuffle or disco tints this
// ghost (three 8-bit channels written, true); false leaves it as it was.
bool ghostLightColour(u32 actor, int rgb[3]);
// Disco: world lights take the cycling disco colour (channels 0.08..1).
bool discoOn();
void discoColour(int room, float rgb[3]);
// Disco: the room's ambient colour (three bytes in and out).
void tintColour(u8 rgb[3]);
// The silly-world modifiers, once per game frame from the developer hub.
void worldFrame(Ctx& c);

// The functions the world modifiers install (null members stay inert).
struct WorldLink {
    void (*tintMatColour)(u8 rgb[3]) = nullptr;
    void (*tintGhostColour)(u32 ghost, u32 colourAddress) = nullptr;
    void (*tintGhost)(Ctx& c, u32 ghost) = nullptr;
    bool (*ghostLightColour)(u32 actor, int rgb[3]) = nullptr;
    bool (*discoOn)() = nullptr;
    void (*discoColour)(float rgb[3]) = nullptr;
    void (*tintColour)(u8 rgb[3]) = nullptr;
    void (*worldFrame)(Ctx& c) = nullptr;
};
void setWorldLink(const WorldLink& link);

}  // namespace recomp::silly
