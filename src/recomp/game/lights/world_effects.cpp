/*
 * Three hooks on the game's routines fill maps keyed by guest address, and the light pass reads
 * them back. A particle resource is filed with its light definition, a new emitter is tied to its
 * source, and emitterResource joins the two maps. emitterLevel turns an emitter's particle counts
 * into a smoothed brightness from 0 to 1, with memory kept per emitter between passes. All of it
 * sits in one static State, which the pass must age with ageEmitterActivity to keep that memory
 * bounded.
 */
#include "src/recomp/game/lights/world_effects.h"

#include <algorithm>
#include <cstring>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/lights/game_data.h"
#include "support/environment.h"

namespace recomp::lights {

#define RGB(v) \
    { u8((v) >> 16), u8((v) >> 8), u8(v), 0 }
// "candle_vio" stays ahead of "candle": the first prefix that matches wins.
const WorldLightDef kWorldLightDefs[kWorldLightDefCount] = {
    {"candle_vio", kCandles, RGB(0xC882FF), 340, 1.1f, 0.8f, 6, 150},
    {"candle", kCandles, RGB(0xFFAC55), 360, 1.2f, 0.8f, 6, 150},
    {"danro_fire", kFires, RGB(0xFF9B3C), 760, 2.2f, 1.0f, 30, 0},
    {"torch", kFires, RGB(0xFFA041), 600, 1.8f, 1.0f, 10, 0},
    {"tc_s", kFires, RGB(0xFFA041), 600, 1.8f, 1.0f, 10, 0},
    {"chandelier", kLamps, RGB(0xFFCD8C), 900, 1.6f, 0.15f, 0, 0},
    {"shanyb", kLamps, RGB(0xFFCD8C), 900, 1.6f, 0.15f, 0, 0},
    {"m_light1_y", kLamps, RGB(0xFFDC78), 500, 1.2f, 0.1f, 0, 0},
    {"m_light1_r", kLamps, RGB(0xFF5046), 500, 1.2f, 0.1f, 0, 0},
    {"m_light1_b", kLamps, RGB(0x5A8CFF), 500, 1.2f, 0.1f, 0, 0},
    {"elemh_fire", kSprays, RGB(0xFF9637), 620, 1.0f, 0.7f, 0, 400},
    {"elemh_wat", kSprays, RGB(0x468CFF), 420, 0.35f, 0.2f, 0, 400},
    {"elemh_ice", kSprays, RGB(0x96E6FF), 420, 0.35f, 0.2f, 0, 400},
    {"fireball", kFireEffects, RGB(0xFF6E1E), 450, 1.4f, 0.8f, 0, 0},
    {"firehit", kFireEffects, RGB(0xFF7828), 420, 1.6f, 0.9f, 0, 0},
    {"skr_fire", kFireEffects, RGB(0xFF6419), 600, 1.8f, 0.9f, 0, 300},
    {"ol_eledmg_f", kFireEffects, RGB(0xFF6E1E), 380, 1.2f, 0.9f, 40, 0},
    {"kobk_el_fire", kFireEffects, RGB(0xFF6E1E), 450, 1.3f, 0.9f, 0, 0},
    {"kaen_hinoko", kFireEffects, RGB(0xFF7828), 300, 0.6f, 1.0f, 0, 200},
    {"iceball", kFireEffects, RGB(0x96E6FF), 350, 0.5f, 0.2f, 0, 0},
    {"kira_gold", kSparkles, RGB(0xFFCD46), 200, 0.45f, 0.5f, 0, 120},
    {"kira_ruby", kSparkles, RGB(0xFF3246), 200, 0.45f, 0.5f, 0, 120},
    {"kira_rdia", kSparkles, RGB(0xFF3C5A), 200, 0.45f, 0.5f, 0, 120},
    {"kira_sapphire", kSparkles, RGB(0x3C6EFF), 200, 0.45f, 0.5f, 0, 120},
    {"kira_emerald", kSparkles, RGB(0x32E66E), 200, 0.45f, 0.5f, 0, 120},
    {"kira_", kSparkles, RGB(0xEBF0FF), 200, 0.4f, 0.5f, 0, 120},
    {"coin_ef", kSparkles, RGB(0xFFCD46), 180, 0.4f, 0.5f, 0, 120},
    {"key_kira", kSparkles, RGB(0xFFE178), 220, 0.5f, 0.4f, 0, 0},
    {"bkey_y", kSparkles, RGB(0xFFE15A), 260, 0.6f, 0.3f, 0, 120},
    {"bkey_b", kSparkles, RGB(0x508CFF), 260, 0.6f, 0.3f, 0, 120},
    {"bkey_g", kSparkles, RGB(0x50E678), 260, 0.6f, 0.3f, 0, 120},
    {"bkey_p", kSparkles, RGB(0xE66EFF), 260, 0.6f, 0.3f, 0, 120},
    {"btel_", kSparkles, RGB(0xD2EBFF), 300, 0.6f, 0.3f, 0, 150},
    {"dancer_kira", kSparkles, RGB(0xFFB4F0), 250, 0.4f, 0.4f, 0, 150},
    {"takarabako", kSparkles, RGB(0xFFD76E), 300, 0.6f, 0.4f, 0, 0},
};
#undef RGB

namespace {

constexpr u32 kNameBytes = 64;

// Read from the environment once, at the first env() call; a later change shows only after
// rereadWorldEnvironmentForTest.
struct Env {
    s64 log = support::envInteger("QV_WORLD_LIGHT_LOG").value_or(0);
    bool force = support::envSwitch("QV_WORLD_LIGHTS").value_or(false);
    bool ab = support::envSwitch("QV_WORLD_LIGHT_AB").value_or(false);
};
Env& env() {
    static Env e;
    return e;
}

struct State {
    std::unordered_map<u32, EffectResource> resources;
    std::unordered_map<u32, u32> emitterSources;
    std::unordered_map<u32, EmitterActivity> activity;
    // Counts ageEmitterActivity calls, while frame counts every pass; the clock stands still in
    // passes that return early.
    u32 clock = 0;
    u32 frame = 0;
    u32 strike = 0;
};
State& st() {
    static State s;
    return s;
}

// The name text at a guest address: at most 64 bytes, up to a NUL.
std::string guestText(u32 a) {
    std::string out;
    for (u32 i = 0; i < kNameBytes && isGuestPtr(a + i); ++i) {
        const char ch = char(rd8(a + i));
        if (!ch) break;
        out.push_back(ch);
    }
    return out;
}

}  // namespace

// Table order decides between overlapping prefixes: "kira_gold_a" stops at "kira_gold", while
// "kira_x" falls through to "kira_". The result points into the static table, so mergeCandidates
// can compare definitions by address.
const WorldLightDef* findWorldLightDef(const std::string& base) {
    for (const WorldLightDef& d : kWorldLightDefs)
        if (base.compare(0, std::strlen(d.prefix), d.prefix) == 0 && std::strlen(d.prefix) <= base.size()) return &d;
    return nullptr;
}

const EffectResource* emitterResource(u32 emitter) {
    const State& s = st();
    auto src = s.emitterSources.find(emitter);
    if (src == s.emitterSources.end()) return nullptr;
    auto r = s.resources.find(src->second);
    return r == s.resources.end() ? nullptr : &r->second;
}

std::string emitterName(u32 emitter) {
    const EffectResource* r = emitterResource(emitter);
    return r ? r->name : "?";
}

bool ownerLinksBack(u32 emitter, u32& owner) {
    // The owner is written even when the check fails, so callers must look at the result before
    // they use it.
    owner = rd32(emitter + 0xC4);
    return isGuestPtr(owner) && rd32(owner + 0x30) == emitter;
}

float emitterLevel(u32 emitter, u16 flags) {
    State& s = st();
    // Creates the entry on first use. Each call also moves the smoothing one step, so an emitter
    // should be asked once per pass.
    EmitterActivity& a = s.activity[emitter];
    a.lastSeen = s.clock;
    const s32 n = s32(rd32(emitter + 0x74) + rd32(emitter + 0xB0));
    const float p = float(std::max(n, 0));
    u32 owner = 0;
    bool active = (flags & 0x02) != 0;
    if (ownerLinksBack(emitter, owner)) {
        const u8 state = rd8(owner + 0x10);
        // With a linked owner the flag alone is not enough: state 4, which the blow-out test aid
        // writes, makes the emitter inactive.
        active = active && state >= 1 && state <= 3;
    }
    // The peak drops by 0.1 percent per active call, so one burst of particles does not dim the
    // emitter for good. It stands still while inactive, so a dying flame is measured against its
    // full size.
    if (active) a.peak = std::max(p, a.peak * 0.999f);
    const float u = a.peak > 0.5f ? std::min(1.0f, p / a.peak) : (active ? 1.0f : 0.0f);
    // Half the peak already counts as full: 10 particles against a peak of 40 give u 0.25 and v
    // 0.5, and 20 give 1.
    const float v = std::clamp(2 * u, 0.0f, 1.0f);
    // Once inactive, leftover particles can only hold or lower the level.
    const float T = active ? v : (n > 0 ? std::min(a.level, v) : 0.0f);
    // An emitter seen for the first time starts at its target instead of fading up from 0.
    if (!a.primed) {
        a.level = T;
        a.primed = true;
    }
    // Rises by a fifth of the gap and falls by three tenths: from 0 towards 1 it goes 0.2, 0.36,
    // 0.488.
    a.level += (T - a.level) * (T > a.level ? 0.2f : 0.3f);
    if (a.level < 0.005f) a.level = 0;
    return a.level;
}

void ageEmitterActivity() {
    State& s = st();
    s.clock += 1;
    // Sweeps on every 256th tick only, so an entry is dropped between 301 and 556 ticks after its
    // last use. The unsigned difference also holds when the clock wraps.
    if ((s.clock & 0xFF) != 0) return;
    for (auto it = s.activity.begin(); it != s.activity.end();)
        it = s.clock - it->second.lastSeen >= 301 ? s.activity.erase(it) : std::next(it);
}

bool worldLightsEnabled() {
    if (env().force) return true;
    const LightingSettings s = currentSettings();
    return s.world.enabled && publishedEnabled() && s.extra_lights;
}

bool worldKindOn(const WorldLightSettings& s, u32 kind) {
    // Force is tested first and skips both the range check and the setting; otherwise an unknown
    // kind counts as off.
    return env().force || (kind < kWorldLightKinds && s.kind[kind]);
}

void logResource(const char* name, u32 result) {
    if (name && env().log >= 2 && std::strstr(name, "info")) logf("[worldlight] resource %s -> %08X", name, result);
}

u32& worldLightFrame() { return st().frame; }
u32 lightningStrikeFrame() { return st().strike; }
s64 worldLightLog() { return env().log; }
bool worldLightsForced() { return env().force; }
bool worldLightAb() { return env().ab; }

namespace {

void noteResource(u32 nameAt, u32 resource) {
    if (!isGuestPtr(nameAt) || !isGuestPtr(resource)) return;
    const std::string name = guestText(nameAt);
    logResource(name.c_str(), resource);
    // At least one character must precede ".pcr". "effect/candle_a.pcr" is filed as "candle_a".
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".pcr") != 0) return;
    std::string base = name.substr(0, name.size() - 4);
    if (const size_t slash = base.rfind('/'); slash != std::string::npos) base.erase(0, slash + 1);
    // Looked up before the next line moves the name away.
    const WorldLightDef* def = findWorldLightDef(base);
    st().resources[resource] = EffectResource{std::move(base), def};
}

