#pragma once
// The 16 MiB of auxiliary RAM that holds the game's sample banks. The AR and
// ARQ replacements fill it; the DSP voices read from it.

#include <cstdint>

namespace recomp::audio::aram {

inline constexpr std::uint32_t kSize = 0x1000000;

// Host pointer to [address, address + length) inside ARAM, or null when the
// range leaves it.
std::uint8_t* hostPtr(std::uint32_t address, std::uint32_t length);
// The same, but a range outside ARAM ends the program.
std::uint8_t* checkedPtr(std::uint32_t address, std::uint32_t length);

// ARAlloc: hands out length bytes from the allocation pointer (first 0x4000;
// no alignment, no limit). The first pass beyond ARAM's end is logged.
std::uint32_t alloc(std::uint32_t length);
void resetAllocator();

}  // namespace recomp::audio::aram
