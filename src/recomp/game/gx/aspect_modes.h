#pragma once
// The picture shapes the video.aspect setting offers, in the settings file's
// order, with the aspect of each: the one table of them, which the settings
// record, the command line's check and the widescreen factor all read.
#include <cstdint>
#include <iterator>

namespace recomp::widescreen {

enum class AspectMode : std::int32_t {
    Console4x3 = 0,
    Fill = 1,  // the window's shape
    Wide16x9 = 2,
    Wide16x10 = 3,
    Wide21x9 = 4,
    Wide32x9 = 5
};
// Width over height of each mode; 0 follows the window's shape.
inline constexpr float kModeAspects[] = {4.0f / 3.0f, 0.0f, 16.0f / 9.0f, 16.0f / 10.0f, 7.0f / 3.0f, 32.0f / 9.0f};
inline constexpr int kAspectModes = static_cast<int>(std::size(kModeAspects));
static_assert(kAspectModes == static_cast<int>(AspectMode::Wide32x9) + 1);

// Aspects the command line may ask for; wider windows are treated as this
// wide (the picture beyond is stretched, not a view of nearly 180 degrees).
inline constexpr float kMinAspect = 0.25f;
inline constexpr float kMaxAspect = 6.0f;

}  // namespace recomp::widescreen
