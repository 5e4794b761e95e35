#pragma once
// The leftover room models' files: a member of a plain (uncompressed)
// archive found by its name, replaced in place or appended, and the disc's
// raw bytes, as the room visits (src/recomp/game/options/rooms.h) ask them.
#include <cstdint>
#include <vector>

namespace port::rooms {

using Bytes = std::vector<std::uint8_t>;

// The first file entry of that name (directories skipped); false when the
// archive is not a plain RARC or the member is missing or out of bounds.
bool archiveMember(const Bytes& archive, const char* name, Bytes& out);
// The archive with the member's bytes replaced: written over the old ones
// (the rest zeroed) when they fit, else appended on a 32-byte boundary and
// padded to one, the entry's offset and size and the header's file, data
// and main-memory sizes updated. Empty when the member is not there.
Bytes replaceMember(const Bytes& archive, const char* name, const Bytes& bytes);
// A disc file's bytes, zero-padded to a multiple of 32; empty when missing.
Bytes readDiscFileRaw(const char* path);

// Hands these and the provider to the room visits; once at start-up.
void connect();

}  // namespace port::rooms
