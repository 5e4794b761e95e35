#pragma once
// A greedy LZ coder writing the standard Yay0 container, for archives the
// program rebuilds and hands the game in place of the disc's (the game's own
// decoder reads them; port::archive::decompress reads them back).
#include "port/archive/rarc.h"

namespace recomp::unused2 {

// Header "Yay0", decompressed size, link table offset, data offset (all
// big-endian); mask words, links, data bytes, zeros to a multiple of 32.
// Matches of 3..273 bytes up to 4096 bytes back through hash chains of the
// next three bytes (at most 96 candidates per position).
port::archive::Bytes compressYay0(const port::archive::Bytes& bytes);

}  // namespace recomp::unused2
