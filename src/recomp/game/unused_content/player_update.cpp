#include "src/recomp/game/unused_content/player_update.h"

#include "src/recomp/console/core/dispatch.h"

namespace recomp {

namespace {
PlayerUpdateHooks g_hooks;
const HleRegistrar s_hook("fn_800B783C", hle_fn_800B783C);
}  // namespace

void setPlayerUpdateHooks(const PlayerUpdateHooks& hooks) { g_hooks = hooks; }

void hle_fn_800B783C(Ctx& c) {
    const u32 player = c.r[3];
    if (g_hooks.before) g_hooks.before(c, player);
    c.r[3] = player;
    callOriginal(c, "fn_800B783C");
    if (g_hooks.after) g_hooks.after(c, player);
}

}  // namespace recomp
