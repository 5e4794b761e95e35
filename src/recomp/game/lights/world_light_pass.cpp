/*
 * Walks the game's emitter list in guest memory, turns qualifying emitters into candidates and
 * builds view-space lights from them. The other sources append to the same vector through
 * WorldPassContext, and one addLights call submits the lot. The frame counter, lamp fades and
 * emitter levels live on between passes and move one step in each, so a second run in one frame
 * would speed them up. Environment switches drive test aids that write to the game's own records
 * before the walk reads them.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/light_colour.h"
#include "src/recomp/game/lights/light_list.h"
#include "src/recomp/game/lights/lights.h"
#include "src/recomp/game/lights/map_lamps.h"
#include "src/recomp/game/lights/world_effects.h"
#include "src/recomp/game/lights/world_lights.h"
#include "support/environment.h"

namespace recomp::lights {

namespace {

using prism::enhanced::kExtraLightFire;
using prism::enhanced::kExtraLightGhost;
using prism::enhanced::kExtraLightShadow;
using prism::enhanced::kExtraLightSpecular;

// The game's data (canonical addresses; unverified against a disc).
constexpr u32 kParticleRecord = 0x803D990C;  // +0xAB4: the effect manager
constexpr u32 kRoomRecordsPointer = 0x804D8178;
constexpr u32 kRoomRecordBytes = 332;
constexpr u32 kMaxEmitters = 512;

struct TestAids {
    bool roomLightsOn = support::envSwitch("QV_ROOM_LIGHTS_ON").value_or(false);
    int blowOut = -1, relight = -1;
    TestAids() {
        // Takes two pass numbers: "300,600" blows out at 300 and relights at 600. If only one
        // number parses, both go back to -1, which means off.
        if (const char* t = support::envText("QV_TEST_BLOWOUT"))
            if (std::sscanf(t, "%d,%d", &blowOut, &relight) != 2) blowOut = relight = -1;
    }
};
TestAids& aids() {
    static TestAids a;
    return a;
}

// How far each lamp is faded in, from 0 to 1. addMapLampLights keeps its map lamps in it too,
// under their lamp ids.
std::unordered_map<u32, float> g_lampFades;

// The end marker and the first emitter; false when the list is not there.
bool emitterList(u32& end, u32& first) {
    const u32 manager = rd32(ver::mapped<kParticleRecord>() + 0xAB4);
    if (!isGuestPtr(manager)) return false;
    end = rd32(manager + 0x2A0);
    if (!isGuestPtr(end)) return false;
    // The end marker's own next link is the first emitter. If that link leads back to the marker,
    // walkEmitters stops at once and visits nothing.
    first = rd32(end + 0x20C);
    return true;
}

// Every emitter of the list, at most 512 of them even when the list loops.
template <class F>
u32 walkEmitters(u32 end, u32 first, F&& visit) {
    u32 n = 0;
    for (u32 e = first; isGuestPtr(e) && e != end && n < kMaxEmitters; e = rd32(e + 0x20C)) {
        ++n;
        visit(e);
    }
    return n;
}

float fade(float& f, bool on) {
    // Closes 30 percent of the gap per call: 0.3, 0.51, 0.657 on the way up. Going down from 1,
    // the thirteenth step falls below 0.01 and snaps to 0.
    f += ((on ? 1.0f : 0.0f) - f) * 0.3f;
    if (f < 0.01f) f = 0;
    return f;
}

void roomLightsTestAid(u32 frame) {
    if (!aids().roomLightsOn) return;
    const u32 records = rd32(ver::mapped<kRoomRecordsPointer>());
    const u32 word = rd32(ver::mapped<kRoomState>() + 12);
    if (!isGuestPtr(records) || (word & 0x80000000u)) return;
    const u32 r = word >> 24;
    // For room 3 the flag byte is 3 * 332 + 6 = 1002 bytes into the records.
    const u32 at = records + r * kRoomRecordBytes + 6;
    if (rd8(at) & 0x80) return;
    wr8(at, u8(rd8(at) | 0x80));
    logf("[worldlight] f%u room %u light on (test aid)", frame, r);
}

void blowOutTestAid(u32 frame, u32 end, u32 first) {
    const TestAids& a = aids();
    if (int(frame) != a.blowOut && int(frame) != a.relight) return;
    walkEmitters(end, first, [&](u32 e) {
        u32 owner = 0;
        if (!ownerLinksBack(e, owner) || (rd16(e + 0xBE) & 0x40)) return;
        if (int(frame) == a.blowOut) {
            if (rd8(owner + 0x10) != 1) return;
            // Dropping bit 0x02 and leaving states 1 to 3 makes emitterLevel treat the flame as
            // out, while bit 0x08 keeps it a candidate, so its light fades instead of vanishing.
            wr16(e + 0xBE, 0x000C);
            wr8(owner + 0x10, 4);
            logf("[worldlight] f%u test: candle %08X blown out", frame, e);
        } else if (rd8(owner + 0x10) == 4) {
            wr16(e + 0xBE, 0x000E);
            wr8(owner + 0x10, 1);
            logf("[worldlight] f%u test: candle %08X relit", frame, e);
        }
    });
}

void referenceScan(u32 end, u32 first) {
    walkEmitters(end, first, [](u32 e) {
        if (emitterName(e).rfind("candle", 0) != 0) return;
        // Tests every aligned word of 24 MiB, about 6.3 million reads per candle, so the pass runs
        // it on a single frame only.
        for (u32 a = 0x80000000u; a < 0x81800000u; a += 4)
            if (rd32(a) == e) logf("[worldlight] emitter %08X referenced at %08X", e, a);
    });
}

// count is the number of merged emitters and n the shadow budget. A lone candle needs a budget of
// 9, three merged ones cast at any budget. Among fire effects "fireball" with radius 450 casts and
// "firehit" with 420 does not.
bool shadowFor(const WorldLightDef& d, u32 count, u32 n) {
    switch (d.kind) {
        case kCandles:
            return count >= 3 || (count >= 1 && n >= 9);
        case kFires:
            return true;
        case kLamps:
            return n >= 9;
        case kFireEffects:
            return d.radius >= 450;
        default:
            return false;
    }
}

void playerLines(u32 frame) {
    const u32 player = rd32(ver::mapped<kPlayerActorPointer>());
    if (!isGuestPtr(player)) return;
    const float p[3] = {rdf32(player + 0x44), rdf32(player + 0x48), rdf32(player + 0x4C)};
    const float raised[3] = {p[0], p[1] + 50, p[2]};
    const int T = roomAt(raised);
    logf("[worldlight] f%u ollo room id %u table room %d lit %d visible %d", frame,
         rd32(ver::mapped<kRoomState>() + 12) >> 24, T, roomLightsOn(T) ? 1 : 0, T < 0 ? -1 : (roomShown(T) ? 1 : 0));
    float v[6];
    for (u32 k = 0; k < 6; ++k) v[k] = rdf32(player + 0x50 + 4 * k);
    const u32 nozzle = rd32(player + 0x7A4);
    float nz[3] = {0, 0, 0};
    if (isGuestPtr(nozzle)) readVec3(nozzle + 0x44, nz);
    logf("[worldlight] f%u ollo %.0f,%.0f,%.0f v50 %.2f,%.2f,%.2f v5c %.2f,%.2f,%.2f mode %d nozzle %.0f,%.0f,%.0f",
         frame, double(p[0]), double(p[1]), double(p[2]), double(v[0]), double(v[1]), double(v[2]), double(v[3]),
         double(v[4]), double(v[5]), int(rd32(player + 0x1180)), double(nz[0]), double(nz[1]), double(nz[2]));
}

// Clears the pass context on every way out of worldLightPass, early returns included, so no
// pointer to c outlives the call.
struct ContextScope {
    explicit ContextScope(Ctx& c) { setPassContext(&c); }
    ~ContextScope() { setPassContext(nullptr); }
};

}  // namespace

std::unordered_map<u32, float>& lampFades() { return g_lampFades; }

// m is a row-major 3x4 matrix with the translation in elements 3, 7 and 11. out must not be the
// same array as p, since it is written while p is still being read.
void transformPoint(const float m[12], const float p[3], float out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

// Greedy, in list order: distance is measured from the seed, not from the moving centre. With
// radius 150, candles at x 0, 100 and 200 give a pair and a single, which becomes the next seed.
std::vector<LightCandidate> mergeCandidates(const std::vector<LightCandidate>& in) {
    std::vector<LightCandidate> out;
    std::vector<bool> taken(in.size(), false);
    for (size_t i = 0; i < in.size(); ++i) {
        if (taken[i]) continue;
        taken[i] = true;
        const LightCandidate& seed = in[i];
        const float r = seed.def->mergeRadius;
        LightCandidate g = seed;
        // The added 0.05 keeps the weight sum above zero when every level is 0. Levels 1 and 0 at
        // x 0 and 110 weigh 1.05 and 0.05, which puts the centre at 5.
        float w = seed.level + 0.05f;
        float sum[3] = {seed.position[0] * w, seed.position[1] * w, seed.position[2] * w};
        float wsum = w;
        if (r > 0) {
            for (size_t j = i + 1; j < in.size(); ++j) {
                if (taken[j] || in[j].def != seed.def) continue;
                float d2 = 0;
                for (int k = 0; k < 3; ++k)
                    d2 += (in[j].position[k] - seed.position[k]) * (in[j].position[k] - seed.position[k]);
                if (d2 > r * r) continue;
                taken[j] = true;
                w = in[j].level + 0.05f;
                for (int k = 0; k < 3; ++k) sum[k] += in[j].position[k] * w;
                wsum += w;
                // The smallest id makes the merged light's identity independent of list order.
                g.id = std::min(g.id, in[j].id);
                g.count += in[j].count;
                g.level += in[j].level;
            }
        }
        for (int k = 0; k < 3; ++k) g.position[k] = sum[k] / wsum;
        out.push_back(g);
    }
    return out;
}

void worldLightPass(Ctx& c) {
    u32& F = worldLightFrame();
    // Counts even while lights are off, since lightning is dated by this number.
    F += 1;
    const ContextScope scope(c);
    clearRoomLightCache();
    roomLightsTestAid(F);
    const s64 L = worldLightLog();
    // The log level is also the interval: 30 logs every 30th pass. L is tested first, so 0 never
    // becomes a divisor.
    const bool logFrame = L >= 1 && F % u64(L) == 0;
    const bool enabled = worldLightsEnabled();
    if (!enabled && !logFrame) return;
    WorldPassContext p;
    p.settings = currentSettings();
    const WorldLightSettings& ws = p.settings.world;
    u32 end = 0, first = 0;
    const bool list = emitterList(end, first);
    if (list) blowOutTestAid(F, end, first);

    std::vector<LightCandidate> candidates;
    const u32 visited = !list ? 0 : walkEmitters(end, first, [&](u32 e) {
        const u16 flags = rd16(e + 0xBE);
        float pos[3];
        readVec3(e + 0x214, pos);
        const EffectResource* res = emitterResource(e);
        if (logFrame) {
            const u32 owner = rd32(e + 0xC4);
            logf("[worldlight] f%u emitter %08X %-16s flags %04X pos %.0f,%.0f,%.0f particles %d owner %08X state %d",
                 F, e, emitterName(e).c_str(), flags, double(pos[0]), double(pos[1]), double(pos[2]),
                 int(s32(rd32(e + 0x74) + rd32(e + 0xB0))), owner, isGuestPtr(owner) ? int(rd8(owner + 0x10)) : -1);
        }
        // Needs bit 0x08 set and 0x40 clear, as well as a definition; a position of exactly 0,0,0
        // is taken as not set.
        if (!res || (flags & 0x48) != 0x08 || !res->def || (pos[0] == 0 && pos[1] == 0 && pos[2] == 0)) return;
        const WorldLightDef& d = *res->def;
        // A kind that is off never reaches emitterLevel, so its activity is no longer refreshed
        // and ages out.
        if (!worldKindOn(ws, d.kind)) return;
        float level = emitterLevel(e, flags);
        const float at[3] = {pos[0], pos[1] + d.lift, pos[2]};
        if (d.kind == kLamps) level *= fade(g_lampFades[e ^ 0x57300000u], roomLightsOn(roomAt(at)));
        LightCandidate cand;
        std::memcpy(cand.position, at, sizeof at);
        cand.def = &d;
        cand.id = e;
        cand.level = level;
        candidates.push_back(cand);
    });
    // Comes after the walk, so emitters whose level was just asked for are freshly stamped before
    // the sweep.
    ageEmitterActivity();
    if (L >= 3 && F == 200 && list) referenceScan(end, first);
    std::vector<ExtraLight> lights;
    if (enabled) {
        if (ws.merge_nearby) candidates = mergeCandidates(candidates);
        const u32 matrix = viewMatrixAddress();
        for (u32 k = 0; k < 12; ++k) p.m[k] = isGuestPtr(matrix) ? rdf32(matrix + 4 * k) : 0.0f;
        p.G = std::clamp(ws.intensity, 0.0f, 3.0f);
        p.frame = F;
        p.logFrame = logFrame;
        p.t = float(F) / 30.0f;
        p.out = &lights;
        const u32 budget = shadowLightBudget();
        for (const LightCandidate& cand : candidates) {
            // Negated so that a NaN level is dropped too.
            if (!(cand.level >= 0.01f)) continue;
            const WorldLightDef& d = *cand.def;
            ExtraLight l{};
            colourToLinear(d.color[0], d.color[1], d.color[2], l.color);
            // One emitter keeps the table radius; four multiply it by about 1.19, taking a candle
            // from 360 to 430.
            l.radius = d.radius * (1 + 0.15f * (std::pow(float(cand.count), 0.6f) - 1));
            l.intensity =
                d.intensity * std::pow(cand.level, 0.6f) * p.G * std::clamp(ws.kind_intensity[d.kind], 0.0f, 3.0f);
            if (ws.flicker && d.flicker > 0) l.intensity *= flickerFactor(p.t, cand.id >> 4, d.flicker);
            l.flags = kExtraLightGhost | kExtraLightSpecular;
            // Blue below 0x78 is the test for fire: a candle's 0x55 passes, while the 0xFF of
            // "candle_vio" and "iceball" does not.
            if ((d.kind == kCandles || d.kind == kFires || d.kind == kFireEffects) && d.color[2] < 0x78)
                l.flags |= kExtraLightFire;
            if (shadowFor(d, cand.count, budget)) l.flags |= kExtraLightShadow;
            l.id = cand.id ^ 0x57000000u;
            transformPoint(p.m, cand.position, l.position);
            setRoomBox(l, roomAt(cand.position), cand.position);
            lights.push_back(l);
            if (logFrame)
                logf("[worldlight] f%u light %-12s x%d lit %.2f world %.0f,%.0f,%.0f view %.0f,%.0f,%.0f I %.2f r %.0f",
                     F, d.prefix, int(cand.count), double(cand.level), double(cand.position[0]),
                     double(cand.position[1]), double(cand.position[2]), double(l.position[0]), double(l.position[1]),
                     double(l.position[2]), double(l.intensity), double(l.radius));
        }
        addMapLampLights(p);
        addScannerGlow(p);
        addSprayLight(p);
        addLightningFlash(p);
        // Odd passes submit nothing, but only after every fade and level has moved, so both halves
        // of the comparison stay in step.
        if (worldLightAb() && (F & 1)) return;
        if (!lights.empty()) addLights(lights.data(), u32(lights.size()));
        if (logFrame) {
            logf("[worldlight] f%u %d emitters, %zu lights", F, int(visited), lights.size());
            playerLines(F);
        }
    }
}

namespace detail {
void resetWorldLightsForTest() {
    g_lampFades.clear();
    aids() = TestAids{};
}
}  // namespace detail

}  // namespace recomp::lights
