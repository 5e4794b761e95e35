// The game's actor draw pass (fn_80060E70): each pass over the actors
// tells the lighting what it draws. Pass bits 0x30 of r3 draw the ghosts in
// their glow mode; any other pass draws the models the enhanced lighting
// lights as characters. The marks the draw found are put back afterwards,
// also when the game's body throws.
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/game/lights/scene_tags.h"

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
    callOriginal(c, "fn_80060E70");
}

const HleRegistrar s_hook("fn_80060E70", actorDrawPass);

}  // namespace

}  // namespace recomp
