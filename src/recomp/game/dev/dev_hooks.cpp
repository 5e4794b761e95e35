// The developer unit's game hooks as far as co-op and online play need them:
// the map set-up, the scene manager's per-frame step and the event-trigger
// condition. The developer tools themselves (warps, schedules, overlays) are
// not built yet.
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/online/online.h"

namespace recomp::dev {
namespace {

// The game sets up a map (at every game start).
void onMapSetUp(Ctx& c) {
    online::applyHostProgress(c);
    coop::setup(c);
    callOriginal(c, "fn_8000C188");
    online::placeAtHost(c);
}

// The scene manager's step, once per game frame: the online session runs here.
void onSceneStep(Ctx& c) {
    online::frame(c);
    callOriginal(c, "fn_8000B4A0");
}

// The event-trigger condition (r3 the trigger in, the answer out).
void onEntryEvent(Ctx& c) {
    const u32 trigger = c.r[3];
    callOriginal(c, "fn_8002B6D4");
    if (online::enabled()) c.r[3] = online::eventTriggerCheck(c, trigger, c.r[3] == 1) ? 1 : 0;
}

struct Registrar {
    Registrar() {
        hleRegister("fn_8000C188", onMapSetUp);
        hleRegister("fn_8000B4A0", onSceneStep);
        hleRegister("fn_8002B6D4", onEntryEvent);
    }
} s_registrar;

}  // namespace
}  // namespace recomp::dev
