#pragma once
// The gameplay options: damage, the player's health, ghost health and the
// vacuum's drain scaled, recovery hearts switched off, without touching the
// game's data. Health is scaled in the live player actor only: the game's
// health record stays in the game's units (scaled up into the actor, down
// when copied back). The options come from [gameplay] in settings.ini, with
// QV_GAMEPLAY's overrides over them.
#include <string>

#include "src/recomp/ctx.h"

namespace recomp::gameplay {

struct GameplayOptions {
    bool darknessEverywhere = false;
    float ambientScale = 1.0f;
    float damageScale = 1.0f;
    float healthScale = 1.0f;
    float ghostHealthScale = 1.0f;
    bool noHeartDrops = false;
    float vacuumStrength = 1.0f;
    bool alwaysRide = false;
    bool mirrorWorld = false;
};
static_assert(sizeof(GameplayOptions) == 32, "the settings' gameplay block");

// The options now (every hook asks on each call: a change in the menu
// counts at once).
GameplayOptions options();
// Where the settings' block comes from; set once at start-up (unset: the
// defaults).
void setOptionsSource(GameplayOptions (*source)());

// What the hooks ask of features above them (the Umbravale rules, the boss
// tools); unset ones: no European rules, the plain original, nothing noted.
struct Links {
    bool (*europeanRulesActive)() = nullptr;
    void (*runWithFlagHidden)(Ctx& c, const char* name) = nullptr;
    void (*noteBossThought)(u32 thought) = nullptr;
};
void setLinks(const Links& links);

// QV_GAMEPLAY: "key=value" items separated by commas over the options;
// unknown keys and items without '=' are left out. True when one was taken.
struct Overrides {
    GameplayOptions values;
    bool set[9] = {};
    bool any = false;
};
Overrides parseOverrides(const char* text);
GameplayOptions applyOverrides(GameplayOptions base, const Overrides& o);

// Scaling of health points: up into the actor (at most cap, at least 1),
// down into the game's record (at least 1, at most 0x7FFF); 0 and below stay.
s32 scaleUp(s32 v, float x, s32 cap);
s32 scaleDown(s32 v, float x);
// The points a hit of d removes at factor x (at least 1 when x > 0).
s32 scaledHit(s32 d, float x);
// The vacuum's drain: ticks of one point at strength x, with the carry of
// fractions kept between ticks of the same ghost.
struct DrainCarry {
    u32 ghost = 0;
    float carry = 0.0f;
};
s32 drainTick(DrainCarry& carry, u32 ghost, float x);

// The hooked routine's return address lies in [start, start + size).
bool returnsInto(u32 returnAddress, u32 start, u32 size);
// The call chain of a hook: its return address, then up to 6 saved return
// addresses along the back chain from r1 (at most 160 characters).
std::string callChain(const Ctx& c);

// For the Umbravale rules: an actor in one of the ghost-hunting maps with
// health left; the ambient light factor.
bool isLiveTarget(u32 actor);
float ambientScale();
// The health part of the player's message handler (r3 actor, r4 message,
// r5 data): run by the player states' hook on the handler, which calls it in
// place of the handler's plain body.
void rescaleHealth(Ctx& c);

// Test support: the overrides, the tables and the once-only lines forgotten.
void resetForTest();

}  // namespace recomp::gameplay
