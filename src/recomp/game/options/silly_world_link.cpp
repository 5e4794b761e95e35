// The world modifiers' functions as the lower layers call them: each goes to
// what the world unit installed, and with nothing installed the game's own
// colours, ghosts and frames stay as they are.
#include "src/recomp/game/options/silly.h"

namespace recomp::silly {

namespace {
WorldLink g_link;
}

void setWorldLink(const WorldLink& link) { g_link = link; }

void tintLightColour(u32& rgba) {
    if (!g_link.tintMatColour) return;
    u8 rgb[3] = {u8(rgba >> 24), u8(rgba >> 16), u8(rgba >> 8)};
    g_link.tintMatColour(rgb);
    rgba = u32(rgb[0]) << 24 | u32(rgb[1]) << 16 | u32(rgb[2]) << 8 | (rgba & 0xFF);
}
void tintGhostColour(u32 ghost, u32 colourAddress) {
    if (g_link.tintGhostColour) g_link.tintGhostColour(ghost, colourAddress);
}
void tintGhost(Ctx& c, u32 ghost) {
    if (g_link.tintGhost) g_link.tintGhost(c, ghost);
}
bool ghostLightColour(u32 actor, int rgb[3]) { return g_link.ghostLightColour && g_link.ghostLightColour(actor, rgb); }
bool discoOn() { return g_link.discoOn && g_link.discoOn(); }
void discoColour(int, float rgb[3]) {
    if (g_link.discoColour) g_link.discoColour(rgb);
    else rgb[0] = rgb[1] = rgb[2] = 1;
}
void tintColour(u8 rgb[3]) {
    if (g_link.tintColour) g_link.tintColour(rgb);
}
void worldFrame(Ctx& c) {
    if (g_link.worldFrame) g_link.worldFrame(c);
}

}  // namespace recomp::silly
