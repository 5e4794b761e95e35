#pragma once
// The two releases of the game the program plays. Each has its own disc slot,
// game folder and module; the plain numbers other layers use are converted
// here and only here.
#include <optional>

#include "recomp/version.h"

namespace setup {

enum class Release { Usa, Europe };

inline constexpr Release kReleases[] = {Release::Usa, Release::Europe};

// The release's disc slot: 0 the USA slot, 1 the European slot.
constexpr int slotIndex(Release r) { return r == Release::Europe ? 1 : 0; }
constexpr Release slotRelease(int slot) { return slot == 1 ? Release::Europe : Release::Usa; }

// The value of the runtime's version record (0 USA, 1 European).
constexpr int runtimeVersion(Release r) { return r == Release::Europe ? 1 : 0; }

// The release of the shell's DOL identification (1 USA, 2 Europe); none for
// 0 (unsupported) or any other value.
constexpr std::optional<Release> releaseOfDolId(int id) {
    if (id == 1) return Release::Usa;
    if (id == 2) return Release::Europe;
    return std::nullopt;
}

// "GQVE01" or "GQVP01".
inline const char* gameId(Release r) { return recomp::ver::gameId(runtimeVersion(r)); }

}  // namespace setup
