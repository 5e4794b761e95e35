// Big-endian fields and NUL-terminated names of the three formats, shared by
// the tree reader, the decoders and the overlay tools of this folder. No
// bounds checks here: each caller checks before it reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace port::archive::fields {

inline uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline void store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The bytes from `at` up to the first NUL or the end; empty past the end.
inline std::string name(const std::vector<uint8_t>& b, uint64_t at) {
    if (at >= b.size()) return {};
    const char* s = reinterpret_cast<const char*>(b.data() + at);
    return std::string(s, strnlen(s, size_t(b.size() - at)));
}

}  // namespace port::archive::fields
