/*
 * Wraps the game's player update in callbacks held in separate slots, so installing one leaves the
 * others in place and an empty slot is skipped.
 */
#include "src/recomp/game/unused_content/player_update.h"

#include <atomic>

#include "src/recomp/console/core/dispatch.h"

namespace recomp::unused_content {

namespace {
PlayerUpdateHooks g_hooks;
std::atomic<void (*)(u32)> g_flagsStep{nullptr};
std::atomic<void (*)(u32)> g_movementStep{nullptr};
const HleRegistrar s_hook("fn_800B783C", hle_fn_800B783C);
}  // namespace

void setPlayerUpdateHooks(const PlayerUpdateHooks& hooks) { g_hooks = hooks; }
void setPlayerFlagsStep(void (*step)(u32 player)) { g_flagsStep.store(step); }
void setMovementModeStep(void (*step)(u32 player)) { g_movementStep.store(step); }

void hle_fn_800B783C(Ctx& c) {
    const u32 player = c.r[3];
    // Loaded once into a local, so the pointer tested is the one called even if the slot changes
    // in between.
    if (void (*flags)(u32) = g_flagsStep.load(std::memory_order_relaxed)) flags(player);
    if (void (*movement)(u32) = g_movementStep.load(std::memory_order_relaxed)) movement(player);
    if (g_hooks.before) g_hooks.before(c, player);
    // The before hook receives the context and may have changed r3, which the game's body takes as
    // the player.
    c.r[3] = player;
    callOriginal(c, "fn_800B783C");
    if (g_hooks.after) g_hooks.after(c, player);
}

}  // namespace recomp::unused_content
