#pragma once
// CP, XF and BP register loads into the GX state record: the register
// layouts the host GX setters produce.
#include <cstdint>

namespace prism::command_processor {

void write_cp_register(uint8_t reg, uint32_t value);

// One XF load of `count` words (big-endian bytes at `data`) from `address`.
void write_xf_registers(uint16_t address, const uint8_t* data, uint32_t count);

// Stores matrix and light words, each at its own address; words outside the
// memory ranges are ignored. `swap`: the words are big-endian. Returns true
// when `address` lies in XF memory (below 0x1000).
bool write_xf_memory(uint32_t address, const void* words, uint32_t count, bool swap);

// One BP load: register in bits 24-31, value in bits 0-23.
void write_bp_register(uint32_t word);

}  // namespace prism::command_processor
