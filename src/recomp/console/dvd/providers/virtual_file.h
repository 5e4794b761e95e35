// File substitution: providers that serve disc paths from outside the disc
// (alternate rooms, rebuilt and converted map archives, character packs,
// loose pack and mod files, the Umbravale overlay). Each provider hands out
// its own identifiers in place of disc entry numbers.
#pragma once

#include <cstdint>

namespace recomp::dvd {

// A provider's identifier of one file; non-negative, -1 when not served.
using VirtualFileId = int32_t;

struct VirtualFileProvider {
    // The file's identifier for a disc path, or -1.
    VirtualFileId (*open)(const char* path) = nullptr;
    // Whether the identifier is one of this provider's.
    bool (*isId)(VirtualFileId id) = nullptr;
    // Size in bytes of the file (0 for an unknown identifier).
    uint32_t (*size)(VirtualFileId id) = nullptr;
    // Copies length bytes from offset; bytes copied, or -1 on a bad id or range.
    int32_t (*read)(VirtualFileId id, void* dst, uint32_t length, uint32_t offset) = nullptr;
    // Character packs only: patches an archive the game has just decompressed
    // into guest memory (guest address, size).
    void (*patchArchive)(uint32_t guestAddress, uint32_t size) = nullptr;
};

// The providers in the order they are asked: the first that answers wins.
enum class ProviderSlot : int { Rooms = 0, RebuiltMaps, ConvertedMaps, CharacterPacks, LooseFiles, Umbravale, Count };
inline constexpr int kProviderSlots = static_cast<int>(ProviderSlot::Count);

// Installs (or with null removes) the provider of a slot. The record must
// outlive its registration. Safe to call from any thread.
void setVirtualFileProvider(ProviderSlot slot, const VirtualFileProvider* provider);
const VirtualFileProvider* virtualFileProvider(ProviderSlot slot);

}  // namespace recomp::dvd
