// The game's words this folder reads and writes, at canonical (USA)
// addresses, and their translation to the running release.
#pragma once

#include <atomic>

#include "src/recomp/console/core/game_addresses.h"
#include "src/recomp/console/core/version.h"
#include "src/recomp/ctx.h"

namespace port::umbravale {

// The game's Umbravale flag, the current map's number, and the save data's
// event block, where bit 0 of the byte 1626 bytes in is the lab's pick of
// the European rules.
inline constexpr recomp::u32 kFlag = recomp::addr::kUmbravaleFlag;
inline constexpr recomp::u32 kCurMapNo = recomp::addr::kCurMapNo;
inline constexpr recomp::u32 kEventBlock = recomp::addr::kEventBlock;
inline constexpr recomp::u32 kLabChoiceOffset = 1626;

// The address on the running release, translated once per release (0 when
// the version map has none).
template <recomp::u32 kUsa>
recomp::u32 at() {
    static std::atomic<recomp::u32> cached[2] = {0, 0};
    const int r = recomp::ver::isEuropean() ? 1 : 0;
    recomp::u32 v = cached[r].load(std::memory_order_relaxed);
    if (v == 0) {
        v = recomp::ver::translateUsAddress(kUsa);
        cached[r].store(v, std::memory_order_relaxed);
    }
    return v;
}

}  // namespace port::umbravale
