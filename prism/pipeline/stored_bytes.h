#pragma once
// Fields of the stores' own files (the crash journal, the precache list):
// little-endian, at any byte offset. The hosts we build for are
// little-endian, so a field is its bytes as they lie.
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace prism::pipeline {

static_assert(std::endian::native == std::endian::little, "the stored files are little-endian byte images");

template <typename T>
T read_stored(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void append_stored(std::vector<uint8_t>& out, T v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

}  // namespace prism::pipeline
