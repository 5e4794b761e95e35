#pragma once
#include <cstdint>

namespace port::frameDump {

// The CPU is about to read guest memory [address, address + length): pending
// EFB copies over it must land first. A length of 0 does nothing.
void noteCpuRead(std::uint32_t address, std::uint32_t length);

}  // namespace port::frameDump
