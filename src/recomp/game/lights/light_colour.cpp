/*
 * Computes light colours and flicker without any stored state, so the same channels, time and seed
 * give the same result in every frame.
 */
#include "src/recomp/game/lights/light_colour.h"

#include <algorithm>
#include <cmath>

namespace recomp::lights {

namespace {

// In (-1, 1]; all arithmetic wraps on 32 bits.
float latticeNoise(u32 k) {
    k ^= k << 13;
    const u32 v = (k * (k * k * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return 1.0f - float(v) / 1073741824.0f;
}

float smoothNoise(float x, u32 seed) {
    const float i = std::floor(x);
    // The cosine weight runs from 0 to 1 between two lattice points, so neighbouring cells meet
    // without a jump.
    const float w = (1.0f - std::cos((x - i) * 3.14159265358979f)) / 2.0f;
    const u32 k = u32(s32(i)) + seed * 7919u;
    return latticeNoise(k) * (1 - w) + latticeNoise(k + 1) * w;
}

}  // namespace

float srgbToLinear8(u32 v) {
    const float x = float(v & 0xFF) / 255.0f;
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

void colourToLinear(u32 r, u32 g, u32 b, float out[3]) {
    const float c[3] = {srgbToLinear8(r), srgbToLinear8(g), srgbToLinear8(b)};
    // The 0.0001 floor keeps black from dividing by zero.
    const float m = std::max({c[0], 0.0001f, c[1], c[2]});
    for (int k = 0; k < 3; ++k) out[k] = c[k] / m;
}

float flickerFactor(float t, u32 seed, float a) {
    // The weights add up to 1, so amplitude 1 stays within about 0.68 to 1.32.
    const float n = 0.55f * smoothNoise(2.1f * t, seed) + 0.3f * smoothNoise(6.3f * t, seed + 101) +
                    0.15f * smoothNoise(13.7f * t, seed + 211);
    return std::max(0.25f, 1.0f + a * 0.32f * n);
}

}  // namespace recomp::lights
