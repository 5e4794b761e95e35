#pragma once
// The two releases of the game the program plays: the runtime's type. Each
// has its own disc slot, game folder and module; the plain numbers other
// layers use are converted here and only here.
#include <optional>

#include "src/recomp/console/core/version.h"

namespace setup {

using Release = recomp::ver::Release;
using recomp::ver::gameId;  // "GQVE01" or "GQVP01"
using recomp::ver::kReleases;

// The release's disc slot: 0 the USA slot, 1 the European slot.
constexpr int slotIndex(Release r) { return r == Release::Europe ? 1 : 0; }
constexpr Release slotRelease(int slot) { return slot == 1 ? Release::Europe : Release::Usa; }

// The release of main.dol identification (1 USA, 2 Europe); none for
// 0 (unsupported) or any other value.
constexpr std::optional<Release> releaseOfDolId(int id) {
    if (id == 1) return Release::Usa;
    if (id == 2) return Release::Europe;
    return std::nullopt;
}

}  // namespace setup
