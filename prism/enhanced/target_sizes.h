#pragma once
// Sizes of the enhanced renderer's targets, from the size of the target the
// game draws into: the half-resolution effect targets, the light-shadow and
// occlusion masks, and the flashlight scattering targets. Pure functions;
// the planning, the passes and the prewarm all size with them.
#include <cstdint>

namespace prism::enhanced {

struct Size2 {
    uint32_t width = 0, height = 0;
    bool operator==(const Size2&) const = default;
};

// Half per axis (a dimension below 3 gives 1); at 1442 rows or more, 720
// rows with the aspect kept.
Size2 half_res_size(uint32_t width, uint32_t height);

// The masks: full resolution (at most 1440 rows) in the atlas mode at
// quality 2, else the half size; then shrunk by 7/8 steps until the six
// planes (four light planes, occlusion, depth) of rows of width x 4 bytes
// rounded up to 256 stay below the 128 MiB mask buffer.
Size2 mask_size(uint32_t width, uint32_t height, int32_t quality, int32_t mode);
inline constexpr uint64_t kMaskBufferBytes = 128ull << 20;
inline constexpr uint32_t kMaskPlanes = 6;
// The masks' row pitch in texels: the width rounded up to 64.
inline constexpr uint32_t mask_pitch(uint32_t width) { return (width + 63) / 64 * 64; }

// The scattering targets at beam level 1..3: half size, at most 540, 720 or
// 1080 rows with the aspect kept.
Size2 scatter_target_size(uint32_t width, uint32_t height, int32_t level);

}  // namespace prism::enhanced
