#pragma once
// Guest access for the co-op unit: canonical addresses mapped once, pointer
// tests, floats and the actor fields the co-op code reads and writes.

#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/ctx.h"

namespace recomp::coop {

// A canonical (USA) address in the running release, mapped on first use.
template <u32 kUsa>
u32 at() {
    return ver::mapped<kUsa>();
}

// The game's variables only co-op reads: how many views the frame draws,
// and the views' cameras.
inline constexpr u32 kViewCount = 0x804CFF90;
inline constexpr u32 kViewCameras = 0x803A4C80;

inline float rdf(u32 a) { return flt(rd32(a)); }
inline void wrf(u32 a, float v) { wr32(a, bits32(v)); }
inline s16 rds16(u32 a) { return static_cast<s16>(rd16(a)); }

// Offsets in the game's player and ghost actors.
namespace actor {
inline constexpr u32 kFlags = 64;  // bits 0x4890 park; 0x10 an event holds the player; 0x4000 hidden
inline constexpr u32 kPos = 68;    // x, y (height), z
inline constexpr u32 kYaw = 136;   // u16
inline constexpr u32 kRoom = 180;  // u8
inline constexpr u32 kHealth = 252;
inline constexpr u32 kPlayerFlags = 1938;  // u16
inline constexpr u32 kCamera = 1944;
inline constexpr u32 kRecord = 1948;   // progress bytes +212..+359
inline constexpr u32 kHeld = 1956;     // three held objects
inline constexpr u32 kCapture = 2004;  // word +428: captured ghost types
inline constexpr u32 kPitch = 2220;    // f32, 0..1
inline constexpr u32 kHoovrix = 2228;
inline constexpr u32 kDealing = 2384;  // of a ghost: the player dealing with it
inline constexpr u32 kBody = 2056;     // of a ghost: its body record
inline constexpr u32 kNozzle = 3852;   // nozzle direction record (x +0, z +8)
inline constexpr u32 kFacingX = 3912;
inline constexpr u32 kFacingY = 3916;
inline constexpr u32 kFacingZ = 3920;
inline constexpr u32 kCapturedCount = 4588;
inline constexpr u32 kCaptured = 4592;
inline constexpr u32 kTreasure = 4852;  // 12 counters
inline constexpr u32 kDebugByte = 0x1325;
inline constexpr u32 kParkBits = 0x4890;
inline constexpr u32 kEventHold = 0x10;
inline constexpr u32 kHidden = 0x4000;
inline constexpr u32 kHeldHidden = 0x400000;  // an object's flag word, as read big-endian
}  // namespace actor

// Body records (a ghost's or an object's).
namespace body {
inline constexpr u32 kType = 60;
inline constexpr u32 kX = 68;
inline constexpr u32 kZ = 76;
inline constexpr u32 kActive = 227;
}  // namespace body

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
inline Vec3 position(u32 a) { return {rdf(a + actor::kPos), rdf(a + actor::kPos + 4), rdf(a + actor::kPos + 8)}; }
inline void setPosition(u32 a, const Vec3& p) {
    wrf(a + actor::kPos, p.x);
    wrf(a + actor::kPos + 4, p.y);
    wrf(a + actor::kPos + 8, p.z);
}
inline s32 health(u32 a) { return rds16(a + actor::kHealth); }

}  // namespace recomp::coop
