#pragma once
// Untrusted command bytes for the fuzz target and its replay: the only host
// pointers the processor itself follows are those of the indexed XF arrays
// (attributes 21-24); their base commands are redirected to array 0, which
// it never reads, so any remaining fault is the processor's own.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace prism::gx::test {

inline constexpr size_t kMaxFuzzInput = 16384;

std::vector<uint8_t> sanitize_fuzz_input(const uint8_t* data, size_t size);
// Decodes the block from the power-on state to its end, across sync points.
void decode_fuzz_input(const uint8_t* data, size_t size);

}  // namespace prism::gx::test
