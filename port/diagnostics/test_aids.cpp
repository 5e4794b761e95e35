/*
 * Applies the test switches read from environment variables to the running game through guest
 * memory and guest calls. playerHealthHook reads its switches on the first call and then, call by
 * call, logs health changes, deals scheduled hits and requests the save screen. applyStatePreset
 * keeps separate state and writes its preset again on each call. The state sits in two unlocked
 * globals, so everything here belongs on one thread; resetForTests clears both, which makes the
 * switches be read anew.
 */
#include "port/diagnostics/test_aids.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/gx/bridge.h"
#include "support/environment.h"

namespace port::test {
using recomp::u32;

namespace {

// Decimal numbers separated by commas; a piece that is no number is 0.
std::vector<u32> numberList(const char* text) {
    // "3,x,7" gives 3, 0, 7: a bad piece keeps its place in the list. Null gives an empty list.
    std::vector<u32> out;
    if (!text) return out;
    const char* p = text;
    for (;;) {
        out.push_back(u32(std::strtoul(p, nullptr, 10)));
        while (*p && *p != ',') ++p;
        if (!*p) break;
        ++p;
    }
    return out;
}

struct HealthState {
    bool started = false;
    bool hits = false, healthLog = false;
    HitPlan plan;
    std::optional<u32> nextHit;  // none: no more hits
    int lastHealth = -1, lastMax = -1;
    std::vector<u32> saveFrames;
    u32 gameplayFrames = 0;
    u32 damageRoutine = 0;
};
HealthState g_health;

struct PresetState {
    bool read = false, logged = false;
    StatePreset preset;
};
PresetState g_preset;

// Read anew on each call, since the game may replace the actor. A value outside the accepted
// address range, zero included, counts as no player.
u32 playerActor() {
    const u32 pointer = recomp::ver::mapped<0x803D48A0>();
    if (!pointer) return 0;
    const u32 p = recomp::rd32(pointer);
    return p >= 0x80000000u && p <= 0x817FFFFFu ? p : 0;
}

}  // namespace

void enablePatches() {
    const char* text = support::envText("QV_PATCHES");
    for (u32 n : numberList(text)) {
        // Numbers from 64 up are passed over without a log line.
        if (n >= 64) continue;
        recomp::setPatch(n, 1);
        recomp::logf("[test] QV_PATCHES: patch %u on", n);
    }
}

HitPlan parseHitPlan(const char* text) {
    HitPlan plan;
    // Scanning stops at the first piece that does not fit and leaves the rest at their defaults:
    // "300,60" gives first 300, interval 60, damage 5.
    if (text) std::sscanf(text, "%u,%u,%u", &plan.first, &plan.interval, &plan.damage);
    return plan;
}

// Pieces apply from left to right, so a later element replaces an earlier one: "fire+ice" ends
// with element 4. Each element also turns the vacuum on.
StatePreset readStatePreset(const std::string& text) {
    StatePreset s;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('+', at);
        if (end == std::string::npos) end = text.size();
        const std::string piece = text.substr(at, end - at);
        if (piece == "hoovrix") s.vacuum = true;
        else if (piece == "fire") s.vacuum = true, s.element = 2;
        else if (piece == "water") s.vacuum = true, s.element = 3;
        else if (piece == "ice") s.vacuum = true, s.element = 4;
        else if (!piece.empty()) recomp::logf("[test] QV_TEST_STATE: unknown preset '%s'", piece.c_str());
        at = end + 1;
    }
    return s;
}

void playerHealthHook(recomp::Ctx& c) {
    HealthState& h = g_health;
    if (!h.started) {
        h.started = true;
        enablePatches();
        const char* hit = support::envText("QV_TEST_HIT");
        h.hits = hit != nullptr;
        h.plan = parseHitPlan(hit);
        h.nextHit = h.plan.first;
        h.healthLog = support::envFlag("QV_HEALTH_LOG");
        h.saveFrames = numberList(support::envText("QV_TEST_SAVE"));
    }
    const u32 actor = playerActor();
    if (h.healthLog && actor) {
        const int health = int(std::int16_t(recomp::rd16(actor + 0xFC)));
        const int max = int(std::int16_t(recomp::rd16(actor + 0xFFC)));
        // The stored values start at -1, so the first ordinary reading is logged too; after that
        // only changes are.
        if (health != h.lastHealth || max != h.lastMax) {
            const u32 map = recomp::ver::mapped<0x804D80C8>();
            recomp::logf("[test] Ollo health %d max %d at frame %u (map %u)", health, max, recomp::gx::copyDispCount(),
                         map ? recomp::rd32(map) : 0u);
            h.lastHealth = health, h.lastMax = max;
        }
    }
    if (h.hits && actor && h.nextHit) {
        const u32 n = recomp::gx::copyDispCount();
        // A hit that falls due while there is no player waits for one. With "300,60,10" and a
        // player first present at frame 310, the hits fall at 310 and then at 370, because the
        // interval runs from the actual hit. An interval of 0 means a single hit.
        if (n >= *h.nextHit) {
            const int health = int(std::int16_t(recomp::rd16(actor + 0xFC)));
            const int floor = support::envFlag("QV_TEST_LETHAL") ? 0 : 1;
            // Health 3 with damage 5 would be -2 and becomes 1, or 0 with QV_TEST_LETHAL set.
            const int next = std::max(health - int(h.plan.damage), floor);
            // The health the game is given, not the plain difference (which
            // may be below the floor).
            recomp::logf("[test] QV_TEST_HIT: frame %u, Ollo health %d -> %d", n, health, next);
            if (!h.damageRoutine) h.damageRoutine = recomp::guestSymbol("fn_800B9488");
            recomp::callGuest(c, h.damageRoutine, actor, u32(next) & 0xFFFFu, 0, 0);
            if (h.plan.interval) h.nextHit = n + h.plan.interval;
            else h.nextHit.reset();
        }
    }
    if (!h.saveFrames.empty()) {
        // Counts calls of this hook, not display copies, and starts at 1, so a listed 0 never
        // matches.
        ++h.gameplayFrames;
        for (u32 listed : h.saveFrames) {
            if (listed != h.gameplayFrames) continue;
            recomp::logf("[test] QV_TEST_SAVE: requesting the save screen (gameplay frame %u)", h.gameplayFrames);
            if (const u32 mode = recomp::ver::mapped<0x804D80C4>()) recomp::wr32(mode, 5);
        }
    }
}

// Reads the switch once, even if the first actor is unusable. The values are written on every
// call, so what the game changes in between is overwritten; the log line comes once.
void applyStatePreset(u32 actor) {
    PresetState& p = g_preset;
    if (!p.read) {
        p.read = true;
        if (const char* text = support::envText("QV_TEST_STATE")) p.preset = readStatePreset(text);
    }
    if (actor < 0x80000000u || actor > 0x817FFFFFu) return;
    if (!p.preset.vacuum && p.preset.element < 0) return;
    // The OR keeps the other bits of the halfword as the game set them.
    if (p.preset.vacuum) recomp::wr16(actor + 0x792, recomp::rd16(actor + 0x792) | 0x000C);
    if (p.preset.element >= 0) {
        recomp::wr32(actor + 0x1184, u32(p.preset.element));
        recomp::wr32(actor + 0x1188, 0x42C80000u);
    }
    if (!p.logged) {
        p.logged = true;
        recomp::logf("[test] QV_TEST_STATE applied (hoovrix %d, element %d)", p.preset.vacuum ? 1 : 0,
                     p.preset.element);
    }
}

void resetForTests() {
    g_health = HealthState{};
    g_preset = PresetState{};
}

}  // namespace port::test
