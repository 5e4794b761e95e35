#pragma once
// Peer packets: a 9-byte header ("QVCO", a type byte, a little-endian u32
// sequence) and a payload below 1192 bytes; 9 to 1200 bytes in all, so one
// packet is one datagram. Multi-byte fields of the protocol are
// little-endian; game data carried inside stays big-endian as in guest
// memory.

#include <cstddef>
#include <cstring>

#include "src/recomp/ctx.h"

namespace recomp::online {

enum PacketType : u8 {
    kHello = 1,
    kAccept = 2,
    kRefused = 3,
    kPlayerState = 4,
    kUnused5 = 5,
    kGameRequest = 6,
    kHostGame = 7,
    kEvent = 8,
    kLobby = 9,
};

inline constexpr u32 kHeaderSize = 9;
inline constexpr u32 kMaxPacket = 1200;
inline constexpr u32 kMaxPayload = 1191;  // a payload of 1192 bytes or more is never sent
inline constexpr u32 kReceiveBuffer = 1201;
inline constexpr u8 kMagic[4] = {'Q', 'V', 'C', 'O'};

inline void putU16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
inline void putU32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
inline u32 getU16(const u8* p) { return u32(p[0]) | u32(p[1]) << 8; }
inline u32 getU32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
inline void putF32(u8* p, float f) { putU32(p, bits32(f)); }
inline float getF32(const u8* p) { return flt(getU32(p)); }

// Writes the header and payload into out (at least kHeaderSize + length
// bytes); returns the packet's size, or 0 when the payload is too long.
inline u32 buildPacket(u8* out, u8 type, u32 sequence, const u8* payload, u32 length) {
    if (length > kMaxPayload) return 0;
    std::memcpy(out, kMagic, 4);
    out[4] = type;
    putU32(out + 5, sequence);
    if (length) std::memcpy(out + kHeaderSize, payload, length);
    return kHeaderSize + length;
}

struct PacketView {
    u8 type = 0;
    u32 sequence = 0;
    const u8* payload = nullptr;
    u32 length = 0;
};

// The framing checks: 9 to 1200 bytes, the magic, a type of 1 to 9.
inline bool parsePacket(const u8* data, size_t size, PacketView& out) {
    if (size < kHeaderSize || size > kMaxPacket) return false;
    if (std::memcmp(data, kMagic, 4) != 0) return false;
    if (data[4] == 0 || data[4] > 9) return false;
    out.type = data[4];
    out.sequence = getU32(data + 5);
    out.payload = data + kHeaderSize;
    out.length = static_cast<u32>(size - kHeaderSize);
    return true;
}

}  // namespace recomp::online
