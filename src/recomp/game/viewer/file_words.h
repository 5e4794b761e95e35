#pragma once
// Big-endian fields of the game's files, read by callers that have checked
// the range.
#include <cstdint>
#include <cstring>

#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

inline std::uint32_t be32(const Bytes& b, std::uint64_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline std::uint16_t be16(const Bytes& b, std::uint64_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }
inline float beFloat(const Bytes& b, std::uint64_t at) {
    const std::uint32_t bits = be32(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace recomp::viewer
