#pragma once
// Three player states the game has code or animations for and never uses: a
// poison mushroom poisons Ollo (he stands still and loses health slowly), a
// ghost startling him from behind throws him into the game's panic mode
// (crawling fear), and vacuuming too long overheats the Hoovrix and sets
// him on fire. Game thread only, except inputFrozen (the PAD read's thread).
#include <string>
#include <vector>

#include "src/recomp/ctx.h"

namespace recomp::states {

// [unused2] in settings.ini; the switches QV_POISON, QV_CRAWL_FEAR and
// QV_OVERHEAT turn a state on whatever its setting says.
struct StateSettings {
    bool poison = false;
    float poisonDamage = 25.0f;
    float poisonSeconds = 5.0f;
    bool crawlFear = false;
    bool overheat = false;
    float overheatFillSeconds = 20.0f;
    float overheatCoolSeconds = 30.0f;
    float overheatBlowCool = 3.0f;
    int overheatDamage = 10;
};
void setSettingsSource(StateSettings (*source)());

// True while a poison runs: the PAD read keeps only Start on port 1.
bool inputFrozen();
// Clears the states (each game start).
void reset();
// Once per game frame (the restored content's step); playing: the player
// actor exists (the in-game scene).
void frame(Ctx& c, bool playing);

// The heat after one frame of vacuum mode `mode` (1 vacuuming; 2, 3, 4, 6
// blowing or spraying; others idle), never below 0.
double heatStep(double heat, u32 mode, bool overheated, const StateSettings& s);
// The element meter's level for the heat (0: none).
int meterLevel(float heat);
// The meter's shake offsets of draw n.
int shakeX(u32 n);
int shakeY(u32 n);

// A test schedule: "a:b@from-to", "a@from-to", "a:b@from" or "a@from"
// items separated by commas (b 0, to = from when left out).
struct ScheduleItem {
    int a = 0, b = 0;
    u32 from = 0, to = 0;
    bool operator==(const ScheduleItem&) const = default;
};
std::vector<ScheduleItem> parseSchedule(const char* text);

// Test support: the switches and schedules read again, the state cleared.
void resetForTest();

}  // namespace recomp::states
