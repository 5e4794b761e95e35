// The mirror's request, whether it is in force, and the per-frame step.
#include <atomic>
#include <optional>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/console/frame/frame.h"
#include "src/recomp/game/mirror/mirror.h"
#include "src/recomp/game/mirror/mirror_internal.h"
#include "support/environment.h"

namespace recomp::mirror {
namespace {

// European addresses: the game's stereo swap byte and its map sign word.
constexpr u32 kEuropeanStereoSwap = 0x804C6A21;
constexpr u32 kEuropeanMapSign = 0x804C5A10;

Sources g_sources;
std::atomic<int> g_switch{-2};    // QV_MIRROR: -2 not read, -1 unset, 0 off, 1 on
std::atomic<int> g_ubMirror{-1};  // QV_UB_MIRROR: -1 not read, 0 switched off, 1 default
int g_lastState = 0;              // the state last logged (initially off)

bool requested() {
    int s = g_switch.load(std::memory_order_relaxed);
    if (s == -2) {
        const char* text = support::envText("QV_MIRROR");
        const std::optional<bool> on = support::envSwitch("QV_MIRROR");
        s = on ? (*on ? 1 : 0) : -1;
        if (on) logf("[mirror] QV_MIRROR=%s", text);
        g_switch.store(s, std::memory_order_relaxed);
    }
    if (s >= 0) return s == 1;
    return g_sources.setting && g_sources.setting();
}

bool europeanUmbravaleMirrored() {
    int u = g_ubMirror.load(std::memory_order_relaxed);
    if (u < 0) {
        const char* text = support::envText("QV_UB_MIRROR");
        u = text && text[0] == '0' ? 0 : 1;
        g_ubMirror.store(u, std::memory_order_relaxed);
    }
    return u == 1 && g_sources.europeanRulesActive && g_sources.europeanRulesActive();
}

}  // namespace

void connect(const Sources& sources) { g_sources = sources; }

bool shown() {
    if (!requested()) return false;
    const u32 scene = ver::mapped<addr::kCurScene>();
    const u32 gamePlay = ver::mapped<addr::kGamePlayScene>();
    return scene != 0 && gamePlay != 0 && rd32(scene) == gamePlay;
}

bool active() { return europeanUmbravaleMirrored() || shown(); }
bool activeOnUsaGame() { return !ver::isEuropean() && active(); }

void runMirrored(Ctx& c, const char* name) {
    if (g_sources.runMirrored) return g_sources.runMirrored(c, name);
    callOriginal(c, name);
}

void update() {
    // The USA game's map marker call goes through the hooked stub while mirrored.
    if (!ver::isEuropean()) setPatch(kMarkerPatch, activeOnUsaGame() ? 1 : 0);
    const int now = active() ? 1 : 0;
    if (now == g_lastState) return;
    g_lastState = now;
    const char* why = shown() ? "mirror world" : now ? "European Umbravale" : "-";
    logf("[mirror] %s at guest frame %u (%s)", now ? "on" : "off", frame::gameFrames(), why);
    if (!ver::isEuropean()) return;
    wr8(kEuropeanStereoSwap, now ? 1 : 0);
    wr32(kEuropeanMapSign, now ? 0xFFFFFFFFu : 1u);
    logf("[mirror] European game: stereo swap and map sign %s", now ? "mirrored" : "normal");
}

void reloadForTests() {
    g_switch.store(-2, std::memory_order_relaxed);
    g_ubMirror.store(-1, std::memory_order_relaxed);
    g_lastState = 0;
    resetHooksForTests();
}

}  // namespace recomp::mirror
