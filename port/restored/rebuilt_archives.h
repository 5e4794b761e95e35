#pragma once
// Serving the rebuilt map archives (map_rebuild.h) and the converted early
// maps (early_maps.h) through the DVD layer's provider slots. A rebuilt
// archive is built in the game's open of its path when its key changed, and
// kept until the key changes again; key 0 serves the disc's file.
#include <cstdint>
#include <functional>

#include "port/archive/rarc.h"
#include "port/providers/virtual_file.h"

namespace recomp::unused2 {

struct RebuiltArchive {
    const char* path;
    port::archive::Bytes (*builder)();
    int (*key)();
    port::archive::Bytes bytes;  // empty: not built, or the build failed
    int builtKey = 0;
};

// 0x50000000 | index for the entry whose path equals the disc path exactly
// and whose key is not 0 and whose build gave bytes; -1 otherwise (and for
// a "/Map/" path the Umbravale overlay holds: its file wins).
recomp::dvd::VirtualFileId openRebuiltFile(const char* path);
bool isRebuiltFileId(recomp::dvd::VirtualFileId id);
std::uint32_t rebuiltFileSize(recomp::dvd::VirtualFileId id);
// min(length, size - offset) bytes copied, the rest of length zero-filled;
// -1 for another id or an offset past the end.
std::int32_t readRebuiltFile(recomp::dvd::VirtualFileId id, void* destination, std::uint32_t length,
                             std::uint32_t offset);

// The read rule both providers share: min(length, size - offset) bytes
// copied, the rest of length zero-filled; -1 for an offset past the end.
std::int32_t copyServed(const port::archive::Bytes& bytes, void* destination, std::uint32_t length,
                        std::uint32_t offset);

// Both providers into their slots (the program's start-up).
void installMapProviders();

namespace testing {
// Replaces the builders and keys (null: the real ones) and forgets every
// built archive.
void setRebuildSources(std::function<port::archive::Bytes(int index)> builder, std::function<int(int index)> key);
}  // namespace testing

}  // namespace recomp::unused2
