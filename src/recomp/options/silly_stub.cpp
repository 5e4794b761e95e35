// No playful option is on: textures and light colours stay the game's.
#include "src/recomp/options/silly.h"

namespace recomp::silly {

void* recolourTexture(u32, u32, u32, u32) { return nullptr; }
void tintLightColour(u32&) {}

}  // namespace recomp::silly
