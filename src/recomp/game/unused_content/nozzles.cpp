/*
 * Runs the game's mode selector first, then re-types the player's nozzle actor to suit the mode it
 * left behind. A wanted type is used only once ready() finds its resource loaded; until then
 * ready() requests the load and a later selector call makes the change. With the setting off, the
 * hook acts only on a nozzle that still has type 8 or 9.
 */
#include "src/recomp/game/unused_content/nozzles.h"

#include <atomic>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/guest_regions.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/unused_content/model_file.h"
#include "support/environment.h"

namespace recomp::nozzles {

namespace {

constexpr u32 kTypeTable = 0x8033B590;      // 28-byte entries; +0 the resource index
constexpr u32 kResourceTable = 0x8034E46C;  // 52-byte entries
constexpr u32 kResourceEntries = 262;
constexpr u32 kPlayerType = 0x3C, kNozzle = 0x7A4, kVacuumMode = 0x1180, kNozzleType = 0x3C;
constexpr u32 kAir = 8, kWater = 9;

std::atomic<bool (*)()> g_setting{nullptr};
int g_logged = 0;  // game thread

bool enabled() {
    // The environment switch is read once, while the setting is asked on each call and so can
    // change during play.
    static const bool env = support::envSwitch("QV_NOZZLES").value_or(false);
    bool (*f)() = g_setting.load();
    return env || (f && f());
}

// The guest call works on the shared register context, so the copy puts back what the hooked game
// code expects to find on return.
u32 callSaved(Ctx& c, u32 fn, u32 a0, u32 a1 = 0) {
    const Ctx saved = c;
    const u32 r = callGuest(c, fn, a0, a1);
    c = saved;
    return r;
}

// Whether the nozzle type's resource is loaded; starts its load when it is
// neither loaded nor loading (ready at a later call).
bool ready(Ctx& c, u32 type) {
    const u32 entry = ver::mapped<kTypeTable>() + 28 * type;
    if (!isGuestRange(entry, 4, regions::kMainRam)) return false;
    const u32 index = rd32(entry);
    const u32 res = ver::mapped<kResourceTable>() + 52 * index;
    // The index comes from guest memory, so it is bounded before anything at res is read.
    if (index >= kResourceEntries || !isGuestRange(res, 52, regions::kMainRam)) return false;
    if (rd32(res + 8)) return true;
    // A non-zero word here counts as a load under way, which keeps repeated selector calls from
    // requesting it again.
    if (rd32(res + 0x30)) return false;
    static const u32 loader = findGuestSymbol("fn_800620F4__Fi");
    if (!loader) return false;
    callSaved(c, loader, index);
    logf("[nozzle] loading %s", models::guestName(rd32(res), "?").c_str());
    return false;
}

const HleRegistrar s_hook("fn_800B36B8", hle_fn_800B36B8);

}  // namespace

void hle_fn_800B36B8(Ctx& c) {
    const u32 player = c.r[3];
    // One check up to the mode word at 0x1180 also covers the smaller offsets read from the
    // player.
    const bool playerOk = isGuestRange(player, kVacuumMode + 4, regions::kMainRam);
    const u32 nozzle = playerOk ? rd32(player + kNozzle) : 0;
    if (!playerOk || !isGuestRange(nozzle, kNozzleType + 4, regions::kMainRam) || rd32(player + kPlayerType) == 179 ||
        rd32(player + kPlayerType) == 1) {
        callOriginal(c, "fn_800B36B8");
        return;
    }
    const bool on = enabled();
    callOriginal(c, "fn_800B36B8");
    const u32 mode = rd32(player + kVacuumMode), type = rd32(nozzle + kNozzleType);
    u32 wanted = mode == 5 ? 7 : 6;
    const bool restored = type == kAir || type == kWater;
    if (on) {
        // Both are asked for whatever the mode, so the first selection can start both loads.
        const bool air = ready(c, kAir), water = ready(c, kWater);
        // For example, mode 3 with the air resource loaded gives type 8; if it is not loaded, a
        // nozzle of type 9 falls back to 6, and one of type 6 is left alone.
        if (mode == 3 && air) wanted = kAir;
        else if (mode == 6 && water) wanted = kWater;
        else if (!restored) return;
    } else if (!restored) {
        return;
    }
    if (type == wanted) return;
    static const u32 retype = findGuestSymbol("fn_800B9064");
    if (!retype) return;
    callSaved(c, retype, player, wanted);
    if (g_logged < 40) {
        ++g_logged;
        logf("[nozzle] mode %u: nozzle type %u -> %u", mode, type, wanted);
    }
}

void connectSetting(bool (*airWaterNozzles)()) { g_setting.store(airWaterNozzles); }

namespace detail {
void resetForTest() { g_logged = 0; }
}  // namespace detail

}  // namespace recomp::nozzles
