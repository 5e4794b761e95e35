#pragma once
// A disc file as the viewer sees it: decompressed, and split into the members
// of its RARC archive, nested archives opened in place. Disc files can be
// replaced by packs and mods, so every size and table is bounded: a file may
// unpack to at most 64 times its size (at least 8 MiB, at most 256 MiB) and
// give at most 65,536 members, and every folder of an archive is read once.

#include <cstdint>
#include <string>
#include <vector>

#include "src/recomp/game/viewer/viewer.h"

namespace recomp::viewer {

struct ArchiveEntry {
    std::string name;  // the member's path in the archive ("a.arc/b/c.bmd"); empty for a plain file
    Bytes bytes;       // after decompression
};

inline constexpr std::size_t kMaxArchiveEntries = 65536;
// The most bytes a disc file of this size may unpack to, over all its levels.
std::uint64_t unpackBudget(std::uint64_t fileSize);

// Yay0 or Yaz0 decoded, other data as it is; empty for corrupt data or a
// stated size above 256 MiB.
Bytes decompress(const Bytes& bytes);
// At least 64 bytes beginning with "RARC".
bool isRarc(const Bytes& bytes);
// The file's entries: its archive's members in directory order (folders
// expanded where they stand), archives nested down to the fourth level opened,
// or the file itself as one unnamed entry. `problem` gets a short text when a
// limit cut the file short or its tables were damaged (empty otherwise).
std::vector<ArchiveEntry> archiveEntries(const Bytes& file, std::string* problem = nullptr);
// The last entry of exactly that name (of two members named alike, the later
// one counts); null without one.
const ArchiveEntry* lastEntryNamed(const std::vector<ArchiveEntry>& entries, const std::string& name);

}  // namespace recomp::viewer