void noteEmitter(u32 emitter, u32 source) {
    State& s = st();
    s.emitterSources[emitter] = source;
    // An address can be used again by a new emitter, which must not inherit the old one's peak and
    // level.
    s.activity.erase(emitter);
}

}  // namespace

void onArchiveResource(Ctx& c) {
    // Taken before the call, because the game's routine may overwrite r5; afterwards r3 holds its
    // result.
    const u32 nameAt = c.r[5];
    callOriginal(c, "getResource__10JKRArchiveFUlPCc");
    noteResource(nameAt, c.r[3]);
}

void onEmitterCreate(Ctx& c) {
    const u32 sp = c.r[1], source = c.r[4], lr = c.lr;
    callOriginal(c, "fn_8015FE9C");
    const u32 emitter = c.r[3];
    if (!isGuestPtr(emitter)) return;
    noteEmitter(emitter, source);
    if (env().log < 3) return;
    u32 ret[3] = {0, 0, 0};
    u32 frame = sp;
    for (u32 k = 0; k < 3 && isGuestPtr(frame); ++k) {
        // Follows the PowerPC back chain: the first word of a frame points to the caller's frame,
        // whose word at +4 holds the saved return address. A broken chain leaves the remaining
        // entries 0.
        frame = rd32(frame);
        if (!isGuestPtr(frame)) break;
        ret[k] = rd32(frame + 4);
    }
    logf("[worldlight] create emitter %08X %s lr %08X<%08X<%08X<%08X", emitter, emitterName(emitter).c_str(), lr,
         ret[0], ret[1], ret[2]);
}

void onLightningStrike(Ctx& c) {
    const u32 entry = c.r[3];
    callOriginal(c, "fn_80029250");
    if (!isGuestPtr(entry)) return;
    State& s = st();
    // The pass adds 1 before it looks, so a strike stamped at frame 100 is first seen at frame 101
    // with age 1.
    s.strike = s.frame;
    if (env().log != 0) logf("[worldlight] f%u lightning strike (thunder entry %08X)", s.frame, entry);
}

namespace detail {
void resetWorldEffectsForTest() { st() = State{}; }
void rereadWorldEnvironmentForTest() { env() = Env{}; }
size_t emitterActivityCount() { return st().activity.size(); }
void noteEffectForBench(u32 nameAt, u32 resource) { noteResource(nameAt, resource); }
void noteEmitterForBench(u32 emitter, u32 resource) { noteEmitter(emitter, resource); }
const EmitterActivity* emitterActivityOf(u32 emitter) {
    auto it = st().activity.find(emitter);
    return it == st().activity.end() ? nullptr : &it->second;
}
}  // namespace detail

}  // namespace recomp::lights
