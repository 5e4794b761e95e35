#pragma once
// The mark the viewer puts before the names of the player characters'
// actions that the game never plays.
#include <string_view>

namespace recomp::viewer {

inline constexpr const char* kUnusedMarker = "[unused] ";

// kUnusedMarker for such a name (an archive member's full name), else null.
const char* unusedTag(std::string_view name);

}  // namespace recomp::viewer
