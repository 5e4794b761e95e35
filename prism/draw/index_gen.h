#pragma once
// 16-bit index lists for the GX primitives that are not triangle lists.
#include <cstdint>
#include <vector>

namespace prism::draw {

using IndexBuilder = std::vector<uint16_t>;

// Appends the indices of `count` vertices of `primitive` (values base + i)
// and returns how many were appended. Lines, line strips and points give
// one instanced quad: 0, 1, 3, 3, 2, 0.
uint32_t generate_indices(IndexBuilder& out, uint8_t primitive, uint32_t base, uint32_t count);
// Each triangle (a, b, c) becomes the lines a-b, b-c, c-a.
uint32_t to_wireframe_indices(IndexBuilder& out, const uint16_t* triangles, uint32_t count);

}  // namespace prism::draw
