// The world lights that come from no particle emitter: the map's lamps and
// chandeliers (following their room's lights), the glow of Ollo's raised
// scanner, the Hoovrix's element spray and the lightning flash.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/recomp/console/core/log.h"
#include "src/recomp/game/lights/game_data.h"
#include "src/recomp/game/lights/light_colour.h"
#include "src/recomp/game/lights/light_list.h"
#include "src/recomp/game/lights/map_lamps.h"
#include "src/recomp/game/lights/world_effects.h"
#include "src/recomp/game/lights/world_lights.h"
#include "src/recomp/game/options/silly.h"

namespace recomp::lights {

namespace {

using prism::enhanced::kExtraLightFire;
using prism::enhanced::kExtraLightGhost;
using prism::enhanced::kExtraLightShadow;
using prism::enhanced::kExtraLightSpecular;

// Fixed ids are enough, as each of these sources adds at most one light per pass.
constexpr u32 kScannerId = 0x57006000u, kSprayId = 0x57005000u, kLightningId = 0x5700FFFFu;
constexpr u32 kDefaultRoomColour = 0xFFD8A0;

struct SprayRow {
    u8 rgb[3];
    float intensity, radius;
};
// Element modes 2 fire, 3 water, 4 ice.
constexpr SprayRow kSprayRows[3] = {
    {{255, 150, 55}, 2.2f, 750}, {{70, 140, 255}, 0.7f, 480}, {{150, 230, 255}, 0.7f, 480}};

// Kept between passes, so that the light can fade out in its last place and colour after the
// spraying stops. Mode stays 0 until the first spray.
struct Spray {
    float level = 0;
    u32 mode = 0;
    float position[3] = {};
};
Spray g_spray;

u32 player() { return rd32(ver::mapped<kPlayerActorPointer>()); }

float kindLevel(const WorldPassContext& p, u32 kind) {
    return std::clamp(p.settings.world.kind_intensity[kind], 0.0f, 3.0f);
}

void append(const WorldPassContext& p, ExtraLight& l, int room, const float world[3]) {
    transformPoint(p.m, world, l.position);
    setRoomBox(l, room, world);
    p.out->push_back(l);
}

}  // namespace

void addMapLampLights(const WorldPassContext& p) {
    if (!worldKindOn(p.settings.world, kLamps)) return;
    loadMapLamps();
    for (const MapLamp& lamp : mapLamps()) {
        // A hidden room's lamps are passed over before the fade moves, so they come back at the
        // level they had.
        if (lamp.room < 0 || !roomShown(lamp.room)) continue;
        float& f = lampFades()[lamp.id];
        // A new entry starts at 0, so a lamp first met in a lit room fades in over 0.3, 0.51,
        // 0.657, the same steps as the pass's fade.
        f += ((roomLightsOn(lamp.room) ? 1.0f : 0.0f) - f) * 0.3f;
        if (f < 0.01f) {
            f = 0;
            continue;
        }
        u32 value = roomColor(lamp.room).value_or(0);
        // A missing colour and a black one both fall back to the default.
        if (value == 0) value = kDefaultRoomColour;
        ExtraLight l{};
        colourToLinear(value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF, l.color);
        // Runs after the conversion, so it works on the linear colour.
        if (silly::discoOn()) silly::discoColour(lamp.room, l.color);
        l.radius = lamp.chandelier ? 950.0f : 520.0f;
        l.intensity = (lamp.chandelier ? 1.5f : 1.0f) * p.G * kindLevel(p, kLamps);
        if (lamp.chandelier && p.settings.world.flicker) l.intensity *= flickerFactor(p.t, lamp.id, 0.12f);
        l.intensity *= f;
        // The same budget limit of 9 that shadowFor sets for lamps from emitters.
        l.flags = kExtraLightGhost | kExtraLightSpecular | (shadowLightBudget() >= 9 ? kExtraLightShadow : 0);
        l.id = lamp.id;
        append(p, l, lamp.room, lamp.position);
        if (p.logFrame)
            logf("[worldlight] f%u lamp %s room %d world %.0f,%.0f,%.0f rgb %06X", p.frame,
                 lamp.chandelier ? "chandelier" : "lamp", lamp.room, double(lamp.position[0]), double(lamp.position[1]),
                 double(lamp.position[2]), value);
    }
}

void addScannerGlow(const WorldPassContext& p) {
    if (!worldKindOn(p.settings.world, kSparkles)) return;
    const u32 me = player();
    if (!isGuestPtr(me)) return;
    const u32 scanner = rd32(me + 0x7AC);
    if (!isGuestPtr(scanner) || (rd32(scanner + 0x40) & 0x6000) || rd32(scanner + 0x3C) != 10) return;
    float s[3];
    readVec3(scanner + 0x44, s);
    const float at[3] = {s[0], s[1] + 10, s[2]};
    const float h = s[1] - rdf32(me + 0x48);
    if (p.logFrame) logf("[worldlight] f%u scg %.0f above Ollo", p.frame, double(h));
    // The scanner must be more than 105 units above the player's position: with the player at y 0,
    // a scanner at 120 puts the light at 130. A scanner at exactly x 0, z 0 is taken as not
    // placed.
    if (!(h > 105) || (s[0] == 0 && s[2] == 0)) return;
    ExtraLight l{};
    l.color[0] = 0.35f;
    l.color[1] = 1.0f;
    l.color[2] = 0.45f;
    l.radius = 230;
    l.intensity = p.G * 0.7f * kindLevel(p, kSparkles);
    l.flags = kExtraLightGhost;
    l.id = kScannerId;
    append(p, l, roomAt(at), at);
    if (p.logFrame)
        logf("[worldlight] f%u scg glow at %.0f,%.0f,%.0f", p.frame, double(at[0]), double(at[1]), double(at[2]));
}

void addSprayLight(const WorldPassContext& p) {
    const u32 me = player();
    // Without a player the mode is 0, so a spray still glowing goes on to fade.
    const u32 mode = isGuestPtr(me) ? rd32(me + 0x1180) : 0;
    const u32 nozzle = isGuestPtr(me) ? rd32(me + 0x7A4) : 0;
    const bool active = mode >= 2 && mode <= 4 && isGuestPtr(nozzle) && worldKindOn(p.settings.world, kSprays);
    if (active) {
        g_spray.mode = mode;
        float n[3];
        readVec3(nozzle + 0x44, n);
        float d[2] = {n[0] - rdf32(me + 0x44), n[2] - rdf32(me + 0x4C)};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        // Normalises only past a length of 1, so a nozzle right above the player causes no
        // division by zero.
        if (len > 1) {
            d[0] /= len;
            d[1] /= len;
        }
        // Sits 170 units beyond the nozzle, away from the player: with the player at x 0, z 0 and
        // the nozzle at 30, 40 the direction is 0.6, 0.8 and the light lands at 132, 176.
        g_spray.position[0] = n[0] + 170 * d[0];
        g_spray.position[1] = n[1] + 10;
        g_spray.position[2] = n[2] + 170 * d[1];
        g_spray.level += (1 - g_spray.level) * 0.35f;
    } else {
        // Loses a quarter per pass; from 1 it drops under the 0.01 cutoff on the seventeenth.
        g_spray.level += (0 - g_spray.level) * 0.25f;
    }
    // Mode 0 must leave at this point, because the row index is mode - 2.
    if (g_spray.mode == 0 || !(g_spray.level > 0.01f)) return;
    const SprayRow& row = kSprayRows[g_spray.mode - 2];
    ExtraLight l{};
    colourToLinear(row.rgb[0], row.rgb[1], row.rgb[2], l.color);
    l.radius = row.radius;
    l.intensity = row.intensity * g_spray.level * p.G * kindLevel(p, kSprays);
    l.flags = kExtraLightGhost | kExtraLightSpecular;
    if (g_spray.mode == 2) {
        l.flags |= kExtraLightShadow | kExtraLightFire;
        if (p.settings.world.flicker) l.intensity *= flickerFactor(1.6f * p.t, 77, 1.0f);
    }
    l.id = kSprayId;
    append(p, l, roomAt(g_spray.position), g_spray.position);
    if (p.logFrame)
        logf("[worldlight] f%u spray element %d world %.0f,%.0f,%.0f I %.2f", p.frame, int(g_spray.mode),
             double(g_spray.position[0]), double(g_spray.position[1]), double(g_spray.position[2]),
             double(l.intensity));
}

// Two flashes and a tail: full for ages 0 to 2, dim to 5, bright again to 8, then a decay that
// starts at 1 at age 9 and reaches 0.37 at 18 and 0.02 at 44.
float lightningEnvelope(u32 age) {
    if (age <= 2) return 1;
    if (age <= 5) return 0.35f;
    if (age <= 8) return 0.9f;
    if (age <= 44) return std::exp(-float(age - 9) / 9.0f);
    return 0;
}

void addLightningFlash(const WorldPassContext& p) {
    const u32 strike = lightningStrikeFrame();
    if (strike == 0 || !worldKindOn(p.settings.world, kLightning)) return;
    const u32 age = p.frame - strike;
    if (age > 44) return;
    const float E = lightningEnvelope(age);
    float at[3];
    readVec3(cameraRecord() + kLightPosition, at);
    const u32 me = player();
    float head[3] = {};
    const bool hasPlayer = isGuestPtr(me);
    if (hasPlayer) {
        head[0] = rdf32(me + 0x44);
        head[1] = rdf32(me + 0x48) + 100;
        head[2] = rdf32(me + 0x4C);
        const float v[3] = {at[0] - head[0], at[1] - head[1], at[2] - head[2]};
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Pulls a far flash to 700 units from the player's head along the same line: one 1400 away
        // moves halfway in.
        if (len > 700)
            for (int k = 0; k < 3; ++k) at[k] = head[k] + v[k] * 700 / len;
    }
    if (p.logFrame)
        logf("[worldlight] f%u lightning flash at %.0f,%.0f,%.0f env %.2f", p.frame, double(at[0]), double(at[1]),
             double(at[2]), double(E));
    ExtraLight l{};
    l.color[0] = 0.62f;
    l.color[1] = 0.78f;
    l.color[2] = 1.0f;
    l.radius = 1900;
    l.intensity = p.G * E * 2.5f * kindLevel(p, kLightning);
    l.flags = kExtraLightGhost | kExtraLightSpecular;
    l.id = kLightningId;
    // A kind or overall intensity of 0 adds no light, though the flash is still logged.
    if (!(l.intensity > 0.01f)) return;
    transformPoint(p.m, at, l.position);
    // The room is the one at the player's head, not the one at the flash's position; without a
    // player no box is set.
    if (hasPlayer) setRoomBox(l, roomAt(head), at);
    p.out->push_back(l);
}

namespace detail {
float sprayLevel() { return g_spray.level; }
void resetWorldSourcesForTest() { g_spray = Spray{}; }
}  // namespace detail

}  // namespace recomp::lights
