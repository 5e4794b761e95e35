// The developer unit's ten hooks, registered in order from the unit's
// static initialiser, and the three that co-op and online play stand on:
// the map set-up, the scene manager's step and the event-trigger check.
#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/dev/frame_hub.h"
#include "src/recomp/game/dev/guest_words.h"
#include "src/recomp/game/dev/hooks.h"
#include "src/recomp/game/dev/internal.h"
#include "src/recomp/game/dev/warps.h"
#include "src/recomp/game/online/online.h"
#include "src/recomp/game/options/rooms.h"
#include "src/recomp/game/unused_content/restored_content.h"
#include "src/recomp/game/unused_content/restored_switches.h"
#include "support/environment.h"

namespace recomp::dev {
namespace {

// QV_START_MAP / QV_START_APPEAR: the first set-up of the Gloamhall (map 2)
// sets up that map, at that entry point, instead; once a run.
void applyStartMap() {
    FrameCounters& f = counters();
    if (f.startMapApplied) return;
    const Switches& sw = switches();
    const u32 mapWord = words::word<words::kMap>();
    if (rd32(mapWord) != 2 || (sw.startMap < 0 && sw.startAppear == 0)) return;
    f.startMapApplied = true;
    if (sw.startMap >= kMapCount) {
        logf("[dev] QV_START_MAP=%d refused: no such map (0 to 13)", sw.startMap);
    } else if (sw.startMap >= 0) {
        logf("[dev] QV_START_MAP: loading map %d instead of the gloamhall", sw.startMap);
        wr32(mapWord, u32(sw.startMap));
    }
    if (sw.startAppear < 0) logf("[dev] QV_START_APPEAR=%d refused: no such appear point", sw.startAppear);
    else if (sw.startAppear > 0) wr32(words::word<words::kAppear>(), u32(sw.startAppear));
}

}  // namespace

void onMapSetUp(Ctx& c) {
    online::applyHostProgress(c);
    unused2::applyPilzTextureSet();
    applyStartMap();
    FrameCounters& f = counters();
    f.inGameScene = s64(rd32(words::word<words::kTargetScene>()));
    f.playerFrames = 0;
    f.framesSinceSetUp = 0;
    f.heldBack.clear();
    f.enteredByWarp = f.warpApplied;
    f.warpApplied = false;
    rooms::onMapChange();
    coop::setup(c);
    unused2::applyTextureSets(c);
    callOriginal(c, "fn_8000C188");
    online::placeAtHost(c);
}

void onSceneStep(Ctx& c) {
    online::frame(c);
    warpStep();
    callOriginal(c, "fn_8000B4A0");
}

void onEntryEvent(Ctx& c) {
    const u32 trigger = c.r[3];
    callOriginal(c, "fn_8002B6D4");
    if (online::enabled()) {
        c.r[3] = online::eventTriggerCheck(c, trigger, c.r[3] == 1) ? 1 : 0;
        return;
    }
    c.r[3] = entryEventAnswer(trigger, c.r[3]);
}

namespace {

// The scanner display's update (once per gameplay frame): the restored
// Scryglass modes, the game's body, the program's test aids, then the
// restored content's steps after it.
void onScannerDisplay(Ctx& c) {
    unused2::beforeScryglassHud(c);
    callOriginal(c, "fn_8003CFC0");
    runScannerStep(c);
    unused2::afterScryglassHud();
}

struct Registrar {
    Registrar() {
        setInfoOverlay(support::envFlag("QV_DEV_INFO"));
        hleRegister("fn_8000C188", onMapSetUp);
        hleRegister("fn_8002B6D4", onEntryEvent);
        hleRegister("fn_8018712C", onGalleryScreen);
        hleRegister("fn_8000B4A0", onSceneStep);
        hleRegister("fn_801D7114", onReportText);
        hleRegister("fn_800B172C", onInfoDisplay);
        hleRegister("fn_8003BEEC", onHudDraw);
        hleRegister("fn_8003EBB0", onOrthoView);
        hleRegister("QVChangeFrameBuffer__Fv", onFrameBufferChange);
        hleRegister("fn_8003CFC0", onScannerDisplay);
    }
} s_registrar;

}  // namespace
}  // namespace recomp::dev
