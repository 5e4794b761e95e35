#pragma once
// Brann, the second player's character: /model/bbrann.szp has the player's
// 65-joint skeleton. With QV_PLAY_AS_BRANN or [unused2] play_as_brann every
// model-registry entry that points at the player's model is re-pointed to a
// Brann model; in two-player mode player 2 is shown as Brann with
// QV_BRANN_P2, [unused2] brann_p2 or online play. The Brann model is built
// in the extra guest memory with a sampler table in which the indices the
// game uses for the player's samplers still resolve (all to the texture of
// Brann's material 4); the player's face morphs are skipped on it.
#include "src/recomp/ctx.h"

namespace recomp::brann {

bool playingAsBrann();
// After the early player model's swap of the same registry entry.
void registerModel(Ctx& c, u32 entry);
// The Brann model for the loaded player model, built once per sampler
// count; 0 when the model has no player skeleton or building failed.
u32 modelFor(Ctx& c, u32 model);
bool isBrannModel(u32 model);
// Player 2's model instance to Brann and back (instance 0: any).
void checkPlayer2(Ctx& c, u32 instance);

// The game's vertex-morph step of a model instance (r3).
void hle_fn_8005C760(Ctx& c);

namespace detail {
void resetForTest();
}

}  // namespace recomp::brann
