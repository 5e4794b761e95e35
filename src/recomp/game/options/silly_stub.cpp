// No playful option is on: textures, light colours, ghosts and the world
// stay the game's.
#include "src/recomp/game/options/silly.h"

namespace recomp::silly {

void* recolourTexture(u32, u32, u32, u32) { return nullptr; }
void tintLightColour(u32&) {}
void scaleGhost(u32, u32) {}
void tintGhost(Ctx&, u32) {}
void worldFrame(Ctx&) {}

}  // namespace recomp::silly
