/*
 * Installs the caller-address tag rules, brackets a model draw in a tag scope and reads the local
 * player's positions from game memory. The rules go in on the first request, and a model tag asks
 * for them before it pushes its scope. That scope lasts as long as the tag object, whose
 * destructor pops it.
 */
#include "src/recomp/game/interp/draw_tags.h"
#include "src/recomp/console/core/game_addresses.h"

#include <cmath>
#include <limits>

#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/game/interp/tags.h"

namespace recomp::interp {

namespace {

bool g_rulesInstalled = false;

}  // namespace

void ensureTagRules() {
    if (g_rulesInstalled) return;
    g_rulesInstalled = true;
    constexpr u8 kParticle = static_cast<u8>(DrawCategory::Particle), kEffect = static_cast<u8>(DrawCategory::Effect);
    // Particle and effect emitters whose GX calls no hook brackets.
    static constexpr CallerTagRule kRows[] = {
        {0x8012FD14, 0x8012FE84, kParticle, 30, 29, -1, 0}, {0x8012B6C4, 0x8012B918, kParticle, 29, 28, 36, -1},
        {0x801796EC, 0x8017996C, kParticle, 28, 25, -1, 0}, {0x80091EF4, 0x80092110, kEffect, 27, 29, -1, 0},
        {0x8016169C, 0x80161ECC, kParticle, 19, 30, 50, 1}, {0x801620AC, 0x801628E4, kParticle, 19, 26, 50, 1},
        {0x801611CC, 0x80161618, kParticle, 30, 29, -1, 0},
    };
    for (const CallerTagRule& row : kRows) {
        // The table is constant and holds USA addresses, so a copy gets the range translated for
        // the running version.
        CallerTagRule rule = row;
        rule.start = ver::translateUsAddress(row.start);
        rule.end = ver::translateUsAddress(row.end);
        addCallerTagRule(rule);
    }
}

ModelDrawTag::ModelDrawTag(const Ctx& c) {
    ensureTagRules();
    const u32 model = c.r[3];
    pushTagScope(static_cast<u8>(DrawCategory::Object), model, tagWord(model + 4), 0);
    // Applies to the scope just pushed, so the push has to come first.
    setScopeObjectKey(model);
}

ModelDrawTag::~ModelDrawTag() { popTagScope(); }

bool readPlayerPose(float out[9]) {
    const u32 playerSlot = ver::mapped<addr::kLocalPlayer>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 9; ++i) out[i] = nan;
    const u32 actor = tagWord(playerSlot);
    // The actor's last field read is its second link at + 1960.
    if (!tagWordReadable(actor) || !tagWordReadable(actor + 1960)) return false;
    // An unreadable object leaves its three values at NaN, so a missing link doesn't spoil the
    // rest.
    const auto position = [&](u32 object, float* dst) {
        if (!tagWordReadable(object) || !tagWordReadable(object + 76)) return;
        for (u32 k = 0; k < 3; ++k) dst[k] = rdf32(object + 68 + 4 * k);
    };
    position(actor, out);
    position(rd32(actor + 1956), out + 3);
    position(rd32(actor + 1960), out + 6);
    // Only the actor's own position decides success; either linked position may still be NaN.
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

}  // namespace recomp::interp
