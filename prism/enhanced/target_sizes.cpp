/*
 * Derives the effect, mask and scatter target sizes from the game's target size in integer
 * arithmetic, widening products to 64 bits before dividing and keeping each dimension at least 1.
 */
#include "prism/enhanced/target_sizes.h"

#include <algorithm>

namespace prism::enhanced {

namespace {
uint32_t half(uint32_t v) { return v < 3 ? 1 : v / 2; }
}  // namespace

Size2 half_res_size(uint32_t width, uint32_t height) {
    Size2 s{half(width), half(height)};
    // Height 1441 still halves to 720, so 1442 is the first whose half passes it; 2560 x 2160
    // halves to 1280 x 1080 and then becomes 853 x 720.
    if (height >= 1442) {
        const uint64_t w = uint64_t(s.width) * 720;
        s.width = w < s.height ? 1 : uint32_t(w / s.height);
        s.height = 720;
    }
    return s;
}

Size2 mask_size(uint32_t width, uint32_t height, int32_t quality, int32_t mode) {
    Size2 s;
    if (mode == 1 && quality >= 2) {
        s = {std::max(width, 1u), std::max(height, 1u)};
        if (s.height > 1440) {
            s.width = std::max<uint32_t>(1, uint32_t(uint64_t(s.width) * 1440 / s.height));
            s.height = 1440;
        }
    } else {
        s = half_res_size(width, height);
    }
    const auto planes = [](const Size2& z) {
        return uint64_t(kMaskPlanes) * z.height * ((uint64_t(z.width) * 4 + 255) / 256 * 256);
    };
    // At 1440 rows a width of 3840 takes 6 * 1440 * 15360 = 132710400 bytes and fits; 3841 pads to
    // 15616 bytes a row and shrinks once.
    while (planes(s) >= kMaskBufferBytes) {
        s.width = std::max<uint32_t>(1, uint32_t(uint64_t(s.width) * 7 / 8));
        s.height = std::max<uint32_t>(1, uint32_t(uint64_t(s.height) * 7 / 8));
    }
    return s;
}

Size2 scatter_target_size(uint32_t width, uint32_t height, int32_t level) {
    const uint32_t rows = level <= 1 ? 540 : level == 2 ? 720 : 1080;
    const uint32_t hw = half(width), hh = half(height);
    if (rows < hh) return {std::max<uint32_t>(1, uint32_t(uint64_t(hw) * rows / hh)), rows};
    return {hw, hh};
}

}  // namespace prism::enhanced
