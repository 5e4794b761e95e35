#include "src/recomp/game/viewer/unused_tag.h"

#include <string>

namespace recomp::viewer {
namespace {

// The actions, each the start of a path component; "cart." and "flip." stand
// for the plain file of that name with any extension.
constexpr const char* kActions[] = {"ldr_cl_e", "ldr_cl_l", "ldr_cl_r", "ldr_cl_s", "cow1move", "cow1squ",
                                    "cow1wait", "cart.",    "cart_ed",  "cart_kam", "cart_st",  "elv_down",
                                    "elv_up",   "flip.",    "kaiten",   "doku_end", "doku_lp"};

}  // namespace

const char* unusedTag(std::string_view name) {
    if (name.size() <= 4) return nullptr;
    // The protagonist's and the second player character's model stems.
    if (name.find("olloe") == std::string_view::npos && name.find("bbrann") == std::string_view::npos) return nullptr;
    for (const char* action : kActions)
        if (name.find(std::string("/") + action) != std::string_view::npos) return kUnusedMarker;
    return nullptr;
}

}  // namespace recomp::viewer
