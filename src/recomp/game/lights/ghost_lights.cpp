/*
 * Each pass turns the ghosts in the game's actor table into extra lights. ghostLightPass advances
 * the pass counter, runs ghostSteps on the table's ghosts, lets expireAndBurst deal with those
 * that have gone, adds the burst lights and hands the ranked list to addLights. The order matters,
 * because ghostSteps stamps the records that expireAndBurst then keeps. Records are keyed by actor
 * address and carry smoothed levels and event stamps from pass to pass, with each stamp a value of
 * the same counter. Opacity arrives separately through noteGhostDraw and is used one pass later.
 */
#include "src/recomp/game/lights/ghost_lights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "src/recomp/console/core/dispatch.h"
#include "src/recomp/console/core/log.h"
#include "src/recomp/console/vi/vi.h"
#include "src/recomp/game/lights/frame_config.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/ghost_hunt.h"
#include "src/recomp/game/lights/light_colour.h"
#include "src/recomp/game/lights/light_list.h"
#include "src/recomp/game/lights/lights.h"
#include "src/recomp/game/options/silly.h"
#include "support/environment.h"

namespace recomp::lights {

namespace {

using prism::enhanced::kExtraLightShadow;
using prism::enhanced::kExtraLightSpecular;

// The game's data (canonical addresses; unverified against a disc).
constexpr u32 kActorTable = 0x803D48A0;  // 128 actor addresses, slot 0 player 1
constexpr u32 kActorCount = 0x804D8750;
constexpr u32 kActorSlots = 128;
constexpr u32 kTypeTable = 0x8033B590;  // 382 rows of 28 bytes
constexpr u32 kTypes = 382, kTypeRowBytes = 28;
constexpr u32 kTypeManager = 0x804D8C80;  // Veld::EnTypesManager::sManager
constexpr u32 kTypeParamBytes = 536;
constexpr u32 kTypeNameBytes = 64;
constexpr u32 kSnapshotBytes = 512;
constexpr size_t kMaxSnapshots = 256;
constexpr u32 kMaxGhostLights = 64;

// The switches are read once, when env() is first called, and hold until
// rereadGhostEnvironmentForTest replaces the object.
struct Env {
    s64 logPeriod = support::envInteger("QV_GHOST_LIGHT_LOG").value_or(0);
    bool diff = support::envSwitch("QV_GHOST_LIGHT_DIFF").value_or(false);
    bool force = support::envSwitch("QV_GHOST_LIGHTS").value_or(false);
    bool ab = support::envSwitch("QV_GHOST_LIGHT_AB").value_or(false);
};
Env& env() {
    static Env e;
    return e;
}

struct DrawnGhost {
    u32 frame = 0;
    u32 alpha = 0;
};

// Holds copies of the record's values, because expireAndBurst erases the record right after making
// the burst. start is a pass number, from which burstLights works out the age.
struct GhostBurst {
    u32 id = 0;
    float worldPos[3] = {};
    float colour[3] = {};
    float radius = 0;
    u32 start = 0;
};

// key only orders the lights and scores them for shadows; it is not sent with the light.
struct Ranked {
    ExtraLight light;
    float key = 0;
};

// frame is raised before a pass does anything, so the first pass is 1 and a stamp of 0 can mean
// never. Switching the lights off clears records and bursts only; the other members stay.
struct State {
    u32 frame = 0;
    std::unordered_map<u32, GhostRecord> records;
    std::unordered_map<u32, DrawnGhost> drawn;
    std::vector<GhostBurst> bursts;
    std::unordered_map<u32, std::vector<u8>> snapshots;
    bool snapshotsFullLogged = false;
    bool typesDumped = false;
    bool roomsLogged = false;
    u32 presenceFn = 0;
    bool presenceLooked = false;
};
State& st() {
    static State s;
    return s;
}

// Element colours: 1 fire, 2 water, 3 ice.
constexpr u8 kElementColours[3][3] = {{255, 120, 30}, {40, 110, 255}, {120, 230, 255}};

struct ClassRow {
    float reach, height;
};
// height is added to the actor's y and reach is the light's radius before the radius setting
// scales it. Class 0 and unlisted classes take the default row.
ClassRow classRow(s32 cls) {
    switch (cls) {
        case 1:
            return {380, 40};
        case 2:
            return {560, 90};
        case 3:
            return {720, 110};
        case 4:
            return {1100, 160};
        default:
            return {480, 80};
    }
}

u32 typeRow(u32 type) { return ver::mapped<kTypeTable>() + type * kTypeRowBytes; }

// Gives 0 while the manager or its array is not a guest address, and callers take that as having
// no type data. The type is not range-checked here, so it must be below kTypes.
u32 ghostTypeParams(u32 type) {
    const u32 manager = rd32(ver::mapped<kTypeManager>());
    if (!isGuestPtr(manager)) return 0;
    const u32 array = rd32(manager + 4);
    if (!isGuestPtr(array)) return 0;
    return array + type * kTypeParamBytes;
}

u32 sum3(const u8 c[3]) { return u32(c[0]) + c[1] + c[2]; }

// The unsigned products wrap by design. The low 16 bits are spread over -1 to 1: 0 gives -1 and
// 65535 gives 65535 / 32767.5 - 1 = 1. The same pair gives the same value again.
float hashNoise(u32 a, u32 b) {
    u32 h = (b * 0x85EBCA77u + 0xC1CF3FC3u) ^ (a * 0x9E3779B1u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return float(h & 0xFFFF) / 32767.5f - 1.0f;
}

// m is three rows of four, with the translation in each row's last column.
void toView(const float m[12], const float p[3], float out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

// Without a valid matrix address all twelve values are 0, which puts the lights at the view
// origin.
void readMatrix(float m[12]) {
    const u32 a = viewMatrixAddress();
    for (u32 k = 0; k < 12; ++k) m[k] = isGuestPtr(a) ? rdf32(a + 4 * k) : 0.0f;
}

u32 currentRoom() { return rd32(ver::mapped<kRoomState>() + 12) >> 24; }

// Tried again each pass until the type parameters exist, then done once.
void dumpTypes() {
    State& s = st();
    if (s.typesDumped || ghostTypeParams(0) == 0) return;
    s.typesDumped = true;
    for (u32 t = 0; t < kTypes; ++t) {
        const u32 row = typeRow(t);
        if (!(rd16(row + 8) & 0x0008)) continue;
        const u32 p = ghostTypeParams(t);
        logf("[ghostlight] type %3u %-10s cls %2d life %4d element %d bright %08X amb %08X bind %d frames %.0f..%.0f",
             t, ghostTypeName(t).c_str(), int(s16(rd16(row + 20))), int(s32(rd32(p + 28))), int(rd32(p + 408)),
             rd32(p + 508), rd32(p + 528), int(rd32(p + 148)), double(rdf32(p + 168)), double(rdf32(p + 188)));
    }
}

void logRooms() {
    State& s = st();
    const u32 table = rd32(ver::mapped<kRoomTablePointer>());
    if (s.roomsLogged || !isGuestPtr(table)) return;
    s.roomsLogged = true;
    for (u32 i = 0; i < kRooms; ++i) {
        const u32 e = table + i * kRoomEntryBytes;
        s32 v[6];
        for (u32 k = 0; k < 6; ++k) v[k] = s32(rd32(e + 8 + 4 * k));
        // Skips entries with an empty x range or one wider than 20000. The subtraction is done in
        // 64 bits because two s32 extremes could overflow.
        if (v[0] < v[3] && s64(v[3]) - s64(v[0]) <= 20000)
            logf("[ghostlight] room %2u min %d,%d,%d max %d,%d,%d", i, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
}

// The first call for an actor only stores its bytes. Later calls log each changed byte as
// offset:old>new and make the new bytes the next baseline.
void actorDiff(u32 a) {
    State& s = st();
    if (!isGuestPtr(a + kSnapshotBytes - 1)) return;
    std::vector<u8> now(kSnapshotBytes);
    for (u32 j = 0; j < kSnapshotBytes; ++j) now[j] = rd8(a + j);
    auto it = s.snapshots.find(a);
    if (it == s.snapshots.end()) {
        // A diagnostic: the snapshots are capped, not the game.
        if (s.snapshots.size() >= kMaxSnapshots) {
            if (!s.snapshotsFullLogged)
                logf("[ghostlight] actor diffs kept for the first %zu actors only", kMaxSnapshots);
            s.snapshotsFullLogged = true;
            return;
        }
        s.snapshots.emplace(a, std::move(now));
        return;
    }
    char text[1024];
    int n = std::snprintf(text, sizeof text, "[ghostlight] f%u diff %08X:", s.frame, a);
    // An entry takes at most 10 characters, so stopping at 1000 keeps the text inside the
    // 1024-byte buffer.
    for (u32 j = 0; j < kSnapshotBytes && n < 1000; ++j) {
        // Bytes 68 to 79 are the three position floats, which would fill the line whenever the
        // ghost moves.
        if (now[j] == it->second[j] || (j >= 68 && j <= 79)) continue;
        n += std::snprintf(text + n, sizeof text - size_t(n), " %X:%02X>%02X", j, it->second[j], now[j]);
    }
    // The heading alone is 30 to 39 characters, so a pass without changes logs nothing.
    if (n > 40) logf("%s", text);
    it->second = std::move(now);
}

// The first match wins, so the order ranks the states: a captured ghost still held by the vacuum
// reads as capturing. flare is passed in because the record's own value has already decayed when
// the line is logged.
const char* stateWord(bool present, float alpha, bool capturing, bool vacuumed, bool inBeam, const GhostRecord& r,
                      float flare) {
    if (!present) return "hidden";
    if (alpha <= 0.01f && capturing) return "captured";
    if (alpha <= 0.01f) return "invisible";
    if (capturing) return "capturing";
    if (vacuumed) return "vacuumed";
    if (inBeam) return "in-beam";
    if (recentFrame(r.elementHitFrame, 20)) return "element-hit";
    if (flare > 0.05f) return "flare";
    return "visible";
}

struct PassValues {
    float radiusScale, iScale, t;
    bool dramatic, logPass;
    float m[12];
};

// Updates the ghost's record in every case, and appends a light only if the smoothed intensity is
// high enough. Hidden ghosts must come through here too, or their light would not fade and their
// record would expire.
void ghostSteps(Ctx& c, u32 a, u32 slot, const PassValues& v, std::vector<Ranked>& ranked) {
    State& s = st();
    const u32 type = rd32(a + 60);
    const s32 cls = s16(rd16(typeRow(type) + 20));
    const u32 flags = rd32(a + 64);
    GhostRecord& rec = ghostRecord(a);
    // A record is new to this pass, or its address now holds a different kind of ghost. The event
    // stamps survive, since an event may have been noted before the ghost was first seen. The
    // smoothed levels restart, and hp returns to -1 so that the first reading cannot count as
    // damage.
    if (rec.seenFrame == 0 || rec.type != type || rec.sizeClass != cls) {
        GhostRecord fresh;
        fresh.beamFrame = rec.beamFrame;
        fresh.vacuumFrame = rec.vacuumFrame;
        fresh.latchFrame = rec.latchFrame;
        fresh.captureFrame = rec.captureFrame;
        fresh.hideFrame = rec.hideFrame;
        fresh.elementHitFrame = rec.elementHitFrame;
        fresh.thought = rec.thought;
        fresh.elementColour = rec.elementColour;
        fresh.flare = rec.flare;
        fresh.type = type;
        fresh.sizeClass = cls;
        // Offsets the pulse by table slot so that ghosts do not throb in step: slot 0 starts at 0,
        // slot 2 at 3.4 radians.
        fresh.phase = float(slot) * 1.7f;
        rec = fresh;
    }
    rec.seenFrame = s.frame;

    bool present;
    // If any of these flag bits is set they decide alone, and the ghost is present only when
    // 0x0200 is the sole one. Otherwise the game's own function is asked, and without its address
    // the ghost counts as absent.
    if (flags & 0x6300) {
        present = (flags & 0x6100) == 0;
    } else {
        present = s.presenceFn != 0 && callGuest(c, s.presenceFn, rd8(a + 180), 0xFFFFFFFFu) != 0;
    }
    if (present && env().diff) actorDiff(a);

    bool drawn = false;
    float alpha = 0;
    // A draw after pass 41 is stamped 41 and read in pass 42. An older stamp means the ghost was
    // not drawn since the last pass, so its opacity is 0.
    if (auto d = s.drawn.find(a); d != s.drawn.end() && d->second.frame + 1 == s.frame) {
        drawn = true;
        alpha = float(std::min<u32>(d->second.alpha, rd8(a + 227))) / 255.0f;
    }

    const u32 p = ghostTypeParams(type);
    const s32 hp = s16(rd16(a + 252));
    const s32 life = p ? s32(rd32(p + 28)) : 0;
    const u32 element = p ? rd32(p + 408) : 0;

    u8 col[3] = {u8(rd8(a + 228)), u8(rd8(a + 229)), u8(rd8(a + 230))};
    // A colour whose channels add up to 23 or less counts as unset. The choice falls from the
    // actor's own colour to the type's, then to a fixed one by size class.
    if (p && sum3(col) <= 23)
        for (u32 k = 0; k < 3; ++k) col[k] = rd8(p + 508 + k);
    if (sum3(col) <= 23) {
        const u8 dim[3] = {150, 170, 255}, bright[3] = {200, 140, 255};
        std::memcpy(col, cls < 3 ? dim : bright, 3);
    }
    // An element of 1 to 3 overrides whichever colour was found above.
    if (element >= 1 && element <= 3) std::memcpy(col, kElementColours[element - 1], 3);
    // Held as ints so that values outside 0 to 255 can be clamped before they are narrowed to
    // bytes.
    int shuffled[3] = {col[0], col[1], col[2]};
    if (silly::ghostLightColour(a, shuffled))
        for (u32 k = 0; k < 3; ++k) col[k] = u8(std::clamp(shuffled[k], 0, 255));
    colourToLinear(col[0], col[1], col[2], rec.colour);

    // The hit tint goes into a copy, because rec.colour is also what a later burst takes.
    float lightColour[3] = {rec.colour[0], rec.colour[1], rec.colour[2]};
    if (v.dramatic && recentFrame(rec.elementHitFrame, 20) && rec.elementColour) {
        // The tint starts at 60% and fades over 20 passes: 10 passes after the hit, j is 0.3.
        const float j = (1.0f - float(s.frame - rec.elementHitFrame) / 20.0f) * 0.6f;
        float e[3];
        colourToLinear(rec.elementColour[0], rec.elementColour[1], rec.elementColour[2], e);
        for (u32 k = 0; k < 3; ++k) lightColour[k] = rec.colour[k] * (1 - j) + e[k] * j;
    }

    const ClassRow row = classRow(cls);
    rec.radius = row.reach * v.radiusScale;
    rec.worldPos[0] = rdf32(a + 68);
    rec.worldPos[1] = rdf32(a + 72) + row.height;
    rec.worldPos[2] = rdf32(a + 76);

    // Stamps double as state here: a capture lasts 60 passes and hiding 30, then the stamp returns
    // to 0. A ghost whose hp stays at 0 is not captured again, since the test below needs the
    // previous hp above 0.
    if (rec.captureFrame != 0 && s.frame - rec.captureFrame > 60) rec.captureFrame = 0;
    if (rec.hideFrame != 0 && s.frame - rec.hideFrame > 30) rec.hideFrame = 0;
    // Both tests compare with the previous pass, so they must run before rec.hp is overwritten.
    // Going from 10 to 0 stamps damage and capture; an unknown -1 stamps neither. A capture
    // already stamped keeps its earlier start.
    if (rec.hp >= 0 && hp < rec.hp) rec.damageFrame = s.frame;
    if (rec.hp > 0 && hp <= 0 && rec.captureFrame == 0) rec.captureFrame = s.frame;
    rec.hp = hp;
    rec.life = life;
    const bool capturing = rec.captureFrame != 0;

    // A sudden rise in opacity starts a flare. Going from 0 to 0.05 gives 0.05 * 6 + 0.4 = 0.7,
    // and a rise of 0.1 reaches the cap of 1. It needs last pass's alpha, so it comes before the
    // assignment below.
    if (rec.alpha < 0.9f && alpha > rec.alpha + 0.02f)
        rec.flare = std::max(rec.flare, std::min((alpha - rec.alpha) * 6 + 0.4f, 1.0f));
    rec.alpha = alpha;

    // Held means a vacuum note within 2 passes, damage within 8, or a latch within 300 that is
    // backed by a vacuum note within 30. The last case bridges short gaps in the hold, but not
    // during a capture.
    const bool vacuumed = recentFrame(rec.vacuumFrame, 2) || recentFrame(rec.damageFrame, 8) ||
                          (!capturing && recentFrame(rec.latchFrame, 300) && recentFrame(rec.vacuumFrame, 30));
    const bool inBeam = recentFrame(rec.beamFrame, 2);

    // Missing or zero life counts as full health. At 25 of 100 hp, k is 0.25 and a held ghost's
    // drain target is 0.75 * 0.65 + 0.35 = 0.8375, approached by a quarter of the gap each pass.
    const float k = life > 0 ? std::clamp(float(hp) / float(life), 0.0f, 1.0f) : 1.0f;
    rec.drainLevel += ((vacuumed ? (1 - k) * 0.65f + 0.35f : 0.0f) - rec.drainLevel) * 0.25f;
    // Rises quickly in the beam and falls slowly outside it, so a brief miss does not make the
    // light jump.
    rec.beamLevel += ((inBeam ? 1.0f : 0.0f) - rec.beamLevel) * (inBeam ? 0.5f : 0.15f);

    // F multiplies the intensity and R the radius.
    float F, R;
    if (v.dramatic) {
        // Two sines of different speeds keep the pulse between 0.81 and 1.19.
        const float pulse =
            1 + 0.14f * std::sin(3.7f * v.t + rec.phase) + 0.05f * std::sin(9.1f * v.t + 2.3f * rec.phase);
        F = (1 + 1.3f * rec.flare) * pulse;
        if (rec.beamLevel > 0.01f) F *= 1 + rec.beamLevel * (0.35f + 0.45f * ghostFlickerNoise(s.frame, a));
        R = 1 + 0.2f * rec.flare;
        if (rec.drainLevel > 0.01f && !capturing) {
            R += 0.25f * rec.drainLevel;
            // Changing the id gives this flicker a different noise sequence from the beam's, so
            // the two do not move together.
            F *= 1 + 1.6f * rec.drainLevel + 0.5f * rec.drainLevel * ghostFlickerNoise(s.frame, a ^ 0x55u);
        } else if (capturing) {
            const float cb = captureBurstCurve(s.frame - rec.captureFrame);
            // The burst curve reaches 0 after age 44 while the capture stamp lasts to 60; the
            // floor keeps a faint glow in between.
            F *= std::max(cb, 0.05f);
            R += 0.3f * std::min(cb, 1.0f);
        }
    } else {
        R = 1;
        F = capturing ? std::max(0.0f, 1 - float(s.frame - rec.captureFrame) / 20.0f) : 1.0f;
    }
    // Saved for the log line, which would otherwise test the decayed value.
    const float flareBefore = rec.flare;
    rec.flare *= 0.9f;

    float w = 0;
    if (present && rec.hideFrame == 0) {
        if (alpha > 0.01f) w = alpha;
        else if (v.dramatic && capturing && drawn) w = 1;
    }
    const float target = F * v.iScale * w * (rec.sizeClass == 1 ? 0.55f : 1.0f);
    // The light follows its target instead of jumping, faster up than down. From 1 with a target
    // of 0 it goes 0.7, 0.49 and so on; the cut at 0.005 ends a fade that would otherwise never
    // quite reach 0, here after 15 passes.
    float I = rec.intensity + (target - rec.intensity) * (target > rec.intensity ? 0.45f : 0.3f);
    if (target <= 0 && I < 0.005f) I = 0;
    rec.intensity = I;

    float view[3];
    toView(v.m, rec.worldPos, view);
    if (v.logPass)
        logf(
            "[ghostlight] f%u id %08X type %u %s cls %d el %d state %s a %.2f hp %d/%d flags %08X rgb %02X%02X%02X "
            "world %.0f,%.0f,%.0f view %.0f,%.0f,%.0f I %.2f r %.0f ai %X",
            s.frame, a, type, ghostTypeName(type).c_str(), int(cls), int(element),
            stateWord(present, alpha, capturing, vacuumed, inBeam, rec, flareBefore), double(alpha), int(hp), int(life),
            flags, col[0], col[1], col[2], double(rec.worldPos[0]), double(rec.worldPos[1]), double(rec.worldPos[2]),
            double(view[0]), double(view[1]), double(view[2]), double(I), double(R * rec.radius),
            ghostAiState(rec.thought));
    // Written as a negated test so that a NaN intensity is turned away as well.
    if (!(I > 0.005f)) return;
    Ranked r{};
    std::memcpy(r.light.position, view, sizeof view);
    std::memcpy(r.light.color, lightColour, sizeof lightColour);
    r.light.radius = R * rec.radius;
    r.light.intensity = I;
    r.light.flags = kExtraLightSpecular;
    r.light.id = a;
    int room = roomAt(rec.worldPos);
    // Outside every known room, the room byte stored in the actor is used.
    if (room < 0) room = rd8(a + 180);
    setRoomBox(r.light, room, rec.worldPos);
    const float len = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
    // Distance lowers the rank but not the brightness: at 1500 units the key is half of what it is
    // at the camera.
    r.key = I * rec.radius / (len / 1500 + 1);
    ranked.push_back(r);
}

// Must run after ghostSteps, since a record not stamped with this pass belongs to an actor no
// longer found as a ghost.
void expireAndBurst(bool dramatic) {
    State& s = st();
    for (auto it = s.records.begin(); it != s.records.end();) {
        GhostRecord& r = it->second;
        if (r.seenFrame == s.frame) {
            ++it;
            continue;
        }
        if (r.seenFrame != 0) {
            if (dramatic && (r.captureFrame != 0 || recentFrame(r.vacuumFrame, 10) || recentFrame(r.damageFrame, 10))) {
                // A burst takes over the capture's age instead of starting again: captured at pass
                // 100 and gone at 110, it begins at age 10. Past age 44 the curve is 0, so no
                // burst is made.
                const u32 start = r.captureFrame ? r.captureFrame : s.frame;
                if (s.frame - start < 45) {
                    GhostBurst b;
                    b.id = it->first;
                    std::memcpy(b.worldPos, r.worldPos, sizeof b.worldPos);
                    std::memcpy(b.colour, r.colour, sizeof b.colour);
                    b.radius = r.radius;
                    b.start = start;
                    s.bursts.push_back(b);
                }
            }
            it = s.records.erase(it);
            continue;
        }
        // Records made by an event alone, for an actor not yet seen as a ghost, wait until 60
        // passes after the latest of these stamps.
        const u32 last = std::max({r.beamFrame, r.vacuumFrame, r.latchFrame, r.captureFrame, r.elementHitFrame});
        if (s.frame - last < 60) ++it;
        else it = s.records.erase(it);
    }
}

// Lights the bursts by age and erases each one when its curve ends, or at once when dramatic mode
// is off.
void burstLights(const PassValues& v, std::vector<Ranked>& ranked) {
    State& s = st();
    for (auto it = s.bursts.begin(); it != s.bursts.end();) {
        const u32 age = s.frame - it->start;
        const float c = captureBurstCurve(age);
        if (!v.dramatic || c <= 0) {
            it = s.bursts.erase(it);
            continue;
        }
        Ranked r{};
        toView(v.m, it->worldPos, r.light.position);
        std::memcpy(r.light.color, it->colour, sizeof it->colour);
        r.light.radius = it->radius * (1 + 0.3f * std::min(c, 1.0f));
        r.light.intensity = c * v.iScale;
        r.light.flags = kExtraLightSpecular;
        r.light.id = it->id;
        setRoomBox(r.light, roomAt(it->worldPos), it->worldPos);
        // Unlike the key in ghostSteps this has no distance divisor, so a far burst outranks an
        // equally strong ghost beside it.
        r.key = r.light.intensity * r.light.radius;
        ranked.push_back(r);
        if (v.logPass)
            logf("[ghostlight] f%u burst id %08X age %u I %.2f view %.0f,%.0f,%.0f", s.frame, it->id, age,
                 double(r.light.intensity), double(r.light.position[0]), double(r.light.position[1]),
                 double(r.light.position[2]));
        ++it;
    }
}

void rankAndSend(std::vector<Ranked>& ranked, u32 maxLights, bool shadows, bool logPass) {
    State& s = st();
    // A stable sort keeps equal keys in their order of arrival, so ties do not swap places between
    // passes.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.key > b.key; });
    // Cut before shadows are scored, so a light that is not sent cannot take a shadow place.
    if (ranked.size() > maxLights) ranked.resize(maxLights);
    std::vector<std::pair<float, u32>> scores;
    if (shadows) {
        for (const Ranked& r : ranked) {
            if (!(r.light.intensity > 0.3f)) continue;
            float score = r.key;
            if (auto it = s.records.find(r.light.id); it != s.records.end()) {
                GhostRecord& g = it->second;
                // The peak falls only 1.5% a pass and a current holder gets a 1.35 bonus, which
                // stops shadows from flipping between similar ghosts. A holder with a peak of 100
                // scores 135, and a rival without a shadow must beat that.
                g.shadowPeak = std::max(g.shadowPeak * 0.985f, r.key);
                score = g.shadowPeak * (g.shadowLevel > 0.5f ? 1.35f : 1.0f);
            }
            scores.emplace_back(score, r.light.id);
        }
    }
    std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // A budget below 3 still lets two ghosts hold shadows; the ranking of
    // all extra lights strips them when light shadows are off.
    u32 budget = shadowLightBudget();
    if (budget < 3) budget = 2;
    const size_t chosenCount = std::min<size_t>(budget, scores.size());
    // Goes over all records, not just the chosen ones, so a ghost that loses its place fades its
    // shadow out: from 1, about 14 passes until it snaps to 0.
    for (auto& [actor, g] : s.records) {
        bool chosen = false;
        for (size_t i = 0; i < chosenCount && !chosen; ++i) chosen = scores[i].second == actor;
        g.shadowLevel += ((chosen ? 1.0f : 0.0f) - g.shadowLevel) * 0.25f;
        if (g.shadowLevel < 0.02f && !chosen) g.shadowLevel = 0;
    }
    u32 marked = 0;
    // Shadows still fading out are marked too, so more lights than the budget can carry the flag,
    // up to 16. A light without a record, such as a burst after its ghost has gone, gets none.
    for (Ranked& r : ranked) {
        if (marked >= 16) break;
        if (!shadows) break;
        auto it = s.records.find(r.light.id);
        if (it == s.records.end() || !(it->second.shadowLevel > 0)) continue;
        // The level travels in the flags from bit 8 up: 0.25 becomes 64, which adds 0x4000.
        const u32 sv = u32(std::floor(it->second.shadowLevel * 255 + 0.5f));
        const u32 weight = sv > 255 ? 255 : std::max(sv, 1u);
        r.light.flags |= kExtraLightShadow | (weight << 8);
        ++marked;
    }
    std::vector<ExtraLight> out;
    out.reserve(ranked.size());
    for (size_t k = 0; k < ranked.size(); ++k) {
        const ExtraLight& l = ranked[k].light;
        if (logPass)
            logf("[ghostlight] f%u light %zu id %08X view %.0f,%.0f,%.0f rgb %.2f,%.2f,%.2f r %.0f I %.2f flags %u",
                 s.frame, k, l.id, double(l.position[0]), double(l.position[1]), double(l.position[2]),
                 double(l.color[0]), double(l.color[1]), double(l.color[2]), double(l.radius), double(l.intensity),
                 l.flags);
        out.push_back(l);
    }
    // Skips sending on odd passes so that lit and unlit frames alternate, while the records still
    // advance as usual.
    if (env().ab && (s.frame & 1)) return;
    if (!out.empty()) addLights(out.data(), u32(out.size()));
}

}  // namespace

bool ghostLightsActive() {
    if (env().force) return true;
    const LightingSettings s = currentSettings();
    return s.ghost.enabled && publishedEnabled() && s.extra_lights;
}

// The type is range-checked before it indexes the table, as an actor's memory may hold any value.
bool isGhostActor(u32 a) {
    if (!isGuestPtr(a)) return false;
    const u32 type = rd32(a + 60);
    return type < kTypes && (rd16(typeRow(type) + 8) & 0x0008) != 0;
}

// The reference survives later insertions into the map, but not the erasing of this record or the
// clearing done when the lights are off.
GhostRecord& ghostRecord(u32 actor) {
    auto& m = st().records;
    auto it = m.find(actor);
    if (it == m.end()) it = m.emplace(actor, GhostRecord{}).first;
    return it->second;
}

std::unordered_map<u32, GhostRecord>& ghostRecords() { return st().records; }

std::string ghostTypeName(u32 type) {
    if (type >= kTypes) return "?";
    const u32 name = rd32(typeRow(type) + 24);
    if (!isGuestPtr(name)) return "?";
    std::string out;
    for (u32 i = 0; i < kTypeNameBytes && isGuestPtr(name + i); ++i) {
        const char ch = char(rd8(name + i));
        if (!ch) break;
        out.push_back(ch);
    }
    return out;
}

// An inner state of 3 with a strategy state of 0x10 gives 0x00030010; without an inner object the
// high half is 0.
u32 ghostAiState(u32 thought) {
    if (!isGuestPtr(thought)) return 0xFFFF;
    const u32 strategy = rd32(thought + 0x800);
    if (!isGuestPtr(strategy)) return 0xFFFE;
    const u32 inner = rd32(strategy + 20);
    const u32 hi = isGuestPtr(inner) ? rd16(inner + 14) : 0;
    return hi * 65536u + rd16(strategy + 14);
}

u32 ghostFrame() { return st().frame; }
// A stamp of 100 with n = 2 is recent through pass 102.
bool recentFrame(u32 s, u32 n) { return s != 0 && st().frame - s <= n; }
s64 ghostLogPeriod() { return env().logPeriod; }

// Climbs over ages 0 to 2 as 1.67, 2.33 and 3, then falls as a square: still 3 at age 3, 0.75 at
// age 24, and 0 from age 45.
float captureBurstCurve(u32 age) {
    if (age > 44) return 0;
    if (age <= 2) return float(age + 1) * 2.0f / 3.0f + 1.0f;
    const float x = 1.0f - float(age - 3) / 42.0f;
    return 3 * x * x;
}

// Picks a new noise value every 6 passes and eases between neighbours, so the light flickers
// without jumping. Frame 9 lies halfway between values 1 and 2 and weighs both equally.
float ghostFlickerNoise(u32 frame, u32 id) {
    const u32 n = frame / 6;
    const float e = float(frame % 6) / 6.0f, s = e * e * (3 - 2 * e);
    return hashNoise(n, id) * (1 - s) + hashNoise(n + 1, id) * s;
}

void ghostLightPass(Ctx& c) {
    State& s = st();
    // Counts even while the lights are off, so stamps and draw notes keep ageing.
    s.frame += 1;
    if (!ghostLightsActive()) {
        s.records.clear();
        s.bursts.clear();
        return;
    }
    const GhostLightSettings g = currentSettings().ghost;
    PassValues v{};
    v.radiusScale = std::clamp(g.radius_scale, 0.25f, 3.0f);
    v.dramatic = g.dramatic;
    const u32 maxLights = u32(std::clamp(g.max_lights_64, 1, int(kMaxGhostLights)));
    v.iScale = std::clamp(g.intensity, 0.0f, 4.0f) * 1.6f;
    v.t = float(s.frame) / 30.0f;
    const s64 L = env().logPeriod;
    if (L != 0) dumpTypes();
    readMatrix(v.m);
    // Looked up once only; a failed lookup leaves 0 for good, which ghostSteps checks before
    // calling.
    if (!s.presenceLooked) {
        s.presenceLooked = true;
        s.presenceFn = findGuestSymbol("fn_8001CE1C");
    }
    // The presence call runs guest code on this context and may change its registers. They are put
    // back after the loop so that the interrupted guest code finds its own values.
    const Ctx saved = c;
    // The cap keeps a bad count from reading past the 128-slot table.
    const u32 n = std::min(rd32(ver::mapped<kActorCount>()), kActorSlots);
    // The period is tested first, so 0 never reaches the modulo. A negative period dumps the types
    // but logs no passes.
    v.logPass = L >= 1 && s.frame % u64(L) == 0;
    const u32 table = ver::mapped<kActorTable>();
    if (v.logPass) {
        const u32 player = rd32(table);
        if (isGuestPtr(player))
            logf("[ghostlight] f%u retrace %u ollo %.0f,%.0f,%.0f room %u", s.frame, vi::retraceCount(),
                 double(rdf32(player + 68)), double(rdf32(player + 72)), double(rdf32(player + 76)), currentRoom());
        logRooms();
    }
    std::vector<Ranked> ranked;
    for (u32 i = 0; i < n; ++i) {
        const u32 a = rd32(table + 4 * i);
        if (isGhostActor(a)) ghostSteps(c, a, i, v, ranked);
    }
    c = saved;
    // Draw notes are keyed by address and would pile up, so every 256 passes those older than 120
    // passes are dropped.
    if (s.frame % 256 == 0)
        for (auto it = s.drawn.begin(); it != s.drawn.end();)
            it = s.frame - it->second.frame > 120 ? s.drawn.erase(it) : std::next(it);
    expireAndBurst(v.dramatic);
    burstLights(v, ranked);
    rankAndSend(ranked, maxLights, g.shadows, v.logPass);
}

void ghostLightStep(Ctx& c) {
    ghostLightPass(c);
    sendHuntBeamMessage(c);
}

// A ghost may be drawn several times between passes, and the highest alpha counts: 80 then 200
// gives 200. The first draw after a new pass replaces the old value.
void noteGhostDraw(u32 a, u32 alpha) {
    if (!ghostLightsActive() || !isGuestPtr(a)) return;
    State& s = st();
    DrawnGhost& d = s.drawn[a];
    if (d.frame == s.frame) alpha = std::max(alpha, d.alpha);
    d.alpha = alpha;
    d.frame = s.frame;
}

namespace detail {
void resetGhostLightsForTest() { st() = State{}; }
void rereadGhostEnvironmentForTest() { env() = Env{}; }
size_t ghostBurstCount() { return st().bursts.size(); }
size_t ghostSnapshotCount() { return st().snapshots.size(); }
}  // namespace detail

}  // namespace recomp::lights
