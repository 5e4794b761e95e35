// The one Yaz0 and Yay0 decoding loop of this folder. Both readers use it:
// port::archive::decompress keeps what was decoded before a fault, the
// overlay tools (archive_tools.h) throw the fault's text.
#pragma once

#include <cstdint>
#include <vector>

namespace port::archive::lz {

enum class Fault {
    None,
    Data,           // a byte needed past the end of the input
    BackReference,  // a distance reaching before the first byte
    Truncated,      // a Yay0 flag word or link past the end
};

struct Result {
    std::vector<uint8_t> out;
    Fault fault = Fault::None;
};

// Decodes until `size` bytes are out or a fault stops it. Output never
// passes `size`: a last run that would overshoot is cut there.
// Yaz0: items from offset 16.
Result yaz0(const std::vector<uint8_t>& in, uint64_t size);
// Yay0: flag words from offset 16, links at `link`, chunks at `chunk`.
Result yay0(const std::vector<uint8_t>& in, uint64_t size, uint64_t link, uint64_t chunk);

}  // namespace port::archive::lz
