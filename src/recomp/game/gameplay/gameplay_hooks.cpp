// The gameplay unit's game hooks as far as co-op, online play and the
// lighting need them: health changes (revive), ghost messages (who deals
// with a ghost, the beam flare, the ghost lights' events), the vacuum's
// drain (the ghost lights) and the player's appear point. The gameplay
// options themselves (damage and health scaling, hearts, ghost lights) are
// not built yet.
#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/game/coop/coop.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/ghost_lights.h"
#include "src/recomp/game/lights/scene_tags.h"
#include "src/recomp/game/online/online.h"

namespace recomp::gameplay {
namespace {

// r3 the actor, r4 its new health.
void onDamage(Ctx& c) {
    coop::reviveDowned(c);
    callOriginal(c, "fn_800B9488");
}

// r3 the ghost's AI object, r4 the message (its first word the type). A
// ghost told it is in the flashlight's beam (type 2) flares the beam.
void onGhostHpMessage(Ctx& c) {
    coop::trackGhostOwnership(c);
    const u32 ai = c.r[3], message = c.r[4];
    const u32 type = lights::isGuestPtr(message) ? rd32(message) : 0;
    if (lights::isGuestPtr(ai)) {
        const u32 ghost = rd32(ai + 0x808);
        if (type == 2) lights::beamFlare(ghost);
        lights::traceGhostAi(ghost, type, ai, message);
    }
    callOriginal(c, "fn_800C0F08");
}

// r3 the vacuum object: the ghost it holds at +24, on every drain tick.
void onVacuumDrain(Ctx& c) {
    if (lights::isGuestPtr(c.r[3])) lights::noteVacuumHold(rd32(c.r[3] + 24));
    callOriginal(c, "fn_80081BCC");
}

// r4 the tool data; the index found comes back in r3.
void onAppearIndex(Ctx& c) {
    const u32 toolData = c.r[4];
    callOriginal(c, "findOlloAppearIndex__Q24Veld9EnManagerFPQ24Veld8ToolDataUl");
    online::noteAppearPoint(toolData, static_cast<s32>(c.r[3]));
}

// r3 the tool data, r4 the index, r5 the key text, r6 the float result.
void onToolValue(Ctx& c) {
    const u32 toolData = c.r[3], index = c.r[4], keyAt = c.r[5], result = c.r[6];
    callOriginal(c, "getValue__Q24Veld8ToolDataCFiPCcPf");
    char key[16] = {};
    for (u32 i = 0; i + 1 < sizeof key; ++i) {
        key[i] = static_cast<char>(rd8(keyAt + i));
        if (!key[i]) break;
    }
    online::overrideAppearPosition(toolData, static_cast<s32>(index), key, result);
}

struct Registrar {
    Registrar() {
        hleRegister("fn_800B9488", onDamage);
        hleRegister("fn_800C0F08", onGhostHpMessage);
        hleRegister("fn_80081BCC", onVacuumDrain);
        hleRegister("findOlloAppearIndex__Q24Veld9EnManagerFPQ24Veld8ToolDataUl", onAppearIndex);
        hleRegister("getValue__Q24Veld8ToolDataCFiPCcPf", onToolValue);
    }
} s_registrar;

}  // namespace
}  // namespace recomp::gameplay
