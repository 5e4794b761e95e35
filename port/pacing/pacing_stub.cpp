// Pacing is not built: frames are shown as they come, so no rate is paced
// and there is nothing to describe.
#include <cstdlib>

#include "port/pacing/pacing.h"

namespace port::pacing {

float pacedRate(int) { return 0.0f; }

bool underGamescope() {
    // Gamescope names its own display for the programs it runs.
    static const bool under = [] {
        const char* v = std::getenv("GAMESCOPE_WAYLAND_DISPLAY");
        return v && *v;
    }();
    return under;
}

std::string statusText() { return {}; }

}  // namespace port::pacing
