#pragma once
// The accuracy options: one word of bits that the port makes from its
// rendering settings and hands over with prism_set_accuracy_flags, and that
// the draw path, the pipeline configuration and EFB copies read back with
// prism_get_accuracy_flags. The values are stable: QV_ACCURACY takes the
// word as a number.
#include <cstdint>

namespace prism::gx {

enum AccuracyFlag : uint32_t {
    // Integer TEV arithmetic in the generated shaders.
    kAccuracyIntegerTev = 1u << 0,
    // The EFB's own colour depth (RGBA6, RGB565) in draws and copies.
    kAccuracyEfbColorDepth = 1u << 1,
    // EFB copies apply the copy vertical filter.
    kAccuracyCopyFilter = 1u << 2,
    // Blending into RGBA6 is deferred and done at 6 bits (with colour depth).
    kAccuracyBlend6 = 1u << 3,
    // Alpha-tested draws are split into a depth prepass and a colour pass.
    kAccuracyEarlyZSplit = 1u << 4,
    // Colour-depth quantisation interpolates between levels (smooth banding).
    kAccuracySmoothBanding = 1u << 5,
    // With smooth banding: noise added before the levels are chosen.
    kAccuracySmoothBandingNoise = 1u << 6,
    // A split draw's prepass may merge with the next draw.
    kAccuracyEarlyZMerge = 1u << 7,
};

}  // namespace prism::gx
