// The mirror request; the late screen copy of the 2-player view is not
// built, so the HUD step does nothing.
#include <atomic>
#include <optional>

#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/mirror/mirror.h"
#include "support/environment.h"

namespace recomp::mirror {
namespace {

std::atomic<int> g_requested{-1};  // -1 not read yet

bool requested() {
    int r = g_requested.load(std::memory_order_relaxed);
    if (r < 0) {
        const std::optional<bool> on = support::envSwitch("QV_MIRROR");
        r = on.value_or(false) ? 1 : 0;
        if (on) logf("[mirror] QV_MIRROR=%d", r);
        g_requested.store(r, std::memory_order_relaxed);
    }
    return r == 1;
}

}  // namespace

bool shown() {
    if (!requested()) return false;
    const u32 scene = ver::mapped<addr::kCurScene>();
    const u32 gamePlay = ver::mapped<addr::kGamePlayScene>();
    return scene != 0 && gamePlay != 0 && rd32(scene) == gamePlay;
}

void hudStep(Ctx&, u32) {}
void patchGuestTable(Ctx&) {}
void clearPending() {}

void reloadForTests() { g_requested.store(-1, std::memory_order_relaxed); }

}  // namespace recomp::mirror
