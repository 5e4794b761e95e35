#pragma once
// The world-light pass: once per game frame, inside the light pass, the
// game's particle emitters whose effects have a light definition become
// candidates, neighbours of one definition merge, and each becomes an extra
// light with its colour, reach, flicker and flags; then the map lamps, the
// scanner's glow, the element spray and the lightning flash are added, and
// everything is appended to the light list.
//
// Game thread only.
#include <unordered_map>
#include <vector>

#include "prism/enhanced/records.h"
#include "src/recomp/ctx.h"
#include "src/recomp/game/lights/lighting_settings.h"

namespace recomp::lights {

struct WorldLightDef;

struct LightCandidate {
    float position[3] = {};
    const WorldLightDef* def = nullptr;
    u32 id = 0;
    u32 count = 1;
    float level = 0;
};

// What the pass hands the sources of lamps, scanner, spray and lightning.
struct WorldPassContext {
    u32 frame = 0;
    bool logFrame = false;
    float t = 0, G = 0;
    float m[12] = {};
    LightingSettings settings;
    std::vector<prism::enhanced::ExtraLight>* out = nullptr;
};

void worldLightPass(Ctx& c);
// Candidates of one definition within its merge radius, as one (in seed order).
std::vector<LightCandidate> mergeCandidates(const std::vector<LightCandidate>& in);
std::unordered_map<u32, float>& lampFades();
void transformPoint(const float m[12], const float p[3], float out[3]);

// The sources after the emitter lights, in this order.
void addMapLampLights(const WorldPassContext& p);
void addScannerGlow(const WorldPassContext& p);
void addSprayLight(const WorldPassContext& p);
void addLightningFlash(const WorldPassContext& p);
// The flash's envelope at an age in pass frames (0 past 44).
float lightningEnvelope(u32 age);

namespace detail {
void resetWorldLightsForTest();
void resetWorldSourcesForTest();
float sprayLevel();
}  // namespace detail

}  // namespace recomp::lights
