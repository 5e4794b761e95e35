/*
 * Builds a table of range-fog factors, one per render-target column. range_fog_key gathers the
 * registers and the EFB-to-pixel mapping; range_fog_table then takes each pixel centre back to an
 * EFB x and lets range_fog_factor interpolate there.
 */
#include "prism/draw/range_fog.h"

#include <cmath>
#include <cstring>

namespace prism::draw {

namespace {
constexpr float kStep = 32.0f;  // EFB pixels between two entries
constexpr float kOne = 256.0f;  // an entry's value for a factor of 1
constexpr uint32_t kEntries = 10;
}  // namespace

RangeFogKey range_fog_key(const command_processor::RegisterState& g, uint32_t target_width) {
    RangeFogKey k;
    k.center = g.fog.range_center;
    std::memcpy(k.adj, g.fog.range_adj, sizeof k.adj);
    k.width = target_width;
    const float vw = g.viewport.width, pw = g.viewport_px.width;
    if (std::isfinite(vw) && std::isfinite(pw) && vw != 0 && pw != 0) {
        k.scale = pw / vw;
        k.offset = g.viewport_px.left - g.viewport.left * k.scale;
        // Two finite widths can still give an infinite quotient, so the results are tested as well
        // as the inputs.
        if (!std::isfinite(k.scale) || !std::isfinite(k.offset)) k.scale = 1, k.offset = 0;
    }
    return k;
}

float range_fog_factor(const RangeFogKey& key, float x) {
    const float t = std::fabs(x - float(key.center)) / kStep;
    if (!(t < float(kEntries))) return float(key.adj[kEntries - 1]) / kOne;  // also NaN
    const uint32_t i = uint32_t(t);
    // The centre has no entry of its own, so the first segment starts at 1. At 48 pixels t is 1.5,
    // halfway between adj[0] and adj[1].
    const float lo = i == 0 ? kOne : float(key.adj[i - 1]);
    const float hi = float(key.adj[i]);
    return (lo + (hi - lo) * (t - float(i))) / kOne;
}

std::vector<float> range_fog_table(const RangeFogKey& key) {
    std::vector<float> out(key.width);
    for (uint32_t c = 0; c < key.width; ++c) out[c] = range_fog_factor(key, (float(c) + 0.5f - key.offset) / key.scale);
    return out;
}

}  // namespace prism::draw
