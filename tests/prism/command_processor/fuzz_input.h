#pragma once
// Untrusted command bytes for the fuzz target and its replay, fed as the
// bridge feeds a called display list: the FIFO holds a few commands of our
// own first (the indexed XF arrays bound to a buffer of the harness), then
// the input as the game's bytes, where every extension opcode 0x50-0x57 may
// stand with any operands and must be refused.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace prism::command_processor::test {

inline constexpr size_t kMaxFuzzInput = 16384;

// Through the FIFO, as GXCallDisplayList appends it, from the power-on state
// to its end.
void decode_fuzz_input(const uint8_t* data, size_t size);
// The processor alone over the block, across sync points, with no command
// of ours anywhere (the block may end at an inaccessible page).
void decode_fuzz_block(const uint8_t* data, size_t size);

}  // namespace prism::command_processor::test
