#pragma once
// The early player model (/model/olloe.szp): with QV_EARLY_OLLO or
// [enhancements] early_ollo, every model-registry entry that points at the
// player's model is re-pointed, when the game sets the entry up, to a copy of
// the early model built in the early-model memory (0x81F00000-0x81FF0000).
// The copy keeps the early file's materials but points them at samplers that
// show the retail model's textures, and carries the retail textures the early
// file lacks. The skeleton is the same, so the retail animations work.
#include "src/recomp/ctx.h"

namespace recomp::earlyModel {

// The game's model registry: 262 entries of 52 bytes (+0 name, +8 model).
inline constexpr u32 kRegistry = 0x8034E46C;
inline constexpr u32 kRegistryEntries = 262, kRegistryEntryBytes = 52;
// The running release's address of the registry entry holding `entry`, or
// false when entry is not one of its entries.
bool isRegistryEntry(u32 entry);

bool enabled();
// After the game set the registry entry up.
void apply(Ctx& c, u32 entry);
// The player's 65-joint skeleton, compared with the early file's (loaded
// on first use); true for the retail player model and the built copies.
bool hasPlayerSkeleton(u32 model);
// The early model built for the loaded retail model, or 0.
u32 build(Ctx& c, u32 model);

namespace detail {
void resetForTest();
}

}  // namespace recomp::earlyModel
