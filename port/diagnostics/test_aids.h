#pragma once
// Test aids: developer switches that put the game into states tests need.
// QV_TEST_HIT/QV_TEST_LETHAL hit the player on schedule, QV_HEALTH_LOG logs
// the player's health, QV_TEST_SAVE asks for the save screen on chosen
// gameplay frames, QV_PATCHES turns patch switches on, QV_TEST_STATE presets
// the vacuum and the element. Game thread.
#include <cstdint>
#include <string>

#include "src/recomp/ctx.h"

namespace port::test {

// Once per gameplay frame, after the game's scanner display update.
void playerHealthHook(recomp::Ctx& c);
// The player update's actor, every game frame.
void applyStatePreset(std::uint32_t actor);

// QV_PATCHES: turns on each listed switch, with a line for each.
void enablePatches();

struct StatePreset {
    bool vacuum = false;
    int element = -1;  // -1 leaves it alone
};
// "hoovrix+ice" and the like; unknown pieces are logged and skipped.
StatePreset readStatePreset(const std::string& text);

// "first,interval,damage" with the defaults 0, 0 and 5.
struct HitPlan {
    std::uint32_t first = 0, interval = 0, damage = 5;
};
HitPlan parseHitPlan(const char* text);

// Tests: every switch read again, every count back to the start.
void resetForTests();

}  // namespace port::test
