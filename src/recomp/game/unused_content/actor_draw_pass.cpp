// The game's actor draw pass (fn_80060E70): each pass over the actors
// tells the lighting what it draws. Pass bits 0x30 of r3 draw the ghosts in
// their glow mode; any other pass draws the models the enhanced lighting
// lights as characters. The marks the draw found are put back afterwards,
// also when the game's body throws. With QV_EARLY_GHOSTS the game draws its
// early ghost shading: pass bits 0x10 become 0x00 and 0x30 become 0x20.
//
// The early ghost lighting (fn_8005A5D4, called from 0x80058290): with
// [enhancements] early_ghost_lighting, r7 = 64 and r9 = 2 for that call.
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/lights/scene_tags.h"
#include "src/recomp/game/unused_content/restored_switches.h"
#include "support/environment.h"

namespace recomp {

namespace {

constexpr u32 kPassBits = 0x30;

void actorDrawPass(Ctx& c) {
    const bool glow = (c.r[3] & kPassBits) == kPassBits;
    struct Marks {
        bool glow = lights::ghostGlowDraw(), lit = lights::litModelDraw();
        ~Marks() {
            lights::setGhostGlowDraw(glow);
            lights::setLitModelDraw(lit);
        }
    } previous;
    lights::setGhostGlowDraw(glow);
    lights::setLitModelDraw(!glow);
    static const bool early = support::envSwitch("QV_EARLY_GHOSTS").value_or(false);
    const u32 bits = c.r[3] & kPassBits;
    if (early && (bits == 0x10 || bits == 0x30)) c.r[3] = (c.r[3] & ~kPassBits) | (bits == 0x30 ? 0x20 : 0x00);
    callOriginal(c, "fn_80060E70");
}

void ghostLighting(Ctx& c) {
    if (c.lr == ver::mapped<0x80058290>() + 4 && unused2::earlyGhostLightingOn()) {
        c.r[7] = 64;
        c.r[9] = 2;
    }
    callOriginal(c, "fn_8005A5D4");
}

const HleRegistrar s_hook("fn_80060E70", actorDrawPass);
const HleRegistrar s_lighting("fn_8005A5D4", ghostLighting);

}  // namespace

}  // namespace recomp
