#include "src/recomp/game/lights/lights.h"
#include "src/recomp/console/core/game_addresses.h"

#include <atomic>

#include "src/recomp/console/core/version.h"

namespace recomp::lights {

namespace {

constexpr u32 kViewOffsetUsa = 396;
constexpr u32 kViewOffsetEurope = 408;

// The mapped block per release, looked up once each (the lookup logs a line
// when the map has no entry).
std::atomic<u32> g_mapped[2] = {0, 0};
std::atomic<bool> g_looked[2] = {false, false};

}  // namespace

u32 viewMatrixAddress() {
    const bool europe = recomp::ver::isEuropean();
    const int r = europe ? 1 : 0;
    if (!g_looked[r].load(std::memory_order_acquire)) {
        g_mapped[r].store(ver::translateUsAddress(addr::kCameraBlock), std::memory_order_relaxed);
        g_looked[r].store(true, std::memory_order_release);
    }
    const u32 block = g_mapped[r].load(std::memory_order_relaxed);
    if (block == 0) return 0;
    return block + (europe ? kViewOffsetEurope : kViewOffsetUsa);
}

}  // namespace recomp::lights
