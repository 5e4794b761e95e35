#pragma once
// Ghost lights: once per game frame, inside the light pass, every ghost in
// the game's actor table that should shine becomes an extra light in its
// glow colour, following its state from the game's data (position,
// opacity, hit points) and from the events the game's ghost messages and
// the vacuum's drain report: the flashlight's beam, the vacuum's hold and
// latch, capture, hiding, appearing and element hits. A captured ghost
// leaves a short burst of light. The strongest ghost lights may cast
// shadows; all are appended to the light list.
//
// Game thread only: the pass, the draw note and the event notes all run as
// parts of guest code, one guest thread at a time.
#include <string>
#include <unordered_map>

#include "src/recomp/ctx.h"

namespace recomp::lights {

struct GhostRecord {
    u32 seenFrame = 0;  // pass that last found the actor as a ghost
    u32 type = 0;
    s32 sizeClass = 0;
    float alpha = 0;  // drawn opacity of the previous frame
    s32 hp = -1;      // -1 unknown
    s32 life = 0;
    u32 beamFrame = 0, vacuumFrame = 0, damageFrame = 0, latchFrame = 0;
    u32 captureFrame = 0;  // 0: no capture
    u32 hideFrame = 0, elementHitFrame = 0;
    u32 thought = 0;                    // the ghost's AI object
    const u8* elementColour = nullptr;  // RGB of the last element hit
    float flare = 0, drainLevel = 0, beamLevel = 0, phase = 0;
    float worldPos[3] = {};
    float colour[3] = {};
    float radius = 0, intensity = 0, shadowLevel = 0, shadowPeak = 0;
};

// The ghost lights are built this frame (QV_GHOST_LIGHTS, or the setting
// with enhanced lighting and its extra lights on).
bool ghostLightsActive();
bool isGhostActor(u32 actor);
// Created (all 0, hp -1) when missing.
GhostRecord& ghostRecord(u32 actor);
std::unordered_map<u32, GhostRecord>& ghostRecords();
// The type's name (at most 64 bytes), "?" when it has none.
std::string ghostTypeName(u32 type);
// Inner state << 16 | strategy state; 0xFFFF without an AI object, 0xFFFE
// without a strategy.
u32 ghostAiState(u32 thought);
// The pass counter: every stamp is a value of it, 0 meaning never.
u32 ghostFrame();
// Stamp s lies within n passes.
bool recentFrame(u32 s, u32 n);
// QV_GHOST_LIGHT_LOG's period (0 off).
s64 ghostLogPeriod();

float captureBurstCurve(u32 age);
float ghostFlickerNoise(u32 frame, u32 id);

// The light pass's ghost step (main view only, before the world lights).
void ghostLightStep(Ctx& c);
void ghostLightPass(Ctx& c);
// The game's actor draw set a ghost's destination alpha (0..255).
void noteGhostDraw(u32 actor, u32 alpha);

// The game's ghost message function was called (before its body runs):
// the ghost actor, the message type (0 for a bad record), the AI object and
// the message record.
void traceGhostAi(u32 actor, u32 type, u32 thought, u32 message);
// The vacuum's drain holds this ghost.
void noteVacuumHold(u32 actor);

namespace detail {
void resetGhostLightsForTest();
void resetGhostEventsForTest();
void rereadGhostEnvironmentForTest();
size_t ghostBurstCount();
size_t ghostSnapshotCount();
}  // namespace detail

}  // namespace recomp::lights
