#pragma once
// The player-state record's wire form: 86 bytes (little-endian, without the
// zero bytes at 11, 82, 83 and 89..91) of the 92-byte record co-op fills
// (coop/player_record.h).

#include "src/recomp/ctx.h"
#include "src/recomp/game/coop/player_record.h"

namespace recomp::online {

using coop::EventState;
using coop::PlayerState;

inline constexpr u32 kPlayerStateWireSize = 86;

// The wire form of a record into out; 86, or 0 when capacity is below 86.
u32 writePlayerState(const PlayerState& record, u8* out, u32 capacity);
// Validates a type-4 payload and fills out; false (out unchanged) when any
// check fails. The name comes out printable and terminated.
bool readPlayerState(const u8* payload, u32 length, PlayerState& out);

}  // namespace recomp::online
