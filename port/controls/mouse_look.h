#pragma once
// Mouse look: with the keyboard and mouse the player turns and tilts the
// view with the mouse. The controls hand mouse motion over as turn and pitch
// amounts at each pad read; the hook on the game's player update applies
// them to the player object and its camera before and after the game's own
// update, holding the facing against the game's own turns. A turn of 1 is
// 0.15 degree (65536 facing units a full turn); a pitch of 1 moves the
// camera's 0..1 pitch by 0.0009.
//
// The amounts are atomics: added on the thread of PADRead, taken on the
// thread of the player update. The held facing and pitch are the player
// update's, under a lock of their own. Inactive (every call returns at
// once) on the European version and before guest memory exists.
#include <cstdint>

#include "prism/pad/pad.h"
#include "src/recomp/ctx.h"

namespace port::controls::mouseLook {

// Callers pass mouse motion times the mouse sensitivity; ignored while
// QV_TEST_INPUT_ONLY is set.
void addYaw(float amount);
void addPitch(float amount);

// For two-player play: another player object whose facing and pitch (0..1)
// are forced around its update.
void setRemoteView(uint32_t player, int16_t facing, float pitch);

// Around the game's player update (fn_800B783C), with its player object.
void beforePlayerUpdate(recomp::Ctx& c, uint32_t player);
void afterPlayerUpdate(recomp::Ctx& c, uint32_t player);

// In every PADRead, on port 1's record (index 0): notes whether the C-stick
// is deflected (handing the view back to the game) and turns the move stick
// so that it moves relative to the held facing.
void alignMoveStick(prism::pad::HostPadStatus& port1, bool keyboardActive);

// Which player object the local screen shows in two-player play; unset, or
// a player index below 0, means the game's own local player.
struct Sources {
    int (*localViewPlayer)() = nullptr;
    uint32_t (*playerActor)(int player) = nullptr;
};
void setSources(const Sources& sources);

// Test support: everything as at start (the scripts are read again).
void resetForTests();

}  // namespace port::controls::mouseLook
