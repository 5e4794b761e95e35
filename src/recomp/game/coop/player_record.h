#pragma once
// The player-state record co-op hands online play through its link (coop.h)
// and takes back for the partner, exchanged every second game frame: where
// the player is, how it moves, its pad, view, event state and name. 92 bytes
// in memory (host byte order); its wire form is online play's
// (online/player_state.h).

#include <cstddef>

#include "src/recomp/ctx.h"

namespace recomp::coop {

struct EventState {
    u32 serial = 0;       // 0: none
    u32 choiceCount = 0;  // choices made in this event
    u32 choiceValue = 0;  // script progress of the last choice
    u8 choice = 0;        // the last answer, 0..31
    u8 phase = 0;         // 0..4
    u8 zero[2] = {0, 0};
};
static_assert(sizeof(EventState) == 16);

struct PlayerState {
    u32 frame = 0;  // the sender's guest frame
    u32 world = 0;  // the sender's local world; 0 outside a world
    u16 map = 0;
    u8 room = 0;
    u8 zero11 = 0;
    float pos[3] = {0, 0, 0};
    float facing = 0;  // radians
    float move[3] = {0, 0, 0};
    u16 zero40 = 0;
    s16 health = 0;
    u16 buttons = 0;
    s8 stick[4] = {0, 0, 0, 0};  // main x, y, C x, y
    u8 triggers[2] = {0, 0};
    char name[16] = {};
    EventState event;
    u8 scene = 2;
    u8 pendingScene = 0;
    s16 viewYaw = 0;
    u8 viewPitch = 128;  // 0..255 for 0.0..1.0
    u8 zero89[3] = {0, 0, 0};
};
static_assert(sizeof(PlayerState) == 92);
static_assert(offsetof(PlayerState, pos) == 12);
static_assert(offsetof(PlayerState, health) == 42);
static_assert(offsetof(PlayerState, buttons) == 44);
static_assert(offsetof(PlayerState, name) == 52);
static_assert(offsetof(PlayerState, event) == 68);
static_assert(offsetof(PlayerState, scene) == 84);
static_assert(offsetof(PlayerState, viewYaw) == 86);
static_assert(offsetof(PlayerState, viewPitch) == 88);

}  // namespace recomp::coop
