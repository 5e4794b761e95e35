#pragma once
// The game's data the lighting features read and write: canonical (USA)
// addresses, mapped to the running release at first use. Big-endian in
// guest memory. A pointer read from game data is followed only when it lies
// in main memory.
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/ctx.h"

namespace recomp::lights {

// A guest address in main memory (the cached mirror).
inline bool isGuestPtr(u32 a) { return a >= 0x80000000u && a < 0x81800000u; }

// The game camera record: eye (+0), look-at target (+12), the light
// camera's up vector (+24), position (+36) and target (+48), the view's
// field of view in degrees (+144) and aspect (+148), the light's field of
// view in degrees (+160), near (+164) and far plane (+168), and the view
// matrix (3 x 4, world to view) at +396 (+408 in the European release).
inline constexpr u32 kCameraRecord = addr::kCameraBlock;
inline constexpr u32 kCameraEye = 0, kCameraTarget = 12, kLightUp = 24, kLightPosition = 36, kLightTarget = 48;
inline constexpr u32 kViewFov = 144, kViewAspect = 148, kLightFov = 160, kLightNear = 164, kLightFar = 168;
inline u32 cameraRecord() { return ver::mapped<kCameraRecord>(); }

// The room table: a pointer to 80 entries of 48 bytes, each with its box as
// signed integers (minimum x, y, z at +8, maximum at +20).
inline constexpr u32 kRoomTablePointer = 0x804D8170;
inline constexpr u32 kRooms = 80, kRoomEntryBytes = 48;
// The player actor: a pointer; its position at +68.
inline constexpr u32 kPlayerActorPointer = addr::kLocalPlayer;
// The shadow's colour: its last byte (+7) is the shadow's strength.
inline constexpr u32 kShadowColor = 0x804D07E0;
// Room state: the current room index in the top byte of the word at +12;
// at +36 the address of the record whose word at +172 counts as the room's
// lights being off.
inline constexpr u32 kRoomState = 0x803A3CA0;
// Other shadows than the game's own one.
inline constexpr u32 kOtherShadowByte = 0x804D82E9, kOtherShadowWord = 0x804D8304;
// The shadow pass's two light matrices (3 x 4) at +176 and +224.
inline constexpr u32 kLightMatrices = 0x803CFC0C;

inline void readVec3(u32 a, float out[3]) {
    for (u32 k = 0; k < 3; ++k) out[k] = rdf32(a + 4 * k);
}

}  // namespace recomp::lights
