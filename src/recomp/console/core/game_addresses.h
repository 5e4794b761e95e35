#pragma once
// The game's own variables that units of more than one file read or write,
// at their canonical (USA) addresses: ver::mapped and translateUsAddress
// (version.h) give the running release's. Co-op's own stand in coop/guest.h.

#include "src/recomp/ctx.h"

namespace recomp::addr {

// The scene manager: the current scene (2 in play, 3 the menu, 4 to 7 the
// start scenes), its state (2 settled) and its scene.
inline constexpr u32 kCurSceneId = 0x804D80A0;
inline constexpr u32 kManagerState = 0x803A3AE0;
inline constexpr u32 kManagerScene = 0x803A3AE4;
// The game's scene object in force, and the main game scene's.
inline constexpr u32 kCurScene = 0x804CFF98;
inline constexpr u32 kGamePlayScene = 0x8021DB68;
// Non-zero during a transition.
inline constexpr u32 kTransition = 0x804D8088;
// 0 while the camera is turned by hand, 4 while the stick aims.
inline constexpr u32 kCameraMode = 0x804D80C4;
inline constexpr u32 kCurMapNo = 0x804D80C8;
// The start scene's flag (2: it goes on).
inline constexpr u32 kStartFlag = 0x804CFFAC;

// The event block (its first word non-zero while an event runs), the
// script's progress and the choice state (7 while a choice is open).
inline constexpr u32 kEventBlock = 0x803D2D40;
inline constexpr u32 kScriptProgress = kEventBlock + 0x0C;
inline constexpr u32 kChoiceOpen = kEventBlock + 0x1C;

// The slot holding the local player's actor.
inline constexpr u32 kLocalPlayer = 0x803D48A0;
// The play record: co-op and joining copy its first word to +364.
inline constexpr u32 kPlayRecord = 0x803D5CD0;
// The camera block the view matrix and the partner label are read from.
inline constexpr u32 kCameraBlock = 0x803A3820;
// Non-zero while the player is in the Umbravale.
inline constexpr u32 kUmbravaleFlag = 0x804D80C0;
// The record table: 28-byte entries, their flags at +8.
inline constexpr u32 kRecordTable = 0x8033B590;

}  // namespace recomp::addr
