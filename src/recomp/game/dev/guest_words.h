#pragma once
// The game's words, actor fields and functions the developer tools read,
// write or call, at their canonical (USA) addresses; `word<kX>()` gives the
// running release's (mapped once, on first use).
#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/memory.h"
#include "src/recomp/console/core/version.h"

namespace recomp::dev::words {

// The scene manager: the scene it is in, and the scene it is going to (the
// in-game scene is recorded from it at every map set-up; equal to the scene
// word while no transition runs).
inline constexpr u32 kScene = addr::kCurSceneId;          // 0x804D80A0
inline constexpr u32 kTargetScene = addr::kManagerScene;  // 0x803A3AE4
inline constexpr u32 kMap = addr::kCurMapNo;              // 0x804D80C8
inline constexpr u32 kNextMap = 0x804D80A4;
// The entry point of the next map load.
inline constexpr u32 kAppear = 0x804D872C;
// Non-zero while the HUD is hidden (transitions, events, menus).
inline constexpr u32 kHudOff = addr::kTransition;  // 0x804D8088
// Non-zero while an event runs.
inline constexpr u32 kEvent = addr::kScriptProgress;  // 0x803D2D40 + 12
// The current room is its top byte.
inline constexpr u32 kRoom = 0x803A3CA0 + 12;

// The debug flags the retail game never sets.
inline constexpr u32 kParticleReport = 0x804D8E04;  // byte
inline constexpr u32 kDepthBlur = 0x804D86B0;       // word, 0 or 1
inline constexpr u32 kHudTest = 0x804D854A;         // byte
inline constexpr u32 kFontTest = 0x804D8488;        // halfword
// The USA font test's last-line text pointer, used as it stands (the
// European release prints Latin lines already): the Latin line or the
// retail one.
inline constexpr u32 kFontTestLine = 0x80304C18;
inline constexpr u32 kFontLineLatin = 0x80304C1C;
inline constexpr u32 kFontLineRetail = 0x80304BC0;

// Player actor fields.
inline constexpr u32 kActorModel = 4;
inline constexpr u32 kActorPlacement = 8;
inline constexpr u32 kActorFlags = 64;
inline constexpr u32 kActorPosition = 68;        // x, y, z floats
inline constexpr u32 kActorDebugFlags = 0x1324;  // halfword; its low byte at +0x1325
inline constexpr u32 kActorAxesTimer = 0x1328;   // signed word
inline constexpr u32 kModelMatrix = 20;
// Debug-flag bits of the halfword.
inline constexpr u32 kDebugInfoBit = 0x08;
inline constexpr u32 kScanBoxesBit = 0x40;
// The byte the Action Replay code forces.
inline constexpr u8 kDebugFlagsOn = 0xCB;

// Functions: the HUD test's caller (a return address), the trigger check no
// warp holds back, and the axis drawer.
inline constexpr u32 kHudTestCaller = 0x80043930;
inline constexpr u32 kUnheldTrigger = 0x8002C364;
inline constexpr u32 kAxesDraw = 0x80094170;
// Trigger fields: its check function and its id.
inline constexpr u32 kTriggerCheck = 16;
inline constexpr u32 kTriggerId = 56;

template <u32 kUsa>
u32 word() {
    return ver::mapped<kUsa>();
}

// A pointer read from game data that may be followed for `bytes` bytes.
inline bool validPointer(u32 a, u32 bytes = 4) { return isMainRam(a) && u64(a) + bytes <= kMainRamEnd; }

}  // namespace recomp::dev::words
