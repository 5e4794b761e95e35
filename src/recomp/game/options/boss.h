#pragma once
// Developer tooling for the boss fights, all off unless a QV_BOSS_* switch
// asks for it: the ghosts' AI objects ("thoughts") noted as they pass the
// ghost message function, logs and dumps of their states, a forced boss
// health, and a driver that plays a fight by writing a player's pad record
// on the scripted-input path. Everything runs on guest threads (the game's
// frame step and the PAD read) and is not locked.
#include <string>

#include "prism/pad/pad.h"
#include "src/recomp/ctx.h"

namespace recomp::boss {

// ---- the game-side entries --------------------------------------------------

// A main-memory thought not yet in the list is appended (the message id is
// not used). Nothing happens unless a noting switch is set.
void noteThought(u32 thought);
// At each map set-up: the list is cleared (and logged with QV_BOSS_LOG).
void onMapSetup();
// After the game's frame step: spray assist, dumps, forced health, logs.
void frame(Ctx& c);
// The scripted-input PAD read's records (count of them): players 1 and/or 2
// driven as QV_BOSS_DRIVE says.
void drivePad(prism::pad::HostPadStatus* status, int count);

// Where the driven players' actors come from, set once at start-up (unset:
// no 2-player mode, no co-op actors).
struct Sources {
    bool (*twoPlayerOn)() = nullptr;
    u32 (*playerActor)(int p) = nullptr;
};
void setSources(const Sources& sources);

// ---- the pieces, for tests --------------------------------------------------

// A set of states written as hexadecimal digits ("123ABCD4"); a character
// that is no hexadecimal digit counts as 0; an empty text holds nothing.
bool inStateSet(const std::string& set, u32 state);

struct BossDriveConfig {
    int map = -1;
    std::string minion, fetchStates, heldStates, boss, vacuumStates, pullStates;
    float fireHeight = 9999.0f;
    float points[4] = {};  // two x/z points, all 0 = none
    std::string target, targetStates, triggerStates, vacuumTargetStates;
    std::string fireStates, aimTarget, faceStates;
    int idleDistance = 0;
    bool hasPoints() const { return points[0] != 0 || points[1] != 0 || points[2] != 0 || points[3] != 0; }
};
// QV_BOSS_CFG's text: "map:minion:fetch:held:boss:vacuum:pull:fire height:
// fire states:aim target:face states"; "-" is empty, missing fields stay
// empty. False without a map number.
bool parseConfig(const char* text, BossDriveConfig& out);
// The built-in configuration of a map, or null.
const BossDriveConfig* builtInConfig(int map);

// The move stick toward (dx, dz) at gain g, seen from a camera looking along
// (cx, cz) (already normalised): nothing written for a direction under 0.001.
void steerStick(prism::pad::HostPadStatus& pad, float dx, float dz, float gain, float cx, float cz);
// Clamped to ±127 and truncated.
s8 stickValue(float v);

// The 64-byte message block of the spray assist, or 0 when none is queued.
u32 sprayAssistBlock();
// Test support: the switches read again, the list and every player's state
// back to their start.
void resetForTest();

}  // namespace recomp::boss
