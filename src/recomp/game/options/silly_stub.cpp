// No playful option is on: textures, light colours, ghosts and the world
// stay the game's.
#include "src/recomp/game/options/silly.h"

namespace recomp::silly {

void tintLightColour(u32&) {}
void scaleGhost(u32, u32) {}
void tintGhost(Ctx&, u32) {}
bool ghostLightColour(u32, int[3]) { return false; }
bool discoOn() { return false; }
void discoColour(int, float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 1; }
void worldFrame(Ctx&) {}

}  // namespace recomp::silly
