#pragma once
// What the co-op unit's sources share: moving player 2 to player 1, aims and
// ghost dealing, objects pulled by player 2.

#include "src/recomp/game/coop/coop.h"

namespace recomp::coop {

// The per-frame step hook on fn_800112F8.
void hle_fn_800112F8(Ctx& c);

// Player 2 to player 1's side, facing as player 1 does.
void movePlayer2ToPlayer1(u32 p1, u32 p2);

// How well a player's Hoovrix points at a body within range (horizontal
// units): -1 without the player, a Hoovrix or in range; 1 closer than 1
// unit; else the better cosine of facing and nozzle direction.
float aim(u32 player, u32 body, float range);
// A body whose type the ghost type table marks as a ghost that counts.
bool ghostCounts(u32 body);
// Each step: ghosts and objects go to the player who aims at them.
void dealStep(State& s, u32 p1, u32 p2);
// The object was pulled in by player 2 within the last 10 guest frames.
bool pulledRecently(const State& s, u32 object);
void notePulled(State& s, u32 object);
// The actor whose view the other player's camera shows, its yaw and pitch:
// into the state and to the installed sink.
void setRemoteView(State& s, u32 actor, s16 yaw, float pitch);

}  // namespace recomp::coop
