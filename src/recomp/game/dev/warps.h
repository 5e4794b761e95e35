#pragma once
// Warps: a request from the menu, a test schedule or a room visit (any
// thread), applied on the game thread by the scene manager's step once the
// game is quietly playing; the table of the game's 14 maps and the main
// map's entry points; and the arrival events held back after a warp.
#include "src/recomp/ctx.h"

namespace recomp::dev {

struct MapInfo {
    s32 map;
    const char* name;
    bool retail;       // used in the retail game
    const char* note;  // or null
};
struct EntryPoint {
    s32 appear;
    s32 room;
    const char* label;
};
inline constexpr int kMapCount = 14;
const MapInfo* mapTable(int* count);
const EntryPoint* entryPointTable(int* count);
// The map's display name, "?" outside the table.
const char* mapName(int map);

// Asks for a warp; a newer request replaces one not applied yet. A map
// outside the table or a negative appear point is refused with a line
// (false). Map and appear point travel together in one atomic word, so the
// game thread never takes one request's map with another's appear point.
bool requestWarp(int map, int appear);
struct WarpRequest {
    int map = -1;  // -1: none pending
    int appear = 0;
};
WarpRequest pendingWarp();

// Game thread, in the scene manager's step before the game's own: applies
// the pending request when the game is quiet (the in-game scene with no
// transition, no HUD-off word, 60 frames since the map set-up and a player
// for 30 frames or 300 frames since it, no event). True when applied.
bool warpStep();

// Game thread, after the game's event-trigger check answered `answer` for
// `trigger`: after a warp (with warp_skip_events on) a trigger that fires
// within 150 frames of the map set-up is held back until the next set-up,
// unless its check is the game's 0x8002C364. Returns the answer to give.
u32 entryEventAnswer(u32 trigger, u32 answer);

}  // namespace recomp::dev
