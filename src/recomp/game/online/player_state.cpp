// The player-state record's wire form and its checks.
#include "src/recomp/game/online/player_state.h"

#include <cmath>
#include <cstring>

#include "src/recomp/game/online/packet.h"

namespace recomp::online {

// Writes fixed offsets that readPlayerState mirrors, so a field can only move in both together.
// When the buffer is too small it returns 0 and leaves it untouched.
u32 writePlayerState(const PlayerState& r, u8* out, u32 capacity) {
    if (capacity < kPlayerStateWireSize) return 0;
    // Offsets 39 and 40 are not assigned below; clearing first keeps stray memory out of the
    // packet.
    std::memset(out, 0, kPlayerStateWireSize);
    putU32(out + 0, r.frame);
    putU32(out + 4, r.world);
    putU16(out + 8, r.map);
    out[10] = r.room;
    const float floats[7] = {r.pos[0], r.pos[1], r.pos[2], r.facing, r.move[0], r.move[1], r.move[2]};
    // Seven floats of 4 bytes fill offsets 11 to 38.
    for (int i = 0; i < 7; ++i) putF32(out + 11 + 4 * i, floats[i]);
    // The cast keeps the bit pattern: -1 travels as FF FF and the reader's s16 cast restores it.
    putU16(out + 41, static_cast<u16>(r.health));
    putU16(out + 43, r.buttons);
    for (int i = 0; i < 4; ++i) out[45 + i] = static_cast<u8>(r.stick[i]);
    out[49] = r.triggers[0];
    out[50] = r.triggers[1];
    std::memcpy(out + 51, r.name, 16);
    putU32(out + 67, r.event.serial);
    putU32(out + 71, r.event.choiceCount);
    putU32(out + 75, r.event.choiceValue);
    out[79] = r.event.choice;
    out[80] = r.event.phase;
    out[81] = r.scene;
    out[82] = r.pendingScene;
    putU16(out + 83, static_cast<u16>(r.viewYaw));
    out[85] = r.viewPitch;
    return kPlayerStateWireSize;
}

// Checks before it fills: out is assigned only at the end, so a refused record leaves the caller's
// previous one whole. The exact length test comes first because all later reads use fixed offsets.
bool readPlayerState(const u8* p, u32 length, PlayerState& out) {
    if (length != kPlayerStateWireSize) return false;
    if (p[81] >= 8 || p[82] >= 2) return false;
    // 0x100000 itself is still accepted; the choice ends at 31 and the phase at 4.
    if (getU32(p + 75) > 0x100000u || p[79] >= 32 || p[80] >= 5) return false;
    float floats[7];
    for (int i = 0; i < 7; ++i) {
        floats[i] = getF32(p + 11 + 4 * i);
        // The finite test is needed beside the limit, since a NaN compares false with everything
        // and would pass. The limit covers facing and movement too.
        if (!std::isfinite(floats[i]) || std::fabs(floats[i]) > 100000.0f) return false;
    }
    const u32 world = getU32(p + 4);
    const u16 map = static_cast<u16>(getU16(p + 8));
    const s8 room = static_cast<s8>(p[10]);
    // Room is tested as signed, so bytes 0x80 to 0xFF are refused. With world 0 map and room go
    // unchecked, so a reader must look at world before using them.
    if (world != 0 && (map >= 14 || room < 0)) return false;
    PlayerState r;
    r.frame = getU32(p);
    r.world = world;
    r.map = map;
    r.room = p[10];
    r.pos[0] = floats[0];
    r.pos[1] = floats[1];
    r.pos[2] = floats[2];
    r.facing = floats[3];
    r.move[0] = floats[4];
    r.move[1] = floats[5];
    r.move[2] = floats[6];
    r.health = static_cast<s16>(getU16(p + 41));
    r.buttons = static_cast<u16>(getU16(p + 43));
    for (int i = 0; i < 4; ++i) r.stick[i] = static_cast<s8>(p[45 + i]);
    r.triggers[0] = p[49];
    r.triggers[1] = p[50];
    for (int i = 0; i < 15; ++i) {
        // Zero bytes are kept as terminators, other unprintable ones become '?': 0xE9 does, for
        // example. The sixteenth byte is not read but set to zero, so the name always ends.
        const u8 ch = p[51 + i];
        r.name[i] = (ch == 0 || (ch >= 32 && ch <= 126)) ? static_cast<char>(ch) : '?';
    }
    r.name[15] = 0;
    r.event.serial = getU32(p + 67);
    r.event.choiceCount = getU32(p + 71);
    r.event.choiceValue = getU32(p + 75);
    r.event.choice = p[79];
    r.event.phase = p[80];
    r.scene = p[81];
    r.pendingScene = p[82];
    r.viewYaw = static_cast<s16>(getU16(p + 83));
    r.viewPitch = p[85];
    out = r;
    return true;
}

}  // namespace recomp::online
