/*
 * Takes a non-empty DISPLAY or WAYLAND_DISPLAY as the sign of a window system, without connecting
 * to it.
 */
#include "support/display.h"

#include <cstdlib>
#include <initializer_list>

namespace support {

bool displayPresent() {
#ifdef _WIN32
    return true;
#else
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
#endif
}

}  // namespace support
