/*
 * Ties the lighting handlers to the game's functions by guest symbol name; a handler stands in
 * front of the game's code and runs it itself where it is wanted, as onLightFrame does through
 * callOriginal.
 */
#include "src/recomp/game/lights/install.h"

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/game/gx/bridge.h"
#include "src/recomp/game/lights/ghost_lights.h"
#include "src/recomp/game/lights/light_list.h"
#include "src/recomp/game/lights/shadow_camera.h"
#include "src/recomp/game/lights/world_effects.h"

namespace recomp::lights {

void install(const SettingsSource& settings) {
    // Comes before the hooks, so that none is registered without its settings source.
    setSettingsSource(settings);
    hleRegister("fn_8000BB98", onLightFrame);
    hleRegister("fn_80029050", onRoomsLit);
    hleRegister("fn_800293A8", onShadowState);
    hleRegister("fn_8005D984", onShadowCamera);
    hleRegister("fn_8005D8CC", afterShadowPass);
    hleRegister("fn_8005DCA0", onShadowDrawA);
    hleRegister("fn_8005DD50", onShadowDrawB);
    hleRegister("getResource__10JKRArchiveFUlPCc", onArchiveResource);
    hleRegister("fn_8015FE9C", onEmitterCreate);
    hleRegister("fn_80029250", onLightningStrike);
    gx::setGhostDrawObserver(noteGhostDraw);
}

}  // namespace recomp::lights
