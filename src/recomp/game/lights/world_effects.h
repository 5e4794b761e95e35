#pragma once
// What the world lights know of the game's particle effects: the archive's
// resource fetch names each particle resource (".pcr") and finds its light
// definition, emitter creation notes the resource each emitter was made
// from, and the lightning strike is stamped with the world-light pass
// frame. Also the definitions table, each emitter's activity level, and
// whether world lights are built at all.
//
// Game thread only.
#include <string>
#include <unordered_map>

#include "src/recomp/ctx.h"
#include "src/recomp/game/lights/lighting_settings.h"

namespace recomp::lights {

struct WorldLightDef {
    const char* prefix;
    u32 kind;     // WorldLightKind
    u8 color[4];  // sRGB R, G, B, 0
    float radius, intensity, flicker, lift, mergeRadius;
};
inline constexpr size_t kWorldLightDefCount = 35;
extern const WorldLightDef kWorldLightDefs[kWorldLightDefCount];

struct EffectResource {
    std::string name;  // base name, without folder and ".pcr"
    const WorldLightDef* def = nullptr;
};

struct EmitterActivity {
    float peak = 0, level = 0;
    u32 lastSeen = 0;
    bool primed = false;
};

// The first row whose prefix begins the base name; null for none.
const WorldLightDef* findWorldLightDef(const std::string& baseName);
// The resource fetched at this address, if it was a particle resource.
const EffectResource* emitterResource(u32 emitter);
std::string emitterName(u32 emitter);
float emitterLevel(u32 emitter, u16 flags);
void ageEmitterActivity();
bool worldLightsEnabled();
void logResource(const char* name, u32 result);

// The world-light pass frame (the pass adds 1 at its start) and the pass
// frame of the last lightning strike (0 none).
u32& worldLightFrame();
u32 lightningStrikeFrame();
// QV_WORLD_LIGHT_LOG's level, QV_WORLD_LIGHTS, QV_WORLD_LIGHT_AB.
s64 worldLightLog();
bool worldLightsForced();
bool worldLightAb();
// A kind switched on in the settings (or forced).
bool worldKindOn(const WorldLightSettings& s, u32 kind);

// The hooks (registered by install()).
void onArchiveResource(Ctx& c);  // getResource__10JKRArchiveFUlPCc
void onEmitterCreate(Ctx& c);    // fn_8015FE9C
void onLightningStrike(Ctx& c);  // fn_80029250

// Emitter and owner records.
bool ownerLinksBack(u32 emitter, u32& owner);

namespace detail {
void resetWorldEffectsForTest();
void rereadWorldEnvironmentForTest();
size_t emitterActivityCount();
const EmitterActivity* emitterActivityOf(u32 emitter);
// What the two hooks record, without the game's routines (benchmarks).
void noteEffectForBench(u32 nameAt, u32 resource);
void noteEmitterForBench(u32 emitter, u32 resource);
}  // namespace detail

}  // namespace recomp::lights
