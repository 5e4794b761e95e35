#pragma once
// The host's game as the joining PC loads it: the host-game block (1004
// bytes in memory, 1002 on the wire), its checks, and the event record that
// carries one (1016 in memory, 1014 on the wire).

#include "src/recomp/ctx.h"

namespace recomp::online {

struct HostGame {
    u32 world = 0;  // the host's world counter; never 0 in a valid block
    u16 map = 0;    // 2 in start scenes
    u8 room = 0;
    u8 umbravale = 0;
    u8 scene = 0;  // 2 or 4..7
    u8 rank = 0;   // the ending rank in scene 6
    u8 zero[2] = {0, 0};
    float pos[3] = {0, 0, 0};
    float angle = 0;
    u8 progress[944] = {};  // as the game's fn_80067108 writes it (big-endian)
    u8 scratch[32] = {};    // guest memory at 0x803D3399
};
static_assert(sizeof(HostGame) == 1004);

inline constexpr u32 kHostGameWireSize = 1002;

void writeHostGame(const HostGame& g, u8* out);
// Validates and unpacks a type-7 payload (or the first 1002 bytes of a
// type-8 one); false when any check fails.
bool readHostGame(const u8* payload, u32 length, HostGame& out);

struct EventPacket {
    HostGame block;
    u32 serial = 0;
    s32 triggerValue = 0;  // -1..65535 when valid
    u16 triggerIndex = 0;
    u16 eventNumber = 0;
};
static_assert(sizeof(EventPacket) == 1016);

inline constexpr u32 kEventWireSize = 1014;

void writeEventPacket(const EventPacket& e, u8* out);
// The driver's checks of a type-8 payload (block valid, serial not 0, scene
// 2, index below 2048, event below 110, value -1..65535).
bool readEventPacket(const u8* payload, u32 length, EventPacket& out);

}  // namespace recomp::online
