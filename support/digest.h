#pragma once
// Digests, from the system's libcrypto.

#include <cstddef>
#include <cstdint>

namespace support {

// SHA-1 of a block of memory (main.dol identification, build keys).
void sha1(std::uint8_t out[20], const void* data, std::size_t length);

}  // namespace support
