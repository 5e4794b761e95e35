// The file-substitution providers of the shell register with the runtime's
// DVD layer, which asks them in slot order (src/recomp/console/dvd/providers/virtual_file.h).
#pragma once

#include "src/recomp/console/dvd/providers/virtual_file.h"

namespace port::providers {

using recomp::dvd::kProviderSlots;
using recomp::dvd::ProviderSlot;
using recomp::dvd::setVirtualFileProvider;
using recomp::dvd::VirtualFileId;
using recomp::dvd::VirtualFileProvider;
using recomp::dvd::virtualFileProvider;

// The identifiers each provider hands out, first and last: no two ranges
// meet, so an identifier always names the provider that gave it.
struct FileIdRange {
    VirtualFileId first;
    VirtualFileId last;
    constexpr bool holds(VirtualFileId id) const { return id >= first && id <= last; }
};
namespace fileIds {
inline constexpr FileIdRange kUmbravale{0x40000000, 0x47FFFFFF};
inline constexpr FileIdRange kRooms{0x48000000, 0x48000005};
inline constexpr FileIdRange kConvertedMaps{0x4C000000, 0x4C000001};
inline constexpr FileIdRange kRebuiltMaps{0x50000000, 0x53FFFFFF};
inline constexpr FileIdRange kLooseFiles{0x54000000, 0x57FFFFFF};
inline constexpr FileIdRange kCharacterSounds{0x58000000, 0x58000003};
inline constexpr FileIdRange kAll[] = {kUmbravale, kRooms, kConvertedMaps, kRebuiltMaps, kLooseFiles, kCharacterSounds};

constexpr bool disjoint() {
    for (const FileIdRange& a : kAll)
        for (const FileIdRange& b : kAll)
            if (&a != &b && a.first <= b.last && b.first <= a.last) return false;
    return true;
}
static_assert(disjoint(), "two providers would hand out the same identifier");
}  // namespace fileIds

}  // namespace port::providers
